// Virtual arrays as the device list sizes, names and numbers them, and the
// ids of virtual devices: a range of their own, never a system device's,
// never two live devices' (the array objects themselves come from a
// recording factory here).
#include "tests/kernel_root/RootTestSupport.h"

#include "kernel/devices/ArrayFactory.h"
#include "kernel/api/CIDevice.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKDevices.h"
#include "kernel/os/VirtualDeviceIds.h"

#include <set>

using namespace roottest;

namespace {

// What the list handed to the array constructor.
struct sMade {
    uint8_t kind;
    uint8_t fileSystem;
    uint32_t stripeSize;
};

std::vector<sMade>& Made()
{
    static std::vector<sMade> made;
    return made;
}

CKDevice* RecordingArray(const sArraySource& source)
{
    Made().push_back({source.kind, source.fileSystem, source.stripeSize});
    // Kind 7 and 10 devices read no table of their own.
    return new CKDevice(*source.info);
}

class ArrayTest : public RootTest {
protected:
    void SetUp() override
    {
        RootTest::SetUp();
        Made().clear();
        SetArrayFactory(&RecordingArray);
    }
    void TearDown() override
    {
        RootTest::TearDown();
        // The array classes again, as at start: the other tests of this
        // program build real arrays.
        SetArrayFactory(&BuildArrayDevice);
    }
};

template <class T>
void Put(tVECTOR<T>& v, std::initializer_list<T> items)
{
    v.RemoveAll();
    for (const T& x : items)
        v.Add(x);
}

uint8_t IdOf(Device* device) { return CIDevice::KernelObjectOf(device)->GetId(); }

} // namespace

TEST_F(ArrayTest, ArraysAreSizedNamedAndGetIdsNoSystemDeviceHas)
{
    Load(MachineMap());
    ASSERT_NE(Open(), nullptr);
    std::unique_ptr<Devices> devices(m_root->GetDevices());
    std::unique_ptr<Device> disk0(devices->GetDevice(0));
    std::unique_ptr<Device> disk1(devices->GetDevice(1));
    std::set<uint8_t> systemIds;
    for (uint32_t i = 0; i < devices->GetCount(); ++i) {
        std::unique_ptr<Device> d(devices->GetDevice(i));
        systemIds.insert(IdOf(d.get()));
    }
    tVECTOR<Device*> members;
    tVECTOR<int64_t> offsets, sizes;

    // A stripe of 0 sectors is refused by the facade and by the list itself
    // (it used to divide by it).
    Put<Device*>(members, {disk0.get(), disk1.get()});
    Put<int64_t>(sizes, {1000, 1200});
    EXPECT_EQ(devices->CreateStripe(0, members, offsets, sizes), nullptr);
    tVECTOR<CKDevice*> kernelMembers;
    Put<CKDevice*>(kernelMembers, {CIDevice::KernelObjectOf(disk0.get()), CIDevice::KernelObjectOf(disk1.get())});
    EXPECT_EQ(GetKernelDevices()->CreateStripe(0, kernelMembers, offsets, sizes), nullptr);
    EXPECT_EQ(GetKernelDevices()->CreateRaid5(5, 0, kernelMembers, offsets, sizes), nullptr);
    EXPECT_TRUE(Made().empty());
    EXPECT_EQ(GetHeldVirtualDeviceIdCount(), 0u);

    // (1000 / 128) x 2 x 128.
    std::unique_ptr<Device> stripe(devices->CreateStripe(128, members, offsets, sizes));
    ASSERT_NE(stripe, nullptr);
    EXPECT_EQ(stripe->GetTotalSectors(), 1792);
    EXPECT_EQ(Text(stripe->GetDisplayName()), "Physical Stripe 1");
    EXPECT_EQ(Text(stripe->GetBiosVersion()), "[80h]+[81h]");
    EXPECT_EQ(Text(stripe->GetBiosSerial()), "1");
    EXPECT_EQ(stripe->GetMediaType(), 10);

    // (1000 / 64) x (3 - 1) x 64.
    Put<Device*>(members, {disk0.get(), disk1.get(), nullptr});
    Put<int64_t>(sizes, {1000, 1000, 1000});
    std::unique_ptr<Device> raid(devices->CreateRaid5(5, 64, members, offsets, sizes));
    ASSERT_NE(raid, nullptr);
    EXPECT_EQ(raid->GetTotalSectors(), 1920);
    EXPECT_EQ(Text(raid->GetDisplayName()), "Physical Raid5 (left sync)2");
    EXPECT_EQ(Text(raid->GetBiosVersion()), "[80h]+[81h]+[BAD]");

    // A span member that is missing needs its size.
    Put<Device*>(members, {disk0.get(), nullptr});
    Put<int64_t>(sizes, {0, 0});
    EXPECT_EQ(devices->CreateSpan(members, offsets, sizes), nullptr);
    Put<int64_t>(sizes, {0, 1000});
    std::unique_ptr<Device> span(devices->CreateSpan(members, offsets, sizes));
    ASSERT_NE(span, nullptr);
    EXPECT_EQ(span->GetTotalSectors(), 131072 + 1000);
    EXPECT_EQ(Text(span->GetBiosVersion()), "[80h]+[BAD]");
    EXPECT_EQ(Text(span->GetDisplayName()), "Physical Span 3");

    // Every array its own id, in the virtual range, none a system device's
    // (A: is 0, the disks 128 and up, the CD 127).
    std::set<uint8_t> arrayIds = {IdOf(stripe.get()), IdOf(raid.get()), IdOf(span.get())};
    EXPECT_EQ(arrayIds.size(), 3u);
    for (uint8_t id : arrayIds) {
        EXPECT_TRUE(IsVirtualDeviceId(id)) << int(id);
        EXPECT_EQ(systemIds.count(id), 0u) << int(id);
    }
    EXPECT_EQ(GetHeldVirtualDeviceIdCount(), 3u);
    EXPECT_EQ(devices->GetCount(), 6u);

    // Member rules of the facade.
    Put<Device*>(members, {disk0.get(), nullptr});
    EXPECT_EQ(devices->CreateMirror(members, offsets, sizes), nullptr);
    Put<Device*>(members, {disk0.get(), nullptr, nullptr});
    EXPECT_EQ(devices->CreateRaid5(5, 64, members, offsets, sizes), nullptr);
    Put<Device*>(members, {disk0.get(), disk1.get()});
    EXPECT_EQ(devices->CreateRaid5(5, 64, members, offsets, sizes), nullptr);
    EXPECT_EQ(Made().size(), 3u);

    // A refresh drops the arrays and frees their ids; the numbers go on.
    stripe.reset();
    raid.reset();
    span.reset();
    disk0.reset();
    disk1.reset();
    EXPECT_EQ(devices->Refresh(), 1u);
    EXPECT_EQ(devices->GetCount(), 3u);
    EXPECT_EQ(GetHeldVirtualDeviceIdCount(), 0u);

    // Arrays of partitions: kind 7, named with "#", the file system found in
    // the first member's first sector.
    disk0.reset(devices->GetDevice(0));
    disk1.reset(devices->GetDevice(1));
    std::unique_ptr<Part> fat32(disk0->GetPartition(0, 4));
    std::unique_ptr<Part> fat16(disk1->GetPartition(0, 4));
    tVECTOR<Part*> parts;
    Put<Part*>(parts, {fat32.get(), fat16.get()});
    Put<int64_t>(sizes, {});
    std::unique_ptr<Device> dynamicSpan(devices->CreateSpanFromPartitions(parts, sizes));
    ASSERT_NE(dynamicSpan, nullptr);
    EXPECT_EQ(Text(dynamicSpan->GetDisplayName()), "Dynamic Span #4");
    EXPECT_EQ(dynamicSpan->GetMediaType(), 7);
    EXPECT_EQ(dynamicSpan->GetTotalSectors(), fat32->GetTotalSectors() + fat16->GetTotalSectors());
    ASSERT_EQ(Made().size(), 4u);
    EXPECT_EQ(Made().back().fileSystem, 8);
    std::unique_ptr<Device> dynamicStripe(devices->CreateStripeFromPartitions(16, parts, sizes));
    ASSERT_NE(dynamicStripe, nullptr);
    EXPECT_EQ(Text(dynamicStripe->GetDisplayName()), "Dynamic Stripe  #5");
    EXPECT_NE(IdOf(dynamicStripe.get()), IdOf(dynamicSpan.get()));
}

