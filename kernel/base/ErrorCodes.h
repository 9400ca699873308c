#pragma once
// Windows error codes the kernel returns under a name of their own; the
// phrases shown for them are in ErrorText.
#include <cstdint>

// Bytes read from the disk, a file or a saved state do not hold what they
// must (ERROR_INVALID_DATA).
constexpr uint16_t kInvalidData = 13;
