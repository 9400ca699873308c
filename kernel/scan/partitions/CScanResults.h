#pragma once
// The volumes a partition finder found (boot-sector finder and FAT finder
// alike): one record per distinct volume, the partition and drive made for
// it on first use, and the operations both finders share.
#include "kernel/devices/BootSectorInfo.h"
#include "kernel/base/tVECTOR.h"

#include <cstdint>

class CKDrive;
class CKDevice;
class CKFile;
class CKPartition;

struct sFoundVolume {
    int64_t segment;       // the sector the hidden-sector count is relative to
    int64_t relativeStart; // the volume starts at segment + relativeStart
    int64_t totalSectors;  // cut to what the device holds
    uint8_t fileSystem;    // 2, 4, 8 or 16
    sBootSectorInfo values;
    uint32_t flags;        // FoundFlag bits

    int64_t First() const { return segment + relativeStart; }
};

class CScanResults {
public:
    explicit CScanResults(CKDevice* device) : m_device(device) {}
    virtual ~CScanResults();
    CScanResults(const CScanResults&) = delete;
    CScanResults& operator=(const CScanResults&) = delete;

    // Deletes every result and every partition (and drive) made for one.
    void Clear();
    uint32_t GetCount() const { return m_results.GetCount(); }
    const sFoundVolume* GetResult(uint32_t i) const;
    // Status flags and quality; 0 and quality 0 past the results.
    uint32_t GetPartitionFlags(uint32_t i, uint8_t& quality) const;
    // The volume's drive, mounted on first use; null past the results or
    // without a driver for its code.
    CKDrive* GetDrive(uint32_t i);
    // A mounted drive of the device with the same code, first sector and
    // partition size.
    bool MatchesExistingDrive(uint32_t i) const;
    // A volume placed by hand at first: its FAT and label marks read
    // straight from the device. The result number, or -1.
    int32_t AddPartition(int64_t first, const sBootSectorInfo& values, uint32_t flags);

    // Saved scans: a u32 count, then each result as its 165-byte record,
    // with drives followed by the state of its mounted drive. False on a
    // write failure or a result whose drive cannot be mounted.
    bool SaveState(CKFile& file, bool withDrives);
    // Clears, then reads what SaveState wrote. False (what was read so far
    // kept) on a short file, a count the bytes left before fileSize cannot
    // hold, or a record of a code outside codes, off the device or with
    // values no driver can use.
    bool LoadState(CKFile& file, bool withDrives, uint64_t fileSize, uint8_t codes);

protected:
    // Cuts the total at the device's end; false when nothing is left.
    bool CutToDevice(sFoundVolume& volume) const;
    bool IsKnown(const sFoundVolume& volume) const;
    // Appends the result; its number, or -1 when memory ran out.
    int32_t Store(const sFoundVolume& volume);

    CKDevice* m_device;

private:
    tVECTOR<sFoundVolume*> m_results;
    tVECTOR<CKPartition*> m_partitions;
};

// Segment and relative start of a volume whose boot sector lies at position
// with this hidden-sector count: relative to position - hidden when that is
// not negative, else relative to the disk start (a volume moved lower).
void PlaceFoundVolume(int64_t position, uint32_t hidden, sFoundVolume& volume);
