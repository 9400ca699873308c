/*
 * Describes an ISO file or folder as one contiguous run, and opens, saves and restores it on top
 * of the generic entry. The extent length kept here joins the base entry's start location in the
 * identity, the run list and the read handle. Make yields an entry of zero blocks that Load can
 * then fill.
 */
#include "kernel/fs/iso/CKEntryCDFS.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/fs/iso/CKHandleCDFS.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKFile.h"

#include <new>

CKEntryCDFS::CKEntryCDFS(CKDrive* drive, CKEntry* parent, uint32_t extentBlocks)
    : CKEntry(drive, parent), m_extentBlocks(extentBlocks)
{
}

uint64_t CKEntryCDFS::GetId()
{
    // A start beyond 32 bits, UINT64_MAX included, is clamped so that it cannot spill into the
    // length half: 3 blocks at block 20 give 0x300000014.
    const uint32_t first = startLocation > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(startLocation);
    return (static_cast<uint64_t>(m_extentBlocks) << 32) + first;
}

bool CKEntryCDFS::GetExtents(int32_t stream, tVECTOR<uint64_t>& firstClusters, tVECTOR<uint64_t>& clusterCounts)
{
    firstClusters.RemoveAll();
    clusterCounts.RemoveAll();
    if (stream != 0)
        return false;
    firstClusters.Add(startLocation == UINT64_MAX ? 0 : startLocation);
    clusterCounts.Add(m_extentBlocks);
    return true;
}

CKHandle* CKEntryCDFS::OpenHandle(int32_t stream)
{
    if (stream != 0 || GetDrive() == nullptr)
        return nullptr;
    return new (std::nothrow)
        CKHandleCDFS(GetDrive(), size, startLocation == UINT64_MAX ? 0 : startLocation, m_extentBlocks);
}

bool CKEntryCDFS::Save(CKFile& file)
{
    uint8_t blocks[4];
    le::Store32(blocks, m_extentBlocks);
    return CKEntry::Save(file) && file.Write(blocks, sizeof(blocks)) == 0;
}

bool CKEntryCDFS::Load(CKFile& file)
{
    uint8_t blocks[4];
    if (!CKEntry::Load(file) || file.Read(blocks, sizeof(blocks)) != 0)
        return false;
    // Set last, so a failed read keeps the old length, though the base fields may already be
    // loaded.
    m_extentBlocks = le::Load32(blocks);
    return true;
}

CKEntry* CKEntryCDFS::Make(CKDrive* drive) { return new (std::nothrow) CKEntryCDFS(drive, nullptr, 0); }
