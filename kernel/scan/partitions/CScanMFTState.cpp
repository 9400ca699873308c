// The MFT finder's part of a saved scan: the collection block, the
// candidates (each followed by its drive's state), the record being built
// and the kept records. Everything read back is checked against the device
// before it is taken.
#include "kernel/scan/partitions/CScanMFT.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/scan/sessions/ScanSessionReader.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKFile.h"

#include <cstring>

namespace {

constexpr uint32_t kTag = 0x4E10;
constexpr uint16_t kVersion = 0x0402;
constexpr uint32_t kBufferBytes = 4096;
// The fixed fields take offsets 0 to 33, ending with the four bytes of m_collected at 30, and the
// raw record buffer follows at 34: 4130 bytes in all. A field put in between moves everything
// behind it, so SaveState and LoadState have to change together.
constexpr uint32_t kBlockBytes = 34 + kBufferBytes;
constexpr uint32_t kCandidateBytes = 184;
constexpr uint32_t kRecordBytes = 72;
// The fixed fields take 48 bytes and sBootSectorInfo is copied behind them as raw memory, so the
// struct has to stay at 136 bytes. A member that makes it larger changes the file format, and the
// build stops here.
static_assert(48 + sizeof(sBootSectorInfo) == kCandidateBytes, "a candidate record is 184 bytes");

void StoreCandidate(const sVirtualPartition& c, uint8_t* p)
{
    // Offsets 41 and 45 to 47 belong to no field. Clearing first keeps leftover bytes of the
    // caller's buffer out of the file.
    std::memset(p, 0, kCandidateBytes);
    le::Store64(p, static_cast<uint64_t>(c.segment));
    le::Store64(p + 8, static_cast<uint64_t>(c.relativeStart));
    le::Store64(p + 16, static_cast<uint64_t>(c.bootPosition));
    le::Store64(p + 24, static_cast<uint64_t>(c.mftRecordSector));
    le::Store64(p + 32, static_cast<uint64_t>(c.mirrorRecordSector));
    p[40] = c.clusterShift;
    le::Store16(p + 42, c.flags);
    p[44] = c.quality;
    std::memcpy(p + 48, &c.values, sizeof(c.values));
}

void LoadCandidate(const uint8_t* p, sVirtualPartition& c)
{
    c.segment = static_cast<int64_t>(le::Load64(p));
    c.relativeStart = static_cast<int64_t>(le::Load64(p + 8));
    c.bootPosition = static_cast<int64_t>(le::Load64(p + 16));
    c.mftRecordSector = static_cast<int64_t>(le::Load64(p + 24));
    c.mirrorRecordSector = static_cast<int64_t>(le::Load64(p + 32));
    c.clusterShift = p[40];
    c.flags = le::Load16(p + 42);
    c.quality = p[44];
    std::memcpy(&c.values, p + 48, sizeof(c.values));
    // A saved label may come without its end. Zeroing the last unit keeps string reads inside the
    // array, whatever the file holds.
    c.values.label[sBootSectorInfo::kLabelUnits - 1] = 0;
}

void StoreRecord(const sVirtualMFTRec& r, uint8_t* p)
{
    // The fields leave gaps, such as offsets 30, 31 and 49, which go out as zeros.
    std::memset(p, 0, kRecordBytes);
    le::Store64(p, static_cast<uint64_t>(r.sector));
    le::Store32(p + 8, static_cast<uint32_t>(r.number));
    le::Store16(p + 12, r.sequence);
    le::Store16(p + 14, r.recordSectors);
    le::Store32(p + 16, r.flags);
    le::Store16(p + 20, r.checkFlags);
    le::Store64(p + 22, r.parent);
    le::Store64(p + 32, static_cast<uint64_t>(r.firstDataCluster));
    p[40] = r.clusterExponent;
    std::memcpy(p + 41, r.shortName, 8);
    p[50] = r.headerNumbered ? 1 : 0;
    le::Store64(p + 56, r.dataSize);
    le::Store16(p + 64, r.checkResult);
}

void LoadRecord(const uint8_t* p, sVirtualMFTRec& r)
{
    r.sector = static_cast<int64_t>(le::Load64(p));
    r.number = static_cast<int32_t>(le::Load32(p + 8));
    r.sequence = le::Load16(p + 12);
    r.recordSectors = le::Load16(p + 14);
    r.flags = le::Load32(p + 16);
    r.checkFlags = le::Load16(p + 20);
    r.parent = le::Load64(p + 22);
    r.firstDataCluster = static_cast<int64_t>(le::Load64(p + 32));
    r.clusterExponent = p[40];
    std::memcpy(r.shortName, p + 41, 8);
    // The file holds eight name bytes only; the ninth, the terminator, is set here.
    r.shortName[8] = 0;
    r.headerNumbered = p[50] != 0;
    r.dataSize = le::Load64(p + 56);
    r.checkResult = le::Load16(p + 64);
}

} // namespace

