// Growing a folder's $I30 tree: a full block splits around its middle
// entry, which moves up into the parent (splitting it in turn); a root
// that no longer fits its record moves its entries down into a new block.
// New blocks are written first, changed ones next, the records last.
#include "kernel/fs/ntfs/CKDriveNTFS.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/fs/ntfs/write/NtfsFolderRecords.h"
#include "kernel/fs/ntfs/write/NtfsRecordEdit.h"
#include "kernel/fs/ntfs/cfcb.h"

#include <algorithm>
#include <cstring>
#include <map>

using namespace ntfs;

namespace {

constexpr uint32_t kUsaAt = 40;
const char16_t kI30[] = u"$I30";
using Bytes = std::vector<uint8_t>;

struct sNodeParts {
    std::vector<Bytes> entries;
    Bytes last;
};

sNodeParts Parts(const sIndexPosition& p)
{
    sNodeParts parts;
    for (const sIndexEntryRef& e : p.entries) {
        Bytes b(p.node.begin() + e.offset, p.node.begin() + e.offset + e.length);
        if (e.last)
            parts.last = b;
        else
            parts.entries.push_back(b);
    }
    return parts;
}

int64_t SubnodeOf(const Bytes& e)
{
    return (le::Load16(e.data() + kIeFlags) & kIeSubnode) != 0 ? static_cast<int64_t>(le::Load64(e.data() + e.size() - 8))
                                                              : -1;
}

Bytes WithSubnode(Bytes e, int64_t vcn)
{
    uint16_t flags = le::Load16(e.data() + kIeFlags);
    if ((flags & kIeSubnode) != 0)
        e.resize(e.size() - 8);
    flags = static_cast<uint16_t>(flags & ~kIeSubnode);
    if (vcn >= 0) {
        e.resize(e.size() + 8);
        le::Store64(e.data() + e.size() - 8, static_cast<uint64_t>(vcn));
        flags |= kIeSubnode;
    }
    le::Store16(e.data() + kIeLength, static_cast<uint16_t>(e.size()));
    le::Store16(e.data() + kIeFlags, flags);
    return e;
}

// An INDX block (fixups undone); empty when the entries do not fit.
Bytes MakeBlock(uint32_t size, int64_t vcn, const std::vector<Bytes>& entries, const Bytes& last, bool children)
{
    Bytes b(size);
    std::memcpy(b.data(), "INDX", 4);
    const uint32_t count = size / kUsaUnit + 1;
    le::Store16(b.data() + kRecUsaOffset, kUsaAt);
    le::Store16(b.data() + kRecUsaCount, static_cast<uint16_t>(count));
    le::Store64(b.data() + kIndxVcn, static_cast<uint64_t>(vcn));
    const uint32_t first = ((kUsaAt + 2 * count + 7) & ~7u) - kIndxHeader;
    uint32_t at = kIndxHeader + first;
    auto put = [&](const Bytes& e) {
        if (at + e.size() > size)
            return false;
        std::memcpy(b.data() + at, e.data(), e.size());
        at += static_cast<uint32_t>(e.size());
        return true;
    };
    for (const Bytes& e : entries)
        if (!put(e))
            return Bytes();
    if (!put(last))
        return Bytes();
    le::Store32(b.data() + kIndxHeader + kIdxFirstEntry, first);
    le::Store32(b.data() + kIndxHeader + kIdxBytesInUse, at - kIndxHeader);
    le::Store32(b.data() + kIndxHeader + kIdxAllocated, size - kIndxHeader);
    b[kIndxHeader + 12] = children ? 1 : 0;
    return b;
}

// A root value: the 16-byte root header of the old one, an index header,
// the entries and the last entry.
Bytes RootValue(const Bytes& old, const std::vector<Bytes>& entries, const Bytes& last, bool large)
{
    Bytes value(old.begin(), old.begin() + 32);
    for (const Bytes& b : entries)
        value.insert(value.end(), b.begin(), b.end());
    value.insert(value.end(), last.begin(), last.end());
    le::Store32(value.data() + 16 + kIdxFirstEntry, 16);
    le::Store32(value.data() + 16 + kIdxBytesInUse, static_cast<uint32_t>(value.size() - 16));
    le::Store32(value.data() + 16 + kIdxAllocated, static_cast<uint32_t>(value.size() - 16));
    value[16 + 12] = large ? 1 : 0;
    return value;
}

Bytes EndEntry(int64_t subnode)
{
    Bytes e(16);
    le::Store16(e.data() + kIeLength, 16);
    le::Store16(e.data() + kIeFlags, kIeLast);
    return WithSubnode(e, subnode);
}

} // namespace

