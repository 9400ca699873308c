// The NTFS volume: geometry, sizes, boot sectors, the read cache.
#include "kernel/fs/ntfs/CKDriveNTFS.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/PowerOfTwo.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/fs/ntfs/CKEntryNTFS.h"
#include "kernel/os/VolumeHelpers.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Sector counts are handed to ReadSectors and WriteSectors as a uint8_t, so a larger transfer
// would be cut off by the cast.
constexpr uint32_t kMaxTransfer = 255;

// The shift of the smallest power of two at or above v (at most 31): a
// size that is no power of two rounds up.
uint8_t ShiftAtLeast(uint32_t v)
{
    // 4096 gives 12 and 3000 gives 11 + 1 = 12. The s < 31 test keeps the result usable as a shift
    // of a 32-bit value.
    const uint32_t s = GetHighestSetBit(v);
    return static_cast<uint8_t>(s + ((v & (v - 1)) != 0 && s < 31 ? 1 : 0));
}

} // namespace

CKDrive* CreateNtfsVolume(CKPartition* partition, const sBootSectorInfo* values)
{
    return new (std::nothrow) CKDriveNTFS(partition, values);
}

CKDriveNTFS::CKDriveNTFS(CKPartition* partition, const sBootSectorInfo* values)
    : CKDrive(nullptr, partition, values, FsCode::Ntfs)
{
    NormalizeGeometry();
    // Mode 2 is tried when mode 1 fails. If both fail, the boot sector is no longer trusted and
    // checks turn lenient for a last try, whose result is not looked at: the object exists even
    // when nothing could be mounted.
    if (!Mount(1) && !Mount(2)) {
        m_bootSectorMode = 0;
        Mount(1);
    }
}

CKDriveNTFS::~CKDriveNTFS() { Reset(); }

void CKDriveNTFS::NormalizeGeometry()
{
    uint32_t sector = m_info.bytesPerSector;
    NormalizePowerOfTwo(sector, 9, 12, 9, false);
    m_sectorSize = sector;
    m_info.bytesPerSector = static_cast<uint16_t>(sector);
    uint32_t cluster = static_cast<uint32_t>(m_info.sectorsPerCluster) * sector;
    NormalizePowerOfTwo(cluster, 9, 16, 12, false);
    m_clusterSize = cluster;
    // The cluster size may have been adjusted, so the sector count is derived again to agree with
    // it; 128 is stored where the quotient would not fit the byte.
    if (cluster / sector != m_info.sectorsPerCluster)
        m_info.sectorsPerCluster = static_cast<uint8_t>(cluster / sector > 255 ? 128 : cluster / sector);
    // recordSize counts sectors. With 4096-byte sectors and a recordSize of 0, the size falls back
    // to 1024 and the count to 1; TakeGeometry then raises the size to 4096, so the two agree
    // again.
    uint64_t record = static_cast<uint64_t>(sector) * m_info.recordSize;
    if (record == 0 || record > 4096) {
        record = 1024;
        m_info.recordSize = 1024 / sector != 0 ? 1024 / sector : 1;
    }
    m_recordSize = static_cast<uint32_t>(record);
    uint64_t index = static_cast<uint64_t>(sector) * m_info.indexSize;
    m_indexBlockSize = index > 0 && index <= 65536 ? static_cast<uint32_t>(index) : 4096;
    TakeGeometry();
}

// Derives shifts and the record buffer from the four sizes, which the caller must have set, with a
// nonzero sector size. It also forgets the cached record and returns to strict checks and mount
// mode 1, so any lenient setting has to be made after it.
void CKDriveNTFS::TakeGeometry()
{
    m_sectorShift = ShiftAtLeast(m_sectorSize);
    m_clusterShift = ShiftAtLeast(m_clusterSize);
    // A record smaller than a 512-byte unit or than a sector cannot be read.
    if (m_recordSize < m_sectorSize || m_recordSize % 512 != 0)
        m_recordSize = std::max<uint32_t>(1024, m_sectorSize);
    const uint32_t spc = m_clusterSize / m_sectorSize;
    const uint32_t spr = m_recordSize / m_sectorSize;
    // One cluster's worth of records, but at least 4 and at most what the byte holds: 4096-byte
    // clusters with 1024-byte records give 4, 65536-byte clusters give 64.
    m_mirrorRecords = static_cast<uint8_t>(std::max<uint32_t>(4, std::min<uint32_t>(spc / std::max<uint32_t>(spr, 1), 255)));
    m_recordCache.assign(m_recordSize, 0);
    m_cachedRecord = -1;
    m_freeMftRecords = -1;
    m_bootSectorMode = 1;
    m_mountMode = 1;
}

