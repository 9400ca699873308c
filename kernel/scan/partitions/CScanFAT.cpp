/*
 * Tests one sector at a time for a FAT boot sector and records the volume it describes. The boot
 * values yield where the FATs and the root directory should lie; short reads there set flags that
 * raise or lower the find's quality but rarely reject it. A FAT32 sector may be the boot sector or
 * its backup, so up to two volume starts are weighed before storing. One result accumulator runs
 * through the reads of a check: a stop ends it, while another read error only ends further
 * probing.
 */
#include "kernel/scan/partitions/CScanFAT.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/scan/scanner/CKScanner.h"
#include "kernel/scan/partitions/BootSectorRole.h"
#include "kernel/scan/partitions/FoundMarks.h"
#include "kernel/scan/partitions/FoundQuality.h"
#include "kernel/scan/scanner/ScanArithmetic.h"

#include <cstring>

CScanFAT::CScanFAT(CKScanner* scanner)
    : CScanResults(scanner->GetDevice()), m_scanner(scanner), m_scratch(scanner->GetBytesPerSector())
{
}

// Returns 0 when the caller must give up (sector outside the device, or a stop), 1 when the marks
// are absent or could not be read, and 2 when they are there.
int CScanFAT::CheckMarksAt(int64_t sector, uint8_t code, uint8_t& accumulator)
{
    if (sector < 0 || sector >= m_scanner->GetTotalSectors() || (accumulator & ScanResult::Stop))
        return 0;
    // After an earlier read error nothing more is read: the answer is "not seen", so the candidate
    // survives with fewer flags.
    if (accumulator != 0)
        return 1;
    m_scratch.resize(m_scanner->GetBytesPerSector());
    accumulator |= m_scanner->ReadSectors(sector, 1, m_scratch.data());
    if (accumulator & ScanResult::Stop)
        return 0;
    if (accumulator != 0)
        return 1;
    return CheckFatMarks(code, m_scratch.data(), m_scratch.size()) ? 2 : 1;
}

// Same three answers as CheckMarksAt, with 2 meaning that a label was found in the sector.
int CScanFAT::ReadLabelAt(int64_t sector, CKString& label, uint8_t& accumulator)
{
    if (sector < 0 || sector >= m_scanner->GetTotalSectors() || (accumulator & ScanResult::Stop))
        return 0;
    if (accumulator != 0)
        return 1;
    m_scratch.resize(m_scanner->GetBytesPerSector());
    accumulator |= m_scanner->ReadSectors(sector, 1, m_scratch.data());
    if (accumulator & ScanResult::Stop)
        return 0;
    if (accumulator != 0)
        return 1;
    return FindFatLabel(m_scratch.data(), m_scratch.size(), label) ? 2 : 1;
}

