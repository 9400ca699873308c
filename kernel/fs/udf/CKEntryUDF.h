#pragma once
// CKEntryUDF: a file or folder of a UDF volume. Its start location is its
// file entry's tag location; the ICB location is the block (relative to the
// partition) where the file entry was read, which differs from the tag
// location only for entries the lost-item search found elsewhere.
#include "kernel/volumes/CKEntry.h"

#include <cstdint>
#include <vector>

class CKDriveUDF;

class CKEntryUDF : public CKEntry {
public:
    CKEntryUDF(CKDrive* drive, CKEntry* parent);

    // The unique ID.
    uint64_t GetId() override;
    // Runs of (first block, blocks), relative to the partition start; false
    // for embedded data, another stream, or when not every block maps.
    bool GetExtents(int32_t stream, tVECTOR<uint64_t>& firstClusters, tVECTOR<uint64_t>& clusterCounts) override;
    CKHandle* OpenHandle(int32_t stream) override;

    uint32_t icbLocation = 0;
    uint8_t adType = 0;
    uint64_t folderLength = 0;
    uint64_t uniqueId = 0;
    std::vector<uint8_t> area; // allocation descriptors or embedded data

    // A data length: the folder length for folders, else the size.
    uint64_t DataLength() const { return IsFolder() ? folderLength : size; }
    // Whether this is the lost-items folder (it has no file entry).
    bool lostItems = false;
};
