// The FAT volume: whether its layout lets it be written.
#include "kernel/fs/fat/CKDriveFAT.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/base/ErrorText.h"
#include "kernel/base/Events.h"
#include "kernel/devices/BootSectorLayout.h"

#include <cstddef>

fat::LayoutFault CKDriveFAT::CheckLayout()
{
    // The boot sector as the volume was mounted from it (a sector held in
    // memory included), so that its fields are the geometry's.
    uint8_t boot[fat::kSectorBytes];
    if (ReadSectors(0, 1, boot) != 0)
        return fat::LayoutFault::FatUnreadable;
    const fat::LayoutFault reserved = fat::CheckReservedArea(boot, m_geometry.code);
    if (reserved != fat::LayoutFault::None)
        return reserved;
    // Every copy: the table writes each of them.
    const uint8_t media = boot[offsetof(bootsec::sBiosParameterBlock, media)];
    uint8_t sector[fat::kSectorBytes];
    for (uint32_t copy = 0; copy < m_geometry.fatCount; ++copy) {
        const uint64_t at = m_geometry.reservedSectors + static_cast<uint64_t>(copy) * m_geometry.sectorsPerFat;
        if (ReadSectors(at, 1, sector) != 0)
            return fat::LayoutFault::FatUnreadable;
        const fat::LayoutFault fault = fat::CheckFatStart(sector, m_geometry.code, media);
        if (fault != fat::LayoutFault::None)
            return fault;
    }
    if (!m_chainsChecked) {
        m_chainsFault = CheckLiveChains();
        m_chainsChecked = true;
    }
    return m_chainsFault;
}

uint16_t CKDriveFAT::WriteRefusal()
{
    if (m_writeDepth == 0)
        return kAccessDenied;
    if (!m_layoutChecked) {
        m_layoutFault = CheckLayout();
        m_layoutChecked = true;
    }
    if (m_layoutFault == fat::LayoutFault::None)
        return 0;
    if (!m_layoutRefusalTold) {
        m_layoutRefusalTold = true;
        CKString text(u"The FAT volume ");
        text += GetDisplayName();
        text += u" is damaged: ";
        text += fat::LayoutFaultText(m_layoutFault);
        text += u". Nothing is written to it (";
        text += GetErrorText(kDiskCorrupt);
        text += u"); recover its files first.";
        GetKernelProgress().Message(MessageClass::BadSectorsWrite, text);
    }
    return kDiskCorrupt;
}
