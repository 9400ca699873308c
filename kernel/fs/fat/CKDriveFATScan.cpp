// The FAT volume: the drive scan with its search for lost folders, the
// fresh boot sector and the sizes the volume can take.
#include "kernel/fs/fat/CKDriveFAT.h"

#include "kernel/volumes/DriveScanTexts.h"
#include "kernel/volumes/CKEntry.h"
#include "kernel/base/CKProgress.h"
#include "kernel/base/ErrorText.h"
#include "kernel/base/Events.h"
#include "kernel/base/EventsSink.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/base/TaskReports.h"
#include "kernel/fs/fat/CKEntryFAT.h"
#include "kernel/fs/fat/FatBootCode.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Scans the drive for folders that nothing points to any more, builds a fresh boot sector and
// works out the smallest size the volume fits in. Scan remounts the volume and, in mode 2, lists
// the whole tree, then searches the free clusters for sectors that begin like a folder. Finds are
// gathered under a lost-items folder at index 1 and expanded in turn; those reachable elsewhere
// are dropped, and the lost-items folder goes too if it stays empty. The index arithmetic needs
// the found folders to stand in one unbroken run of the entry table. The boot sector and size
// functions work from the mounted geometry and volume record.
constexpr uint32_t kFoundFlags = EntryFlag::Folder | EntryFlag::Deleted | EntryFlag::Found;


// The numbers are filled in one after the other, so the order of these calls must match the
// message text: done, total, found.
CKString ProgressText(uint64_t done, uint64_t total, uint64_t found)
{
    CKString text(GetKernelMessage(KernelMsg::DriveScanClusters));
    text.FormatDec(static_cast<int64_t>(done));
    text.FormatDec(static_cast<int64_t>(total));
    text.FormatDec(static_cast<int64_t>(found));
    return text;
}

CKDateTime DosTime(const uint8_t* date, const uint8_t* time)
{
    CKDateTime t;
    t.FromDosDateTime(fat::PackDosDateTime(date, time));
    return t;
}

} // namespace

// Returns 0 for a full success, else a combination of DriveScanResult bits. In mode 2 the search
// runs even after a failed mount, and both results are joined.
uint8_t CKDriveFAT::Scan(uint8_t mode)
{
    if (m_writeDepth > 0)
        return DriveScanResult::MountFailed;
    // Set before mounting, because ExpandFolder hands the mode on to its slot parser.
    m_scanMode = mode;
    uint8_t result = Mount(m_mountMode) ? 0 : DriveScanResult::MountFailed;
    if (mode != 2)
        return result;
    result |= SearchLostFolders();
    return result;
}

