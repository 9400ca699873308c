// The saved state of a volume (the base record of the drive scan data) and
// the checks that keep a damaged or crafted state file from being trusted.
#include "kernel/volumes/CKDrive.h"

#include "kernel/devices/CKDevice.h"
#include "kernel/volumes/CKFile.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/os/SectorTransfer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

bool IsPowerOfTwoUpTo128(uint32_t v) { return v >= 1 && v <= 128 && (v & (v - 1)) == 0; }

bool IsKnownCode(uint8_t code) { return IsVolumeFileSystem(code) || code == FsCode::Unknown; }

} // namespace

bool CKDrive::SaveState(CKFile& file)
{
    // The boot-sector values are written as held (136 bytes, fixed layout).
    uint8_t values[sizeof(sBootSectorInfo)];
    std::memcpy(values, &m_info, sizeof(values));
    return file.Write(&m_fileSystem, 1) == 0 && file.Write(values, sizeof(values)) == 0 &&
           file.Write(&m_mountMode, 1) == 0 && file.Write(&m_scanMode, 1) == 0;
}

bool CKDrive::CheckStateValues(uint8_t fileSystem, const sBootSectorInfo& v, uint8_t mountMode, uint8_t scanMode)
{
    if (!IsKnownCode(fileSystem) || mountMode < 1 || mountMode > 2 || scanMode > 2)
        return false;
    bool terminated = false;
    for (char16_t unit : v.label)
        terminated = terminated || unit == 0;
    if (!terminated)
        return false;
    if (fileSystem == FsCode::Unknown)
        return v.sectorsPerCluster == 0 || IsPowerOfTwoUpTo128(v.sectorsPerCluster);
    // Every value a driver divides by or sizes a read with must be usable.
    if (v.fileSystem != fileSystem || !IsPowerOfTwoUpTo128(v.sectorsPerCluster) || v.totalSectors <= 0)
        return false;
    switch (fileSystem) {
    case FsCode::Fat12:
    case FsCode::Fat16:
    case FsCode::Fat32:
        return IsTransferSectorSize(v.bytesPerSector) && v.reservedSectors >= 1 && v.fatCount >= 1 && v.sectorsPerFat >= 1 &&
               mountMode <= v.fatCount;
    case FsCode::Ntfs:
        return IsTransferSectorSize(v.bytesPerSector) && v.recordSize >= 1 && v.indexSize >= 1 && v.firstCluster >= 0 &&
               v.mirrorCluster >= 0;
    case FsCode::Cdfs:
        return v.bytesPerSector == 2048;
    default: // UDF: the device's sector size
        return IsTransferSectorSize(v.bytesPerSector);
    }
}

bool CKDrive::ReadStateRecord(CKFile& file, sStateRecord& record)
{
    uint8_t values[sizeof(sBootSectorInfo)];
    if (file.Read(&record.fileSystem, 1) != 0 || file.Read(values, sizeof(values)) != 0 ||
        file.Read(&record.mountMode, 1) != 0 || file.Read(&record.scanMode, 1) != 0)
        return false;
    std::memcpy(&record.values, values, sizeof(record.values));
    return true;
}

bool CKDrive::LoadState(CKFile& file)
{
    sStateRecord record;
    if (!ReadStateRecord(file, record))
        return false;
    const uint8_t fileSystem = record.fileSystem;
    const sBootSectorInfo& info = record.values;
    const uint8_t mountMode = record.mountMode;
    const uint8_t scanMode = record.scanMode;
    if (!CheckStateValues(fileSystem, info, mountMode, scanMode))
        return false;
    // A state of another volume (another file system, sector size, or more
    // sectors than the partition holds) is not this volume's.
    if (fileSystem != m_fileSystem)
        return false;
    if (fileSystem != FsCode::Unknown && m_info.bytesPerSector != 0 && info.bytesPerSector != m_info.bytesPerSector)
        return false;
    // A volume whose own boot sector claims more than its partition holds
    // (a cut or damaged table) saves that figure too: its state may claim
    // as much as the volume does, never more.
    const int64_t room = m_partition ? std::max<int64_t>(m_partition->GetSize(), m_info.totalSectors) : 0;
    if (m_partition && fileSystem != FsCode::Unknown &&
        info.bytesPerSector == m_partition->GetBytesPerSector() && info.totalSectors > room)
        return false;
    m_info = info;
    m_mountMode = mountMode;
    m_scanMode = scanMode;
    m_modified = 0;
    return true;
}

bool CKDrive::CheckSavedEntryLinks(const sSavedEntryLinks* links, uint32_t count)
{
    if (count == 0)
        return true;
    if (!links || count > static_cast<uint32_t>(INT32_MAX))
        return false;
    const int64_t n = count;
    for (uint32_t i = 0; i < count; ++i) {
        const sSavedEntryLinks& e = links[i];
        if (e.ownIndex != static_cast<int32_t>(i))
            return false;
        if (e.parentIndex != -1 && (e.parentIndex < 0 || e.parentIndex >= n || e.parentIndex == e.ownIndex))
            return false;
        if (e.firstChildIndex == -1 || e.firstChildIndex == -2) {
            if (e.childCount != 0 || e.folderCount != 0)
                return false;
            continue;
        }
        if (!e.folder || e.firstChildIndex < 0 || e.childCount == 0 || e.folderCount > e.childCount ||
            static_cast<int64_t>(e.firstChildIndex) + e.childCount > n)
            return false;
        // Only folders have children, and a run holds its folders first, as
        // a listing sorts them: walks and releases go into the folder part
        // of a run only.
        for (uint32_t c = 0; c < e.childCount; ++c) {
            const sSavedEntryLinks& child = links[static_cast<uint32_t>(e.firstChildIndex) + c];
            if (child.parentIndex != e.ownIndex || child.folder != (c < e.folderCount))
                return false;
        }
    }
    // Every entry with a parent lies in that parent's children run: one
    // outside it would keep pointing at the parent once the run is released
    // and the parent deleted with it.
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t p = links[i].parentIndex;
        if (p < 0)
            continue;
        const sSavedEntryLinks& parent = links[static_cast<uint32_t>(p)];
        if (parent.firstChildIndex < 0 || static_cast<int64_t>(i) < parent.firstChildIndex ||
            static_cast<int64_t>(i) >= static_cast<int64_t>(parent.firstChildIndex) + parent.childCount)
            return false;
    }
    // No entry may be its own ancestor: paths walk up the parents.
    std::unique_ptr<uint8_t[]> state(new (std::nothrow) uint8_t[count]());
    if (!state)
        return false;
    enum : uint8_t { kUnseen = 0, kOnPath = 1, kRooted = 2 };
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = i;
        while (state[at] == kUnseen) {
            state[at] = kOnPath;
            if (links[at].parentIndex < 0)
                break;
            at = static_cast<uint32_t>(links[at].parentIndex);
        }
        if (state[at] == kOnPath && links[at].parentIndex >= 0)
            return false; // came back to an entry of this walk
        for (at = i; state[at] == kOnPath; at = static_cast<uint32_t>(links[at].parentIndex)) {
            state[at] = kRooted;
            if (links[at].parentIndex < 0)
                break;
        }
    }
    return true;
}
