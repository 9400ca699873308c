// The device-scan and drive-scan commands over disks made by sfdisk and
// mkfs.fat (the node tests' images, copied): targets, ranges, reports, and
// the worker threads with their passes, failures and stops.
#include "app/MessageButtons.h"
#include "kernel/api/CIRoot.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeNotify.h"
#include "nodes/NodeRoot.h"
#include "nodes/NodeSuperScan.h"
#include "tests/commands/CommandDisksEnv.h"
#include "tests/commands/CommandsTestEnv.h"
#include "tests/nodes/ScriptedDrive.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/TestEnv.h"
#include "ui/commands/ScanDeviceCommand.h"
#include "ui/commands/ScanDriveCommand.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <tuple>

using commandtest::Fixture;
using commandtest::SettingsTest;
using commandtest::U8;

using ScanCommands = commandtest::CommandDisks;

namespace {

// sfdisk -d's "start=  2048, size=  81920" of the lost partitions.
std::vector<std::pair<int64_t, int64_t>> LostPartitions()
{
    // The dump is taken as plain text. Each match yields one pair of start and size, both in
    // sectors and in the order sfdisk listed them, so "start=  2048, size=  81920" becomes {2048,
    // 81920}.
    const std::string before = kvtest::ReadFileBytes(Fixture("lost-before.txt"));
    // The " *" takes up the padding before the numbers. A line without both fields, such as a
    // header line of the dump, adds no pair.
    const std::regex re(R"(start= *(\d+), size= *(\d+))");
    std::vector<std::pair<int64_t, int64_t>> out;
    // The iterator keeps referring to the text and the expression while it runs, so both have to
    // be named locals that outlive the loop. A default-made iterator marks the end.
    for (auto it = std::sregex_iterator(before.begin(), before.end(), re); it != std::sregex_iterator(); ++it)
        out.emplace_back(std::stoll((*it)[1].str()), std::stoll((*it)[2].str()));
    return out;
}

} // namespace

TEST_F(ScanCommands, DeviceScanFindsTheRemovedPartitions)
{
    CScanDeviceOptions options(&monitor);
    CNodeDevice* disk = Disk(7);
    ASSERT_NE(disk, nullptr);
    ASSERT_TRUE(options.SetTarget(disk));
    EXPECT_EQ(options.firstSector, 0);
    // A MiB holds 2048 sectors of 512 bytes, so the disk has 128 * 2048 = 262144 sectors. The end
    // is exclusive: with the first sector 0 it equals the sector count checked after the scan.
    EXPECT_EQ(options.endSector, 128 * 2048); // the whole 128 MiB disk
    options.signatureMask = 0;
    // The thread procedure is called directly instead of through a started thread, so its exit
    // code can be checked here: 0 for a run without errors, 2 in the failing runs further down.
    EXPECT_EQ(CScanDeviceOptions::ScanDeviceThreadProc(&options), 0u);

    ASSERT_EQ(disk->GetScanCount(), 1);
    CNodeSuperScan* scan = disk->GetScan(0);
    EXPECT_EQ(scan->sectorCount, 128 * 2048);
    EXPECT_EQ(U8(scan->resultText), "Scan completed");
    // Each partition sfdisk wrote before the removal was found and reported.
    std::vector<std::string> found;
    // The third and fourth recorded arguments are the start and the size as text. Joined with a
    // comma they make one key, such as "2048,81920", that can be compared with the sfdisk pairs.
    for (const auto& call : listener.Calls())
        if (call.name == "OnPartitionFound")
            found.push_back(call.args[2] + "," + call.args[3]);
    // The check goes one way: each removed partition must be among the hits, while further hits
    // don't fail the test.
    for (const auto& [start, size] : LostPartitions())
        EXPECT_NE(std::find(found.begin(), found.end(), std::to_string(start) + "," + std::to_string(size)),
                  found.end())
            << start << " " << size;

    const auto lines = visualiser.Lines();
    // This has to stop the test on a short log, because the index size() - 2 used below would wrap
    // round with fewer than two lines.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines.front(), "Begin 0-1");
    const std::string name = U8(disk->GetDisplayName());
    EXPECT_TRUE(visualiser.Has("Message 6 Device '" + name + "' scan completed"));
    // A run ends with two finish lines: the text for the user with its message name comes next to
    // last, and the last one carries the error state, which is empty after a clean run.
    EXPECT_EQ(lines[lines.size() - 2],
              "Finish 'Device '" + name +
                  "' scan has been completed.\nReview scan results and repeat Device Scan with other options if "
                  "necessary.\nYou can save the Scan Results to avoid re-scanning later. File > Save Session As... keeps them.' "
                  "'msg_scan_device'");
    EXPECT_EQ(lines.back(), "Finish '' ''");
    // The hex editor let go of the node before the scan.
    ASSERT_FALSE(sent.empty());
    // Just the first message is pinned, since it has to come before the scan touches the disk;
    // what follows it is left open here.
    EXPECT_EQ(sent.front(), std::make_tuple(35184u, 0x10u, static_cast<void*>(nullptr)));
}

