// A stream of a file record written or resized (WriteStream), in steps:
// the record read and the stream found, a resident value changed in its
// record or moved into clusters, the runs grown, the bytes written, and
// the new runs and sizes stored. Each call works from the record as it is
// on disk. Runs that outgrow the base record spread over extension records
// (CKDriveNTFSSpread.cpp), and a resident stream an extension record holds
// is written there (CKDriveNTFSHeldStream.cpp); a grown range reads as
// zeros through the initialized size, and only a gap a write skips is
// zeroed. Compressed, sparse and encrypted streams and system files are
// refused before anything changes (a compressed one with a message to the
// user); what a failed call took is given back.
#include "kernel/fs/ntfs/CKDriveNTFS.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/base/Events.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/fs/ntfs/write/NtfsRecordEdit.h"
#include "kernel/fs/ntfs/write/NtfsStreamWrite.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace ntfs;

namespace {

constexpr int64_t kFirstUserRecord = 24;
constexpr uint16_t kAttrEncrypted = 0x4000;
constexpr uint16_t kAttrSparse = 0x8000;
constexpr uint64_t kMaxStreamSize = static_cast<uint64_t>(1) << 48;

// Writing plain bytes into a compressed stream would break it: the user is told why.
uint16_t RefuseCompressed()
{
    GetKernelProgress().Message(MessageClass::MissingService, CKString(GetNtfsMessage(NtfsMsg::CompressedWrite)));
    return kAccessDenied;
}

// The attribute name at 24 (resident) or 64 (non-resident), the value or
// the mapping pairs behind it at a multiple of 8.
void StoreName(std::vector<uint8_t>& a, uint32_t at, const std::u16string& name)
{
    a[kAttrNameLength] = static_cast<uint8_t>(name.size());
    le::Store16(a.data() + kAttrNameOffset, static_cast<uint16_t>(at));
    for (size_t i = 0; i < name.size(); ++i)
        le::Store16(a.data() + at + 2 * i, name[i]);
}

std::vector<uint8_t> ResidentData(const std::u16string& name, const uint8_t* value, uint32_t length)
{
    const uint32_t valueAt = (24 + 2 * static_cast<uint32_t>(name.size()) + 7) & ~7u;
    const uint32_t total = (valueAt + length + 7) & ~7u;
    std::vector<uint8_t> a(total);
    le::Store32(a.data() + kAttrType, kData);
    le::Store32(a.data() + kAttrLength, total);
    StoreName(a, 24, name);
    le::Store32(a.data() + kAttrValueLength, length);
    le::Store16(a.data() + kAttrValueOffset, static_cast<uint16_t>(valueAt));
    if (length != 0)
        std::memcpy(a.data() + valueAt, value, length);
    return a;
}

std::vector<uint8_t> NonResidentData(const std::u16string& name, const CKHandleNTFS& h, int64_t dataSize,
                                     int64_t initialized)
{
    const std::vector<uint8_t> pairs = h.EncodeRuns();
    const uint32_t pairsAt = (64 + 2 * static_cast<uint32_t>(name.size()) + 7) & ~7u;
    const uint32_t length = (pairsAt + static_cast<uint32_t>(pairs.size()) + 1 + 7) & ~7u;
    std::vector<uint8_t> a(length);
    le::Store32(a.data() + kAttrType, kData);
    le::Store32(a.data() + kAttrLength, length);
    a[kAttrNonResident] = 1;
    StoreName(a, 64, name);
    le::Store64(a.data() + kAttrLastVcn, static_cast<uint64_t>(h.GetTotalClusters() - 1));
    le::Store16(a.data() + kAttrPairsOffset, static_cast<uint16_t>(pairsAt));
    le::Store64(a.data() + kAttrAllocatedSize, static_cast<uint64_t>(h.GetAllocatedSize()));
    le::Store64(a.data() + kAttrDataSize, static_cast<uint64_t>(dataSize));
    le::Store64(a.data() + kAttrInitializedSize, static_cast<uint64_t>(initialized));
    if (!pairs.empty())
        std::memcpy(a.data() + pairsAt, pairs.data(), pairs.size());
    return a;
}

// Bytes into a stream through its runs (data null: zeros), whole sectors
// directly and partial ones read, changed and written back.
uint16_t WriteStreamBytes(CKHandleNTFS& h, uint32_t sectorSize, uint64_t offset, uint64_t count, const uint8_t* data)
{
    std::vector<uint8_t> sector(sectorSize);
    std::vector<uint8_t> chunk;
    while (count > 0) {
        const int64_t s = static_cast<int64_t>(offset / sectorSize);
        const uint32_t in = static_cast<uint32_t>(offset % sectorSize);
        if (in != 0 || count < sectorSize) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, sectorSize - in));
            bool hole = false;
            if (const uint16_t e = h.ReadSectors(s, 1, hole, sector.data()); e != 0)
                return e;
            if (data != nullptr)
                std::memcpy(sector.data() + in, data, n);
            else
                std::memset(sector.data() + in, 0, n);
            if (const uint16_t e = h.WriteSectors(s, 1, sector.data()); e != 0)
                return e;
            offset += n;
            count -= n;
            if (data != nullptr)
                data += n;
            continue;
        }
        const uint32_t sectors = static_cast<uint32_t>(std::min<uint64_t>(count / sectorSize, 128));
        const uint8_t* from = data;
        if (data == nullptr) {
            chunk.assign(static_cast<size_t>(sectors) * sectorSize, 0);
            from = chunk.data();
        }
        if (const uint16_t e = h.WriteSectors(s, sectors, from); e != 0)
            return e;
        offset += static_cast<uint64_t>(sectors) * sectorSize;
        count -= static_cast<uint64_t>(sectors) * sectorSize;
        if (data != nullptr)
            data += static_cast<size_t>(sectors) * sectorSize;
    }
    return 0;
}

} // namespace

