// Open files of the path interface: the streams of a file record read,
// written and resized. Each call works from the record as it is on disk.
// A resident stream that outgrows its record moves into clusters; runs
// that outgrow the base record spread over extension records
// (CKDriveNTFSSpread.cpp), and a resident stream an extension record
// holds is written there (CKDriveNTFSHeldStream.cpp); a grown range reads
// as zeros through the initialized size, and only a gap a write skips is
// zeroed. Compressed, sparse and encrypted streams and system files are
// refused before anything changes (a compressed one with a message to the
// user).
#include "kernel/fs/ntfs/CKDriveNTFS.h"

#include "kernel/base/CKDateTime.h"
#include "kernel/base/CKProgress.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/base/Events.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/write/NtfsOpenFile.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/fs/ntfs/write/NtfsRecordEdit.h"

#include <algorithm>
#include <cstring>
#include <memory>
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

sNtfsOpenFile* Open(KDriveFileHandle h) { return static_cast<sNtfsOpenFile*>(h); }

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
    const uint64_t end = resize ? offset : offset + count;
    if (end > kMaxStreamSize || (!resize && data == nullptr && count != 0))
        return kGeneralFailure;
    std::vector<uint8_t> image(m_recordSize);
    uint16_t flags = 0, mask = 0;
    uint16_t e = ReadFileRecord(record, image.data(), true, &mask, &flags);
    if (e != 0)
        return e;
    uint8_t* r = image.data();
    if ((le::Load16(r + kRecFlags) & kRecDirectory) != 0 || le::Load64(r + kRecBaseReference) != 0 ||
        FindAttributeOffset(r, m_recordSize, kLoggedUtilityStream) != 0)
        return kAccessDenied;
    const char16_t* name = stream.empty() ? nullptr : stream.data();
    const uint32_t nameLength = static_cast<uint32_t>(stream.size());
    uint32_t at = FindAttributeByName(r, m_recordSize, kData, name, nameLength);
    // A stream held in extension records (the base record has a list), or
    // whose runs go on there from a first piece in the base record.
    CKHandleNTFS h(this, 0);
    const uint32_t list = FindAttributeOffset(r, m_recordSize, kAttributeList);
    const bool wholeInBase =
        at != 0 && (r[at + kAttrNonResident] == 0 ||
                    (le::Load64(r + at + kAttrFirstVcn) == 0 &&
                     static_cast<int64_t>(le::Load64(r + at + kAttrLastVcn)) + 1 ==
                         static_cast<int64_t>(le::Load64(r + at + kAttrAllocatedSize) / m_clusterSize)));
    const bool spread = list != 0 && !wholeInBase;
    if (spread) {
        if (!OpenAttribute(record, kData, name, nameLength, h, true))
            return kFileNotFound;
        if (h.IsCompressed() || h.GetCompressionUnit() != 0 ||
            (at != 0 && (le::Load16(r + at + kAttrFlags) & kAttrCompressed) != 0))
            return RefuseCompressed();
        if (h.IsResident()) {
            if (at != 0)
                return kAccessDenied;
            return WriteHeldStream(record, r, offset, count, static_cast<const uint8_t*>(data), resize, stream);
        }
        for (const sDataRun& run : h.Runs())
            if ((run.flags & sDataRun::kSparse) != 0)
                return kAccessDenied;
    } else if (at == 0) {
        return kFileNotFound;
    } else if ((le::Load16(r + at + kAttrFlags) & kAttrCompressed) != 0) {
        return RefuseCompressed();
    } else if ((le::Load16(r + at + kAttrFlags) & (kAttrEncrypted | kAttrSparse)) != 0) {
        return kAccessDenied;
    }
    // Only the default stream's sizes show in the names and the parent's keys.
    auto store = [&](uint8_t* img) {
        return stream.empty() ? WriteRecordAndNameSizes(record, img) : WriteMftRecord(record, img);
    };
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Clusters a resident stream moved into; theirs until the record is written.
    CKHandleNTFS moved(this, 0);

    if (!spread && r[at + kAttrNonResident] == 0) {
        const uint32_t valueAt = le::Load16(r + at + kAttrValueOffset);
        const uint32_t length = le::Load32(r + at + kAttrValueLength);
        if (at + valueAt + length > m_recordSize)
            return kGeneralFailure;
        const uint64_t newLength = resize ? end : std::max<uint64_t>(length, end);
        // Still resident when the record holds it.
        if (newLength < m_recordSize) {
            std::vector<uint8_t> value(static_cast<size_t>(newLength));
            std::memcpy(value.data(), r + at + valueAt, std::min<size_t>(length, value.size()));
            if (!resize && count != 0)
                std::memcpy(value.data() + offset, bytes, static_cast<size_t>(count));
            std::vector<uint8_t> trial = image;
            if (ReplaceAttribute(trial.data(), m_recordSize, at, ResidentData(stream, value.data(), static_cast<uint32_t>(value.size()))))
                return store(trial.data());
        }
        // Into clusters: the old value first, then as any non-resident stream.
        const int64_t clusters = std::max<int64_t>(1, (length + m_clusterSize - 1) / m_clusterSize);
        if (clusters > m_freeClusters - m_reservedClusters)
            return kDiskFull;
        if ((e = AllocateClusters(&moved, clusters)) != 0)
            return e == kGeneralFailure ? kDiskFull : e;
        std::vector<uint8_t> first(m_clusterSize);
        std::memcpy(first.data(), r + at + valueAt, std::min<uint32_t>(length, m_clusterSize));
        e = WriteStreamBytes(moved, m_sectorSize, 0, m_clusterSize, first.data());
        if (e == 0 && !ReplaceAttribute(r, m_recordSize, at, NonResidentData(stream, moved, length, length)))
            e = kDiskFull;
        if (e != 0) {
            FreeClusters(moved, 0);
            return e;
        }
        // The record is written with the rest of the change below.
    }

    auto fail = [&](uint16_t error) {
        if (moved.GetRunCount() != 0)
            FreeClusters(moved, 0);
        return error;
    };
    if (!spread && LoadAttributeData(r, kData, name, nameLength, h) == 0 && le::Load64(r + at + kAttrAllocatedSize) != 0)
        return fail(kGeneralFailure);
    h.SetRecordNumber(record);
    const int64_t dataSize =
        spread ? h.GetDataSize() : static_cast<int64_t>(le::Load64(r + at + kAttrDataSize));
    int64_t initialized = spread ? (h.GetInitializedSize() < 0 ? dataSize : h.GetInitializedSize())
                                 : static_cast<int64_t>(le::Load64(r + at + kAttrInitializedSize));
    if (initialized > dataSize || h.GetTotalClusters() * m_clusterSize < dataSize)
        return fail(kGeneralFailure);
    const int64_t oldClusters = h.GetTotalClusters();
    const int64_t initializedBefore = initialized;
    const int64_t wantClusters = static_cast<int64_t>((end + m_clusterSize - 1) / m_clusterSize);
    // A failure gives back what this call took, the moved clusters too.
    auto undo = [&](uint16_t error) {
        const int64_t keep = moved.GetRunCount() != 0 ? 0 : oldClusters;
        if (h.GetTotalClusters() > keep)
            FreeClusters(h, keep);
        return error;
    };
    int64_t newSize = resize ? static_cast<int64_t>(end) : std::max<int64_t>(dataSize, static_cast<int64_t>(end));
    if (wantClusters > oldClusters) {
        if (wantClusters - oldClusters > m_freeClusters - m_reservedClusters)
            return undo(kDiskFull);
        if ((e = AllocateClusters(&h, wantClusters - oldClusters)) != 0)
            return undo(e == kGeneralFailure ? kDiskFull : e);
    }
    if (resize) {
        initialized = std::min<int64_t>(initialized, newSize);
        if (!spread && newSize < m_recordSize / 2) {
            // Small again: back into the record.
            std::vector<uint8_t> value(static_cast<size_t>(newSize));
            if (initialized > 0 && (e = h.Read(0, static_cast<uint32_t>(initialized), value.data())) != 0 &&
                e != kEndOfFile)
                return undo(e);
            std::vector<uint8_t> trial = image;
            if (ReplaceAttribute(trial.data(), m_recordSize, at, ResidentData(stream, value.data(), static_cast<uint32_t>(newSize)))) {
                if ((e = store(trial.data())) != 0)
                    return undo(e);
                FreeClusters(h, 0);
                return 0;
            }
        }
    } else {
        // A gap the write skips reads as zeros once it is inside the initialized size.
        if (static_cast<int64_t>(offset) > initialized &&
            (e = WriteStreamBytes(h, m_sectorSize, static_cast<uint64_t>(initialized),
                                  offset - static_cast<uint64_t>(initialized), nullptr)) != 0)
            return undo(e);
        if (count != 0 && (e = WriteStreamBytes(h, m_sectorSize, offset, count, bytes)) != 0)
            return undo(e);
        initialized = std::max<int64_t>(initialized, static_cast<int64_t>(end));
    }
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
    if (spread && h.GetTotalClusters() == oldClusters && keepClusters == oldClusters && newSize == dataSize &&
        initialized == initializedBefore)
        return 0;
    if (!spread && keepClusters == 0) {
        if (!ReplaceAttribute(r, m_recordSize, at, ResidentData(stream, nullptr, 0)))
            return undo(kDiskFull);
        if ((e = store(r)) != 0)
            return undo(e);
    } else if (spread || !SetNonResidentRuns(r, m_recordSize, at, kept.EncodeRuns(), kept.GetTotalClusters() - 1,
                                             kept.GetAllocatedSize(), newSize, initialized)) {
        // The run list goes over extension records.
        const int64_t allocated = keepClusters * m_clusterSize;
        e = SpreadStream(record, r, stream, kept, newSize, initialized, [&](uint8_t* img) {
            return stream.empty() ? WriteRecordAndNameSizes(record, img, allocated, newSize)
                                  : WriteMftRecord(record, img);
        });
        if (e != 0)
            return undo(e);
    } else if ((e = store(r)) != 0) {
        return undo(e);
    }
    if (keepClusters < h.GetTotalClusters())
        FreeClusters(h, keepClusters);
    return 0;
}

