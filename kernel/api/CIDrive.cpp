/*
 * Serves one volume to callers by forwarding to the kernel volume, adding null checks, buffer
 * checks and integer conversions where the two sides differ. Sector and cluster transfers build a
 * SectorMover that names the volume, direction, start and count, then pass it with the buffer to
 * TransferUnit; boot sectors take their own path through a whole-sector buffer. Requests about the
 * device, the image or saved scan data go through the volume's partition and have a fixed answer
 * when there is none. Folders, devices, partitions and searches are returned as new facades that
 * nothing here keeps track of.
 */
#include "kernel/api/CIDrive.h"

#include "kernel/api/CIDevice.h"
#include "kernel/api/CIFolder.h"
#include "kernel/api/CIPartition.h"
#include "kernel/api/CISearch.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/api/FacadeAnswers.h"
#include "kernel/api/ImageRequest.h"
#include "kernel/base/UnitTransfer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The boot-sector slots of a volume take exactly this many bytes.
constexpr uint32_t kBootSectorBytes = 512;

} // namespace

CKDrive* CIDrive::KernelObjectOf(Drive* drive)
{
    // The cast gives null both for a null argument and for a Drive of another class, so one test
    // covers both cases.
    CIDrive* facade = dynamic_cast<CIDrive*>(drive);
    return facade ? facade->m_drive : nullptr;
}

// The id is the address of the kernel volume, so two facades over one volume give the same id. It
// means nothing once that volume object is gone.
int64_t CIDrive::GetId() { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(m_drive)); }

CKString CIDrive::GetName() { return m_drive->GetName(); }

CKString CIDrive::GetDisplayName() { return m_drive->GetDisplayName(); }

CKString CIDrive::GetGuidName() { return m_drive->GetGuidName(); }

CKString CIDrive::GetLabel() { return m_drive->GetLabel(); }

// The label is written like any change of the volume: inside a write.
bool CIDrive::SetLabel(const CKString& label)
{
    // The result is kept in a variable so that EndWrite also runs when SetLabel fails; returning
    // early would leave the write open.
    m_drive->BeginWrite();
    const bool ok = m_drive->SetLabel(label);
    m_drive->EndWrite();
    return ok;
}

CKString CIDrive::GetSerialNumber() { return m_drive->GetSerialNumber(); }

bool CIDrive::IsReady() { return m_drive->IsReady(); }

bool CIDrive::HasNoPartition() { return m_drive->GetPartition() == nullptr; }

bool CIDrive::IsPrimary() { return m_drive->IsPrimary(); }

int64_t CIDrive::GetFirstSector() { return m_drive->GetFirstSector(); }

// Taken from the hidden-sector field of the boot sector, unlike GetFirstSector, which asks the
// volume itself; the two need not agree.
int64_t CIDrive::GetBootSectorOffset() { return m_drive->GetBootSectorInfo().hiddenSectors; }

int64_t CIDrive::GetPartitionSectorCount() { return m_drive->GetPartitionSectorCount(); }

// Sector numbers outside the volume are the device's: a FAT volume counts
// 512-byte units inside whatever its sectors are.
uint64_t CIDrive::GetTotalSectors() { return m_drive->GetDeviceSectorCount(); }

uint64_t CIDrive::GetTotalSize() { return m_drive->GetTotalSize(); }

uint16_t CIDrive::GetBytesPerSector() { return static_cast<uint16_t>(m_drive->GetBytesPerSector()); }

// Bytes per cluster are derived, not stored: 8 sectors of 512 bytes give 4096.
uint32_t CIDrive::GetBytesPerCluster() { return m_drive->GetSectorsPerCluster() * m_drive->GetBytesPerSector(); }

uint64_t CIDrive::GetFreeSpace() { return m_drive->GetFreeSpace(); }

uint64_t CIDrive::GetUsedSpace() { return m_drive->GetUsedSpace(); }

uint64_t CIDrive::GetLastCluster() { return m_drive->GetLastCluster(); }

uint8_t CIDrive::GetFileSystem() { return m_drive->GetFileSystem(); }

uint8_t CIDrive::GetPartitionType()
{
    // A volume the system lists on no partition has no table entry.
    const CKPartition* partition = m_drive->GetPartition();
    // Zero therefore stands for a volume without a partition.
    return partition ? partition->GetPartitionType() : 0;
}

uint8_t CIDrive::GetDriveType() { return m_drive->GetDriveType(); }

// The answer is the volume's current mount mode; the facade keeps no table state of its own.
uint8_t CIDrive::GetActiveTable() { return m_drive->GetMountMode(); }

bool CIDrive::Mount(uint8_t mode) { return m_drive->Mount(mode); }

bool CIDrive::IsScanned(uint8_t& mode) { return m_drive->IsScanned(mode); }

uint8_t CIDrive::Scan(uint8_t mode) { return m_drive->Scan(mode); }

bool CIDrive::IsModified() { return m_drive->IsModified(); }

