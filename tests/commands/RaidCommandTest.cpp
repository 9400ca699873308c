// Virtual disk arrays through the array command over members that
// make_members.py cut from a mkfs.fat volume (and over dynamic disks): the
// candidates it collects, the members it refuses, the report, and the array
// its thread has the kernel build, read back equal to the volume.
#include "kernel/api/Device.h"
#include "kernel/api/Part.h"
#include "ui/commands/CommandRun.h"
#include "ui/commands/RaidCommand.h"
#include "tests/commands/CommandDisksEnv.h"

#include <gtest/gtest.h>

using commandtest::U8;

namespace {

// The lambda given to SetKernelSource captures nothing, so the fixture publishes its kernel
// through this global. TearDown nulls it before destroying the kernel, so a later call gets null
// and not a dangling pointer.
Root* g_kernel = nullptr;
// Owns each device the receiver is handed. TearDown empties it before the kernel goes, so an array
// never outlives the kernel it was built on.
std::vector<std::unique_ptr<Device>> g_received;

std::string Arrays(const std::string& name) { return kvtest::FixtureFile("kernel_arrays", name); }

class RaidCommand : public commandtest::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        Platform().Reset();
        // Disks 0 to 2 are the stripe's members, and disk 3 is the dynamic disk whose partitions
        // serve as the other kind of candidate. The map must be loaded before the kernel is opened
        // on it.
        ASSERT_TRUE(DeviceMap::LoadText("disk 0 stripe16.0\ndisk 1 stripe16.1\ndisk 2 stripe16.2\n"
                                        "disk 3 ldm/disk1.img\n",
                                        kvtest::NativePathU16(Arrays("")).c_str()))
            << DeviceMap::LastError();
        kernel = std::make_unique<CIRoot>();
        ASSERT_NE(kernel->Open(&monitor, 0, 0, 0), nullptr);
        g_kernel = kernel.get();
        g_received.clear();
        // Both setters hand back what was installed before; it is kept so that TearDown can put it
        // back for the next test.
        m_source = SetKernelSource([] { return g_kernel; });
        m_receiver = CRAIDOptions::SetDeviceReceiver([](Device* d) { g_received.emplace_back(d); });
        visualiser.Clear();
    }
    void TearDown() override
    {
        g_received.clear();
        CRAIDOptions::SetDeviceReceiver(m_receiver);
        SetKernelSource(m_source);
        g_kernel = nullptr;
        kernel.reset();
        Platform().Reset();
        DeviceMap::Unload();
        SettingsTest::TearDown();
    }
    // The candidates of one kind in collection order: the disks, or the
    // dynamic partitions.
    static std::vector<CVolume*> Candidates(CRAIDOptions& o, bool partitions)
    {
        // These are borrowed pointers into the candidate list that the options own. Another
        // CollectVolumes or a DropVolumes leaves them dangling, so take them again after either.
        std::vector<CVolume*> out;
        // The stripe test relies on the placeholder at the front having no device: if it passed as
        // a disk, disks[0] would no longer be the first member.
        for (const auto& v : o.GetVolumes())
            if (partitions ? v->IsPartitionMember() : v->GetDevice() != nullptr)
                out.push_back(v.get());
        return out;
    }
    static std::vector<CVolume*> Disks(CRAIDOptions& o) { return Candidates(o, false); }
    static std::vector<CVolume*> Partitions(CRAIDOptions& o) { return Candidates(o, true); }
    uint32_t Run(CRAIDOptions& o)
    {
        // Clearing first means the checks see this run's lines alone. The thread procedure is then
        // called directly, so its result comes back as a return value and there is no thread to
        // wait for.
        visualiser.Clear();
        return CRAIDOptions::AssembleRaidThreadProc(&o);
    }

    std::unique_ptr<CIRoot> kernel;

private:
    KernelSource m_source = nullptr;
    CRAIDOptions::DeviceReceiver m_receiver = nullptr;
};

