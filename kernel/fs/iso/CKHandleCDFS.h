#pragma once
// CKHandleCDFS: the data of an ISO 9660 file, one contiguous extent.
#include "kernel/volumes/CKHandle.h"

#include <cstdint>

class CKHandleCDFS : public CKHandle {
public:
    CKHandleCDFS(CKDrive* drive, uint64_t length, uint64_t firstBlock, uint32_t extentBlocks);

    // 38 when offset + count passes the length; otherwise reads runs of up
    // to 255 blocks and copies the wanted bytes, returning the last read
    // error while still copying what was read. Blocks past the extent are
    // never read (an error).
    uint16_t Read(uint64_t offset, uint32_t count, void* buffer) override;

private:
    uint64_t m_firstBlock;
    uint32_t m_extentBlocks;
};
