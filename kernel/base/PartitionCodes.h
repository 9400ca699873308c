#pragma once
// Result codes of the partition-table editors (one byte).
#include <cstdint>

namespace PartResult {
constexpr uint8_t Done = 0;
constexpr uint8_t Stopped = 1;        // terminated by the user
constexpr uint8_t NotReady = 2;       // no medium
constexpr uint8_t NotSupported = 3;   // wrong device, sector size or table kind
constexpr uint8_t ReadError = 4;
constexpr uint8_t WriteError = 5;
constexpr uint8_t NoExtended = 6;     // no extended container, or a resize collision
constexpr uint8_t BadArgument = 7;    // not aligned, no partition type, unsupported partition
constexpr uint8_t NotFound = 8;       // no partition there, no free table entry
constexpr uint8_t RefreshFailed = 9;  // the system did not re-read the table
constexpr uint8_t FormatFailed = 10;
constexpr uint8_t BeyondEnd = 11;
constexpr uint8_t NoRoom = 12;        // the area is not free, or too small
constexpr uint8_t ExtendedExists = 13;
constexpr uint8_t LetterFailed = 14;  // a drive letter could not be assigned or removed
} // namespace PartResult