// The default stream's sizes go into the record's $FILE_NAME values and
// the parents' keys of those names (only the default stream's: named
// streams never show there); the record first.
uint16_t CKDriveNTFS::WriteRecordAndNameSizes(int64_t record, uint8_t* image, int64_t allocated, int64_t size)
{
    const uint32_t data = FindAttributeByName(image, m_recordSize, kData, nullptr, 0);
    if (size >= 0) {
        // given by the caller
    } else if (data == 0) {
        return kGeneralFailure;
    } else if (image[data + kAttrNonResident] != 0) {
        allocated = static_cast<int64_t>(le::Load64(image + data + kAttrAllocatedSize));
        size = static_cast<int64_t>(le::Load64(image + data + kAttrDataSize));
    } else {
        size = le::Load32(image + data + kAttrValueLength);
        allocated = (size + 7) & ~static_cast<int64_t>(7);
    }
    struct sName {
        int64_t parent;
        std::u16string name;
    };
    std::vector<sName> names;
    // The sizes into every $FILE_NAME of a record image; whether it had one.
    auto takeNames = [&](uint8_t* img) {
        bool any = false;
        for (uint32_t at = FindAttributeOffset(img, m_recordSize, kFileName); at != 0;) {
            if (img[at + kAttrNonResident] == 0) {
                const uint32_t v = at + le::Load16(img + at + kAttrValueOffset);
                if (v + kFnName <= m_recordSize && v + kFnName + 2u * img[v + kFnNameLength] <= m_recordSize) {
                    le::Store64(img + v + kFnAllocated, static_cast<uint64_t>(allocated));
                    le::Store64(img + v + kFnDataSize, static_cast<uint64_t>(size));
                    sName n;
                    n.parent = RecordOf(le::Load64(img + v + kFnParent));
                    for (uint32_t i = 0; i < img[v + kFnNameLength]; ++i)
                        n.name += static_cast<char16_t>(le::Load16(img + v + kFnName + 2 * i));
                    names.push_back(n);
                    any = true;
                }
            }
            const uint32_t next = at + le::Load32(img + at + kAttrLength);
            at = next + 8 < m_recordSize ? FindAttributeOffset(img, m_recordSize, kFileName, next) : 0;
        }
        return any;
    };
    takeNames(image);
    uint16_t e = WriteMftRecord(record, image);
    // Names an extension record holds (a full base record gives them away).
    const uint32_t listAt = FindAttributeOffset(image, m_recordSize, kAttributeList);
    std::vector<uint8_t> list;
    CKHandleNTFS listRuns(this, 0);
    if (e == 0 && listAt != 0 && ReadListValue(record, image, listAt, list, listRuns)) {
        std::vector<int64_t> holders;
        for (size_t at = 0; at + kListMinEntry <= list.size();) {
            const uint32_t length = le::Load16(list.data() + at + kListLength);
            if (length < kListMinEntry || length > list.size() - at)
                break;
            const int64_t holder = RecordOf(le::Load64(list.data() + at + kListReference));
            if (le::Load32(list.data() + at + kListType) == kFileName && holder != record &&
                std::find(holders.begin(), holders.end(), holder) == holders.end())
                holders.push_back(holder);
            at += length;
        }
        std::vector<uint8_t> other(m_recordSize);
        for (int64_t holder : holders) {
            if (ReadFileRecord(holder, other.data(), true, nullptr, nullptr) != 0 ||
                RecordOf(le::Load64(other.data() + kRecBaseReference)) != record)
                continue;
            if (takeNames(other.data()) && (e = WriteMftRecord(holder, other.data())) != 0)
                break;
        }
    }
    for (const sName& n : names)
        if (e == 0)
            e = UpdateIndexSizes(n.parent, n.name.data(), static_cast<uint32_t>(n.name.size()), record, allocated, size);
    return e;
}

