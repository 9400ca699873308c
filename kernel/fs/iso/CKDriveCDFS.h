#pragma once
// CKDriveCDFS: an ISO 9660 volume (code 32) on a CD/DVD or an image, read
// only. Two trees can be mounted: mode 1 the first descriptor slot's root
// (the Joliet tree when the disc has one), mode 2 the other slot's (the
// primary tree). Each tree's names are decoded in its own descriptor's form.
//
// The two root blocks are kept in the first and mirror cluster members of
// the boot-sector values, the descriptor type (1 primary, 2 Joliet) of the
// first slot in the FAT count. Files of several pieces (multi-extent) whose
// pieces follow one another list as one file.
#include "kernel/volumes/CKDrive.h"

#include <cstdint>

class CKEntryCDFS;

class CKDriveCDFS : public CKDrive {
public:
    // values null: the drive has no medium (an empty root). Otherwise mounts
    // mode 1, then 2, then 1 again. A device whose sectors are not 2048
    // bytes gets code 255 (its sectors are not the volume's blocks).
    CKDriveCDFS(CKPartition* partition, const sBootSectorInfo* values, int64_t primaryRoot, int64_t copyRoot);

    bool SetLabel(const CKString& label) override;
    bool Mount(uint8_t mode) override;
    uint8_t Scan(uint8_t mode) override;
    bool ExpandFolder(int32_t index) override;
    uint32_t Reserved(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) override;
    // The base record, the entry count and every entry's record. LoadState
    // checks the whole state first (values, both roots and every extent
    // inside the volume, the entry links): a state it refuses changes
    // nothing.
    bool LoadState(CKFile& file) override;
    bool SaveState(CKFile& file) override;

    // Whether the mounted tree's names are Joliet (UTF-16) ones.
    bool JolietNames() const;

private:
    void AddRoot(uint64_t block, uint32_t blocks);
    // The root's length from its "." record; fallback when it has none.
    uint32_t RootBlocks(uint64_t block, uint32_t fallback);
    // Whether every entry's extent and both roots lie inside the volume.
    bool ExtentsInside() const;
};

// The factory's constructor.
CKDrive* CreateCdfsVolume(CKPartition* partition, const sBootSectorInfo* values, int64_t primaryRoot,
                          int64_t copyRoot);
