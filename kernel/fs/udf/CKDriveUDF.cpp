// The UDF volume: construction, mounting and folder listing.
#include "kernel/fs/udf/CKDriveUDF.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/base/Events.h"
#include "kernel/base/EventsSink.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/fs/udf/CKEntryUDF.h"
#include "kernel/fs/udf/CKHandleUDF.h"
#include "kernel/fs/udf/UdfDescriptors.h"
#include "kernel/os/SectorTransfer.h"

#include <cstring>
#include <new>

namespace {

// A folder longer than this is read only this far.
constexpr uint64_t kMaxFolderBytes = 64ull << 20;
// The longest descriptor sequence walked.
constexpr uint32_t kMaxSequenceBlocks = 4096;
constexpr uint32_t kMaxLabelUnits = 32;

void ShowStatus(const CKString& text)
{
    if (Events* sink = GetKernelEvents())
        sink->ShowStatus(text);
}

// Builds the boot-sector values from the device and partition. Without a partition only the file
// system code and media 255 are set and the sector size stays 0.
sBootSectorInfo ValuesOf(CKPartition* partition)
{
    sBootSectorInfo v;
    std::memset(&v, 0, sizeof(v));
    v.fileSystem = FsCode::Udf;
    v.media = 255;
    if (!partition)
        return v;
    CKDevice* device = partition->GetDevice();
    v.media = device->GetKind();
    v.sectorsPerTrack = static_cast<uint16_t>(device->GetSectorsPerTrack());
    v.heads = static_cast<uint16_t>(device->GetHeads());
    v.hiddenSectors = static_cast<uint32_t>(partition->GetFirstSector());
    v.totalSectors = partition->GetSize();
    v.bytesPerSector = static_cast<uint16_t>(device->GetBytesPerSector());
    v.sectorsPerCluster = 1;
    return v;
}

} // namespace

CKDriveUDF::CKDriveUDF(CKPartition* partition) : CKDrive(nullptr, partition, nullptr, FsCode::Udf)
{
    // Must come before Mount, which takes its block size from m_info.bytesPerSector.
    m_info = ValuesOf(partition);
    // Blocks are the device's sectors, whatever their size.
    if (!partition || !IsTransferSectorSize(m_info.bytesPerSector)) {
        m_fileSystem = FsCode::Unknown;
        return;
    }
    // Mode 2 is tried only when mode 1 fails. The mode that mounted stays in m_mountMode, and Scan
    // mounts with it again.
    if (!Mount(1) && !Mount(2))
        m_fileSystem = FsCode::Unknown;
}

CKDrive* CreateUdfVolume(CKPartition* partition) { return new (std::nothrow) CKDriveUDF(partition); }

bool CKDriveUDF::SetLabel(const CKString&) { return false; }

uint64_t CKDriveUDF::GetTotalSectors()
{
    return m_partition && m_partition->GetSize() > 0 ? static_cast<uint64_t>(m_partition->GetSize())
                                                     : CKDrive::GetTotalSectors();
}

uint32_t CKDriveUDF::Reserved(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }

uint64_t CKDriveUDF::GetMinimumSize(bool) { return GetUsedSpace(); }

uint64_t CKDriveUDF::GetMaximumSize(bool) { return 0x7FFFFFFFFFFFFFFFull; }

// Fails as a whole when part of the range lies outside the partition; nothing is read partially.
uint16_t CKDriveUDF::ReadBlocks(uint64_t block, uint8_t count, void* buffer)
{
    if (count == 0)
        return kGeneralFailure;
    // The first test keeps the subtraction from wrapping. With 100 blocks, block 98 and count 3
    // fail because 3 > 2. The whole buffer is zeroed, so the caller finds no old data in it.
    if (block >= m_partBlocks || count > m_partBlocks - block) {
        std::memset(buffer, 0, static_cast<size_t>(count) * BlockBytes());
        return kSectorNotFound;
    }
    return ReadSectors(m_partStart + block, count, buffer);
}

