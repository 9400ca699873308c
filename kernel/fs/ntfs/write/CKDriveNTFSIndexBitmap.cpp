// The $BITMAP of a folder's $I30 index (a bit per index block, set while
// the block is in use) as a change of the index edits it: resident in the
// image of the record that holds it, or in clusters, read into memory as
// far as the change needs it and its changed sectors written with the
// records. A resident bitmap that outgrows its record moves into clusters
// there; one in clusters grows its data size, and by a cluster when its
// allocation is full. Bytes past its initialized size read as zeros, and
// are written as such once a change counts them.
#include "kernel/fs/ntfs/CKDriveNTFS.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/fs/ntfs/cfcb.h"
#include "kernel/fs/ntfs/write/NtfsFolderRecords.h"
#include "kernel/fs/ntfs/write/NtfsRecordEdit.h"

#include <algorithm>
#include <cstring>

using namespace ntfs;

namespace {

const char16_t kIndexBitmapName[] = u"$I30";
// A bit per block: 16 MiB of bits name 128 Gi blocks, far past any folder.
constexpr int64_t kMaxIndexBitmapBytes = static_cast<int64_t>(1) << 24;

} // namespace

std::vector<uint8_t> I30Attribute(uint32_t type, const CKHandleNTFS& runs, int64_t size)
{
    const std::vector<uint8_t> pairs = runs.EncodeRuns();
    // The header, then the name, then the mapping pairs and their end mark.
    constexpr uint32_t kPairsAt = kAttrNonResidentHeader + 8;
    const uint32_t length = (kPairsAt + static_cast<uint32_t>(pairs.size()) + 1 + 7) & ~7u;
    std::vector<uint8_t> a(length);
    le::Store32(a.data() + kAttrType, type);
    le::Store32(a.data() + kAttrLength, length);
    a[kAttrNonResident] = 1;
    a[kAttrNameLength] = 4;
    le::Store16(a.data() + kAttrNameOffset, kAttrNonResidentHeader);
    for (uint32_t i = 0; i < 4; ++i)
        le::Store16(a.data() + kAttrNonResidentHeader + 2 * i, kIndexBitmapName[i]);
    le::Store64(a.data() + kAttrLastVcn, static_cast<uint64_t>(runs.GetTotalClusters() - 1));
    le::Store16(a.data() + kAttrPairsOffset, kPairsAt);
    le::Store64(a.data() + kAttrAllocatedSize, static_cast<uint64_t>(runs.GetAllocatedSize()));
    le::Store64(a.data() + kAttrDataSize, static_cast<uint64_t>(size));
    le::Store64(a.data() + kAttrInitializedSize, static_cast<uint64_t>(size));
    std::memcpy(a.data() + kPairsAt, pairs.data(), pairs.size());
    return a;
}

uint16_t WriteFolderBitmap(sFolderBitmap& bitmap)
{
    if (!bitmap.runs || bitmap.changedFrom < 0 || bitmap.changedTo <= bitmap.changedFrom)
        return 0;
    const uint32_t shift = bitmap.runs->GetSectorShift();
    const int64_t first = bitmap.changedFrom >> shift;
    const int64_t end = (bitmap.changedTo + (static_cast<int64_t>(1) << shift) - 1) >> shift;
    if ((end << shift) > static_cast<int64_t>(bitmap.value.size()))
        return kGeneralFailure;
    const uint16_t e = bitmap.runs->WriteSectors(first, static_cast<uint32_t>(end - first),
                                                 bitmap.value.data() + (first << shift));
    if (e == 0) {
        bitmap.changedFrom = -1;
        bitmap.changedTo = 0;
    }
    return e;
}