void CKDriveNTFS::ComputeDerived()
{
    // Clusters that 32 records take, rounded up: 1024-byte records in 4096-byte clusters give
    // 32767 / 4096 + 1 = 8. With 4096-byte index blocks the reserve below is then 7 + 0 + 7 = 14.
    m_mftGrowthStep = static_cast<uint16_t>((m_recordSize * 32 - 1) / m_clusterSize + 1);
    m_reservedClusters = static_cast<uint16_t>((m_recordSize * 32 - 1) / m_clusterSize +
                                               4 * ((m_indexBlockSize - 1) / m_clusterSize) + 7);
    const int64_t clusters = GetClusterCount();
    // The width is one more than the bytes the cluster count needs: 1,000,000 clusters fit three
    // bytes and give 4. The widest value also serves when the cluster size is unknown.
    if (m_info.sectorsPerCluster == 0)
        m_clusterNumberWidth = 7;
    else if (clusters < 256)
        m_clusterNumberWidth = 2;
    else if (clusters <= 0xFFFF)
        m_clusterNumberWidth = 3;
    else if (clusters <= 0xFFFFFF)
        m_clusterNumberWidth = 4;
    else if (clusters < (static_cast<int64_t>(1) << 32))
        m_clusterNumberWidth = 5;
    else if (clusters < (static_cast<int64_t>(1) << 40))
        m_clusterNumberWidth = 6;
    else
        m_clusterNumberWidth = 7;
}

// Drops everything a mount has loaded, entries included, but keeps the geometry, m_info and the
// write depth, so a write bracket that is open stays open. The results of the write checks go too;
// WriteBootSector saves them beforehand for that reason.
void CKDriveNTFS::Reset()
{
    m_major = m_minor = 0;
    m_freeClusters = 0;
    m_recordCount = 0;
    m_cachedRecord = -1;
    m_mftZone = 0;
    m_cache = sNtfsReadCache();
    m_mft.reset();
    m_mftPieces.DropAll();
    m_mftBitmap.reset();
    m_bitmap.reset();
    m_indexPool.clear();
    m_freeMftRecords = -1;
    m_upcaseLoaded = false;
    ForgetWriteChecks();
    DeleteAllEntries();
}

int64_t CKDriveNTFS::GetClusterCount() const
{
    const uint32_t spc = m_clusterSize / m_sectorSize;
    // The volume's last sector belongs to no cluster, as NTFS keeps the boot sector copy there:
    // 1001 sectors at 8 per cluster give 125 clusters.
    return m_info.totalSectors > 1 && spc != 0 ? (m_info.totalSectors - 1) / spc : 0;
}

bool CKDriveNTFS::MatchesBootParameters(int64_t mftCluster, int64_t mirrorCluster, uint32_t sectorsPerRecord) const
{
    return mftCluster == m_info.firstCluster && mirrorCluster == m_info.mirrorCluster &&
           sectorsPerRecord == m_info.recordSize;
}

uint64_t CKDriveNTFS::GetTotalSectors()
{
    const uint32_t spc = m_clusterSize / m_sectorSize;
    if (m_info.totalSectors <= 1 || spc == 0)
        return 0;
    // Dividing and multiplying by spc cuts the size to whole clusters: 1006 sectors at 8 per
    // cluster give 1000.
    return static_cast<uint64_t>(m_info.totalSectors - 1) / spc * spc;
}

uint64_t CKDriveNTFS::GetFreeSpace() { return static_cast<uint64_t>(std::max<int64_t>(m_freeClusters, 0)) * m_clusterSize; }

bool CKDriveNTFS::IsClusterFree(uint64_t cluster)
{
    // Whatever cannot be determined, here or further down, is answered with false, so a caller
    // never takes an unknown cluster for a free one.
    if (!m_bitmap || m_bitmap->GetRunCount() == 0 || m_info.totalSectors == 0 || m_sectorSize == 0)
        return false;
    if (cluster >= static_cast<uint64_t>(GetClusterCount()))
        return false;
    const uint64_t byte = cluster / 8;
    // Cluster 40003 has its bit in byte 5000 of the bitmap; with 512-byte sectors that is stream
    // sector 9, byte 392, bit 3. A clear bit means free. A negative volume sector means that the
    // bitmap has no place on disk for this part.
    const int64_t volumeSector = m_bitmap->StreamToVolumeSector(static_cast<int64_t>(byte >> m_sectorShift));
    if (volumeSector < 0)
        return false;
    std::vector<uint8_t> sector(m_sectorSize);
    if (ReadVolume(static_cast<uint64_t>(volumeSector), 1, sector.data()) != 0)
        return false;
    return ((sector[byte & (m_sectorSize - 1)] >> (cluster & 7)) & 1) == 0;
}

