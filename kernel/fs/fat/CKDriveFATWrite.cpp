// The FAT volume: write mode and the path-based file interface the kernel
// file layer writes through.
#include "kernel/fs/fat/CKDriveFAT.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/base/ErrorText.h"
#include "kernel/base/Events.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/fat/CKFatFolder.h"
#include "kernel/fs/fat/CKHandleFAT.h"
#include "kernel/fs/fat/FatChainAllocation.h"
#include "kernel/fs/fat/FatNames.h"

#include <cstring>
#include <memory>
#include <vector>

// What OpenFile hands out: the file's data and where its short slot lies.
struct sFatOpenFile {
    std::unique_ptr<CKHandleFAT> handle;
    uint64_t position = 0;
    uint32_t firstCluster = 0;
    uint64_t slotSector = 0; // volume sector holding the short slot
    uint32_t slotOffset = 0; // its byte offset in that sector
    // Bytes a write is about to fill as the file grows to take them: the
    // growth leaves them to it rather than zeroing them first.
    uint64_t fillFrom = 0;
    uint64_t fillTo = 0;
};

namespace {

constexpr uint8_t kMaxWriteDepth = 254;
// A file of 4 GiB or more does not fit a FAT size field.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;
// The attribute bits a created entry may carry.
constexpr uint8_t kCreateAttributes = fat::kAttrReadOnly | fat::kAttrHidden | fat::kAttrSystem | fat::kAttrFolder |
                                      fat::kAttrArchive;

sFatOpenFile* Record(KDriveFileHandle handle) { return static_cast<sFatOpenFile*>(handle); }

// Why a call on an open file cannot go on (outside write mode, or without a
// handle); 0 when it can.
uint16_t OpenFileRefusal(uint32_t writeDepth, KDriveFileHandle handle)
{
    if (writeDepth == 0)
        return kAccessDenied;
    return handle == nullptr ? kInvalidHandle : 0;
}

// The components after "NAME:\" (a drive letter or volume number); false
// when the path has no such start or holds an empty component.
bool SplitPath(const CKString& path, std::vector<CKString>& components)
{
    components.clear();
    const int32_t slash = path.Find(u'\\');
    if (slash < 2 || path[static_cast<uint32_t>(slash) - 1] != u':')
        return false;
    uint32_t n = path.GetLength();
    if (n > static_cast<uint32_t>(slash) + 1 && path[n - 1] == u'\\')
        --n; // one trailing backslash names the same folder
    uint32_t i = static_cast<uint32_t>(slash) + 1;
    while (i < n) {
        uint32_t end = i;
        while (end < n && path[end] != u'\\')
            ++end;
        CKString component(path);
        component.Mid(static_cast<uint16_t>(i), static_cast<uint16_t>(end - i));
        components.push_back(component);
        i = end + 1;
    }
    return true;
}

// Zeros over bytes [from, to) of a file's data. Clusters a file grows into
// still hold what their last owner left there (a deleted file's bytes):
// every tool reading the file would show them.
uint16_t WriteZeros(CKHandleFAT& handle, uint64_t from, uint64_t to)
{
    constexpr uint64_t kChunk = 1u << 20;
    if (from >= to)
        return 0;
    const std::vector<uint8_t> zeros(static_cast<size_t>(to - from < kChunk ? to - from : kChunk), 0);
    uint16_t error = 0;
    for (uint64_t at = from; at < to;) {
        const uint32_t n = static_cast<uint32_t>(to - at < kChunk ? to - at : kChunk);
        if (const uint16_t w = handle.Write(at, n, zeros.data()))
            error = w;
        at += n;
    }
    return error;
}

void StoreTimes(fat::sFatDirEntry& e, const CKDateTime& created, const CKDateTime& accessed,
                const CKDateTime& modified)
{
    fat::StoreDosDateTime(e.createdDate, e.createdTime, created.ToDosDateTime());
    fat::StoreDosDateTime(e.accessedDate, nullptr, accessed.ToDosDateTime());
    fat::StoreDosDateTime(e.modifiedDate, e.modifiedTime, modified.ToDosDateTime());
}

} // namespace

void CKDriveFAT::BeginWrite()
{
    // Allocation needs the disk's own free count.
    if (m_writeDepth == 0 && m_freeCountStale)
        CountFreeClusters();
    if (m_writeDepth < kMaxWriteDepth)
        ++m_writeDepth;
    m_modified = 1;
}

