// Damaged and crafted partition tables, generated from tool-made disks:
// whatever the tables say, reading them must end (no loop, no endless
// chain), stay inside its buffers (the sanitizers watch), leave a layout
// whose gaps lie on the disk and outside every partition, and write
// nothing. First the table readers over disks in memory (many cases), then
// whole devices over mapped images (fewer): open, list, read again, look at
// every partition's volume.
#include "kernel/volumes/CKDrive.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/devices/GptTable.h"
#include "kernel/base/LittleEndian.h"
#include "tests/support/CaseWatchdog.h"
#include "tests/kernel_ptables/FuzzDeviceTest.h"
#include "tests/support/FuzzEnv.h"

#include <gtest/gtest.h>
#include <memory>

using namespace pttest;

namespace {

constexpr uint32_t kMbrSeed = 0x3B70000u;
constexpr uint32_t kGptSeed = 0x69700000u;
constexpr int kTableCases = 4000;  // per kind, readers over memory
constexpr int kDeviceCases = 120;  // per kind, whole devices

// What a read of records made of a disk.
std::string Outcome(const std::vector<_part_info>& records, bool gpt, int64_t gptLba, int64_t total)
{
    if (gpt)
        return gptLba == total - 1 ? "GPT from the backup" : "GPT";
    if (records.empty())
        return "nothing";
    if (records.size() == 1 && records[0].fileSystem != FsCode::Unallocated && records[0].segment == 0 &&
        records[0].start == 0)
        return "one volume";
    for (const _part_info& r : records)
        if (r.segment != 0 && r.fileSystem != FsCode::Unallocated)
            return "logical drives";
    return "primaries";
}

// The table readers over one damaged disk in memory.
std::string CheckTables(Case& c)
{
    kvtest::FakeEvents events;
    events.defaultConfirm = c.Answer();
    kvtest::ScopedKernelEvents scope(&events);
    TableRead r(c.disk);
    const int64_t total = c.disk.GetTotalSectors();
    c.outcome = Outcome(r.List(), r.gpt, r.gptLba, total);
    std::string fault = LayoutFault(r.List(), r.Bounds(total));
    if (!fault.empty())
        return fault;
    if (c.disk.writes != 0)
        return "the readers wrote to the disk";
    if (r.gpt && r.gptLba != total - 1 && r.gptLba != le::Load32(c.disk.Sector(0) + 454))
        return "GPT header in use at " + std::to_string(r.gptLba);
    // One intact copy of the GPT always gives the intact table.
    if ((c.OnlyPrimary() || c.OnlyBackup()) && RecordTexts(r.records) != GptOrigin().layout)
        return "the intact copy was not used: " + ::testing::PrintToString(RecordTexts(r.records));
    if (c.OnlyBackup() && r.gptLba != 1)
        return "the damaged backup was used";
    return std::string();
}

} // namespace

TEST(TablesFuzz, DamagedMbrTablesReadSafely)
{
    const int count = kTableCases * static_cast<int>(kvtest::FuzzFactor());
    const auto outcomes = RunCases(false, kMbrSeed, count, &CheckTables);
    ExpectOutcomes(outcomes, count, 50, {"logical drives", "primaries", "one volume"});
}

TEST(TablesFuzz, DamagedGptTablesReadSafely)
{
    const int count = kTableCases * static_cast<int>(kvtest::FuzzFactor());
    const auto outcomes = RunCases(true, kGptSeed, count, &CheckTables);
    ExpectOutcomes(outcomes, count, 20, {"GPT", "GPT from the backup", "primaries"});
}

namespace {

// Whole devices over mapped images.
class DevicesFuzz : public FuzzDeviceTest {
protected:
    // The device's layout of the intact GPT disk (its volumes correct the
    // codes of the records).
    const std::vector<std::string>& IntactGptLayout()
    {
        static const std::vector<std::string> layout = Layout(*OpenFixture(GptOrigin().image));
        return layout;
    }

