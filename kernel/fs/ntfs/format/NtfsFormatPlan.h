#pragma once
// Where a new NTFS volume's system streams go: cluster size, the planned
// place of every stream, bad clusters found while zeroing, streams moved
// off them, and the volume bitmap that results.
#include "kernel/fs/ntfs/format/NtfsFormatRecords.h"

#include <cstdint>
#include <vector>

namespace PlanResult {
constexpr uint8_t Placed = 0;
constexpr uint8_t NoRoom = 6;
constexpr uint8_t Refused = 10; // no volume fits these parameters (NtfsFormatResult::Failed)
constexpr uint8_t BootBad = 0xFE;
} // namespace PlanResult

struct sClusterRange {
    uint64_t start = 0;
    uint64_t count = 0;
    uint64_t End() const { return start + count; }
};

struct sNtfsFormatPlan {
    // One fixed system stream: planned and final start cluster, length.
    struct sPlaced {
        uint64_t planned = 0, start = 0, clusters = 0;
    };
    enum Stream { Bitmap, UpCase, AttrDef, MftBitmap, Mft, Mirror, Log, StreamCount };

    uint64_t sectors = 0;  // of the range; the last keeps the boot copy
    uint32_t shift = 0;    // log2(sectors per cluster)
    uint64_t clusters = 0; // C
    uint32_t hiddenSectors = 0;
    uint64_t bootClusters = 0;
    uint64_t bitmapBytes = 0, mftBitmapBytes = 0, logBytes = 0;
    sPlaced place[StreamCount];
    std::vector<sClusterRange> bad; // sorted, merged
    uint64_t badCount = 0;
    std::vector<sClusterRange> used; // final allocations, sorted and merged by Allocate

    // Cluster size and layout for a range: 0, 6 (too small) or 10 (refused).
    uint8_t Choose(uint64_t sectorCount, uint8_t sectorsPerCluster);
    uint64_t SystemSectors() const;
    void AddBad(uint64_t cluster);
    bool IsBad(uint64_t cluster) const;
    // Moves streams that touch bad clusters into clusters no other stream
    // is planned for; marks every fixed stream used.
    uint8_t PlaceStreams();
    // Run lists of every stream; the small streams built with the records
    // take free clusters from cluster 1 on. False when they do not fit.
    bool MakeStreams(ntfsformat::sFormatStreams& streams);
    uint64_t FinalMftCluster() const { return place[Mft].start; }
    uint64_t FinalMirrorCluster() const { return place[Mirror].start; }
    // Bytes of the volume bitmap from offset on.
    void BitmapBytes(uint64_t offset, uint8_t* out, uint32_t len) const;

private:
    bool Collect(uint64_t count, std::vector<sDataRun>& runs);
    void Use(uint64_t start, uint64_t count);
};