// Nothing in the stream names its parts: LoadState finds each one by reading in the same order, so
// a step added here needs its twin there. The first failed write ends the save and leaves a
// partial file behind.
bool CScanMFT::SaveState(CKFile& file)
{
    std::vector<uint8_t> block(kBlockBytes, 0);
    uint8_t* p = block.data();
    le::Store32(p, kTag);
    le::Store16(p + 4, kVersion);
    le::Store16(p + 6, m_bytesPerSector);
    le::Store16(p + 8, m_sectorsPerTrack);
    le::Store16(p + 10, m_heads);
    p[12] = m_media;
    p[13] = m_sectorShift;
    le::Store32(p + 14, m_fileRecords);
    le::Store32(p + 18, m_folderRecords);
    le::Store64(p + 22, static_cast<uint64_t>(m_lastSector));
    le::Store32(p + 30, m_collected);
    std::memcpy(p + 34, m_buffer.data(), kBufferBytes);
    if (file.Write(block.data(), kBlockBytes) != 0)
        return false;
    // These four bytes go out twice, before the candidates and again before the drives, and
    // LoadState requires both counts to agree. Later the array is reused for the number of
    // records.
    uint8_t count[4];
    le::Store32(count, static_cast<uint32_t>(m_candidates.size()));
    if (file.Write(count, 4) != 0)
        return false;
    uint8_t record[kCandidateBytes];
    for (const sVirtualPartition& c : m_candidates) {
        StoreCandidate(c, record);
        if (file.Write(record, kCandidateBytes) != 0)
            return false;
    }
    // Drives: a marker byte per candidate, then the state of the drive
    // when one could be mounted for it.
    if (file.Write(count, 4) != 0)
        return false;
    for (uint32_t i = 0; i < m_candidates.size(); ++i) {
        CKDrive* drive = GetDrive(i);
        const uint8_t present = drive ? 1 : 0;
        // No length is written for a drive's state, so the marker is the only sign whether state
        // bytes follow.
        if (file.Write(&present, 1) != 0 || (drive && !drive->SaveState(file)))
            return false;
    }
    uint8_t rec[kRecordBytes];
    StoreRecord(m_building, rec);
    if (file.Write(rec, kRecordBytes) != 0)
        return false;
    le::Store32(count, static_cast<uint32_t>(m_records.size()));
    if (file.Write(count, 4) != 0)
        return false;
    // Records in chunks: millions of them on a big volume.
    std::vector<uint8_t> chunk;
    chunk.reserve(4096 * kRecordBytes);
    for (size_t i = 0; i < m_records.size(); ++i) {
        StoreRecord(m_records[i], rec);
        chunk.insert(chunk.end(), rec, rec + kRecordBytes);
        // A full chunk is 4096 records of 72 bytes, 294,912 bytes; the second condition flushes
        // the short rest. 5000 records go out as 4096 and then 904 (65,088 bytes). Without records
        // the loop does not run and the zero count stands alone.
        if (chunk.size() >= 4096 * kRecordBytes || i + 1 == m_records.size()) {
            if (file.Write(chunk.data(), static_cast<uint32_t>(chunk.size())) != 0)
                return false;
            chunk.clear();
        }
    }
    return true;
}

