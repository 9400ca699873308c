// Disk scans as the user meets them: the "Scan Results" branch that the
// low-level drive scans fill, the disk-scan node over a real scan of the
// FAT32 disk (found files, found partitions by quality through the
// filter, texts, report, menu), its recovery, and the resume of a stopped
// scan. The scan figures and the filter page's values are checked as plain
// code first.
#include "tests/nodes/FileNodeTestEnv.h"

#include "app/EventsMonitor.h"
#include "tests/app_core/CoreTestEnv.h"

#include "app/CommandIds.h"
#include "kernel/api/Scanner.h"
#include "kernel/base/CKProgress.h"
#include "kernel/base/FileSignatureTypes.h"
#include "kernel/base/FileSystemCodes.h"
#include "nodes/CommandContext.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeOrphans.h"
#include "nodes/NodeScanResults.h"
#include "nodes/NodeSuperScan.h"
#include "nodes/PartitionFilterPage.h"
#include "tests/nodes/NodeFakes.h"

#include <algorithm>
#include <climits>

using namespace filetest;
using nodetest::Col;

namespace {

std::vector<std::string> MenuOf(CNode* node)
{
    nodetest::FakeMenu menu;
    node->BuildContextMenu(menu);
    return menu.Lines();
}

// The found partitions of a scan node as "first+count", in list order.
std::vector<std::string> Partitions(CNode* scan)
{
    std::vector<std::string> out;
    for (CNode* c : scan->GetChildren().Nodes())
        if (c->GetType() == nodetype::kDetected)
            out.push_back(Col(c, nodecolumn::kOffsetInSectors) + "+" + Col(c, nodecolumn::kTotalSectors));
    return out;
}

// A property tree as "name: value" lines, depth first.
std::string Describe(const CPropertyItem* item)
{
    std::string out;
    for (const CPropertyItem* c : item->ChildPointers())
        out += U8(c->name) + ": " + U8(c->value) + "\n" + Describe(c);
    return out;
}

} // namespace

