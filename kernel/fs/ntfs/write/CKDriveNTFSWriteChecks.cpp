// What is checked before the writer takes a place on the volume: a cluster
// is free by the volume $Bitmap only while that bitmap marks in use what
// the system files and every file in use hold, an MFT record is free by
// the $MFT's bitmap only while its header says it is not in use, and an
// index block is free by its folder's $BITMAP only while the folder's
// tree names no block the bitmap marks free. A volume where they disagree
// is damaged: writing would put new data over what is there, so every
// change is refused (1393, the disk structure is corrupted) and the user
// is told once to recover its files first; reading goes on as before.
// The checks run once a mount: the system files' runs and one pass over
// the $MFT before the first change, a folder's tree when a block of it
// may first be taken; the writer's own changes keep what they found.
#include "kernel/fs/ntfs/CKDriveNTFS.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/base/ErrorText.h"
#include "kernel/base/Events.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsIndexKeys.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/cfcb.h"

#include <algorithm>
#include <set>

using namespace ntfs;

namespace {

const char16_t kIndexNameI30[] = u"$I30";

// "NAME" (MFT record N) for a $FILE_NAME value of size bytes, MFT record N
// without one.
CKString RecordLabel(const uint8_t* fileName, size_t size, int64_t record)
{
    std::u16string text;
    if (fileName != nullptr && size >= kFnName) {
        const uint32_t n = std::min<uint32_t>(fileName[kFnNameLength], static_cast<uint32_t>(size - kFnName) / 2);
        text = u"\"";
        for (uint32_t i = 0; i < n; ++i)
            text += static_cast<char16_t>(le::Load16(fileName + kFnName + 2 * i));
        text += u"\" (";
    }
    CKString number(u"MFT record %d");
    number.FormatDec(record);
    CKString label(text.c_str());
    label += number;
    if (!text.empty())
        label += u")";
    return label;
}

} // namespace

CKString CKDriveNTFS::DescribeRecord(int64_t record)
{
    // Its long name, wherever its list puts it.
    cfcb file(this);
    const sFAttribute* name = file.Load(record, false) == 0 ? file.LongName() : nullptr;
    return name != nullptr ? RecordLabel(name->data.data(), name->data.size(), record) : RecordLabel(nullptr, 0, record);
}

uint16_t CKDriveNTFS::MarkDamaged(const CKString& what)
{
    if (m_checks.damage.IsEmpty())
        m_checks.damage = what;
    if (!m_checks.damageTold) {
        m_checks.damageTold = true;
        CKString text(u"The NTFS volume ");
        text += GetDisplayName();
        text += u" is damaged: ";
        text += m_checks.damage;
        text += u". Nothing is written to it (";
        text += GetErrorText(kDiskCorrupt);
        text += u"); recover its files first.";
        GetKernelProgress().Message(MessageClass::BadSectorsWrite, text);
    }
    return kDiskCorrupt;
}

uint16_t CKDriveNTFS::CheckBeforeWrite()
{
    if (!m_checks.systemChecked && !IsDamaged()) {
        m_checks.systemChecked = true;
        CheckSystemClusters();
    }
    return IsDamaged() ? MarkDamaged(m_checks.damage) : 0;
}

