// The NTFS volume's saved state: tag, base record, NTFS fields, the $MFT's
// runs and the entry table.
#include "kernel/fs/ntfs/CKDriveNTFS.h"

#include "kernel/volumes/CKEntry.h"
#include "kernel/volumes/CKFile.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/CKEntryNTFS.h"

#include <memory>

namespace {

// The first two bytes of the state; LoadState refuses a file that starts with any other value.
constexpr uint16_t kStateTag = 0x4E03;
// The widths of the fields in the order SaveState writes them, 54 bytes in all. LoadState reads
// them at fixed offsets, so a changed field means changing this sum, the writer and those offsets
// together.
constexpr uint32_t kFieldBytes = 4 + 2 + 4 + 4 + 4 + 1 + 1 + 8 + 8 + 8 + 1 + 2 + 2 + 1 + 4;

} // namespace

// Writes the tag, the base drive's record, the field block, the $MFT's runs if there are any, and
// the entry table. LoadState reads them back in the same order, and the first failed write ends
// the save with false.
bool CKDriveNTFS::SaveState(CKFile& file)
{
    uint8_t tag[2];
    le::Store16(tag, kStateTag);
    if (file.Write(tag, 2) != 0 || !CKDrive::SaveState(file))
        return false;
    uint8_t f[kFieldBytes];
    uint8_t* p = f;
    le::Store32(p, m_bootSectorMode), p += 4;
    le::Store16(p, static_cast<uint16_t>(m_sectorSize)), p += 2;
    le::Store32(p, m_clusterSize), p += 4;
    le::Store32(p, m_recordSize), p += 4;
    le::Store32(p, m_indexBlockSize), p += 4;
    *p++ = m_major;
    *p++ = m_minor;
    le::Store64(p, static_cast<uint64_t>(m_freeClusters)), p += 8;
    le::Store64(p, static_cast<uint64_t>(m_recordCount)), p += 8;
    le::Store64(p, static_cast<uint64_t>(m_mftZone)), p += 8;
    *p++ = m_clusterNumberWidth;
    le::Store16(p, m_mftGrowthStep), p += 2;
    le::Store16(p, m_reservedClusters), p += 2;
    *p++ = m_mirrorRecords;
    // Zero stands for no $MFT handle or one without runs, and tells LoadState that no run data
    // follows.
    le::Store32(p, m_mft ? m_mft->GetRunCount() : 0);
    if (file.Write(f, sizeof(f)) != 0)
        return false;
    if (m_mft && m_mft->GetRunCount() != 0 && !m_mft->SaveState(file))
        return false;
    return CKEntry::SaveTable(this, file);
}

// Works in two halves: everything up to Reset() is read into locals and checked, so a refused
// state has set none of the fields assigned below. Only the entry table is loaded after that
// point.
bool CKDriveNTFS::LoadState(CKFile& file)
{
    if (m_writeDepth > 0)
        return false;
    uint8_t tag[2];
    if (file.Read(tag, 2) != 0 || le::Load16(tag) != kStateTag)
        return false;
    sStateRecord record;
    if (!ReadStateRecord(file, record) || !CheckStateValues(record.fileSystem, record.values, record.mountMode,
                                                             record.scanMode))
        return false;
    // Another volume's state (file system or geometry) is refused.
    if (record.fileSystem != m_fileSystem || record.values.bytesPerSector != m_info.bytesPerSector ||
        record.values.sectorsPerCluster != m_info.sectorsPerCluster ||
        record.values.totalSectors != m_info.totalSectors)
        return false;
    uint8_t f[kFieldBytes];
    if (file.Read(f, sizeof(f)) != 0)
        return false;
    const uint8_t* p = f;
    const uint32_t bootMode = le::Load32(p);
    const uint32_t sectorSize = le::Load16(p + 4);
    const uint32_t clusterSize = le::Load32(p + 6);
    const uint32_t recordSize = le::Load32(p + 10);
    const uint32_t indexSize = le::Load32(p + 14);
    const int64_t freeClusters = static_cast<int64_t>(le::Load64(p + 20));
    const int64_t recordCount = static_cast<int64_t>(le::Load64(p + 28));
    const int64_t zone = static_cast<int64_t>(le::Load64(p + 36));
    const uint32_t runCount = le::Load32(p + 50);
    // The sizes must equal those of the mounted volume, and the counts must lie within it.
    if (bootMode > 1 || sectorSize != m_sectorSize || clusterSize != m_clusterSize || recordSize != m_recordSize ||
        indexSize != m_indexBlockSize || freeClusters < 0 || freeClusters > GetClusterCount() || recordCount < 0 ||
        recordCount > kMaxRecordCount || zone < 0 || zone > GetClusterCount())
        return false;
    std::unique_ptr<CKHandleNTFS> mft;
    if (runCount != 0) {
        mft.reset(new CKHandleNTFS(this, 0));
        if (!mft->LoadState(file) || mft->GetRunCount() != runCount)
            return false;
        mft->SetRecordNumber(0);
        // The records must fit into the $MFT's clusters: 1000 clusters of 4096 bytes with
        // 1024-byte records allow at most 4000.
        if (recordCount > (mft->GetTotalClusters() << m_clusterShift) / m_recordSize)
            return false;
    } else if (recordCount > 0) {
        // Without runs there is nowhere for records to be, so only a count of 0 is accepted.
        return false;
    }
    // Everything checked: the volume takes the state.
    Reset();
    m_info = record.values;
    m_mountMode = record.mountMode;
    m_bootSectorMode = bootMode;
    m_major = p[18];
    m_minor = p[19];
    m_freeClusters = freeClusters;
    m_recordCount = recordCount;
    m_mftZone = zone;
    m_clusterNumberWidth = p[44];
    m_mftGrowthStep = le::Load16(p + 45);
    m_reservedClusters = le::Load16(p + 47);
    m_mft = std::move(mft);
    m_modified = 0;
    // The old entries are already gone here. If the table fails, the volume is left with a bare
    // root and scan mode 0; the saved scan mode is taken only once the table is in.
    if (!CKEntry::LoadTable(this, file, EntryMaker())) {
        DeleteAllEntries();
        m_scanMode = 0;
        CreateRootEntry();
        return false;
    }
    m_scanMode = record.scanMode;
    return true;
}
