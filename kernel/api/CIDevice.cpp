/*
 * Forwards the Device interface to one CKDevice, mostly call for call, with the device's result
 * codes handed back unchanged. What it adds is translation at the boundary: facades passed in are
 * unwrapped to kernel objects, kernel partitions and drives going out are wrapped in new facades,
 * byte vectors become pointer and length, and some kernel arguments are fixed here. It keeps no
 * state besides the device pointer, so answers come from the device anew on each call.
 */
#include "kernel/api/CIDevice.h"

#include "kernel/os/AtaIdentify.h"

#include "kernel/api/CIDrive.h"
#include "kernel/api/CIPartition.h"
#include "kernel/api/CIScanner.h"
#include "kernel/scan/scanner/CKScanner.h"
#include "kernel/scan/verify/FsVerify.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/api/FacadeAnswers.h"
#include "kernel/api/ImageRequest.h"
#include "kernel/base/UnitTransfer.h"

#include <memory>
#include <new>

CKDevice* CIDevice::KernelObjectOf(Device* device)
{
    // dynamic_cast gives null both for a null pointer and for another Device class, so a caller
    // tests one result for both.
    CIDevice* facade = dynamic_cast<CIDevice*>(device);
    return facade ? facade->m_device : nullptr;
}

// The object's address serves as the identity: two facades over one device give the same number,
// which means nothing once that device is gone or the program restarts.
int64_t CIDevice::GetId() { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(m_device)); }

CKString CIDevice::GetSystemName() { return m_device->GetSystemName(); }

CKString CIDevice::GetDisplayName() { return m_device->GetDisplayName(); }

// GetBiosInfo picks its text by number: 4 here, and 1, 2 and 3 for the BIOS name, version and
// serial below.
CKString CIDevice::GetDiskSignatureText() { return m_device->GetBiosInfo(4); }

uint32_t CIDevice::GetDiskSignature() { return m_device->GetDiskSignature(); }

CKString CIDevice::GetBiosName() { return m_device->GetBiosInfo(1); }

CKString CIDevice::GetBiosVersion() { return m_device->GetBiosInfo(2); }

CKString CIDevice::GetBiosSerial() { return m_device->GetBiosInfo(3); }

CKString CIDevice::GetPlatformName() { return m_device->GetPlatformName(); }

// Readiness is judged by the sector count alone: 0 or a negative count means not ready.
bool CIDevice::IsReady() { return m_device->GetTotalSectors() > 0; }

uint8_t CIDevice::GetRaidType() { return m_device->GetRaidType(); }

uint8_t CIDevice::GetMediaType() { return m_device->GetKind(); }

bool CIDevice::HasMbr() { return m_device->HasMbr(); }

// Only -1 means that there is no GPT header, so a header position of 0 would still count as
// present.
bool CIDevice::HasGpt() { return m_device->GetGptHeaderPosition() != -1; }

bool CIDevice::HasLdm() { return m_device->HasDynamicDatabase(); }

bool CIDevice::IsInitialized() { return m_device->IsInitialized(); }

bool CIDevice::IsLbaMode() { return m_device->GetLbaMode() != 0; }

int64_t CIDevice::GetCylinders() { return m_device->GetCylinders(); }

uint32_t CIDevice::GetTracksPerCylinder() { return m_device->GetHeads(); }

uint32_t CIDevice::GetSectorsPerTrack() { return m_device->GetSectorsPerTrack(); }

uint32_t CIDevice::GetBytesPerSector() { return m_device->GetBytesPerSector(); }

int64_t CIDevice::GetTotalSectors() { return m_device->GetTotalSectors(); }

int64_t CIDevice::GetTotalSize() { return m_device->GetTotalSectors() * m_device->GetBytesPerSector(); }

uint64_t CIDevice::GetUnallocatedSize() { return m_device->GetUnallocatedSize(); }

uint32_t CIDevice::GetPartitionCount(uint8_t filter) { return m_device->GetPartitionCount(filter); }

Part* CIDevice::GetPartition(uint32_t index, uint8_t filter)
{
    CKPartition* partition = m_device->GetPartition(index, filter);
    // Each call makes a new facade that nothing here keeps, so the caller has to delete it. Null
    // means either no such partition or no memory for the facade.
    return partition ? new (std::nothrow) CIPartition(partition) : nullptr;
}

uint32_t CIDevice::GetDriveCount() { return m_device->GetDriveCount(); }

Drive* CIDevice::GetDrive(uint32_t index)
{
    CKDrive* drive = m_device->GetDrive(index);
    return drive ? new (std::nothrow) CIDrive(drive) : nullptr;
}

