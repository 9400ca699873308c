// The $I30 index of folders as the writer changes it: lookup, insert into
// the leaf a name belongs in, removal from a leaf. Every node is walked
// with its lengths checked before anything is read or written.
#include "kernel/fs/ntfs/CKDriveNTFS.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/fs/ntfs/write/NtfsFolderRecords.h"
#include "kernel/fs/ntfs/write/NtfsRecordEdit.h"
#include "kernel/fs/ntfs/cfcb.h"

#include <cstring>

using namespace ntfs;

namespace {

// Counts the root: a descent visits at most 16 nodes, and a subnode below the sixteenth is an
// error.
constexpr uint32_t kMaxDepth = 16;
const char16_t kI30[] = u"$I30";

} // namespace


// Loads the table that name comparison uses on the first call and keeps it for the later ones. It
// takes 131072 bytes, two for each of 65536 characters.
const NtfsUpCase& CKDriveNTFS::UpCase()
{
    if (!m_upcaseLoaded) {
        // Set before the read, so a failed load is not tried again and m_upcase keeps what it
        // held.
        m_upcaseLoaded = true;
        CKHandleNTFS h(this, 0);
        std::vector<uint8_t> table(131072);
        if (OpenAttribute(10, kData, nullptr, 0, h, IsStrict()) && h.GetDataSize() >= 131072 &&
            h.Read(0, 131072, table.data()) == 0)
            m_upcase.Assign(table.data(), static_cast<uint32_t>(table.size()));
    }
    return m_upcase;
}

// For callers that need only the last node. After an error pos may hold the node where the descent
// stopped, so the result must be checked before pos is used.
uint16_t CKDriveNTFS::DescendIndex(cfcb& folder, const char16_t* name, uint32_t length, sIndexPosition& pos)
{
    std::vector<sIndexPosition> path;
    const uint16_t e = DescendIndexPath(folder, name, length, path);
    if (!path.empty())
        pos = std::move(path.back());
    return e;
}

// Goes from the root to the node that holds the name or, if there is none, to the leaf where it
// belongs. The path keeps a copy of each node on the way, root first, which a split needs to reach
// the parents.
uint16_t CKDriveNTFS::DescendIndexPath(cfcb& folder, const char16_t* name, uint32_t length,
                                       std::vector<sIndexPosition>& path)
{
    path.clear();
    path.emplace_back();
    sIndexPosition* at = &path.back();
    const sFAttribute* root = folder.IndexRoot();
    if (root == nullptr || !root->IsResident())
        return kGeneralFailure;
    // The root is a resident value, not a block. Its position gets no vcn here, and later code
    // tells it from a block by a negative vcn.
    at->node = root->data;
    const NtfsUpCase& upcase = UpCase();
    for (uint32_t depth = 0;; ++depth) {
        sIndexPosition& pos = *at;
        const uint8_t* n = pos.node.data();
        const uint32_t size = static_cast<uint32_t>(pos.node.size());
        // The header has to lie inside the node before its fields can be read.
        if (pos.header + 16 > size)
            return kGeneralFailure;
        const uint32_t first = le::Load32(n + pos.header + kIdxFirstEntry);
        const uint32_t inUse = le::Load32(n + pos.header + kIdxBytesInUse);
        // The sum is made in 64 bits, so a huge count from a damaged node cannot wrap round and
        // pass. Only then are the entries walked, each with its length checked.
        if (static_cast<uint64_t>(pos.header) + inUse > size || first > inUse ||
            !WalkIndexNode(n, pos.header + first, pos.header + inUse, pos.entries))
            return kGeneralFailure;
        pos.index = FindInNode(pos.entries, upcase, name, length, pos.equal);
        const sIndexEntryRef& e = pos.entries[pos.index];
        // The descent ends at a match, which may be in an inner node, or at an entry with nothing
        // below it. Callers tell the two apart by pos.equal.
        if (pos.equal || e.subnode < 0)
            return 0;
        if (depth + 1 >= kMaxDepth)
            return kGeneralFailure;
        const uint32_t blockSize = GetFolderIndexBlockSize(&folder);
        if (blockSize == 0)
            return kGeneralFailure;
        std::vector<uint8_t> block(blockSize);
        const uint16_t r = ReadIndexBlock(folder, e.subnode, block.data(), 2);
        // A subnode beyond the end of the allocation is a damaged tree, not an ordinary end of
        // file.
        if (r != 0)
            return r == kEndOfFile ? kGeneralFailure : r;
        // Compared with each node so far, so a block that points to itself or back to one above it
        // is caught before it joins the path.
        for (const sIndexPosition& p : path)
            if (p.vcn == e.subnode)
                return kGeneralFailure; // a loop
        const int64_t vcn = e.subnode;
        path.emplace_back();
        // Taken again after each growth of the path, since the vector may move its elements and
        // leave the old pointer dangling.
        at = &path.back();
        at->vcn = vcn;
        at->node.swap(block);
        at->header = kIndxHeader;
    }
}