// The members cut with 16 sectors of 0xEE before the data, a stripe unit
// of 16 sectors over three disks: the array reads as the volume itself.
TEST_F(RaidCommand, AStripeOfTheMembersReadsAsTheVolume)
{
    CRAIDOptions o(&monitor);
    o.CollectVolumes();
    ASSERT_FALSE(o.GetVolumes().empty());
    EXPECT_EQ(U8(o.GetVolumes().front()->GetDisplayName()), "(Damaged Disk)");
    std::vector<CVolume*> disks = Disks(o);
    ASSERT_GE(disks.size(), 3u);
    // These members are added only so that the second collection has something to drop.
    for (int i = 0; i < 3; ++i)
        o.AddMember(disks[static_cast<size_t>(i)]);
    // Collected again: the members, which pointed into the old candidates, are gone.
    o.CollectVolumes();
    EXPECT_TRUE(o.GetMembers().empty());
    std::u16string text;
    o.Describe(text);
    EXPECT_NE(U8(text).find("Used Volumes (in order):\n\n\n"), std::string::npos) << U8(text);

    // The pointers from before the second collection are stale, so the list is fetched anew.
    disks = Disks(o);
    for (int i = 0; i < 3; ++i) {
        CVolume* v = disks[static_cast<size_t>(i)];
        // The start moves 16 sectors in and the count shrinks by the same 16, so the range still
        // ends where the disk ends. Array sector 50, for instance, is unit 3, offset 2: that is
        // disk 0, second row, disk sector 16 + 16 + 2 = 34.
        v->SetOffset(16);
        v->SetSectorCount(v->GetSectorCount() - 16);
        o.AddMember(v);
    }
    o.arrayType = 1;
    o.stripeSize = 16;
    o.UpdateGeometry();
    ASSERT_EQ(Run(o), 0u) << ::testing::PrintToString(visualiser.Lines());
    ASSERT_EQ(g_received.size(), 1u);
    Device& array = *g_received.front();
    const std::string volume = kvtest::ReadFileBytes(Arrays("vol.img"));
    ASSERT_EQ(volume.size(), 8192u * 512);
    // The array may be longer than the volume: 8192 sectors are 512 units, which three disks
    // cannot share evenly. Only the volume's own sectors are compared.
    ASSERT_GE(array.GetTotalSectors(), 8192);
    std::string read;
    for (int64_t s = 0; s < 8192; ++s) {
        tVECTOR<uint8_t> sector;
        ASSERT_EQ(array.ReadSector(s, sector), 0) << s;
        read.append(reinterpret_cast<const char*>(sector.GetAt(0)), sector.GetCount());
    }
    // Comparing inside EXPECT_TRUE keeps 4 MiB of binary data out of a failure's output.
    EXPECT_TRUE(read == volume) << "the stripe reads as the volume mkfs.fat made";
    const std::string name = U8(array.GetDisplayName().c_str());
    EXPECT_TRUE(visualiser.Has("Finish 'Virtual Disk Array [" + name +
                               "] has been successfully created.\nSee created Virtual Disk Array in the devices "
                               "tree.' 'msg_raid'"));
    o.Describe(text);
    EXPECT_NE(U8(text).find("   Stripe Block Size:                               16\n\n"), std::string::npos)
        << U8(text);
    // Members are numbered from 1 in the order they were added, so the disk at index 2 shows as 3.
    EXPECT_NE(U8(text).find("                   3." + U8(disks[2]->GetDisplayName()) + "\n"), std::string::npos);
    // Dropped with the kernel: nothing of the old kernel is kept.
    o.DropVolumes();
    EXPECT_TRUE(o.GetVolumes().empty());
    EXPECT_TRUE(o.GetMembers().empty());
}

TEST_F(RaidCommand, RefusedMemberListsEndWithTheirTextAndNoDevice)
{
    CRAIDOptions o(&monitor);
    o.CollectVolumes();
    const std::vector<CVolume*> disks = Disks(o);
    const std::vector<CVolume*> parts = Partitions(o);
    ASSERT_GE(disks.size(), 2u);
    ASSERT_FALSE(parts.empty()) << "the dynamic disk's partitions";
    CVolume* placeholder = o.GetVolumes().front().get();
    const char* refused = "Message 3 Unable to create Virtual Disk Array.\nPlease check virtual array parameters.";
    // In the third row the placeholder sits between the two kinds. It matches either neighbour, so
    // a check that compared only adjacent members would let the list through.
    const struct {
        const char* name;
        int32_t type;
        std::vector<CVolume*> members;
        const char* message;
    } cases[] = {
        {"no members", 1, {}, "Message 2 Unable to create Virtual Disk Array. No disks selected."},
        {"a disk and a partition", 0, {disks[0], parts[0]}, refused},
        {"a partition and a disk", 1, {parts[0], placeholder, disks[1]}, refused},
        {"unknown type", 4, {disks[0], disks[1]}, refused},
        {"a mirror of one", 2, {disks[0]}, refused},
    };
    for (const auto& c : cases) {
        // One options object serves every row, so the members of the row before have to go first.
        o.ClearMembers();
        for (CVolume* v : c.members)
            o.AddMember(v);
        o.arrayType = c.type;
        EXPECT_EQ(Run(o), 2u) << c.name;
        EXPECT_TRUE(visualiser.Has(c.message)) << c.name << ::testing::PrintToString(visualiser.Lines());
        EXPECT_EQ(visualiser.Lines().back(), "Finish 'Execution has been completed with errors' ''") << c.name;
        EXPECT_TRUE(g_received.empty()) << c.name;
    }
    // The placeholder counts as either kind.
    o.ClearMembers();
    o.AddMember(placeholder);
    o.AddMember(parts[0]);
    EXPECT_TRUE(o.MembersOfOneKind());
    EXPECT_TRUE(o.AnyPartitionMember());
    o.AddMember(disks[0]);
    EXPECT_FALSE(o.MembersOfOneKind());
    // Swaps inside the list only.
    const std::vector<CVolume*> before = o.GetMembers();
    // The list holds three members, so 3 is one past its end. Equal indexes are refused as well,
    // although both are valid.
    EXPECT_FALSE(o.SwapMembers(1, 1));
    EXPECT_FALSE(o.SwapMembers(0, 3));
    EXPECT_FALSE(o.SwapMembers(-1, 0));
    EXPECT_EQ(o.GetMembers(), before);
    // The order was placeholder, partition, disk, so swapping the ends brings the disk to the
    // front.
    EXPECT_TRUE(o.SwapMembers(0, 2));
    EXPECT_EQ(o.GetMembers()[0], disks[0]);
    // An index outside the list is ignored and removes nothing.
    o.RemoveMember(7);
    EXPECT_EQ(o.GetMembers().size(), 3u);
}

} // namespace
