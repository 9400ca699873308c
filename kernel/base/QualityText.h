#pragma once
// Words for the quality grade (1-8) of a partition found by a device scan.
#include <cstdint>

// "Very Bad" (1) ... "Excellent" (8); "Unknown" for any other grade.
// The text is static; never null.
const char16_t* GetQualityText(uint8_t grade);