TEST(ScanFigures, PercentTimesAndFilterPageValues)
{
    struct {
        int64_t done, count;
        int32_t percent;
    } const percents[] = {
        {500, 1000, 50}, {1, 3, 34},       {0, 1000, 0},   {1000, 1000, 100}, {1500, 1000, 100},
        {5, 0, 0},       {-5, 100, 0},     {5, -100, 0},   {1, INT64_MAX, 1}, {INT64_MAX - 1, INT64_MAX, 100},
        {INT64_MAX / 2, INT64_MAX, 50},
    };
    for (const auto& p : percents)
        EXPECT_EQ(ScanPercent(p.done, p.count), p.percent) << p.done << " of " << p.count;
    EXPECT_EQ(U8(ScanProgressText(1, 3)), "1 [34%]");

    CKDateTime t;
    t.Set(2024, 3, 5, 14, 7, 9);
    EXPECT_EQ(U8(ScanTimeText(t, 0)), "05_03_24-14_07_09");
    EXPECT_EQ(U8(ScanTimeText(t, 1)), "05/03/2024 14:07:09");
    EXPECT_EQ(U8(ScanTimeText(t, 2)), "14:07:09, 05/Mar/2024");
    // A damaged record's fields print as they are, never read past a table.
    t.Set(65535, 0, 255, 255, 255, 255);
    EXPECT_EQ(U8(ScanTimeText(t, 2)), "255:255:255, 255/???" "/65535");

    // The page from a filter and back keeps the filter.
    sPartitionFilter ntfsOnly;
    ntfsOnly.fileSystemMask = FsCode::Ntfs;
    ntfsOnly.qualityMask = 0x0F;
    ntfsOnly.minimumMiB = 10;
    ntfsOnly.maximumMiB = 2000;
    for (const sPartitionFilter& f : {sPartitionFilter(), ntfsOnly}) {
        sPartitionFilter back;
        ReadFilterPage(FilterPageFromFilter(f), back);
        EXPECT_TRUE(back == f);
    }
    const sFilterPageState ntfsPage = FilterPageFromFilter(ntfsOnly);
    EXPECT_FALSE(ntfsPage.anyFileSystems);
    EXPECT_FALSE(ntfsPage.anySize);
    EXPECT_EQ(U8(ntfsPage.minimum), "10");

    // What Apply accepts: the bounds as typed into the two boxes.
    struct {
        const char16_t *minimum, *maximum;
        bool valid;
    } const bounds[] = {
        {u"100", u"0", false},   {u"50", u"50", false}, {u"0", u"0", true},
        {u"10", u"20", true},    {u"abc", u"", true},   {u"-5", u"10", false},
        {u"0", u"-1", false},    {u"99999999999999999999", u"1", false},
        {u"-99999999999999999999", u"1", false}, {u"9223372036854775807", u"1", false},
    };
    for (const auto& b : bounds) {
        sFilterPageState page;
        page.anySize = false;
        page.minimum = b.minimum;
        page.maximum = b.maximum;
        sPartitionFilter f;
        ReadFilterPage(page, f);
        EXPECT_EQ(f.IsValid(), b.valid) << U8(b.minimum) << " " << U8(b.maximum);
    }
    // No file system or no quality: nothing to show, refused.
    sFilterPageState none;
    none.anyFileSystems = false;
    for (bool& on : none.fileSystems)
        on = false;
    sPartitionFilter f;
    ReadFilterPage(none, f);
    EXPECT_FALSE(f.IsValid());
    sFilterPageState noQuality;
    for (bool& on : noQuality.qualities)
        on = false;
    f = sPartitionFilter();
    ReadFilterPage(noQuality, f);
    EXPECT_FALSE(f.IsValid());
    // "Any File Systems" reads as the four, whatever the boxes say.
    sFilterPageState any;
    any.fileSystems[0] = false;
    f = sPartitionFilter();
    f.fileSystemMask = FsCode::Ntfs;
    ReadFilterPage(any, f);
    EXPECT_EQ(f.fileSystemMask, 30);
}

class ScanResultsTest : public FileNodeTest {
protected:
    CNodeDevice* DiskOf(CNodeDrive* drive)
    {
        for (CNode* n = drive ? drive->GetParent() : nullptr; n; n = n->GetParent())
            if (auto* d = dynamic_cast<CNodeDevice*>(n))
                return d;
        return nullptr;
    }
    CNodeSuperScan* LowLevel(const std::string& name)
    {
        CNodeDrive* drive = Drive(name);
        if (!drive)
            return nullptr;
        sScanDriveOptions o;
        o.lowLevel = true;
        o.force = true;
        drive->Scan(&o);
        return dynamic_cast<CNodeSuperScan*>(drive->lastScan);
    }
    nodetest::FakeTree::Item* ItemOf(CNode* node) { return static_cast<nodetest::FakeTree::Item*>(node->GetTreeItem()); }
};

