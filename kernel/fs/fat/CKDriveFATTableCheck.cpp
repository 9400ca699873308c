// Whether a FAT fits the volume's own folders: a table zeroed or
// overwritten mounts without an error, yet leaves the folders' clusters
// free that the second copy still holds, and would hide their files; and
// before a write, whether the mounted table calls a cluster free that a
// live file or folder holds, which a write would take, or gives one
// cluster to two of them, which a delete would free under the other.
#include "kernel/fs/fat/CKDriveFAT.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/fs/fat/CKFatChainClaims.h"
#include "kernel/fs/fat/CKFatTable.h"
#include "kernel/fs/fat/CKHandleFAT.h"
#include "kernel/fs/fat/FatClusterRuns.h"
#include "kernel/fs/fat/FatFolderParser.h"

#include <vector>

namespace {

// The check looks at the root and the folders it lists, no deeper, and at
// bounded pieces of each, so that it costs the same on any volume.
constexpr uint64_t kRootSectors = 64;
constexpr uint32_t kFolders = 64;
constexpr uint64_t kFolderSectors = 64;
// Folders are read for the check before a write in pieces of this many
// sectors (one transfer each); the FAT through a cache of this size.
constexpr uint32_t kChunkSectors = 128;
constexpr uint32_t kCheckCacheBytes = 32u << 20;

} // namespace

bool CKDriveFAT::ChainFreeInFirstTable(CKFatTable& copy, uint32_t first, uint64_t sectors)
{
    sFatRuns runs;
    WalkClusterChain(copy, m_geometry.dataStart, m_geometry.sectorsPerCluster, first, UINT64_MAX, false, runs,
                     sectors);
    for (size_t i = 0; i < runs.firstSector.size(); ++i) {
        const uint64_t firstCluster =
            (runs.firstSector[i] - m_geometry.dataStart) / m_geometry.sectorsPerCluster + fat::kFirstDataCluster;
        const uint64_t clusters = runs.sectorCount[i] / m_geometry.sectorsPerCluster;
        for (uint64_t k = 0; k < clusters; ++k) {
            const uint32_t cluster = static_cast<uint32_t>(firstCluster + k);
            const uint32_t inCopy = copy.Get(cluster);
            if (inCopy != 0 && inCopy != CKFatTable::kBad && m_table.Get(cluster) == 0)
                return true;
        }
    }
    return false;
}

bool CKDriveFAT::FirstTableContradictsTree()
{
    const sFatGeometry& g = m_geometry;
    if (m_mountMode != 1 || g.fatCount < 2 || g.sectorsPerFat == 0 || g.sectorsPerCluster == 0)
        return false;
    CKFatTable copy;
    copy.Setup(this, g.code, g.reservedSectors, g.sectorsPerFat, g.fatCount, 1, g.lastCluster);
    const bool fixedRoot = g.code != FsCode::Fat32;
    if (!fixedRoot && ChainFreeInFirstTable(copy, g.rootCluster, kRootSectors))
        return true;

    // The root's first sectors as the copy chains them, for the folders
    // they list.
    sFatRuns root;
    if (fixedRoot)
        root.Append(g.rootStart, g.rootSectors < kRootSectors ? g.rootSectors : static_cast<uint32_t>(kRootSectors));
    else
        WalkClusterChain(copy, g.dataStart, g.sectorsPerCluster, g.rootCluster, UINT64_MAX, false, root, kRootSectors);
    CKFatFolderParser parser(false, false, fixedRoot ? 0 : g.rootCluster, g.lastCluster);
    std::vector<uint32_t> folders;
    uint8_t sector[fat::kSectorBytes];
    bool ended = false;
    for (size_t r = 0; r < root.firstSector.size() && !ended; ++r) {
        for (uint32_t s = 0; s < root.sectorCount[r] && !ended; ++s) {
            const uint64_t at = root.firstSector[r] + s;
            if (ReadVolume(at, 1, sector) != 0) {
                ended = true;
                break;
            }
            for (uint32_t k = 0; k < fat::kSlotsPerSector && !ended; ++k) {
                switch (parser.Feed(sector + k * fat::kSlotBytes, at * fat::kSlotsPerSector + k)) {
                case CKFatFolderParser::kEnd: ended = true; break;
                case CKFatFolderParser::kEntry: {
                    const sFatListedSlot& e = parser.Listed();
                    if (!e.deleted && (e.entry.attributes & fat::kAttrFolder) != 0 && folders.size() < kFolders)
                        folders.push_back(e.startCluster);
                    break;
                }
                default: break;
                }
            }
        }
    }
    for (uint32_t first : folders)
        if (first >= fat::kFirstDataCluster && first <= g.lastCluster &&
            ChainFreeInFirstTable(copy, first, kFolderSectors))
            return true;
    return false;
}