uint64_t CIDevice::VerifyFileSystem(int64_t start, int64_t count, uint8_t fileSystem, bool deep, uint32_t& folders,
                                    uint32_t& files, uint64_t& size)
{
    return VerifyFileSystemArea(*m_device, start, count, fileSystem, deep, folders, files, size);
}

uint16_t CIDevice::ReadSector(int64_t sector, tVECTOR<uint8_t>& buffer)
{
    return TransferSector(m_device, true, sector, buffer);
}

uint16_t CIDevice::WriteSector(int64_t sector, tVECTOR<uint8_t>& buffer)
{
    return TransferSector(m_device, false, sector, buffer);
}

uint64_t CIDevice::FindData(int64_t first, int64_t count, tVECTOR<uint8_t>& pattern)
{
    uint16_t length = 0;
    const uint8_t* bytes = nullptr;
    // A pattern that PatternOf turns down gives 0 without a search. The length is 16 bits wide, so
    // at most 65535 bytes can be looked for.
    return PatternOf(pattern, length, bytes) ? m_device->FindDataOnDevice(first, count, length, bytes) : 0;
}

uint8_t CIDevice::CreateImage(const CKString& path, int64_t chunkSize, uint8_t compression, int64_t first, int64_t count,
                              const CKString& description, uint32_t reserved, uint8_t lockVolumes, uint32_t finish,
                              bool raw)
{
    // The range describes the whole device, from its display name to its sector count; first and
    // count are passed beside it and not checked here.
    const sImageRange range{m_device, m_device->GetDisplayName(), u"DEVICE", 0, 0, m_device->GetTotalSectors()};
    return CreateImageOfRange(range, path, chunkSize, compression, first, count, description, reserved, lockVolumes,
                              finish, raw);
}

uint8_t CIDevice::CopyFrom(int64_t first, int64_t count, Device* source, int64_t sourceFirst, bool option, bool lock,
                           bool refresh)
{
    // The source arrives as a facade, but the kernel copies between kernel objects; a null or
    // foreign source ends the call before this device is touched.
    CKDevice* from = KernelObjectOf(source);
    if (!from)
        return FacadeAnswer::NothingCopied;
    return m_device->CopyFrom(first, count, from, sourceFirst, option, lock, refresh);
}

uint32_t CIDevice::BackupPartitionTable(const CKString& path) { return m_device->BackupPartitionTable(path); }

uint32_t CIDevice::RestorePartitionTable(const CKString& path) { return m_device->RestorePartitionTable(path); }

uint8_t CIDevice::RefreshPartitionTable() { return m_device->RefreshPartitionTable(); }

uint8_t CIDevice::InitializeDisk(bool bootCode, bool clear, bool setSignature, int32_t signature)
{
    // The last two arguments are fixed, so callers of the facade cannot choose them.
    return m_device->InitializeDisk(bootCode, clear, setSignature, signature, nullptr, false);
}

uint8_t CIDevice::ConvertGptToMbr(bool bootCode, bool setSignature, int32_t signature)
{
    return m_device->ConvertGptToMbr(bootCode, setSignature, signature);
}

uint8_t CIDevice::InitializeGptDisk(bool reservedPartition, bool bootCode, bool setSignature, int32_t signature)
{
    return m_device->InitializeGptDisk(reservedPartition, bootCode, setSignature, signature);
}

uint8_t CIDevice::CreatePartition(int64_t start, int64_t size, uint8_t fileSystem, uint8_t partitionType,
                                  bool ignoreAlignment, bool wipe, uint8_t letter)
{
    return m_device->CreatePartition(start, size, fileSystem, partitionType, ignoreAlignment, wipe, letter);
}

uint8_t CIDevice::RestorePartition(Drive* found, bool checkBootSectors, uint8_t letter)
{
    // A null Drive goes on as a null kernel object; the device, not the facade, decides what that
    // means.
    return m_device->RestorePartition(found != nullptr ? CIDrive::KernelObjectOf(found) : nullptr, checkBootSectors,
                                      letter);
}

uint8_t CIDevice::FormatPartition(int64_t start, uint8_t fileSystem, uint8_t sectorsPerCluster, const CKString* label,
                                  bool quick)
{
    // The device gets a text and not a pointer, so a null label and an empty one look the same to
    // it.
    return m_device->FormatPartition(start, fileSystem, sectorsPerCluster, label != nullptr ? *label : CKString(), quick);
}

uint8_t CIDevice::SetPartitionType(int64_t start, uint8_t fileSystem, uint8_t partitionType)
{
    return m_device->SetPartitionType(start, fileSystem, partitionType);
}

