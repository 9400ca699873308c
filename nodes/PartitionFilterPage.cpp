/*
 * Translates between a partition filter's bit masks and size bounds and the plain values of the
 * page's controls, one direction per function. Both directions share one bit table, so a box keeps
 * its meaning on the way out and back. Reading stops at the first empty group and leaves its zero
 * mask in the filter.
 */
#include "nodes/PartitionFilterPage.h"

#include "app/Profile.h"
#include "kernel/base/FileSystemCodes.h"
#include "nodes/NodeKernel.h"

#include <cstdint>

namespace {
// The order must match the fileSystems array of the page state, since the index is all that links
// a box to its bit.
constexpr uint8_t kFileSystemBits[4] = {FsCode::Fat12, FsCode::Fat16, FsCode::Fat32, FsCode::Ntfs};
constexpr uint8_t kAnyFileSystem = FsCode::Fat12 | FsCode::Fat16 | FsCode::Fat32 | FsCode::Ntfs;

} // namespace

sFilterPageState FilterPageFromFilter(const sPartitionFilter& filter)
{
    sFilterPageState page;
    page.anyFileSystems = filter.fileSystemMask == kAnyFileSystem;
    for (int i = 0; i < 4; ++i)
        page.fileSystems[i] = (filter.fileSystemMask & kFileSystemBits[i]) != 0;
    // Box i stands for bit i: a mask of 0x81 ticks only the first and last boxes.
    for (int i = 0; i < 8; ++i)
        page.qualities[i] = (filter.qualityMask & (1u << i)) != 0;
    page.anySize = filter.minimumMiB == 0 && filter.maximumMiB == 0;
    if (!page.anySize) {
        page.minimum = nodetext::Num(filter.minimumMiB);
        page.maximum = nodetext::Num(filter.maximumMiB);
    }
    return page;
}

void ReadFilterPage(const sFilterPageState& page, sPartitionFilter& filter)
{
    uint8_t systems = kAnyFileSystem;
    if (!page.anyFileSystems) {
        systems = 0;
        for (int i = 0; i < 4; ++i)
            if (page.fileSystems[i])
                systems |= kFileSystemBits[i];
    }
    filter.fileSystemMask = systems;
    // With no file system ticked, the quality mask and size bounds keep their earlier values.
    if (systems == 0)
        return;
    uint32_t qualities = 0;
    for (int i = 0; i < 8; ++i)
        if (page.qualities[i])
            qualities |= 1u << i;
    filter.qualityMask = qualities;
    if (qualities == 0)
        return;
    if (page.anySize) {
        filter.minimumMiB = 0;
        filter.maximumMiB = 0;
        return;
    }
    // Numbers past 64 bits read as the largest of their sign: Apply then
    // refuses them as crossed or negative bounds.
    filter.minimumMiB = CProfile::ParseInteger(page.minimum);
    filter.maximumMiB = CProfile::ParseInteger(page.maximum);
}