TEST_F(ScanResultsTest, LowLevelScansOfOneDiskGatherUnderScanResults)
{
    EXPECT_FALSE(root->HasScanResults());
    CNodeSuperScan* first = LowLevel("G:");
    ASSERT_NE(first, nullptr);
    CNodeScanRes* results = root->GetScanResults();
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->GetParent(), root.get());
    EXPECT_TRUE(root->HasScanResults());
    EXPECT_EQ(U8(results->GetDisplayName()), "Scan Results");
    auto props = results->BuildProperties();
    ASSERT_NE(props, nullptr);
    EXPECT_NE(Describe(props.get()).find("Scanned Devices: 1"), std::string::npos) << Describe(props.get());

    CNodeSuperScan* second = LowLevel("G:");
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    ASSERT_EQ(results->GetChildCount(), 1) << "one device, one node";
    auto* device = dynamic_cast<CNodeScanDev*>(results->GetChild(0));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetDevice(), DiskOf(Drive("G:")));
    EXPECT_EQ(U8(device->GetDisplayName()), U8(DiskOf(Drive("G:"))->GetDisplayName()) + " Scan Results");
    EXPECT_EQ(U8(device->GetName()), "Disk Scan Results");
    EXPECT_EQ(Col(device, nodecolumn::kTotalSize), "2");
    EXPECT_EQ(device->GetChild(0), first);
    EXPECT_EQ(device->GetChild(1), second) << "the newest last";
    EXPECT_EQ(first->GetParent(), device);
    EXPECT_EQ(root->GetScanCount(), 2);
    EXPECT_EQ(device->FindScanByName(second->GetDisplayName()) != nullptr, true);
    EXPECT_EQ(device->FindScanByName(u"Disk Scan [nothing]"), nullptr);

    // The tree shows the branch below the root, the older scan collapsed.
    ASSERT_NE(ItemOf(results), nullptr);
    EXPECT_EQ(ItemOf(results)->parent, ItemOf(root.get()));
    ASSERT_NE(ItemOf(second), nullptr);
    EXPECT_EQ(ItemOf(second)->parent, ItemOf(device));
    EXPECT_FALSE(ItemOf(first)->expanded);
    EXPECT_EQ(ItemOf(second)->text, U8(second->GetDisplayName()));
    EXPECT_EQ(U8(second->GetName()), "Disk Scan");
    EXPECT_EQ(U8(second->GetDisplayName()).rfind("Disk Scan [", 0), 0u);

    // A drive's whole range scanned: completed, no resume.
    EXPECT_TRUE(second->completed);
    EXPECT_EQ(second->GetIcon(), 34);
    const std::vector<std::string> menu = MenuOf(second);
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(menu.front(), "Filter...:4091");
    for (const std::string& line : menu)
        EXPECT_EQ(line.find("Resume"), std::string::npos) << line;
    EXPECT_EQ(MenuOf(device), (std::vector<std::string>{"Load Scan Result:4089", "Save Scan Result:4088", "-",
                                                         "Remove Scan Result:4100", "-", "Properties:4078"}));

    // Removing one scan leaves the other; removing the branch forgets it.
    device->RemoveChild(first, true, true);
    EXPECT_EQ(Col(device, nodecolumn::kTotalSize), "1");
    EXPECT_EQ(root->GetScanCount(), 1);
    root->RemoveChild(results, true, true);
    EXPECT_EQ(root->GetScanResults(), nullptr);
    EXPECT_EQ(root->GetScanCount(), 0);
    // The next scan makes the branch again.
    ASSERT_NE(LowLevel("G:"), nullptr);
    ASSERT_NE(root->GetScanResults(), nullptr);
    EXPECT_EQ(root->GetScanCount(), 1);
}