void CKDriveFAT::EndWrite()
{
    if (m_writeDepth == 0)
        return;
    --m_writeDepth;
    m_modified = 1;
    if (m_writeDepth != 0)
        return;
    // A failed flush keeps the changed FAT sectors cached (and marked), so
    // the next flush writes them; they are only dropped once on the disk.
    const uint16_t error = FlushFat();
    m_pendingFlushError = error;
    if (error == 0) {
        m_table.DropCache();
        return;
    }
    CKString text(GetKernelMessage(KernelMsg::WriteSectorError));
    text.FormatStr(GetErrorText(error));
    text.FormatDec(static_cast<int64_t>(m_geometry.reservedSectors));
    text.FormatStr(GetDisplayName());
    GetKernelProgress().Message(MessageClass::BadSectorsWrite, text);
}

uint16_t CKDriveFAT::ResolveParent(const CKString& path, std::unique_ptr<CKFatFolder>& folder, CKString& name)
{
    std::vector<CKString> components;
    if (!SplitPath(path, components))
        return kInvalidDrive;
    const bool fixedRoot = m_geometry.code != FsCode::Fat32;
    folder.reset(new CKFatFolder(this, fixedRoot, fixedRoot ? 0 : m_geometry.rootCluster));
    uint16_t error = folder->Load();
    if (error != 0)
        return error;
    name = CKString();
    for (size_t i = 0; i < components.size(); ++i) {
        if (components[i].IsEmpty())
            return kInvalidName;
        if (i + 1 == components.size()) {
            name = components[i];
            break;
        }
        sFatSlotMatch match;
        if (!folder->Find(components[i], match) || (match.entry.attributes & fat::kAttrFolder) == 0)
            return kPathNotFound;
        const uint32_t cluster = fat::StartCluster(match.entry);
        if (!IsCluster(cluster))
            return kPathNotFound;
        folder.reset(new CKFatFolder(this, false, cluster));
        if ((error = folder->Load()) != 0)
            return error;
    }
    return 0;
}

uint16_t CKDriveFAT::ResolveFile(const CKString& path, std::unique_ptr<CKFatFolder>& folder, sFatSlotMatch& match)
{
    CKString name;
    const uint16_t error = ResolveParent(path, folder, name);
    if (error != 0)
        return error;
    if (name.IsEmpty())
        return kInvalidName;
    if (!folder->Find(name, match))
        return kFileNotFound;
    return (match.entry.attributes & fat::kAttrFolder) != 0 ? kInvalidName : 0;
}

bool CKDriveFAT::FileExists(const CKString& path, bool folder)
{
    std::unique_ptr<CKFatFolder> parent;
    CKString name;
    if (ResolveParent(path, parent, name) != 0)
        return false;
    if (name.IsEmpty())
        return folder; // the root
    sFatSlotMatch match;
    if (!parent->Find(name, match))
        return false;
    return ((match.entry.attributes & fat::kAttrFolder) != 0) == folder;
}

uint16_t CKDriveFAT::OpenReadHandle(const CKString& path, CKHandle*& handle, CKDateTime& created)
{
    handle = nullptr;
    std::unique_ptr<CKFatFolder> parent;
    CKString name;
    const uint16_t error = ResolveParent(path, parent, name);
    if (error == kInvalidDrive || error == kPathNotFound || error == kInvalidName)
        return kFileNotFound;
    if (error != 0)
        return error;
    const bool fixedRoot = m_geometry.code != FsCode::Fat32;
    if (name.IsEmpty()) {
        handle = new CKHandleFAT(this, 0, true, fixedRoot, false, fixedRoot ? 0 : m_geometry.rootCluster);
        created = CKDateTime();
        return 0;
    }
    sFatSlotMatch match;
    if (!parent->Find(name, match))
        return kFileNotFound;
    const bool folder = (match.entry.attributes & fat::kAttrFolder) != 0;
    handle = new CKHandleFAT(this, folder ? 0 : le::Load32(match.entry.size), folder, false, false,
                             fat::StartCluster(match.entry));
    created.FromDosDateTime(fat::PackDosDateTime(match.entry.createdDate, match.entry.createdTime));
    return 0;
}

