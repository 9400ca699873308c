/*
 * Keeps the scan's list of found partitions and answers questions about an entry by passing them
 * to the finder that owns it. An entry is a reference: the finder's own number, with the top bit
 * set for NTFS. AddFoundPartition enters what a scan finds, AddPartition what is placed by hand
 * after a look at its boot sectors. The lookups take a position in the list and choose the finder
 * by scan mode first and by the NTFS bit second, so entries keep their meaning only under the mode
 * they were added in.
 */
#include "kernel/scan/scanner/CKScanner.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/Events.h"
#include "kernel/base/EventsSink.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/devices/BootSectorInfo.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/scan/partitions/CScanFAT.h"
#include "kernel/scan/partitions/CScanFast.h"
#include "kernel/scan/partitions/CScanMFT.h"
#include "kernel/scan/partitions/FoundQuality.h"
#include "kernel/volumes/CKDrive.h"

#include <algorithm>
#include <vector>

namespace {

// NTFS candidate 5 is listed as 0x80000005 and FAT volume 5 as plain 5, so equal numbers from two
// finders stay two entries. The mask gives the finder its 5 back.
constexpr uint32_t kNtfsBit = 0x80000000u;
constexpr uint32_t kReferenceMask = 0x0FFFFFFFu;

// The placed-by-hand values of a volume whose boot sectors say nothing.
bool DefaultBootValues(uint8_t code, int64_t first, int64_t count, const CKDevice& device, uint32_t bytes,
                       uint32_t sectorsPerTrack, sBootSectorInfo& v)
{
    v = sBootSectorInfo{};
    v.fileSystem = code;
    v.media = 2;
    v.sectorsPerTrack = static_cast<uint16_t>(sectorsPerTrack);
    v.heads = static_cast<uint16_t>(device.GetHeads());
    v.hiddenSectors = static_cast<uint32_t>(first);
    v.totalSectors = count;
    v.bytesPerSector = static_cast<uint16_t>(bytes);
    v.sectorsPerCluster = 1;
    v.fatCount = 2;
    int64_t divisor = 0;
    switch (code) {
    case FsCode::Fat12:
        v.reservedSectors = 1;
        v.rootEntries = 224;
        divisor = 343;
        break;
    case FsCode::Fat16:
        v.reservedSectors = 8;
        v.rootEntries = 512;
        divisor = 258;
        break;
    case FsCode::Fat32:
        v.reservedSectors = 32;
        v.firstCluster = 2;
        divisor = 130;
        break;
    default:
        // NTFS, the only other code AddPartition lets through. With 8 sectors a cluster, count /
        // 16 is the cluster in the middle of the volume: 1600000 sectors give cluster 100000,
        // which is sector 800000.
        v.fatCount = 0;
        v.sectorsPerCluster = 8;
        v.firstCluster = -1;
        v.mirrorCluster = count / 16;
        v.recordSize = 2;
        v.indexSize = 8;
        return true;
    }
    // Sectors per FAT: one more for every divisor sectors beyond the first
    // divisor, computed rather than counted (terabyte counts), never from a
    // count below the root and reserved sectors.
    const int64_t n = count - v.rootEntries / 16 - v.reservedSectors;
    // FAT16 with 10040 sectors: 32 root sectors and 8 reserved ones leave n = 10000, and 9999 /
    // 258 gives 38 sectors per FAT.
    const int64_t perFat = n > 0 ? (n - 1) / divisor : 0;
    // The field is 32 bits wide; a larger result is refused rather than cut off.
    if (perFat > 0xFFFFFFFFll)
        return false;
    v.sectorsPerFat = static_cast<uint32_t>(perFat);
    return true;
}

} // namespace

void CKScanner::AddFoundPartition(uint32_t reference, uint8_t change, int64_t first, int64_t count,
                                  uint8_t fileSystem, const CKString& label, uint8_t quality)
{
    // The tag must be set before the search, since the list holds tagged references.
    if (fileSystem == FsCode::Ntfs)
        reference |= kNtfsBit;
    // For a reference not yet listed this is the old size, which is also the index push_back gives
    // it, so the sink gets the right position either way.
    size_t position = std::find(m_found.begin(), m_found.end(), reference) - m_found.begin();
    if (position == m_found.size())
        m_found.push_back(reference);
    Events* sink = GetKernelEvents();
    // The entry is already listed here; a silent change or an absent sink only skips the
    // announcement.
    if (change == 255 || !sink)
        return;
    CKProgress& progress = GetKernelProgress();
    progress.Pause();
    sink->OnPartitionFound(static_cast<uint32_t>(position), change, static_cast<uint64_t>(first),
                           static_cast<uint64_t>(count), fileSystem, label, quality);
    progress.Resume();
}

uint32_t CKScanner::GetFoundPartitionFlags(uint32_t i, uint8_t& quality) const
{
    // Set first, so that a position past the list still leaves the caller a defined quality.
    quality = 0;
    if (i >= m_found.size())
        return 0;
    const uint32_t ref = m_found[i];
    // In the boot-sector modes one finder owns all entries, NTFS ones included, so the bit is only
    // stripped here and does not choose.
    if (m_params.mode != 0)
        return m_fast->GetPartitionFlags(ref & kReferenceMask, quality);
    // The tag is the highest bit, so a plain comparison tests for it. References below it carry no
    // tag and go to the FAT finder unmasked.
    if (ref >= kNtfsBit)
        return m_mft->GetPartitionFlags(ref & kReferenceMask, quality);
    return m_fat->GetPartitionFlags(ref, quality);
}

