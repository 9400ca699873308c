/*
 * Turns a first cluster and a length into the sector runs held by m_stream, which Read and Write
 * then work through. The walk happens in the constructor, so the runs show the table as it was at
 * that moment. After the chain changes, Rebuild has to walk it again.
 */
#include "kernel/fs/fat/CKHandleFAT.h"

#include "kernel/fs/fat/CKDriveFAT.h"
#include "kernel/fs/fat/FatLayout.h"

CKHandleFAT::CKHandleFAT(CKDriveFAT* drive, uint64_t length, bool folder, bool root, bool deleted,
                         uint32_t firstCluster, bool freeChainAsRun)
    : CKHandle(drive, length), m_fat(drive), m_folder(folder), m_stream(drive->GetSectorAccess(), length)
{
    const sFatGeometry& g = drive->Geometry();
    sFatRuns& runs = m_stream.Runs();
    // This root lies in fixed sectors outside the data area, so there is no chain to walk.
    if (root && firstCluster == 0 && g.code != 8) {
        runs.Append(g.rootStart, g.rootSectors);
        SetLength(static_cast<uint64_t>(g.rootEntries) * fat::kSlotBytes);
        return;
    }
    // A chain walk would stop after one cluster here, since a free entry names no successor.
    if (freeChainAsRun && !folder && !deleted && length != 0 && firstCluster >= fat::kFirstDataCluster &&
        firstCluster <= g.lastCluster && drive->Table().Get(firstCluster) == 0) {
        WalkFreeRun(drive->Table(), g.dataStart, g.sectorsPerCluster, firstCluster,
                    (length + fat::kSectorBytes - 1) / fat::kSectorBytes, runs);
        return;
    }
    uint64_t wanted = 0;
    // UINT64_MAX walks to the chain's end without marking the runs broken.
    if (folder)
        wanted = deleted ? g.sectorsPerCluster : UINT64_MAX;
    else
        wanted = (length + fat::kSectorBytes - 1) / fat::kSectorBytes;
    WalkClusterChain(drive->Table(), g.dataStart, g.sectorsPerCluster, firstCluster, wanted, deleted && !folder,
                     runs, folder ? kMaxFolderSectors : UINT64_MAX);
    if (folder)
        SetLength(runs.TotalSectors() * fat::kSectorBytes);
}

void CKHandleFAT::SetLength(uint64_t length)
{
    m_length = length;
    m_stream.SetLength(length);
}

// Uses the current m_length, so a new length must be set through SetLength first.
void CKHandleFAT::Rebuild(uint32_t firstCluster)
{
    const sFatGeometry& g = m_fat->Geometry();
    const uint64_t wanted = (m_length + fat::kSectorBytes - 1) / fat::kSectorBytes;
    WalkClusterChain(m_fat->Table(), g.dataStart, g.sectorsPerCluster, firstCluster, wanted, false, m_stream.Runs());
}

uint16_t CKHandleFAT::Read(uint64_t offset, uint32_t count, void* buffer) { return m_stream.Read(offset, count, buffer); }

uint16_t CKHandleFAT::Write(uint64_t offset, uint32_t count, const void* data)
{
    return m_stream.Write(offset, count, data);
}