TEST_F(ScanCommands, DeviceScanOfARangeCoversItsLastSector)
{
    const auto lost = LostPartitions();
    ASSERT_FALSE(lost.empty());
    CScanDeviceOptions options(&monitor);
    ASSERT_TRUE(options.SetTarget(Disk(7)));
    // The dialog's choice: first..last, both inclusive; end is last + 1.
    const int64_t first = lost[0].first, last = lost[0].first + lost[0].second - 1;
    // The range is set after the target because SetTarget fills in the whole disk's sectors and
    // would overwrite it.
    options.area = CScanDeviceOptions::kAreaRange;
    options.firstSector = first;
    // A partition at 2048 with 81920 sectors has its last sector at 83967, so the end becomes
    // 83968.
    options.endSector = last + 1;
    options.signatureMask = 0;
    std::u16string report;
    options.Describe(report);
    // The report names the inclusive last sector, one less than the end held in the options.
    EXPECT_NE(U8(report).find("from sector " + std::to_string(first) + " to sector " + std::to_string(last)),
              std::string::npos)
        << U8(report);
    EXPECT_EQ(CScanDeviceOptions::ScanDeviceThreadProc(&options), 0u);
    ASSERT_EQ(Disk(7)->GetScanCount(), 1);
    EXPECT_EQ(Disk(7)->GetScan(0)->firstSector, first);
    // The count is end minus first, which gives back the full partition size; losing the last
    // sector would show here as one too few.
    EXPECT_EQ(Disk(7)->GetScan(0)->sectorCount, lost[0].second);
}

TEST_F(ScanCommands, DeviceTargetsAndTheirReport)
{
    CScanDeviceOptions options(&monitor);
    ASSERT_TRUE(options.SetTarget(Disk(7)));
    // A drive is no device: nothing changes.
    options.firstSector = 5;
    // A refused target returns false and leaves both the earlier target and the range as they
    // were, which the 5 set just before makes visible.
    EXPECT_FALSE(options.SetTarget(Drive(u"C:")));
    EXPECT_FALSE(options.SetTarget(nullptr));
    EXPECT_EQ(options.GetTarget(), Disk(7));
    EXPECT_EQ(options.firstSector, 5);

    // Twenty types: fourteen names on the first line, six on the second.
    options.signatureMask = (uint64_t{1} << 20) - 1;
    options.fileSystemMask = 16;
    std::u16string text;
    options.Describe(text);
    const std::string report = U8(text);
    const size_t names = report.find("Low Level scan:");
    ASSERT_NE(names, std::string::npos);
    // The text is cut after the newline that ends the heading's line. The first line of names thus
    // starts the tail, and the next newline followed by six blanks marks where the second line of
    // names begins.
    const std::string tail = report.substr(report.find('\n', names) + 1);
    const size_t breakAt = tail.find("\n      ");
    ASSERT_NE(breakAt, std::string::npos) << tail;
    // Each name ends with a semicolon, so counting semicolons counts names: 14 before the break
    // and 6 after it make the twenty set bits. The second count runs to the end of the report, so
    // text after the names must hold no semicolon.
    EXPECT_EQ(std::count(tail.begin(), tail.begin() + static_cast<ptrdiff_t>(breakAt), ';'), 14);
    EXPECT_EQ(std::count(tail.begin() + static_cast<ptrdiff_t>(breakAt), tail.end(), ';'), 6);
    EXPECT_NE(report.find("Device to scan:"), std::string::npos);
    EXPECT_NE(report.find("NTFS"), std::string::npos);
    EXPECT_NE(report.find("Scan entire disk"), std::string::npos);

    // The device is gone before the run: no target.
    CNodeDevice* disk = Disk(7);
    // The options are not told about the removal, yet they must stop giving out the node;
    // GetTarget turns null and the run ends with code 2 instead of working on a node that is gone.
    root->GetDeviceList()->RemoveChild(disk, false, true);
    EXPECT_EQ(options.GetTarget(), nullptr);
    EXPECT_EQ(CScanDeviceOptions::ScanDeviceThreadProc(&options), 2u);
    EXPECT_TRUE(visualiser.Has("Message 3 No scan context elements!"));
    EXPECT_EQ(visualiser.Lines().back(), "Finish 'Execution has been completed with errors' ''");
}

