// Array shapes no creator may build: stripe units of 0 (or 2^32, which 32
// bits turn into 0), RAID 5 units that are not a power of two (read as the
// next lower one they gave wrong data without an error), RAID 5 of fewer
// than 3 members or with two missing. Refused by the device list and the
// facade without using up a virtual-device id; the array classes
// themselves answer errors rather than divide by 0 or read wrong sectors.
#include "tests/kernel_arrays/ArraysTestSupport.h"

#include "kernel/devices/ArrayFactory.h"
#include "kernel/devices/CKDeviceRaid5.h"
#include "kernel/devices/CKDeviceStripe.h"
#include "kernel/devices/CKDevices.h"
#include "kernel/os/VirtualDeviceIds.h"

#include <cstdint>

using namespace arrtest;

TEST(ArrayShape, OnlySoundShapesAreBuilt)
{
    struct sRow {
        uint8_t kind;
        uint64_t unit;
        uint32_t members;
        uint32_t missing;
        bool sound;
    };
    const sRow rows[] = {
        {ArrayKind::Stripe, 16, 2, 0, true},      {ArrayKind::Stripe, 0, 2, 0, false},
        {ArrayKind::Stripe, 1ull << 32, 2, 0, false}, {ArrayKind::Stripe, 24, 3, 0, true},
        {ArrayKind::Stripe, 16, 0, 0, false},     {ArrayKind::Span, 0, 1, 0, true},
        {ArrayKind::Span, 0, 2, 2, false},        {ArrayKind::Mirror, 0, 2, 1, true},
        {5, 16, 3, 1, true},                      {5, 16, 3, 2, false},
        {6, 16, 2, 0, false},                     {7, 24, 3, 0, false},
        {8, 0, 3, 0, false},                      {5, 1ull << 31, 4, 0, true},
        {5, 1ull << 32, 4, 0, false},             {5, 1, 3, 0, true},
        {9, 16, 3, 0, false},                     {0, 16, 3, 0, false},
    };
    for (const sRow& r : rows)
        EXPECT_EQ(IsArrayShapeSound(r.kind, r.unit, r.members, r.missing), r.sound)
            << int(r.kind) << " " << r.unit << " " << r.members << " " << r.missing;
}

TEST_F(KernelTest, HostileParametersMakeNoArrayAndKeepNoId)
{
    ASSERT_TRUE(Open({"raid5-ls.0", "raid5-ls.1", "raid5-ls.2"}));
    std::unique_ptr<Device> d0 = DeviceAt(0), d1 = DeviceAt(1), d2 = DeviceAt(2);
    const uint32_t count = m_devices->GetCount();
    tVECTOR<Device*> three, two, twoMissing, none;
    tVECTOR<int64_t> offsets, sizes, noSizes;
    Put<Device*>(three, {d0.get(), d1.get(), d2.get()});
    Put<Device*>(two, {d0.get(), d1.get()});
    Put<Device*>(twoMissing, {d0.get(), nullptr, nullptr});
    Put<Device*>(none, {nullptr, nullptr});
    Put<int64_t>(sizes, {1000, 1000});
    Put<int64_t>(offsets, {-5, INT64_MAX});

    struct sRow {
        const char* what;
        Device* made;
    };
    const sRow rows[] = {
        {"stripe unit 0", m_devices->CreateStripe(0, two, offsets, noSizes)},
        {"stripe of one", m_devices->CreateStripe(16, none, offsets, noSizes)},
        {"stripe unit past the members", m_devices->CreateStripe(UINT32_MAX, two, offsets, noSizes)},
        {"raid5 unit 0", m_devices->CreateRaid5(5, 0, three, offsets, noSizes)},
        {"raid5 unit 24", m_devices->CreateRaid5(5, 24, three, offsets, noSizes)},
        {"raid5 unit 2^31+1", m_devices->CreateRaid5(7, 0x80000001u, three, offsets, noSizes)},
        {"raid5 of two", m_devices->CreateRaid5(5, 16, two, offsets, noSizes)},
        {"raid5 two missing", m_devices->CreateRaid5(5, 16, twoMissing, offsets, sizes)},
        {"span without members", m_devices->CreateSpan(none, offsets, sizes)},
        {"mirror with a missing member", m_devices->CreateMirror(twoMissing, offsets, sizes)},
    };
    for (const sRow& r : rows) {
        EXPECT_EQ(r.made, nullptr) << r.what;
        delete r.made;
    }
    EXPECT_EQ(m_devices->GetCount(), count);
    EXPECT_EQ(GetHeldVirtualDeviceIdCount(), 0u);

    // The kernel's list refuses the same on its own.
    CKDevices* list = GetKernelDevices();
    tVECTOR<CKDevice*> k3, k2, kMissing;
    Put<CKDevice*>(k3, {Kernel(d0.get()), Kernel(d1.get()), Kernel(d2.get())});
    Put<CKDevice*>(k2, {Kernel(d0.get()), Kernel(d1.get())});
    Put<CKDevice*>(kMissing, {Kernel(d0.get()), nullptr, nullptr});
    EXPECT_EQ(list->CreateRaid5(5, 24, k3, offsets, noSizes), nullptr);
    EXPECT_EQ(list->CreateRaid5(5, 16, k2, offsets, noSizes), nullptr);
    EXPECT_EQ(list->CreateRaid5(5, 16, kMissing, offsets, sizes), nullptr);
    EXPECT_EQ(list->CreateStripe(0, k2, offsets, noSizes), nullptr);
    EXPECT_EQ(m_devices->GetCount(), count);
    EXPECT_EQ(GetHeldVirtualDeviceIdCount(), 0u);

    // An offset past a member's end leaves no array; a negative one counts
    // as 0; a layout outside 5-8 is read as left symmetric.
    EXPECT_EQ(m_devices->CreateRaid5(5, 16, three, offsets, noSizes), nullptr);
    Put<int64_t>(offsets, {-5});
    std::unique_ptr<Device> raid(m_devices->CreateRaid5(42, 16, three, offsets, noSizes));
    ASSERT_NE(raid, nullptr);
    EXPECT_EQ(raid->GetRaidType(), 5);
    uint8_t sector[512];
    EXPECT_EQ(Kernel(raid.get())->ReadSectors(0, 1, sector), 0);
}

TEST(ArrayClasses, UnsoundShapesReadAsErrorsNeverAsWrongSectors)
{
    // The classes alone, as a creator that skipped the checks would use them.
    sDeviceInformation info;
    info.deviceId = kNoDevice;
    info.kind = kKindHardwareRaid;
    info.bytesPerSector = 512;
    info.totalSectors = 1000;
    tVECTOR<CKDevice*> members;
    tVECTOR<int64_t> offsets;
    members.Add(nullptr);
    members.Add(nullptr);
    members.Add(nullptr);
    uint8_t sector[512];
    CKDeviceStripe stripe(info, 0, members, offsets, false);
    EXPECT_EQ(stripe.ReadSectors(10, 1, sector), 0xFFFF);
    CKDeviceRaid5 odd(5, info, 24, members, offsets, false);
    EXPECT_EQ(odd.ReadSectors(10, 1, sector), 0xFFFF);
    tVECTOR<CKDevice*> two;
    two.Add(nullptr);
    two.Add(nullptr);
    CKDeviceRaid5 small(5, info, 16, two, offsets, false);
    EXPECT_EQ(small.ReadSectors(10, 1, sector), 0xFFFF);
    EXPECT_EQ(small.GetPartitionCount(PartFilter::All) <= 1, true);
}
