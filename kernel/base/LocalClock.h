#pragma once
// The machine's local wall-clock time, counted in seconds since
// 1970-01-01 00:00:00 as if it were UTC (so it converts straight to the
// local calendar date), kept to 32 bits.
#include <cstdint>

uint32_t GetLocalUnixTime();
