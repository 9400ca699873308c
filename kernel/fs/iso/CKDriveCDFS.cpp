// The ISO 9660 volume: construction, mounting and folder listing.
#include "kernel/fs/iso/CKDriveCDFS.h"

#include "kernel/base/Events.h"
#include "kernel/base/EventsSink.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/fs/iso/CKEntryCDFS.h"
#include "kernel/fs/iso/IsoRecords.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

// The largest block count that fits the uint8_t ReadSectors takes; a run buffer is thus 255 * 2048
// = 522240 bytes.
constexpr uint32_t kRunBlocks = 255;

void ShowStatus(const CKString& text)
{
    if (Events* sink = GetKernelEvents())
        sink->ShowStatus(text);
}

// A file while its pieces are gathered: pieces of one name whose extents
// follow one another become one entry.
struct sPendingFile {
    bool open = false;
    std::vector<uint8_t> identifier;
    iso::sListedRecord first;
    uint64_t size = 0;
    // The block right behind the pieces gathered so far; the next piece must start there to join
    // them.
    uint64_t nextBlock = 0;
};

} // namespace

CKDriveCDFS::CKDriveCDFS(CKPartition* partition, const sBootSectorInfo* values, int64_t primaryRoot, int64_t copyRoot)
    : CKDrive(nullptr, partition, values, FsCode::Cdfs)
{
    if (!values) {
        std::memset(&m_info, 0, sizeof(m_info));
        m_fileSystem = FsCode::Cdfs;
        m_info.fileSystem = FsCode::Cdfs;
        m_info.bytesPerSector = iso::kBlockBytes;
        m_info.fatCount = 1;
        m_info.sectorsPerCluster = 1;
        m_mountMode = 1;
        // Zero blocks make ExpandFolder succeed without reading a sector, so the root simply lists
        // nothing.
        AddRoot(0, 0);
        return;
    }
    if (partition && partition->GetBytesPerSector() != iso::kBlockBytes)
        m_fileSystem = FsCode::Unknown;
    m_info.sectorsPerCluster = 1;
    // Both roots must be in place before Mount, which takes its root block from these members.
    m_info.firstCluster = primaryRoot;
    m_info.mirrorCluster = copyRoot;
    m_lastUsedCluster = m_info.totalSectors > 0 ? static_cast<uint64_t>(m_info.totalSectors - 1) : 0;
    if (!Mount(1) && !Mount(2))
        Mount(1);
}

CKDrive* CreateCdfsVolume(CKPartition* partition, const sBootSectorInfo* values, int64_t primaryRoot,
                          int64_t copyRoot)
{
    return new (std::nothrow) CKDriveCDFS(partition, values, primaryRoot, copyRoot);
}

bool CKDriveCDFS::SetLabel(const CKString&) { return false; }

uint8_t CKDriveCDFS::Scan(uint8_t) { return 0; }

uint32_t CKDriveCDFS::Reserved(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }

bool CKDriveCDFS::JolietNames() const
{
    // The second slot holds the primary descriptor's root unless the disc
    // has one descriptor only (both slots the same).
    if (m_mountMode == 2 && m_info.mirrorCluster != m_info.firstCluster)
        return false;
    // With both slots the same, mode 2 shows the same tree as mode 1, so the first slot's type
    // decides there too.
    return m_info.fatCount == 2;
}

// The table must be empty at this call: the root has to become entry 0, which ExpandFolder takes
// for a negative index and ExtentsInside expects to be a folder without a parent.
void CKDriveCDFS::AddRoot(uint64_t block, uint32_t blocks)
{
    CKEntryCDFS* root = new (std::nothrow) CKEntryCDFS(this, nullptr, blocks);
    if (!root)
        return;
    root->flags = EntryFlag::Folder;
    root->startLocation = block;
    AddEntry(root);
}