uint16_t CKDriveNTFS::ReadBootSector(bool primary, uint8_t* buffer)
{
    if (buffer == nullptr)
        return kGeneralFailure;
    if (m_partition == nullptr) {
        // The buffer is cleared so that a caller ignoring the status does not parse stale bytes.
        std::memset(buffer, 0, 512);
        return kGeneralFailure;
    }
    if (primary)
        return ReadSectors(0, 1, buffer);
    // The copy lies where the partition and the boot sector put it.
    const int64_t copy = GetBootCopySector();
    if (copy < 0) {
        std::memset(buffer, 0, 512);
        return kGeneralFailure;
    }
    return ReadSectors(static_cast<uint64_t>(copy), 1, buffer);
}

uint16_t CKDriveNTFS::WriteBootSector(bool primary, const uint8_t* sector, bool toDisk)
{
    if (sector == nullptr)
        return kGeneralFailure;
    // What the checks before writing found holds while the layout stays:
    // they are not run again for this write of the driver's own.
    const sWriteChecks checks = m_checks;
    // Kept to compare with the new values at the end, since m_info is overwritten on the way.
    const sBootSectorInfo was = m_info;
    uint16_t status = 0;
    if (toDisk) {
        DropBootSectorOverride(primary);
        if (primary) {
            status = WriteSectors(0, 1, sector);
        } else {
            const int64_t copy = GetBootCopySector();
            if (m_partition == nullptr || copy < 0)
                return kGeneralFailure;
            status = WriteSectors(static_cast<uint64_t>(copy), 1, sector);
        }
    } else {
        SetBootSectorOverride(primary, sector);
    }
    // The copy does not describe the mounted state, so the work ends here for it; a new primary
    // sector needs a remount with its values.
    if (!primary || status != 0)
        return status;
    sBootSectorInfo info;
    ParseBootSector(sector, 512, info);
    // Tested before Reset: a sector with a zero in these fields leaves the current mount in place,
    // although it has already been written or set as the override.
    if (info.recordSize == 0 || info.indexSize == 0 || info.bytesPerSector == 0 || info.sectorsPerCluster == 0)
        return kInvalidData;
    Reset();
    m_info = info;
    m_sectorSize = info.bytesPerSector;
    m_clusterSize = static_cast<uint32_t>(info.bytesPerSector) * info.sectorsPerCluster;
    m_recordSize = info.bytesPerSector * info.recordSize;
    m_indexBlockSize = info.bytesPerSector * info.indexSize;
    // The old mount is gone by now, so a refusal here leaves the volume empty and no longer
    // strict. The limits keep the divisions and shifts in TakeGeometry meaningful.
    if (m_sectorSize < 512 || m_sectorSize > 4096 || (m_sectorSize & (m_sectorSize - 1)) != 0 ||
        m_clusterSize > 65536 || (m_clusterSize & (m_clusterSize - 1)) != 0 || m_recordSize > 65536 ||
        m_indexBlockSize > 65536) {
        m_bootSectorMode = 0;
        return kInvalidData;
    }
    TakeGeometry();
    if (!Mount(1))
        return kInvalidData;
    // Reset has cleared m_checks. They come back when none of these layout values changed;
    // otherwise the next change runs the checks afresh.
    if (info.totalSectors == was.totalSectors && info.bytesPerSector == was.bytesPerSector &&
        info.sectorsPerCluster == was.sectorsPerCluster && info.firstCluster == was.firstCluster &&
        info.mirrorCluster == was.mirrorCluster && info.recordSize == was.recordSize &&
        info.indexSize == was.indexSize)
        m_checks = checks;
    return status;
}

