#pragma once
// The flags Image::Verify answers (kernel/api/Image.h); 0 is a good image.
#include <cstdint>

namespace ImageVerify {
constexpr uint8_t Stopped = 0x01;    // stopped, or a block not found
constexpr uint8_t Unreadable = 0x04; // a block could not be read
constexpr uint8_t BadSum = 0x10;     // the check sum differs from the stored one
} // namespace ImageVerify
