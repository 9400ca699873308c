#pragma once
// The trace sink behind the kernel's debug trace. This program keeps no
// trace: the sink drops every line, and the kernel relies on nothing from it.
#include <cstdint>

void WriteTrace(uint32_t level, const char16_t* text, uint32_t value1, uint32_t value2);
