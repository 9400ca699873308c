// The scan engine: free areas only, read errors and their answers, a scan
// stopped and run again, partitions placed by hand, reads past the end.
#include "kernel/base/CKProgress.h"
#include "kernel/base/Events.h"
#include "kernel/api/CIDevice.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/scan/partitions/FoundQuality.h"
#include "tests/kernel_scan/ScanTestSupport.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestEnv.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace scantest;

namespace {

std::vector<sVolume> Sorted(std::vector<sVolume> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<sVolume> Undisturbed(const std::string& image, uint8_t mode)
{
    ScanDisk disk(Fixture(image));
    ScanRun run(disk.Device());
    run.Run(mode);
    return Sorted(run.Found());
}

} // namespace

// Free areas only: a live partition is passed over, one whose entry was
// deleted is found, and so is a volume in the free area that begins where
// the gap closing the extended container ends.
TEST(ScanEngine, FreeAreasOnly)
{
    ScanDisk disk(Fixture("free.img"));
    for (uint8_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        ScanRun run(disk.Device());
        EXPECT_EQ(0, run.Run(mode, 0, 0, true));
        const std::vector<sVolume> found = run.Found();
        std::string missing;
        EXPECT_TRUE(Contains(found, Layout("free.img"), &missing)) << missing << " found " << ToString(found);
        for (const sVolume& v : found) {
            EXPECT_NE(2048, v.first) << "the live FAT16 partition";
            EXPECT_NE(102400, v.first) << "the live FAT12 logical drive";
        }
        // Only free sectors were handed on: fewer than the whole disk.
        uint64_t freeSectors = 0;
        for (uint32_t i = 0; CKPartition* p = disk.Device()->GetPartition(i, 8); ++i)
            freeSectors += static_cast<uint64_t>(p->GetSize());
        EXPECT_LT(freeSectors, static_cast<uint64_t>(disk.Device()->GetTotalSectors()));
    }
}

// Unreadable sectors in the middle of a track and in a FAT: whatever the
// answer, the scan (run again after a stop) ends with the list of an
// undisturbed scan.
TEST(ScanEngine, ReadErrorsEndWithTheUndisturbedList)
{
    // 18440: inside the track of the FAT32 boot sector (18432); 2052: the
    // first sector of the FAT16 volume's first FAT.
    const std::string faults = "bad disk0 18440 23\nbad disk0 2052 23\n";
    struct Case {
        const char* name;
        uint8_t answer;
    };
    const Case cases[] = {{"ignore", ErrorAnswer::Ignore},
                          {"ignore all", ErrorAnswer::IgnoreAll},
                          {"abort", ErrorAnswer::Abort},
                          {"no answer", 0}};
    for (uint8_t mode : {0, 1, 2}) {
        const std::vector<sVolume> want = Undisturbed("mbr-wiped.img", mode);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
            ScanDisk disk(Fixture("mbr-wiped.img"), "", faults);
            ScanRun run(disk.Device());
            run.events.QueueError(c.answer);
            run.events.defaultError = c.answer == ErrorAnswer::IgnoreAll ? 0 : ErrorAnswer::Ignore;
            uint8_t flags = run.Run(mode);
            if (c.answer == ErrorAnswer::Abort) {
                EXPECT_EQ(ScanResult::Stop | ScanResult::ReadError, flags);
                EXPECT_LT(run.Scanner().GetProcessedSectors(),
                          static_cast<uint64_t>(disk.Device()->GetTotalSectors()));
                flags = run.Scanner().Run();
            }
            EXPECT_EQ(ScanResult::ReadError, flags);
            EXPECT_EQ(want, Sorted(run.Found()));
            if (c.answer == ErrorAnswer::IgnoreAll) {
                // One question, then each bad sector reported once as a run.
                EXPECT_EQ(1u, run.events.Count("Error"));
                size_t reports = 0;
                for (const std::string& line : run.events.Lines("Message"))
                    if (line.find("Bad (") != std::string::npos)
                        ++reports;
                EXPECT_GE(reports, 1u);
                EXPECT_LE(reports, 2u);
            }
        }
    }
}