Folder* CIDrive::GetRootFolder()
{
    // Entry 0 is the root, the same rule CIFolder::IsRoot tests. Null comes back if the volume has
    // no such entry or the allocation fails.
    CKEntry* root = m_drive->GetEntry(0);
    return root ? new (std::nothrow) CIFolder(root) : nullptr;
}

// A volume's sector numbers count its sector unit (the FAT driver's are
// 512-byte units whatever the volume's sectors are).
uint16_t CIDrive::ReadSector(int64_t sector, tVECTOR<uint8_t>& buffer)
{
    // The signed number also goes to TransferUnit unchanged, because the cast for the mover would
    // turn -1 into a huge sector number.
    SectorMover<CKDrive, uint64_t> mover(m_drive, true, static_cast<uint64_t>(sector), 1);
    return TransferUnit(true, true, sector, m_drive->GetSectorUnit(), buffer, mover);
}

uint16_t CIDrive::WriteSector(int64_t sector, tVECTOR<uint8_t>& buffer)
{
    // Same path as ReadSector with the direction flag false in both calls; the two must agree.
    SectorMover<CKDrive, uint64_t> mover(m_drive, false, static_cast<uint64_t>(sector), 1);
    return TransferUnit(false, true, sector, m_drive->GetSectorUnit(), buffer, mover);
}

uint16_t CIDrive::ReadBootSector(bool primary, tVECTOR<uint8_t>& buffer)
{
    // The volume reads a whole sector of its own; the caller gets its
    // first 512 bytes, where the boot record lies.
    std::vector<uint8_t> sector(std::max<uint32_t>(kBootSectorBytes, m_drive->GetSectorUnit()), 0);
    // SetSize is not tested by itself; the HoldsUnit check that follows catches a vector that did
    // not get its 512 bytes.
    buffer.SetSize(kBootSectorBytes);
    if (!HoldsUnit(buffer, kBootSectorBytes))
        return kInsufficientBuffer;
    // The read goes to the local vector because the volume fills a whole sector: with 4096-byte
    // units it would run past the caller's 512 bytes.
    const uint16_t result = m_drive->ReadBootSector(primary, sector.data());
    // The copy is made after a failed read too, so the caller must look at the result before using
    // the bytes.
    std::memcpy(buffer.GetBlock(0), sector.data(), kBootSectorBytes);
    return result;
}

uint16_t CIDrive::WriteBootSector(bool primary, tVECTOR<uint8_t>& buffer, bool toDisk)
{
    // The volume takes a whole sector: a shorter vector would be read past
    // its end.
    if (!HoldsUnit(buffer, kBootSectorBytes))
        return kInsufficientBuffer;
    const uint32_t unit = m_drive->GetSectorUnit();
    // The caller's bytes go straight through when they cover a whole sector: a unit of 512, or a
    // 4096-byte unit with a 4096-byte vector. A 512-byte vector for a 4096-byte unit takes the
    // merge below.
    if (unit <= kBootSectorBytes || HoldsUnit(buffer, unit))
        return m_drive->WriteBootSector(primary, buffer.GetBlock(0), toDisk);
    // 512 bytes for a larger sector: the rest of the sector stays as it is.
    std::vector<uint8_t> sector(unit, 0);
    // The present sector is fetched just for a write to disk; otherwise the bytes after the first
    // 512 are passed on as zeros.
    if (toDisk) {
        const uint16_t error = m_drive->ReadBootSector(primary, sector.data());
        // Stop before writing: without the old contents, the write would put zeros over the rest
        // of the sector.
        if (error != 0)
            return error;
    }
    // Must come after the read, which would otherwise overwrite the caller's new 512 bytes.
    std::memcpy(sector.data(), buffer.GetBlock(0), kBootSectorBytes);
    return m_drive->WriteBootSector(primary, sector.data(), toDisk);
}

uint16_t CIDrive::ReadCluster(int64_t cluster, tVECTOR<uint8_t>& buffer) { return TransferCluster(true, cluster, buffer); }

uint16_t CIDrive::WriteCluster(int64_t cluster, tVECTOR<uint8_t>& buffer)
{
    return TransferCluster(false, cluster, buffer);
}

uint16_t CIDrive::TransferCluster(bool read, int64_t cluster, tVECTOR<uint8_t>& buffer)
{
    // A cluster in the volume's sector units; more than one transfer's
    // count of them is refused.
    const uint32_t bytes = m_drive->GetSectorsPerCluster() * m_drive->GetBytesPerSector();
    // The unit can be smaller than the volume's sector. With 8 sectors of 4096 bytes and a
    // 512-byte unit, a cluster is 32768 / 512 = 64 units.
    const uint32_t unit = m_drive->GetSectorUnit();
    const uint32_t sectors = bytes / unit;
    // The count is passed as a uint8_t, so 256 units (128 KB in 512-byte units) would wrap to 0.
    // Zero units means a cluster smaller than one unit, or no cluster size at all.
    if (sectors == 0 || sectors > 255)
        return kInsufficientBuffer;
    SectorMover<CKDrive, uint64_t> mover(m_drive, read, m_drive->ClusterToSector(static_cast<uint64_t>(cluster)),
                                         static_cast<uint8_t>(sectors));
    // The buffer size is computed from the units moved, so it matches the mover's count. The
    // second flag is false here and true in the sector calls.
    return TransferUnit(read, false, cluster, sectors * unit, buffer, mover);
}

