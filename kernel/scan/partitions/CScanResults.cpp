/*
 * Keeps found volumes in two parallel lists, the volume records and the partitions made for them,
 * with one number serving both. Store grows both lists together and leaves the partition slot
 * empty; GetDrive fills that slot on first request and hands out the partition's drive.
 * AddPartition builds a record from boot values, reads the sectors where the FATs and the root
 * folder should lie, and turns the marks it finds into flags. Store tests neither bounds nor
 * duplicates; CutToDevice and IsKnown answer those questions separately.
 */
#include "kernel/scan/partitions/CScanResults.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/scan/partitions/CKFoundPartition.h"
#include "kernel/scan/partitions/FoundMarks.h"
#include "kernel/scan/partitions/FoundQuality.h"
#include "kernel/scan/scanner/ScanArithmetic.h"
#include "kernel/volumes/CKDrive.h"

#include <new>
#include <vector>

// The sum of both parts is the position in either case. Position 2048 with 63 hidden sectors gives
// segment 1985 and relative start 63; position 63 with 2048 hidden gives segment 0 and relative
// start 63.
void PlaceFoundVolume(int64_t position, uint32_t hidden, sFoundVolume& volume)
{
    if (position >= static_cast<int64_t>(hidden)) {
        volume.segment = position - hidden;
        volume.relativeStart = hidden;
    } else {
        volume.segment = 0;
        volume.relativeStart = position;
    }
}

CScanResults::~CScanResults() { Clear(); }

void CScanResults::Clear()
{
    // Slots whose drive was not asked for hold null, which delete ignores. The lists are emptied
    // after the deletes so that no dangling pointer stays and the object can be filled again.
    for (uint32_t i = m_partitions.GetCount(); i-- > 0;)
        delete *m_partitions.GetAt(i);
    for (uint32_t i = m_results.GetCount(); i-- > 0;)
        delete *m_results.GetAt(i);
    m_partitions.RemoveAll();
    m_results.RemoveAll();
}

// The bounds check for the other lookups too: they take the null as their sign that the number is
// past the results.
const sFoundVolume* CScanResults::GetResult(uint32_t i) const
{
    return i < m_results.GetCount() ? *m_results.GetAt(i) : nullptr;
}

uint32_t CScanResults::GetPartitionFlags(uint32_t i, uint8_t& quality) const
{
    const sFoundVolume* volume = GetResult(i);
    if (!volume) {
        quality = 0;
        return 0;
    }
    quality = GetFoundPartitionQuality(volume->flags);
    return volume->flags;
}

CKDrive* CScanResults::GetDrive(uint32_t i)
{
    const sFoundVolume* volume = GetResult(i);
    if (!volume)
        return nullptr;
    // A reference to the slot, so the partition made below is kept for the next call. If memory
    // runs out the slot stays null and a later call tries again.
    CKPartition*& partition = *m_partitions.GetAt(i);
    if (!partition) {
        sBootSectorInfo values = volume->values;
        // The record's own code overrides the one in the boot values, on a copy, so the stored
        // result is unchanged.
        values.fileSystem = volume->fileSystem;
        partition = new (std::nothrow)
            CKFoundPartition(m_device, volume->segment, volume->relativeStart, volume->totalSectors, values);
    }
    return partition ? partition->GetVolume() : nullptr;
}

bool CScanResults::MatchesExistingDrive(uint32_t i) const
{
    const sFoundVolume* volume = GetResult(i);
    if (!volume)
        return false;
    for (uint32_t d = 0; d < m_device->GetDriveCount(); ++d) {
        CKDrive* drive = m_device->GetDrive(d);
        if (!drive || drive->GetFileSystem() != volume->fileSystem || drive->GetFirstSector() != volume->First())
            continue;
        // The size is known only through the partition, so a drive without one does not match. A
        // different size moves on to the next drive instead of ending the search.
        if (drive->GetPartition() && drive->GetPartition()->GetSize() == volume->totalSectors)
            return true;
    }
    return false;
}

