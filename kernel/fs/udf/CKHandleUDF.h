#pragma once
// CKHandleUDF: the data of a UDF file or folder over its extents (or its
// embedded bytes). Runs of consecutive blocks are read in one transfer (up
// to 255 blocks); a block past the partition is a read error, never data.
#include "kernel/fs/udf/UdfExtentMap.h"
#include "kernel/volumes/CKHandle.h"

#include <cstdint>
#include <vector>

class CKDriveUDF;

class CKHandleUDF : public CKHandle {
public:
    // blockOffset is added to every mapped block (the lost-item search).
    CKHandleUDF(CKDriveUDF* drive, uint64_t length, uint8_t adType, const std::vector<uint8_t>& area,
                uint32_t icbLocation, int64_t blockOffset);

    // Embedded data: 38 past the area, else a copy. A form above 3: 6.
    // Otherwise the bytes block by block; 6 for an offset past the extents;
    // the last read error.
    uint16_t Read(uint64_t offset, uint32_t count, void* buffer) override;

    // The partition-relative block of an offset (with the block offset);
    // false past the extents, in an unrecorded extent or for embedded data.
    bool MapBlock(uint64_t offset, uint64_t& block) const;
    const CUdfExtentMap& Map() const { return m_map; }
    uint8_t Type() const { return m_type; }

private:
    CKDriveUDF* m_udf;
    uint8_t m_type;
    std::vector<uint8_t> m_embedded;
    CUdfExtentMap m_map;
    uint32_t m_icbLocation;
    int64_t m_blockOffset;
};