uint16_t CKDriveFAT::WriteNewFolderCluster(const fat::sFatDirEntry& entry, uint32_t parentCluster)
{
    const uint32_t c = m_geometry.sectorsPerCluster;
    std::vector<uint8_t> data(static_cast<size_t>(c) * fat::kSectorBytes, 0);
    fat::sFatDirEntry dot = entry;
    std::memcpy(dot.name, ".          ", 11);
    le::Store32(dot.size, 0);
    fat::sFatDirEntry dotdot = dot;
    dotdot.name[1] = '.';
    fat::SetStartCluster(dotdot, parentCluster);
    std::memcpy(data.data(), &dot, sizeof(dot));
    std::memcpy(data.data() + fat::kSlotBytes, &dotdot, sizeof(dotdot));
    return WriteVolume(ClusterToSector(fat::StartCluster(entry)), c, data.data());
}

uint16_t CKDriveFAT::CreateFile(const CKString& path, uint64_t size, uint32_t attributes, const CKDateTime& created,
                                const CKDateTime& accessed, const CKDateTime& modified)
{
    if (const uint16_t refused = WriteRefusal())
        return refused;
    std::unique_ptr<CKFatFolder> parent;
    CKString name;
    uint16_t error = ResolveParent(path, parent, name);
    if (error != 0)
        return error;
    if (!fat::IsValidLongName(name))
        return kInvalidName;
    sFatSlotMatch existing;
    if (parent->Find(name, existing))
        return kFileExists;
    const bool folder = (attributes & fat::kAttrFolder) != 0;
    if (!folder && size > kMaxFileSize)
        return kDiskFull;

    // Slots: the short one, after the long-name pieces when the name needs them.
    uint8_t shortName[11];
    bool needsLong = false;
    bool numbered = fat::MakeShortName(name, 0, shortName, needsLong);
    if (!numbered && parent->IsShortNameTaken(shortName)) {
        // No entry has the name (Find saw none), yet its 8.3 bytes are
        // taken: by the volume label. The file gets a generated short name.
        numbered = true;
        needsLong = true;
    }
    const uint32_t longSlots = needsLong ? fat::LongNameSlotCount(name.GetLength()) : 0;

    // Data: a folder its first cluster, a file what its size needs (an empty
    // file none).
    const uint64_t clusterBytes = static_cast<uint64_t>(m_geometry.sectorsPerCluster) * fat::kSectorBytes;
    const uint64_t bytes = folder ? clusterBytes : size;
    const uint64_t clusters = (bytes + clusterBytes - 1) / clusterBytes;
    if (clusters > m_table.GetFreeCount())
        return kDiskFull;
    uint64_t position = 0;
    if ((error = parent->FindFreeSlots(longSlots + 1, static_cast<uint32_t>(clusters), position)) != 0)
        return error;
    uint32_t first = 0;
    if (bytes != 0 && (error = ResizeClusterChain(m_table, first, bytes, static_cast<uint32_t>(clusterBytes),
                                                  nullptr)) != 0) {
        if (first != 0)
            ResizeClusterChain(m_table, first, 0, static_cast<uint32_t>(clusterBytes), nullptr);
        return error;
    }

    // A generated short name carries a number: the first cluster, or the
    // next one not taken in this folder.
    if (numbered) {
        uint32_t number = first;
        for (uint32_t tries = 0; tries < 0x10000; ++tries, ++number) {
            fat::GenerateShortName(name, number, shortName);
            if (!parent->IsShortNameTaken(shortName))
                break;
        }
    }

    fat::sFatDirEntry entry;
    std::memset(&entry, 0, sizeof(entry));
    std::memcpy(entry.name, shortName, 11);
    entry.attributes = static_cast<uint8_t>(attributes & kCreateAttributes);
    StoreTimes(entry, created, accessed, modified);
    fat::SetStartCluster(entry, first);
    le::Store32(entry.size, folder ? 0 : static_cast<uint32_t>(size));
    if (folder) {
        const uint32_t parentCluster = parent->IsFixedRoot() || parent->GetFirstCluster() == m_geometry.rootCluster
                                           ? 0
                                           : parent->GetFirstCluster();
        if ((error = WriteNewFolderCluster(entry, parentCluster)) != 0) {
            ResizeClusterChain(m_table, first, 0, static_cast<uint32_t>(clusterBytes), nullptr);
            return error;
        }
    }

    // A file created with a size reads as zeros until it is written.
    if (!folder && size != 0) {
        CKHandleFAT data(this, size, false, false, false, first);
        if ((error = WriteZeros(data, 0, size)) != 0) {
            ResizeClusterChain(m_table, first, 0, static_cast<uint32_t>(clusterBytes), nullptr);
            return error;
        }
    }

    std::vector<uint8_t> slots(static_cast<size_t>(longSlots + 1) * fat::kSlotBytes);
    if (longSlots > 0)
        fat::BuildLongNameSlots(name, fat::ShortNameChecksum(shortName), slots.data());
    std::memcpy(slots.data() + static_cast<size_t>(longSlots) * fat::kSlotBytes, &entry, sizeof(entry));
    error = parent->WriteNewSlots(position, slots.data(), longSlots + 1);
    if (error != 0 && first != 0)
        ResizeClusterChain(m_table, first, 0, static_cast<uint32_t>(clusterBytes), nullptr);
    return error;
}

