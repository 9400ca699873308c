// A resident stream that one of its file's extension records holds (the
// base record's attribute list names it there): written in that record
// while the record holds its new value. A value that outgrows it moves into
// clusters first, its runs spread over extension records as any stream's;
// the write then goes on as for a non-resident stream.
#include "kernel/fs/ntfs/CKDriveNTFS.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/fs/ntfs/write/NtfsRecordEdit.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace ntfs;

namespace {


char16_t Folded(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

} // namespace

uint16_t CKDriveNTFS::WriteHeldStream(int64_t record, const uint8_t* base, uint64_t offset, uint64_t count,
                                      const uint8_t* bytes, bool resize, const std::u16string& stream)
{
    // The record the list names for the stream's first piece.
    std::vector<uint8_t> list;
    CKHandleNTFS listRuns(this, 0);
    const uint32_t listAt = FindAttributeOffset(base, m_recordSize, kAttributeList);
    if (listAt == 0 || !ReadListValue(record, base, listAt, list, listRuns))
        return kGeneralFailure;
    int64_t holder = -1;
    for (size_t at = 0; at + kListMinEntry <= list.size();) {
        const uint8_t* e = list.data() + at;
        const uint32_t length = le::Load16(e + kListLength);
        const uint32_t n = e[kListNameLength];
        if (length < kListMinEntry || length > list.size() - at || e[kListNameOffset] + 2 * n > length)
            return kGeneralFailure;
        at += length;
        if (le::Load32(e + kListType) != kData || n != stream.size() || le::Load64(e + kListFirstVcn) != 0)
            continue;
        bool same = true;
        for (uint32_t i = 0; i < n && same; ++i)
            same = Folded(static_cast<char16_t>(le::Load16(e + e[kListNameOffset] + 2 * i))) == Folded(stream[i]);
        if (same) {
            holder = RecordOf(le::Load64(e + kListReference));
            break;
        }
    }
    if (holder < 0 || holder == record)
        return kGeneralFailure;
    std::vector<uint8_t> image(m_recordSize);
    uint8_t* x = image.data();
    if (const uint16_t e = ReadFileRecord(holder, x, true, nullptr, nullptr); e != 0)
        return e;
    const char16_t* name = stream.empty() ? nullptr : stream.data();
    const uint32_t at = FindAttributeByName(x, m_recordSize, kData, name, static_cast<uint32_t>(stream.size()));
    if (RecordOf(le::Load64(x + kRecBaseReference)) != record || at == 0 || x[at + kAttrNonResident] != 0)
        return kGeneralFailure;
    const uint32_t valueAt = le::Load16(x + at + kAttrValueOffset);
    const uint32_t length = le::Load32(x + at + kAttrValueLength);
    if (at + valueAt + length > m_recordSize)
        return kGeneralFailure;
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
    const int64_t clusters = std::max<int64_t>(1, (static_cast<int64_t>(length) + m_clusterSize - 1) / m_clusterSize);
    if (clusters > m_freeClusters - m_reservedClusters)
        return kDiskFull;
    CKHandleNTFS moved(this, 0);
    if (const uint16_t e = AllocateClusters(&moved, clusters); e != 0)
        return e == kGeneralFailure ? kDiskFull : e;
    std::vector<uint8_t> first(static_cast<size_t>(clusters) * m_clusterSize);
    std::memcpy(first.data(), x + at + valueAt, length);
    std::vector<uint8_t> copy(base, base + m_recordSize);
    const int64_t allocated = clusters * m_clusterSize;
    uint16_t e = moved.WriteSectors(0, static_cast<uint32_t>(first.size() / m_sectorSize), first.data());
    if (e == 0)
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
