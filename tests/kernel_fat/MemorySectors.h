/*
 * Backs the sector interface with one byte vector, so a test can inspect or alter the same bytes
 * that reads and writes go through, and count the calls.
 */
#pragma once
// Sectors in memory for tests of the FAT table: a whole small volume, with
// sectors whose reads or writes fail on demand.
#include "kernel/fs/fat/CKFatTable.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

class MemorySectors : public FatSectorAccess {
public:
    explicit MemorySectors(uint64_t sectors) : bytes(sectors * 512, 0) {}
    explicit MemorySectors(const std::string& image) : bytes(image.begin(), image.end()) {}

    uint16_t ReadVolumeSectors(uint64_t sector, uint32_t count, uint8_t* buffer) override
    {
        // Counts calls, not sectors, and includes calls that fail below.
        ++reads;
        // One bad sector fails the whole request before anything is copied, leaving the buffer
        // untouched.
        for (uint32_t i = 0; i < count; ++i)
            if (badReads.count(sector + i))
                return 23;
        if ((sector + count) * 512 > bytes.size())
            return 0xFFFF;
        std::memcpy(buffer, bytes.data() + sector * 512, count * 512);
        return 0;
    }

    uint16_t WriteVolumeSectors(uint64_t sector, uint32_t count, const uint8_t* data) override
    {
        ++writes;
        if (failWrites)
            return 29;
        // With 8 sectors (4096 bytes), sector 7 with count 1 ends at 4096 and passes; count 2 ends
        // at 4608 and is refused.
        if ((sector + count) * 512 > bytes.size())
            return 0xFFFF;
        std::memcpy(bytes.data() + sector * 512, data, count * 512);
        return 0;
    }

    // Points straight into the vector, so resizing it invalidates the pointer.
    uint8_t* At(uint64_t sector) { return bytes.data() + sector * 512; }

    std::vector<uint8_t> bytes;
    std::set<uint64_t> badReads;
    bool failWrites = false;
    uint32_t reads = 0;
    uint32_t writes = 0;
};
