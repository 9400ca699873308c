/*
 * Boot-sector reads take their outcome from a queue: each call counts itself, removes the front
 * entry and turns it into a buffer and a result code. Names, label, readiness and file system come
 * from public fields read at call time, so a test can change them between calls. The device comes
 * from a callable the test supplies. The other methods give constant answers and leave queue and
 * counter alone.
 */
#pragma once
// A kernel Drive whose answers a test sets: a ready FAT32 local disk whose
// boot-sector reads follow a script (result code and bytes per read).
#include "kernel/api/Drive.h"

#include <deque>
#include <functional>
#include <vector>

namespace nodetest {

class ScriptedDrive : public Drive {
public:
    // Describes one read in one of two forms: a 512-byte sector of one repeated value with an
    // optional single patch, or an explicit byte list. If bytes is not empty it wins, and fill and
    // patch are ignored.
    struct sRead {
        uint16_t result;
        uint8_t fill; // every byte of the sector
        // A negative offset means no patch. Otherwise it has to lie in 0 to 511, because it is
        // used as an index into the 512-byte buffer without a check.
        int32_t patchOffset = -1; // then this one byte
        uint8_t patchValue = 0;
        std::vector<uint8_t> bytes; // when not empty: the sector as read, any length
    };
    std::deque<sRead> reads; // empty: 0 and zero bytes
    // Also counts reads made after the queue has run out, so it can exceed the number of scripted
    // entries.
    int readCount = 0;
    bool ready = true;
    uint8_t fileSystem = 8;

    // The flag is ignored: reads with either value draw from the same queue in call order. The
    // buffer is filled even when the result code reports a failure.
    uint16_t ReadBootSector(bool, tVECTOR<uint8_t>& buffer) override
    {
        ++readCount;
        // Stands when the queue is empty: result 0, fill 0, no patch, no explicit bytes.
        sRead r{0, 0, -1, 0, {}};
        if (!reads.empty()) {
            // Copied before the pop, which destroys the front element.
            r = reads.front();
            reads.pop_front();
        }
        // The buffer takes exactly the length of the list, so three bytes give a three-byte
        // sector. This is how a test produces a short or oversized read.
        if (!r.bytes.empty()) {
            buffer.SetSize(static_cast<uint32_t>(r.bytes.size()));
            for (uint32_t i = 0; i < r.bytes.size(); ++i)
                buffer.SetAt(i, r.bytes[i]);
            return r.result;
        }
        buffer.SetSize(512);
        for (uint32_t i = 0; i < 512; ++i)
            buffer.SetAt(i, r.fill);
        // Has to follow the fill, which would overwrite it. With fill 0xAA, patchOffset 510 and
        // patchValue 0x55, byte 510 reads 0x55 and the other 511 read 0xAA.
        if (r.patchOffset >= 0)
            buffer.SetAt(static_cast<uint32_t>(r.patchOffset), r.patchValue);
        return r.result;
    }
    bool IsReady() override { return ready; }
    uint8_t GetFileSystem() override { return fileSystem; }
    uint8_t GetDriveType() override { return 0; }
    CKString name = u"X:";
    CKString displayName = u"SCRIPTED (X:)";
    CKString label;
    CKString GetName() override { return name; }
    CKString GetDisplayName() override { return displayName; }

    // The same for each instance, so two scripted drives cannot be told apart by id.
    int64_t GetId() override { return 1; }
    CKString GetGuidName() override { return {}; }
    CKString GetLabel() override { return label; }
    bool SetLabel(const CKString&) override { return {}; }
    CKString GetSerialNumber() override { return {}; }
    bool HasNoPartition() override { return {}; }
    bool IsPrimary() override { return {}; }
    int64_t GetFirstSector() override { return {}; }
    int64_t GetBootSectorOffset() override { return {}; }
    int64_t GetPartitionSectorCount() override { return {}; }
    uint64_t GetTotalSectors() override { return {}; }
    uint64_t GetTotalSize() override { return {}; }
    // Zero although a filled boot sector has 512 bytes; the geometry and size getters do not
    // follow the scripted sector.
    uint16_t GetBytesPerSector() override { return {}; }
    uint32_t GetBytesPerCluster() override { return {}; }
    uint64_t GetFreeSpace() override { return {}; }
    uint64_t GetUsedSpace() override { return {}; }
    uint64_t GetLastCluster() override { return {}; }
    uint8_t GetPartitionType() override { return {}; }
    uint8_t GetActiveTable() override { return 1; }
    bool Mount(uint8_t) override { return {}; }
    bool IsScanned(uint8_t&) override { return {}; }
    uint8_t Scan(uint8_t) override { return {}; }
    bool IsModified() override { return {}; }
    Folder* GetRootFolder() override { return {}; }
    uint16_t ReadSector(int64_t, tVECTOR<uint8_t>&) override { return {}; }
    uint16_t WriteSector(int64_t, tVECTOR<uint8_t>&) override { return {}; }
    // Discards the data: a later ReadBootSector still answers from the queue, not with what was
    // written.
    uint16_t WriteBootSector(bool, tVECTOR<uint8_t>&, bool) override { return {}; }
    uint16_t ReadCluster(int64_t, tVECTOR<uint8_t>&) override { return {}; }
    uint16_t WriteCluster(int64_t, tVECTOR<uint8_t>&) override { return {}; }
    bool IsClusterFree(uint64_t) override { return {}; }
    uint64_t GetLastUsedCluster() override { return {}; }
    uint64_t FindData(int64_t, int64_t, tVECTOR<uint8_t>&) override { return {}; }
    uint8_t CreateImage(const CKString&, int64_t, uint8_t, int64_t, int64_t, const CKString&, uint32_t, uint8_t,
                        uint32_t, bool) override
    {
        return {};
    }
    bool Lock() override { return {}; }
    bool Dismount() override { return {}; }
    bool Unlock() override { return {}; }
    bool ChangeLetter(uint8_t) override { return {}; }
    // The device the volume lies on: a new one for each call (the caller
    // owns it); none without a maker.
    std::function<Device*()> device;
    // An empty std::function tests as false, and calling it would throw std::bad_function_call,
    // hence the check before the call.
    Device* GetDevice() override { return device ? device() : nullptr; }
    Part* GetPartition() override { return {}; }
    Search* CreateSearch() override { return {}; }
    uint32_t LoadScanData(const CKString&) override { return {}; }
    uint32_t LoadScanData(const CKString&, ScanDataFault&) override { return {}; }
    uint32_t SaveScanData(const CKString&) override { return {}; }
    uint64_t GetMinimumSize() override { return {}; }
    uint64_t GetMaximumSize() override { return {}; }
    uint64_t SectorToCluster(uint64_t) override { return {}; }
    uint64_t ClusterToSector(uint64_t) override { return {}; }
    bool BuildBootSector(tVECTOR<uint8_t>&, uint64_t&) override { return {}; }
};

} // namespace nodetest