// Works in stages that build on one another: the known tree is listed first, so that its folders
// can be told from lost ones, then the free clusters are searched, and only then are the finds
// expanded and compared with all other entries. A stop skips the remaining search and expansion,
// but the clean-up at the end still runs.
uint8_t CKDriveFAT::SearchLostFolders()
{
    CKProgress& progress = GetKernelProgress();
    CKString title(GetKernelMessage(KernelMsg::DriveScanStarted));
    title.FormatStr(GetDisplayName());
    progress.Begin(TaskKind::DriveScan, title, CKString(GetKernelMessage(KernelMsg::DriveScanPreparing)));
    uint8_t result = 0;

    CKEntry* root = GetEntry(0);
    CKEntryFAT* lost = new CKEntryFAT(this, root, CKEntryFAT::kLostItemsSector, CKEntryFAT::kLostItemsSlot);
    lost->SetName(CKString(u"! Lost & Found !"));
    lost->SetShortName(CKString(u"LOST_FND.!!!"));
    lost->flags = kFoundFlags;
    lost->SetChildren(nullptr, 0, 0);
    // The mounted table holds just the root, so this entry must land at index 1, where
    // RemoveEmptyLostItems looks for it.
    if (root == nullptr || AddEntry(lost) != 1) {
        progress.End(GetTaskResultText(KernelMsg::DriveScanDone, true));
        return DriveScanResult::Stopped;
    }
    lost->SetOwnIndex(1);

    bool stop = false;
    progress.Pause();
    root->ExpandChildren(&stop, true, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    progress.Resume();
    if (stop)
        result |= DriveScanResult::Stopped;

    // The lost-items folder becomes the first of the root's children (they
    // follow it in the table).
    root->SetChildren(lost, root->GetChildRunCount() + 1, root->GetFolderRunCount() + 1);

    if (!stop) {
        if (Events* sink = GetKernelEvents())
            sink->SetTaskText(CKString(GetKernelMessage(KernelMsg::DriveScanSearching)));
        // Starts of the folders already known: those clusters are no lost ones.
        std::vector<uint64_t> known;
        tVECTOR<CKEntry*>& table = GetEntryTable();
        for (uint32_t i = 0; i < table.GetCount(); ++i) {
            const CKEntry* e = *table.GetAt(i);
            if (e->IsFolder())
                known.push_back(e->startLocation);
        }
        // The binary search below needs sorted starts.
        std::sort(known.begin(), known.end());

        const uint32_t last = m_geometry.lastCluster;
        const uint32_t c = m_geometry.sectorsPerCluster;
        // Clusters are numbered from 2, so a last cluster of 101 means 100 clusters.
        const uint64_t total = last >= 1 ? last - 1 : 0;
        uint32_t found = 0;
        bool ignoreAll = false;
        std::vector<uint8_t> chunk(255 * fat::kSectorBytes);
        // Free clusters in a row are read together: the first sectors of up
        // to 255 / C clusters per transfer.
        const uint32_t perTransfer = 255 / c >= 1 ? 255 / c : 1;
        uint32_t n = 2;
        while (n <= last && !stop) {
            // A lost folder's clusters are free in the table, so clusters in use, or marked bad,
            // are passed over.
            if (GetFatEntry(n) != 0) {
                ++n;
                continue;
            }
            uint32_t count = 1;
            while (count < perTransfer && n + count <= last && GetFatEntry(n + count) == 0)
                ++count;
            // Of the last cluster only the first sector is needed: 31 clusters of 8 sectors take
            // 30 * 8 + 1 = 241 sectors.
            const uint32_t sectors = (count - 1) * c + 1;
            const uint64_t first = ClusterToSector(n);
            uint16_t error = ReadSectors(first, static_cast<uint8_t>(sectors), chunk.data());
            for (uint32_t k = 0; k < count && !stop; ++k) {
                const uint32_t cluster = n + k;
                // The transfer also brings in the sectors between, so first sectors lie a whole
                // cluster apart in the buffer.
                uint8_t* sector = chunk.data() + static_cast<size_t>(k) * c * fat::kSectorBytes;
                if (error != 0) {
                    // The transfer failed somewhere: this cluster on its own.
                    uint16_t one = ReadSectors(ClusterToSector(cluster), 1, sector);
                    while (one != 0) {
                        CKString text(GetKernelMessage(KernelMsg::ReadSectorError));
                        text.FormatStr(GetErrorText(one));
                        text.FormatDec(static_cast<int64_t>(ClusterToSector(cluster)));
                        text.FormatStr(GetDisplayName());
                        // After one "ignore all" further bad sectors are only reported, with no
                        // more questions.
                        if (ignoreAll) {
                            progress.Message(MessageClass::BadSectorsRead, text);
                            break;
                        }
                        const uint8_t answer = progress.AskError(ErrorClass::DeviceRead, text, ErrorAnswer::Abort | ErrorAnswer::Retry | ErrorAnswer::Ignore | ErrorAnswer::IgnoreAll);
                        // A retry goes round the loop with the new error code, so a second failure
                        // asks again.
                        if (answer == ErrorAnswer::Retry) {
                            one = ReadSectors(ClusterToSector(cluster), 1, sector);
                            continue;
                        }
                        if (answer == ErrorAnswer::Abort)
                            stop = true;
                        if (answer == ErrorAnswer::IgnoreAll)
                            ignoreAll = true;
                        break;
                    }
                    // An ignored cluster is left out and the next one tried; after an abort the
                    // loop condition ends the run.
                    if (one != 0)
                        continue;
                }
                // A third slot that starts with zeros means nothing follows "." and "..", and such
                // an empty folder is not worth listing. Folders already in the tree are left out
                // as well.
                if (!HasDotSlots(sector) || le::Load32(sector + 64) == 0 ||
                    std::binary_search(known.begin(), known.end(), static_cast<uint64_t>(cluster)))
                    continue;
                CKString name(u"_%d.!!!");
                name.FormatDec(cluster);
                // There is no parent slot to point at, so the entry's position is the cluster
                // number with a special slot value. Cluster 1234 is named "_1234.!!!".
                CKEntryFAT* folder = new CKEntryFAT(this, lost, cluster, CKEntryFAT::kFoundSlot);
                folder->SetName(name);
                folder->SetShortName(name);
                folder->flags = kFoundFlags;
                folder->startLocation = cluster;
                fat::sFatDirEntry dot;
                // The parent's slot with the folder's dates is unknown, but the "." slot carries
                // dates of its own.
                std::memcpy(&dot, sector, sizeof(dot));
                folder->created = DosTime(dot.createdDate, dot.createdTime);
                folder->accessed = DosTime(dot.accessedDate, nullptr);
                folder->modified = DosTime(dot.modifiedDate, dot.modifiedTime);
                const int32_t index = AddEntry(folder);
                if (index < 0)
                    continue;
                folder->SetOwnIndex(index);
                ++found;
                // The first find stays the first child; later ones are appended behind it, which
                // keeps the run unbroken.
                CKEntry* firstFound = lost->GetFirstChild() != nullptr ? lost->GetFirstChild() : folder;
                lost->SetChildren(firstFound, lost->GetChildRunCount() + 1, lost->GetFolderRunCount() + 1);
            }
            n += count;
            // All clusters from 2 up to n - 1 are done at this point, which makes n - 2. A true
            // result asks the scan to stop.
            if (progress.Update(total, n - 2, total, n - 2, ProgressText(n - 2, total, found)))
                stop = true;
        }
        progress.Update(total, total, total, total, ProgressText(total, total, found));
        if (stop)
            result |= DriveScanResult::Stopped;
    }

    if (!stop) {
        if (Events* sink = GetKernelEvents())
            sink->SetTaskText(CKString(GetKernelMessage(KernelMsg::DriveScanAnalyzing)));
        progress.Pause();
        // Lists what the found folders contain. This can turn up one find as a subfolder of
        // another, which the duplicate removal then settles.
        root->ExpandChildren(&stop, true, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        progress.Resume();
        if (stop)
            result |= DriveScanResult::Stopped;
    }
    RemoveDuplicateFoundFolders(lost);
    progress.End(GetTaskResultText(KernelMsg::DriveScanDone, (result & DriveScanResult::Stopped) != 0));
    RemoveEmptyLostItems();
    return result;
}

// Drops a found folder whose start cluster another entry also has. If the find at cluster 500 also
// turns up inside the find at 300, 500 occurs twice among the starts, and the entry directly under
// the lost-items folder goes while the nested one stays.
void CKDriveFAT::RemoveDuplicateFoundFolders(CKEntry* lost)
{
    tVECTOR<CKEntry*>& table = GetEntryTable();
    std::vector<uint64_t> starts;
    for (uint32_t i = 0; i < table.GetCount(); ++i)
        starts.push_back((*table.GetAt(i))->startLocation);
    std::sort(starts.begin(), starts.end());
    // From the last found folder to the first, so the earlier ones keep
    // their places while later ones go.
    for (uint32_t k = lost->GetChildRunCount(); k-- > 0;) {
        CKEntry* first = lost->GetFirstChild();
        if (first == nullptr)
            break;
        // The finds lie side by side in the table, so the k-th is reached from the first one's
        // index.
        const uint32_t index = static_cast<uint32_t>(first->GetOwnIndex()) + k;
        CKEntry* found = *table.GetAt(index);
        const auto range = std::equal_range(starts.begin(), starts.end(), found->startLocation);
        if (range.second - range.first < 2)
            continue;
        // The children go first, so that the entry after the deleted one is the next find and not
        // a child.
        found->ReleaseChildren();
        const uint32_t at = static_cast<uint32_t>(found->GetOwnIndex());
        // Asked before the deletion, as the pointer must not be used afterwards.
        const bool wasFirst = found == lost->GetFirstChild();
        const uint32_t remaining = lost->GetChildRunCount() - 1;
        DeleteEntryAt(at);
        CKEntry::RenumberEntries(this, at);
        CKEntry* newFirst = lost->GetFirstChild();
        // Deletion moves the following entries up, so the next find now stands at the same index.
        if (wasFirst)
            newFirst = remaining > 0 ? *table.GetAt(at) : nullptr;
        // The finds are all folders, so one number serves for both counts.
        lost->SetChildren(newFirst, remaining, remaining);
        // The start counted once less.
        starts.erase(range.first);
    }
}

// Does nothing unless entry 1 really is the lost-items folder and has no children. The root loses
// one child and one folder, with both counts held at 0 or above.
void CKDriveFAT::RemoveEmptyLostItems()
{
    tVECTOR<CKEntry*>& table = GetEntryTable();
    if (table.GetCount() < 2)
        return;
    CKEntry* root = *table.GetAt(0);
    CKEntry* lost = *table.GetAt(1);
    if (lost->GetChildRunCount() != 0 || !static_cast<CKEntryFAT*>(lost)->IsLostItemsFolder())
        return;
    const uint32_t children = root->GetChildRunCount() > 0 ? root->GetChildRunCount() - 1 : 0;
    const uint32_t folders = root->GetFolderRunCount() > 0 ? root->GetFolderRunCount() - 1 : 0;
    DeleteEntryAt(1);
    CKEntry::RenumberEntries(this, 1);
    // With the entry gone, the root's next child, if there is one, has moved up to index 1.
    root->SetChildren(children > 0 && table.GetCount() >= 2 ? *table.GetAt(1) : nullptr, children, folders);
}

// ---- fresh boot sector and sizes -------------------------------------------------

bool CKDriveFAT::BuildBootSector(tVECTOR<uint8_t>& vector, uint64_t& copySector)
{
    uint8_t s[fat::kSectorBytes];
    fat::CopyBootTemplate(fat::BootTemplate::Generic, s);
    const bool fat32 = m_fileSystem == FsCode::Fat32;
    if (!fat32) {
        // The short jump at the start now lands at 2 + 0x3C = 62, behind the shorter FAT12/16
        // header. The jump placed there goes on to 64 + 0x1A = 90.
        s[1] = 0x3C;
        // The FAT12/16 code place jumps on to the template's code at 90.
        s[62] = 0xEB;
        s[63] = 0x1A;
        s[64] = 0x90;
    }
    // The counts are the volume's own sectors, of the size it was made with.
    const uint64_t total = CKDrive::GetTotalSectors();
    le::Store16(s + 11, static_cast<uint16_t>(fat::kSectorBytes * UnitsPerSector()));
    s[13] = static_cast<uint8_t>(m_info.sectorsPerCluster);
    le::Store16(s + 14, m_info.reservedSectors);
    s[16] = m_info.fatCount;
    le::Store16(s + 17, m_info.rootEntries);
    // The total goes into one of two fields and the other is 0: 65535 sectors still fit the 16-bit
    // field at 19, while 65536 go into the 32-bit field at 32.
    le::Store16(s + 19, total < 0x10000 ? static_cast<uint16_t>(total) : 0);
    s[21] = 0xF8;
    // FAT32 keeps 0 here and its table size in the 32-bit field at 36.
    le::Store16(s + 22, fat32 ? 0 : static_cast<uint16_t>(m_info.sectorsPerFat));
    le::Store16(s + 24, m_info.sectorsPerTrack);
    le::Store16(s + 26, m_info.heads);
    le::Store32(s + 28, m_info.hiddenSectors);
    le::Store32(s + 32, total < 0x10000 ? 0 : static_cast<uint32_t>(total));

    // The label when it is plain ASCII, else "NO NAME".
    uint8_t label[11];
    std::memcpy(label, "NO NAME    ", 11);
    const CKString text = GetLabel();
    bool plain = true;
    for (uint32_t i = 0; i < text.GetLength(); ++i)
        plain = plain && text[i] >= 0x20 && text[i] <= 0x7F;
    if (plain && !text.IsEmpty()) {
        std::memset(label, ' ', 11);
        for (uint32_t i = 0; i < text.GetLength() && i < 11; ++i)
            label[i] = static_cast<uint8_t>(text[i]);
    }
    // From offset 36 on the two header forms differ: FAT32 puts its own fields first, which moves
    // the drive number, serial, label and type text back by 28 bytes.
    if (fat32) {
        le::Store32(s + 36, m_info.sectorsPerFat);
        le::Store16(s + 40, 0);
        le::Store16(s + 42, 0);
        le::Store32(s + 44, m_geometry.rootCluster);
        // AnalyzeVolume reads the information sector only when this field says 1.
        le::Store16(s + 48, 1);
        le::Store16(s + 50, 6);
        s[64] = 0x80;
        s[66] = 0x29;
        le::Store32(s + 67, m_info.serial);
        std::memcpy(s + 71, label, 11);
        std::memcpy(s + 82, "FAT32   ", 8);
    } else {
        s[36] = 0x80;
        s[37] = 0;
        s[38] = 0x29;
        le::Store32(s + 39, m_info.serial);
        std::memcpy(s + 43, label, 11);
        std::memcpy(s + 54, m_fileSystem == FsCode::Fat12 ? "FAT12   " : "FAT16   ", 8);
    }
    // The backup number passed for FAT32 matches the one stored at offset 50; the other types pass
    // 0.
    PutBootTemplate(s, vector, fat32 ? 6 : 0, copySector);
    return true;
}

// Returns bytes. The rows are tried from the smallest volume upwards, and the first whose limit
// lies above the space needed with its cluster size decides. Remounting first brings the free
// count up to date.
uint64_t CKDriveFAT::GetMinimumSize(bool remount)
{
    if (remount)
        Mount(m_mountMode);
    struct sRow {
        uint64_t limit;
        uint32_t sectorsPerCluster;
    };
    // The limits are in sectors and rise with the cluster size; the loop relies on that order.
    static const sRow kFat12[] = {{4200, 1}, {8400, 2}};
    static const sRow kFat16[] = {{32680, 2}, {262144, 4}, {524288, 8}, {1048576, 16}, {2097152, 32}, {4194304, 64}};
    static const sRow kFat32[] = {{532480, 1}, {16777216, 8}, {33554432, 16}, {67108864, 32}, {0xFFFFFFFF, 64}};
    const sRow* rows = kFat32;
    size_t count = sizeof(kFat32) / sizeof(kFat32[0]);
    uint64_t minimum = 66600;
    uint64_t bits = 32;
    if (m_fileSystem == FsCode::Fat12) {
        rows = kFat12;
        count = sizeof(kFat12) / sizeof(kFat12[0]);
        minimum = 0;
        bits = 12;
    } else if (m_fileSystem == FsCode::Fat16) {
        rows = kFat16;
        count = sizeof(kFat16) / sizeof(kFat16[0]);
        minimum = 8400;
        bits = 16;
    }
    const sFatGeometry& g = m_geometry;
    const uint64_t clusters = g.lastCluster >= 1 ? g.lastCluster - 1 : 0;
    const uint64_t free = m_table.GetFreeCount();
    // Used space in sectors; a free count above the cluster count yields 0 instead of wrapping.
    uint64_t used = (clusters > free ? clusters - free : 0) * g.sectorsPerCluster;
    for (size_t i = 0; i < count; ++i) {
        // Larger clusters waste more space at file ends, so the used space is doubled for a row
        // with larger clusters than now, and the doubling carries over to the rows after it.
        if (rows[i].sectorsPerCluster > g.sectorsPerCluster)
            used *= 2;
        const uint64_t rowClusters = used / rows[i].sectorsPerCluster;
        const uint64_t fatSectors = ((rowClusters + 2) * bits / 8 + fat::kSectorBytes - 1) / fat::kSectorBytes;
        // Take FAT16 with 10000 used clusters of 4 sectors, two tables, 1 reserved and 32 root
        // sectors of 512 bytes. The first row needs 2 * 79 + 33 + 40000 = 40191, above its limit
        // of 32680. The second needs 2 * 40 + 33 + 40000 = 40113, below 262144, so the result is
        // 40113 * 512 bytes.
        const uint64_t total = g.fatCount * fatSectors + g.reservedSectors + g.rootSectors + used;
        if (total < rows[i].limit)
            return (total > minimum ? total : minimum) * fat::kSectorBytes;
    }
    // No row can hold the data, so the largest signed 64-bit number is returned as a size out of
    // reach.
    return 0x7FFFFFFFFFFFFFFFull;
}