uint16_t CKDriveFAT::OpenFile(const CKString& path, KDriveFileHandle& handle)
{
    if (handle != nullptr)
        return kInvalidHandle;
    if (const uint16_t refused = WriteRefusal())
        return refused;
    std::unique_ptr<CKFatFolder> parent;
    sFatSlotMatch match;
    uint16_t error = ResolveFile(path, parent, match);
    if (error != 0)
        return error;
    std::unique_ptr<sFatOpenFile> file(new sFatOpenFile);
    if (!parent->SlotLocation(match.shortSlot, file->slotSector, file->slotOffset))
        return kDataError;
    file->firstCluster = fat::StartCluster(match.entry);
    file->handle.reset(new CKHandleFAT(this, le::Load32(match.entry.size), false, false, false, file->firstCluster));
    handle = file.release();
    return 0;
}

uint16_t CKDriveFAT::UpdateShortSlot(const sFatOpenFile& file, uint64_t size, uint32_t firstCluster)
{
    uint8_t sector[fat::kSectorBytes];
    uint16_t error = ReadSectors(file.slotSector, 1, sector);
    if (error != 0)
        return error;
    fat::sFatDirEntry e;
    std::memcpy(&e, sector + file.slotOffset, sizeof(e));
    le::Store32(e.size, static_cast<uint32_t>(size));
    fat::SetStartCluster(e, firstCluster);
    std::memcpy(sector + file.slotOffset, &e, sizeof(e));
    return WriteVolume(file.slotSector, 1, sector);
}

uint16_t CKDriveFAT::GetFileTime(KDriveFileHandle handle, CKDateTime& time)
{
    if (const uint16_t refused = OpenFileRefusal(m_writeDepth, handle))
        return refused;
    const sFatOpenFile& file = *Record(handle);
    uint8_t sector[fat::kSectorBytes];
    const uint16_t error = ReadSectors(file.slotSector, 1, sector);
    if (error != 0)
        return error;
    fat::sFatDirEntry e;
    std::memcpy(&e, sector + file.slotOffset, sizeof(e));
    time.FromDosDateTime(fat::PackDosDateTime(e.createdDate, e.createdTime));
    return 0;
}

uint16_t CKDriveFAT::SetFileSize(KDriveFileHandle handle, uint64_t size)
{
    if (const uint16_t refused = OpenFileRefusal(m_writeDepth, handle))
        return refused;
    if (size > kMaxFileSize)
        return kDiskFull;
    sFatOpenFile& file = *Record(handle);
    const uint64_t oldSize = file.handle->GetLength();
    const uint32_t clusterBytes = m_geometry.sectorsPerCluster * fat::kSectorBytes;
    // The chain first: the recorded size never claims clusters the chain
    // does not have, and a shorter size gives its clusters back.
    uint32_t first = file.firstCluster;
    uint16_t error = ResizeClusterChain(m_table, first, size, clusterBytes, nullptr);
    if (error != 0) {
        if (error == kDiskFull)
            ResizeClusterChain(m_table, first, oldSize, clusterBytes, nullptr);
        return error;
    }
    if (size <= oldSize) {
        if ((error = UpdateShortSlot(file, size, first)) != 0)
            return error;
        file.firstCluster = first;
        file.handle->SetLength(size);
        file.handle->Rebuild(first);
        return 0;
    }
    file.firstCluster = first;
    file.handle->SetLength(size);
    file.handle->Rebuild(first);
    // What the file grows by reads as zeros before the entry claims it, but
    // for the bytes a write is about to fill.
    const uint64_t keepFrom = file.fillFrom > oldSize ? file.fillFrom : oldSize;
    const uint64_t keepTo = file.fillTo < size ? file.fillTo : size;
    if (keepFrom < keepTo) {
        if ((error = WriteZeros(*file.handle, oldSize, keepFrom)) == 0)
            error = WriteZeros(*file.handle, keepTo, size);
    } else {
        error = WriteZeros(*file.handle, oldSize, size);
    }
    if (error == 0 && (error = UpdateShortSlot(file, size, first)) == 0)
        return 0;
    // The file stays as its entry has it.
    ResizeClusterChain(m_table, first, oldSize, clusterBytes, nullptr);
    file.firstCluster = first;
    file.handle->SetLength(oldSize);
    file.handle->Rebuild(first);
    return error;
}

