// Clusters for the file write path, and a resident value (a stream's, an
// attribute list's) moved into clusters of its own.
#include "kernel/fs/ntfs/CKDriveNTFS.h"

#include "kernel/base/ErrorCodes.h"

#include <algorithm>
#include <cstring>
#include <vector>

uint16_t CKDriveNTFS::TakeClusters(CKHandleNTFS& stream, int64_t count)
{
    if (count > m_freeClusters - m_reservedClusters)
        return kDiskFull;
    // AllocateClusters finds no room (or no usable bitmap) as a general
    // failure: to the caller both are a volume it cannot grow into.
    const uint16_t e = AllocateClusters(&stream, count);
    return e == kGeneralFailure ? kDiskFull : e;
}

uint16_t CKDriveNTFS::MoveValueIntoClusters(const uint8_t* value, uint32_t length, CKHandleNTFS& moved)
{
    moved.Clear();
    const int64_t clusters = std::max<int64_t>(1, (static_cast<int64_t>(length) + m_clusterSize - 1) / m_clusterSize);
    if (const uint16_t e = TakeClusters(moved, clusters); e != 0) {
        moved.Clear();
        return e;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(clusters) * m_clusterSize);
    if (length != 0)
        std::memcpy(bytes.data(), value, length);
    if (const uint16_t e = moved.WriteSectors(0, static_cast<uint32_t>(bytes.size() / m_sectorSize), bytes.data());
        e != 0) {
        FreeClusters(moved, 0);
        moved.Clear();
        return e;
    }
    return 0;
}
