// A file's $ATTRIBUTE_LIST as the writer keeps it: read from the base
// record (its value, or through its runs when it lies outside the record)
// and stored again. A list outside the record stays outside: its new value
// goes into newly taken clusters, which the base record then names, so a
// failed write leaves the old list whole; the old clusters are freed by
// the caller once the base record is on disk. A list that no longer fits
// its record moves out of it the same way.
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

// Windows keeps lists below 256 KiB; a larger one is taken as broken.
constexpr int64_t kMaxListBytes = 0x40000;

} // namespace

bool CKDriveNTFS::ReadListRuns(const uint8_t* base, uint32_t at, CKHandleNTFS& runs)
{
    runs.Clear();
    if (at == 0 || at + kAttrResidentHeader > m_recordSize)
        return false;
    const uint8_t* p = base + at;
    const uint32_t length = le::Load32(p + kAttrLength);
    if (p[kAttrNonResident] == 0)
        return true;
    if (at + kAttrNonResidentHeader > m_recordSize)
        return false;
    const uint32_t pairs = le::Load16(p + kAttrPairsOffset);
    const int64_t allocated = static_cast<int64_t>(le::Load64(p + kAttrAllocatedSize));
    const int64_t dataSize = static_cast<int64_t>(le::Load64(p + kAttrDataSize));
    if (length < kAttrNonResidentHeader || length > m_recordSize - at || length % 8 != 0 ||
        pairs < kAttrNonResidentHeader || pairs >= length || le::Load64(p + kAttrFirstVcn) != 0 ||
        p[kAttrNameLength] != 0 || dataSize < 0 || dataSize > kMaxListBytes || allocated < dataSize ||
        allocated % m_clusterSize != 0 || allocated / m_clusterSize > kMaxListBytes)
        return false;
    if (!runs.ParseRuns(p + pairs, length - pairs))
        return false;
    // Every cluster of the list must be a real one of the volume: they are
    // read, and freed when the list goes.
    for (const sDataRun& r : runs.Runs())
        if (r.flags != 0 || r.start <= 0 || r.count <= 0 || r.start > GetClusterCount() - r.count)
            return false;
    if (runs.GetTotalClusters() * m_clusterSize != allocated ||
        le::Load64(p + kAttrLastVcn) != static_cast<uint64_t>(runs.GetTotalClusters() - 1))
        return false;
    runs.SetAllocatedSize(allocated);
    runs.SetDataSize(dataSize);
    return true;
}

bool CKDriveNTFS::ReadListValue(int64_t record, const uint8_t* base, uint32_t at, std::vector<uint8_t>& value,
                                CKHandleNTFS& runs)
{
    value.clear();
    runs.Clear();
    if (at == 0 || at + kAttrResidentHeader > m_recordSize)
        return false;
    const uint8_t* p = base + at;
    const uint32_t length = le::Load32(p + kAttrLength);
    if (length < kAttrResidentHeader || length > m_recordSize - at)
        return false;
    if (p[kAttrNonResident] == 0) {
        const uint32_t v = le::Load16(p + kAttrValueOffset);
        const uint32_t n = le::Load32(p + kAttrValueLength);
        if (v < kAttrResidentHeader || v > length || n > length - v)
            return false;
        value.assign(p + v, p + v + n);
        return true;
    }
    if (!ReadListRuns(base, at, runs))
        return false;
    runs.SetRecordNumber(record);
    const int64_t dataSize = runs.GetDataSize();
    value.assign(static_cast<size_t>(dataSize), 0);
    return dataSize == 0 || runs.Read(0, static_cast<uint32_t>(dataSize), value.data()) == 0;
}

uint16_t CKDriveNTFS::StoreListValue(uint8_t* base, uint32_t at, const std::vector<uint8_t>& value, bool outside,
                                     CKHandleNTFS& taken)
{
    taken.Clear();
    if (!outside) {
        const uint32_t length = (kAttrResidentHeader + static_cast<uint32_t>(value.size()) + 7) & ~7u;
        std::vector<uint8_t> a(length);
        le::Store32(a.data() + kAttrType, kAttributeList);
        le::Store32(a.data() + kAttrLength, length);
        le::Store16(a.data() + kAttrNameOffset, kAttrResidentHeader);
        le::Store32(a.data() + kAttrValueLength, static_cast<uint32_t>(value.size()));
        le::Store16(a.data() + kAttrValueOffset, kAttrResidentHeader);
        if (!value.empty())
            std::memcpy(a.data() + kAttrResidentHeader, value.data(), value.size());
        if (at != 0 ? ReplaceAttribute(base, m_recordSize, at, a) : InsertAttribute(base, m_recordSize, a))
            return 0;
        // No room in the record: the list goes out into clusters.
    }
    if (const uint16_t e = MoveValueIntoClusters(value.data(), static_cast<uint32_t>(value.size()), taken); e != 0)
        return e;
    const int64_t clusters = taken.GetTotalClusters();
    const std::vector<uint8_t> pairs = taken.EncodeRuns();
    const uint32_t length = (kAttrNonResidentHeader + static_cast<uint32_t>(pairs.size()) + 1 + 7) & ~7u;
    std::vector<uint8_t> a(length);
    le::Store32(a.data() + kAttrType, kAttributeList);
    le::Store32(a.data() + kAttrLength, length);
    a[kAttrNonResident] = 1;
    le::Store16(a.data() + kAttrNameOffset, kAttrNonResidentHeader);
    le::Store64(a.data() + kAttrLastVcn, static_cast<uint64_t>(clusters - 1));
    le::Store16(a.data() + kAttrPairsOffset, kAttrNonResidentHeader);
    le::Store64(a.data() + kAttrAllocatedSize, static_cast<uint64_t>(clusters * m_clusterSize));
    le::Store64(a.data() + kAttrDataSize, value.size());
    le::Store64(a.data() + kAttrInitializedSize, value.size());
    std::memcpy(a.data() + kAttrNonResidentHeader, pairs.data(), pairs.size());
    if (!(at != 0 ? ReplaceAttribute(base, m_recordSize, at, a) : InsertAttribute(base, m_recordSize, a))) {
        FreeClusters(taken, 0);
        taken.Clear();
        return kDiskFull;
    }
    return 0;
}
