#pragma once
// CKDriveUDF: a UDF volume (code 64) on a partition, a disc or an image,
// read only, in the device's own sector size (blocks must be sectors). It
// finds an anchor (sector 256, N − 257, N − 1), walks the main (mount 1)
// or reserve (mount 2) descriptor sequence for the partition and the
// logical volume, reads the file set and the root, lists folders by their
// file identifiers and, in a drive scan, searches the partition for file
// entries no folder reaches.
//
// The boot-sector values carry, in the first and mirror cluster members,
// the partition start and length and the file set location and length
// (four u32), and in the root entries the descriptor version (2 or 3).
// Volumes that map their files through a virtual (VAT), sparable or
// metadata partition are not read: they show a placeholder root.
#include "kernel/fs/udf/UdfDescriptors.h"
#include "kernel/volumes/CKDrive.h"

#include <cstdint>
#include <vector>

class CKEntryUDF;
struct sUdfFound;

class CKDriveUDF : public CKDrive {
public:
    // Mounts the main sequence, else the reserve one; code 255 when
    // neither mounts.
    explicit CKDriveUDF(CKPartition* partition);

    bool SetLabel(const CKString& label) override;
    uint64_t GetTotalSectors() override;
    bool Mount(uint8_t mode) override;
    uint8_t Scan(uint8_t mode) override;
    bool ExpandFolder(int32_t index) override;
    uint32_t Reserved(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) override;
    // The base record only. LoadState takes a state of this volume as
    // mounted (another mount mode remounts first) and refuses everything
    // else, leaving the volume as it was.
    bool LoadState(CKFile& file) override;
    bool SaveState(CKFile& file) override;
    uint64_t GetMinimumSize(bool remount) override;
    uint64_t GetMaximumSize(bool remount) override;

    // ---- for entries and handles ---------------------------------------------
    uint32_t BlockBytes() const { return m_info.bytesPerSector; }
    uint32_t PartitionStart() const { return m_partStart; }
    uint32_t PartitionBlocks() const { return m_partBlocks; }
    uint16_t TagVersion() const { return m_version; }
    // Blocks relative to the partition start; an error for blocks outside it.
    uint16_t ReadBlocks(uint64_t block, uint8_t count, void* buffer);
    // Whether the volume maps through a partition this driver does not read.
    bool Unsupported() const { return m_unsupported; }

private:
    bool FindAnchor(uint8_t mode, uint32_t& sequence, uint32_t& blocks);
    bool WalkSequence(uint32_t first, uint32_t blocks);
    void AddPlaceholderRoot();
    // A file entry block made an entry; null when it is none.
    CKEntryUDF* MakeEntry(const uint8_t* block, CKEntry* parent, uint32_t icbLocation);
    // The file identifiers of a folder's data: each one not naming the
    // parent, with its name and ICB; false when the walk stopped at a bad one.
    struct sListedId {
        udf::sFileIdentifier fid;
    };
    bool ReadIdentifiers(CKEntryUDF* folder, int64_t blockOffset, std::vector<sListedId>& ids);
    void StoreValues();
    // The lost-item search of Scan(2) (CKDriveUDFScan.cpp).
    uint8_t SearchLostItems();

    uint32_t m_partStart = 0;
    uint32_t m_partBlocks = 0;
    uint32_t m_fsdLocation = 0;
    uint32_t m_fsdBlocks = 0;
    uint16_t m_version = 0;
    bool m_unsupported = false;
};

CKDrive* CreateUdfVolume(CKPartition* partition);