TEST_F(ScanResultsTest, ADiskScanShowsFoundFilesThenPartitionsThroughItsFilter)
{
    CNodeSuperScan* scan = ListingScanOf(Drive("G:"), kAllFileSignatureBits);
    ASSERT_NE(scan, nullptr);
    Scanner* scanner = scan->GetScanner();
    ASSERT_GT(scanner->GetFoundPartitionCount(), 0u);
    ASSERT_TRUE(scan->IsPopulated());
    ASSERT_GE(scan->GetChildCount(), 2);
    EXPECT_EQ(scan->GetChild(0)->GetType(), nodetype::kOrphans) << "found files first";
    EXPECT_EQ(scan->GetFoundFiles(), scan->GetChild(0));
    EXPECT_EQ(Col(scan, nodecolumn::kPartitionsDetected), std::to_string(scanner->GetFoundPartitionCount()));
    EXPECT_EQ(Col(scan, nodecolumn::kFilesDetected), std::to_string(scanner->GetFoundFileCount()));
    EXPECT_EQ(Col(scan, nodecolumn::kStartSector), "0");
    EXPECT_EQ(Col(scan, nodecolumn::kCompletedSectors), std::to_string(scan->sectorsDone) + " [100%]");
    EXPECT_EQ(Col(scan, nodecolumn::kReport), "Scan completed");

    // The report: figures, then the partitions numbered from 1 as they are
    // listed (the found files before them are no partition), as many as
    // it counts.
    const std::string report = U8(scan->GetDetails());
    EXPECT_EQ(report.rfind("Scan report:\nName: " + Col(scan, nodecolumn::kName) + "; \n  Started at: ", 0), 0u)
        << report;
    EXPECT_NE(report.find("Completed Sectors: " + Col(scan, nodecolumn::kCompletedSectors) +
                          "; \n  Partitions Detected: "),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Report: Scan completed; \n \n  Detected Partition(s) Info:\n    1) " +
                          U8(scan->GetChild(1)->GetDetails()) + "\n"),
              std::string::npos)
        << report;
    const std::string last = "    " + std::to_string(scanner->GetFoundPartitionCount()) + ") ";
    EXPECT_NE(report.find(last), std::string::npos) << report;
    EXPECT_EQ(report.find("    " + std::to_string(scanner->GetFoundPartitionCount() + 1) + ") "), std::string::npos)
        << report;

    // Partitions in the list as found; in the tree best quality first.
    const std::vector<std::string> all = Partitions(scan);
    ASSERT_EQ(all.size(), scanner->GetFoundPartitionCount());
    std::vector<int32_t> ranks;
    for (CNode* c : scan->GetChildren().Nodes())
        if (auto* d = dynamic_cast<CNodeDetectedDrive*>(c))
            ranks.push_back(d->GetQuality());

    // Only NTFS: the FAT32 finding goes; the filter page's "Any File
    // Systems" brings it back.
    sPartitionFilter ntfs;
    ntfs.fileSystemMask = FsCode::Ntfs;
    ASSERT_TRUE(scan->ApplyPartitionFilter(ntfs));
    EXPECT_TRUE(Partitions(scan).empty());
    EXPECT_EQ(scan->GetChild(0)->GetType(), nodetype::kOrphans) << "the found files stay";
    sFilterPageState page = FilterPageFromFilter(scan->GetPartitionFilter());
    EXPECT_FALSE(page.anyFileSystems);
    page.anyFileSystems = true;
    sPartitionFilter working = scan->GetPartitionFilter();
    ReadFilterPage(page, working);
    ASSERT_TRUE(scan->ApplyPartitionFilter(working));
    EXPECT_EQ(Partitions(scan), all);
    // Without the ranks found, nothing of them is shown.
    sPartitionFilter noRanks;
    for (int32_t r : ranks)
        noRanks.qualityMask &= ~(0x100u >> r);
    if (noRanks.qualityMask != 0) {
        ASSERT_TRUE(scan->ApplyPartitionFilter(noRanks));
        EXPECT_TRUE(Partitions(scan).empty());
    }
    // A filter that would show nothing or has crossed bounds is refused:
    // nothing changes.
    ASSERT_TRUE(scan->ApplyPartitionFilter(sPartitionFilter()));
    sPartitionFilter crossed;
    crossed.minimumMiB = 100;
    crossed.maximumMiB = 0;
    sPartitionFilter negative;
    negative.minimumMiB = -1;
    negative.maximumMiB = 10;
    sPartitionFilter nothing;
    nothing.qualityMask = 0;
    for (const sPartitionFilter& bad : {crossed, negative, nothing}) {
        EXPECT_FALSE(scan->ApplyPartitionFilter(bad));
        EXPECT_TRUE(scan->GetPartitionFilter() == sPartitionFilter());
        EXPECT_EQ(Partitions(scan), all);
    }

    // Property tree and pages.
    auto props = scan->BuildProperties();
    ASSERT_NE(props, nullptr);
    const std::string described = Describe(props.get());
    EXPECT_NE(described.find("Scan Status: Scan Completed"), std::string::npos) << described;
    EXPECT_NE(described.find("Scan range: 0 to " + Col(scan, nodecolumn::kEndSector) + " sectors"), std::string::npos)
        << described;
    std::vector<std::pair<int32_t, std::u16string>> controls;
    scan->GetPageTexts(10645, controls);
    std::map<int32_t, std::string> page10645;
    for (const auto& [id, text] : controls)
        page10645[id] = U8(text);
    EXPECT_EQ(page10645[1066], Col(scan, nodecolumn::kName));
    EXPECT_EQ(page10645[1067], "Disk Scan Results");
    EXPECT_EQ(page10645[1075], Col(scan, nodecolumn::kPartitionsDetected));
    // The file-system boxes follow the scan's mask bit by bit.
    const std::map<int32_t, uint8_t> boxes = {{1092, 2}, {1091, 4}, {1090, 8}, {1089, 16}};
    for (const auto& [id, bit] : boxes)
        EXPECT_EQ(page10645[id], (scan->fileSystemMask & bit) ? "1" : "0") << id;
    scan->fileSystemMask = 8;
    controls.clear();
    scan->GetPageTexts(10645, controls);
    for (const auto& [id, text] : controls)
        page10645[id] = U8(text);
    for (const auto& [id, bit] : boxes)
        EXPECT_EQ(page10645[id], bit == 8 ? "1" : "0") << id;
    scan->fileSystemMask = 0x1E;

    // Marks: the found files count into the scan's totals.
    CNode* files = scan->GetFoundFiles();
    ASSERT_NE(files, nullptr);
    files->SetCheckState(1, true);
    sCheckTotals totals;
    scan->GetCheckTotals(totals);
    EXPECT_EQ(totals.count, static_cast<int64_t>(scanner->GetFoundFileCount()));
    CMultiContext picked;
    scan->CollectChecked(&picked);
    ASSERT_GE(picked.GetTargetCount(), 1);
    EXPECT_EQ(picked.GetTarget(0), files);
}