TEST_F(ArrayTest, WithoutArrayClassesNothingIsBuiltAndNoIdIsKept)
{
    SetArrayFactory(nullptr);
    Load(MachineMap());
    ASSERT_NE(Open(), nullptr);
    std::unique_ptr<Devices> devices(m_root->GetDevices());
    std::unique_ptr<Device> disk0(devices->GetDevice(0));
    std::unique_ptr<Device> disk1(devices->GetDevice(1));
    tVECTOR<Device*> members;
    tVECTOR<int64_t> offsets, sizes;
    Put<Device*>(members, {disk0.get(), disk1.get()});
    EXPECT_EQ(devices->CreateMirror(members, offsets, sizes), nullptr);
    EXPECT_EQ(devices->GetCount(), 3u);
    EXPECT_EQ(GetHeldVirtualDeviceIdCount(), 0u);
    EXPECT_EQ(GetKernelDevices()->GetNextVirtualNumber(), 1);
}

TEST(VirtualDeviceIds, HandedOutOnceWithinTheirRange)
{
    std::set<uint8_t> ids;
    for (int i = 0; i < 63; ++i) {
        const uint8_t id = AcquireVirtualDeviceId();
        EXPECT_GE(id, kFirstVirtualDeviceId);
        EXPECT_LE(id, kLastVirtualDeviceId);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 63u);
    EXPECT_EQ(AcquireVirtualDeviceId(), kNoDevice);
    ReleaseVirtualDeviceId(200);
    EXPECT_EQ(AcquireVirtualDeviceId(), 200);
    for (uint8_t id : ids)
        ReleaseVirtualDeviceId(id);
    EXPECT_EQ(GetHeldVirtualDeviceIdCount(), 0u);

    // Ids outside the range are nobody's to release; a virtual id names no
    // system path.
    ReleaseVirtualDeviceId(0);
    ReleaseVirtualDeviceId(128);
    EXPECT_TRUE(CKPlatform::GetDevicePath(192).IsEmpty());

    // A device built on a held id gives it back when deleted.
    sDeviceInformation info;
    info.deviceId = AcquireVirtualDeviceId();
    info.kind = 10;
    info.totalSectors = 100;
    auto* device = new CKDevice(info);
    EXPECT_EQ(GetHeldVirtualDeviceIdCount(), 1u);
    delete device;
    EXPECT_EQ(GetHeldVirtualDeviceIdCount(), 0u);
}
