// Drive scan data files: the scan states of a device's volumes, saved and
// loaded again.
#include "kernel/devices/CKDevice.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/devices/DeviceFileHeader.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKFile.h"
#include "kernel/volumes/DeviceFileIo.h"

#include <cstring>
#include <vector>

namespace {

// One volume's record before its state, packed.
struct sDriveScanRecord {
    uint8_t firstSector[8];
    uint8_t totalSectors[8];
    uint8_t fileSystem;
    uint8_t bytesPerSector[4];
    uint8_t sectorsPerCluster;
    uint8_t lastCluster[8];
};
static_assert(sizeof(sDriveScanRecord) == 30, "sDriveScanRecord is 30 bytes");

void BuildRecord(CKDrive& drive, sDriveScanRecord& r)
{
    le::Store64(r.firstSector, static_cast<uint64_t>(drive.GetFirstSector()));
    le::Store64(r.totalSectors, drive.GetTotalSectors());
    r.fileSystem = drive.GetFileSystem();
    le::Store32(r.bytesPerSector, drive.GetBytesPerSector());
    r.sectorsPerCluster = static_cast<uint8_t>(drive.GetSectorsPerCluster());
    le::Store64(r.lastCluster, drive.GetLastCluster());
}

struct sSaveJob {
    const sDeviceFileHeader* header;
    std::vector<CKDrive*> drives;
};

bool WriteScanData(CKFile& file, void* context)
{
    const sSaveJob& job = *static_cast<const sSaveJob*>(context);
    if (file.Write(job.header, sizeof(*job.header)) != 0)
        return false;
    for (CKDrive* drive : job.drives) {
        sDriveScanRecord record;
        BuildRecord(*drive, record);
        if (file.Write(&record, sizeof(record)) != 0 || !drive->SaveState(file))
            return false;
    }
    return true;
}

bool ReadHeader(CKFile& file, const CKString& path, sDeviceFileHeader& header)
{
    return file.Open(path, true) == 0 && file.Read(&header, sizeof(header)) == 0;
}

// The volumes a file of the device is written from or read into: every
// mounted one, or the one named. A named volume may also be one a scan of
// this device found or the user laid on it (it lives with its scanner, not
// in the device's drive list); a volume of another device is refused.
std::vector<CKDrive*> ScanDataVolumes(CKDevice& device, CKDrive* only)
{
    std::vector<CKDrive*> drives;
    for (uint32_t i = 0; CKDrive* drive = device.GetDrive(i); ++i)
        if (!only || drive == only)
            drives.push_back(drive);
    if (only && drives.empty() && only->GetPartition() && only->GetPartition()->GetDevice() == &device)
        drives.push_back(only);
    return drives;
}

} // namespace

uint32_t CKDevice::GetScanDataInfo(const CKString& path, CKDateTime& date, CKString& deviceText, int64_t& size,
                                   bool& deviceScan)
{
    date.Set(1970, 1, 1, 0, 0, 0);
    deviceText = CKString();
    size = 0;
    deviceScan = false;
    CKFile file;
    sDeviceFileHeader header;
    const bool read = ReadHeader(file, path, header);
    file.Close();
    const uint32_t magic = DeviceFileMagic(header);
    if (!read || (magic & devfile::kMagicMask) != devfile::kScanDataMagic)
        return 0;
    date = DeviceFileDate(header.firstDate);
    deviceText = DeviceFileText(header);
    size = static_cast<int64_t>(le::Load32(header.bytesPerSector) * le::Load64(header.totalSectors));
    deviceScan = (magic >> 28) != 0;
    return 1;
}

uint32_t CKDevice::SaveScanData(const CKString& path, CKDrive* only)
{
    sDeviceFileHeader header;
    BuildDeviceFileHeader(*this, devfile::kScanDataMagic, header);
    sSaveJob job{&header, ScanDataVolumes(*this, only)};
    if (only && job.drives.empty())
        return 0;
    // The old file stays until the new one is complete.
    return WriteFileReplacing(path, &WriteScanData, &job) ? 1 : 0;
}

