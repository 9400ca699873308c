/*
 * Packs a scan's mode and its free-areas flag into the top four bits of the device-file magic, and
 * takes them apart again with a check.
 */
#include "kernel/scan/sessions/ScanSessionHeader.h"

namespace scansession {

uint32_t MakeMagic(uint8_t mode, bool unallocatedOnly)
{
    const uint32_t nibble = static_cast<uint32_t>(mode) + 1 + (unallocatedOnly ? 8 : 0);
    return (nibble << 28) | devfile::kScanDataMagic;
}

bool DecodeMagic(uint32_t magic, uint8_t& mode, bool& unallocatedOnly)
{
    if ((magic & devfile::kMagicMask) != devfile::kScanDataMagic)
        return false;
    const uint32_t nibble = magic >> 28;
    if (nibble == 0)
        return false;
    const uint32_t value = nibble - 1;
    // Nibble 11 gives value 10, mode 2 with the flag; nibble 8 gives 7 and is refused.
    if ((value & 7) > 2)
        return false;
    mode = static_cast<uint8_t>(value & 7);
    unallocatedOnly = (value & 8) != 0;
    return true;
}

} // namespace scansession