bool CKDriveNTFS::SetLabel(const CKString& label)
{
    // A volume the system knows is labelled through the system, any other
    // in its $VOLUME_NAME.
    bool done = false;
    if (m_letter <= 25) {
        done = SetOsVolumeLabel(m_letter, false, label);
    } else if (m_osVolume >= 0) {
        done = SetOsVolumeLabel(static_cast<uint32_t>(m_osVolume), true, label);
    } else {
        BeginWrite();
        done = WriteVolumeLabel(label) == 0;
        EndWrite();
    }
    if (done) {
        // Updated after a successful change, so the cached label follows the volume. Clearing
        // first and copying at most kLabelUnits - 1 units keeps a terminating zero behind a
        // shorter or truncated label.
        std::memset(m_info.label, 0, sizeof(m_info.label));
        const uint32_t n = std::min<uint32_t>(label.GetLength(), sBootSectorInfo::kLabelUnits - 1);
        std::memcpy(m_info.label, label.c_str(), n * sizeof(char16_t));
    }
    return done;
}

void CKDriveNTFS::BeginWrite()
{
    // Nested calls skip this refresh: the outermost one has done it, and repeating it would count
    // the bitmap again for each inner step.
    if (m_writeDepth == 0) {
        // Allocation trusts the bitmaps and the free count: a state loaded
        // from a file has neither bitmap open, and the disk may have
        // changed since the mount.
        DropWriteCaches();
        if (m_info.totalSectors != 0 && (!m_mft || !m_mftBitmap))
            OpenMft();
        if (m_info.totalSectors != 0 && !m_bitmap)
            OpenBitmap();
        else if (m_bitmap)
            m_freeClusters = CountFreeClusters();
    }
    // The depth stops at 254 instead of wrapping to 0, which IsWriting would report as no write
    // under way.
    if (m_writeDepth < 254)
        ++m_writeDepth;
    m_modified = 1;
}

// Makes the next access read from disk again, without touching the open handles or their runs.
// Owner 0 matches no handle, since NewCacheKey starts at 1.
void CKDriveNTFS::DropWriteCaches()
{
    m_cachedRecord = -1;
    m_mftPieces.DropAll();
    m_cache.loaded = false;
    m_cache.owner = 0;
    m_upcaseLoaded = false;
}

void CKDriveNTFS::OnSectorsWritten(uint64_t, uint64_t, const uint8_t*)
{
    if (m_ownWrites != 0)
        return;
    // Records, index blocks and bitmaps are read again from the disk, and
    // checked again before the next change (another writer may have mended
    // what was damaged, or damaged it).
    DropWriteCaches();
    ForgetWriteChecks();
    // Outside a write bracket the count may go stale here, because the next outermost BeginWrite
    // counts again.
    if (m_writeDepth != 0 && m_bitmap)
        m_freeClusters = CountFreeClusters();
}

void CKDriveNTFS::EndWrite()
{
    if (m_writeDepth > 0)
        --m_writeDepth;
}

uint32_t CKDriveNTFS::Reserved(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }

uint64_t CKDriveNTFS::GetMinimumSize(bool remount)
{
    if (remount)
        Mount(m_mountMode);
    const uint32_t spc = m_clusterSize / m_sectorSize;
    // Used clusters, but no less than 2048 sectors: at 8 sectors per cluster that floor is 256
    // clusters, or 1 MiB with 512-byte sectors. A remount beforehand brings the free count up to
    // date.
    const int64_t used = GetClusterCount() - m_freeClusters;
    const int64_t least = std::max<int64_t>(used, spc != 0 ? 2048 / spc : 0);
    return static_cast<uint64_t>(std::max<int64_t>(least, 0)) * m_clusterSize;
}

uint64_t CKDriveNTFS::GetMaximumSize(bool remount)
{
    if (remount)
        Mount(m_mountMode);
    return 0x7FFFFFFFFFFFFFFEull;
}

uint16_t CKDriveNTFS::ReadVolume(uint64_t sector, uint64_t count, uint8_t* buffer)
{
    uint16_t first = 0;
    while (count > 0) {
        const uint8_t n = static_cast<uint8_t>(std::min<uint64_t>(count, kMaxTransfer));
        const uint16_t e = ReadSectors(sector, n, buffer);
        // End of file stops the loop at once, while after other errors the remaining transfers
        // still run, so the buffer gets as much as can be read and the first error is returned. A
        // read of 600 sectors goes out as 255, 255 and 90.
        if (e == kEndOfFile)
            return e;
        if (e != 0 && first == 0)
            first = e;
        sector += n;
        count -= n;
        buffer += static_cast<size_t>(n) * m_sectorSize;
    }
    return first;
}