int64_t CKDriveNTFS::TakeIndexBlock(cfcb& folder, sFolderRecords& records, CKHandleNTFS& allocation,
                                    std::vector<int64_t>& taken, bool moveAllocation)
{
    // A block the bitmap marks free is free only while the tree names none
    // of those (a damaged bitmap would hand out a block in use).
    if (CheckIndexTree(folder) != 0)
        return kDamagedIndex;
    uint8_t* image = records.baseImage.data();
    const uint32_t blockSize = GetFolderIndexBlockSize(&folder);
    if (blockSize == 0)
        return -1;
    const uint32_t unitShift = blockSize >= m_clusterSize ? m_clusterShift : 9;
    const int64_t vcnPerBlock = blockSize >> unitShift;
    const int64_t clustersPerBlock = std::max<int64_t>(1, blockSize / m_clusterSize);
    const uint32_t allocAt = FindAttributeByName(image, m_recordSize, kIndexAllocation, kI30, 4);
    if (allocAt != 0 && image[allocAt + kAttrNonResident] == 0)
        return -1;
    if (allocAt == 0 && folder.IndexAllocation() == nullptr) {
        // The folder's first block: its $BITMAP made here, its
        // $INDEX_ALLOCATION when the records are stored.
        if (folder.FindAttribute(kBitmap, kI30, 4) != nullptr)
            return -1;
        allocation.Clear();
        if (AllocateClusters(&allocation, clustersPerBlock) != 0)
            return -1;
        // The header, the name "$I30" and one 8-byte word of bits.
        constexpr uint32_t kBitsAt = kAttrResidentHeader + 8;
        Bytes bm(kBitsAt + 8);
        le::Store32(bm.data() + kAttrType, kBitmap);
        le::Store32(bm.data() + kAttrLength, kBitsAt + 8);
        bm[kAttrNameLength] = 4;
        le::Store16(bm.data() + kAttrNameOffset, kAttrResidentHeader);
        for (uint32_t i = 0; i < 4; ++i)
            le::Store16(bm.data() + kAttrResidentHeader + 2 * i, kI30[i]);
        le::Store32(bm.data() + kAttrValueLength, 8);
        le::Store16(bm.data() + kAttrValueOffset, kBitsAt);
        bm[kBitsAt] = 1;
        if (!InsertAttribute(image, m_recordSize, bm)) {
            FreeClusters(allocation, 0);
            allocation.Clear();
            return -1;
        }
        allocation.SetDataSize(blockSize);
        allocation.SetInitializedSize(-1);
        taken.push_back(0);
        return 0;
    }
    // A free bit of the bitmap, wherever it lies, among the blocks in use.
    const int64_t dataSize = allocation.GetDataSize();
    const int64_t used = dataSize / blockSize;
    int64_t bytes = 0;
    const uint8_t* bits = IndexBitmapBytes(folder, records, used / 8 + 1, bytes);
    if (bits == nullptr)
        return kBrokenBitmap;
    const int64_t usable = std::min<int64_t>(used, bytes * 8);
    for (int64_t i = 0; i < usable; ++i) {
        if (bits[i / 8] == 0xFF) {
            i |= 7;
            continue;
        }
        if ((bits[i / 8] & (1u << (i % 8))) != 0)
            continue;
        if (!SetIndexBit(folder, records, i, true))
            return kBrokenBitmap;
        taken.push_back(i * vcnPerBlock);
        return i * vcnPerBlock;
    }
    // One more block behind the used ones. The allocation grows by half
    // as many blocks as are used (one at least): grown a block at a time,
    // with files taking the clusters behind each new block, it would add
    // a run per block until the folder's record is full.
    const int64_t i = used;
    if ((i + 1) * blockSize > allocation.GetAllocatedSize()) {
        const int64_t blocks = std::max<int64_t>(1, used / 2);
        const int64_t clusters = std::max<int64_t>(1, (blocks * blockSize + m_clusterSize - 1) / m_clusterSize);
        if (AllocateClusters(&allocation, clusters) != 0 &&
            (clusters == clustersPerBlock || AllocateClusters(&allocation, clustersPerBlock) != 0))
            return -1;
    }
    if (i >= bytes * 8)
        if (const int64_t e = GrowIndexBitmap(folder, records, moveAllocation); e != 0)
            return e;
    if (!SetIndexBit(folder, records, i, true))
        return kBrokenBitmap;
    // The runs and sizes go into the records when they are stored.
    allocation.SetDataSize((i + 1) * blockSize);
    allocation.SetInitializedSize(-1);
    taken.push_back(i * vcnPerBlock);
    return i * vcnPerBlock;
}