uint16_t CKDriveNTFS::LookupName(int64_t folder, const char16_t* name, uint32_t length, uint64_t& reference,
                                 std::vector<uint8_t>* key)
{
    cfcb f(this);
    uint16_t e = f.Load(folder, true);
    if (e != 0)
        return e;
    sIndexPosition pos;
    if ((e = DescendIndex(f, name, length, pos)) != 0)
        return e;
    // The descent also succeeds without a match, so a missing name has to be told here.
    if (!pos.equal)
        return kFileNotFound;
    const sIndexEntryRef& r = pos.entries[pos.index];
    reference = r.reference;
    if (key != nullptr)
        key->assign(r.key, r.key + r.keyLength);
    return 0;
}

// Takes the block in its plain form, without fixups, and refuses one that is not valid for its vcn
// before anything reaches the disk.
uint16_t CKDriveNTFS::WriteIndexBlock(cfcb& folder, int64_t vcn, const uint8_t* block)
{
    const uint32_t size = GetFolderIndexBlockSize(&folder);
    const sFAttribute* allocation = folder.IndexAllocation();
    if (block == nullptr || size == 0 || allocation == nullptr || !allocation->handle || vcn < 0 ||
        !IsValidIndexRecord(block, size, vcn))
        return kGeneralFailure;
    // The fixups replace bytes at the sector ends, so they go into a copy and the caller's block
    // stays readable.
    std::vector<uint8_t> copy(block, block + size);
    if (PrepareFixups(copy.data(), size) == 0)
        return kGeneralFailure;
    // A vcn counts clusters if a block fills at least one, else units of 512 bytes. With 512-byte
    // sectors and blocks of 4096 bytes, vcn 3 on 4096-byte clusters starts at sector 24, while vcn
    // 8 on 65536-byte clusters starts at sector 8.
    const uint32_t unitShift = size >= m_clusterSize ? m_clusterShift : 9;
    return allocation->handle->WriteSectors((vcn << unitShift) >> m_sectorShift, size >> m_sectorShift, copy.data());
}

// Reads the images an index change may have to edit: the base record and, where they differ from
// it, the holders of the root and of the bitmap. A record with two of these roles is read once, so
// there are never two images of it to overwrite each other.
uint16_t CKDriveNTFS::ReadFolderRecords(cfcb& folder, sFolderRecords& records)
{
    records = sFolderRecords();
    const sFAttribute* root = folder.IndexRoot();
    const std::vector<int64_t>& table = folder.RecordTable();
    if (root == nullptr || !root->IsResident() || table.empty() || root->firstRecord >= table.size())
        return kGeneralFailure;
    records.base = table[0];
    records.rootHolder = table[root->firstRecord];
    records.baseImage.resize(m_recordSize);
    uint16_t flags = 0, mask = 0;
    uint16_t e = ReadFileRecord(records.base, records.baseImage.data(), true, &mask, &flags);
    if (e != 0)
        return e;
    // An extension record counts only when it names this base.
    auto readExtension = [&](int64_t record, std::vector<uint8_t>& image) -> uint16_t {
        image.resize(m_recordSize);
        const uint16_t r = ReadFileRecord(record, image.data(), true, &mask, &flags);
        if (r != 0)
            return r;
        return RecordOf(le::Load64(image.data() + kRecBaseReference)) != records.base ? kGeneralFailure : 0;
    };
    if (records.rootHolder != records.base && (e = readExtension(records.rootHolder, records.holderImage)) != 0)
        return e;
    const sFAttribute* bitmap = folder.FindAttribute(kBitmap, kI30, 4);
    // Without a bitmap the base record stands in as its holder.
    records.bitmapHolder = bitmap != nullptr && bitmap->firstRecord < table.size() ? table[bitmap->firstRecord] : records.base;
    if (records.bitmapHolder != records.base && records.bitmapHolder != records.rootHolder &&
        (e = readExtension(records.bitmapHolder, records.bitmapImage)) != 0)
        return e;
    const uint8_t* image = records.RootImage();
    const uint32_t at = FindAttributeByName(image, m_recordSize, kIndexRoot, kI30, 4);
    return at == 0 || image[at + kAttrNonResident] != 0 ? kGeneralFailure : 0;
}