uint16_t CKDriveNTFS::OpenFile(const CKString& path, KDriveFileHandle& handle)
{
    handle = nullptr;
    int64_t parent = 0;
    uint16_t sequence = 0;
    std::u16string name;
    uint16_t e = ResolvePath(path, parent, sequence, name);
    if (e != 0)
        return e;
    uint64_t ref = 0;
    std::vector<uint8_t> key;
    if ((e = LookupName(parent, name.data(), static_cast<uint32_t>(name.size()), ref, &key)) != 0)
        return e;
    if ((le::Load32(key.data() + kFnFlags) & kFileAttrFolderIndex) != 0)
        return kFileNotFound;
    std::unique_ptr<sNtfsOpenFile> f(new sNtfsOpenFile);
    f->record = RecordOf(ref);
    f->writable = f->record >= kFirstUserRecord && parent != 11;
    handle = f.release();
    return 0;
}

uint16_t CKDriveNTFS::GetFileTime(KDriveFileHandle handle, CKDateTime& time)
{
    if (handle == nullptr)
        return kInvalidHandle;
    std::vector<uint8_t> image(m_recordSize);
    uint16_t flags = 0, mask = 0;
    if (const uint16_t e = ReadFileRecord(Open(handle)->record, image.data(), true, &mask, &flags); e != 0)
        return e;
    const uint32_t si = FindAttributeOffset(image.data(), m_recordSize, kStandardInformation);
    if (si == 0 || image[si + kAttrNonResident] != 0)
        return kGeneralFailure;
    const uint32_t v = si + le::Load16(image.data() + si + kAttrValueOffset);
    if (v + kStdModified + 8 > m_recordSize)
        return kGeneralFailure;
    time.FromFileTime(le::Load64(image.data() + v + kStdModified));
    return 0;
}

