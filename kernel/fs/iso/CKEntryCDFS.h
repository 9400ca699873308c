#pragma once
// CKEntryCDFS: a file or folder of an ISO 9660 volume. Its start location is
// the first block of its extent; the extent's length in blocks is kept with
// it (a file of several contiguous pieces is one extent).
#include "kernel/volumes/CKEntry.h"

#include <cstdint>

class CKEntryCDFS : public CKEntry {
public:
    CKEntryCDFS(CKDrive* drive, CKEntry* parent, uint32_t extentBlocks);

    // (extent blocks << 32) + first block.
    uint64_t GetId() override;
    // One run: the first block and the extent's blocks.
    bool GetExtents(int32_t stream, tVECTOR<uint64_t>& firstClusters, tVECTOR<uint64_t>& clusterCounts) override;
    CKHandle* OpenHandle(int32_t stream) override;
    // The entry record, then the extent length (4 bytes).
    bool Load(CKFile& file) override;
    bool Save(CKFile& file) override;

    uint32_t GetExtentBlocks() const { return m_extentBlocks; }
    void SetExtentBlocks(uint32_t blocks) { m_extentBlocks = blocks; }

    // An empty entry for the table loader.
    static CKEntry* Make(CKDrive* drive);

private:
    uint32_t m_extentBlocks;
};