uint16_t CKDriveFAT::GetFileSize(KDriveFileHandle handle, uint64_t& size)
{
    if (const uint16_t refused = OpenFileRefusal(m_writeDepth, handle))
        return refused;
    size = Record(handle)->handle->GetLength();
    return 0;
}

uint16_t CKDriveFAT::SetFilePointer(KDriveFileHandle handle, uint64_t position)
{
    if (const uint16_t refused = OpenFileRefusal(m_writeDepth, handle))
        return refused;
    Record(handle)->position = position;
    return 0;
}

uint16_t CKDriveFAT::GetFilePointer(KDriveFileHandle handle, uint64_t& position)
{
    if (const uint16_t refused = OpenFileRefusal(m_writeDepth, handle))
        return refused;
    position = Record(handle)->position;
    return 0;
}

uint16_t CKDriveFAT::ReadFile(KDriveFileHandle handle, uint32_t count, void* buffer)
{
    if (const uint16_t refused = OpenFileRefusal(m_writeDepth, handle))
        return refused;
    sFatOpenFile& file = *Record(handle);
    const uint16_t error = file.handle->Read(file.position, count, buffer);
    const uint64_t length = file.handle->GetLength();
    file.position = file.position + count < length && file.position + count >= file.position ? file.position + count
                                                                                             : length;
    return error;
}

uint16_t CKDriveFAT::WriteFile(KDriveFileHandle handle, uint32_t count, const void* data)
{
    if (const uint16_t refused = OpenFileRefusal(m_writeDepth, handle))
        return refused;
    sFatOpenFile& file = *Record(handle);
    const uint64_t oldSize = file.handle->GetLength();
    if (file.position + count > oldSize) {
        file.fillFrom = file.position;
        file.fillTo = file.position + count;
        const uint16_t error = SetFileSize(handle, file.position + count);
        file.fillFrom = file.fillTo = 0;
        if (error != 0)
            return error;
    }
    const uint16_t error = file.handle->Write(file.position, count, data);
    // A write that fails leaves the file as long as it was: the clusters it
    // grew into go back, and its entry keeps the old size.
    if (error != 0 && file.handle->GetLength() > oldSize)
        SetFileSize(handle, oldSize);
    const uint64_t length = file.handle->GetLength();
    file.position = file.position + count < length ? file.position + count : length;
    return error;
}

uint16_t CKDriveFAT::CloseFile(KDriveFileHandle handle)
{
    if (const uint16_t refused = OpenFileRefusal(m_writeDepth, handle))
        return refused;
    delete Record(handle);
    return 0;
}

uint16_t CKDriveFAT::DeleteFile(const CKString& path, bool folder)
{
    if (const uint16_t refused = WriteRefusal())
        return refused;
    if (folder)
        return kInvalidFunction;
    std::unique_ptr<CKFatFolder> parent;
    sFatSlotMatch match;
    uint16_t error = ResolveFile(path, parent, match);
    if (error != 0)
        return error;
    std::vector<uint8_t> slots(static_cast<size_t>(match.slotCount) * fat::kSlotBytes);
    for (uint32_t i = 0; i < match.slotCount; ++i) {
        const uint8_t* slot = parent->SlotAt(match.firstSlot + static_cast<uint64_t>(i) * fat::kSlotBytes);
        if (slot == nullptr)
            return kDataError;
        std::memcpy(slots.data() + static_cast<size_t>(i) * fat::kSlotBytes, slot, fat::kSlotBytes);
        slots[static_cast<size_t>(i) * fat::kSlotBytes] = fat::kSlotDeleted;
    }
    if ((error = parent->WriteSlots(match.firstSlot, slots.data(), match.slotCount)) != 0)
        return error;
    const uint32_t first = fat::StartCluster(match.entry);
    if (IsCluster(first) && (error = FreeClusterChain(m_table, first)) != 0) {
        FlushFat();
        return error;
    }
    return FlushFat();
}
