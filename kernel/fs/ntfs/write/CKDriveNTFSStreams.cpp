// Named streams of files opened through the path interface: room made for
// them in the file's record, then each written at its own position (as a
// copy of a file with streams does).
#include "kernel/fs/ntfs/CKDriveNTFS.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/write/NtfsOpenFile.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/fs/ntfs/write/NtfsRecordEdit.h"

#include <cstring>
#include <memory>
#include <vector>

using namespace ntfs;

namespace {

// Streams this small stay in the record whatever else is added.
constexpr uint64_t kTinyStream = 39;

// The handle is the address of the open file itself and the cast checks nothing, so callers test
// for null first.
sNtfsOpenFile* Open(KDriveFileHandle h) { return static_cast<sNtfsOpenFile*>(h); }

std::u16string Text(const CKString& s)
{
    std::u16string out;
    for (uint32_t i = 0; i < s.GetLength(); ++i)
        out += s[i];
    return out;
}

// An empty name fails because it stands for the main data. 255 is the most that the one-byte name
// length stored by NamedAttribute can hold.
bool IsValidStreamName(const std::u16string& name)
{
    if (name.empty() || name.size() > 255)
        return false;
    for (char16_t c : name)
        if (c == 0 || c == u':' || c == u'\\' || c == u'/')
            return false;
    return true;
}

// 34 becomes 40, and 40 stays 40. The result has 32 bits, so a huge size wraps; MakeRoomForStreams
// has cleared allResident for such a stream.
uint32_t Round8(uint64_t n) { return static_cast<uint32_t>((n + 7) & ~7ull); }

// Builds a whole $DATA attribute for InsertAttribute out of zeros, so fields not set here stay 0.
// A non-resident stream needs its clusters in h beforehand, since the runs and the allocated size
// come from there; for a resident one h is not read.
std::vector<uint8_t> NamedAttribute(const std::u16string& name, bool resident, uint64_t size, const CKHandleNTFS& h)
{
    const uint32_t nameBytes = 2 * static_cast<uint32_t>(name.size());
    std::vector<uint8_t> a;
    if (resident) {
        // A 3-character name ends at 24 + 6 = 30, so the value starts at 32; with 10 bytes of
        // value the attribute takes 42, rounded up to 48.
        const uint32_t valueAt = Round8(24 + nameBytes);
        a.assign(Round8(valueAt + size), 0);
        le::Store32(a.data() + kAttrValueLength, static_cast<uint32_t>(size));
        le::Store16(a.data() + kAttrValueOffset, static_cast<uint16_t>(valueAt));
        le::Store16(a.data() + kAttrNameOffset, 24);
    } else {
        const std::vector<uint8_t> pairs = h.EncodeRuns();
        const uint32_t pairsAt = Round8(64 + nameBytes);
        // The one byte beyond the pairs stays zero and ends the run list.
        a.assign(Round8(pairsAt + pairs.size() + 1), 0);
        a[kAttrNonResident] = 1;
        le::Store16(a.data() + kAttrNameOffset, 64);
        // Cluster numbers count from 0 and the last one is included: 5 clusters give 4.
        le::Store64(a.data() + kAttrLastVcn, static_cast<uint64_t>(h.GetTotalClusters() - 1));
        le::Store16(a.data() + kAttrPairsOffset, static_cast<uint16_t>(pairsAt));
        le::Store64(a.data() + kAttrAllocatedSize, static_cast<uint64_t>(h.GetAllocatedSize()));
        // Nothing written yet: the initialized size 0 makes it read as zeros.
        le::Store64(a.data() + kAttrDataSize, size);
        std::memcpy(a.data() + pairsAt, pairs.data(), pairs.size());
    }
    le::Store32(a.data() + kAttrType, kData);
    le::Store32(a.data() + kAttrLength, static_cast<uint32_t>(a.size()));
    a[kAttrNameLength] = static_cast<uint8_t>(name.size());
    const uint32_t nameAt = le::Load16(a.data() + kAttrNameOffset);
    for (size_t i = 0; i < name.size(); ++i)
        le::Store16(a.data() + nameAt + 2 * i, name[i]);
    return a;
}

} // namespace

uint16_t CKDriveNTFS::WriteStream(KDriveFileHandle handle, const CKString& stream, uint32_t count, const void* data)
{
    if (m_writeDepth == 0)
        return kAccessDenied;
    if (handle == nullptr)
        return kInvalidHandle;
    sNtfsOpenFile* f = Open(handle);
    if (!f->writable)
        return kAccessDenied;
    const std::u16string name = Text(stream);
    if (name.empty())
        return WriteFile(handle, count, data);
    if (!IsValidStreamName(name))
        return kInvalidHandle;
    // Succeeds before the stream is looked up, so a missing stream is not reported for an empty
    // write.
    if (count == 0)
        return 0;
    // A reference into the open file: the addition below moves the place where this stream's next
    // write starts. A failed write leaves it where it was.
    uint64_t& position = f->StreamPosition(name);
    const uint16_t e = WriteStream(f->record, position, count, data, false, name);
    if (e == 2)
        return kInvalidHandle; // no such stream: MakeRoomForStreams adds them
    if (e == 0)
        position += count;
    return e;
}