uint8_t CScanFAT::CheckSector(const uint8_t* sector)
{
    const uint32_t bytes = m_scanner->GetBytesPerSector();
    const uint8_t code = MatchFileSystem(sector, bytes, m_scanner->GetFileSystemMask() & 0x0E);
    if (code == 0)
        return 0;
    sBootSectorInfo values;
    ParseBootSector(sector, bytes, values);
    // The parsed values must agree with the matched file system and the device's sector size,
    // since all later places are counted in device sectors.
    if (values.fileSystem != code || values.bytesPerSector != bytes || values.totalSectors <= 0)
        return 0;

    const int64_t current = m_scanner->GetCurrentSector();
    const int64_t total = m_scanner->GetTotalSectors();
    const bool twoFats = values.fatCount == 2;
    uint8_t acc = 0;
    uint32_t flagsA = 0, flagsB = 0;
    bool roleA = true, roleB = false; // readings kept: the sector as primary, as copy
    sBootReading asPrimary, asCopy;
    int64_t b = 0;
    int64_t rootOffset = 0;

    // The FAT checks of a volume whose boot sector lies at start.
    auto checkFats = [&](int64_t start, uint32_t& flags) {
        int64_t fat1 = 0, fat2 = 0;
        if (!scanmath::Add(start, values.reservedSectors, fat1))
            return false;
        const int m = CheckMarksAt(fat1, code, acc);
        if (m == 0)
            return false;
        // A volume without exactly two FATs gets both flags from its first one, so it is not
        // marked down for lacking a second.
        if (m == 2)
            flags |= FoundFlag::FirstFat | (twoFats ? 0 : FoundFlag::SecondFat);
        if (twoFats) {
            if (!scanmath::Add(fat1, values.sectorsPerFat, fat2))
                return false;
            const int m2 = CheckMarksAt(fat2, code, acc);
            if (m2 == 0)
                return false;
            if (m2 == 2)
                flags |= FoundFlag::SecondFat;
        }
        return true;
    };

    if (code != FsCode::Fat32) {
        flagsA = FoundFlag::Primary | FoundFlag::Copy;
        if (!checkFats(current, flagsA))
            return acc;
        // With 2 FATs of 9 sectors this is 18; after 1 reserved sector the root directory is then
        // sought at current + 19.
        rootOffset = static_cast<int64_t>(values.fatCount) * values.sectorsPerFat;
    } else {
        b = le::Load16(sector + 50);
        // The backup's distance must fall inside the reserved area; zero would make the sector its
        // own twin.
        if (b == 0 || b >= values.reservedSectors)
            return 0;
        std::vector<uint8_t> other(bytes);
        auto sameBoot = [&](int64_t at) {
            acc |= m_scanner->ReadSectors(at, 1, other.data());
            return IsSameBootSector(other.data(), sector);
        };
        if (current + b < total) {
            asPrimary.twin = sameBoot(current + b);
            if (acc & ScanResult::Stop)
                return acc;
        }
        // Looked at only when no twin follows. With b = 6 and current = 2054, the sectors compared
        // are 2060, then 2048.
        if (!asPrimary.twin && current >= b) {
            asCopy.twin = sameBoot(current - b);
            if (acc & ScanResult::Stop)
                return acc;
        }
        if (asPrimary.twin) {
            flagsA = FoundFlag::Primary | FoundFlag::Copy;
        } else if (asCopy.twin) {
            roleA = false;
            roleB = true;
            flagsB = FoundFlag::Primary | FoundFlag::Copy;
        } else {
            // Without a twin both readings stay open, but the copy reading needs a volume start
            // that is not negative.
            roleB = current >= b;
            flagsA = FoundFlag::Primary;
            flagsB = FoundFlag::Copy;
        }
        if (roleA && !checkFats(current, flagsA))
            return acc;
        if (roleB && !checkFats(current - b, flagsB))
            return acc;
        // Data clusters are numbered from 2, so a lower root cluster has no place on the disk.
        if (values.firstCluster < 2 ||
            !scanmath::ClusterSector(static_cast<int64_t>(values.fatCount) * values.sectorsPerFat,
                                     values.firstCluster - 2, values.sectorsPerCluster, rootOffset))
            return acc;
    }

    int64_t root = 0;
    if (!scanmath::Add(current, values.reservedSectors, root) || !scanmath::Add(root, rootOffset, root))
        return acc;
    CKString labels[2] = {CKString(values.label), CKString(values.label)};
    if (roleA) {
        const int r = ReadLabelAt(root, labels[0], acc);
        if (r == 0)
            return acc;
        if (r == 2)
            flagsA |= FoundFlag::Label;
    }
    if (roleB) {
        // root was counted from current; as a copy, the volume starts b sectors earlier and so
        // does its root.
        const int r = ReadLabelAt(root - b, labels[1], acc);
        if (r == 0)
            return acc;
        if (r == 2)
            flagsB |= FoundFlag::Label;
    }

    // Neither neighbour holds the boot sector: its hidden-sector count and
    // the FATs and label found where each reading puts them weigh the two;
    // both are kept only when they weigh the same.
    if (roleA && roleB) {
        // With current = 2054, b = 6 and a hidden count of 2048, only the copy reading matches.
        asPrimary.hidden = values.hiddenSectors == current;
        asPrimary.structures = flagsA;
        asCopy.hidden = values.hiddenSectors == current - b;
        asCopy.structures = flagsB;
        const BootRole role = ChooseBootRole(asPrimary, asCopy);
        roleA = role != BootRole::Copy;
        roleB = role != BootRole::Primary;
    }

    const bool keep[2] = {roleA, roleB};
    const int64_t at[2] = {current, current - b};
    for (int k = 0; k < 2; ++k) {
        if (!keep[k])
            continue;
        sFoundVolume found{};
        PlaceFoundVolume(at[k], values.hiddenSectors, found);
        found.flags = k == 0 ? flagsA : flagsB;
        found.totalSectors = values.totalSectors;
        found.fileSystem = code;
        found.values = values;
        // A boot sector and its backup lead to the same start, so a volume already known is passed
        // over.
        if (!CutToDevice(found) || IsKnown(found))
            continue;
        const int32_t number = Store(found);
        if (number >= 0)
            m_scanner->AddFoundPartition(static_cast<uint32_t>(number), 0, found.First(), found.totalSectors,
                                         code, labels[k], GetFoundPartitionQuality(found.flags));
    }
    // Read errors are handed back even when a volume was stored.
    return acc;
}
