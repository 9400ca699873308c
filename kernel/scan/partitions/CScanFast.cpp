#include "kernel/scan/partitions/CScanFast.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/scan/scanner/CKScanner.h"
#include "kernel/scan/partitions/FoundMarks.h"
#include "kernel/scan/partitions/FoundQuality.h"
#include "kernel/scan/scanner/ScanArithmetic.h"

#include <cstring>
#include <vector>

namespace {

// Where the copy of a boot sector at current lies when current holds the
// primary: FAT32 its backup-boot-sector field on (a field of 0, or one not
// inside the reserved sectors, names none), NTFS the volume's last sector.
// -1 when there is none on the device.
int64_t OwnCopyPosition(const uint8_t* sector, const sBootSectorInfo& values, int64_t current, int64_t deviceTotal)
{
    int64_t distance = 0;
    if (values.fileSystem == FsCode::Fat32) {
        distance = le::Load16(sector + 50);
        if (distance >= values.reservedSectors)
            distance = 0;
    } else if (values.fileSystem == FsCode::Ntfs) {
        distance = values.totalSectors - 1;
    }
    return distance > 0 && distance < deviceTotal - current ? current + distance : -1;
}

} // namespace

CScanFast::CScanFast(CKScanner* scanner) : CScanResults(scanner->GetDevice()), m_scanner(scanner) {}

