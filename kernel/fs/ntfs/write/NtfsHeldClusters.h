#pragma once
// The clusters the live files of a volume hold, gathered run by run from
// the records in use, then set against one another (a cluster two runs
// hold: a cross-link) and against the volume bitmap (a cluster a run holds
// that the bitmap calls free). A run takes 16 bytes and the runs are
// sorted once, so a volume of a million fragments costs 16 MB for a moment.
#include <cstdint>
#include <functional>
#include <vector>

namespace ntfs {

// A run of clusters and the base record of the file that holds it.
struct sHeldRun {
    int64_t start = 0;
    uint32_t count = 0;
    uint32_t record = 0;
};
static_assert(sizeof(sHeldRun) == 16, "a held run is kept in 16 bytes");

class HeldClusters {
public:
    // count clusters from start held by record (a longer run is kept in pieces).
    void Add(int64_t start, int64_t count, uint32_t record);
    size_t RunCount() const { return m_runs.size(); }

    // Two runs that share a cluster: true with the one that starts first
    // in first (the lower record on a tie) and the other in second.
    bool FindShared(sHeldRun& first, sHeldRun& second);

    // The bitmap's bytes [byte, byte + count) into out; false when they
    // cannot be read.
    using BitmapReader = std::function<bool(int64_t byte, uint32_t count, uint8_t* out)>;
    enum class Verdict { Sound, FreeHeld, Unreadable };
    // The first run, in cluster order, holding a cluster below clusters that
    // the bitmap calls free (FreeHeld, in run). Each piece of the bitmap a
    // run lies in is read once; pieces no run touches are not read.
    Verdict FindFreeHeld(int64_t clusters, const BitmapReader& read, sHeldRun& run);

private:
    void Sort();

    std::vector<sHeldRun> m_runs;
    bool m_sorted = true;
};

} // namespace ntfs