uint16_t CKDriveNTFS::SetStreamPointer(KDriveFileHandle handle, const CKString& stream, uint64_t position)
{
    if (handle == nullptr)
        return kInvalidFunction;
    sNtfsOpenFile* f = Open(handle);
    const std::u16string name = Text(stream);
    if (name.empty()) {
        f->position = position;
        return 0;
    }
    std::vector<uint8_t> image(m_recordSize);
    uint16_t flags = 0, mask = 0;
    if (!IsValidStreamName(name) || ReadFileRecord(f->record, image.data(), true, &mask, &flags) != 0)
        return kInvalidFunction;
    // The stream may lie in an extension record the attribute list names.
    CKHandleNTFS h(this, 0);
    // Offset 0 means not found, as the record header lies there. Only then is the attribute list
    // tried, and a record without a list has no other place for the stream.
    if (FindAttributeByName(image.data(), m_recordSize, kData, name.data(), static_cast<uint32_t>(name.size())) == 0 &&
        (FindAttributeOffset(image.data(), m_recordSize, kAttributeList) == 0 ||
         !OpenAttribute(f->record, kData, name.data(), static_cast<uint32_t>(name.size()), h, true)))
        return kInvalidFunction;
    f->StreamPosition(name) = position;
    return 0;
}

// Returns -1 when refused, otherwise how many streams now exist, counting those already there.
// Entry 0 of the list is skipped throughout. A result below streams.size() - 1 means room ran out,
// and the streams after that point were not added.
int32_t CKDriveNTFS::MakeRoomForStreams(KDriveFileHandle handle, const std::vector<sStreamRoom>& streams)
{
    if (m_writeDepth == 0 || handle == nullptr || !Open(handle)->writable || !m_bitmap || m_mountMode != 1 ||
        !IsStrict() || CheckBeforeWrite() != 0)
        return -1;
    const int64_t record = Open(handle)->record;
    std::vector<uint8_t> image(m_recordSize);
    uint16_t flags = 0, mask = 0;
    if (ReadFileRecord(record, image.data(), true, &mask, &flags) != 0)
        return -1;
    uint8_t* r = image.data();
    // Only a base record holding all its attributes is edited here, so folders, extension records,
    // records with an attribute list and files without main data are turned down.
    if ((le::Load16(r + kRecFlags) & kRecDirectory) != 0 || le::Load64(r + kRecBaseReference) != 0 ||
        FindAttributeOffset(r, m_recordSize, kAttributeList) != 0 ||
        FindAttributeByName(r, m_recordSize, kData, nullptr, 0) == 0)
        return -1;
    if (streams.size() < 2)
        return 0;
    // Every name is checked before clusters are taken, so a bad one leaves nothing to give back.
    for (size_t k = 1; k < streams.size(); ++k)
        if (!IsValidStreamName(streams[k].name))
            return -1;
    // All resident when every one fits the record together.
    uint64_t need = le::Load32(r + kRecBytesInUse);
    bool allResident = true;
    for (size_t k = 1; k < streams.size(); ++k) {
        if (streams[k].size >= m_recordSize)
            allResident = false;
        // The same sum as NamedAttribute's resident layout: 3 characters and 10 bytes give 32 + 16
        // = 48. Streams already in the record are counted again, which can only make the estimate
        // too high.
        need += Round8(24 + 2 * streams[k].name.size()) + Round8(streams[k].size);
    }
    allResident = allResident && need + 8 < m_recordSize;

    // Keeps the runs of each new stream until the record is written, so they can be freed if that
    // fails.
    std::vector<std::unique_ptr<CKHandleNTFS>> taken;
    int32_t made = 0;
    for (size_t k = 1; k < streams.size(); ++k) {
        const sStreamRoom& s = streams[k];
        const uint32_t nameLength = static_cast<uint32_t>(s.name.size());
        // The image already holds streams added by earlier rounds, so a name listed twice gets one
        // attribute and is counted twice.
        if (FindAttributeByName(r, m_recordSize, kData, s.name.data(), nameLength) != 0) {
            ++made; // already there: written as it is
            continue;
        }
        const bool resident = allResident || s.size <= kTinyStream;
        taken.emplace_back(new CKHandleNTFS(this, 0));
        CKHandleNTFS& h = *taken.back();
        if (!resident) {
            const int64_t clusters = static_cast<int64_t>((s.size + m_clusterSize - 1) / m_clusterSize);
            // Running out of clusters ends the loop but keeps the streams made so far.
            if (TakeClusters(h, clusters) != 0)
                break;
        }
        if (!InsertAttribute(r, m_recordSize, NamedAttribute(s.name, resident, s.size, h))) {
            if (h.GetRunCount() != 0)
                FreeClusters(h, 0);
            taken.pop_back();
            break;
        }
        ++made;
    }
    if (made == 0)
        return 0;
    // Until this write all changes are in memory only, so the new streams appear together or their
    // clusters go back.
    if (WriteMftRecord(record, r) != 0) {
        for (const auto& h : taken)
            if (h->GetRunCount() != 0)
                FreeClusters(*h, 0);
        return -1;
    }
    return made;
}