uint8_t CScanFast::CheckSector(const uint8_t* sector, int32_t primaryPosition, uint8_t fileSystemMask)
{
    const uint32_t bytes = m_scanner->GetBytesPerSector();
    const uint8_t code = MatchFileSystem(sector, bytes, fileSystemMask);
    if (code == 0)
        return 0;
    sBootSectorInfo values;
    ParseBootSector(sector, bytes, values);
    if (values.fileSystem != code || values.bytesPerSector != bytes)
        return 0;
    // NTFS totals come from a 64-bit field: nothing at or below 0 is a volume.
    if (values.totalSectors <= 0)
        return 0;

    const int64_t current = m_scanner->GetCurrentSector();
    const int64_t deviceTotal = m_scanner->GetTotalSectors();
    const bool ntfs = code == FsCode::Ntfs;
    uint8_t flags = 0;
    if (!primaryPosition) {
        // A sector at a copy's place may be a primary boot sector itself (a
        // volume that starts six sectors into a track, or at a track's last
        // sector). When its own copy holds the same boot sector it is one,
        // as the full scan decides: the volume starts here, and the volume
        // before it that the copy's reading would give is not there.
        const int64_t ownCopy = OwnCopyPosition(sector, values, current, deviceTotal);
        if (ownCopy >= 0) {
            std::vector<uint8_t> copy(bytes);
            const uint8_t read = m_scanner->ReadSectors(ownCopy, 1, copy.data());
            flags |= read;
            if (flags & ScanResult::Stop)
                return flags;
            if (read == 0 && IsSameBootSector(copy.data(), sector))
                primaryPosition = 1;
        }
    }
    int64_t p = current;
    if (!primaryPosition) {
        if (code == FsCode::Fat32 && current >= 6)
            p = current - 6;
        else if (ntfs && current >= values.totalSectors - 1)
            p = current - values.totalSectors + 1;
        else
            return 0;
    }

    sFoundVolume volume{};
    PlaceFoundVolume(p, values.hiddenSectors, volume);
    volume.totalSectors = values.totalSectors;
    volume.fileSystem = code;
    volume.values = values;
    volume.flags = primaryPosition ? FoundFlag::Primary : FoundFlag::Copy;
    if (!CutToDevice(volume) || IsKnown(volume))
        return 0;

    // Places of the boot-sector copy (or primary), the two FATs ($MFT and
    // $MFTMirr) and the root folder ($Volume); -1 where there is none or it
    // cannot be computed.
    const int64_t start = p;
    int64_t other = -1, fat1 = -1, fat2 = -1, root = -1;
    uint32_t count = 1;
    if (ntfs) {
        if (primaryPosition)
            other = values.totalSectors - 1 < deviceTotal - current ? current + values.totalSectors - 1 : -1;
        else
            other = p;
        const int64_t spc = values.sectorsPerCluster;
        const int64_t recordSectors = values.recordSize;
        count = recordSectors >= 2 ? 2 : 1;
        if (!scanmath::ClusterSector(start, values.firstCluster, spc, fat1))
            fat1 = -1;
        if (!scanmath::ClusterSector(start, values.mirrorCluster, spc, fat2))
            fat2 = -1;
        const int64_t volumeRecord = primaryPosition ? fat1 : fat2;
        if (volumeRecord < 0 || !scanmath::ClusterSector(volumeRecord, 3, recordSectors, root))
            root = -1;
    } else {
        if (code == FsCode::Fat32)
            other = primaryPosition ? current + 6 : p;
        else
            volume.flags = FoundFlag::Primary | FoundFlag::Copy;
        if (scanmath::Add(start, values.reservedSectors, fat1)) {
            if (values.fatCount == 2 && !scanmath::Add(fat1, values.sectorsPerFat, fat2))
                fat2 = -1;
            const int64_t fats = values.fatCount == 2 ? 2 : 1;
            if (!scanmath::ClusterSector(fat1, fats, values.sectorsPerFat, root))
                root = -1;
            if (root >= 0 && code == FsCode::Fat32 &&
                (values.firstCluster < 2 ||
                 !scanmath::ClusterSector(root, values.firstCluster - 2, values.sectorsPerCluster, root)))
                root = -1;
        } else {
            fat1 = -1;
        }
    }

    std::vector<uint8_t> scratch(bytes);
    if (other >= 0 && other != current) {
        flags |= m_scanner->ReadSectors(other, 1, scratch.data());
        if (flags & ScanResult::Stop)
            return flags;
        if (std::memcmp(scratch.data(), sector, 512) == 0)
            volume.flags |= FoundFlag::Primary | FoundFlag::Copy;
    }

    const size_t span = static_cast<size_t>(count) * bytes;
    std::vector<uint8_t> b1(span), b2(span), b3(span);
    auto readInto = [&](int64_t at, std::vector<uint8_t>& into) {
        if (at < 0)
            return true;
        flags |= m_scanner->ReadSectors(at, count, into.data());
        return (flags & ScanResult::Stop) == 0;
    };
    if (!readInto(fat1, b1))
        return flags;
    if (ntfs || values.fatCount == 2) {
        if (!readInto(fat2, b2))
            return flags;
    } else {
        b2 = b1;
    }
    if (!readInto(root, b3))
        return flags;

    const size_t compare = static_cast<size_t>(count) * 512;
    bool m1 = fat1 >= 0 && CheckFatMarks(code, b1.data(), span);
    bool m2 = (ntfs || values.fatCount == 2 ? fat2 >= 0 : fat1 >= 0) && CheckFatMarks(code, b2.data(), span);
    if (m1) {
        volume.flags |= FoundFlag::FirstFat;
        m2 = m2 && std::memcmp(b1.data(), b2.data(), compare) == 0;
    }
    if (m2)
        volume.flags |= FoundFlag::SecondFat;

    CKString label(values.label);
    if (root >= 0 && (ntfs ? FindNtfsLabel(b3.data(), span, label) : FindFatLabel(b3.data(), span, label))) {
        volume.flags |= FoundFlag::Label;
        const uint32_t n = label.GetLength() < sBootSectorInfo::kLabelUnits - 1 ? label.GetLength()
                                                                              : sBootSectorInfo::kLabelUnits - 1;
        std::memcpy(volume.values.label, label.c_str(), n * sizeof(char16_t));
        volume.values.label[n] = 0;
    }

    // Kept before it is announced: the announcement's receiver may ask for it.
    const int32_t number = Store(volume);
    if (number >= 0)
        m_scanner->AddFoundPartition(static_cast<uint32_t>(number), 0, volume.First(), volume.totalSectors, code,
                                     label, GetFoundPartitionQuality(volume.flags));
    if (m_scanner->GetMode() == 2) {
        const int64_t last = volume.First() + volume.totalSectors - 1;
        if (last > current)
            m_scanner->SetCurrentSector(last);
    }
    return flags;
}
