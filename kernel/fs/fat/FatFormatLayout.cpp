#include "kernel/fs/fat/FatFormatLayout.h"

#include "kernel/base/ClusterSizeTable.h"
#include "kernel/fs/fat/FatLayout.h"

namespace {

constexpr int64_t kFatCount = 2;

struct sTypeRule {
    uint32_t reserved;
    int64_t maxRootSectors;
    int64_t entriesPerSector; // the estimate the first FAT size starts from
};

bool RuleFor(uint8_t code, sTypeRule& rule)
{
    switch (code) {
    case 2: rule = {1, 14, 341}; return true;
    case 4: rule = {2, 32, 256}; return true;
    case 8: rule = {32, 0, 128}; return true;
    default: return false;
    }
}

bool IsPowerOfTwoClusterSize(uint32_t c) { return c >= 1 && c <= 128 && (c & (c - 1)) == 0; }

} // namespace

bool ComputeFatLayout(uint8_t code, uint64_t totalSectors, uint32_t sectorsPerCluster, sFatFormatLayout& out)
{
    sTypeRule rule;
    if (!RuleFor(code, rule) || !IsPowerOfTwoClusterSize(sectorsPerCluster) || totalSectors > 0xFFFFFFFFull)
        return false;
    const int64_t t = static_cast<int64_t>(totalSectors);
    const int64_t c = sectorsPerCluster;
    const int64_t r = rule.reserved;

    // The fixed root folder leaves room for the reserved sectors, a FAT
    // sector per copy and one cluster.
    int64_t d = 0;
    if (rule.maxRootSectors > 0) {
        d = t - kFatCount - c - r;
        if (d > rule.maxRootSectors)
            d = rule.maxRootSectors;
        if (d < 1)
            return false;
    }
    if (t <= r + d)
        return false;

    // First estimate, then grow the FATs until every cluster has an entry
    // (clusters 0 and 1 are reserved): the estimate alone can leave the last
    // clusters without one, which fsck.fat refuses.
    const uint32_t bits = fat::FatEntryBits(code);
    int64_t f = (t - d - r) / (kFatCount + rule.entriesPerSector * c) + 1;
    int64_t clusters = 0;
    for (;;) {
        const int64_t data = t - (kFatCount * f + d + r);
        if (data < c)
            return false;
        clusters = data / c;
        const int64_t entries = f * 512 * 8 / bits;
        if (entries >= clusters + 2)
            break;
        ++f;
    }
    if (fat::FatTypeForClusters(static_cast<uint64_t>(clusters)) != code)
        return false;
    if (code == 8 && clusters > static_cast<int64_t>(fat::kFat32ClusterLimit))
        return false;

    out.code = code;
    out.sectorsPerCluster = sectorsPerCluster;
    out.reservedSectors = static_cast<uint32_t>(r);
    out.rootSectors = static_cast<uint32_t>(d);
    out.rootEntries = static_cast<uint32_t>(d * 16);
    out.sectorsPerFat = static_cast<uint64_t>(f);
    out.clusters = static_cast<uint64_t>(clusters);
    out.totalSectors = totalSectors;
    return true;
}

bool ChooseFatLayout(uint8_t code, uint64_t totalSectors, uint32_t requested, sFatFormatLayout& out)
{
    sTypeRule rule;
    if (!RuleFor(code, rule) || totalSectors > 0x7FFFFFFFFFFFFFFFull)
        return false;
    if (requested != 0 && !IsPowerOfTwoClusterSize(requested))
        return false;
    uint8_t mask = 0;
    const uint32_t preferred = GetDefaultClusterSize(code, static_cast<int64_t>(totalSectors), mask);
    if (preferred == 0)
        return false;
    if (requested != 0) {
        // mask bit k allows 2^k sectors per cluster.
        if ((mask & requested) == 0)
            return false;
        return ComputeFatLayout(code, totalSectors, requested, out);
    }
    if (ComputeFatLayout(code, totalSectors, preferred, out))
        return true;
    // The default gives a cluster count of another type: a larger cluster
    // lowers the count, a smaller one raises it. Only allowed sizes are tried.
    for (uint32_t c = preferred * 2; c <= 128; c *= 2)
        if ((mask & c) != 0 && ComputeFatLayout(code, totalSectors, c, out))
            return true;
    for (uint32_t c = preferred / 2; c >= 1; c /= 2)
        if ((mask & c) != 0 && ComputeFatLayout(code, totalSectors, c, out))
            return true;
    return false;
}