// Three drives, the second not ready: it is reported (Ignore), the third
// is scanned, and the analysis pass populates the two that were scanned.
TEST_F(ScanCommands, DriveScanGoesOnAfterAFailingDrive)
{
    auto* scripted = new nodetest::ScriptedDrive;
    scripted->ready = false;
    // The node stands before the options, so it is destroyed after them and outlives the target
    // entry that refers to it.
    CNodeDrive broken(scripted, nullptr);
    CNodeDrive* c = Drive(u"C:");
    CNodeDrive* d = Drive(u"D:");
    ASSERT_TRUE(c && d);
    CScanDriveOptions options(&monitor);
    options.lowLevel = false;
    options.AddTarget(c);
    options.AddTarget(&broken);
    options.AddTarget(d);
    options.AddTarget(Disk(0)); // no drive: not taken
    EXPECT_EQ(options.GetTargetCount(), 3);
    // The reply has to be in place before the run, because the box comes up in the middle of the
    // thread procedure and the test gets no turn until that returns.
    user.Answer(kMbIgnore);
    // One failed drive is enough for code 2, even though the other two are scanned and analysed.
    EXPECT_EQ(CScanDriveOptions::ScanDriveThreadProc(&options), 2u);
    EXPECT_TRUE(c->scanned);
    EXPECT_TRUE(d->scanned);
    EXPECT_TRUE(c->IsPopulated());
    EXPECT_TRUE(d->IsPopulated());
    // A single box means the analysis pass doesn't ask about the unready drive a second time.
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_NE(user.Boxes()[0].text.find(u"is not ready"), std::u16string::npos);
    const auto lines = visualiser.Lines();
    EXPECT_EQ(lines.front(), "Begin 0-3");
    // The failing drive keeps its place in the count, so the bar still reaches 3 of 3.
    EXPECT_TRUE(visualiser.Has("Progress 3"));
    EXPECT_TRUE(visualiser.Has("Status 'Analyzing Scan results...' ''"));
    EXPECT_EQ(lines[lines.size() - 2],
              "Finish 'Logical Drive scan has been completed.\nYou can save the Scan Results to avoid re-scanning "
              "later. File > Save Session As... keeps them.' 'msg_scan_drive'");
    EXPECT_EQ(lines.back(), "Finish 'Execution has been completed with errors' ''");

    // The views heard of the targets before each pass, then of each analysed drive.
    std::vector<std::tuple<uint32_t, uint32_t, void*>> first(sent.begin(), sent.begin() + 7);
    // The first three messages name the targets in the order they were added, the unready one
    // included. The 35184 message with no node then makes the hex editor let go, and three
    // messages without a node follow.
    EXPECT_EQ(first, (std::vector<std::tuple<uint32_t, uint32_t, void*>>{
                         {35186, 0x900, c}, {35186, 0x900, &broken}, {35186, 0x900, d}, {35184, 0x10, nullptr},
                         {35169, 2, nullptr}, {35173, 2, nullptr}, {35189, 2, nullptr}}));
    // The last message names D:, the last drive to be analysed.
    EXPECT_EQ(sent.back(), std::make_tuple(35173u, 2u, static_cast<void*>(d)));
}

