#pragma once
// CKHandleFAT: the data of a FAT file or folder, read (and, for the write
// interface, written) over the sector runs of its cluster chain.
#include "kernel/volumes/CKHandle.h"
#include "kernel/fs/fat/CKFatStream.h"
#include "kernel/fs/fat/FatLayout.h"

#include <cstdint>

class CKDriveFAT;

class CKHandleFAT : public CKHandle {
public:
    // FAT's own rule allows 65,536 slots (2 MiB) in a folder, but other
    // tools write more, and every slot on the disk is to be listed. The
    // bound only keeps a damaged chain, up to one as long as the volume,
    // from being read whole: 64 MiB, two million slots.
    static constexpr uint64_t kMaxFolderSectors = (64ull << 20) / fat::kSectorBytes;

    // firstCluster 0 with root set: the fixed root folder of FAT12/16. A live
    // folder takes its whole chain (up to 64 MiB, past the 2 MiB of FAT's
    // own rule), a deleted folder its first cluster, a file the sectors of
    // its length; only a deleted file is assumed to continue in free
    // clusters where its chain ends. With freeChainAsRun (reading a listed
    // entry), a live file whose first cluster the table leaves free is read
    // as the contiguous free clusters from there (WalkFreeRun).
    CKHandleFAT(CKDriveFAT* drive, uint64_t length, bool folder, bool root, bool deleted, uint32_t firstCluster,
                bool freeChainAsRun = false);

    uint16_t Read(uint64_t offset, uint32_t count, void* buffer) override;
    uint16_t Write(uint64_t offset, uint32_t count, const void* data);

    bool IsFolder() const { return m_folder; }
    CKFatStream& Stream() { return m_stream; }
    const sFatRuns& Runs() const { return m_stream.Runs(); }
    void SetLength(uint64_t length);
    // Walks the chain from firstCluster again (no guessing) for the
    // current length: after the chain changed.
    void Rebuild(uint32_t firstCluster);

private:
    CKDriveFAT* m_fat;
    bool m_folder;
    CKFatStream m_stream;
};
