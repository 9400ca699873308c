#include "kernel/volumes/CKDrive.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/os/SectorTransfer.h"

#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/PowerOfTwo.h"
#include "kernel/os/VirtualDeviceIds.h"
#include "kernel/os/VolumeHelpers.h"

#include <cstring>

namespace {


// "%x-%x": the high and low 16 bits in upper-case hex, each at least 4 digits.
CKString SplitHex(uint32_t value)
{
    CKString text(u"%x-%x");
    text.FormatHex(value >> 16, 4);
    text.FormatHex(value & 0xFFFF, 4);
    return text;
}

// Whether one of the device's records carries the drive. Only addresses are
// compared: the drive may be gone.
bool DeviceHoldsDrive(const CKDevice& device, const CKDrive* drive)
{
    for (uint32_t i = 0; i < device.GetDriveCount(); ++i)
        if (device.GetDrive(i) == drive)
            return true;
    return false;
}

} // namespace

CKDrive::CKDrive(const sDriveInformation* osVolume, CKPartition* partition, const sBootSectorInfo* values,
                 uint8_t fileSystem)
    : m_partition(partition), m_fileSystem(fileSystem)
{
    std::memset(&m_info, 0, sizeof(m_info));

    // Images, backups and hardware arrays have no system volume to match.
    uint8_t kind = kKindUnknown;
    if (osVolume)
        kind = osVolume->kind;
    else if (partition)
        kind = GetDriveType();
    const bool search = kind != kKindImage && kind != kKindBackup && kind != kKindHardwareRaid;
    const uint32_t serial = values ? values->serial : 0xFFFFFFFF;
    uint8_t deviceId = kNoDevice;
    if (osVolume)
        deviceId = osVolume->deviceId;
    else if (partition)
        deviceId = partition->GetDevice()->GetId();
    // A virtual device (image, array) is no system device: its volumes are
    // matched like volumes that lie on none, never by a device id.
    if (IsVirtualDeviceId(deviceId))
        deviceId = kNoDevice;
    const int64_t first = partition ? partition->GetFirstSector() : 0;
    const uint32_t number = LookupVolume(search, serial, deviceId, first, m_osVolume, m_systemName);
    if (number > 25) {
        m_letter = kNoLetter;
        m_volumeNumber = static_cast<int32_t>(number - 26);
    } else {
        m_letter = static_cast<uint8_t>(number);
        m_volumeNumber = -1;
    }

    if (!values)
        return;
    std::memcpy(&m_info, values, sizeof(m_info));
    if (m_fileSystem == FsCode::Cdfs) {
        if (m_info.bytesPerSector != 2048)
            m_fileSystem = FsCode::Unknown;
        return;
    }
    // Every volume counts sectors of its own size (UDF its blocks, 2048
    // bytes on a DVD or its image); the volume layer reads them out of the
    // device's sectors whatever their size (GetSectorUnit). A size no
    // sector comes in is no volume's.
    if (!IsTransferSectorSize(m_info.bytesPerSector))
        m_fileSystem = FsCode::Unknown;
    uint32_t spc = m_info.sectorsPerCluster;
    NormalizePowerOfTwo(spc, 0, 7, 0, true);
    m_info.sectorsPerCluster = static_cast<uint8_t>(spc);
}

CKDrive::~CKDrive() { DeleteAllEntries(); }

// ---- base operations ------------------------------------------------------

uint64_t CKDrive::GetTotalSectors() { return m_info.totalSectors > 0 ? static_cast<uint64_t>(m_info.totalSectors) : 0; }

uint64_t CKDrive::GetFreeSpace() { return 0; }

bool CKDrive::IsClusterFree(uint64_t) { return false; }

uint64_t CKDrive::ClusterToSector(uint64_t cluster) { return cluster * m_info.sectorsPerCluster; }

uint64_t CKDrive::SectorToCluster(uint64_t sector)
{
    return m_info.sectorsPerCluster ? sector / m_info.sectorsPerCluster : 0;
}

uint16_t CKDrive::ReadBootSector(bool, uint8_t*) { return kGeneralFailure; }

uint16_t CKDrive::WriteBootSector(bool, const uint8_t*, bool) { return kGeneralFailure; }

void CKDrive::BeginWrite() { m_modified = 1; }

bool CKDrive::FileExists(const CKString&, bool) { return false; }

uint16_t CKDrive::CreateFile(const CKString&, uint64_t, uint32_t, const CKDateTime&, const CKDateTime&,
                             const CKDateTime&)
{
    return kInvalidFunction;
}

