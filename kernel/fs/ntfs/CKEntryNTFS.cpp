/*
 * Answers size, layout and content questions about one NTFS entry and saves and restores its
 * state. FillStreamTable turns a loaded record into an optional stream table; the stream count,
 * names, sizes and Save then work from that table, and its absence means a single stream.
 * OpenHandle, GetExtents and the compressed case of GetAllocatedSize go back to the volume by
 * record number instead. Load reads back what Save wrote, so the two must change together.
 */
#include "kernel/fs/ntfs/CKEntryNTFS.h"

#include "kernel/volumes/CKFile.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/CKDriveNTFS.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/cfcb.h"

#include <memory>

namespace {

// Three 64-bit values, 32-bit flags at offset 24 and a 16-bit name length at offset 28 make 30
// bytes; the name's characters follow separately.
constexpr uint32_t kStreamRecordBytes = 30;
// Saved record numbers stay within the 32 bits the state holds.
constexpr int64_t kMaxSavedRecord = INT32_MAX;

} // namespace

CKEntryNTFS::CKEntryNTFS(CKDrive* drive, CKEntry* parent, int64_t record) : CKEntry(drive, parent), m_record(record)
{
    if (parent == nullptr)
        flags |= kNotLinked;
}

// Record number 0 is a placeholder that Load replaces; with no parent, the new entry starts out
// flagged kNotLinked.
CKEntry* CKEntryNTFS::Make(CKDrive* drive) { return new CKEntryNTFS(drive, nullptr, 0); }

uint16_t CKEntryNTFS::LoadRecord(cfcb& record) { return record.Load(m_record, false); }

const std::vector<sStreamRecord>& CKEntryNTFS::Streams() const
{
    // One shared empty vector lets Streams return a reference even when the entry has no table.
    static const std::vector<sStreamRecord> kNone;
    return m_streams ? *m_streams : kNone;
}

// The old table and its flag go first, so a record with fewer than two streams leaves neither
// behind.
bool CKEntryNTFS::FillStreamTable(const cfcb& record)
{
    m_streams.reset();
    flags &= ~kStreams;
    if (record.GetStreamCount() < 2)
        return false;
    std::unique_ptr<std::vector<sStreamRecord>> table(new std::vector<sStreamRecord>);
    // Compression and residency differ between streams, so both bits are taken out here and set
    // again for each stream below.
    const uint32_t bits = flags & 0xFFFFFF & ~(kCompressed | kResidentData);
    // The cap matches the limit in Load, which refuses a saved state with more streams.
    for (uint32_t i = 0; i < record.GetStreamCount() && table->size() < kMaxStreams; ++i) {
        const sFAttribute* a = record.GetDataStream(i);
        if (a == nullptr)
            break;
        sStreamRecord s;
        s.name = a->name;
        s.flags = bits;
        if (!a->IsResident() && a->handle && a->handle->GetRunCount() != 0) {
            s.dataSize = a->handle->GetDataSize();
            const int64_t compressed = static_cast<int64_t>(le::Load64(a->header + ntfs::kAttrCompressedSize));
            s.allocatedSize = a->handle->IsCompressed() && compressed > 0 ? compressed : a->handle->GetAllocatedSize();
            if (a->handle->IsCompressed())
                s.flags |= kCompressed;
            const sDataRun first = a->handle->GetRun(0);
            // A first run with nonzero flags has no usable start cluster, so the negated record
            // number stands in: record 40 gives -40.
            s.start = first.flags == 0 ? first.start : -m_record;
        } else if (!a->IsResident()) {
            s.dataSize = 0;
            s.allocatedSize = 0;
            s.start = -m_record;
        } else {
            s.dataSize = static_cast<int64_t>(a->data.size());
            // Resident data is rounded up to a multiple of 8: 13 bytes give (13 + 7) / 8 * 8 = 16.
            s.allocatedSize = static_cast<int64_t>((a->data.size() + 7) / 8 * 8);
            s.start = -m_record;
            s.flags |= kResidentData;
        }
        table->push_back(s);
    }
    // The table is installed once it is complete, together with kStreams, so flag and table agree.
    m_streams = std::move(table);
    flags |= kStreams;
    return true;
}

uint32_t CKEntryNTFS::GetStreamCount()
{
    return Streams().empty() ? 1 : static_cast<uint32_t>(Streams().size());
}