namespace {

// Writes the blocks (new ones first) through the allocation's runs, then
// the records: with rootLast the base record (blocks taken) before the
// root's, else the root's (blocks no longer named) before the base. A
// bitmap in clusters goes before the records when blocks are taken, after
// them when blocks are given back.
uint16_t WriteBlocksAndRecords(CKDriveNTFS* d, CKHandleNTFS& allocation, const std::map<int64_t, Bytes>& blocks,
                               const std::vector<int64_t>& fresh, uint32_t blockSize, sFolderRecords& records,
                               bool rootLast)
{
    const uint32_t unitShift = blockSize >= d->GetClusterSize() ? d->GetClusterShift() : 9;
    auto write = [&](int64_t vcn, const Bytes& b) -> uint16_t {
        if (!IsValidIndexRecord(b.data(), blockSize, vcn))
            return kGeneralFailure;
        Bytes copy = b;
        if (PrepareFixups(copy.data(), blockSize) == 0)
            return kGeneralFailure;
        return allocation.WriteSectors((vcn << unitShift) >> d->GetSectorShift(), blockSize >> d->GetSectorShift(),
                                       copy.data());
    };
    for (int64_t vcn : fresh) {
        const auto it = blocks.find(vcn);
        if (it != blocks.end())
            if (const uint16_t e = write(vcn, it->second); e != 0)
                return e;
    }
    for (const auto& [vcn, b] : blocks)
        if (std::find(fresh.begin(), fresh.end(), vcn) == fresh.end())
            if (const uint16_t e = write(vcn, b); e != 0)
                return e;
    if (!fresh.empty())
        if (const uint16_t e = WriteFolderBitmap(records.bitmap); e != 0)
            return e;
    if (records.BitmapApart())
        if (const uint16_t e = d->WriteMftRecord(records.bitmapHolder, records.bitmapImage.data()); e != 0)
            return e;
    if (!records.RootOutside()) {
        if (const uint16_t e = d->WriteMftRecord(records.base, records.baseImage.data()); e != 0)
            return e;
    } else {
        const int64_t first = rootLast ? records.base : records.rootHolder;
        const int64_t second = rootLast ? records.rootHolder : records.base;
        const uint8_t* firstImage = rootLast ? records.baseImage.data() : records.holderImage.data();
        const uint8_t* secondImage = rootLast ? records.holderImage.data() : records.baseImage.data();
        if (const uint16_t e = d->WriteMftRecord(first, firstImage); e != 0)
            return e;
        if (const uint16_t e = d->WriteMftRecord(second, secondImage); e != 0)
            return e;
    }
    return WriteFolderBitmap(records.bitmap);
}

} // namespace