// Mirrors the mount members into m_info, so it has to run after each change to them. The cast
// before the shift keeps the upper half: start 0x110 and length 0x2000 give 0x0000200000000110.
void CKDriveUDF::StoreValues()
{
    m_info.firstCluster = static_cast<int64_t>(m_partStart | (static_cast<uint64_t>(m_partBlocks) << 32));
    m_info.mirrorCluster = static_cast<int64_t>(m_fsdLocation | (static_cast<uint64_t>(m_fsdBlocks) << 32));
    m_info.rootEntries = m_version;
}

// Takes the first candidate that passes all checks and sets m_version from it, which the later tag
// checks depend on. The outputs are written only on success.
bool CKDriveUDF::FindAnchor(uint8_t mode, uint32_t& sequence, uint32_t& blocks)
{
    const uint64_t n = GetTotalSectors();
    const uint32_t bs = BlockBytes();
    std::vector<uint8_t> block(bs);
    uint64_t candidates[3];
    int count = 0;
    if (n > 256)
        candidates[count++] = 256;
    // Below 257 sectors N − 257 would wrap around.
    if (n > 257)
        candidates[count++] = n - 257;
    if (n > 1)
        candidates[count++] = n - 1;
    for (int i = 0; i < count; ++i) {
        const uint64_t at = candidates[i];
        // Tags hold 32-bit block numbers, so a candidate beyond that range could not be checked.
        // An unreadable candidate is passed over, not fatal.
        if (at > 0xFFFFFFFFull || ReadSectors(at, 1, block.data()) != 0)
            continue;
        const uint8_t* b = block.data();
        const uint16_t version = udf::TagVersion(b);
        if (udf::TagIdentifier(b) != udf::TagId::Anchor || version == 0 ||
            !udf::CheckTag(b, version, static_cast<uint32_t>(at), bs))
            continue;
        const uint32_t mainLength = le::Load32(b + udf::kAnchorMainLength);
        const uint32_t reserveLength = le::Load32(b + udf::kAnchorReserveLength);
        // Both sequences must have the same length in whole blocks, which is why mainLength serves
        // below for either mode. 32768 bytes in blocks of 2048 give 16 blocks.
        if (mainLength != reserveLength || mainLength == 0 || mainLength % bs != 0)
            continue;
        m_version = version;
        sequence = le::Load32(b + (mode == 1 ? udf::kAnchorMainLocation : udf::kAnchorReserveLocation));
        blocks = mainLength / bs;
        return true;
    }
    return false;
}