// A scan of a plain device, in every mode, reads ahead on threads of its
// own; a device of any other class is read on the scan's thread alone.
// With bad sectors and each answer, both ask the same questions in the
// same order, report the same bad runs and find the same.
TEST(ScanEngine, ReadAheadAsksAndFindsAsReadingOnTheScansThread)
{
    class OwnClassDevice : public CKDevice {
    public:
        using CKDevice::CKDevice;
    };
    const std::string faults = "bad disk0 18440 23\nbad disk0 2052 23\nbad disk0 40000 23\n";
    const std::string names[] = {"Error", "Message", "OnPartitionFound", "OnSignatureFileFound"};
    for (uint8_t mode : {0, 1, 2})
    for (uint8_t answer : {ErrorAnswer::Ignore, ErrorAnswer::IgnoreAll, ErrorAnswer::Retry, ErrorAnswer::Abort}) {
        SCOPED_TRACE(std::to_string(answer) + " mode " + std::to_string(mode));
        std::vector<std::string> record[2];
        for (int plain = 0; plain < 2; ++plain) {
            ScanDisk disk(Fixture("mbr-wiped.img"), "", faults);
            std::unique_ptr<CKDevice> own;
            if (!plain)
                own.reset(new OwnClassDevice(Disk0Info(disk.Device()->GetTotalSectors())));
            ScanRun run(plain ? disk.Device() : own.get());
            run.events.QueueError(answer);
            run.events.QueueError(ErrorAnswer::Ignore);
            run.events.QueueError(answer);
            run.events.defaultError = ErrorAnswer::Ignore;
            // Each Abort stops the scan; it is run on until it ends.
            uint8_t flags = run.Run(mode);
            for (int again = 0; again < 3 && (flags & ScanResult::Stop); ++again)
                flags = run.Scanner().Run();
            EXPECT_EQ(ScanResult::ReadError, flags);
            for (const std::string& name : names)
                for (const std::string& line : run.events.Lines(name))
                    record[plain].push_back(line);
        }
        EXPECT_GE(record[0].size(), 3u);
        EXPECT_EQ(record[0], record[1]);
    }
}

// Transfers that fail once and then work: nobody answers, and the list is
// still the undisturbed one.
TEST(ScanEngine, PassingFailures)
{
    for (uint8_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        const std::vector<sVolume> want = Undisturbed("mbr-wiped.img", mode);
        ScanDisk disk(Fixture("mbr-wiped.img"));
        ScanRun run(disk.Device());
        ASSERT_TRUE(DeviceMap::AddLines("fail disk0 3 23\n"));
        run.Run(mode);
        EXPECT_EQ(want, Sorted(run.Found()));
    }
}

// A scan cancelled at a progress report continues where it stopped and
// ends with the list of a scan never stopped.
TEST(ScanEngine, CancelledScanRunsOn)
{
    for (uint8_t mode : {0, 2}) {
        SCOPED_TRACE(mode);
        const std::vector<sVolume> want = Undisturbed("mbr-noboot.img", mode);
        ScanDisk disk(Fixture("mbr-noboot.img"));
        ScanRun run(disk.Device());
        GetKernelProgress().SetClock(kvtest::FakeClock::Now);
        run.events.onCall = [](const kvtest::FakeEvents::Call&) { kvtest::FakeClock::Advance(1); };
        for (int i = 0; i < 40; ++i)
            run.events.QueueCancelled(false);
        run.events.QueueCancelled(true);
        EXPECT_EQ(ScanResult::Stop, run.Run(mode));
        const uint64_t stoppedAt = run.Scanner().GetProcessedSectors();
        EXPECT_GT(stoppedAt, 0u);
        EXPECT_LT(stoppedAt, static_cast<uint64_t>(disk.Device()->GetTotalSectors()));
        EXPECT_EQ(0, run.Scanner().Run());
        EXPECT_EQ(static_cast<uint64_t>(disk.Device()->GetTotalSectors()), run.Scanner().GetProcessedSectors());
        EXPECT_EQ(want, Sorted(run.Found()));
        GetKernelProgress().SetClock(nullptr);
    }
}

// A scan that starts in the middle of a track hands on its own sectors,
// not those of a track buffered before.
TEST(ScanEngine, RangeStartingMidTrack)
{
    ScanDisk disk(Fixture("mbr-wiped.img"));
    ScanRun run(disk.Device());
    // First a scan of another place fills the track buffers.
    run.Run(1, 100000, 5000);
    // 18432 lies 36 sectors into its track.
    EXPECT_EQ(0, run.Run(1, 18432, 2048));
    EXPECT_TRUE(Contains(run.Found(), {sVolume{18432, 81920, FsCode::Fat32}}, nullptr)) << ToString(run.Found());
}

