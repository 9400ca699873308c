// The device's layout: the records of its partition tables turned into
// CKPartition objects, keeping the objects (and mounted volumes) of records
// that did not change.
#include "kernel/devices/CKDevice.h"

#include "kernel/devices/CKPartition.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/TableMessages.h"
#include "kernel/os/SectorTransfer.h"

void CKDevice::ReadPartitionTable(uint8_t wholeVolume, uint8_t partitionType)
{
    m_gptHeader = -1;
    m_hasDynamicDatabase = 0;
    tVECTOR<_part_info> records;
    // Sectors of a size the transfer does not take cannot be read at all:
    // the disk is refused, and no row stands where a sound table may be,
    // neither a free one nor the whole-device one of a disk listed without
    // sectors (the enumeration gives such a disk none).
    if (!IsTransferSectorSize(m_bytesPerSector)) {
        ReportTableSectorError(kInsufficientBuffer, 0, m_systemName);
        RebuildPartitionList(records);
        return;
    }
    if (!AddWholeDeviceRecord(records, wholeVolume, partitionType)) {
        if (ReadTableChain(records))
            return; // the GPT reader built the list itself
        if (!m_hasDynamicDatabase)
            AddFreeGaps(records);
    }
    SortPartInfo(records);
    RebuildPartitionList(records);
}

bool CKDevice::AddWholeDeviceRecord(tVECTOR<_part_info>& records, uint8_t wholeVolume,
                                    uint8_t partitionType) const
{
    _part_info r = {1, 0, 0, m_totalSectors, FsCode::Fat12, 0};
    if (m_totalSectors <= 0) {
        r.size = 0;
        r.fileSystem = m_kind == kKindCdrom ? FsCode::Cdfs : FsCode::Fat12;
    } else if (m_kind == kKindFloppy) {
        r.fileSystem = FsCode::Fat12;
    } else if (m_bytesPerSector == 2048 && m_kind != kKindFixedDisk && m_kind != kKindRemovableDisk) {
        // A disc; a hard or removable disk of 2048-byte sectors has tables.
        r.fileSystem = FsCode::Cdfs;
    } else if (wholeVolume != 0 && PartitionTypeToFsCode(partitionType) != FsCode::Unallocated) {
        r.fileSystem = PartitionTypeToFsCode(partitionType);
        r.partitionType = r.fileSystem > FsCode::Extended ? partitionType : 0;
    } else {
        return false;
    }
    records.Add(r);
    return true;
}

namespace {

// The code is compared with the one the old record gave: a partition whose
// boot sector corrected its code (NTFS behind a FAT type) is still the same
// record, and replacing it would drop its volume on every re-read.
bool SameRecord(const _part_info& r, const CKPartition& p)
{
    return r.active == p.GetActive() && r.segment == p.GetSegment() && r.start == p.GetStart() &&
           r.size == p.GetSize() && r.fileSystem == p.GetTableFileSystem();
}

} // namespace

bool CKDevice::AddDynamicPartition(CKPartition* partition)
{
    if (!partition)
        return false;
    if (!m_partitions.Add(partition)) {
        delete partition;
        return false;
    }
    return true;
}

void CKDevice::KeepPartition(CKPartition* partition)
{
    // Out of memory: the record is dropped rather than leaked.
    if (!m_partitions.Add(partition))
        delete partition;
}

void CKDevice::RebuildPartitionList(const tVECTOR<_part_info>& records)
{
    // Walk the old objects and the new records side by side, both sorted by
    // their absolute first sector.
    tVECTOR<CKPartition*> all;
    if (!all.Copy(m_partitions))
        return; // out of memory: the old layout stays
    // The dynamic-disk database's partitions come from no table: the arrays
    // of the dynamic volumes read through them until the next enumeration,
    // so a re-read of the tables keeps them (after the records).
    tVECTOR<CKPartition*> old;
    tVECTOR<CKPartition*> database;
    for (uint32_t i = 0; i < all.GetCount(); ++i) {
        CKPartition* p = *all.GetAt(i);
        const bool fromDatabase = p->GetFileSystem() == FsCode::Dynamic && !p->GetName().IsEmpty();
        if (!(fromDatabase ? database.Add(p) : old.Add(p)))
            return; // out of memory: the old layout stays
    }
    m_partitions.RemoveAll();
    uint32_t o = 0;
    uint32_t r = 0;
    while (o < old.GetCount() && r < records.GetCount()) {
        CKPartition* p = *old.GetAt(o);
        const _part_info& rec = *records.GetAt(r);
        if (SameRecord(rec, *p)) {
            KeepPartition(p);
            ++o;
            ++r;
        } else if (PartInfoFirst(rec) > p->GetFirstSector()) {
            delete p;
            ++o;
        } else {
            KeepPartition(new CKPartition(this, rec.active, rec.segment, rec.start, rec.size, rec.fileSystem,
                                          rec.partitionType, nullptr));
            ++r;
        }
    }
    for (; o < old.GetCount(); ++o)
        delete *old.GetAt(o);
    for (; r < records.GetCount(); ++r) {
        const _part_info& rec = *records.GetAt(r);
        KeepPartition(new CKPartition(this, rec.active, rec.segment, rec.start, rec.size, rec.fileSystem,
                                      rec.partitionType, nullptr));
    }
    for (uint32_t i = 0; i < database.GetCount(); ++i)
        KeepPartition(*database.GetAt(i));
    CKPartition::ReleaseLostLetters(this);
}
