#pragma once
// The sectors of a cluster chain as runs of consecutive sectors, so that a
// file or folder is read with as few transfers as its fragments allow.
#include <cstdint>
#include <vector>

class CKFatTable;

struct sFatRuns {
    std::vector<uint64_t> firstSector; // relative to the volume
    std::vector<uint32_t> sectorCount;
    uint32_t lastCluster = 0;  // of the chain walked; 0 for none
    uint32_t clusterCount = 0;
    // A live chain ended (free, bad, reserved or out-of-range entry) before
    // it held the sectors wanted.
    bool broken = false;

    uint64_t TotalSectors() const;
    // Appends count sectors from sector, joining the last run when they
    // follow it directly.
    void Append(uint64_t sector, uint32_t count);
    void Clear();
};

// Walks the chain from cluster first (data area at dataStart, clusters of
// sectorsPerCluster sectors) until the runs hold sectorsWanted sectors
// (UINT64_MAX: to the chain's end). Where the chain ends early, guessFree
// continues in the next free cluster (a deleted file whose entries were
// freed is assumed to lie in the clusters that are still free); without it
// the walk stops and the runs are marked broken. No walk takes more steps
// than the volume has clusters, so a cyclic chain ends too. A first cluster
// out of range gives no runs (broken when sectors were wanted).
// maxSectors (whole clusters, at least one) cuts a longer chain there
// without marking it broken, and keeps the walk's time and runs in
// proportion to it on a chain as long as the volume; a loop whose first
// repeat lies within the bound still ends with each cluster once.
void WalkClusterChain(CKFatTable& table, uint64_t dataStart, uint32_t sectorsPerCluster, uint32_t first,
                      uint64_t sectorsWanted, bool guessFree, sFatRuns& runs, uint64_t maxSectors = UINT64_MAX);

// A live entry whose first cluster the table leaves free (a table zeroed or
// overwritten) is read as one contiguous run from its first cluster, as
// long as the clusters it takes are free too: an allocated cluster belongs
// to another chain and ends the run there (broken).
void WalkFreeRun(CKFatTable& table, uint64_t dataStart, uint32_t sectorsPerCluster, uint32_t first,
                 uint64_t sectorsWanted, sFatRuns& runs);