// Partitions placed by hand: counts that would wrap or pass the device are
// refused; a count below the reserved and root sectors, and a huge one, are
// taken at once.
TEST(ScanEngine, AddPartitionByHand)
{
    ScanDisk disk(Fixture("big.img"));
    ScanRun run(disk.Device());
    const int64_t total = disk.Device()->GetTotalSectors();
    CIScanner& s = run.Scanner();
    // The boot-sector modes keep NTFS volumes too.
    s.SetParameters(1, 0, 0, 0, 0x1E, 0, 0);
    EXPECT_EQ(-1, s.AddPartition(FsCode::Fat16, 10, 0));
    EXPECT_EQ(-1, s.AddPartition(FsCode::Fat16, static_cast<uint64_t>(total) - 10, 11));
    EXPECT_EQ(-1, s.AddPartition(FsCode::Fat16, 100, UINT64_MAX - 50));
    EXPECT_EQ(-1, s.AddPartition(FsCode::Fat16, 0x7FFFFFFFFFFFFFF0ull, 0x20));
    EXPECT_EQ(-1, s.AddPartition(3, 100, 100));
    EXPECT_EQ(0, s.AddPartition(FsCode::Fat16, 100, 5));
    EXPECT_EQ(1, s.AddPartition(FsCode::Fat32, 200, static_cast<uint64_t>(total) - 200));
    EXPECT_EQ(2, s.AddPartition(FsCode::Fat12, 64, static_cast<uint64_t>(total) - 64));
    // The volume the tools made there: its boot sector and copy parse.
    const std::vector<sVolume> want = Layout("big.img");
    EXPECT_EQ(3, s.AddPartition(FsCode::Ntfs, static_cast<uint64_t>(want[1].first),
                                static_cast<uint64_t>(want[1].count)));
    uint8_t quality = 0;
    EXPECT_EQ(3u, s.GetFoundPartitionFlags(3, quality) & 3u);
    EXPECT_EQ(4u, s.GetFoundPartitionCount());
    uint8_t q = 0;
    EXPECT_EQ(0u, s.GetFoundPartitionFlags(4, q));
    EXPECT_EQ(0, q);
    EXPECT_TRUE(s.GetFoundPartition(4) == nullptr);
}

// More evidence never grades lower.
TEST(ScanEngine, QualityGrades)
{
    const std::pair<uint32_t, uint8_t> table[] = {{0x127, 8}, {0x107, 7}, {0x005, 6}, {0x102, 5}, {0x106, 5},
                                                  {0x105, 6}, {0x007, 6}, {0x003, 3}, {0x0, 3},   {0x1, 3},
                                                  {0x12F, 8}, {0x1FF, 8}, {0x122, 5}};
    for (const auto& [flags, quality] : table)
        EXPECT_EQ(quality, GetFoundPartitionQuality(flags)) << std::hex << flags;
}

// Reads past the device's end give zeros, never what the buffer held.
TEST(ScanEngine, ReadPastTheEndGivesZeros)
{
    ScanDisk disk(Fixture("moved.img"));
    ScanRun run(disk.Device());
    CKScanner& engine = run.Engine();
    const int64_t total = disk.Device()->GetTotalSectors();
    std::vector<uint8_t> buffer(4 * 512, 0xAB);
    EXPECT_EQ(0, engine.ReadSectors(total, 2, buffer.data()));
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 1024, [](uint8_t b) { return b == 0; }));
    std::fill(buffer.begin(), buffer.end(), 0xAB);
    EXPECT_EQ(0, engine.ReadSectors(2048, 1, buffer.data()));
    EXPECT_EQ(0x55, buffer[510]);
    std::fill(buffer.begin(), buffer.end(), 0xAB);
    EXPECT_EQ(0, engine.ReadSectors(total - 1, 4, buffer.data()));
    EXPECT_TRUE(std::all_of(buffer.begin() + 512, buffer.end(), [](uint8_t b) { return b == 0; }));
}

// Parameters are cut to the device; mode 5 is 0 and the mask keeps 0x1E.
TEST(ScanEngine, ParametersAreCutToTheDevice)
{
    ScanDisk disk(Fixture("moved.img"));
    ScanRun run(disk.Device());
    const int64_t total = disk.Device()->GetTotalSectors();
    run.Scanner().SetParameters(5, 0, static_cast<uint64_t>(total) + 10, 0, 0xFF, ~0ull, 0);
    uint8_t mode = 9, mask = 0;
    int32_t unallocated = 0, ignore = 0;
    uint64_t first = 0, count = 0, signatures = 0;
    run.Scanner().GetParameters(mode, unallocated, first, count, mask, signatures, ignore);
    EXPECT_EQ(0, mode);
    EXPECT_EQ(static_cast<uint64_t>(total - 1), first);
    EXPECT_EQ(1u, count);
    EXPECT_EQ(0x1E, mask);
    EXPECT_EQ(0x01FFFFFFFFFFFFFFull, signatures);
    // Nothing free on an unpartitioned disk but the whole of it.
    EXPECT_EQ(0, run.Run(1, 0, 0, true));
}