    // What the listing calls give must agree with the list itself.
    static std::string ListingFault(const CKDevice& device)
    {
        using namespace PartFilter;
        const uint32_t all = device.GetPartitionCount(All);
        if (device.GetPartitionCount(Primary) + device.GetPartitionCount(Logical) != all ||
            device.GetPartitionCount(PartFilter::Used) + device.GetPartitionCount(Free) != all ||
            device.GetPartition(all, All))
            return "filters do not add up";
        uint64_t free = 0;
        for (const CKPartition* p : Partitions(device)) {
            if (p->GetFileSystem() == FsCode::Unallocated)
                free += p->GetSizeInBytes();
            (void)p->GetDisplayName();
            if (p->GetFileSystem() == FsCode::Extended) {
                if (p->GetLogicalCount() != device.GetPartitionCount(Logical))
                    return "logical count of the container";
                for (uint32_t i = 0; i < p->GetDriveCount(); ++i)
                    if (!p->GetDrive(i))
                        return "missing drive of the container";
            }
        }
        if (free != device.GetUnallocatedSize())
            return "free size";
        for (uint32_t i = 0; i < device.GetDriveCount(); ++i)
            if (!device.GetDrive(i) || !device.GetDrive(i)->GetPartition())
                return "drive without partition";
        (void)device.HasMbr();
        (void)device.IsInitialized();
        return std::string();
    }

    // Every partition's sectors through its own bounds.
    static std::string VolumeFault(const CKDevice& device)
    {
        uint8_t sector[512];
        for (CKPartition* p : Partitions(device)) {
            if (p->ReadSectors(-1, 1, sector) != 27 || p->ReadSectors(p->GetSize(), 1, sector) != 27)
                return "partition read outside its bounds: " + std::to_string(p->GetFirstSector());
            if (p->GetSize() > 0) {
                (void)p->ReadSectors(0, 1, sector);
                (void)p->ReadSectors(p->GetSize() - 1, 1, sector);
            }
            sBootSectorInfo none;
            ParseBootSector(nullptr, 0, none);
            const sBootSectorInfo& values = p->GetVolume() ? p->GetVolume()->GetBootSectorInfo() : none;
            const int64_t bps = p->GetBytesPerSector();
            const int64_t copy = p->GetBootCopyOffset(p->GetFileSystem(), nullptr, values);
            if (copy < -1 || (copy >= 0 && copy / bps >= p->GetSize() && copy != 6 * bps))
                return "boot sector copy outside the partition";
        }
        return std::string();
    }

    std::string CheckDevice(Case& c)
    {
        c.outcome = "opened";
        auto device = OpenCase(c);
        if (!device)
            return "no device";
        const int64_t total = device->GetTotalSectors();
        if (device->GetGptHeaderPosition() >= total)
            return "GPT header position off the disk";
        const sLayoutBounds bounds = Bounds(*device, c.disk);
        const std::vector<std::string> first = Layout(*device);
        std::string fault = LayoutFault(Records(*device), bounds);
        if (fault.empty())
            fault = ListingFault(*device);
        if (fault.empty())
            fault = VolumeFault(*device);
        if (!fault.empty())
            return fault;
        if ((c.OnlyPrimary() || c.OnlyBackup()) && first != IntactGptLayout())
            return "the intact copy was not used: " + ::testing::PrintToString(first);

        // Reading again, directly and through the system's re-read, gives
        // the same layout.
        device->ReadPartitionTable(0, 0);
        if (Layout(*device) != first)
            return "a second read differs: " + ::testing::PrintToString(Layout(*device));
        // (The system's own layout answer has room for a hundred or so
        // partitions: a longer chain makes the refresh report a failure.)
        const uint8_t refreshed = device->RefreshPartitionTable();
        const bool refreshOk = refreshed == 0 || (refreshed == 9 && first.size() > 100) || total <= 0;
        if (!refreshOk || Layout(*device) != first)
            return "the refreshed read differs (" + std::to_string(refreshed) + "): " +
                   ::testing::PrintToString(Layout(*device)) + " after " + ::testing::PrintToString(first);
        device.reset();
        if (!Writes().empty())
            return "reading wrote to the disk";
        if (kvtest::ReadFileBytes(ImagePath()) != c.disk.Bytes())
            return "the image changed";
        return std::string();
    }

    void Run(bool gpt, uint32_t seed)
    {
        if (gpt)
            (void)IntactGptLayout();
        RunCases(gpt, seed, kDeviceCases * static_cast<int>(kvtest::FuzzFactor()),
                 [this](Case& c) { return CheckDevice(c); });
    }
};

} // namespace

TEST_F(DevicesFuzz, DamagedMbrDisksOpenSafely) { Run(false, kMbrSeed); }

TEST_F(DevicesFuzz, DamagedGptDisksOpenSafely) { Run(true, kGptSeed); }
