#pragma once
// The operating system's logical-drive mask now (bit 0 = A:), for code that
// holds no Drives facade: the letters in use, device-map letters and the
// system's own drives included.
#include <cstdint>

uint32_t GetLogicalDriveMask();
