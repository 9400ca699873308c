#include "tests/kernel_ptables/DeviceTestSupport.h"

#include "kernel/volumes/CKDrive.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/SectorTransfer.h"
#include "kernel/volumes/VolumeFactory.h"
#include "kernel/os/VolumeHelpers.h"
#include "tests/support/ListedDevice.h"

namespace pttest {
namespace {

// A volume that only remembers what it was made for.
class StandInVolume : public CKDrive {
public:
    StandInVolume(const sVolumeSource& s) : CKDrive(nullptr, s.partition, s.values, s.fileSystem) {}
    bool SetLabel(const CKString&) override { return false; }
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
    Platform().Reset();
    SetPlatformSleep(&NoWait);
    SetVolumeFactory(&MakeStandIn);
    m_scope = std::make_unique<kvtest::ScopedKernelEvents>(&events);
}

void DeviceTest::TearDown()
{
    m_scope.reset();
    // Null selects the kernel's own volume drivers again; a factory left set would reach later
    // tests.
    SetVolumeFactory(nullptr);
    Platform().Reset();
    DeviceMap::Unload();
    SetPlatformSleep(nullptr);
}

std::unique_ptr<CKDevice> DeviceTest::Open(const std::string& mapText)
{
    // Tests may open several maps in turn, so each load starts from a reset platform.
    Platform().Reset();
    EXPECT_TRUE(DeviceMap::LoadText(mapText, kvtest::NativePathU16(Fixture()).c_str())) << DeviceMap::LastError();
    std::unique_ptr<CKDevice> device = kvtest::ListedDevice(128);
    EXPECT_TRUE(device) << "no disk 0 in the map";
    DeviceMap::ClearCalls();
    return device;
}

std::unique_ptr<CKDevice> DeviceTest::OpenFixture(const std::string& image, const std::string& more)
{
    return Open("disk 0 \"" + Fixture(image) + "\"\n" + more);
}

std::vector<CKPartition*> DeviceTest::Partitions(const CKDevice& device)
{
    std::vector<CKPartition*> out;
    // There is no count to go by: the loop ends at the first index that gives null.
    for (uint32_t i = 0; CKPartition* p = device.GetPartition(i, PartFilter::All); ++i)
        out.push_back(p);
    return out;
}

std::vector<std::string> DeviceTest::Layout(const CKDevice& device)
{
    std::vector<std::string> out;
    for (const CKPartition* p : Partitions(device)) {
        const _part_info r{p->GetActive(), p->GetSegment(), p->GetStart(), p->GetSize(), p->GetFileSystem(),
                           p->GetPartitionType()};
        out.push_back(RecordText(r));
    }
    return out;
}

CKPartition* DeviceTest::PartitionAt(const CKDevice& device, int64_t first)
{
    for (CKPartition* p : Partitions(device))
        if (p->GetFirstSector() == first && p->GetFileSystem() != 0)
            return p;
    return nullptr;
}

std::vector<sDeviceMapCall> DeviceTest::Writes()
{
    std::vector<sDeviceMapCall> out;
    for (const sDeviceMapCall& c : DeviceMap::Calls())
        if (c.function == "WriteFile" && c.target == "disk0")
            out.push_back(c);
    return out;
}

} // namespace pttest