TEST_F(ScanCommands, AStopInTheScanPassStillAnalyses)
{
    CNodeDrive* c = Drive(u"C:");
    CNodeDrive* d = Drive(u"D:");
    CScanDriveOptions options(&monitor);
    options.lowLevel = false;
    options.AddTarget(c);
    options.AddTarget(d);
    // Stop pressed while the first drive is scanned.
    struct StopOnFirst : commandtest::RecordingVisualiser {
        CScanDriveOptions* options = nullptr;
        void SetProgress(int32_t p, bool single) override
        {
            // The base class records the step first, so the log is complete even for the step that
            // triggers the stop.
            RecordingVisualiser::SetProgress(p, single);
            // Steps with the single flag set are passed over, so a 1 on that bar can't stop the
            // run too early.
            if (p == 1 && !single)
                options->SetAborted(true);
        }
    } stopper;
    stopper.options = &options;
    SetModuleVisualiser(kModuleCommands, &stopper);
    EXPECT_EQ(CScanDriveOptions::ScanDriveThreadProc(&options), 2u);
    // The stopper is a local of this test, so the fixture's visualiser has to be put back before
    // the test ends; otherwise the module would keep a pointer to a destroyed object.
    SetModuleVisualiser(kModuleCommands, &visualiser);
    EXPECT_TRUE(c->scanned);
    EXPECT_FALSE(d->scanned);
    EXPECT_TRUE(stopper.Has("Message 3 Scan terminated by user."));
    EXPECT_TRUE(c->IsPopulated());
    // The stop ends the scan pass alone. The analysis pass starts afresh and must not take the old
    // abort for its own, or C: would be scanned but left without its tree.
    EXPECT_FALSE(stopper.Has("Message 3 Analyzing Scan results terminated by user."));
    EXPECT_TRUE(stopper.Has("Finish 'Logical Drive scan has been completed.\nYou can save the Scan Results to avoid "
                            "re-scanning later. File > Save Session As... keeps them.' 'msg_scan_drive'"));
    EXPECT_TRUE(user.Boxes().empty());
}

TEST_F(ScanCommands, DriveScanReportAndDeletedTargets)
{
    CScanDriveOptions options(&monitor);
    options.AddTarget(Drive(u"C:"));
    options.AddTarget(Drive(u"D:"));
    options.autosave = true;
    options.resultFolder = u"E:\\Scans";
    options.signatureMask = 3;
    std::u16string text;
    options.Describe(text);
    const std::string report = U8(text);
    // Searching backwards from position 0 can match just at the start, so this checks what the
    // report begins with.
    EXPECT_EQ(report.rfind("Logical Drive Scan options:\n  Drive to scan:", 0), 0u);
    EXPECT_NE(report.find(U8(Drive(u"C:")->GetColumnText(nodecolumn::kSecondName)) + "; " +
                          U8(Drive(u"D:")->GetColumnText(nodecolumn::kSecondName)) + ";"),
              std::string::npos);
    EXPECT_NE(report.find("Path to save scan results:"), std::string::npos);
    EXPECT_NE(report.find("  File Signatures:\n      "), std::string::npos);
    // The label's column, then the name at the right of thirty.
    const auto typeLine = [](const std::string& type) {
        // The name is set flush right: "Low Level" has 9 characters and gets 21 + 30 - 9 = 42
        // blanks, "Quick" has 5 and gets 46, so both end in the same column.
        return "  Scan type:" + std::string(21 + 30 - type.size(), ' ') + type + "\n";
    };
    EXPECT_NE(report.find(typeLine("Low Level")), std::string::npos) << report;
    // The quick scan (the file system read with its deleted items) says so.
    options.lowLevel = false;
    // The same string is passed again, and Describe has to replace its content: a signature
    // section left from the first report would fail the next check.
    options.Describe(text);
    EXPECT_EQ(U8(text).find("File Signatures"), std::string::npos);
    EXPECT_NE(U8(text).find(typeLine("Quick")), std::string::npos) << U8(text);

    auto gone = std::make_unique<CNodeDrive>(new nodetest::ScriptedDrive, nullptr);
    // The two live drives have to go first, since with either of them left the run would still
    // have a target.
    options.Clear();
    options.AddTarget(gone.get());
    // The drive is deleted while it is still listed as a target. The run must notice this and end
    // as if it had no targets at all.
    gone.reset();
    EXPECT_EQ(CScanDriveOptions::ScanDriveThreadProc(&options), 2u);
    EXPECT_TRUE(visualiser.Has("Message 3 No scan context elements!"));
}
