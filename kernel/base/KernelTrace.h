#pragma once
// The kernel's debug trace hook. It hands every line to the application's
// trace sink (WriteTrace), which keeps nothing in this program; the first
// call of a process is preceded by one call with every argument zero.
#include <cstdint>

// Always returns 0.
uint32_t KernelTrace(uint32_t level, const char16_t* text, uint32_t value1, uint32_t value2);