// Changes the image in memory only; the caller writes it. False means no resident root or no room
// for the value.
bool CKDriveNTFS::PutRootValue(sFolderRecords& records, const std::vector<uint8_t>& value)
{
    uint8_t* image = records.RootImage();
    const uint32_t at = FindAttributeByName(image, m_recordSize, kIndexRoot, kI30, 4);
    if (at == 0 || image[at + kAttrNonResident] != 0 ||
        !ResizeResidentValue(image, m_recordSize, at, static_cast<uint32_t>(value.size())))
        return false;
    // The value's offset is read after the resize, from the attribute as it is now.
    std::memcpy(image + at + le::Load16(image + at + kAttrValueOffset), value.data(), value.size());
    return true;
}

// The changed node back: a block as it is, the root through the record
// that holds it.
uint16_t CKDriveNTFS::StoreIndexNode(cfcb& folder, sIndexPosition& pos, const std::vector<uint8_t>& node)
{
    if (pos.vcn >= 0)
        return WriteIndexBlock(folder, pos.vcn, node.data());
    sFolderRecords records;
    if (const uint16_t e = ReadFolderRecords(folder, records); e != 0)
        return e;
    // InsertIndexKey takes this code for a root that has outgrown its record and answers by moving
    // the entries down.
    if (!PutRootValue(records, node))
        return kDiskFull;
    return WriteMftRecord(records.rootHolder, records.RootImage());
}

uint16_t CKDriveNTFS::InsertIndexEntry(int64_t folder, uint64_t reference, const std::vector<uint8_t>& key)
{
    // The first try may push the root down once; the repeat runs without that right, so the
    // recursion ends.
    const uint16_t e = InsertIndexKey(folder, reference, key, true);
    // A change given up part way may leave the tree and bitmap apart.
    if (e != 0)
        ForgetIndexCheck(folder);
    return e;
}

uint16_t CKDriveNTFS::InsertIndexKey(int64_t folder, uint64_t reference, const std::vector<uint8_t>& key,
                                     bool mayPushDown)
{
    // The key is a $FILE_NAME value: its fixed part and at most 255 characters of two bytes. The
    // length byte is checked against the key's real size below, so a name of 5 needs 10 bytes
    // after the fixed part.
    if (key.size() < kFnName || key.size() > kFnName + 2 * 255)
        return kGeneralFailure;
    const uint32_t n = key[kFnNameLength];
    if (kFnName + 2 * n > key.size())
        return kGeneralFailure;
    std::vector<char16_t> name(n);
    for (uint32_t i = 0; i < n; ++i)
        name[i] = static_cast<char16_t>(le::Load16(key.data() + kFnName + 2 * i));
    cfcb f(this);
    uint16_t e = f.Load(folder, true);
    if (e != 0)
        return e;
    std::vector<sIndexPosition> path;
    if ((e = DescendIndexPath(f, name.data(), n, path)) != 0)
        return e;
    sIndexPosition& pos = path.back();
    if (pos.equal)
        return kFileExists;
    const std::vector<uint8_t> entry = MakeIndexEntry(reference, key.data(), static_cast<uint32_t>(key.size()), -1);
    const uint32_t len = static_cast<uint32_t>(entry.size());
    std::vector<uint8_t> node = pos.node;
    uint8_t* h = node.data() + pos.header;
    const uint32_t inUse = le::Load32(h + kIdxBytesInUse);
    const uint32_t allocated = le::Load32(h + kIdxAllocated);
    // The new entry takes the place of the first one that sorts after it, at the latest that of
    // the end entry, which stays last.
    const uint32_t at = pos.entries[pos.index].offset;
    const uint32_t end = pos.header + inUse;
    if (pos.vcn >= 0) {
        // A block has a fixed size, so an entry that does not fit splits it. The split reports
        // kRootFull when the root has no room for the key it is handed.
        if (static_cast<uint64_t>(inUse) + len > allocated)
        {
            e = SplitAndInsert(f, path, entry);
            if (e != kRootFull)
                return e;
            if (!mayPushDown || (e = PushDownRoot(f)) != 0)
                return e == 0 ? kDiskFull : e;
            // Starts over with the folder loaded afresh, because f and the path describe the tree
            // before the push down.
            return InsertIndexKey(folder, reference, key, false);
        }
    } else {
        // The root has no spare room of its own: its value grows by exactly the new entry, and the
        // allocated count with it.
        node.resize(node.size() + len);
        // The resize may have moved the buffer, so the pointer is taken again; the offsets stay
        // good.
        h = node.data() + pos.header;
        le::Store32(h + kIdxAllocated, allocated + len);
    }
    std::memmove(node.data() + at + len, node.data() + at, end - at);
    std::memcpy(node.data() + at, entry.data(), len);
    le::Store32(h + kIdxBytesInUse, inUse + len);
    e = StoreIndexNode(f, pos, node);
    // Only a root that does not fit is worth another try; an error from a block, or from the
    // repeat, goes back as it is.
    if (e != kDiskFull || pos.vcn >= 0 || !mayPushDown)
        return e;
    // The root no longer fits its record: its entries move down into a
    // block of their own, and the insert runs again from the top.
    if ((e = PushDownRoot(f)) != 0)
        return e;
    return InsertIndexKey(folder, reference, key, false);
}

