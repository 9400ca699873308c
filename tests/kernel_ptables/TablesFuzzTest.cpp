// Damaged and crafted partition tables, generated from tool-made disks:
// whatever the tables say, reading them must end (no loop, no endless
// chain), stay inside its buffers (the sanitizers watch), leave a layout
// whose gaps lie on the disk and outside every partition, and write
// nothing. First the table readers over disks in memory (many cases), then
// whole devices over mapped images (fewer): open, list, read again, look at
// every partition's volume.
#include "kernel/CKDrive.h"
#include "kernel/FileSystemCodes.h"
#include "kernel/GptRecords.h"
#include "kernel/GptTable.h"
#include "kernel/LittleEndian.h"
#include "kernel/MbrLayout.h"
#include "kernel/VolumeFactory.h"
#include "tests/kernel_ptables/CaseWatchdog.h"
#include "tests/kernel_ptables/DeviceTestSupport.h"
#include "tests/kernel_ptables/LayoutInvariants.h"
#include "tests/kernel_ptables/TableMutations.h"

#include <fstream>
#include <gtest/gtest.h>
#include <memory>

using namespace pttest;

namespace {

constexpr uint32_t kMbrSeed = 0x3B70000u;
constexpr uint32_t kGptSeed = 0x69700000u;
constexpr int kTableCases = 4000;  // per kind, readers over memory
constexpr int kDeviceCases = 120;  // per kind, whole devices
constexpr int64_t kTrack = 63;

// What the table readers make of a disk, as the device puts them together:
// the MBR walk, the GPT reader where sector 0 hands over, the gaps.
struct TableRead {
    PartInfoList records;
    sMbrFacts facts;
    bool gpt = false;
    int64_t gptLba = -1;
    sGptHeader header;

    explicit TableRead(MemoryDisk& disk)
    {
        sMbrProbes probes;
        probes.tryGpt = [this, &disk](int64_t lba) {
            auto table = std::make_unique<sGptTable>();
            if (!ReadGptTable(disk, lba, *table))
                return false;
            sGptLdmInfo ldm;
            BuildGptRecords(*table, records, ldm, disk.GetSystemName());
            SortPartInfo(records);
            gptLba = lba;
            header = table->header;
            return true;
        };
        gpt = !ReadMbrRecords(disk, records, facts, probes);
        if (!gpt && !facts.dynamic)
            AddMbrGaps(records, kTrack, disk.GetTotalSectors());
        SortPartInfo(records);
    }

    std::vector<_part_info> List() const
    {
        std::vector<_part_info> out;
        for (uint32_t i = 0; i < records.GetCount(); ++i)
            out.push_back(*records.GetAt(i));
        return out;
    }

    sLayoutBounds Bounds(int64_t total) const
    {
        sLayoutBounds b;
        b.totalSectors = total;
        b.gpt = gpt;
        b.firstUsable = header.firstUsableLba;
        b.lastUsable = header.lastUsableLba;
        return b;
    }
};

// The tool-made disks the cases start from, with what their tables say.
struct Origin {
    std::string image;
    MemoryDisk disk;
    std::vector<int64_t> ebrs;       // EBRs of the intact chain
    std::vector<std::string> layout; // the intact disk's records

    explicit Origin(const std::string& name) : image(name), disk(Fixture(name))
    {
        TableRead r(disk);
        for (const _part_info& p : r.List())
            if (p.segment != 0 && p.fileSystem != FsCode::Unallocated)
                ebrs.push_back(p.segment);
        layout = RecordTexts(r.records);
    }
};

Origin& MbrOrigin()
{
    static Origin origin("fuzz-mbr.img");
    return origin;
}

Origin& GptOrigin()
{
    static Origin origin("fuzz-gpt.img");
    return origin;
}

// A damaged copy of an origin disk; for GPT disks the user's answer to the
// question of differing headers is the copy that was left intact.
struct Case {
    MemoryDisk& disk;
    TableMutator mutator;
    std::string name;
    bool gpt;

    // work becomes the origin disk again (in the memory it already has: a
    // fresh copy per case would cost more than the case), then damaged.
    Case(Origin& origin, MemoryDisk& work, bool isGpt, uint32_t seed) : disk(work), mutator(seed), gpt(isGpt)
    {
        disk.Bytes().assign(origin.disk.Bytes());
        disk.writes = 0;
        if (gpt)
            mutator.DamageGpt(disk);
        else
            mutator.DamageMbr(disk, origin.ebrs);
        name = origin.image + " seed " + std::to_string(seed) + ": " + mutator.Steps();
    }

