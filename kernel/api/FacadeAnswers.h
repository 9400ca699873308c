#pragma once
// What the facades answer for operations whose kernel part does not exist
// yet, in one place so that each later part replaces its answers here and
// in the facade together.
#include <cstdint>

namespace FacadeAnswer {
// Partition result byte "not supported".
constexpr uint8_t NotSupported = 3;
// Image result flags: a failure the caller does not name.
constexpr uint8_t ImageFailed = 64;
// Copy result flags "invalid parameters: nothing copied".
constexpr uint8_t NothingCopied = 2;
} // namespace FacadeAnswer