uint16_t CKDriveNTFS::WriteStream(int64_t record, uint64_t offset, uint64_t count, const void* data, bool resize,
                                  const std::u16string& stream)
{
    if (m_writeDepth == 0)
        return kAccessDenied;
    if (record < kFirstUserRecord || m_mountMode != 1 || !IsStrict() || !m_bitmap)
        return kAccessDenied;
    if (const uint16_t e = CheckBeforeWrite(); e != 0)
        return e;
    const uint64_t end = resize ? offset : offset + count;
    if (end > kMaxStreamSize)
        return kFileTooLarge;
    if (!resize && data == nullptr && count != 0)
        return kGeneralFailure;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    sStreamWrite w(this, record, stream);
    bool held = false;
    if (const uint16_t e = OpenStreamForWrite(w, held); e != 0)
        return e;
    if (held)
        return WriteHeldStream(record, w.image.data(), offset, count, bytes, resize, stream);
    if (!w.spread && w.image[w.at + kAttrNonResident] == 0) {
        bool done = false;
        if (const uint16_t e = WriteResidentStream(w, offset, count, bytes, resize, done); e != 0 || done)
            return e;
        // Moved into clusters: the record is written with the rest below.
    }
    if (const uint16_t e = LoadStreamRuns(w); e != 0)
        return GiveBackTaken(w, e);
    const int64_t wantClusters = static_cast<int64_t>((end + m_clusterSize - 1) / m_clusterSize);
    if (wantClusters > w.oldClusters)
        if (const uint16_t e = TakeClusters(w.runs, wantClusters - w.oldClusters); e != 0)
            return GiveBackTaken(w, e);
    const int64_t newSize = resize ? static_cast<int64_t>(end) : std::max<int64_t>(w.dataSize, static_cast<int64_t>(end));
    int64_t initialized = w.initialized;
    if (resize) {
        initialized = std::min<int64_t>(initialized, newSize);
        if (!w.spread && newSize < m_recordSize / 2) {
            bool done = false;
            if (const uint16_t e = ResizeBackIntoRecord(w, newSize, initialized, done); e != 0)
                return GiveBackTaken(w, e);
            if (done)
                return 0;
        }
    } else {
        if (const uint16_t e = WriteStreamRange(w, offset, count, bytes); e != 0)
            return GiveBackTaken(w, e);
        initialized = std::max<int64_t>(initialized, static_cast<int64_t>(end));
    }
    return StoreStreamRuns(w, newSize, initialized);
}

