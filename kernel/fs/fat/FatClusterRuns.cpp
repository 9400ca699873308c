#include "kernel/fs/fat/FatClusterRuns.h"

#include "kernel/fs/fat/CKFatTable.h"
#include "kernel/fs/fat/FatLayout.h"

uint64_t sFatRuns::TotalSectors() const
{
    uint64_t n = 0;
    for (uint32_t c : sectorCount)
        n += c;
    return n;
}

void sFatRuns::Append(uint64_t sector, uint32_t count)
{
    if (!firstSector.empty() && firstSector.back() + sectorCount.back() == sector &&
        sectorCount.back() <= 0xFFFFFFFFu - count) {
        sectorCount.back() += count;
        return;
    }
    firstSector.push_back(sector);
    sectorCount.push_back(count);
}

void sFatRuns::Clear()
{
    firstSector.clear();
    sectorCount.clear();
    lastCluster = 0;
    clusterCount = 0;
    broken = false;
}

namespace {

// One step along a chain: the next cluster, or 0 where it ends.
uint32_t NextCluster(CKFatTable& table, uint32_t cluster, bool guessFree, bool& ended)
{
    ended = false;
    const uint32_t next = table.Get(cluster);
    if (next >= fat::kFirstDataCluster && next <= table.GetLastCluster())
        return next;
    ended = true;
    return guessFree ? table.FindFree(cluster) : 0;
}

// Appends count clusters from first, stopping once wanted sectors are
// collected or the chain ends. Returns false where the chain ended early.
bool AppendClusters(CKFatTable& table, uint64_t dataStart, uint32_t sectorsPerCluster, uint32_t first,
                    uint64_t count, uint64_t sectorsWanted, bool guessFree, sFatRuns& runs)
{
    uint64_t collected = 0;
    uint32_t cluster = first;
    for (uint64_t i = 0; i < count; ++i) {
        runs.Append(dataStart + static_cast<uint64_t>(cluster - fat::kFirstDataCluster) * sectorsPerCluster,
                    sectorsPerCluster);
        runs.lastCluster = cluster;
        ++runs.clusterCount;
        collected += sectorsPerCluster;
        if (collected >= sectorsWanted || i + 1 == count)
            return true;
        bool ended = false;
        cluster = NextCluster(table, cluster, guessFree, ended);
        if (cluster == 0)
            return false;
    }
    return true;
}

// Keeps the first keep sectors (whole clusters) of the runs.
void CutRuns(sFatRuns& runs, uint64_t keep, uint64_t dataStart, uint32_t sectorsPerCluster)
{
    uint64_t total = 0;
    for (size_t i = 0; i < runs.sectorCount.size(); ++i) {
        if (total + runs.sectorCount[i] >= keep) {
            runs.sectorCount[i] = static_cast<uint32_t>(keep - total);
            runs.sectorCount.resize(i + 1);
            runs.firstSector.resize(i + 1);
            const uint64_t lastSector = runs.firstSector[i] + runs.sectorCount[i] - 1;
            runs.lastCluster = static_cast<uint32_t>((lastSector - dataStart) / sectorsPerCluster) +
                               fat::kFirstDataCluster;
            runs.clusterCount = static_cast<uint32_t>(keep / sectorsPerCluster);
            return;
        }
        total += runs.sectorCount[i];
    }
}

// The walk itself: stops once reach sectors are collected; a chain that
// ends short of sectorsWanted is broken.
void WalkWithinReach(CKFatTable& table, uint64_t dataStart, uint32_t sectorsPerCluster, uint32_t first,
                     uint64_t sectorsWanted, uint64_t reach, bool guessFree, sFatRuns& runs)
{
    const uint32_t last = table.GetLastCluster();
    // Walk while watching for a loop (Brent's method: the cluster at the
    // last power-of-two step is kept and compared with every later one).
    uint64_t collected = 0;
    uint32_t cluster = first;
    uint32_t checkpoint = first;
    uint64_t power = 1;
    uint64_t sinceCheckpoint = 0;
    // Brent's method sees a loop within twice the clusters of the volume;
    // the bound only guards against a mistake here.
    const uint64_t maxSteps = 2 * static_cast<uint64_t>(last) + 2;
    for (uint64_t step = 0; step <= maxSteps; ++step) {
        runs.Append(dataStart + static_cast<uint64_t>(cluster - fat::kFirstDataCluster) * sectorsPerCluster,
                    sectorsPerCluster);
        runs.lastCluster = cluster;
        ++runs.clusterCount;
        collected += sectorsPerCluster;
        if (collected >= reach)
            return;
        bool ended = false;
        const uint32_t next = NextCluster(table, cluster, guessFree, ended);
        if (next == 0) {
            // A live chain that ends before the sectors wanted is broken; a
            // folder's chain (nothing wanted beyond its end) is not.
            runs.broken = sectorsWanted != UINT64_MAX;
            return;
        }
        cluster = next;
        ++sinceCheckpoint;
        if (cluster == checkpoint) {
            // A loop of sinceCheckpoint clusters. Keep each cluster once:
            // the chain up to the loop (found by walking a second pointer
            // a loop length ahead) and the loop itself.
            const uint64_t loop = sinceCheckpoint;
            uint32_t behind = first;
            uint32_t ahead = first;
            bool ended2 = false;
            for (uint64_t i = 0; i < loop; ++i)
                ahead = NextCluster(table, ahead, guessFree, ended2);
            uint64_t lead = 0;
            while (behind != ahead && lead <= maxSteps) {
                behind = NextCluster(table, behind, guessFree, ended2);
                ahead = NextCluster(table, ahead, guessFree, ended2);
                ++lead;
            }
            runs.Clear();
            AppendClusters(table, dataStart, sectorsPerCluster, first, lead + loop, sectorsWanted, guessFree, runs);
            runs.broken = true;
            return;
        }
        if (sinceCheckpoint == power) {
            checkpoint = cluster;
            power *= 2;
            sinceCheckpoint = 0;
        }
    }
    runs.broken = true;
}

} // namespace

