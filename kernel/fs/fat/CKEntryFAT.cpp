/*
 * Ties a FAT entry to its place on the volume and to its data. OpenHandle builds a handle from the
 * start location and size, GetExtents borrows one to list cluster runs, and Save and Load keep the
 * place behind the base entry's record.
 */
#include "kernel/fs/fat/CKEntryFAT.h"

#include "kernel/volumes/CKFile.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/fat/CKDriveFAT.h"
#include "kernel/fs/fat/CKHandleFAT.h"

CKEntryFAT::CKEntryFAT(CKDrive* drive, CKEntry* parent, uint32_t directorySector, uint8_t slot)
    : CKEntry(drive, parent), m_sector(directorySector), m_slot(slot)
{
}

// Widened before the multiply, so high sector numbers do not wrap at 32 bits; sector 100, slot 3
// gives 1603.
uint64_t CKEntryFAT::GetId() { return static_cast<uint64_t>(m_sector) * 16 + m_slot; }

CKHandle* CKEntryFAT::OpenHandle(int32_t stream)
{
    CKDriveFAT* drive = static_cast<CKDriveFAT*>(GetDrive());
    if (stream != 0 || drive == nullptr)
        return nullptr;
    // Start locations beyond 32 bits are no cluster (the lost-items folder
    // has none at all).
    const uint32_t first = startLocation > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(startLocation);
    // A live file whose chain the table has lost is read where it began,
    // as a deleted one is.
    return new CKHandleFAT(drive, size, IsFolder(), GetOwnIndex() == 0, IsDeleted(), first, true);
}

bool CKEntryFAT::GetExtents(int32_t stream, tVECTOR<uint64_t>& firstClusters, tVECTOR<uint64_t>& clusterCounts)
{
    // Emptied before the handle is tried, so a nonzero stream returns false with no stale runs
    // left.
    firstClusters.RemoveAll();
    clusterCounts.RemoveAll();
    CKHandle* handle = OpenHandle(stream);
    if (handle == nullptr)
        return false;
    CKHandleFAT* fat = static_cast<CKHandleFAT*>(handle);
    CKDrive* drive = GetDrive();
    // The runs count the driver's 512-byte units.
    const uint64_t perCluster = static_cast<CKDriveFAT*>(drive)->Geometry().sectorsPerCluster;
    const sFatRuns& runs = fat->Runs();
    for (size_t i = 0; i < runs.firstSector.size(); ++i) {
        firstClusters.Add(drive->SectorToCluster(runs.firstSector[i]));
        // Rounds up, so a run ending inside a cluster still counts it: 9 sectors at 8 per cluster
        // give 2.
        clusterCounts.Add((runs.sectorCount[i] + perCluster - 1) / perCluster);
    }
    delete handle;
    return true;
}

bool CKEntryFAT::Save(CKFile& file)
{
    uint8_t place[5];
    le::Store32(place, m_sector);
    place[4] = m_slot;
    return CKEntry::Save(file) && file.Write(place, sizeof(place)) == 0;
}

bool CKEntryFAT::Load(CKFile& file)
{
    uint8_t place[5];
    // Same order as Save wrote; if either read fails, sector and slot keep their old values.
    if (!CKEntry::Load(file) || file.Read(place, sizeof(place)) != 0)
        return false;
    m_sector = le::Load32(place);
    m_slot = place[4];
    return true;
}

CKEntry* CKEntryFAT::Make(CKDrive* drive) { return new CKEntryFAT(drive, nullptr, 0, 0); }