uint8_t* CKDriveNTFS::IndexBitmapBytes(cfcb& folder, sFolderRecords& records, int64_t need, int64_t& bytes,
                                       bool* inClusters)
{
    bytes = 0;
    if (inClusters != nullptr)
        *inClusters = false;
    uint8_t* image = records.BitmapImage();
    const uint32_t at = FindAttributeByName(image, m_recordSize, kBitmap, kIndexBitmapName, 4);
    if (at == 0)
        return nullptr;
    if (image[at + kAttrNonResident] == 0) {
        const uint32_t valueAt = at + le::Load16(image + at + kAttrValueOffset);
        const uint32_t length = le::Load32(image + at + kAttrValueLength);
        if (static_cast<uint64_t>(valueAt) + length > m_recordSize)
            return nullptr;
        bytes = length;
        return image + valueAt;
    }
    // The sizes are those of its first piece, which this record holds.
    const int64_t allocated = static_cast<int64_t>(le::Load64(image + at + kAttrAllocatedSize));
    const int64_t dataSize = static_cast<int64_t>(le::Load64(image + at + kAttrDataSize));
    const int64_t initialized = static_cast<int64_t>(le::Load64(image + at + kAttrInitializedSize));
    if (le::Load64(image + at + kAttrFirstVcn) != 0 || dataSize < 0 || initialized < 0 || initialized > dataSize ||
        dataSize > allocated)
        return nullptr;
    sFolderBitmap& b = records.bitmap;
    if (!b.runs) {
        const sFAttribute* a = folder.FindAttribute(kBitmap, kIndexBitmapName, 4);
        if (a == nullptr || a->IsResident() || !a->handle)
            return nullptr;
        auto runs = std::make_unique<CKHandleNTFS>(this, 0);
        runs->Assign(*a->handle);
        if (runs->GetTotalClusters() * m_clusterSize < allocated)
            return nullptr;
        // A hole would take no write.
        for (const sDataRun& r : runs->Runs())
            if ((r.flags & sDataRun::kSparse) != 0)
                return nullptr;
        b = sFolderBitmap();
        b.initialized = initialized;
        b.oldClusters = runs->GetTotalClusters();
        b.runs = std::move(runs);
    }
    // Its sectors as far as the change needs them.
    const int64_t want = std::min(dataSize, need);
    if (want > kMaxIndexBitmapBytes)
        return nullptr;
    const int64_t have = static_cast<int64_t>(b.value.size());
    if (have < want) {
        const int64_t to = (want + m_sectorSize - 1) & ~static_cast<int64_t>(m_sectorSize - 1);
        b.value.resize(static_cast<size_t>(to));
        bool hole = false;
        if (b.runs->ReadSectors(have >> m_sectorShift, static_cast<uint32_t>((to - have) >> m_sectorShift), hole,
                                b.value.data() + have) != 0) {
            b.value.resize(static_cast<size_t>(have));
            return nullptr;
        }
        const int64_t zeroFrom = std::max(have, b.initialized);
        if (zeroFrom < to)
            std::memset(b.value.data() + zeroFrom, 0, static_cast<size_t>(to - zeroFrom));
    }
    bytes = std::min<int64_t>(dataSize, static_cast<int64_t>(b.value.size()));
    if (inClusters != nullptr)
        *inClusters = true;
    return b.value.data();
}

bool CKDriveNTFS::SetIndexBit(cfcb& folder, sFolderRecords& records, int64_t n, bool set)
{
    bool inClusters = false;
    int64_t bytes = 0;
    uint8_t* bits = IndexBitmapBytes(folder, records, n / 8 + 1, bytes, &inClusters);
    if (bits == nullptr || n < 0 || n >= bytes * 8)
        return false;
    if (inClusters) {
        sFolderBitmap& b = records.bitmap;
        uint8_t* image = records.BitmapImage();
        const uint32_t at = FindAttributeByName(image, m_recordSize, kBitmap, kIndexBitmapName, 4);
        const int64_t dataSize = static_cast<int64_t>(le::Load64(image + at + kAttrDataSize));
        if (b.initialized < dataSize) {
            // The bytes past the initialized size, zeros, are written with
            // the bit and count from now on.
            if ((bits = IndexBitmapBytes(folder, records, dataSize, bytes, &inClusters)) == nullptr || bytes < dataSize)
                return false;
            b.Changed(b.initialized, dataSize);
            b.initialized = dataSize;
            le::Store64(image + at + kAttrInitializedSize, static_cast<uint64_t>(dataSize));
        }
        b.Changed(n / 8, n / 8 + 1);
    }
    const uint8_t mask = static_cast<uint8_t>(1u << (n % 8));
    bits[n / 8] = static_cast<uint8_t>(set ? bits[n / 8] | mask : bits[n / 8] & ~mask);
    return true;
}