// The base record read and the stream found in it, or through the list;
// streams that plain bytes would break and files the path interface does
// not write are refused here, before anything changes. held: a resident
// stream an extension record holds.
uint16_t CKDriveNTFS::OpenStreamForWrite(sStreamWrite& w, bool& held)
{
    held = false;
    w.image.assign(m_recordSize, 0);
    uint16_t flags = 0, mask = 0;
    if (const uint16_t e = ReadFileRecord(w.record, w.image.data(), true, &mask, &flags); e != 0)
        return e;
    const uint8_t* r = w.image.data();
    if ((le::Load16(r + kRecFlags) & kRecDirectory) != 0 || le::Load64(r + kRecBaseReference) != 0 ||
        FindAttributeOffset(r, m_recordSize, kLoggedUtilityStream) != 0)
        return kAccessDenied;
    const uint32_t at = FindAttributeByName(r, m_recordSize, kData, w.Name(), w.NameLength());
    w.at = at;
    // A stream held in extension records (the base record has a list), or
    // whose runs go on there from a first piece in the base record.
    const bool wholeInBase =
        at != 0 && (r[at + kAttrNonResident] == 0 ||
                    (le::Load64(r + at + kAttrFirstVcn) == 0 &&
                     static_cast<int64_t>(le::Load64(r + at + kAttrLastVcn)) + 1 ==
                         static_cast<int64_t>(le::Load64(r + at + kAttrAllocatedSize) / m_clusterSize)));
    w.spread = FindAttributeOffset(r, m_recordSize, kAttributeList) != 0 && !wholeInBase;
    if (!w.spread) {
        if (at == 0)
            return kFileNotFound;
        if ((le::Load16(r + at + kAttrFlags) & kAttrCompressed) != 0)
            return RefuseCompressed();
        if ((le::Load16(r + at + kAttrFlags) & (kAttrEncrypted | kAttrSparse)) != 0)
            return kAccessDenied;
        return 0;
    }
    CKHandleNTFS& h = w.runs;
    if (!OpenAttribute(w.record, kData, w.Name(), w.NameLength(), h, true))
        return kFileNotFound;
    if (h.IsCompressed() || h.GetCompressionUnit() != 0 ||
        (at != 0 && (le::Load16(r + at + kAttrFlags) & kAttrCompressed) != 0))
        return RefuseCompressed();
    if (h.IsResident()) {
        if (at != 0)
            return kAccessDenied;
        held = true;
        return 0;
    }
    for (const sDataRun& run : h.Runs())
        if ((run.flags & sDataRun::kSparse) != 0)
            return kAccessDenied;
    return 0;
}

// A resident stream takes its new value in the record while the record
// holds it (done); else its value moves into clusters and the attribute in
// the image becomes non-resident, for the caller to go on with.
uint16_t CKDriveNTFS::WriteResidentStream(sStreamWrite& w, uint64_t offset, uint64_t count, const uint8_t* bytes,
                                          bool resize, bool& done)
{
    done = false;
    uint8_t* r = w.image.data();
    const uint32_t valueAt = le::Load16(r + w.at + kAttrValueOffset);
    const uint32_t length = le::Load32(r + w.at + kAttrValueLength);
    if (static_cast<uint64_t>(w.at) + valueAt + length > m_recordSize)
        return kInvalidData;
    const uint8_t* old = r + w.at + valueAt;
    const uint64_t end = resize ? offset : offset + count;
    const uint64_t newLength = resize ? end : std::max<uint64_t>(length, end);
    if (newLength < m_recordSize) {
        // The old value as far as it stays, new bytes zero, then the write.
        std::vector<uint8_t> value(old, old + std::min<uint64_t>(length, newLength));
        value.resize(static_cast<size_t>(newLength));
        if (!resize && count != 0)
            std::memcpy(value.data() + offset, bytes, static_cast<size_t>(count));
        std::vector<uint8_t> trial = w.image;
        if (ReplaceAttribute(trial.data(), m_recordSize, w.at,
                             ResidentData(w.stream, value.data(), static_cast<uint32_t>(value.size())))) {
            done = true;
            return StoreStreamRecord(w, trial.data());
        }
    }
    if (const uint16_t e = MoveValueIntoClusters(old, length, w.moved); e != 0)
        return e;
    if (!ReplaceAttribute(r, m_recordSize, w.at, NonResidentData(w.stream, w.moved, length, length)))
        return GiveBackTaken(w, kDiskFull);
    return 0;
}

// The stream's runs and sizes as they are before the change.
uint16_t CKDriveNTFS::LoadStreamRuns(sStreamWrite& w)
{
    const uint8_t* r = w.image.data();
    CKHandleNTFS& h = w.runs;
    if (!w.spread && !LoadAttributeData(r, kData, w.Name(), w.NameLength(), h) &&
        le::Load64(r + w.at + kAttrAllocatedSize) != 0) {
        w.oldClusters = h.GetTotalClusters();
        return kInvalidData;
    }
    h.SetRecordNumber(w.record);
    w.oldClusters = h.GetTotalClusters();
    w.dataSize = w.spread ? h.GetDataSize() : static_cast<int64_t>(le::Load64(r + w.at + kAttrDataSize));
    w.initialized = w.spread ? (h.GetInitializedSize() < 0 ? w.dataSize : h.GetInitializedSize())
                             : static_cast<int64_t>(le::Load64(r + w.at + kAttrInitializedSize));
    if (w.initialized > w.dataSize || h.GetTotalClusters() * m_clusterSize < w.dataSize)
        return kInvalidData;
    return 0;
}