uint8_t CIDevice::ResizeExtendedPartition(int64_t start, int64_t size, bool ignoreAlignment)
{
    return m_device->ResizeExtendedPartition(start, size, ignoreAlignment);
}

// Like the calls around it that take start, this names the partition by position, not by the index
// GetPartition uses.
uint8_t CIDevice::SetActivePartition(int64_t start) { return m_device->SetActivePartition(start); }

uint8_t CIDevice::DeletePartition(int64_t start) { return m_device->DeletePartition(start); }

uint8_t CIDevice::DeleteExtendedPartition(bool deleteLogicals)
{
    return m_device->DeleteExtendedPartition(deleteLogicals);
}

// The mode and the three numbers after the range change nothing: the
// partition view passes 0 and 1, 1, 0.
uint8_t CIDevice::FillSectors(uint8_t, tVECTOR<uint8_t>& pattern, int64_t first, int64_t count, uint32_t, uint32_t,
                              uint32_t)
{
    uint16_t length = 0;
    const uint8_t* bytes = nullptr;
    // An empty pattern is allowed here, unlike one PatternOf turns down: it reaches the device as
    // null bytes with length 0. Only a non-empty pattern that cannot be converted is answered 3.
    if (pattern.GetCount() != 0 && !PatternOf(pattern, length, bytes))
        return 3;
    return m_device->FillSectors(bytes, length, first, count);
}

uint32_t CIDevice::GetScanDataInfo(const CKString& path, CKDateTime& date, CKString& deviceText, int64_t& size,
                                   bool& deviceScan)
{
    return m_device->GetScanDataInfo(path, date, deviceText, size, deviceScan);
}

// The device's second argument is left null here and in SaveScanData; the facade offers callers no
// way to supply it.
uint32_t CIDevice::LoadScanData(const CKString& path) { return m_device->LoadScanData(path, nullptr); }

uint32_t CIDevice::SaveScanData(const CKString& path) { return m_device->SaveScanData(path, nullptr); }

Scanner* CIDevice::CreateScanner()
{
    try {
        // The unique_ptr holds the engine until CIScanner takes it over, so the engine is freed if
        // the second allocation fails.
        std::unique_ptr<CKScanner> engine(new CKScanner(m_device));
        return new CIScanner(std::move(engine));
    } catch (...) {
        // Both allocations may throw; the exception stops here and the caller sees null.
        return nullptr;
    }
}

uint32_t CIDevice::GetStripeSize() { return m_device->GetStripeSize(); }

uint32_t CIDevice::GetBusPosition(bool& ata, bool& primary, bool& master)
{
    return m_device->GetBusPosition(ata, primary, master);
}

uint32_t CIDevice::GetIdentifyInfo(CKString& model, CKString& serial, CKString& firmware, uint64_t& capacity,
                                   uint8_t& ataVersion, CKString& ataStandard, uint8_t& smartSupport,
                                   uint8_t& offlineStatus, uint8_t& selfTestStatus, uint16_t& offlineTime,
                                   uint8_t& offlineCapability, uint16_t& smartCapability, uint8_t& errorLogging,
                                   uint8_t& shortTestTime, uint8_t& extendedTestTime, uint8_t& conveyanceTestTime)
{
    sAtaIdentifyInfo info;
    const uint32_t result = m_device->GetIdentifyInfo(info);
    // The fields are copied whatever the result is, so the caller's variables are overwritten on
    // failure too, and the result must be looked at before they are used.
    model = info.model;
    serial = info.serial;
    firmware = info.firmware;
    capacity = info.capacity;
    ataVersion = info.ataVersion;
    ataStandard = info.ataStandard;
    smartSupport = info.smartSupport;
    offlineStatus = info.offlineStatus;
    selfTestStatus = info.selfTestStatus;
    offlineTime = info.offlineTime;
    offlineCapability = info.offlineCapability;
    smartCapability = info.smartCapability;
    errorLogging = info.errorLogging;
    shortTestTime = info.shortTestTime;
    extendedTestTime = info.extendedTestTime;
    conveyanceTestTime = info.conveyanceTestTime;
    return result;
}

uint32_t CIDevice::GetSmartAttributeIds(tVECTOR<uint8_t>& ids) { return m_device->GetSmartAttributeIds(ids); }

uint32_t CIDevice::GetSmartAttribute(uint8_t id, CKString& name, uint8_t& value, uint8_t& worst, uint8_t& threshold,
                                     bool& advisory, bool& offline, uint8_t& status, uint64_t& raw)
{
    return m_device->GetSmartAttribute(id, name, value, worst, threshold, advisory, offline, status, raw);
}