uint16_t CKDriveNTFS::StoreIndexChange(cfcb& folder, CKHandleNTFS& allocation, const std::map<int64_t, Bytes>& blocks,
                                       const std::vector<int64_t>& fresh, sFolderRecords& records, bool rootLast)
{
    const uint32_t blockSize = GetFolderIndexBlockSize(&folder);
    auto write = [&]() {
        return WriteBlocksAndRecords(this, allocation, blocks, fresh, blockSize, records, rootLast);
    };
    const sFAttribute* old = folder.IndexAllocation();
    const int64_t size = allocation.GetDataSize();
    if (old != nullptr && old->handle && old->handle->GetTotalClusters() == allocation.GetTotalClusters() &&
        old->handle->GetDataSize() == size)
        return write();
    // The runs in the base record while they fit there and no extension
    // record holds a piece of them; else over extension records.
    uint8_t* b = records.baseImage.data();
    const uint32_t at = FindAttributeByName(b, m_recordSize, kIndexAllocation, kI30, 4);
    const bool listed = FindAttributeOffset(b, m_recordSize, kAttributeList) != 0;
    const bool whole = at != 0 && b[at + kAttrNonResident] != 0 && le::Load64(b + at + kAttrFirstVcn) == 0 &&
                       static_cast<int64_t>(le::Load64(b + at + kAttrLastVcn)) + 1 ==
                           static_cast<int64_t>(le::Load64(b + at + kAttrAllocatedSize) / m_clusterSize);
    Bytes trial = records.baseImage;
    if (at != 0 && (!listed || whole)) {
        if (SetNonResidentRuns(trial.data(), m_recordSize, at, allocation.EncodeRuns(),
                               allocation.GetTotalClusters() - 1, allocation.GetAllocatedSize(), size, size)) {
            records.baseImage.swap(trial);
            return write();
        }
    } else if (at == 0 && !listed && old == nullptr) {
        if (InsertAttribute(trial.data(), m_recordSize, I30Attribute(kIndexAllocation, allocation, size))) {
            records.baseImage.swap(trial);
            return write();
        }
    }
    return SpreadStream(
        records.base, b, kI30, allocation, size, size,
        [&](uint8_t* image) {
            if (image != b)
                std::memcpy(b, image, m_recordSize);
            return write();
        },
        kIndexAllocation);
}

uint16_t CKDriveNTFS::SplitAndInsert(cfcb& folder, std::vector<sIndexPosition>& path, std::vector<uint8_t> pending)
{
    const uint32_t blockSize = GetFolderIndexBlockSize(&folder);
    sFolderRecords records;
    uint16_t e = ReadFolderRecords(folder, records);
    if (e != 0)
        return e;
    if (blockSize == 0 || folder.IndexAllocation() == nullptr || !folder.IndexAllocation()->handle)
        return kGeneralFailure;
    CKHandleNTFS allocation(this, 0);
    allocation.Assign(*folder.IndexAllocation()->handle);
    const int64_t oldClusters = allocation.GetTotalClusters();
    std::vector<int64_t> taken;
    std::map<int64_t, Bytes> blocks;
    auto fail = [&](uint16_t error) {
        if (allocation.GetTotalClusters() > oldClusters)
            FreeClusters(allocation, oldClusters);
        GiveBackIndexBitmap(records);
        return error;
    };
    for (size_t level = path.size() - 1;; --level) {
        sIndexPosition& p = path[level];
        sNodeParts parts = Parts(p);
        if (parts.last.empty() || p.index > parts.entries.size())
            return fail(kGeneralFailure);
        parts.entries.insert(parts.entries.begin() + static_cast<std::ptrdiff_t>(p.index), pending);
        if (p.vcn < 0) {
            // The root takes the middle entry when its record has room.
            if (!PutRootValue(records, RootValue(p.node, parts.entries, parts.last, true)))
                return fail(kRootFull);
            break;
        }
        const bool children = (p.node[kIndxHeader + 12] & 1) != 0;
        Bytes whole = MakeBlock(blockSize, p.vcn, parts.entries, parts.last, children);
        if (!whole.empty()) {
            blocks[p.vcn] = whole;
            break;
        }
        if (level == 0 || parts.entries.size() < 3)
            return fail(kGeneralFailure);
        // Split at the middle byte; the entry there goes up.
        size_t total = 0;
        for (const Bytes& b : parts.entries)
            total += b.size();
        size_t m = 0;
        for (size_t sum = 0; m + 1 < parts.entries.size() && sum + parts.entries[m].size() <= total / 2; ++m)
            sum += parts.entries[m].size();
        m = std::clamp<size_t>(m, 1, parts.entries.size() - 2);
        const Bytes median = parts.entries[m];
        const std::vector<Bytes> left(parts.entries.begin(), parts.entries.begin() + static_cast<std::ptrdiff_t>(m));
        const std::vector<Bytes> right(parts.entries.begin() + static_cast<std::ptrdiff_t>(m) + 1, parts.entries.end());
        // A root holding names in the base record gives room by moving down.
        const bool rootSmall = records.RootOutside() || path[0].entries.size() <= 1;
        const int64_t w = TakeIndexBlock(folder, records, allocation, taken, rootSmall);
        if (w < 0)
            return fail(w == kNoRecordRoom   ? kRootFull
                        : w == kBrokenBitmap ? kInvalidData
                        : w == kDamagedIndex ? kDiskCorrupt
                                             : kDiskFull);
        const Bytes leftBlock = MakeBlock(blockSize, p.vcn, left, EndEntry(children ? SubnodeOf(median) : -1), children);
        const Bytes rightBlock = MakeBlock(blockSize, w, right, parts.last, children);
        if (leftBlock.empty() || rightBlock.empty())
            return fail(kGeneralFailure);
        blocks[p.vcn] = leftBlock;
        blocks[w] = rightBlock;
        // The parent's pointer to this node now leads to the right half;
        // the middle entry, before it, leads to the left one.
        sIndexPosition& parent = path[level - 1];
        const sIndexEntryRef& link = parent.entries[parent.index];
        if (link.subnode != p.vcn)
            return fail(kGeneralFailure);
        le::Store64(parent.node.data() + link.offset + link.length - 8, static_cast<uint64_t>(w));
        pending = WithSubnode(median, p.vcn);
        if (parent.vcn >= 0)
            blocks[parent.vcn] = Bytes(); // rebuilt on the next level
    }
    e = StoreIndexChange(folder, allocation, blocks, taken, records, true);
    return e != 0 ? fail(e) : 0;
}

