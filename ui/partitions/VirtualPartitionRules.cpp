/*
 * Accepts or refuses a typed start and length for a virtual partition: the count must lie within
 * limits chosen by the file system code, and the whole range within the device.
 */
#include "ui/partitions/VirtualPartitionRules.h"

#include "kernel/base/FileSystemCodes.h"
#include "ui/partitions/CreateRules.h"

namespace partrules {

sSectorBounds VirtualPartitionBounds(uint8_t fsCode)
{
    switch (fsCode) {
    case FsCode::Fat12: return {4, 8400};
    case FsCode::Fat16: return {4, 0x400000};
    case FsCode::Fat32: return {66600, 0x4000000};
    default: return {0x4000, 0};
    }
}

bool IsVirtualPartitionValid(uint8_t fsCode, const std::u16string& first, const std::u16string& count,
                             int64_t deviceSectors)
{
    const std::optional<int64_t> f = ParseNumber(first);
    const std::optional<int64_t> n = ParseNumber(count);
    if (!f || !n || *n <= 0 || deviceSectors <= 0)
        return false;
    const sSectorBounds b = VirtualPartitionBounds(fsCode);
    // A largest of 0 sets no upper limit here, which leaves the device check below as the only
    // cap.
    if (*n < b.smallest || (b.largest != 0 && *n > b.largest))
        return false;
    // first + count <= the device's sectors, without adding typed values.
    return *f < deviceSectors && *n <= deviceSectors - *f;
}

} // namespace partrules