// A stream cut below half a record goes back into it (done) when the record
// has room; its clusters are then free.
uint16_t CKDriveNTFS::ResizeBackIntoRecord(sStreamWrite& w, int64_t newSize, int64_t initialized, bool& done)
{
    done = false;
    std::vector<uint8_t> value(static_cast<size_t>(newSize));
    if (initialized > 0)
        if (const uint16_t e = w.runs.Read(0, static_cast<uint32_t>(initialized), value.data()); e != 0 && e != kEndOfFile)
            return e;
    std::vector<uint8_t> trial = w.image;
    if (!ReplaceAttribute(trial.data(), m_recordSize, w.at,
                          ResidentData(w.stream, value.data(), static_cast<uint32_t>(newSize))))
        return 0;
    if (const uint16_t e = StoreStreamRecord(w, trial.data()); e != 0)
        return e;
    FreeClusters(w.runs, 0);
    done = true;
    return 0;
}

// The bytes of a write through the stream's runs; a gap the write skips
// reads as zeros once it is inside the initialized size, so it is zeroed.
uint16_t CKDriveNTFS::WriteStreamRange(sStreamWrite& w, uint64_t offset, uint64_t count, const uint8_t* bytes)
{
    const uint64_t initialized = static_cast<uint64_t>(w.initialized);
    if (offset > initialized)
        if (const uint16_t e = WriteStreamBytes(w.runs, m_sectorSize, initialized, offset - initialized, nullptr); e != 0)
            return e;
    if (count != 0)
        return WriteStreamBytes(w.runs, m_sectorSize, offset, count, bytes);
    return 0;
}

// The new runs and sizes into the records: the base record when they fit
// there, else over extension records; clusters past the new end are freed
// once the records no longer name them.
uint16_t CKDriveNTFS::StoreStreamRuns(sStreamWrite& w, int64_t newSize, int64_t initialized)
{
    CKHandleNTFS& h = w.runs;
    uint8_t* r = w.image.data();
    // Clusters past the new end go back (kept by a shrink in the handle until written).
    CKHandleNTFS kept(this, 0);
    const int64_t keepClusters = (newSize + m_clusterSize - 1) / m_clusterSize;
    if (keepClusters < h.GetTotalClusters()) {
        int64_t vcn = 0;
        for (const sDataRun& run : h.Runs()) {
            if (vcn >= keepClusters)
                break;
            const int64_t take = std::min(run.count, keepClusters - vcn);
            kept.AppendRun(run.start, take, run.flags);
            vcn += take;
        }
        kept.SetAllocatedSize(keepClusters * m_clusterSize);
    } else {
        kept.Assign(h);
    }
    // Bytes rewritten within a spread stream's clusters and sizes: its
    // records stay as they are.
    if (w.spread && h.GetTotalClusters() == w.oldClusters && keepClusters == w.oldClusters && newSize == w.dataSize &&
        initialized == w.initialized)
        return 0;
    uint16_t e = 0;
    if (!w.spread && keepClusters == 0) {
        if (!ReplaceAttribute(r, m_recordSize, w.at, ResidentData(w.stream, nullptr, 0)))
            return GiveBackTaken(w, kDiskFull);
        e = StoreStreamRecord(w, r);
    } else if (w.spread || !SetNonResidentRuns(r, m_recordSize, w.at, kept.EncodeRuns(), kept.GetTotalClusters() - 1,
                                               kept.GetAllocatedSize(), newSize, initialized)) {
        // The run list goes over extension records.
        const int64_t allocated = keepClusters * m_clusterSize;
        e = SpreadStream(w.record, r, w.stream, kept, newSize, initialized, [&](uint8_t* img) {
            return w.stream.empty() ? WriteRecordAndNameSizes(w.record, img, allocated, newSize)
                                    : WriteMftRecord(w.record, img);
        });
    } else {
        e = StoreStreamRecord(w, r);
    }
    if (e != 0)
        return GiveBackTaken(w, e);
    if (keepClusters < h.GetTotalClusters())
        FreeClusters(h, keepClusters);
    return 0;
}

// Only the default stream's sizes show in the names and the parent's keys.
uint16_t CKDriveNTFS::StoreStreamRecord(const sStreamWrite& w, uint8_t* image)
{
    return w.stream.empty() ? WriteRecordAndNameSizes(w.record, image) : WriteMftRecord(w.record, image);
}

// A failed change gives back what the call took: the clusters a resident
// value moved into (the first of the stream's runs then) and those the
// stream grew by.
uint16_t CKDriveNTFS::GiveBackTaken(sStreamWrite& w, uint16_t error)
{
    const int64_t movedClusters = w.moved.GetTotalClusters();
    if (w.moved.GetRunCount() != 0)
        FreeClusters(w.moved, 0);
    const int64_t from = std::max(w.oldClusters, movedClusters);
    if (w.runs.GetTotalClusters() > from)
        FreeClusters(w.runs, from);
    return error;
}