void WalkClusterChain(CKFatTable& table, uint64_t dataStart, uint32_t sectorsPerCluster, uint32_t first,
                      uint64_t sectorsWanted, bool guessFree, sFatRuns& runs, uint64_t maxSectors)
{
    runs.Clear();
    const uint32_t last = table.GetLastCluster();
    if (sectorsWanted == 0)
        return;
    if (first < fat::kFirstDataCluster || first > last || sectorsPerCluster == 0) {
        runs.broken = true;
        return;
    }
    if (maxSectors == UINT64_MAX) {
        WalkWithinReach(table, dataStart, sectorsPerCluster, first, sectorsWanted, sectorsWanted, guessFree, runs);
        return;
    }
    // The loop watch sees a loop at the latest three times as many steps
    // in as the loop's first repeat. Walking four times the bound lets it
    // see every loop that repeats within the bound, so the runs kept never
    // hold a cluster twice.
    uint64_t bound = maxSectors / sectorsPerCluster * sectorsPerCluster;
    if (bound == 0)
        bound = sectorsPerCluster;
    const uint64_t far = bound < (UINT64_MAX - sectorsPerCluster) / 4 ? 4 * bound + sectorsPerCluster : UINT64_MAX;
    const uint64_t reach = far < sectorsWanted ? far : sectorsWanted;
    WalkWithinReach(table, dataStart, sectorsPerCluster, first, sectorsWanted, reach, guessFree, runs);
    CutRuns(runs, bound, dataStart, sectorsPerCluster);
}

void WalkFreeRun(CKFatTable& table, uint64_t dataStart, uint32_t sectorsPerCluster, uint32_t first,
                 uint64_t sectorsWanted, sFatRuns& runs)
{
    runs.Clear();
    const uint32_t last = table.GetLastCluster();
    if (sectorsWanted == 0)
        return;
    if (first < fat::kFirstDataCluster || first > last || sectorsPerCluster == 0) {
        runs.broken = true;
        return;
    }
    uint64_t collected = 0;
    for (uint32_t cluster = first; collected < sectorsWanted; ++cluster) {
        if (cluster > last || table.Get(cluster) != 0) {
            runs.broken = true;
            return;
        }
        runs.Append(dataStart + static_cast<uint64_t>(cluster - fat::kFirstDataCluster) * sectorsPerCluster,
                    sectorsPerCluster);
        runs.lastCluster = cluster;
        ++runs.clusterCount;
        collected += sectorsPerCluster;
        if (cluster == last) {
            runs.broken = collected < sectorsWanted;
            return;
        }
    }
}
