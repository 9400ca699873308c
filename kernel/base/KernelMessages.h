#pragma once
// The kernel's two fixed message tables, addressed by index. Templates are
// filled with CKString::FormatStr / FormatDec / FormatHex in the order of
// their placeholders of each kind ("%d%" prints the number and a percent
// sign). Indexes never move: texts nobody uses stay in place.
#include <cstdint>

constexpr uint32_t kKernelMessageCount = 97;
constexpr uint32_t kNtfsMessageCount = 33;

// Indexes of the general table that the processing context itself uses.
namespace KernelMsg {
constexpr uint32_t ReadSectorError = 0;   // "Error (%s) reading sector %d on %s."
constexpr uint32_t WriteSectorError = 1;
constexpr uint32_t ReadClusterError = 2;
constexpr uint32_t WriteClusterError = 3;
constexpr uint32_t BadSector = 6;         // "Bad (%s) sector %d detected on %s."
constexpr uint32_t BadSectorRun = 7;      // "Bad (%s) sectors detected from %d to %d on %s."
constexpr uint32_t Unreadable = 8;
constexpr uint32_t Unwritable = 9;
constexpr uint32_t Completed = 33;
constexpr uint32_t Stopped = 34;
} // namespace KernelMsg

// Text of the general table; an empty text past its end. Never null.
const char16_t* GetKernelMessage(uint32_t index);
// Text of the NTFS table; an empty text past its end. Never null.
const char16_t* GetNtfsMessage(uint32_t index);
