// Whether a FAT fits the volume's own folders: a table zeroed or
// overwritten mounts without an error, yet leaves the folders' clusters
// free that the second copy still holds, and would hide their files; and
// before a write, whether the mounted table calls a cluster free that a
// live file or folder holds, which a write would take.
#include "kernel/fs/fat/CKDriveFAT.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/fs/fat/CKFatTable.h"
#include "kernel/fs/fat/FatClusterRuns.h"
#include "kernel/fs/fat/FatFolderParser.h"

#include <unordered_set>
#include <vector>

namespace {

// The check looks at the root and the folders it lists, no deeper, and at
// bounded pieces of each, so that it costs the same on any volume.
constexpr uint64_t kRootSectors = 64;
constexpr uint32_t kFolders = 64;
constexpr uint64_t kFolderSectors = 64;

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

bool CKDriveFAT::TableFreesLiveClusters()
{
    const sFatGeometry& g = m_geometry;
    const bool fixedRoot = g.code != FsCode::Fat32;
    const uint32_t clusterSectors = g.sectorsPerCluster;
    std::vector<uint8_t> data(static_cast<size_t>(fixedRoot && g.rootSectors > clusterSectors ? g.rootSectors
                                                                                            : clusterSectors) *
                              fat::kSectorBytes);
    // Each folder cluster is read once: folders that name one another (or
    // a chain that loops) end there.
    std::unordered_set<uint32_t> seen;
    std::vector<uint32_t> pending; // first clusters of folders still to read; 0 the fixed root
    pending.push_back(fixedRoot ? 0 : g.rootCluster);
    while (!pending.empty()) {
        const uint32_t first = pending.back();
        pending.pop_back();
        CKFatFolderParser parser(false, false, first, g.lastCluster);
        bool ended = false;
        // The live entries of sectors of the folder: false when one starts
        // on a free cluster.
        auto feed = [&](uint32_t sectors) {
            for (uint32_t k = 0; k < sectors * fat::kSlotsPerSector && !ended; ++k) {
                const CKFatFolderParser::Result r = parser.Feed(data.data() + k * fat::kSlotBytes, k);
                if (r == CKFatFolderParser::kEnd)
                    ended = true;
                if (r != CKFatFolderParser::kEntry)
                    continue;
                const fat::sFatDirEntry& e = parser.Listed().entry;
                const uint32_t start = fat::StartCluster(e);
                if (!IsCluster(start))
                    continue;
                if (m_table.Get(start) == 0)
                    return false;
                if ((e.attributes & fat::kAttrFolder) != 0 && seen.count(start) == 0)
                    pending.push_back(start);
            }
            return true;
        };
        if (first == 0) {
            // An unreadable root lists nothing to protect.
            if (ReadVolume(g.rootStart, g.rootSectors, data.data()) == 0 && !feed(g.rootSectors))
                return true;
            continue;
        }
        for (uint32_t c = first; IsCluster(c) && !ended && seen.insert(c).second;) {
            const uint32_t next = m_table.Get(c);
            // A cluster of a live folder's chain the table calls free.
            if (next == 0)
                return true;
            if (ReadVolume(ClusterToSector(c), clusterSectors, data.data()) != 0)
                break;
            if (!feed(clusterSectors))
                return true;
            c = next;
        }
    }
    return false;
}