uint16_t CKDriveNTFS::RemoveIndexEntry(int64_t folder, const char16_t* name, uint32_t length, int64_t record)
{
    cfcb f(this);
    uint16_t e = f.Load(folder, true);
    if (e != 0)
        return e;
    sIndexPosition pos;
    if ((e = DescendIndex(f, name, length, pos)) != 0)
        return e;
    // The record must match too, so a name that now belongs to another file is not removed.
    if (!pos.equal || RecordOf(pos.entries[pos.index].reference) != record)
        return kFileNotFound;
    const sIndexEntryRef& r = pos.entries[pos.index];
    // An entry with a subnode cannot just be cut out, since the names below it would be lost with
    // it.
    if (r.subnode >= 0) {
        e = RemoveInnerEntry(f, pos);
        if (e != kRootFull)
            return e;
        // A longer name takes the root's key than its record has room
        // for: the root's entries move down into a block first, and the
        // removal runs again there.
        if ((e = PushDownRoot(f)) != 0)
            return e;
        cfcb again(this);
        if ((e = again.Load(folder, true)) != 0 || (e = DescendIndex(again, name, length, pos)) != 0)
            return e;
        // After the push down the entry must be in a block and still have its subnode; anything
        // else means the tree is not as expected.
        if (!pos.equal || pos.vcn < 0 || pos.entries[pos.index].subnode < 0 ||
            RecordOf(pos.entries[pos.index].reference) != record)
            return kGeneralFailure;
        e = RemoveInnerEntry(again, pos);
        // kRootFull is a signal between the index methods, so a second one leaves as kDiskFull.
        return e == kRootFull ? kDiskFull : e;
    }
    std::vector<uint8_t> node = pos.node;
    uint8_t* h = node.data() + pos.header;
    const uint32_t inUse = le::Load32(h + kIdxBytesInUse);
    const uint32_t end = pos.header + inUse;
    // Closes the gap and clears the tail. With entries ending at 400 and a 96-byte entry at 200,
    // the 104 bytes from 296 move to 200, and 304 to 399 become zero.
    std::memmove(node.data() + r.offset, node.data() + r.offset + r.length, end - r.offset - r.length);
    std::memset(node.data() + end - r.length, 0, r.length);
    le::Store32(h + kIdxBytesInUse, inUse - r.length);
    // The root's value shrinks with its entries, while a block keeps its size and gains free room.
    if (pos.vcn < 0) {
        le::Store32(h + kIdxAllocated, le::Load32(h + kIdxAllocated) - r.length);
        node.resize(node.size() - r.length);
    }
    // A leaf left with only its end entry is stored like that; nodes are not merged here.
    return StoreIndexNode(f, pos, node);
}

// No name anywhere: every node down the chain of end entries holds only
// its end entry.
bool CKDriveNTFS::IsIndexEmpty(cfcb& folder)
{
    // A name of length zero leads down the end entries when the nodes hold nothing else.
    const char16_t none = 0;
    std::vector<sIndexPosition> path;
    // An index that cannot be walked counts as not empty, so damage is not mistaken for an empty
    // folder.
    if (DescendIndexPath(folder, &none, 0, path) != 0)
        return false;
    for (const sIndexPosition& p : path)
        if (p.entries.size() != 1)
            return false;
    return true;
}

uint16_t CKDriveNTFS::UpdateIndexSizes(int64_t folder, const char16_t* name, uint32_t length, int64_t record,
                                       int64_t allocated, int64_t dataSize)
{
    cfcb f(this);
    uint16_t e = f.Load(folder, true);
    if (e != 0)
        return e;
    sIndexPosition pos;
    if ((e = DescendIndex(f, name, length, pos)) != 0)
        return e;
    if (!pos.equal || RecordOf(pos.entries[pos.index].reference) != record)
        return kFileNotFound;
    // The key keeps its length: only its two size fields change.
    const uint32_t key = pos.entries[pos.index].offset + kIeKey;
    std::vector<uint8_t> node = pos.node;
    // The fields lie at bytes 40 and 48 of the key, in a leaf and in an inner node alike. As no
    // length changes, no split or push down can be needed.
    le::Store64(node.data() + key + 40, static_cast<uint64_t>(allocated));
    le::Store64(node.data() + key + 48, static_cast<uint64_t>(dataSize));
    return StoreIndexNode(f, pos, node);
}