uint16_t CKDriveNTFS::SetFileSize(KDriveFileHandle handle, uint64_t size)
{
    if (handle == nullptr)
        return kInvalidHandle;
    if (!Open(handle)->writable)
        return kAccessDenied;
    return WriteStream(Open(handle)->record, size, 0, nullptr, true);
}

uint16_t CKDriveNTFS::GetFileSize(KDriveFileHandle handle, uint64_t& size)
{
    if (handle == nullptr)
        return kInvalidHandle;
    CKHandleNTFS h(this, 0);
    if (!OpenAttribute(Open(handle)->record, kData, nullptr, 0, h, true))
        return kFileNotFound;
    size = static_cast<uint64_t>(h.GetDataSize());
    return 0;
}

uint16_t CKDriveNTFS::SetFilePointer(KDriveFileHandle handle, uint64_t position)
{
    if (handle == nullptr)
        return kInvalidHandle;
    Open(handle)->position = position;
    return 0;
}

uint16_t CKDriveNTFS::GetFilePointer(KDriveFileHandle handle, uint64_t& position)
{
    if (handle == nullptr)
        return kInvalidHandle;
    position = Open(handle)->position;
    return 0;
}

uint16_t CKDriveNTFS::ReadFile(KDriveFileHandle handle, uint32_t count, void* buffer)
{
    if (handle == nullptr)
        return kInvalidHandle;
    sNtfsOpenFile* f = Open(handle);
    CKHandleNTFS h(this, 0);
    if (!OpenAttribute(f->record, kData, nullptr, 0, h, true))
        return kFileNotFound;
    const uint16_t e = h.Read(f->position, count, buffer);
    f->position += count;
    return e;
}

