// A resident stream that one of its file's extension records holds (the
// base record's attribute list names it there): written in that record
// while the record holds its new value. A value that outgrows it moves into
// clusters first, its runs spread over extension records as any stream's;
// the write then goes on as for a non-resident stream.
#include "kernel/fs/ntfs/CKDriveNTFS.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsAttributeListWalk.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/fs/ntfs/write/NtfsRecordEdit.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace ntfs;

uint16_t CKDriveNTFS::WriteHeldStream(int64_t record, const uint8_t* base, uint64_t offset, uint64_t count,
                                      const uint8_t* bytes, bool resize, const std::u16string& stream)
{
    // The record the list names for the stream's first piece.
    std::vector<uint8_t> list;
    CKHandleNTFS listRuns(this, 0);
    const uint32_t listAt = FindAttributeOffset(base, m_recordSize, kAttributeList);
    // Every fault of the list or of the record it names is damage on the
    // disk, told apart from a failed transfer or a full volume.
    if (listAt == 0 || !ReadListValue(record, base, listAt, list, listRuns))
        return kInvalidData;
    int64_t holder = -1;
    AttributeListWalk walk(list.data(), list.size());
    while (walk.Next()) {
        if (walk.Type() == kData && walk.FirstVcn() == 0 &&
            walk.NameIs(stream.data(), static_cast<uint32_t>(stream.size()))) {
            holder = walk.Record();
            break;
        }
    }
    if (walk.Broken() || holder < 0 || holder == record)
        return kInvalidData;
    std::vector<uint8_t> image(m_recordSize);
    uint8_t* x = image.data();
    if (const uint16_t e = ReadFileRecord(holder, x, true, nullptr, nullptr); e != 0)
        return e;
    const char16_t* name = stream.empty() ? nullptr : stream.data();
    const uint32_t at = FindAttributeByName(x, m_recordSize, kData, name, static_cast<uint32_t>(stream.size()));
    if (RecordOf(le::Load64(x + kRecBaseReference)) != record || at == 0 || x[at + kAttrNonResident] != 0)
        return kInvalidData;
    const uint32_t valueAt = le::Load16(x + at + kAttrValueOffset);
    const uint32_t length = le::Load32(x + at + kAttrValueLength);
    if (static_cast<uint64_t>(at) + valueAt + length > m_recordSize)
        return kInvalidData;
    const uint64_t end = resize ? offset : offset + count;
    const uint64_t newLength = resize ? end : std::max<uint64_t>(length, end);

    // Still in its record when the record holds the new value.
    if (newLength < m_recordSize) {
        std::vector<uint8_t> trial = image;
        if (ResizeResidentValue(trial.data(), m_recordSize, at, static_cast<uint32_t>(newLength))) {
            uint8_t* value = trial.data() + at + le::Load16(trial.data() + at + kAttrValueOffset);
            if (!resize && count != 0)
                std::memcpy(value + offset, bytes, static_cast<size_t>(count));
            if (const uint16_t e = WriteMftRecord(holder, trial.data()); e != 0)
                return e;
            if (!stream.empty())
                return 0;
            // The default stream's sizes go into the names and the parent's keys.
            std::vector<uint8_t> copy(base, base + m_recordSize);
            return WriteRecordAndNameSizes(record, copy.data(), static_cast<int64_t>((newLength + 7) & ~7ull),
                                           static_cast<int64_t>(newLength));
        }
    }

    // Into clusters: the old value first.
    CKHandleNTFS moved(this, 0);
    uint16_t e = MoveValueIntoClusters(x + at + valueAt, length, moved);
    if (e != 0)
        return e;
    std::vector<uint8_t> copy(base, base + m_recordSize);
    const int64_t allocated = moved.GetAllocatedSize();
    e = SpreadStream(record, copy.data(), stream, moved, length, length, [&](uint8_t* img) {
        return stream.empty() ? WriteRecordAndNameSizes(record, img, allocated, length) : WriteMftRecord(record, img);
    });
    if (e != 0) {
        FreeClusters(moved, 0);
        return e;
    }
    // A non-resident stream now: written as one (never back here).
    CKHandleNTFS check(this, 0);
    if (!OpenAttribute(record, kData, name, static_cast<uint32_t>(stream.size()), check, true) || check.IsResident())
        return kGeneralFailure;
    return WriteStream(record, offset, count, bytes, resize, stream);
}