int64_t CKDriveNTFS::GrowIndexBitmap(cfcb& folder, sFolderRecords& records, bool moveAllocation)
{
    uint8_t* image = records.BitmapImage();
    uint8_t* base = records.baseImage.data();
    uint32_t at = FindAttributeByName(image, m_recordSize, kBitmap, kIndexBitmapName, 4);
    if (at == 0)
        return kBrokenBitmap;
    // Room in the base record the allocation's runs give up: they spread
    // over extension records when the records are stored.
    auto freeBase = [&]() {
        if (!moveAllocation || image != base || FindAttributeByName(base, m_recordSize, kIndexAllocation,
                                                                    kIndexBitmapName, 4) == 0)
            return false;
        RemoveStreamPieces(base, kIndexAllocation, kIndexBitmapName);
        at = FindAttributeByName(image, m_recordSize, kBitmap, kIndexBitmapName, 4);
        return at != 0;
    };
    if (image[at + kAttrNonResident] == 0) {
        const uint32_t bytes = le::Load32(image + at + kAttrValueLength);
        if (ResizeResidentValue(image, m_recordSize, at, bytes + 8))
            return 0;
        // No room for its next word: into clusters (when there are some),
        // or the allocation's runs leave the record, or the caller moves
        // the root down.
        const int64_t moved = MoveIndexBitmapIntoClusters(records, bytes + 8);
        if (moved == 0 || moved == kBrokenBitmap)
            return moved;
        return freeBase() && ResizeResidentValue(image, m_recordSize, at, bytes + 8) ? 0 : kNoRecordRoom;
    }
    // In clusters: grown only when every bit is taken, so it is all read.
    const int64_t dataSize = static_cast<int64_t>(le::Load64(image + at + kAttrDataSize));
    const int64_t allocated = static_cast<int64_t>(le::Load64(image + at + kAttrAllocatedSize));
    int64_t bytes = 0;
    if (IndexBitmapBytes(folder, records, dataSize, bytes) == nullptr || bytes != dataSize)
        return kBrokenBitmap;
    sFolderBitmap& b = records.bitmap;
    const int64_t size = dataSize + 8;
    if (size > allocated) {
        // A cluster more; the runs must all be in this piece to grow it.
        const int64_t lastVcn = static_cast<int64_t>(le::Load64(image + at + kAttrLastVcn));
        if (lastVcn + 1 != b.runs->GetTotalClusters())
            return kBrokenBitmap;
        CKHandleNTFS before(this, 0);
        before.Assign(*b.runs);
        if (AllocateClusters(b.runs.get(), 1) != 0)
            return -1;
        const int64_t clusters = b.runs->GetTotalClusters();
        auto store = [&]() {
            return SetNonResidentRuns(image, m_recordSize, at, b.runs->EncodeRuns(), clusters - 1,
                                      clusters * m_clusterSize, size, size);
        };
        if (!store() && (!freeBase() || !store())) {
            FreeClusters(*b.runs, before.GetTotalClusters());
            b.runs->Assign(before);
            return kNoRecordRoom;
        }
    } else {
        le::Store64(image + at + kAttrDataSize, static_cast<uint64_t>(size));
        le::Store64(image + at + kAttrInitializedSize, static_cast<uint64_t>(size));
    }
    // The new word, and what lay past the initialized size, written as zeros.
    const size_t sectors = static_cast<size_t>((size + m_sectorSize - 1) & ~static_cast<int64_t>(m_sectorSize - 1));
    if (b.value.size() < sectors)
        b.value.resize(sectors, 0);
    b.Changed(std::min(b.initialized, dataSize), size);
    b.initialized = size;
    return 0;
}

int64_t CKDriveNTFS::MoveIndexBitmapIntoClusters(sFolderRecords& records, uint32_t size)
{
    uint8_t* image = records.BitmapImage();
    const uint32_t at = FindAttributeByName(image, m_recordSize, kBitmap, kIndexBitmapName, 4);
    if (at == 0 || image[at + kAttrNonResident] != 0)
        return kBrokenBitmap;
    const uint32_t valueAt = at + le::Load16(image + at + kAttrValueOffset);
    const uint32_t length = le::Load32(image + at + kAttrValueLength);
    if (static_cast<uint64_t>(valueAt) + length > m_recordSize || size < length)
        return kBrokenBitmap;
    auto runs = std::make_unique<CKHandleNTFS>(this, 0);
    if (AllocateClusters(runs.get(), (size + m_clusterSize - 1) / m_clusterSize) != 0)
        return -1;
    std::vector<uint8_t> trial(image, image + m_recordSize);
    if (!ReplaceAttribute(trial.data(), m_recordSize, at, I30Attribute(kBitmap, *runs, size))) {
        FreeClusters(*runs, 0);
        return kNoRecordRoom;
    }
    sFolderBitmap& b = records.bitmap;
    b = sFolderBitmap();
    b.value.assign(static_cast<size_t>((size + m_sectorSize - 1) & ~(m_sectorSize - 1)), 0);
    std::memcpy(b.value.data(), image + valueAt, length);
    std::memcpy(image, trial.data(), m_recordSize);
    b.runs = std::move(runs);
    b.initialized = size;
    b.Changed(0, size);
    return 0;
}

void CKDriveNTFS::GiveBackIndexBitmap(sFolderRecords& records)
{
    sFolderBitmap& b = records.bitmap;
    if (b.runs && b.runs->GetTotalClusters() > b.oldClusters)
        FreeClusters(*b.runs, b.oldClusters);
}