// Reads the sequence block by block into the partition and volume members. One unreadable or badly
// tagged block fails the whole walk, and Mount then clears the members already set. When a
// descriptor type occurs more than once, the last one counts.
bool CKDriveUDF::WalkSequence(uint32_t first, uint32_t blocks)
{
    const uint64_t n = GetTotalSectors();
    const uint32_t bs = BlockBytes();
    std::vector<uint8_t> block(bs);
    bool partition = false, volume = false;
    if (blocks > kMaxSequenceBlocks)
        blocks = kMaxSequenceBlocks;
    for (uint32_t i = 0; i < blocks; ++i) {
        const uint64_t at = static_cast<uint64_t>(first) + i;
        if (at >= n || ReadSectors(at, 1, block.data()) != 0 ||
            !udf::CheckTag(block.data(), m_version, static_cast<uint32_t>(at), bs))
            return false;
        const uint8_t* b = block.data();
        const uint16_t id = udf::TagIdentifier(b);
        if (id == udf::TagId::Partition) {
            m_partStart = le::Load32(b + udf::kPartitionStart);
            m_partBlocks = le::Load32(b + udf::kPartitionLength);
            partition = true;
        } else if (id == udf::TagId::LogicalVolume) {
            const uint32_t fsdLength = le::Load32(b + udf::kFileSetLength);
            // Block numbers are used directly as sector numbers, so a volume with another logical
            // block size cannot be mounted.
            if (le::Load32(b + udf::kLogicalBlockSize) != bs || fsdLength == 0)
                return false;
            m_fsdLocation = le::Load32(b + udf::kFileSetLocation);
            // Rounds up to whole blocks: 2049 bytes in blocks of 2048 take 2.
            m_fsdBlocks = (fsdLength + bs - 1) / bs;
            // The label: a d-string whose last byte gives its used length.
            const uint32_t used = b[udf::kVolumeIdentifier + udf::kVolumeIdentifierBytes - 1];
            CKString label;
            if (used > 0 && used < udf::kVolumeIdentifierBytes)
                udf::DecodeCharacters(b + udf::kVolumeIdentifier, used, label);
            if (label.GetLength() > kMaxLabelUnits)
                label.SetLength(kMaxLabelUnits);
            // Cleared first so that nothing of a longer label from an earlier mount remains behind
            // the new one.
            std::memset(m_info.label, 0, sizeof(m_info.label));
            std::memcpy(m_info.label, label.c_str(), label.GetLength() * sizeof(char16_t));
            // Partition maps other than a plain physical one (virtual,
            // sparable, metadata) map blocks in ways not read here.
            const uint32_t tableLength = le::Load32(b + udf::kMapTableLength);
            const uint32_t maps = le::Load32(b + udf::kMapCount);
            uint64_t at2 = udf::kMaps;
            const uint64_t end = udf::kMaps + static_cast<uint64_t>(tableLength);
            // Stops at the map count, the end of the table or the end of the block, whichever
            // comes first, so that the type and length bytes are read inside the buffer.
            for (uint32_t m = 0; m < maps && at2 + 2 <= end && at2 + 2 <= bs; ++m) {
                const uint8_t type = b[at2], length = b[at2 + 1];
                // One such map is enough: the volume still mounts, but Mount then gives it a
                // placeholder root.
                if (type != 1)
                    m_unsupported = true;
                // A zero length would keep at2 on the same map for all remaining rounds.
                if (length == 0)
                    break;
                at2 += length;
            }
            volume = true;
        } else if (id == udf::TagId::Terminating) {
            // The logical volume is checked after the loop, because a sequence may also run out
            // without a terminating descriptor.
            if (!partition || m_partBlocks == 0)
                return false;
            break;
        }
    }
    if (!partition || !volume || m_partBlocks == 0 || m_partStart >= n)
        return false;
    // The partition never reaches past the volume.
    if (m_partBlocks > n - m_partStart)
        m_partBlocks = static_cast<uint32_t>(n - m_partStart);
    return true;
}

// Gives the table an empty, read-only folder as its first entry, so that a volume whose root can't
// be read still mounts.
void CKDriveUDF::AddPlaceholderRoot()
{
    CKEntryUDF* root = new (std::nothrow) CKEntryUDF(this, nullptr);
    if (!root)
        return;
    root->flags = EntryFlag::ReadOnly | EntryFlag::Folder;
    root->SetChildren(nullptr, 0, 0);
    AddEntry(root);
}

// Turns a file entry block into an entry that is not yet in the table: the caller adds it or
// deletes it. Name, children and own index are left to the caller.
CKEntryUDF* CKDriveUDF::MakeEntry(const uint8_t* block, CKEntry* parent, uint32_t icbLocation)
{
    udf::sFileEntry fe;
    if (!udf::ParseFileEntry(block, BlockBytes(), fe))
        return nullptr;
    CKEntryUDF* e = new (std::nothrow) CKEntryUDF(this, parent);
    if (!e)
        return nullptr;
    e->flags = EntryFlag::ReadOnly | (fe.folder ? EntryFlag::Folder : 0) |
               (fe.adType == udf::AdType::Embedded ? 0x400000u : 0) | ((fe.icbFlags & 0x20) ? EntryFlag::Archive : 0) |
               ((fe.icbFlags & 0x400) ? EntryFlag::System : 0);
    e->adType = fe.adType;
    e->area = std::move(fe.area);
    e->uniqueId = fe.uniqueId;
    // A folder's length goes to folderLength, where ReadIdentifiers looks for it, and its size is
    // left alone.
    if (fe.folder)
        e->folderLength = fe.informationLength;
    else
        e->size = fe.informationLength;
    e->accessed = fe.accessed;
    e->modified = fe.modified;
    e->created = fe.created;
    // icbLocation is the block the entry was read from, startLocation the block its tag names.
    // They differ for an entry found away from its place, and the lost-item search works with that
    // difference.
    e->icbLocation = icbLocation;
    e->startLocation = udf::TagLocation(block);
    return e;
}

