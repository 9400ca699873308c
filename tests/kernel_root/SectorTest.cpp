// Single-sector and single-cluster transfers of the Device, Part and Drive
// facades: what they read is what dd reads, a write changes exactly its
// sector (cmp -l), buffers that do not fit are refused with 122 before the
// disk is touched, and failures are asked about and retried.
#include "tests/kernel_root/RootTestSupport.h"

#include "kernel/base/Events.h"

using namespace roottest;

namespace {

constexpr uint8_t kUsed = 4;

struct Machine {
    std::unique_ptr<Devices> devices;
    std::unique_ptr<Device> disk;
    std::unique_ptr<Part> first;
    std::unique_ptr<Part> second;
    std::unique_ptr<Drive> c;
};

Machine Walk(Root& root)
{
    Machine m;
    m.devices.reset(root.GetDevices());
    m.disk.reset(m.devices->GetDevice(0));
    m.first.reset(m.disk->GetPartition(0, kUsed));
    m.second.reset(m.disk->GetPartition(1, kUsed));
    m.c.reset(m.first->GetDrive());
    return m;
}

} // namespace

TEST_F(RootTest, SectorsAndClustersReadAsDdReadsThem)
{
    Load(MachineMap());
    ASSERT_NE(Open(), nullptr);
    Machine m = Walk(*m_root);
    ASSERT_NE(m.c, nullptr);
    const sLayout layout = Layout();
    const std::string image = Fixture("disk.img");

    tVECTOR<uint8_t> sector;
    ASSERT_EQ(m.disk->ReadSector(0, sector), 0);
    EXPECT_EQ(sector.GetCount(), 512u);
    EXPECT_EQ(Bytes(sector), Dd(image, 0, 1));

    // A read sizes the vector whatever it held before.
    Fill(sector, 3000, 0xEE);
    ASSERT_EQ(m.first->ReadSector(0, sector), 0);
    EXPECT_EQ(sector.GetCount(), 512u);
    EXPECT_EQ(Bytes(sector), Dd(image, layout.start1, 1));
    ASSERT_EQ(m.second->ReadSector(3, sector), 0);
    EXPECT_EQ(Bytes(sector), Dd(image, layout.start2 + 3, 1));
    ASSERT_EQ(m.c->ReadSector(1, sector), 0);
    EXPECT_EQ(Bytes(sector), Dd(image, layout.start1 + 1, 1));

    // Clusters: sectors per cluster times bytes per sector from the
    // cluster's first sector.
    EXPECT_EQ(m.c->GetBytesPerCluster(), 512u);
    const uint64_t clusterSector = m.c->ClusterToSector(2);
    ASSERT_EQ(m.c->ReadCluster(2, sector), 0);
    EXPECT_EQ(Bytes(sector), Dd(image, layout.start1 + clusterSector, 1));

    // A sector past the partition's end is not read from its neighbour.
    EXPECT_EQ(m.first->ReadSector(layout.size1, sector), 27);
}

TEST_F(RootTest, WriteChangesOnlyItsSectorAndBuffersThatDoNotFitAreRefused)
{
    const std::string copy = ScratchCopy("disk.img");
    Load(MachineMap(copy));
    ASSERT_NE(Open(), nullptr);
    const sLayout layout = Layout();
    {
        Machine m = Walk(*m_root);
        tVECTOR<uint8_t> data;
        Fill(data, 512, 0xA5);
        ASSERT_EQ(m.second->WriteSector(5, data), 0);
        EXPECT_EQ(events.Count("Error"), 0u);

        // Shorter than a sector or a cluster: refused, reported once (Abort
        // only: retrying cannot help), nothing written.
        Fill(data, 100, 0x5A);
        EXPECT_EQ(m.second->WriteSector(6, data), 122);
        EXPECT_EQ(m.disk->WriteSector(layout.start2 + 6, data), 122);
        Fill(data, 511, 0x5A);
        EXPECT_EQ(m.c->WriteCluster(3, data), 122);
        EXPECT_EQ(m.c->WriteBootSector(true, data, true), 122);
        // Not in one block: 1 MiB.
        Fill(data, 1048576, 0x5A);
        EXPECT_EQ(m.disk->WriteSector(layout.start2 + 7, data), 122);
        EXPECT_EQ(m.disk->ReadSector(layout.start2 + 7, data), 0);
        EXPECT_EQ(data.GetCount(), 512u);
        const std::vector<std::string> errors = events.Lines("Error");
        ASSERT_EQ(errors.size(), 4u);
        for (const std::string& e : errors)
            EXPECT_NE(e.find(", 1)"), std::string::npos) << e;
    }
    Close();

    const std::vector<uint64_t> changed = DifferingBytes(Fixture("disk.img"), copy);
    ASSERT_EQ(changed.size(), 512u);
    const uint64_t first = static_cast<uint64_t>(layout.start2 + 5) * 512 + 1;
    for (size_t i = 0; i < changed.size(); ++i)
        ASSERT_EQ(changed[i], first + i);
    EXPECT_EQ(Dd(copy, layout.start2 + 5, 1), std::string(512, '\xA5'));
}

TEST_F(RootTest, FailedTransferIsAskedAndRetriedUntilTheUserStops)
{
    Load(MachineMap());
    ASSERT_NE(Open(), nullptr);
    m_root->SetRetryCount(0);
    Machine m = Walk(*m_root);
    const int64_t clusterSector = Layout().start1 + static_cast<int64_t>(m.c->ClusterToSector(5));
    ASSERT_TRUE(DeviceMap::AddLines("bad disk0 100 23\nbad disk0 " + std::to_string(clusterSector) + " 23\n"));
    auto readsOf100 = []() {
        size_t reads = 0;
        for (const sDeviceMapCall& call : DeviceMap::Calls())
            if (call.function == "ReadFile" && call.target == "disk0" && call.offset == 100 * 512)
                ++reads;
        return reads;
    };

    // Ignore: one question after one transfer.
    events.ClearCalls();
    DeviceMap::ClearCalls();
    events.QueueError(ErrorAnswer::Ignore);
    tVECTOR<uint8_t> sector;
    EXPECT_EQ(m.disk->ReadSector(100, sector), 23);
    EXPECT_EQ(events.Count("Error"), 1u);
    const size_t oneTransfer = readsOf100();
    ASSERT_GT(oneTransfer, 0u);

    // Retry, then Ignore: two questions, the transfer made twice.
    events.ClearCalls();
    DeviceMap::ClearCalls();
    events.QueueError(ErrorAnswer::Retry);
    events.QueueError(ErrorAnswer::Ignore);
    EXPECT_EQ(m.disk->ReadSector(100, sector), 23);
    const std::vector<std::string> errors = events.Lines("Error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("sector 100 on Hard Disk 0"), std::string::npos) << errors[0];
    EXPECT_EQ(readsOf100(), 2 * oneTransfer);

    // A cluster is named by its number and the volume.
    events.ClearCalls();
    events.QueueError(ErrorAnswer::Abort);
    EXPECT_EQ(m.c->ReadCluster(5, sector), 23);
    const std::vector<std::string> clusterErrors = events.Lines("Error");
    ASSERT_EQ(clusterErrors.size(), 1u);
    EXPECT_NE(clusterErrors[0].find("cluster 5 on ROOTFAT (C:)"), std::string::npos) << clusterErrors[0];
    m_root->SetRetryCount(1);
}