uint32_t CKDriveCDFS::RootBlocks(uint64_t block, uint32_t fallback)
{
    const uint64_t total = GetTotalSectors();
    if (block >= total)
        return 0;
    uint8_t buffer[iso::kBlockBytes];
    if (ReadSectors(block, 1, buffer) != 0)
        return fallback;
    iso::CIsoRecordWalker walker(buffer, sizeof(buffer));
    iso::sListedRecord r;
    // The block counts as a folder's start only if its first record is "." and points back to this
    // very block; otherwise its length means nothing here.
    if (!walker.Next(r) || !r.self || r.extent != block)
        return fallback;
    const uint64_t blocks = iso::BlocksOf(r.dataLength);
    // Cut to the volume's end: at block 990 of 1000, a length of 20 blocks becomes 10. The
    // subtraction cannot wrap, since block < total was checked above. The fallback is returned
    // uncut, and ExpandFolder cuts it.
    return static_cast<uint32_t>(blocks < total - block ? blocks : total - block);
}

bool CKDriveCDFS::Mount(uint8_t mode)
{
    if (mode != 1 && mode != 2)
        return false;
    CKString status(GetKernelMessage(KernelMsg::AnalyzingVolume));
    status += m_letter > 25 ? GetLabel() : GetDisplayName();
    ShowStatus(status);
    // Set before any folder is expanded, because JolietNames reads the mode to choose how names
    // are decoded.
    m_mountMode = mode;
    DeleteAllEntries();
    const int64_t root = mode == 1 ? m_info.firstCluster : m_info.mirrorCluster;
    const uint64_t block = root > 0 ? static_cast<uint64_t>(root) : 0;
    // The descriptor's root length belongs to the first slot's tree; each
    // root's own "." record tells its length.
    const bool sameRoot = mode == 1 || m_info.mirrorCluster == m_info.firstCluster;
    // The fallback for a separate second root is one block, as no length is kept for it.
    AddRoot(block, RootBlocks(block, sameRoot ? m_info.recordSize : 1));
    m_modified = 0;
    ShowStatus(CKString());
    return true;
}