uint16_t CKDriveNTFS::WriteFile(KDriveFileHandle handle, uint32_t count, const void* data)
{
    if (handle == nullptr)
        return kInvalidHandle;
    sNtfsOpenFile* f = Open(handle);
    if (!f->writable)
        return kAccessDenied;
    const uint16_t e = WriteStream(f->record, f->position, count, data, false);
    if (e == 0)
        f->position += count;
    return e;
}

uint16_t CKDriveNTFS::CloseFile(KDriveFileHandle handle)
{
    if (handle == nullptr)
        return kInvalidHandle;
    delete Open(handle);
    return 0;
}

uint16_t CKDriveNTFS::OpenReadHandle(const CKString& path, CKHandle*& handle, CKDateTime& created)
{
    handle = nullptr;
    created = CKDateTime();
    int64_t record = kRootRecord;
    int64_t parent = 0;
    uint16_t sequence = 0;
    std::u16string name;
    const uint16_t e = ResolvePath(path, parent, sequence, name);
    if (e == 0) {
        uint64_t ref = 0;
        const uint16_t f = LookupName(parent, name.data(), static_cast<uint32_t>(name.size()), ref, nullptr);
        if (f != 0)
            return f == kFileNotFound ? kFileNotFound : f;
        record = RecordOf(ref);
    } else if (e != kInvalidName) { // the volume's root itself
        return e == 3 || e == 15 ? kFileNotFound : e;
    }
    std::vector<uint8_t> image(m_recordSize);
    uint16_t flags = 0, mask = 0;
    if (const uint16_t r = ReadFileRecord(record, image.data(), true, &mask, &flags); r != 0)
        return r;
    const uint32_t si = FindAttributeOffset(image.data(), m_recordSize, kStandardInformation);
    if (si != 0 && image[si + kAttrNonResident] == 0) {
        const uint32_t v = si + le::Load16(image.data() + si + kAttrValueOffset);
        if (v + 8 <= m_recordSize)
            created.FromFileTime(le::Load64(image.data() + v));
    }
    std::unique_ptr<CKHandleNTFS> h(new CKHandleNTFS(this, 0));
    h->SetRecordNumber(record);
    // A folder (no default stream) reads as empty.
    if (!OpenAttribute(record, kData, nullptr, 0, *h, true))
        h->SetResidentData(0, nullptr);
    handle = h.release();
    return 0;
}

uint16_t CKDriveNTFS::WriteVolumeLabel(const CKString& label)
{
    if (m_writeDepth == 0)
        return kAccessDenied;
    if (m_mountMode == 2 || !IsStrict() || !m_mft || m_mft->GetRunCount() == 0)
        return kInvalidDrive;
    const uint32_t n = label.GetLength();
    if (n > 32)
        return kInvalidName;
    static const char16_t kBad[] = u"\"*+,./:;<=>?[\\]|";
    for (uint32_t i = 0; i < n; ++i) {
        const char16_t c = label[i];
        if (c < 0x20 || c >= 0x7F)
            return kInvalidName;
        for (const char16_t* b = kBad; *b != 0; ++b)
            if (c == *b)
                return kInvalidName;
    }
    std::vector<uint8_t> image(m_recordSize);
    uint16_t flags = 0, mask = 0;
    if (const uint16_t e = ReadFileRecord(kVolumeRecord, image.data(), true, &mask, &flags); e != 0)
        return e;
    const uint32_t at = FindAttributeOffset(image.data(), m_recordSize, kVolumeName);
    if (at == 0 || image[at + kAttrNonResident] != 0)
        return kInvalidDrive;
    if (!ResizeResidentValue(image.data(), m_recordSize, at, 2 * n))
        return kDiskFull;
    const uint32_t v = at + le::Load16(image.data() + at + kAttrValueOffset);
    for (uint32_t i = 0; i < n; ++i)
        le::Store16(image.data() + v + 2 * i, label[i]);
    return WriteMftRecord(kVolumeRecord, image.data());
}
