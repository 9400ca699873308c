/*
 * Opens disk 0 of a device map with volumes that do no file-system work, then lets a test look up
 * its partitions and the writes it caused. SetUp installs the sleep hook, volume factory and
 * events sink, and TearDown takes them out again. Open must come before Writes, since it empties
 * the call log once the disk is built.
 */
#include "tests/support/DeviceTestSupport.h"

#include "kernel/volumes/CKDrive.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/SectorTransfer.h"
#include "kernel/volumes/VolumeFactory.h"
#include "kernel/os/VolumeHelpers.h"
#include "tests/support/ListedDevice.h"

namespace kvtest {
namespace {

// A volume that only remembers what it was made for.
class StandInVolume : public CKDrive {
public:
    StandInVolume(const sVolumeSource& s) : CKDrive(nullptr, s.partition, s.values, s.fileSystem) {}
    bool SetLabel(const CKString&) override { return false; }
    // Succeeds without reading anything, so a test image needs no valid file system inside its
    // partitions.
    bool Mount(uint8_t) override { return true; }
    uint8_t Scan(uint8_t) override { return 0; }
    bool ExpandFolder(int32_t) override { return false; }
    uint32_t Reserved(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return 1; }
};

CKDrive* MakeStandIn(const sVolumeSource& source) { return new StandInVolume(source); }

void NoWait(uint32_t) {}

} // namespace

void DeviceTest::SetUp()
{
    MapTest::SetUp();
    SetPlatformSleep(&NoWait);
    SetVolumeFactory(&MakeStandIn);
    m_scope = std::make_unique<ScopedKernelEvents>(&events);
}

void DeviceTest::TearDown()
{
    m_scope.reset();
    SetVolumeFactory(nullptr);
    MapTest::TearDown();
    SetPlatformSleep(nullptr);
}

std::unique_ptr<CKDevice> DeviceTest::Open(const std::string& mapText)
{
    Platform().Reset();
    // ASSERT_TRUE needs a void function, so a failed load is only recorded here and the caller may
    // get a null device.
    EXPECT_TRUE(DeviceMap::LoadText(mapText, MapFolder().c_str())) << DeviceMap::LastError();
    std::unique_ptr<CKDevice> device = ListedDevice(kDisk0);
    EXPECT_TRUE(device) << "no disk 0 in the map";
    DeviceMap::ClearCalls();
    return device;
}

std::unique_ptr<CKDevice> DeviceTest::OpenFixture(const std::string& image, const std::string& more)
{
    return Open("disk 0 \"" + FixtureFile(m_fixture, image) + "\"\n" + more);
}

std::vector<CKPartition*> DeviceTest::Partitions(const CKDevice& device)
{
    std::vector<CKPartition*> out;
    // The first null ends the list.
    for (uint32_t i = 0; CKPartition* p = device.GetPartition(i, PartFilter::All); ++i)
        out.push_back(p);
    return out;
}

CKPartition* DeviceTest::PartitionAt(const CKDevice& device, int64_t first)
{
    // Entries with file system code 0 are passed over even when they start at the wanted sector.
    for (CKPartition* p : Partitions(device))
        if (p->GetFirstSector() == first && p->GetFileSystem() != 0)
            return p;
    return nullptr;
}

std::vector<sDeviceMapCall> DeviceTest::Writes()
{
    std::vector<sDeviceMapCall> out;
    // The target must be exactly "disk0": writes logged under another target name are left out.
    for (const sDeviceMapCall& c : DeviceMap::Calls())
        if (c.function == "WriteFile" && c.target == "disk0")
            out.push_back(c);
    return out;
}

} // namespace kvtest