// Walks the folder's records block by block and adds an entry for each file or subfolder, holding
// back a file of several pieces until its last one. False means the listing stopped early; entries
// added up to then stay in the table.
bool CKDriveCDFS::ExpandFolder(int32_t index)
{
    CKEntry* base = GetEntry(index < 0 ? 0 : static_cast<uint32_t>(index));
    if (!base || !base->IsFolder())
        return false;
    // The cast holds because AddRoot, the listing below and LoadState create only CKEntryCDFS
    // entries.
    CKEntryCDFS* folder = static_cast<CKEntryCDFS*>(base);
    const uint64_t total = GetTotalSectors();
    const uint64_t first = folder->startLocation;
    uint64_t blocks = folder->GetExtentBlocks();
    if (blocks == 0)
        return true;
    if (first >= total)
        return false;
    // A folder's extent never reaches past the volume.
    if (blocks > total - first)
        blocks = total - first;
    const bool joliet = JolietNames();
    const uint64_t budget = GetEntryBudget();
    bool seenParent = false;
    sPendingFile pending;

    auto add = [&](const iso::sListedRecord& r, uint64_t size) -> bool {
        // Bounds the table when a damaged or huge folder would go on yielding records.
        if (GetEntryCount() >= budget)
            return false;
        const uint64_t extentBlocks = iso::BlocksOf(size);
        CKEntryCDFS* e = new (std::nothrow)
            CKEntryCDFS(this, folder, static_cast<uint32_t>(extentBlocks > 0xFFFFFFFFull ? 0xFFFFFFFFull : extentBlocks));
        if (!e)
            return false;
        e->SetName(iso::DecodeIdentifier(r.identifier, r.identifierLength, joliet));
        e->flags = EntryFlag::ReadOnly | ((r.flags & iso::FileFlag::Hidden) ? EntryFlag::Hidden : 0) |
                   ((r.flags & iso::FileFlag::Directory) ? EntryFlag::Folder : 0);
        e->size = size;
        e->created.FromIso9660(r.recorded);
        e->accessed = e->created;
        e->modified = e->created;
        e->startLocation = r.extent;
        return AddEntry(e) >= 0;
    };
    auto flush = [&]() -> bool {
        if (!pending.open)
            return true;
        // Closed before the add, so that a failed add is not tried again by a later flush.
        pending.open = false;
        // The identifier bytes of the first piece lie in a block that may be
        // gone: its copy is used.
        iso::sListedRecord r = pending.first;
        r.identifier = pending.identifier.data();
        return add(r, pending.size);
    };

    std::vector<uint8_t> run(kRunBlocks * iso::kBlockBytes);
    // The first piece's date, copied because the next read overwrites the run it lies in. One
    // buffer is enough: only one file is pending at a time.
    std::vector<uint8_t> recorded(7);
    for (uint64_t done = 0; done < blocks;) {
        // A folder of 600 blocks is read in runs of 255, 255 and 90.
        const uint64_t n = blocks - done < kRunBlocks ? blocks - done : kRunBlocks;
        if (ReadSectors(first + done, static_cast<uint8_t>(n), run.data()) != 0) {
            // A file whose pieces were being gathered is still listed with the size known so far.
            flush();
            return false;
        }
        for (uint64_t b = 0; b < n; ++b) {
            // A directory record never crosses a block boundary in ISO 9660, so each block gets a
            // walker of its own.
            iso::CIsoRecordWalker walker(run.data() + b * iso::kBlockBytes, iso::kBlockBytes);
            iso::sListedRecord r;
            while (walker.Next(r)) {
                if (r.self || r.parent) {
                    // A folder starts with "." and then "..". Either of them after ".." is the
                    // start of another folder, so the extent ran past this one's end and its
                    // records must not be listed here.
                    if (seenParent) {
                        flush();
                        return false;
                    }
                    seenParent = r.parent;
                    continue;
                }
                // Joliet names are pairs of bytes: an odd last byte is none.
                if (joliet && (r.identifierLength & 1) != 0 && r.identifierLength > 1)
                    --r.identifierLength;
                const bool piece = (r.flags & iso::FileFlag::MultiExtent) != 0;
                // A record joins the pending file only with the same name, at the expected block,
                // and when the bytes so far fill whole blocks, since one extent cannot describe a
                // gap. After a piece of 1048576 bytes (512 blocks) at block 100, the next must
                // start at 612. The size stays below 2^43 bytes, which is 2^32 blocks, the first
                // count a uint32_t cannot hold.
                const bool continues = pending.open && pending.identifier.size() == r.identifierLength &&
                                       std::memcmp(pending.identifier.data(), r.identifier, r.identifierLength) == 0 &&
                                       pending.nextBlock == r.extent && pending.size % iso::kBlockBytes == 0 &&
                                       pending.size + r.dataLength < (1ull << 43);
                if (continues) {
                    pending.size += r.dataLength;
                    pending.nextBlock = r.extent + iso::BlocksOf(r.dataLength);
                    // A record without the MultiExtent flag is the file's last piece, so the entry
                    // is complete.
                    if (!piece && !flush())
                        return false;
                    continue;
                }
                // The pending file goes out first: this keeps the disc's order and frees the
                // buffers that the lines below refill.
                if (!flush())
                    return false;
                if (!piece) {
                    // A file in one piece needs no copies, as its record's bytes are still in the
                    // run.
                    if (!add(r, r.dataLength))
                        return false;
                    continue;
                }
                pending.open = true;
                pending.identifier.assign(r.identifier, r.identifier + r.identifierLength);
                std::memcpy(recorded.data(), r.recorded, 7);
                pending.first = r;
                pending.first.recorded = recorded.data();
                pending.size = r.dataLength;
                pending.nextBlock = static_cast<uint64_t>(r.extent) + iso::BlocksOf(r.dataLength);
            }
        }
        done += n;
    }
    // A file whose last piece never came is listed here with the pieces found.
    return flush();
}