bool CScanResults::CutToDevice(sFoundVolume& volume) const
{
    const int64_t total = m_device->GetTotalSectors();
    const int64_t first = volume.First();
    if (volume.totalSectors <= 0 || first < 0 || first >= total)
        return false;
    // Comparing with the room left avoids adding first and total, which could overflow. On 1000
    // sectors, a volume of 200 starting at 900 is cut to 100.
    if (volume.totalSectors > total - first)
        volume.totalSectors = total - first;
    return true;
}

bool CScanResults::IsKnown(const sFoundVolume& volume) const
{
    for (uint32_t i = 0; i < m_results.GetCount(); ++i) {
        const sFoundVolume& known = **m_results.GetAt(i);
        // The two parts of the place are compared one by one, not their sum: 1985 + 63 and 0 +
        // 2048 start at the same sector but count as different volumes. Flags and boot values are
        // not compared.
        if (known.segment == volume.segment && known.relativeStart == volume.relativeStart &&
            known.totalSectors == volume.totalSectors && known.fileSystem == volume.fileSystem)
            return true;
    }
    return false;
}

int32_t CScanResults::Store(const sFoundVolume& volume)
{
    sFoundVolume* copy = new (std::nothrow) sFoundVolume(volume);
    if (!copy)
        return -1;
    CKPartition* none = nullptr;
    if (!m_results.Add(copy)) {
        delete copy;
        return -1;
    }
    // Both lists must keep the same length, since one number indexes both. If the empty slot
    // cannot be added, the result just appended is taken out again and deleted.
    if (!m_partitions.Add(none)) {
        delete m_results.RemoveAt(m_results.GetCount() - 1);
        return -1;
    }
    return static_cast<int32_t>(m_results.GetCount() - 1);
}

int32_t CScanResults::AddPartition(int64_t first, const sBootSectorInfo& values, uint32_t flags)
{
    sFoundVolume volume{};
    volume.segment = 0;
    volume.relativeStart = first;
    volume.totalSectors = values.totalSectors;
    volume.fileSystem = values.fileSystem;
    volume.values = values;
    volume.flags = flags;

    const uint32_t bytes = m_device->GetBytesPerSector();
    // At least 512 bytes, because the label scan below covers 512 whatever the sector size.
    std::vector<uint8_t> sector(bytes < 512 ? 512 : bytes);
    const uint8_t code = values.fileSystem;
    auto marksAt = [&](int64_t lba) {
        if (m_device->ReadSectors(lba, 1, sector.data()) != 0)
            return false;
        if (code == FsCode::Ntfs) {
            for (int k = 0; k < 8; ++k)
                if (sector[k] != 0xFF)
                    return false;
            return true;
        }
        return CheckFatMarks(code, sector.data(), sector.size());
    };
    // Each place builds on the one before. With first 2048, 32 reserved sectors and two FATs of
    // 1000 sectors, the FATs lie at 2080 and 3080 and the root area at 4080. A sum that fails
    // switches off the reads that depend on it.
    int64_t fat1 = 0, fat2 = 0, root = 0;
    const bool fat1Ok = scanmath::Add(first, values.reservedSectors, fat1);
    if (fat1Ok && marksAt(fat1))
        volume.flags |= FoundFlag::FirstFat;
    const bool fat2Ok = fat1Ok && scanmath::Add(fat1, values.sectorsPerFat, fat2);
    if (values.fatCount == 2 && fat2Ok && marksAt(fat2))
        volume.flags |= FoundFlag::SecondFat;
    bool rootOk = fat1Ok && scanmath::ClusterSector(fat1, values.fatCount == 2 ? 2 : 1, values.sectorsPerFat, root);
    // A FAT32 root folder is a cluster chain, and clusters are numbered from 2. Root cluster 5
    // with 8 sectors per cluster lies 24 sectors into the data area, at 4104 in the example above.
    if (rootOk && code == FsCode::Fat32)
        rootOk = values.firstCluster >= 2 &&
                 scanmath::ClusterSector(root, values.firstCluster - 2, values.sectorsPerCluster, root);
    if (rootOk && m_device->ReadSectors(root, 1, sector.data()) == 0) {
        for (size_t at = 0; at + 32 <= 512; at += 32)
            if (IsFatLabelEntry(sector.data() + at))
                volume.flags |= FoundFlag::Label;
    }
    // The marks only add flags: the volume is stored even if none was found or a read failed.
    return Store(volume);
}