void CKDriveNTFS::CheckSystemClusters()
{
    if (!m_bitmap || !m_mft)
        return;
    const int64_t clusters = GetClusterCount();
    // The bitmap itself: whole, in clusters, a bit for every cluster.
    const int64_t needed = (clusters + 7) / 8;
    const int64_t initialized = m_bitmap->GetInitializedSize() < 0 ? m_bitmap->GetDataSize()
                                                                   : m_bitmap->GetInitializedSize();
    if (m_bitmap->IsResident() || m_bitmap->GetDataSize() < needed || initialized < needed ||
        m_bitmap->GetTotalClusters() * m_clusterSize < m_bitmap->GetDataSize()) {
        MarkDamaged(CKString(u"its volume bitmap ($Bitmap) does not cover the volume"));
        return;
    }
    auto damaged = [&](const char16_t* file, bool outside) {
        CKString text(outside ? u"the runs of " : u"its volume bitmap ($Bitmap) calls clusters of ");
        text += file;
        text += outside ? u" lie outside the volume" : u" free";
        MarkDamaged(text);
        return false;
    };
    // Clusters of a system file: inside the volume and in use.
    auto rangeInUse = [&](const char16_t* file, int64_t start, int64_t count) {
        if (start < 0 || count <= 0 || start > clusters - count)
            return damaged(file, true);
        return m_bitmap->FindFirstFreeCluster(start, start + count - 1) < 0 || damaged(file, false);
    };
    // Its runs (holes hold no clusters; only where allowed).
    auto runsInUse = [&](const char16_t* file, const CKHandleNTFS& h, bool holesAllowed) {
        for (const sDataRun& r : h.Runs()) {
            if ((r.flags & sDataRun::kSparse) != 0) {
                if (!holesAllowed)
                    return damaged(file, true);
            } else if (!rangeInUse(file, r.start, r.count)) {
                return false;
            }
        }
        return true;
    };
    if (!rangeInUse(u"the boot sector", 0, 1) || !runsInUse(u"$Bitmap", *m_bitmap, false) ||
        !runsInUse(u"$MFT", *m_mft, false) ||
        (m_mftBitmap && !m_mftBitmap->IsResident() && !runsInUse(u"the $MFT's bitmap", *m_mftBitmap, false)))
        return;
    // Where the writer puts the mirror copies of the first records.
    const int64_t mirrorBytes = static_cast<int64_t>(m_mirrorRecords) * m_recordSize;
    if (!rangeInUse(u"$MFTMirr", m_info.mirrorCluster, (mirrorBytes + m_clusterSize - 1) / m_clusterSize))
        return;
    // Every file's runs, the other system files' among them, and the
    // records the $MFT's bitmap calls free.
    CheckLiveRecords();
}

uint16_t CKDriveNTFS::CheckIndexTree(cfcb& folder)
{
    const int64_t record = folder.GetRecordNumber();
    if (std::find(m_checks.checkedIndexes.begin(), m_checks.checkedIndexes.end(), record) != m_checks.checkedIndexes.end())
        return 0;
    // "the index of its folder "NAME" (MFT record N) " and what is wrong.
    auto damaged = [&](const char16_t* fault) {
        CKString text(u"the index of its folder ");
        const sFAttribute* name = folder.LongName();
        text += name != nullptr ? RecordLabel(name->data.data(), name->data.size(), record)
                                : RecordLabel(nullptr, 0, record);
        text += u" ";
        text += fault;
        return MarkDamaged(text);
    };

    // The blocks the root names, then those each block names.
    std::vector<int64_t> pending;
    std::vector<sIndexEntryRef> entries;
    auto collect = [&](const uint8_t* node, uint32_t size, uint32_t header) {
        if (static_cast<uint64_t>(header) + 16 > size)
            return false;
        const uint32_t first = le::Load32(node + header + kIdxFirstEntry);
        const uint32_t inUse = le::Load32(node + header + kIdxBytesInUse);
        if (static_cast<uint64_t>(header) + inUse > size || first > inUse ||
            !WalkIndexNode(node, header + first, header + inUse, entries))
            return false;
        for (const sIndexEntryRef& e : entries)
            if (e.subnode >= 0)
                pending.push_back(e.subnode);
        return true;
    };
    const sFAttribute* root = folder.IndexRoot();
    if (root == nullptr || !root->IsResident() ||
        !collect(root->data.data(), static_cast<uint32_t>(root->data.size()), 16))
        return damaged(u"has a root that cannot be read");
    if (!pending.empty()) {
        const uint32_t blockSize = GetFolderIndexBlockSize(&folder);
        const sFAttribute* allocation = folder.IndexAllocation();
        const sFAttribute* bitmap = folder.FindAttribute(kBitmap, kIndexNameI30, 4);
        if (blockSize == 0 || allocation == nullptr || !allocation->handle || bitmap == nullptr)
            return damaged(u"names blocks it has no room or bitmap for");
        const uint32_t unitShift = blockSize >= m_clusterSize ? m_clusterShift : 9;
        const int64_t vcnPerBlock = blockSize >> unitShift;
        const int64_t blocks = allocation->handle->GetDataSize() / blockSize;
        // The bits of the blocks in use; bytes past the initialized size read as zeros.
        std::vector<uint8_t> bits;
        if (bitmap->IsResident()) {
            bits = bitmap->data;
        } else if (bitmap->handle) {
            const int64_t n = std::min<int64_t>(bitmap->handle->GetDataSize(), (blocks + 7) / 8);
            bits.resize(static_cast<size_t>(std::max<int64_t>(n, 0)));
            if (!bits.empty() && bitmap->handle->Read(0, static_cast<uint32_t>(bits.size()), bits.data()) != 0)
                return damaged(u"has a bitmap that cannot be read");
        }
        std::set<int64_t> seen;
        std::unique_ptr<uint8_t[]> block = GetIndexBuffer(blockSize);
        uint16_t result = 0;
        while (!pending.empty() && result == 0) {
            const int64_t vcn = pending.back();
            pending.pop_back();
            const int64_t n = vcn / vcnPerBlock;
            if (vcn % vcnPerBlock != 0 || n >= blocks) {
                result = damaged(u"names a block outside its allocation");
            } else if (!seen.insert(n).second) {
                result = damaged(u"names a block twice");
            } else if (static_cast<uint64_t>(n / 8) >= bits.size() ||
                       ((bits[static_cast<size_t>(n / 8)] >> (n % 8)) & 1) == 0) {
                result = damaged(u"names a block its bitmap calls free");
            } else if (const uint16_t e = ReadIndexBlock(folder, vcn, block.get(), 2); e != 0) {
                // A block that is none, or lies where the runs do not go;
                // the disk's own error as it is.
                result = e == kGeneralFailure || e == kEndOfFile || e == kInvalidHandle
                             ? damaged(u"names a block that is no index block")
                             : e;
            } else if (!collect(block.get(), blockSize, kIndxHeader)) {
                result = damaged(u"has a block that cannot be read");
            }
        }
        ReleaseIndexBuffer(std::move(block), blockSize);
        if (result != 0)
            return result;
    }
    m_checks.checkedIndexes.push_back(record);
    return 0;
}

