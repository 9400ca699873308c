// The rebuilt volume's entry: its record by number or from where it lies.
#include "kernel/scan/partitions/CKScanEntryNTFS.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/CKDriveNTFS.h"
#include "kernel/fs/ntfs/cfcb.h"
#include "kernel/volumes/CKFile.h"

CKScanEntryNTFS::CKScanEntryNTFS(CKDrive* drive, CKEntry* parent, int64_t record, int64_t diskPosition)
    : CKEntryNTFS(drive, parent, record), m_diskPosition(diskPosition)
{
}

CKEntry* CKScanEntryNTFS::Make(CKDrive* drive) { return new CKScanEntryNTFS(drive, nullptr, 0, 0); }

uint16_t CKScanEntryNTFS::LoadRecord(cfcb& record)
{
    uint16_t e = static_cast<uint16_t>(-1);
    if (!IsOrphan()) {
        e = CKEntryNTFS::LoadRecord(record);
        if (e == 0)
            return 0;
    }
    if (m_diskPosition <= 0)
        return e;
    return record.LoadFromSector(m_diskPosition, GetRecord());
}

bool CKScanEntryNTFS::Save(CKFile& file)
{
    uint8_t tag[2];
    le::Store16(tag, kStateTag);
    if (file.Write(tag, 2) != 0 || !CKEntryNTFS::Save(file))
        return false;
    uint8_t tail[9] = {};
    le::Store64(tail, static_cast<uint64_t>(m_diskPosition));
    return file.Write(tail, sizeof(tail)) == 0;
}

bool CKScanEntryNTFS::Load(CKFile& file)
{
    uint8_t tag[2];
    if (file.Read(tag, 2) != 0 || le::Load16(tag) != kStateTag || !CKEntryNTFS::Load(file))
        return false;
    uint8_t tail[9];
    if (file.Read(tail, sizeof(tail)) != 0)
        return false;
    const int64_t position = static_cast<int64_t>(le::Load64(tail));
    // A position outside the volume reads nothing: kept as none.
    CKDrive* drive = GetDrive();
    const int64_t total = drive != nullptr ? static_cast<int64_t>(drive->GetTotalSectors()) : 0;
    if (position < 0 || position >= total)
        return position == 0;
    m_diskPosition = position;
    return true;
}
