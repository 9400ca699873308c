#pragma once
// The codes of partition work that callers outside the kernel test too
// (through kernel/api/Device.h): the result byte of the partition-table
// editors and the filter bits of the partition lists.
#include <cstdint>

// Result codes of the partition-table editors (one byte, as the api answers
// them).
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
constexpr uint8_t RefreshFailed = 9;  // written, but the system did not re-read the table
constexpr uint8_t FormatFailed = 10;
constexpr uint8_t BeyondEnd = 11;
constexpr uint8_t NoRoom = 12;        // the area is not free, or too small
constexpr uint8_t ExtendedExists = 13;
constexpr uint8_t LetterFailed = 14;  // written, but a drive letter could not be assigned or removed
} // namespace PartResult

// Filter bits of GetPartitionCount / GetPartition: four pairs; a pair with
// neither bit set matches both, 255 matches everything.
namespace PartFilter {
constexpr uint8_t Primary = 1;  // segment 0
constexpr uint8_t Logical = 2;  // segment not 0 (free gaps inside the extended container included)
constexpr uint8_t Used = 4;     // file-system code not 0
constexpr uint8_t Free = 8;     // code 0
constexpr uint8_t NotDynamic = 16;
constexpr uint8_t Dynamic = 32; // code 128
constexpr uint8_t FromTable = 64;
constexpr uint8_t Found = 128;  // found by a scan (CKPartition::IsDetected)
constexpr uint8_t All = 255;
} // namespace PartFilter