// Resets the volume values, finds the anchor, walks the sequence and builds a new table with just
// a root. The result tells whether the descriptors were good, not whether the root was readable.
// Old entries are deleted only once the walk has succeeded.
bool CKDriveUDF::Mount(uint8_t mode)
{
    if (mode != 1 && mode != 2)
        return false;
    m_version = 0;
    m_partStart = m_partBlocks = m_fsdLocation = m_fsdBlocks = 0;
    m_unsupported = false;
    StoreValues();
    m_mountMode = mode;
    m_modified = 0;
    const uint32_t bs = BlockBytes();
    uint32_t sequence = 0, blocks = 0;
    // The order matters: FindAnchor yields the sequence and the version that WalkSequence checks
    // tags against. Both write members as they go, so a failure clears these again and stores the
    // zeros in m_info.
    if (bs == 0 || !FindAnchor(mode, sequence, blocks) || !WalkSequence(sequence, blocks)) {
        m_version = 0;
        m_partStart = m_partBlocks = m_fsdLocation = m_fsdBlocks = 0;
        StoreValues();
        return false;
    }
    StoreValues();
    CKString status(GetKernelMessage(KernelMsg::AnalyzingVolume));
    status += m_letter > 25 ? GetLabel() : GetDisplayName();
    ShowStatus(status);
    DeleteAllEntries();

    CKEntryUDF* root = nullptr;
    if (m_unsupported) {
        CKString text(u"The UDF volume ");
        text += GetDisplayName();
        text += u" keeps its files in a virtual, sparable or metadata partition, which is not read.";
        GetKernelProgress().Message(MessageClass::NotRead, text);
    } else {
        std::vector<uint8_t> block(bs);
        // The file set location counts from the partition start, so it is read with ReadBlocks,
        // which works only after the walk has set the partition. A root ICB longer than one block
        // is refused.
        if (ReadBlocks(m_fsdLocation, 1, block.data()) == 0 &&
            udf::TagIdentifier(block.data()) == udf::TagId::FileSet &&
            udf::CheckTag(block.data(), m_version, m_fsdLocation, bs) &&
            le::Load32(block.data() + udf::kRootIcbLength) <= bs) {
            // Taken out of the buffer before the next read overwrites it.
            const uint32_t icb = le::Load32(block.data() + udf::kRootIcbLocation);
            if (ReadBlocks(icb, 1, block.data()) == 0 && udf::CheckTag(block.data(), m_version, icb, bs)) {
                root = MakeEntry(block.data(), nullptr, icb);
                if (root && !root->IsFolder()) {
                    // The entry is not in the table yet, so it is deleted here and the placeholder
                    // takes its place.
                    delete root;
                    root = nullptr;
                }
            }
        }
    }
    if (root)
        AddEntry(root);
    else
        AddPlaceholderRoot();
    ShowStatus(CKString());
    return true;
}