uint16_t CKDriveNTFS::PushDownRoot(cfcb& folder)
{
    const uint32_t blockSize = GetFolderIndexBlockSize(&folder);
    const sFAttribute* rootAttribute = folder.IndexRoot();
    if (blockSize == 0 || rootAttribute == nullptr || !rootAttribute->IsResident())
        return kGeneralFailure;
    sFolderRecords records;
    uint16_t e = ReadFolderRecords(folder, records);
    if (e != 0)
        return e;
    sIndexPosition root;
    root.node = rootAttribute->data;
    if (root.node.size() < 32)
        return kGeneralFailure;
    const uint32_t first = le::Load32(root.node.data() + 16 + kIdxFirstEntry);
    const uint32_t inUse = le::Load32(root.node.data() + 16 + kIdxBytesInUse);
    if (16ull + inUse > root.node.size() || first > inUse ||
        !WalkIndexNode(root.node.data(), 16 + first, 16 + inUse, root.entries))
        return kGeneralFailure;
    const sNodeParts parts = Parts(root);
    const bool children = (root.node[16 + 12] & 1) != 0;
    // The root shrinks first, so the record has room for the block's attributes.
    Bytes value = RootValue(root.node, {}, EndEntry(0), true);
    if (!PutRootValue(records, value))
        return kGeneralFailure;
    CKHandleNTFS allocation(this, 0);
    if (folder.IndexAllocation() != nullptr && folder.IndexAllocation()->handle)
        allocation.Assign(*folder.IndexAllocation()->handle);
    const int64_t oldClusters = allocation.GetTotalClusters();
    std::vector<int64_t> taken;
    const int64_t w = TakeIndexBlock(folder, records, allocation, taken, true);
    auto fail = [&](uint16_t error) {
        if (allocation.GetTotalClusters() > oldClusters)
            FreeClusters(allocation, oldClusters);
        GiveBackIndexBitmap(records);
        return error;
    };
    if (w < 0)
        return fail(w == kBrokenBitmap ? kInvalidData : w == kDamagedIndex ? kDiskCorrupt : kDiskFull);
    std::map<int64_t, Bytes> blocks;
    blocks[w] = MakeBlock(blockSize, w, parts.entries, parts.last, children);
    if (blocks[w].empty())
        return fail(kGeneralFailure);
    le::Store64(value.data() + value.size() - 8, static_cast<uint64_t>(w));
    if (!PutRootValue(records, value))
        return fail(kGeneralFailure);
    e = StoreIndexChange(folder, allocation, blocks, taken, records, true);
    return e != 0 ? fail(e) : 0;
}