CKDrive* CKScanner::GetFoundPartition(uint32_t i)
{
    if (i >= m_found.size())
        return nullptr;
    const uint32_t ref = m_found[i];
    CKDrive* drive = nullptr;
    if (m_params.mode != 0)
        drive = m_fast->GetDrive(ref & kReferenceMask);
    else if (ref < kNtfsBit)
        drive = m_fat->GetDrive(ref);
    else
        drive = m_mft->GetDrive(ref & kReferenceMask);
    // A volume placed by hand is no scan's finding: it has no number.
    if (drive)
        drive->SetFoundNumber(std::find(m_placed.begin(), m_placed.end(), ref) == m_placed.end()
                                  ? static_cast<int32_t>(i)
                                  : -1);
    return drive;
}

bool CKScanner::MatchesExistingDrive(uint32_t i) const
{
    if (i >= m_found.size())
        return false;
    const uint32_t ref = m_found[i];
    if (m_params.mode != 0)
        return m_fast->MatchesExistingDrive(ref & kReferenceMask);
    if (ref >= kNtfsBit)
        return m_mft->MatchesExistingDrive(ref & kReferenceMask);
    return m_fat->MatchesExistingDrive(ref);
}

// The three outputs are written only when the result is true.
bool CKScanner::GetFoundPartitionPlace(uint32_t i, int64_t& first, int64_t& count, uint8_t& fileSystem) const
{
    if (i >= m_found.size())
        return false;
    const uint32_t ref = m_found[i];
    const sFoundVolume* v = nullptr;
    if (m_params.mode != 0)
        v = m_fast->GetResult(ref & kReferenceMask);
    else if (ref < kNtfsBit)
        v = m_fat->GetResult(ref);
    else if (const sVirtualPartition* c = m_mft->GetCandidate(ref & kReferenceMask)) {
        // NTFS candidates of a full scan are no sFoundVolume, so their place is filled in here. If
        // there is no such candidate, v stays null and the call fails below.
        first = c->Start();
        count = m_mft->GetCandidateSize(*c);
        fileSystem = FsCode::Ntfs;
        return true;
    }
    if (!v)
        return false;
    first = v->First();
    count = v->totalSectors;
    fileSystem = v->fileSystem;
    return true;
}

int32_t CKScanner::AddPartition(uint8_t fileSystem, int64_t first, int64_t count)
{
    const int64_t total = m_device->GetTotalSectors();
    // Tested against what is left after first: first + count cannot wrap.
    if (count <= 0 || first < 0 || first >= total || count > total - first)
        return -1;
    if (fileSystem != FsCode::Fat12 && fileSystem != FsCode::Fat16 && fileSystem != FsCode::Fat32 &&
        fileSystem != FsCode::Ntfs)
        return -1;
    // Distance from the first sector to the boot sector copy; 0 means the file system has none. An
    // NTFS volume at 2048 with 1000 sectors has its copy in its last sector, 2048 + 999 = 3047.
    const int64_t copyOffset = fileSystem == FsCode::Fat32 ? 6 : fileSystem == FsCode::Ntfs ? count - 1 : 0;
    const uint32_t bytes = m_params.bytesPerSector;
    std::vector<uint8_t> sector(bytes < 512 ? 512 : bytes);
    auto readBoot = [&](int64_t at, sBootSectorInfo& v) {
        // Goes to the device directly and not through the scanner's ReadSectors, so an unreadable
        // sector asks nothing and just counts as no match.
        if (m_device->ReadSectors(at, 1, sector.data()) != 0)
            return false;
        ParseBootSector(sector.data(), sector.size(), v);
        return v.fileSystem == fileSystem;
    };
    sBootSectorInfo primary{}, copy{};
    const bool primaryOk = readBoot(first, primary);
    // Without a separate copy the primary's result stands for both, so a readable FAT16 boot
    // sector sets both flags.
    bool copyOk = primaryOk;
    if (copyOffset != 0) {
        copy = sBootSectorInfo{};
        copyOk = readBoot(first + copyOffset, copy);
    } else {
        copy = primary;
    }
    uint32_t flags = (primaryOk ? FoundFlag::Primary : 0) | (copyOk ? FoundFlag::Copy : 0);
    // The primary wins when both match. If neither does, the defaults replace whatever the failed
    // parse left in copy.
    sBootSectorInfo values = primaryOk ? primary : copy;
    if (!primaryOk && !copyOk &&
        !DefaultBootValues(fileSystem, first, count, *m_device, bytes, m_params.sectorsPerTrack, values))
        return -1;
    int32_t number = -1;
    if (m_params.mode != 0)
        number = m_fast->AddPartition(first, values, flags);
    else if (fileSystem == FsCode::Ntfs)
        number = m_mft->AddPartition(first, values, static_cast<uint16_t>(flags));
    else
        number = m_fat->AddPartition(first, values, flags);
    // Nothing has been listed up to this point, so a refusal by the finder leaves both lists as
    // they were.
    if (number < 0)
        return -1;
    uint32_t reference = static_cast<uint32_t>(number);
    if (fileSystem == FsCode::Ntfs)
        reference |= kNtfsBit;
    // Listed without a search or an event; the caller learns the position from the return value.
    // m_placed must get the same tagged reference, because GetFoundPartition looks it up there to
    // withhold the found number.
    m_found.push_back(reference);
    m_placed.push_back(reference);
    return static_cast<int32_t>(m_found.size() - 1);
}