CKString CKEntryNTFS::GetStreamName(uint32_t index)
{
    const std::vector<sStreamRecord>& streams = Streams();
    // An empty name covers both the unnamed stream 0 and an index out of range; GetExtents takes
    // it as a failure for a named stream.
    return index >= 1 && index < streams.size() ? streams[index].name : CKString();
}

uint64_t CKEntryNTFS::GetStreamSize(uint32_t index)
{
    if (index == 0)
        return size;
    const std::vector<sStreamRecord>& streams = Streams();
    // A size still at its -1 default counts as 0 rather than turning into a huge unsigned value.
    return index < streams.size() && streams[index].dataSize > 0 ? static_cast<uint64_t>(streams[index].dataSize) : 0;
}

uint64_t CKEntryNTFS::GetAllocatedSize(int32_t stream)
{
    if (IsFolder())
        return CKEntry::GetAllocatedSize(stream);
    if (!Streams().empty()) {
        if (stream != -1)
            return 0;
        uint64_t total = 0;
        for (const sStreamRecord& s : Streams())
            total += s.allocatedSize > 0 ? static_cast<uint64_t>(s.allocatedSize) : 0;
        return total;
    }
    if (stream != 0 && stream != -1)
        return 0;
    // The entry itself does not hold the compressed size of a single stream, so the record is
    // loaded again; if any step fails, the result falls back to the size rounded up to clusters.
    if ((flags & kCompressed) != 0) {
        CKDriveNTFS* drive = static_cast<CKDriveNTFS*>(GetDrive());
        cfcb record(drive);
        if (drive != nullptr && m_record >= 0 && LoadRecord(record) == 0 && record.DefaultData() != nullptr &&
            record.DefaultData()->handle && record.DefaultData()->handle->IsCompressed()) {
            const int64_t compressed = static_cast<int64_t>(le::Load64(record.DefaultData()->header + 64));
            if (compressed > 0)
                return static_cast<uint64_t>(compressed);
        }
    }
    return RoundUpToClusters(size);
}

// The result is null only without a drive or for a negative stream. When the record or stream
// can't be found, the caller still gets a handle, but with no data attached. Ownership passes to
// the caller through release().
CKHandle* CKEntryNTFS::OpenHandle(int32_t stream)
{
    CKDriveNTFS* drive = static_cast<CKDriveNTFS*>(GetDrive());
    if (drive == nullptr || stream < 0)
        return nullptr;
    std::unique_ptr<CKHandleNTFS> handle(new CKHandleNTFS(this, drive, m_record, static_cast<uint16_t>(stream)));
    if (IsFolder() || m_record < 0)
        return handle.release();
    cfcb record(drive);
    if (LoadRecord(record) != 0 || record.DefaultData() == nullptr)
        return handle.release();
    const sFAttribute* a = record.GetDataStream(static_cast<uint32_t>(stream));
    if (a == nullptr)
        return handle.release();
    if (a->IsResident()) {
        handle->SetResidentData(static_cast<uint32_t>(a->data.size()), a->data.data());
        handle->SetFlags((handle->GetFlags() | CKHandleNTFS::kResident) & ~CKHandleNTFS::kCompressed);
    } else if (a->handle) {
        handle->Assign(*a->handle);
        handle->SetRecordNumber(m_record);
    }
    return handle.release();
}

// Fills two parallel lists, where the same index describes one run. Both are emptied first, so an
// early failure leaves no stale extents.
bool CKEntryNTFS::GetExtents(int32_t stream, tVECTOR<uint64_t>& firstClusters, tVECTOR<uint64_t>& clusterCounts)
{
    firstClusters.RemoveAll();
    clusterCounts.RemoveAll();
    CKDriveNTFS* drive = static_cast<CKDriveNTFS*>(GetDrive());
    if (drive == nullptr || m_record < 0 || stream < 0)
        return false;
    CKString name;
    if (stream > 0) {
        // Named streams are looked up through the stream table, so without one any stream above 0
        // fails here.
        name = GetStreamName(static_cast<uint32_t>(stream));
        if (name.IsEmpty())
            return false;
    }
    CKHandleNTFS handle(drive, 0);
    handle.SetRecordNumber(m_record);
    const bool opened = drive->OpenAttribute(m_record, ntfs::kData, name.IsEmpty() ? nullptr : name.c_str(),
                                             name.GetLength(), handle, false);
    // Runs the handle holds are listed even when opening reported failure, so the return value
    // must be checked as well as the lists.
    for (const sDataRun& r : handle.Runs()) {
        // UINT64_MAX marks a run with nonzero flags. Its length is still listed, which keeps the
        // position of later runs in the stream right.
        firstClusters.Add(r.flags != 0 ? UINT64_MAX : static_cast<uint64_t>(r.start));
        clusterCounts.Add(static_cast<uint64_t>(r.count));
    }
    return opened;
}

