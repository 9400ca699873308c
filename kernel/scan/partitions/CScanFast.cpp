#include "kernel/scan/partitions/CScanFast.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/scan/scanner/CKScanner.h"
#include "kernel/scan/partitions/BootSectorRole.h"
#include "kernel/scan/partitions/FoundMarks.h"
#include "kernel/scan/partitions/FoundQuality.h"
#include "kernel/scan/scanner/ScanArithmetic.h"

#include <cstring>
#include <vector>

namespace {

// How far a boot sector's copy lies after the primary: FAT32 its
// backup-boot-sector field on (six sectors when the field names none
// inside the reserved sectors), NTFS the volume's last sector; 0 for the
// FATs without a copy.
int64_t CopyDistance(const uint8_t* sector, const sBootSectorInfo& values)
{
    if (values.fileSystem == FsCode::Fat32) {
        const int64_t field = le::Load16(sector + 50);
        return field > 0 && field < values.reservedSectors ? field : 6;
    }
    if (values.fileSystem == FsCode::Ntfs)
        return values.totalSectors - 1;
    return 0;
}

} // namespace

CScanFast::CScanFast(CKScanner* scanner) : CScanResults(scanner->GetDevice()), m_scanner(scanner) {}

bool CScanFast::ReadStructures(const sBootSectorInfo& values, int64_t start, bool primary, uint32_t& marks,
                               CKString& label, uint8_t& flags)
{
    const uint32_t bytes = m_scanner->GetBytesPerSector();
    const uint8_t code = values.fileSystem;
    const bool ntfs = code == FsCode::Ntfs;
    marks = 0;

    // Places of the two FATs ($MFT and $MFTMirr) and the root folder
    // ($Volume); -1 where there is none or it cannot be computed.
    int64_t fat1 = -1, fat2 = -1, root = -1;
    uint32_t count = 1;
    if (ntfs) {
        const int64_t spc = values.sectorsPerCluster;
        const int64_t recordSectors = values.recordSize;
        count = recordSectors >= 2 ? 2 : 1;
        if (!scanmath::ClusterSector(start, values.firstCluster, spc, fat1))
            fat1 = -1;
        if (!scanmath::ClusterSector(start, values.mirrorCluster, spc, fat2))
            fat2 = -1;
        const int64_t volumeRecord = primary ? fat1 : fat2;
        if (volumeRecord < 0 || !scanmath::ClusterSector(volumeRecord, 3, recordSectors, root))
            root = -1;
    } else if (scanmath::Add(start, values.reservedSectors, fat1)) {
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

    const size_t span = static_cast<size_t>(count) * bytes;
    std::vector<uint8_t> b1(span), b2(span), b3(span);
    auto readInto = [&](int64_t at, std::vector<uint8_t>& into) {
        if (at < 0)
            return true;
        flags |= m_scanner->ReadSectors(at, count, into.data());
        return (flags & ScanResult::Stop) == 0;
    };
    if (!readInto(fat1, b1))
        return false;
    if (ntfs || values.fatCount == 2) {
        if (!readInto(fat2, b2))
            return false;
    } else {
        b2 = b1;
    }
    if (!readInto(root, b3))
        return false;

    const size_t compare = static_cast<size_t>(count) * 512;
    bool m1 = fat1 >= 0 && CheckFatMarks(code, b1.data(), span);
    bool m2 = (ntfs || values.fatCount == 2 ? fat2 >= 0 : fat1 >= 0) && CheckFatMarks(code, b2.data(), span);
    if (m1) {
        marks |= FoundFlag::FirstFat;
        m2 = m2 && std::memcmp(b1.data(), b2.data(), compare) == 0;
    }
    if (m2)
        marks |= FoundFlag::SecondFat;
    if (root >= 0 && (ntfs ? FindNtfsLabel(b3.data(), span, label) : FindFatLabel(b3.data(), span, label)))
        marks |= FoundFlag::Label;
    return true;
}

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
    const int64_t distance = CopyDistance(sector, values);
    uint8_t flags = 0;

    // Whether the sector distance after it (its copy, when it is the
    // primary) and the one distance before it (the primary, when it is the
    // copy) hold the same boot sector; exact: all 512 bytes are equal.
    std::vector<uint8_t> other(bytes);
    auto sameAt = [&](int64_t at, bool& same, bool& exact) {
        same = exact = false;
        if (at < 0 || at >= deviceTotal)
            return true;
        const uint8_t read = m_scanner->ReadSectors(at, 1, other.data());
        flags |= read;
        if (flags & ScanResult::Stop)
            return false;
        same = read == 0 && IsSameBootSector(other.data(), sector);
        exact = same && std::memcmp(other.data(), sector, 512) == 0;
        return true;
    };
    bool copyAfter = false, copyExact = false, primaryBefore = false, primaryExact = false;
    if (distance > 0) {
        if (!sameAt(distance < deviceTotal - current ? current + distance : -1, copyAfter, copyExact))
            return flags;
        if (!copyAfter && !sameAt(current >= distance ? current - distance : -1, primaryBefore, primaryExact))
            return flags;
    }

    // Which boot sector this is does not follow from where the scan met
    // it: a volume may start six sectors into a track or at a track's last
    // sector, and a copy may lie on a track start or a 1 MiB boundary. Its
    // own copy after it makes it a primary, a primary before it a copy.
    // When neither neighbour holds it, its hidden-sector count and what
    // lies where each reading puts the FATs ($MFT, $MFTMirr) and the label
    // weigh the two readings; only when they weigh the same does the place
    // where the scan met it hold.
    const bool copyPossible = distance > 0 && current >= distance;
    bool primary = primaryPosition != 0;
    bool structuresRead = false;
    uint32_t marks = 0;
    CKString label(values.label);
    if (distance > 0) {
        sBootReading asPrimary, asCopy;
        asPrimary.twin = copyAfter;
        asCopy.twin = primaryBefore;
        asPrimary.hidden = values.hiddenSectors == current;
        asCopy.hidden = copyPossible && values.hiddenSectors == current - distance;
        CKString copyLabel(values.label);
        if (!copyAfter && !primaryBefore) {
            if (!ReadStructures(values, current, true, asPrimary.structures, label, flags))
                return flags;
            if (copyPossible &&
                !ReadStructures(values, current - distance, false, asCopy.structures, copyLabel, flags))
                return flags;
            structuresRead = true;
        }
        const BootRole role = ChooseBootRole(asPrimary, asCopy);
        if (role != BootRole::Either)
            primary = role == BootRole::Primary;
        if (structuresRead) {
            marks = primary ? asPrimary.structures : asCopy.structures;
            if (!primary)
                label = copyLabel;
        }
    }
    if (!primary && !copyPossible)
        return flags;
    const int64_t p = primary ? current : current - distance;

    sFoundVolume volume{};
    PlaceFoundVolume(p, values.hiddenSectors, volume);
    volume.totalSectors = values.totalSectors;
    volume.fileSystem = code;
    volume.values = values;
    if (distance <= 0)
        volume.flags = FoundFlag::Primary | FoundFlag::Copy;
    else if (primary ? copyExact : primaryExact)
        volume.flags = FoundFlag::Primary | FoundFlag::Copy;
    else
        volume.flags = primary ? FoundFlag::Primary : FoundFlag::Copy;
    if (!CutToDevice(volume) || IsKnown(volume))
        return flags;
    if (!structuresRead && !ReadStructures(values, p, primary, marks, label, flags))
        return flags;
    volume.flags |= marks;
    if (marks & FoundFlag::Label) {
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
