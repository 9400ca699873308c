// The UDF volume's saved state: the base record alone (entries are not
// saved), taken only when it describes the volume as mounted.
#include "kernel/fs/udf/CKDriveUDF.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/volumes/CKFile.h"

bool CKDriveUDF::SaveState(CKFile& file) { return CKDrive::SaveState(file); }

// Nothing in the record replaces the mounted volume's layout: its values are unpacked, bounded and
// compared with the mounted members, and just the scan mode is taken over.
bool CKDriveUDF::LoadState(CKFile& file)
{
    sStateRecord r;
    if (!ReadStateRecord(file, r) || !CheckStateValues(r.fileSystem, r.values, r.mountMode, r.scanMode) ||
        r.fileSystem != FsCode::Udf || m_fileSystem != FsCode::Udf || r.values.bytesPerSector != BlockBytes())
        return false;
    const uint64_t total = GetTotalSectors();
    // Both 64-bit fields pack a start in the low half and a block count in the high half:
    // 0x0000100000000101 means 0x1000 blocks from 0x101.
    const uint64_t first = static_cast<uint64_t>(r.values.firstCluster);
    const uint64_t mirror = static_cast<uint64_t>(r.values.mirrorCluster);
    const uint32_t partStart = static_cast<uint32_t>(first), partBlocks = static_cast<uint32_t>(first >> 32);
    const uint32_t fsd = static_cast<uint32_t>(mirror), fsdBlocks = static_cast<uint32_t>(mirror >> 32);
    const uint16_t version = r.values.rootEntries;
    // The sums are widened to 64 bits because two 32-bit halves could wrap and pass the bounds.
    if (static_cast<uint64_t>(r.values.totalSectors) > total || static_cast<uint64_t>(partStart) + partBlocks > total ||
        static_cast<uint64_t>(fsd) + fsdBlocks > partBlocks || (version != 0 && version != 2 && version != 3))
        return false;
    // Another mount mode: the volume is mounted that way to compare.
    const uint8_t oldMode = m_mountMode;
    if (r.mountMode != m_mountMode && !Mount(r.mountMode)) {
        Mount(oldMode);
        return false;
    }
    if (partStart != m_partStart || partBlocks != m_partBlocks || fsd != m_fsdLocation || fsdBlocks != m_fsdBlocks ||
        version != m_version) {
        // A mismatch found after a switch of mode must not leave the volume mounted the record's
        // way, so the earlier mode is mounted again.
        if (m_mountMode != oldMode)
            Mount(oldMode);
        return false;
    }
    m_scanMode = r.scanMode;
    m_modified = 0;
    return true;
}
