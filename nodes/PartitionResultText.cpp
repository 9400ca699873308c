/*
 * Maps the two result codes that mean written with a warning to their texts; every other code, a
 * failure included, gives an empty string.
 */
#include "nodes/PartitionResultText.h"

namespace partresult {
std::u16string WarningOf(uint8_t r)
{
    if (r == PartResult::RefreshFailed)
        return u"The partition table has been written, but the system could not refresh its view of the disk. "
               u"Please reboot the machine and verify the results.";
    if (r == PartResult::LetterFailed)
        return u"The partition table has been written, but the drive letter could not be assigned.";
    return std::u16string();
}
} // namespace partresult
