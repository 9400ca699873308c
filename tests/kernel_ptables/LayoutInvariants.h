#pragma once
// What must hold of a layout read from any disk, however damaged: the
// records sorted, no free gap off the disk, over a partition or over
// another gap, GPT partitions inside the header's usable range.
#include "kernel/devices/PartInfo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pttest {

struct sLayoutBounds {
    int64_t totalSectors = 0;
    // Set for a GPT disk: the usable range of the header in use.
    bool gpt = false;
    uint64_t firstUsable = 0;
    uint64_t lastUsable = 0;
};

// Empty when the records keep every rule, else the first rule broken and
// the record that broke it.
std::string LayoutFault(const std::vector<_part_info>& records, const sLayoutBounds& bounds);

} // namespace pttest