    bool OnlyPrimary() const
    {
        const sGptDamage& d = mutator.GptDamage();
        return gpt && d.primary && !d.backup && !d.other;
    }
    bool OnlyBackup() const
    {
        const sGptDamage& d = mutator.GptDamage();
        return gpt && d.backup && !d.primary && !d.other;
    }
    uint8_t Answer() const { return OnlyBackup() ? ConfirmAnswer::Yes : ConfirmAnswer::No; }
};

// Runs the cases of one kind through check (which gives an empty text when
// the case held); stops at the first few faults.
void RunCases(bool gpt, uint32_t seed, int count, const std::function<std::string(Case&)>& check)
{
    CaseWatchdog watchdog(std::chrono::seconds(120));
    Origin& origin = gpt ? GptOrigin() : MbrOrigin();
    MemoryDisk work(origin.disk);
    int faults = 0;
    for (int i = 0; i < count && faults < 5; ++i) {
        Case c(origin, work, gpt, seed + static_cast<uint32_t>(i));
        watchdog.Start(c.name);
        const std::string fault = check(c);
        if (!fault.empty()) {
            ADD_FAILURE() << c.name << "\n  " << fault;
            ++faults;
        }
    }
}

// The table readers over one damaged disk in memory.
std::string CheckTables(Case& c)
{
    kvtest::FakeEvents events;
    events.defaultConfirm = c.Answer();
    kvtest::ScopedKernelEvents scope(&events);
    TableRead r(c.disk);
    const int64_t total = c.disk.GetTotalSectors();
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
    RunCases(false, kMbrSeed, kTableCases * FuzzFactor(), &CheckTables);
}

TEST(TablesFuzz, DamagedGptTablesReadSafely)
{
    RunCases(true, kGptSeed, kTableCases * FuzzFactor(), &CheckTables);
}

namespace {

// Whole devices over mapped images, with the kernel's own volume drivers.
class DevicesFuzz : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        SetVolumeFactory(nullptr);
        m_path = kvtest::ScratchDir("ptables-fuzz") + "/disk.img";
    }

    // The device's layout of the intact GPT disk (its volumes correct the
    // codes of the records).
    const std::vector<std::string>& IntactGptLayout()
    {
        static const std::vector<std::string> layout = Layout(*OpenFixture(GptOrigin().image));
        return layout;
    }

    static std::vector<_part_info> Records(const CKDevice& device)
    {
        std::vector<_part_info> out;
        for (const CKPartition* p : Partitions(device))
            out.push_back(_part_info{p->GetActive(), p->GetSegment(), p->GetStart(), p->GetSize(), p->GetFileSystem(),
                                     p->GetPartitionType()});
        return out;
    }

    // What the listing calls give must agree with the list itself.
    static std::string ListingFault(const CKDevice& device)
    {
        const uint32_t all = device.GetPartitionCount(PartFilter::All);
        if (device.GetPartitionCount(PartFilter::Primary) + device.GetPartitionCount(PartFilter::Logical) != all ||
            device.GetPartitionCount(PartFilter::Used) + device.GetPartitionCount(PartFilter::Free) != all || device.GetPartition(all, PartFilter::All))
            return "filters do not add up";
        uint64_t free = 0;
        for (const CKPartition* p : Partitions(device)) {
            if (p->GetFileSystem() == FsCode::Unallocated)
                free += p->GetSizeInBytes();
            (void)p->GetDisplayName();
            if (p->GetFileSystem() == FsCode::Extended) {
                if (p->GetLogicalCount() != device.GetPartitionCount(PartFilter::Logical))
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
            const int64_t copy = p->GetBootCopySector(p->GetFileSystem(), nullptr);
            if (copy < 0 || (p->GetSize() > 0 && copy >= p->GetSize() && copy != 6))
                return "boot sector copy outside the partition";
        }
        return std::string();
    }

    std::string CheckDevice(Case& c)
    {
        {
            std::ofstream f(kvtest::NativePath(m_path), std::ios::binary | std::ios::trunc);
            f.write(c.disk.Bytes().data(), static_cast<std::streamsize>(c.disk.Bytes().size()));
        }
        events.defaultConfirm = c.Answer();
        events.ClearCalls();
        // An empty image is a drive without medium.
        auto device = Open(c.disk.Bytes().empty() ? "disk 0 - nomedia\n" : "disk 0 \"" + m_path + "\"\n");
        if (!device)
            return "no device";
        const int64_t total = device->GetTotalSectors();
        sLayoutBounds bounds;
        bounds.totalSectors = total;
        const int64_t headerLba = device->GetGptHeaderPosition();
        if (headerLba >= 0) {
            if (headerLba >= total)
                return "GPT header position off the disk";
            const sGptHeader h = LoadGptHeader(c.disk.Sector(headerLba));
            bounds.gpt = true;
            bounds.firstUsable = h.firstUsableLba;
            bounds.lastUsable = h.lastUsableLba;
        }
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
        if (kvtest::ReadFileBytes(m_path) != c.disk.Bytes())
            return "the image changed";
        return std::string();
    }

    void Run(bool gpt, uint32_t seed)
    {
        if (gpt)
            (void)IntactGptLayout();
        RunCases(gpt, seed, kDeviceCases * FuzzFactor(), [this](Case& c) { return CheckDevice(c); });
    }

private:
    std::string m_path;
};

} // namespace

TEST_F(DevicesFuzz, DamagedMbrDisksOpenSafely) { Run(false, kMbrSeed); }

TEST_F(DevicesFuzz, DamagedGptDisksOpenSafely) { Run(true, kGptSeed); }