uint16_t CKDrive::OpenFile(const CKString&, KDriveFileHandle&) { return kInvalidFunction; }

uint16_t CKDrive::GetFileTime(KDriveFileHandle, CKDateTime&) { return kInvalidFunction; }

uint16_t CKDrive::SetFileSize(KDriveFileHandle, uint64_t) { return kInvalidFunction; }

uint16_t CKDrive::GetFileSize(KDriveFileHandle, uint64_t&) { return 0; }

uint16_t CKDrive::SetFilePointer(KDriveFileHandle, uint64_t) { return kInvalidFunction; }

uint16_t CKDrive::GetFilePointer(KDriveFileHandle, uint64_t&) { return 0; }

uint16_t CKDrive::ReadFile(KDriveFileHandle, uint32_t, void*) { return kInvalidFunction; }

uint16_t CKDrive::WriteFile(KDriveFileHandle, uint32_t, const void*) { return kInvalidFunction; }

uint16_t CKDrive::CloseFile(KDriveFileHandle) { return kInvalidFunction; }

uint16_t CKDrive::DeleteFile(const CKString&, bool) { return kInvalidFunction; }

void CKDrive::EndWrite() {}

bool CKDrive::BuildBootSector(tVECTOR<uint8_t>&, uint64_t&) { return false; }

uint64_t CKDrive::GetMinimumSize(bool) { return 0x7FFFFFFFFFFFFFFFull; }

uint64_t CKDrive::GetMaximumSize(bool) { return 0; }

// ---- names ----------------------------------------------------------------

CKString CKDrive::GetName() const
{
    if (m_letter < 26) {
        CKString name(u"A:");
        name.SetAt(0, static_cast<char16_t>(u'A' + m_letter));
        return name;
    }
    if (m_partition && m_partition->GetDevice()->GetKind() == kKindBackup) {
        const uint8_t letter = m_partition->GetBackupLetter();
        if (letter >= 'A' && letter <= 'Z') {
            CKString name(u"A:");
            name.SetAt(0, static_cast<char16_t>(letter));
            return name;
        }
    }
    CKString name(u"%d:");
    name.FormatDec(m_volumeNumber);
    return name;
}

CKString CKDrive::GetDisplayName() const
{
    CKString name = GetLabel();
    if (name.IsEmpty())
        name = u"Local Disk";
    // Found by a scan: numbered as the scan found it. A volume placed by
    // hand, or one still being mounted, has no number yet.
    if (m_partition && m_partition->IsDetected() && m_foundNumber >= 0) {
        CKString number(u" #%d");
        number.FormatDec(m_foundNumber);
        name += number;
    }
    if (GetDriveType() == kKindBackup) {
        const uint8_t letter = m_partition ? m_partition->GetBackupLetter() : 0;
        if (letter >= 'A' && letter <= 'Z') {
            CKString text(u" (A:)");
            text.SetAt(2, static_cast<char16_t>(letter));
            name += text;
        }
        return name;
    }
    name += u" (";
    name += GetName();
    name += u")";
    return name;
}

CKString CKDrive::GetLabel() const
{
    CKString label;
    label.AppendN(m_info.label, 32, false);
    return label;
}

CKString CKDrive::GetSerialNumber() const { return SplitHex(m_info.serial); }

// ---- place ----------------------------------------------------------------

bool CKDrive::IsReady() const
{
    if (m_partition)
        return m_partition->IsReady();
    return IsDriveReady(GetName() + u"\\");
}

bool CKDrive::IsPrimary() const { return m_partition && m_partition->GetSegment() == 0; }

int64_t CKDrive::GetFirstSector() const { return m_partition ? m_partition->GetFirstSector() : -1; }

int64_t CKDrive::GetPartitionSectorCount() const { return m_partition ? m_partition->GetSize() : -1; }

// The sector counts are in the volume's sector unit (the FAT driver's
// 512-byte units for larger sectors).
uint64_t CKDrive::GetTotalSize() { return GetTotalSectors() * GetSectorUnit(); }

uint64_t CKDrive::GetDeviceSectorCount()
{
    // Both sizes are powers of two: one divides the other.
    const uint64_t units = GetTotalSectors();
    const uint32_t unit = GetSectorUnit();
    const uint32_t device = GetDeviceSectorBytes();
    if (unit >= device) {
        const uint64_t per = unit / device;
        return units > UINT64_MAX / per ? UINT64_MAX : units * per;
    }
    const uint64_t per = device / unit;
    return units / per + (units % per != 0 ? 1 : 0);
}