uint16_t CKDriveNTFS::WriteVolume(uint64_t sector, uint64_t count, const uint8_t* data)
{
    // What this volume caches of the sectors is dropped here: the device
    // tells it of its own writes too, and dropping everything (and counting
    // the free clusters again) on each of them made every small write read
    // the whole $Bitmap. Records read ahead stay unless the $MFT changes.
    if (!m_writingMftRecord && OverlapsMft(sector, count))
        m_mftPieces.DropAll();
    m_cachedRecord = -1;
    m_cache.loaded = false;
    m_cache.owner = 0;
    // Raised for the whole loop, so that OnSectorsWritten ignores the device's reports of these
    // writes. It must come down again on the error path too, which is why the loop breaks instead
    // of returning.
    ++m_ownWrites;
    uint16_t result = 0;
    while (count > 0) {
        const uint8_t n = static_cast<uint8_t>(std::min<uint64_t>(count, kMaxTransfer));
        // Unlike ReadVolume, the first error ends the transfer; the sectors before it stay
        // written.
        if ((result = WriteSectors(sector, n, data)) != 0)
            break;
        sector += n;
        count -= n;
        data += static_cast<size_t>(n) * m_sectorSize;
    }
    --m_ownWrites;
    return result;
}

bool CKDriveNTFS::OverlapsMft(uint64_t sector, uint64_t count) const
{
    // Unknown runs count as an overlap, so the caller drops its read-ahead records rather than
    // keep stale ones.
    if (!m_mft || count == 0)
        return true;
    const uint64_t spc = m_clusterSize / m_sectorSize;
    const uint64_t first = sector / spc;
    const uint64_t last = (sector + count - 1) / spc;
    for (const sDataRun& r : m_mft->Runs())
        if (r.flags == 0 && r.start >= 0 && first < static_cast<uint64_t>(r.start + r.count) &&
            last >= static_cast<uint64_t>(r.start))
            return true;
    return false;
}

// Hands the shared cache to this handle and sizes its block, but reads nothing: loaded stays false
// until a block is fetched. Whatever another handle had cached is given up.
uint16_t CKDriveNTFS::PrepareReadCache(const CKHandleNTFS& handle)
{
    sNtfsReadCache& c = m_cache;
    c.owner = handle.GetCacheKey();
    c.blockStart = 0;
    c.streamSectors = 0;
    c.compressed = false;
    c.loaded = false;
    c.loadResult = 0;
    const int64_t size = handle.GetDataSize();
    // An empty stream still owns the cache, with no block and no sectors to reach, and that is no
    // error.
    if (size <= 0) {
        c.block.clear();
        c.blockSize = c.valid = 0;
        return 0;
    }
    // In the stream's own clusters (those of the volume, unless a rebuilt
    // volume's guess was corrected for the stream).
    const uint32_t clusterShift = handle.GetClusterShift();
    const uint32_t k = clusterShift - m_sectorShift;
    uint64_t f;
    if (clusterShift <= 12 && handle.IsCompressed()) {
        c.compressed = true;
        // A block is one compression unit, as a unit can only be unpacked whole. With 512-byte
        // sectors, 4096-byte clusters and a unit of 4 this is 1 << (3 + 4) = 128 sectors; a size
        // of 100000 bytes then reaches 256 sectors.
        f = 1ull << (k + handle.GetCompressionUnit());
        c.streamSectors = static_cast<int64_t>(((static_cast<uint64_t>(size) - 1) / m_sectorSize / f + 1) * f);
    } else {
        // Rounded up to whole clusters: 5000 bytes in 4096-byte clusters of 8 sectors reach 16
        // sectors. The block is at most 16 sectors, and smaller for a stream that has fewer.
        c.streamSectors = static_cast<int64_t>((((static_cast<uint64_t>(size) - 1) >> clusterShift) + 1) << k);
        f = std::min<uint64_t>(static_cast<uint64_t>(c.streamSectors), 16);
    }
    if (f * m_sectorSize > 0x10000)
        f = 0x10000 / m_sectorSize;
    if (f == 0)
        return kGeneralFailure;
    // The buffer is reused when its size already fits, so switching between similar streams costs
    // no allocation; its old bytes do not count because loaded is false.
    if (f != c.blockSize || c.block.size() != f * m_sectorSize) {
        try {
            c.block.assign(static_cast<size_t>(f * m_sectorSize), 0);
        } catch (const std::bad_alloc&) {
            // Without an owner the handle cannot mistake the unfinished cache for its own on the
            // next read.
            c.owner = 0;
            return kGeneralFailure;
        }
    }
    c.blockSize = c.valid = static_cast<uint32_t>(f);
    return 0;
}