bool CIDrive::IsClusterFree(uint64_t cluster) { return m_drive->IsClusterFree(cluster); }

uint64_t CIDrive::GetLastUsedCluster() { return m_drive->GetLastUsedCluster(); }

uint64_t CIDrive::FindData(int64_t first, int64_t count, tVECTOR<uint8_t>& pattern)
{
    uint16_t length = 0;
    const uint8_t* bytes = nullptr;
    // Negative values are refused before the casts below, which would make them enormous.
    // PatternOf fills length and bytes, so it has to succeed before they are used; a refused call
    // answers 0.
    if (first < 0 || count < 0 || !PatternOf(pattern, length, bytes))
        return 0;
    return m_drive->FindData(static_cast<uint64_t>(first), static_cast<uint64_t>(count), length, bytes);
}

uint8_t CIDrive::CreateImage(const CKString& path, int64_t chunkSize, uint8_t compression, int64_t first, int64_t count,
                             const CKString& description, uint32_t reserved, uint8_t lockVolumes, uint32_t finish,
                             bool raw)
{
    CKPartition* partition = m_drive->GetPartition();
    if (!partition)
        return 1;
    // The range describes the whole partition, with its device, type, start and size, while first
    // and count are handed on separately and unchecked.
    const sImageRange range{partition->GetDevice(),     m_drive->GetDisplayName(),
                            u"DRIVE",                    partition->GetPartitionType(),
                            partition->GetFirstSector(), partition->GetSize()};
    return CreateImageOfRange(range, path, chunkSize, compression, first, count, description, reserved, lockVolumes,
                              finish, raw);
}

bool CIDrive::Lock() { return m_drive->Lock(); }

bool CIDrive::Dismount() { return m_drive->Dismount(); }

bool CIDrive::Unlock() { return m_drive->Unlock(); }

bool CIDrive::ChangeLetter(uint8_t letter) { return m_drive->ChangeLetter(letter); }

Device* CIDrive::GetDevice()
{
    CKPartition* partition = m_drive->GetPartition();
    // A new facade on each call, so two calls give two objects over the same device.
    return partition ? new (std::nothrow) CIDevice(partition->GetDevice()) : nullptr;
}

Part* CIDrive::GetPartition()
{
    CKPartition* partition = m_drive->GetPartition();
    return partition ? new (std::nothrow) CIPartition(partition) : nullptr;
}

Search* CIDrive::CreateSearch()
{
    CKSearch* engine = CKSearch::CKSearchForDrive(m_drive);
    if (!engine)
        return nullptr;
    Search* search = new (std::nothrow) CISearch(engine);
    // Until a CISearch exists, the engine belongs to this method, so a failed allocation must free
    // it here.
    if (!search)
        delete engine;
    return search;
}

// The saved states belong to the partition's device; a volume without a
// partition has none.
uint32_t CIDrive::LoadScanData(const CKString& path)
{
    // For callers that need just the count: the reason is received in a local variable and
    // dropped.
    ScanDataFault fault = ScanDataFault::None;
    return LoadScanData(path, fault);
}

uint32_t CIDrive::LoadScanData(const CKString& path, ScanDataFault& fault)
{
    CKPartition* partition = m_drive->GetPartition();
    CKDevice* device = partition ? partition->GetDevice() : nullptr;
    // A volume without partition keeps no saved state of its own.
    fault = ScanDataFault::NoRecord;
    // NoRecord is set first so that a volume without a device returns 0 with a reason; with a
    // device, the call gets the pointer and can replace it.
    return device ? device->LoadScanData(path, m_drive, &fault) : 0;
}

uint32_t CIDrive::SaveScanData(const CKString& path)
{
    CKPartition* partition = m_drive->GetPartition();
    CKDevice* device = partition ? partition->GetDevice() : nullptr;
    // Without a device nothing is saved, and the answer is 0.
    return device ? device->SaveScanData(path, m_drive) : 0;
}

uint64_t CIDrive::GetMinimumSize() { return m_drive->GetMinimumSize(false); }

uint64_t CIDrive::GetMaximumSize() { return m_drive->GetMaximumSize(false); }

uint64_t CIDrive::SectorToCluster(uint64_t sector) { return m_drive->SectorToCluster(sector); }

// The result is in the same sector numbering that ReadSector takes; TransferCluster uses this
// conversion to find where a cluster starts.
uint64_t CIDrive::ClusterToSector(uint64_t cluster) { return m_drive->ClusterToSector(cluster); }

bool CIDrive::BuildBootSector(tVECTOR<uint8_t>& sector, uint64_t& copySector)
{
    return m_drive->BuildBootSector(sector, copySector);
}
