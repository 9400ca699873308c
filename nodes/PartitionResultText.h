#pragma once
// The texts of the kernel's partition-operation result codes, and the two
// results that mean "written" with a warning.
#include "kernel/base/PartitionCodes.h"

#include <cstdint>
#include <string>

namespace partresult {
// Written, but the system did not refresh its view or gave no letter.
inline bool IsWritten(uint8_t r)
{
    return r == PartResult::Done || r == PartResult::RefreshFailed || r == PartResult::LetterFailed;
}
// The kernel refused before it wrote anything: the disk and the kernel's
// records (and so every node over them) are as they were.
inline bool IsRefusal(uint8_t r)
{
    return r == PartResult::NotReady || r == PartResult::NotSupported || r == PartResult::NoExtended ||
           r == PartResult::BadArgument || r == PartResult::NotFound || r == PartResult::BeyondEnd ||
           r == PartResult::NoRoom || r == PartResult::ExtendedExists;
}
// The warning line of a written result; empty for 0.
std::u16string WarningOf(uint8_t r);
} // namespace partresult