namespace {

// Loads the records of an open file (after its header) into the given
// volumes; stops at the first record that fails and says how.
ScanDataFault LoadRecords(const std::vector<CKDrive*>& drives, CKFile& file, CKDrive* only)
{
    uint64_t size = 0;
    if (file.GetSize(size) != 0)
        return ScanDataFault::Unreadable;
    for (;;) {
        uint64_t position = 0;
        if (file.GetPosition(position) != 0)
            return ScanDataFault::Unreadable;
        if (position == size) // a named volume the file does not hold was not loaded
            return only ? ScanDataFault::NoRecord : ScanDataFault::None;
        sDriveScanRecord record;
        if (file.Read(&record, sizeof(record)) != 0)
            return ScanDataFault::CutRecord;
        CKDrive* match = nullptr;
        for (CKDrive* drive : drives) {
            sDriveScanRecord own;
            BuildRecord(*drive, own);
            if (drive->IsReady() && std::memcmp(&own, &record, sizeof(own)) == 0) {
                match = drive;
                break;
            }
        }
        // A state of another volume cannot be skipped: its length is its
        // driver's business.
        if (!match || (only && match != only))
            return ScanDataFault::NoRecord;
        if (!match->LoadState(file))
            return ScanDataFault::DamagedState;
        if (only)
            return ScanDataFault::None;
    }
}

// The states of the volumes a load may change, saved first: a file that
// fails part way (a driver may have dropped its table already) puts them
// back as they were.
class StateSnapshot {
public:
    StateSnapshot(const CKString& path, std::vector<CKDrive*> drives) : m_drives(std::move(drives))
    {
        CKFile file;
        if (!CreateSiblingFile(path, file, m_name))
            return;
        m_made = true;
        bool ok = true;
        for (CKDrive* drive : m_drives)
            ok = ok && drive->SaveState(file);
        m_ok = file.Close() == 0 && ok;
    }
    ~StateSnapshot()
    {
        if (m_made)
            RemoveFile(m_name);
    }
    bool IsReady() const { return m_ok; }
    void Restore()
    {
        CKFile file;
        if (file.Open(m_name, true) != 0)
            return;
        for (CKDrive* drive : m_drives)
            if (!drive->LoadState(file))
                break;
        file.Close();
    }

private:
    std::vector<CKDrive*> m_drives;
    CKString m_name;
    bool m_made = false;
    bool m_ok = false;
};

} // namespace

uint32_t CKDevice::LoadScanData(const CKString& path, CKDrive* only, ScanDataFault* fault)
{
    ScanDataFault ignored = ScanDataFault::None;
    ScanDataFault& why = fault ? *fault : ignored;
    why = ScanDataFault::None;
    CKFile file;
    sDeviceFileHeader header;
    if (!ReadHeader(file, path, header)) {
        file.Close();
        why = ScanDataFault::Unreadable;
        return 0;
    }
    if (DeviceFileMagic(header) != devfile::kScanDataMagic || !DeviceFileGeometryMatches(*this, header)) {
        file.Close();
        why = DeviceFileMagic(header) != devfile::kScanDataMagic ? ScanDataFault::NotScanData : ScanDataFault::OtherDisk;
        return 0;
    }
    const std::vector<CKDrive*> drives = ScanDataVolumes(*this, only);
    if (drives.empty()) {
        file.Close();
        why = ScanDataFault::NoRecord;
        return 0;
    }
    // Without a place for the snapshot (a read-only folder) the file still
    // loads, with only the drivers' own checks to keep a bad one out.
    StateSnapshot snapshot(path, drives);
    why = LoadRecords(drives, file, only);
    file.Close();
    if (why != ScanDataFault::None && snapshot.IsReady())
        snapshot.Restore();
    return why == ScanDataFault::None ? 1 : 0;
}