TEST_F(ScanResultsTest, ARecoveredDiskScanKeepsItsFilesApartAndNeverGoesOntoTheScannedDisk)
{
    CNodeSuperScan* scan = ScanDiskOf(Drive("G:"), kAllFileSignatureBits);
    ASSERT_NE(scan, nullptr);
    const std::string image = Fixture("fat32.img");
    const std::string before = Sha1Of(image);

    // Onto the scanned disk: declined (nobody answers Yes) before any
    // folder is made.
    DeviceMap::ClearCalls();
    for (const char16_t* target : {u"G:\\out", u"g:\\"}) {
        sRecoverOptions same;
        same.path = target;
        same.BeginRun();
        try {
            scan->Recover(&same);
            ADD_FAILURE() << U8(target);
        } catch (const generic_exception& e) {
            EXPECT_EQ(e.Kind(), kExStopped);
            EXPECT_EQ(U8(e.Describe()).find("Recovery of folder 'Disk Scan' to the same drive has been declined."), 0u)
                << U8(e.Describe());
        }
        EXPECT_EQ(same.recoveredCount, 0u);
    }
    for (const sDeviceMapCall& c : DeviceMap::Calls())
        EXPECT_NE(c.function, "WriteFile") << c.target;
    EXPECT_EQ(Sha1Of(image), before);

    // Elsewhere: the pictures found by signature below "Disk Scan".
    std::set<std::string> jpegs;
    for (const auto& [p, s] : RecoverFoundFiles(scan, "diskscan")) {
        EXPECT_EQ(p.rfind("Disk Scan/JPG files/", 0), 0u) << p;
        jpegs.insert(s);
    }
    EXPECT_EQ(jpegs, PictureSha1s());
}