// Reads a folder's data in one piece and walks the identifiers in it. blockOffset is 0 for folders
// of the tree and the distance from the tagged place for found ones. Identifiers read before a bad
// one stay in ids, and both callers use them even when the result is false.
bool CKDriveUDF::ReadIdentifiers(CKEntryUDF* folder, int64_t blockOffset, std::vector<sListedId>& ids)
{
    const uint32_t bs = BlockBytes();
    uint64_t length = folder->folderLength;
    const uint64_t partitionBytes = static_cast<uint64_t>(m_partBlocks) * bs;
    // The length comes from the disk and decides the size of the buffer below, so it is cut to the
    // partition, to the folder limit and then to what the entry or its extents hold. The limit
    // also keeps the cast to 32 bits at the read lossless.
    if (length > partitionBytes)
        length = partitionBytes;
    if (length > kMaxFolderBytes)
        length = kMaxFolderBytes;
    // Made before the last cut, since the extent map that gives it belongs to the handle.
    CKHandleUDF handle(this, length, folder->adType, folder->area, folder->icbLocation, blockOffset);
    const bool embedded = folder->adType == udf::AdType::Embedded;
    if (embedded && length > folder->area.size())
        length = folder->area.size();
    if (!embedded && length > handle.Map().Length())
        length = handle.Map().Length();
    std::vector<uint8_t> data(static_cast<size_t>(length));
    if (length > 0 && handle.Read(0, static_cast<uint32_t>(length), data.data()) != 0)
        return false;
    for (uint64_t offset = 0; offset < length;) {
        // The identifier's tag names the block it was recorded in.
        uint64_t block = 0;
        if (embedded) {
            // Unshifted: the block the file entry's own tag names.
            const int64_t own = static_cast<int64_t>(folder->icbLocation) - blockOffset;
            if (own < 0)
                return false;
            block = static_cast<uint64_t>(own);
        } else {
            const sUdfExtent* e = handle.Map().Find(offset);
            // Without a recorded block there is no number to check the identifier's tag against.
            if (!e || e->zeros)
                return false;
            // With blocks of 2048, an extent at block 500 starting at offset 0 puts offset 4500 in
            // block 502.
            block = e->block + (offset - e->start) / bs;
        }
        // An identifier is given at most one block's worth of bytes, less at the end of the data.
        const uint64_t available = length - offset < bs ? length - offset : bs;
        sListedId id;
        if (block > 0xFFFFFFFFull ||
            !udf::ParseFileIdentifier(data.data() + offset, static_cast<size_t>(available), m_version,
                                      static_cast<uint32_t>(block), id.fid) ||
            (id.fid.icbLength & 0x3FFFFFFF) > bs)
            return false;
        offset += id.fid.bytes;
        // The identifier of the parent would list the folder above as a child.
        if (!(id.fid.characteristics & udf::Characteristic::Parent))
            ids.push_back(std::move(id));
    }
    return true;
}

// Lists one folder into the table; a negative index means the root. Bad entries are skipped and
// make the result false, while the good ones around them are still added.
bool CKDriveUDF::ExpandFolder(int32_t index)
{
    CKEntry* base = GetEntry(index < 0 ? 0 : static_cast<uint32_t>(index));
    if (!base)
        return false;
    // With one of these state bits set the folder is not read again, which would add its children
    // twice.
    if (base->GetState() & 0xF3)
        return true;
    if (!base->IsFolder())
        return false;
    CKEntryUDF* folder = static_cast<CKEntryUDF*>(base);
    // The lost-items folder has no data on the disk; its children come from SearchLostItems.
    if (folder->lostItems || m_partBlocks == 0)
        return true;
    std::vector<sListedId> ids;
    bool result = ReadIdentifiers(folder, 0, ids);
    const uint64_t budget = GetEntryBudget();
    const uint32_t bs = BlockBytes();
    std::vector<uint8_t> block(bs);
    for (sListedId& id : ids) {
        // A name is needed to show an entry.
        if (!id.fid.named)
            continue;
        // Checked before each entry, so the table doesn't grow past the budget. What was added
        // before stays.
        if (GetEntryCount() >= budget)
            return false;
        const uint32_t icb = id.fid.icbLocation;
        if (ReadBlocks(icb, 1, block.data()) != 0 || !udf::CheckTag(block.data(), m_version, icb, bs)) {
            result = false;
            continue;
        }
        CKEntryUDF* e = MakeEntry(block.data(), folder, icb);
        if (!e) {
            result = false;
            continue;
        }
        const uint8_t c = id.fid.characteristics;
        // Added to the flags from the file entry, so either source can make the entry a folder.
        e->flags |= ((c & udf::Characteristic::Hidden) ? EntryFlag::Hidden : 0) |
                    ((c & udf::Characteristic::Directory) ? EntryFlag::Folder : 0) |
                    ((c & udf::Characteristic::Deleted) ? EntryFlag::Deleted : 0);
        // A folder identifier over a file entry of a file keeps the file's
        // length as its folder length.
        if (e->IsFolder() && e->folderLength == 0 && e->size != 0) {
            // ReadIdentifiers goes by folderLength alone; left in size, the length would make the
            // folder look empty.
            e->folderLength = e->size;
            e->size = 0;
        }
        e->SetName(id.fid.name);
        e->SetShortName(id.fid.name);
        if (AddEntry(e) < 0)
            return false;
    }
    return result;
}
