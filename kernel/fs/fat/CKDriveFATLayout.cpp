// The FAT volume: whether its layout lets it be written.
#include "kernel/fs/fat/CKDriveFAT.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/base/ErrorText.h"
#include "kernel/base/Events.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/PowerOfTwo.h"
#include "kernel/devices/BootSectorLayout.h"

#include <cstddef>

bool CKDriveFAT::IsMountedBootSector(const uint8_t* boot) const
{
    // The fields the geometry comes from; the label, serial and the like
    // may differ (a copy the label write left behind).
    sBootSectorInfo info;
    ParseBootSector(boot, fat::kSectorBytes, info);
    // Sectors per cluster as the volume rounds them.
    uint32_t spc = info.sectorsPerCluster, own = m_info.sectorsPerCluster;
    NormalizePowerOfTwo(spc, 0, 7, 0, true);
    NormalizePowerOfTwo(own, 0, 7, 0, true);
    const sBootSectorInfo& m = m_info;
    return info.fileSystem == m_fileSystem && info.bytesPerSector == m.bytesPerSector &&
           info.reservedSectors == m.reservedSectors && info.fatCount == m.fatCount &&
           info.sectorsPerFat == m.sectorsPerFat && info.rootEntries == m.rootEntries &&
           spc == own && info.totalSectors == m.totalSectors && info.firstCluster == m.firstCluster;
}

fat::LayoutFault CKDriveFAT::CheckBootSource(uint8_t* boot)
{
    // Sector 0 as the volume sees it (a sector held in memory included).
    const bool read = ReadSectors(0, 1, boot) == 0;
    if (read && IsMountedBootSector(boot))
        return fat::LayoutFault::None;
    // Not the sector the volume was read from: a write would follow a
    // layout that the disk's own boot sector does not give (Windows would
    // not mount it, or mount another). Which of the two it is, for the
    // user.
    sBootSectorInfo info;
    ParseBootSector(read ? boot : nullptr, read ? fat::kSectorBytes : 0, info);
    if (info.fileSystem == FsCode::Fat12 || info.fileSystem == FsCode::Fat16 || info.fileSystem == FsCode::Fat32)
        return fat::LayoutFault::BootSectorDiffers;
    uint8_t copy[fat::kSectorBytes];
    const int64_t at = GetBootCopySector();
    if (at > 0 && ReadSectors(static_cast<uint64_t>(at), 1, copy) == 0 && IsMountedBootSector(copy))
        return fat::LayoutFault::BootSectorGoneCopyUsed;
    return fat::LayoutFault::BootSectorGone;
}

fat::LayoutFault CKDriveFAT::CheckLayout()
{
    // The boot sector the volume was mounted from, so that its fields are
    // the geometry's.
    uint8_t boot[fat::kSectorBytes];
    const fat::LayoutFault source = CheckBootSource(boot);
    if (source != fat::LayoutFault::None)
        return source;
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