uint64_t CKDrive::GetUsedSpace() { return GetTotalSize() - GetFreeSpace(); }

uint64_t CKDrive::GetLastCluster()
{
    if (m_info.sectorsPerCluster == 0)
        return 0;
    const uint64_t total = GetTotalSectors();
    const uint64_t dataStart = ClusterToSector(2);
    const uint32_t unit = GetSectorUnit();
    const uint64_t units = m_info.bytesPerSector > unit ? m_info.bytesPerSector / unit : 1;
    return (total > dataStart ? total - dataStart : 0) / (m_info.sectorsPerCluster * units) + 1;
}

uint8_t CKDrive::GetDriveType() const
{
    if (m_partition) {
        uint8_t kind = m_partition->GetDevice()->GetKind();
        // A volume the system lists on a device no probe opened stands for
        // that device ("Virtual X:"), but it is still the system's volume
        // of its letter, of the kind the system gives that letter.
        if (kind == kKindVirtual && m_letter < 26) {
            const uint8_t own = GetDriveKind(GetName() + u"\\");
            if (own != kKindUnknown)
                kind = own;
        }
        return kind == kKindFixedDisk ? static_cast<uint8_t>(kKindLocalDisk) : kind;
    }
    return GetDriveKind(GetName() + u"\\");
}

// ---- letters --------------------------------------------------------------

bool CKDrive::Lock()
{
    if (m_letter < 26)
        return LockVolume(m_letter, false);
    return m_osVolume >= 0 ? LockVolume(static_cast<uint32_t>(m_osVolume), true) : true;
}

bool CKDrive::Dismount()
{
    if (m_letter < 26)
        return DismountVolume(m_letter, false);
    return m_osVolume >= 0 ? DismountVolume(static_cast<uint32_t>(m_osVolume), true) : true;
}

bool CKDrive::Unlock()
{
    if (m_letter < 26)
        return UnlockVolume(m_letter, false);
    return m_osVolume >= 0 ? UnlockVolume(static_cast<uint32_t>(m_osVolume), true) : true;
}

void CKDrive::ReleaseLetter()
{
    if (m_letter >= 26)
        return;
    m_letter = kNoLetter;
    m_osVolume = -1;
    m_systemName = CKString();
    int32_t record = -1;
    CKString name;
    m_volumeNumber = static_cast<int32_t>(LookupVolume(false, 0, kNoDevice, 0, record, name) - 26);
}

bool CKDrive::ChangeLetter(uint8_t index)
{
    if (!m_partition)
        return false;
    if (index == m_letter)
        return true;
    // Each re-read below rebuilds the device's layout: a record that changed
    // on disk since the last read is replaced, and this drive is deleted
    // with it. Everything needed later is taken now, and the drive's own
    // fields are touched after a re-read only while the device still holds
    // it.
    CKDevice* device = m_partition->GetDevice();
    const uint64_t offset = static_cast<uint64_t>(GetFirstSector()) * device->GetBytesPerSector();
    if (m_letter < 26) {
        const bool removed = RemoveDriveLetter(m_letter) == 0;
        if (removed)
            m_letter = kNoLetter;
        // Unchanged records keep their objects (this drive among them).
        device->ReadPartitionTable(0, 0);
        if (!removed)
            return false;
    }
    if (index > 25)
        return true;
    const bool assigned = AssignDriveLetter(device->GetId(), offset, index) == 0;
    device->ReadPartitionTable(0, 0);
    if (assigned && DeviceHoldsDrive(*device, this))
        m_letter = index;
    return assigned;
}

// ---- pattern search -------------------------------------------------------

uint64_t CKDrive::FindData(uint64_t first, uint64_t count, uint16_t patternLength, const uint8_t* pattern)
{
    if (!m_partition)
        return 0;
    const uint64_t total = GetTotalSectors();
    if (first > total || count > total - first)
        return 0;
    if (count == 0) {
        const int64_t size = m_partition->GetSize();
        if (size <= 0 || first >= static_cast<uint64_t>(size))
            return 0;
        count = static_cast<uint64_t>(size) - first;
    }
    const int64_t start = m_partition->GetFirstSector() + static_cast<int64_t>(first);
    return m_partition->GetDevice()->FindData(GetDisplayName(), 0, start, static_cast<int64_t>(count), patternLength,
                                              pattern);
}
