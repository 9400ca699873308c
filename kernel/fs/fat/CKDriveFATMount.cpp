// The FAT volume: mounting and folder listing.
#include "kernel/fs/fat/CKDriveFAT.h"

#include "kernel/volumes/CKEntry.h"
#include "kernel/base/Events.h"
#include "kernel/base/EventsSink.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/fat/CKEntryFAT.h"
#include "kernel/fs/fat/CKHandleFAT.h"
#include "kernel/fs/fat/FatFolderParser.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Mounts a FAT volume from one of its table copies and turns its folders into entries of the
// drive's table. Mount clears the old entries, works out the geometry, adds the root as entry 0,
// runs ExpandFolder(-1) for the volume label alone and then counts the free clusters. Given an
// index, ExpandFolder reads that folder in chunks, feeds its slots to the parser and adds an entry
// for a finished slot, with the doubts CheckEntry found packed into its flags. Mounting and
// listing are both refused while the volume is in write mode.
constexpr uint32_t kFsInfoSector = 1;
// Folders are read in pieces of this many sectors (one transfer each).
constexpr uint32_t kListingChunkSectors = 128;

// Eleven name bytes padded with blanks, then the attribute byte 0x10 of a folder. All 12 bytes are
// compared, so a dot slot with further attribute bits set does not match.
const uint8_t kDotSlot[12] = {'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0x10};
const uint8_t kDotDotSlot[12] = {'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0x10};

// The accessed date is passed with a null time, since a FAT slot keeps no time of day for it.
CKDateTime DosTime(const uint8_t* date, const uint8_t* time)
{
    CKDateTime t;
    t.FromDosDateTime(fat::PackDosDateTime(date, time));
    return t;
}

void ShowStatus(const CKString& text)
{
    if (Events* sink = GetKernelEvents())
        sink->ShowStatus(text);
}

} // namespace

bool CKDriveFAT::HasDotSlots(const uint8_t* sector)
{
    return std::memcmp(sector, kDotSlot, sizeof(kDotSlot)) == 0 &&
           std::memcmp(sector + fat::kSlotBytes, kDotDotSlot, sizeof(kDotDotSlot)) == 0;
}

// Needs an empty table, because entry 0 is taken for the root elsewhere. The fixed root of FAT12
// and FAT16 lies outside the clusters and gets start 0; a FAT32 root is a cluster chain and
// records its first cluster.
void CKDriveFAT::AddRootEntry()
{
    CKEntryFAT* root = new CKEntryFAT(this, nullptr, 0, 0);
    root->flags = EntryFlag::Folder;
    root->startLocation = m_geometry.code == FsCode::Fat32 ? m_geometry.rootCluster : 0;
    AddEntry(root);
}

bool CKDriveFAT::Mount(uint8_t mode)
{
    // Modes count the FAT copies from 1: with two copies, 1 and 2 are accepted, 0 and 3 refused.
    if (m_writeDepth > 0 || mode == 0 || mode > m_info.fatCount)
        return false;
    // Changes still cached belong to the volume as it was mounted.
    FlushFat();
    m_mountMode = mode;
    m_layoutChecked = false;
    m_layoutRefusalTold = false;
    m_chainsChecked = false;
    DeleteAllEntries();
    // Must come before the next two calls, which take the FAT type and the root cluster from the
    // geometry.
    UpdateGeometry();
    FindFat32BootCopy();
    AddRootEntry();
    m_modified = 0;
    // The label is read before AnalyzeVolume, which may show it in the status text. A failure here
    // is returned, but the free clusters are counted all the same.
    const bool result = ExpandFolder(-1);
    AnalyzeVolume();
    return result;
}

void CKDriveFAT::FindFat32BootCopy()
{
    // The backup sector is where the boot sector says it is (mkfs.fat -b
    // moves it); a field outside the reserved area names no copy at all.
    // The boot sector that says so is the one the volume was read from:
    // sector 0, or where that is gone or gives another layout, the copy the
    // backup field of sector 0 names, else the usual one at 6.
    int64_t copy = -1;
    if (m_geometry.code == FsCode::Fat32) {
        // The boot sector counts in the volume's own sectors, ReadSectors in units. With 8 units
        // per sector, backup sector 6 is read at 48.
        const uint32_t units = UnitsPerSector();
        uint8_t boot[fat::kSectorBytes];
        const bool primary = ReadSectors(0, 1, boot) == 0;
        const uint16_t named = primary ? le::Load16(boot + 50) : 0;
        bool found = primary && IsMountedBootSector(boot);
        const uint64_t candidates[] = {static_cast<uint64_t>(named) * units, static_cast<uint64_t>(6) * units};
        // An unreadable sector 0 leaves the named candidate at 0, which is skipped. Once a sector
        // is accepted nothing more is read, so the buffer still holds it for the fields below.
        for (const uint64_t at : candidates)
            if (!found && at != 0)
                found = ReadSectors(at, 1, boot) == 0 && IsMountedBootSector(boot);
        const uint16_t backup = found ? le::Load16(boot + 50) : 0;
        // With 32 reserved sectors, backup sector 6 is taken and 32 is refused. Otherwise the
        // result stays -1.
        if (found && backup > 0 && backup < le::Load16(boot + 14))
            copy = static_cast<int64_t>(backup) * units;
    }
    SetFat32BootCopy(copy);
}

void CKDriveFAT::AnalyzeVolume()
{
    // Cached table sectors may stem from the copy mounted before, so they go before anything is
    // counted.
    m_table.DropCache();
    m_table.SetFreeCount(0);
    CKString status(GetKernelMessage(KernelMsg::AnalyzingVolume));
    status += m_letter > 25 ? GetLabel() : GetDisplayName();
    ShowStatus(status);

    // The next-free hint of the information sector, kept one below (the
    // search starts after it).
    uint32_t hint = 0;
    if (m_geometry.code == FsCode::Fat32) {
        uint8_t boot[fat::kSectorBytes];
        uint8_t sector[fat::kSectorBytes];
        // The information sector counts only if the boot sector places it at sector 1 and both can
        // be read; otherwise the hint stays 0.
        if (ReadSectors(0, 1, boot) == 0 && le::Load16(boot + 48) == kFsInfoSector &&
            ReadSectors(static_cast<uint64_t>(kFsInfoSector) * UnitsPerSector(), 1, sector) == 0) {
            fat::sFatFsInfo info;
            std::memcpy(&info, sector, sizeof(info));
            if (fat::IsValidFsInfo(info)) {
                hint = le::Load32(info.nextFree);
                // FAT32 stores 0xFFFFFFFF for an unknown next free cluster; like other numbers
                // outside the cluster range it becomes 0.
                if (!IsCluster(hint))
                    hint = 0;
            }
        }
    }
    // A next free cluster of 100 is kept as 99. Without a hint, 0 - 1 wraps to 0xFFFFFFFF, which
    // unsigned arithmetic steps on to 0.
    m_table.SetHint(hint - 1);
    m_info.indexSize = hint - 1;
    CountFreeClusters();
    ShowStatus(CKString());
}

// Collects doubts about a slot as bits; 0 means none was found. The tests do not stop at the first
// hit, and ExpandFolder uses the bits later to decide whether a folder is listed.
uint8_t CKDriveFAT::CheckEntry(const fat::sFatDirEntry& e, bool deleted)
{
    uint8_t state = 0;
    const uint8_t* name = e.name;
    // Control characters are not allowed in short names, except for the code that replaces a
    // leading 0xE5, the byte that marks a deleted slot.
    for (int i = 0; i < 11; ++i)
        if (name[i] < 0x20 && !(i == 0 && name[0] == fat::kSlotE5Stand))
            state |= kStateNameControl;
    if (e.attributes & (fat::kAttrVolumeLabel | 0x40 | 0x80))
        state |= kStateOddAttributes;
    const uint16_t date = le::Load16(e.modifiedDate);
    const uint16_t time = le::Load16(e.modifiedTime);
    // A date of 0x5A21 gives month 1 and day 1; a date of 0 gives month 0 and is marked bad.
    // Seconds are stored halved, so 29 means 58 and passes, while 30 means 60 and does not.
    const uint32_t month = (date >> 5) & 15, day = date & 31;
    const uint32_t hour = time >> 11, minute = (time >> 5) & 63, second = (time & 31) * 2;
    if (month == 0 || month > 12 || day == 0 || day > 31 || hour > 23 || minute > 59 || second > 59)
        state |= kStateBadTime;
    const bool folder = (e.attributes & fat::kAttrFolder) != 0;
    const uint32_t size = le::Load32(e.size);
    if (!folder && size > GetTotalSectors() * fat::kSectorBytes)
        state |= kStateHugeSize;
    const uint32_t start = fat::StartCluster(e);
    const bool inRange = IsCluster(start);
    // An empty file rightly has no start cluster; a folder needs one whatever its size field says.
    if (!inRange && (size != 0 || folder))
        state |= kStateBadStart;
    if (inRange) {
        const uint32_t entry = GetFatEntry(start);
        // Deletion frees the clusters in the table, so a deleted entry should find 0 here and a
        // live one something else. Only the first cluster is looked at.
        if (deleted ? entry != 0 : entry == 0)
            state |= kStateMismatch;
    }
    if (folder) {
        uint8_t sector[fat::kSectorBytes];
        if (!inRange || ReadSectors(ClusterToSector(start), 1, sector) != 0)
            state |= kStateBadFolder;
        else if (!HasDotSlots(sector))
            state |= kStateNoDots;
    }
    return state;
}

// Index -1 reads the root for its label only and adds no entries. For other indexes, true also
// covers folders deliberately left without children, while false means a refusal, a failed read or
// a failed insertion.
bool CKDriveFAT::ExpandFolder(int32_t index)
{
    if (m_writeDepth > 0)
        return false;
    const bool labelPass = index == -1;
    CKEntry* base = GetEntryTable().GetCount() > 0 ? GetEntry(labelPass ? 0 : static_cast<uint32_t>(index)) : nullptr;
    if (base == nullptr || index < -1)
        return false;
    CKEntryFAT* folder = static_cast<CKEntryFAT*>(base);
    if (!labelPass) {
        // A live folder whose first cluster the table calls free (a table
        // zeroed or overwritten) is read from that cluster, as a deleted
        // one is, once its "." and ".." slots are there (below).
        const uint8_t notListed = folder->IsDeleted() ? kStateNotListed : kStateNotListed & ~kStateMismatch;
        if ((folder->GetState() & notListed) != 0)
            return true;
        if (!folder->IsFolder())
            return false;
        // The lost-items folder gets its children from the scan.
        if (folder->IsLostItemsFolder())
            return true;
        // A folder whose data is that of an ancestor would list forever.
        if (folder->RepeatsAncestor())
            return true;
    }
    // The root has no "." and ".." slots, so only subfolders must show them before their data is
    // read as slots.
    const bool root = labelPass || folder->GetOwnIndex() == 0;
    const uint32_t start = folder->startLocation > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(folder->startLocation);
    if (!root) {
        uint8_t sector[fat::kSectorBytes];
        if (!IsCluster(start) || ReadSectors(ClusterToSector(start), 1, sector) != 0 || !HasDotSlots(sector))
            return false;
    }

    CKHandleFAT handle(this, 0, true, root, folder->IsDeleted(), root && m_geometry.code != FsCode::Fat32 ? 0 : start);
    CKFatFolderParser parser(labelPass, m_scanMode != 0, start, m_geometry.lastCluster);
    const uint64_t length = handle.GetLength();
    std::vector<uint8_t> chunk(kListingChunkSectors * fat::kSectorBytes);
    for (uint64_t offset = 0; offset < length; offset += chunk.size()) {
        uint32_t n = static_cast<uint32_t>(length - offset < chunk.size() ? length - offset : chunk.size());
        // A sector that cannot be read ends the listing there: the slots
        // before it are still listed.
        const bool readFailed = handle.Read(offset, n, chunk.data()) != 0;
        if (readFailed) {
            uint32_t readable = 0;
            for (uint32_t piece = 0; readable < n; readable += piece) {
                piece = n - readable < fat::kSectorBytes ? n - readable : fat::kSectorBytes;
                if (handle.Read(offset + readable, piece, chunk.data() + readable) != 0)
                    break;
            }
            // If the fourth sector of the chunk fails, three sectors' worth of slots remain to be
            // parsed; the failure is returned only after them.
            n = readable;
        }
        for (uint32_t k = 0; k < n; k += fat::kSlotBytes) {
            const uint64_t streamSector = (offset + k) / fat::kSectorBytes;
            uint64_t volumeSector = 0, runLeft = 0;
            // The folder may be fragmented, so its stream sector is mapped to a volume sector
            // before a position is formed.
            if (!handle.Stream().Locate(streamSector, volumeSector, runLeft))
                return false;
            // Sector and slot are packed in one number: with 16 slots per sector, slot 5 of sector
            // 1000 is 16005. The entry below splits it again by division and remainder.
            const uint64_t position = volumeSector * fat::kSlotsPerSector + ((offset + k) % fat::kSectorBytes) / 32;
            switch (parser.Feed(chunk.data() + k, position)) {
            case CKFatFolderParser::kEnd:
                return true;
            case CKFatFolderParser::kLabel: {
                const CKString& label = parser.Label();
                // Longer labels are cut to leave room for the closing zero.
                const uint32_t units = label.GetLength() < sBootSectorInfo::kLabelUnits - 1
                                           ? label.GetLength()
                                           : sBootSectorInfo::kLabelUnits - 1;
                std::memcpy(m_info.label, label.c_str(), units * sizeof(char16_t));
                m_info.label[units] = 0;
                return true;
            }
            case CKFatFolderParser::kEntry: {
                const sFatListedSlot& s = parser.Listed();
                CKEntryFAT* e = new CKEntryFAT(this, folder, static_cast<uint32_t>(s.position / fat::kSlotsPerSector),
                                               static_cast<uint8_t>(s.position % fat::kSlotsPerSector));
                e->SetName(s.longName);
                e->SetShortName(s.shortName);
                const uint8_t state = CheckEntry(s.entry, s.deleted);
                // A slot listed under a deleted folder counts as deleted too, even if it carries
                // no mark of its own. The slot's attributes and the check's bits share the one
                // flags value.
                e->flags = s.entry.attributes | (s.deleted || folder->IsDeleted() ? EntryFlag::Deleted : 0) |
                           (static_cast<uint32_t>(state) << EntryFlag::StateShift);
                e->size = le::Load32(s.entry.size);
                e->created = DosTime(s.entry.createdDate, s.entry.createdTime);
                e->accessed = DosTime(s.entry.accessedDate, nullptr);
                e->modified = DosTime(s.entry.modifiedDate, s.entry.modifiedTime);
                e->startLocation = s.startCluster;
                if (AddEntry(e) < 0)
                    return false;
                break;
            }
            case CKFatFolderParser::kContinue:
                break;
            }
        }
        if (readFailed)
            return false;
    }
    return true;
}