// An entry with a subtree gives way to its predecessor: the last entry of
// the deepest node down the subtree's right edge that holds one. Below that
// node the edge holds no names; when the predecessor had a subtree of its
// own, that subtree takes the edge's place and the empty edge blocks are
// given back. Blocks stay while anything names them.
uint16_t CKDriveNTFS::RemoveInnerEntry(cfcb& folder, sIndexPosition& pos)
{
    const uint32_t blockSize = GetFolderIndexBlockSize(&folder);
    if (blockSize == 0 || folder.IndexAllocation() == nullptr || !folder.IndexAllocation()->handle)
        return kGeneralFailure;
    const sIndexEntryRef& target = pos.entries[pos.index];
    std::vector<sIndexPosition> edge;
    int64_t vcn = target.subnode;
    std::vector<int64_t> seen{pos.vcn};
    while (vcn >= 0) {
        if (edge.size() >= 16 || std::find(seen.begin(), seen.end(), vcn) != seen.end())
            return kGeneralFailure;
        seen.push_back(vcn);
        edge.emplace_back();
        sIndexPosition& n = edge.back();
        n.header = kIndxHeader;
        n.node.assign(blockSize, 0);
        const uint16_t e = ReadIndexBlock(folder, vcn, n.node.data(), 2);
        if (e != 0)
            return e == kEndOfFile ? kGeneralFailure : e;
        n.vcn = vcn;
        const uint32_t first = le::Load32(n.node.data() + kIndxHeader + kIdxFirstEntry);
        const uint32_t inUse = le::Load32(n.node.data() + kIndxHeader + kIdxBytesInUse);
        if (!WalkIndexNode(n.node.data(), kIndxHeader + first, kIndxHeader + inUse, n.entries))
            return kGeneralFailure;
        vcn = n.entries.back().subnode;
    }
    size_t k = edge.size();
    for (size_t i = edge.size(); i-- > 0;)
        if (edge[i].entries.size() >= 2) {
            k = i;
            break;
        }
    std::map<int64_t, Bytes> blocks;
    std::vector<int64_t> freed;
    sNodeParts parts = Parts(pos);
    const size_t at = pos.index;
    if (k == edge.size()) {
        // Nothing below: the entry goes, and its empty subtree with it.
        parts.entries.erase(parts.entries.begin() + static_cast<std::ptrdiff_t>(at));
        for (const sIndexPosition& n : edge)
            freed.push_back(n.vcn);
    } else {
        sIndexPosition& holder = edge[k];
        sNodeParts hp = Parts(holder);
        const Bytes predecessor = hp.entries.back();
        hp.entries.pop_back();
        const int64_t below = SubnodeOf(predecessor);
        if (below >= 0 || k + 1 < edge.size()) {
            hp.last = WithSubnode(hp.last, below);
            for (size_t i = k + 1; i < edge.size(); ++i)
                freed.push_back(edge[i].vcn);
        }
        const bool children = SubnodeOf(hp.last) >= 0;
        blocks[holder.vcn] = MakeBlock(blockSize, holder.vcn, hp.entries, hp.last, children);
        parts.entries[at] = WithSubnode(predecessor, target.subnode);
    }
    Bytes node;
    if (pos.vcn >= 0) {
        node = MakeBlock(blockSize, pos.vcn, parts.entries, parts.last, (pos.node[kIndxHeader + 12] & 1) != 0);
        if (node.empty())
            return kDiskFull;
        blocks[pos.vcn] = node;
    }
    sFolderRecords records;
    if (const uint16_t e = ReadFolderRecords(folder, records); e != 0)
        return e;
    // A longer predecessor may not fit the root's record: the caller moves
    // the root down first.
    if (pos.vcn < 0 && !PutRootValue(records, RootValue(pos.node, parts.entries, parts.last,
                                                        (pos.node[16 + 12] & 1) != 0)))
        return kRootFull;
    for (const auto& [v, b] : blocks)
        if (b.empty())
            return kGeneralFailure;
    // Blocks no longer named are free in the folder's $BITMAP.
    const uint32_t unitShift = blockSize >= m_clusterSize ? m_clusterShift : 9;
    const int64_t vcnPerBlock = blockSize >> unitShift;
    for (int64_t v : freed)
        SetIndexBit(folder, records, v / vcnPerBlock, false);
    CKHandleNTFS allocation(this, 0);
    allocation.Assign(*folder.IndexAllocation()->handle);
    return StoreIndexChange(folder, allocation, blocks, {}, records, false);
}
