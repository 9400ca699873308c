#pragma once
// What the device, partition and partition-table tests share: a volume
// class that only records what its partition decided (the file-system
// drivers are not part of these tests), a device over bytes in memory for
// transfers that fail in chosen ways, and two fixtures over a device map of
// a test program's images: MapTest (the platform reset around each test)
// and DeviceTest (disk 0 built with stand-in volumes, no waiting in the
// system's table re-read, a recording events sink).
#include "kernel/devices/CKDevice.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/volumes/VolumeFactory.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Utf8Text.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kvtest {

constexpr uint8_t kDisk0 = 128;

// ---- a volume that records what it was made from ---------------------------

class RecordingDrive : public CKDrive {
public:
    explicit RecordingDrive(const sVolumeSource& s)
        : CKDrive(nullptr, s.partition, s.values, s.fileSystem),
          source(s),
          values(s.values ? *s.values : sBootSectorInfo{})
    {
    }

    bool SetLabel(const CKString&) override { return false; }
    bool Mount(uint8_t mode) override
    {
        m_mountMode = mode;
        return true;
    }
    uint8_t Scan(uint8_t mode) override
    {
        m_scanMode = mode;
        ++scans;
        return 0;
    }
    bool ExpandFolder(int32_t) override { return false; }
    uint32_t Reserved(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return 1; }

    void SetModes(uint8_t mountMode, uint8_t scanMode)
    {
        m_mountMode = mountMode;
        m_scanMode = scanMode;
    }

    sVolumeSource source;
    sBootSectorInfo values; // as handed in
    int scans = 0;
};

// Puts a factory of RecordingDrive volumes in for one test.
class RecordingFactory {
public:
    RecordingFactory() { SetVolumeFactory(&Make); }
    ~RecordingFactory() { SetVolumeFactory(nullptr); }
    RecordingFactory(const RecordingFactory&) = delete;
    RecordingFactory& operator=(const RecordingFactory&) = delete;

    // Volumes made, in order (owned by their partitions).
    static std::vector<RecordingDrive*>& Made()
    {
        static std::vector<RecordingDrive*> made;
        return made;
    }
    // A mount result to give: the code the volume ends with (0: keep).
    static uint8_t& ForcedCode()
    {
        static uint8_t code = 0;
        return code;
    }

private:
    static CKDrive* Make(const sVolumeSource& s)
    {
        auto* drive = new RecordingDrive(s);
        if (ForcedCode() != 0)
            drive->SetFileSystem(ForcedCode());
        Made().push_back(drive);
        return drive;
    }
};

// ---- devices ----------------------------------------------------------------

// A device over bytes in memory. Reads of the sectors in `failing` fail
// with 23 after putting `leftover` (when given) into the buffer, the way a
// transfer may leave a buffer it did not finish.
class MemoryDevice : public CKDevice {
public:
    MemoryDevice(int64_t sectors, uint32_t bytesPerSector = 512, uint32_t sectorsPerTrack = 63)
    {
        m_id = 200;
        m_kind = kKindFixedDisk;
        m_heads = 255;
        m_sectorsPerTrack = sectorsPerTrack;
        m_bytesPerSector = bytesPerSector;
        m_totalSectors = sectors;
        m_systemName = u"Memory";
        bytes.assign(static_cast<size_t>(sectors) * bytesPerSector, 0);
    }

    uint16_t ReadSectors(int64_t lba, uint8_t count, void* buffer) override
    {
        reads.push_back({lba, count});
        uint8_t* out = static_cast<uint8_t*>(buffer);
        uint16_t result = 0;
        for (uint8_t i = 0; i < count; ++i, out += m_bytesPerSector) {
            const int64_t s = lba + i;
            if (s < 0 || s >= m_totalSectors)
                return 27;
            if (failing.count(s)) {
                if (!leftover.empty())
                    std::memcpy(out, leftover.data(), std::min<size_t>(leftover.size(), m_bytesPerSector));
                result = 23;
                continue;
            }
            std::memcpy(out, &bytes[static_cast<size_t>(s) * m_bytesPerSector], m_bytesPerSector);
        }
        return result;
    }

    uint16_t WriteSectors(int64_t lba, uint8_t count, const void* buffer) override
    {
        if (lba < 0 || lba + count > m_totalSectors)
            return 27;
        std::memcpy(&bytes[static_cast<size_t>(lba) * m_bytesPerSector], buffer,
                    static_cast<size_t>(count) * m_bytesPerSector);
        return 0;
    }

    void Put(int64_t sector, uint32_t offset, const std::string& data)
    {
        std::memcpy(&bytes[static_cast<size_t>(sector) * m_bytesPerSector + offset], data.data(), data.size());
    }

    struct Read {
        int64_t lba;
        uint8_t count;
    };
    std::vector<uint8_t> bytes;
    std::vector<Read> reads;
    std::set<int64_t> failing;
    std::string leftover;
};

// Points the platform at a device map over a test program's fixture
// images for one test; relative image paths in a map are that program's
// (its fixture's name, as kvtest::FixtureFile takes it).
class MapTest : public ::testing::Test {
protected:
    explicit MapTest(std::string fixture) : m_fixture(std::move(fixture)) {}

    void SetUp() override
    {
        Platform().Reset();
        RecordingFactory::Made().clear();
        RecordingFactory::ForcedCode() = 0;
    }
    void TearDown() override
    {
        Platform().Reset();
        DeviceMap::Unload();
    }

    // Loads map text.
    void Load(const std::string& text)
    {
        Platform().Reset();
        ASSERT_TRUE(DeviceMap::LoadText(text, MapFolder().c_str())) << DeviceMap::LastError();
    }
    // The folder relative image paths are taken from.
    std::u16string MapFolder() const { return NativePathU16(FixtureFile(m_fixture, std::string())); }

    const std::string m_fixture;

    // The enumeration's record of a device id (a copy).
    static sDeviceInformation Record(uint8_t id)
    {
        tVECTOR<sDeviceInformation*> records;
        CollectDeviceInformation(records, false, false, false);
        sDeviceInformation found;
        bool have = false;
        for (uint32_t i = 0; i < records.GetCount(); ++i) {
            sDeviceInformation* r = *records.GetAt(i);
            if (r->deviceId == id && !have) {
                found = *r;
                have = true;
            }
            delete r;
        }
        EXPECT_TRUE(have) << "no device " << int(id);
        return found;
    }
};

// Disk 0 of a map built as a CKDevice, every partition the kernel decides
// to mount given a stand-in volume that records its file system.
class DeviceTest : public MapTest {
protected:
    explicit DeviceTest(std::string fixture) : MapTest(std::move(fixture)) {}

    void SetUp() override;
    void TearDown() override;

    // Loads the map and builds disk 0; paths in the map are Linux paths.
    std::unique_ptr<CKDevice> Open(const std::string& mapText);
    // "disk 0 <fixture image>"
    std::unique_ptr<CKDevice> OpenFixture(const std::string& image, const std::string& more = std::string());

    static std::vector<CKPartition*> Partitions(const CKDevice& device);
    static CKPartition* PartitionAt(const CKDevice& device, int64_t first);
    // Transfers of the map that wrote to disk 0.
    static std::vector<sDeviceMapCall> Writes();

    FakeEvents events;

private:
    std::unique_ptr<ScopedKernelEvents> m_scope;
};

} // namespace kvtest