bool CKEntryNTFS::Save(CKFile& file)
{
    uint8_t tag[2];
    le::Store16(tag, kStateTag);
    if (file.Write(tag, 2) != 0 || !CKEntry::Save(file))
        return false;
    uint8_t head[8];
    // A record number beyond the 32-bit range is saved as 0. Negative ones survive: -5 is stored
    // as 0xFFFFFFFB and Load's cast to int32_t makes it -5 again.
    le::Store32(head, static_cast<uint32_t>(m_record > kMaxSavedRecord || m_record < -kMaxSavedRecord ? 0 : m_record));
    le::Store32(head + 4, static_cast<uint32_t>(Streams().size()));
    if (file.Write(head, sizeof(head)) != 0)
        return false;
    for (const sStreamRecord& s : Streams()) {
        uint8_t r[kStreamRecordBytes];
        le::Store64(r, static_cast<uint64_t>(s.dataSize));
        le::Store64(r + 8, static_cast<uint64_t>(s.allocatedSize));
        le::Store64(r + 16, static_cast<uint64_t>(s.start));
        le::Store32(r + 24, s.flags);
        le::Store16(r + 28, s.name.GetLength());
        if (file.Write(r, sizeof(r)) != 0)
            return false;
        std::vector<uint8_t> name(2u * s.name.GetLength());
        for (uint32_t i = 0; i < s.name.GetLength(); ++i)
            le::Store16(name.data() + 2 * i, s.name[i]);
        if (!name.empty() && file.Write(name.data(), static_cast<uint32_t>(name.size())) != 0)
            return false;
    }
    return true;
}

// Reads in the order Save writes: tag, base state, record number and stream count, then the
// streams. Both tags are accepted and read the same way. On failure the old stream table is
// already gone, and the base state may have been replaced.
bool CKEntryNTFS::Load(CKFile& file)
{
    m_streams.reset();
    uint8_t tag[2];
    if (file.Read(tag, 2) != 0)
        return false;
    const uint16_t t = le::Load16(tag);
    if (t != kStateTag && t != kStateTagOld)
        return false;
    if (!CKEntry::Load(file))
        return false;
    uint8_t head[8];
    if (file.Read(head, sizeof(head)) != 0)
        return false;
    const int64_t record = static_cast<int32_t>(le::Load32(head));
    const uint32_t count = le::Load32(head + 4);
    // The table holds stream 0 and at most 126 named streams.
    if (count > kMaxStreams)
        return false;
    std::vector<sStreamRecord> streams;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t r[kStreamRecordBytes];
        if (file.Read(r, sizeof(r)) != 0)
            return false;
        sStreamRecord s;
        s.dataSize = static_cast<int64_t>(le::Load64(r));
        s.allocatedSize = static_cast<int64_t>(le::Load64(r + 8));
        s.start = static_cast<int64_t>(le::Load64(r + 16));
        s.flags = le::Load32(r + 24);
        const uint32_t n = le::Load16(r + 28);
        // Only stream 0 may be unnamed, and a name has at most 255 characters; anything else
        // rejects the state.
        if (n >= 256 || (n == 0 && i != 0))
            return false;
        std::vector<uint8_t> name(2u * n);
        if (n != 0 && file.Read(name.data(), static_cast<uint32_t>(name.size())) != 0)
            return false;
        std::u16string text;
        for (uint32_t k = 0; k < n; ++k)
            text += static_cast<char16_t>(le::Load16(name.data() + 2 * k));
        s.name = CKString(text.c_str());
        streams.push_back(s);
    }
    // The record number and table are set only after every stream has been read, so a truncated
    // state does not leave a partial table.
    m_record = record;
    // An empty list leaves the pointer null, the form that the other methods treat as a single
    // stream.
    if (!streams.empty())
        m_streams.reset(new std::vector<sStreamRecord>(std::move(streams)));
    return true;
}