void CKDriveNTFS::ForgetIndexCheck(int64_t folder)
{
    m_checks.checkedIndexes.erase(std::remove(m_checks.checkedIndexes.begin(), m_checks.checkedIndexes.end(), folder),
                           m_checks.checkedIndexes.end());
}

uint16_t CKDriveNTFS::PrepareIndexInsert(int64_t folder, const std::u16string& name, uint32_t entryLength)
{
    cfcb f(this);
    uint16_t e = f.Load(folder, true);
    if (e != 0)
        return e;
    std::vector<sIndexPosition> path;
    if ((e = DescendIndexPath(f, name.data(), static_cast<uint32_t>(name.size()), path)) != 0)
        return e;
    const sIndexPosition& leaf = path.back();
    if (leaf.equal)
        return kFileExists;
    if (leaf.vcn >= 0) {
        const uint8_t* h = leaf.node.data() + leaf.header;
        if (static_cast<uint64_t>(le::Load32(h + kIdxBytesInUse)) + entryLength <= le::Load32(h + kIdxAllocated))
            return 0;
    }
    return CheckIndexTree(f);
}

uint16_t CKDriveNTFS::PrepareIndexRemoval(int64_t folder, const std::vector<std::u16string>& names)
{
    if (std::find(m_checks.checkedIndexes.begin(), m_checks.checkedIndexes.end(), folder) != m_checks.checkedIndexes.end())
        return 0;
    cfcb f(this);
    uint16_t e = f.Load(folder, true);
    if (e != 0)
        return e;
    for (const std::u16string& name : names) {
        std::vector<sIndexPosition> path;
        if (DescendIndexPath(f, name.data(), static_cast<uint32_t>(name.size()), path) != 0)
            continue; // the removal answers for it
        const sIndexPosition& at = path.back();
        if (at.equal && at.entries[at.index].subnode >= 0)
            return CheckIndexTree(f);
    }
    return 0;
}