fat::LayoutFault CKDriveFAT::CheckLiveChains()
{
    const sFatGeometry& g = m_geometry;
    const bool fixedRoot = g.code != FsCode::Fat32;
    // The mounted copy of the table, read for the check alone through a
    // cache as large as the FAT (up to 32 MiB), so that each of its
    // sectors is read once however the chains run across it. What this
    // mount changed is on the disk: every change is flushed when it is made.
    FlushFat();
    CKFatTable table;
    table.Setup(this, g.code, g.reservedSectors, g.sectorsPerFat, g.fatCount,
                static_cast<uint8_t>(m_mountMode >= 1 ? m_mountMode - 1 : 0), g.lastCluster);
    table.SetCacheBlocks(kCheckCacheBytes / CKFatTable::kBlockBytes);
    CKFatChainClaims claims(table, g.dataStart, g.sectorsPerCluster);
    auto fault = [](CKFatChainClaims::Result r) {
        return r == CKFatChainClaims::Result::Free
                   ? fat::LayoutFault::LiveClusterFree
                   : (r == CKFatChainClaims::Result::Shared ? fat::LayoutFault::SharedCluster : fat::LayoutFault::None);
    };
    std::vector<uint8_t> chunk(static_cast<size_t>(kChunkSectors) * fat::kSectorBytes);
    // First clusters of the folders still to read (0: the fixed root). A
    // folder is claimed when it is read: two entries naming one folder,
    // or a folder naming an ancestor, meet their own claim there.
    std::vector<uint32_t> pending(1, fixedRoot ? 0 : g.rootCluster);
    sFatRuns runs;
    while (!pending.empty()) {
        const uint32_t first = pending.back();
        pending.pop_back();
        runs.Clear();
        if (first == 0) {
            runs.Append(g.rootStart, g.rootSectors);
        } else {
            // The folder's slots as the writer reads them (its first
            // 64 MiB); the whole chain is claimed.
            const fat::LayoutFault f = fault(claims.Claim(first, &runs, CKHandleFAT::kMaxFolderSectors));
            if (f != fat::LayoutFault::None)
                return f;
        }
        CKFatFolderParser parser(false, false, first, g.lastCluster);
        // The fixed root holds its entry count, whatever its last sector
        // has room for.
        uint64_t slotsLeft = first == 0 ? g.rootEntries : UINT64_MAX;
        bool ended = false;
        for (size_t r = 0; r < runs.firstSector.size() && !ended; ++r) {
            for (uint32_t done = 0; done < runs.sectorCount[r] && !ended;) {
                const uint32_t left = runs.sectorCount[r] - done;
                const uint32_t n = left < kChunkSectors ? left : kChunkSectors;
                // A folder that cannot be read is not written either: the
                // writer's read of it fails the same way.
                if (ReadVolume(runs.firstSector[r] + done, n, chunk.data()) != 0) {
                    ended = true;
                    break;
                }
                done += n;
                for (uint32_t k = 0; k < n * fat::kSlotsPerSector && !ended; ++k) {
                    if (slotsLeft-- == 0) {
                        ended = true;
                        break;
                    }
                    const CKFatFolderParser::Result result = parser.Feed(chunk.data() + k * fat::kSlotBytes, k);
                    if (result == CKFatFolderParser::kEnd)
                        ended = true;
                    if (result != CKFatFolderParser::kEntry)
                        continue;
                    // The start the entry records is what the writer opens
                    // and frees.
                    const fat::sFatDirEntry& e = parser.Listed().entry;
                    const uint32_t start = fat::StartCluster(e);
                    if (!IsCluster(start))
                        continue;
                    if ((e.attributes & fat::kAttrFolder) != 0) {
                        pending.push_back(start);
                        continue;
                    }
                    const fat::LayoutFault f = fault(claims.Claim(start));
                    if (f != fat::LayoutFault::None)
                        return f;
                }
            }
        }
    }
    return fat::LayoutFault::None;
}