// An NTFS boot sector whose 64-bit total is hostile (parsed as 0, as a
// negative count, or far past the disk) gives no empty or negative result
// and no result past the disk; the volume is still found by its copy. The
// partition the table names is mounted without overflowing either.
TEST(ScanEngine, HostileNtfsTotals)
{
    const std::string image = ScratchCopy("mbr.img", "ntfs-total.img");
    const sVolume ntfs{112640, 16384, FsCode::Ntfs};
    for (uint64_t field : {0xFFFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0xFFFFFFFFull}) {
        SCOPED_TRACE(field);
        {
            std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
            f.seekp(static_cast<std::streamoff>(ntfs.first * 512 + 40));
            for (int i = 0; i < 8; ++i)
                f.put(static_cast<char>((field >> (8 * i)) & 0xFF));
        }
        ScanDisk disk(image);
        const int64_t total = disk.Device()->GetTotalSectors();
        for (uint8_t mode : {1, 2}) {
            ScanRun run(disk.Device());
            EXPECT_EQ(0, run.Run(mode));
            const std::vector<sVolume> found = run.Found();
            for (const sVolume& v : found) {
                EXPECT_GT(v.count, 0);
                EXPECT_LE(v.count, total - v.first);
            }
            // Mode 2 skips what the damaged primary claims, to the disk's end.
            if (mode == 1 || field != 0xFFFFFFFFull) {
                EXPECT_TRUE(Contains(found, {ntfs}, nullptr)) << ToString(found);
            }
        }
    }
}

// The S.M.A.R.T. watch: at the progress reports, each watched attribute the
// disk has is read once its period has passed and its raw value sent with
// the device's key (the Device facade's id); an attribute the disk lacks
// sends nothing. The clock moves one second with every progress step.
TEST(ScanEngine, SmartWatchSendsEachValueAtItsPeriod)
{
    const std::string folder = kvtest::ScratchDir("scan-smart");
    std::string identify(512, '\0'), smart(512, '\0'), thresholds(512, '\0');
    const struct {
        uint8_t id;
        uint64_t raw;
        uint32_t period;
    } watched[] = {{194, 37, 3}, {9, 0x123456789Aull, 7}};
    for (int i = 0; i < 2; ++i) {
        char* a = &smart[2 + 12 * i];
        a[0] = static_cast<char>(watched[i].id);
        a[3] = 100;
        a[4] = 90;
        for (int k = 0; k < 6; ++k)
            a[5 + k] = static_cast<char>(watched[i].raw >> (8 * k));
        thresholds[2 + 12 * i] = static_cast<char>(watched[i].id);
        thresholds[3 + 12 * i] = 10;
    }
    auto put = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
        return "\"" + kvtest::NativePath(folder + "/" + name) + "\"";
    };
    ScanDisk disk(Fixture("mbr-wiped.img"), "identify=" + put("id.bin", identify) + " smart=" + put("s.bin", smart) +
                                                " thresholds=" + put("t.bin", thresholds));
    kvtest::FakeClock::Set(5000);
    GetKernelProgress().SetClock(&kvtest::FakeClock::Now);
    std::map<std::string, std::vector<uint32_t>> times;
    std::set<std::string> values;
    {
        ScanRun run(disk.Device());
        run.events.onCall = [&](const kvtest::FakeEvents::Call& call) {
            if (call.name == "SetProgress")
                kvtest::FakeClock::Advance(1);
            if (call.name == "OnSmartValue") {
                times[call.args.at(1)].push_back(kvtest::FakeClock::Now());
                values.insert(call.args.at(0) + " " + call.args.at(1) + " " + call.args.at(2));
            }
        };
        for (const auto& w : watched)
            run.Scanner().SetSmartAttributeWatch(w.id, w.period);
        run.Scanner().SetSmartAttributeWatch(200, 1); // not on the disk
        EXPECT_EQ(0, run.Run(1));
    }
    GetKernelProgress().SetClock(nullptr);
    CIDevice facade(disk.Device());
    const std::string key = std::to_string(static_cast<uint64_t>(facade.GetId()));
    EXPECT_EQ(values, (std::set<std::string>{key + " 194 37", key + " 9 " + std::to_string(0x123456789Aull)}));
    EXPECT_EQ(times.count("200"), 0u);
    for (const auto& w : watched) {
        SCOPED_TRACE(static_cast<int>(w.id));
        const std::vector<uint32_t>& at = times[std::to_string(w.id)];
        ASSERT_GE(at.size(), 10u);
        EXPECT_LE(at.front(), 5001u) << "read at the first report";
        // Read at the first report after its period has passed: the period
        // plus the second in which it passed.
        for (size_t i = 1; i < at.size(); ++i)
            EXPECT_EQ(at[i] - at[i - 1], w.period + 1) << "value " << i;
    }
}
