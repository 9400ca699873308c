/*
 * Splits and builds the packed cylinder/sector word, refusing to pack values too wide for their
 * bits.
 */
#include "ui/partitions/ChsAddress.h"

sChsSectorCylinder UnpackChs(uint16_t word)
{
    sChsSectorCylinder chs;
    chs.sector = word & 0x3Fu;
    chs.cylinder = ((word >> 8) & 0xFFu) | ((word & 0xC0u) << 2);
    return chs;
}

bool PackChs(uint32_t cylinder, uint32_t sector, uint16_t& word)
{
    if (cylinder > kMaxChsCylinder || sector > kMaxChsSector)
        return false;
    // Cylinder 300, sector 5: 0x2C00 | 0x40 | 5 = 0x2C45.
    word = static_cast<uint16_t>(((cylinder & 0xFFu) << 8) | ((cylinder & 0x300u) >> 2) | sector);
    return true;
}