TEST_F(ScanResultsTest, AStoppedScanResumesToTheUninterruptedResult)
{
    // The uninterrupted scan of the disk.
    CNodeSuperScan* whole = ListingScanOf(Drive("G:"));
    ASSERT_NE(whole, nullptr);
    std::vector<std::string> expected = Partitions(whole);
    ASSERT_FALSE(expected.empty());
    std::sort(expected.begin(), expected.end());

    // Stopped at its first progress poll (the clock moves on at every look).
    GetKernelProgress().SetClock([]() -> uint32_t {
        static uint32_t t = 1000;
        return t += 2;
    });
    events.QueueCancelled(true);
    CNodeDevice* disk = DiskOf(Drive("G:"));
    sScanDeviceOptions d;
    d.endSector = std::stoll(U8(disk->GetColumnText(nodecolumn::kTotalSectors)));
    EXPECT_THROW(disk->Scan(&d), generic_exception);
    GetKernelProgress().SetClock(nullptr);
    CNodeSuperScan* stopped = disk->GetScan(disk->GetScanCount() - 1);
    ASSERT_NE(stopped, whole);
    ASSERT_FALSE(stopped->completed) << stopped->sectorsDone << " of " << stopped->sectorCount;
    EXPECT_EQ(stopped->GetIcon(), 35);
    EXPECT_EQ(MenuOf(stopped).front(), "Resume Scan:4090");
    EXPECT_LT(ScanPercent(stopped->sectorsDone, stopped->sectorCount), 100);

    // Resumed on the node's worker: the scan ends where the whole one did.
    platform::ThreadHandle worker = stopped->ResumeScan();
    ASSERT_NE(worker, nullptr);
    platform::WaitThread(worker, 120000);
    platform::CloseThread(worker);
    EXPECT_TRUE(stopped->completed);
    EXPECT_EQ(stopped->sectorsDone, stopped->sectorCount);
    EXPECT_EQ(stopped->GetIcon(), 34);
    // The device view's scan lists no partitions of its own (they are the
    // device's rows): what its scanner found is what the whole one found.
    EXPECT_TRUE(Partitions(stopped).empty());
    std::vector<std::string> found;
    Scanner* scanner = stopped->GetScanner();
    for (uint32_t i = 0; i < scanner->GetFoundPartitionCount(); ++i) {
        CNodeDetectedDrive probe(scanner, disk, static_cast<int32_t>(i), false, stopped);
        found.push_back(Col(&probe, nodecolumn::kOffsetInSectors) + "+" + Col(&probe, nodecolumn::kTotalSectors));
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(Col(stopped, nodecolumn::kCompletedSectors), std::to_string(stopped->sectorCount) + " [100%]");
}

// The kernel's bad-sector reports of a device scan, through the events
// monitor the program gives the kernel: logged at the level of their class
// and handed on to the listeners (the processing dialog) with it.
TEST_F(FileNodeTest, ADeviceScanLogsItsBadSectorRunsWithTheirClass)
{
    CNodeDrive* g = Drive("G:");
    ASSERT_NE(g, nullptr);
    // A run of three sectors and one alone, inside the FAT32 partition.
    ASSERT_TRUE(DeviceMap::AddLines("bad disk0 5000 23\nbad disk0 5001 23\nbad disk0 5002 23\nbad disk0 7000 23\n"))
        << DeviceMap::LastError();
    coretest::MemoryLog log;
    CEventsMonitor monitor;
    kvtest::FakeEvents dialog;
    monitor.AddListener(&dialog);
    {
        kvtest::ScopedKernelEvents sink(&monitor);
        ASSERT_NE(ScanDiskOf(g, 0, true), nullptr);
    }
    const std::vector<std::string> runs = {"Bad (unreadable) sectors detected from 5000 to 5002 on ",
                                           "Bad (unreadable) sector 7000 detected on "};
    const std::vector<std::string> lines = log.Lines();
    const std::vector<std::string> shown = dialog.Lines("Message");
    for (const std::string& run : runs) {
        size_t logged = 0, relayed = 0;
        for (const std::string& l : lines)
            logged += l.rfind(std::to_string(kLogError) + "|" + run, 0) == 0;
        for (const std::string& l : shown)
            relayed += l.rfind("Message(3, \"" + run, 0) == 0;
        EXPECT_EQ(logged, 1u) << run;
        EXPECT_EQ(relayed, 1u) << run;
    }
}
