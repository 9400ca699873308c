#pragma once
// The controls of the "Filter Detected Partitions" page as plain values,
// and their conversion to and from the partition filter; the page window
// only moves these values in and out of its controls.
#include "nodes/NodeDetectedDrive.h"

#include <string>

struct sFilterPageState {
    bool anyFileSystems = true;
    // FAT12, FAT16, FAT32, NTFS.
    bool fileSystems[4] = {true, true, true, true};
    // "[8] Excellent" down to "[1] Very Bad", in control order.
    bool qualities[8] = {true, true, true, true, true, true, true, true};
    bool anySize = true;
    std::u16string minimum, maximum;
};

// The controls as the page fills them from a filter.
sFilterPageState FilterPageFromFilter(const sPartitionFilter& filter);
// The controls read into filter (its structure masks are kept); a size
// bound that is no number reads as 0.
void ReadFilterPage(const sFilterPageState& page, sPartitionFilter& filter);