// Gives up at the first value that does not fit. Members filled up to that point stay filled, so
// after false the object holds a partial state.
bool CScanMFT::LoadState(ScanSessionReader& in)
{
    Reset();
    std::vector<uint8_t> block(kBlockBytes);
    if (!in.Read(block.data(), kBlockBytes))
        return false;
    const uint8_t* p = block.data();
    const uint32_t collected = le::Load32(p + 30);
    // Sector size and shift are compared with the members as they stand after Reset(), because
    // every saved position counts sectors of that size. The collected length is held to the buffer
    // it describes.
    if (le::Load32(p) != kTag || le::Load16(p + 6) != m_bytesPerSector || p[13] != m_sectorShift ||
        collected > kBufferBytes)
        return false;
    const int64_t total = DeviceTotal();
    m_media = p[12];
    m_fileRecords = le::Load32(p + 14);
    m_folderRecords = le::Load32(p + 18);
    m_lastSector = static_cast<int64_t>(le::Load64(p + 22));
    // -1 stands for no last sector. A value off the device is not an error: it becomes -1, and the
    // check at the end then drops a half-collected record.
    if (m_lastSector < -1 || m_lastSector >= total)
        m_lastSector = -1;
    std::memcpy(m_buffer.data(), p + 34, kBufferBytes);
    uint32_t count = 0;
    if (!in.Count(count, kCandidateBytes))
        return false;
    uint8_t record[kCandidateBytes];
    for (uint32_t i = 0; i < count; ++i) {
        sVirtualPartition c;
        if (!in.Read(record, kCandidateBytes))
            return false;
        LoadCandidate(record, c);
        // The order of the tests below matters. The segment is held to 0..total before it is
        // subtracted, so the difference cannot go negative: segment 63 on 1000 sectors leaves a
        // relative start of at most 937. The cluster shift is held to 7 before it is used as a
        // shift, and has to agree with the boot value, as 3 does with 8 sectors per cluster.
        const sBootSectorInfo& v = c.values;
        // The place and geometry must be a volume of this device.
        if (c.segment < 0 || c.relativeStart < 0 || c.segment > total || c.relativeStart > total - c.segment ||
            c.Start() >= total || c.clusterShift > 7 || v.fileSystem != FsCode::Ntfs ||
            v.sectorsPerCluster != (1u << c.clusterShift) || v.bytesPerSector != m_bytesPerSector ||
            v.recordSize < 1 || v.recordSize > 8 || v.totalSectors > total - c.Start() || c.quality > 8)
            return false;
        // The drive loop below addresses the candidates by number in this same order, so a
        // candidate that cannot be added ends the load instead of being skipped.
        if (Append(c) < 0)
            return false;
    }
    uint32_t drives = 0;
    // The repeated count shows that reading is still in step with the file before any drive takes
    // its state from it.
    if (!in.U32(drives) || drives != count)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t present = 0;
        if (!in.Read(&present, 1) || present > 1)
            return false;
        if (!present)
            continue;
        // The state bytes cannot be skipped without a length, so a drive that was present at save
        // time but cannot be mounted now ends the load.
        CKDrive* drive = GetDrive(i);
        if (!drive || !drive->LoadState(in.File()))
            return false;
    }
    uint8_t rec[kRecordBytes];
    if (!in.Read(rec, kRecordBytes))
        return false;
    LoadRecord(rec, m_building);
    if (!in.Count(count, kRecordBytes))
        return false;
    try {
        // Reserving for the whole count turns a lack of memory into a plain false, and the
        // push_back calls below then need no reallocation.
        m_records.reserve(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Holds the sector of the record before: equal sectors pass, a step back fails.
    int64_t last = -1;
    for (uint32_t i = 0; i < count; ++i) {
        sVirtualMFTRec r;
        if (!in.Read(rec, kRecordBytes))
            return false;
        LoadRecord(rec, r);
        // Sorted by sector (the rebuilt volumes search them) and on the device.
        if (r.sector < last || r.sector >= total || r.recordSectors < 1 || r.recordSectors > 8 || r.number < -1)
            return false;
        last = r.sector;
        m_records.push_back(r);
    }
    // A record in collection continues only with its allocated size sound.
    const uint32_t allocated = le::Load32(m_buffer.data() + 28);
    if (collected > 0 && (allocated < 1024 || allocated > kBufferBytes || (allocated & (allocated - 1)) != 0 ||
                          collected >= allocated || m_lastSector < 0)) {
        // Only the half-built record is given up. The candidates and kept records stay, and the
        // load still succeeds.
        m_collected = 0;
        m_building = sVirtualMFTRec();
    } else {
        m_collected = collected;
        m_allocated = allocated;
    }
    return true;
}
