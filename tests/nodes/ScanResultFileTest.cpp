// Scan-result files: the in-memory INI text (encoding, hostile lines), the
// files the nodes save at each level as crudini reads them, their load into
// a freshly opened program, the saves that must be refused, and a mutation
// campaign over ".scaninfo" files and their companions.
#include "tests/nodes/FileNodeTestEnv.h"

#include "app/MessageButtons.h"
#include "app/Profile.h"
#include "app/TextConvert.h"
#include "kernel/api/Scanner.h"
#include "kernel/base/CKProgress.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/FileSignatureTypes.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeNotify.h"
#include "nodes/NodeOrphans.h"
#include "nodes/NodeScanResults.h"
#include "nodes/NodeQuestions.h"
#include "nodes/PartitionActions.h"
#include "nodes/NodeSuperScan.h"
#include "nodes/ScanInfoFile.h"
#include "nodes/ScanResultFile.h"
#include "tests/support/CaseWatchdog.h"
#include "tests/support/FuzzEnv.h"

#include <fstream>
#include <random>
#include <thread>

using namespace filetest;
using nodetest::Col;

namespace {

std::string ReadAll(const std::string& path) { return kvtest::ReadFileBytes(path); }

std::string ListDir(const std::string& dir)
{
    std::string out;
    kvtest::RunTool("ls -a " + kvtest::ShellQuote(dir), &out);
    return out;
}

void WriteAll(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string Crudini(const std::string& file, const std::string& section, const std::string& key = std::string())
{
    std::string out;
    kvtest::RunTool("crudini --get " + kvtest::ShellQuote(file) + " " + kvtest::ShellQuote(section) +
                        (key.empty() ? std::string() : " " + kvtest::ShellQuote(key)),
                    &out);
    return out;
}

// The key names of a section in file order, as crudini lists them.
std::vector<std::string> Keys(const std::string& file, const std::string& section)
{
    std::vector<std::string> out;
    std::istringstream in(Crudini(file, section));
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            out.push_back(line);
    return out;
}

// The names in a folder.
std::set<std::string> Names(const std::string& dir)
{
    std::set<std::string> out;
    std::string listing;
    kvtest::RunTool("ls -1A " + kvtest::ShellQuote(dir), &listing);
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            out.insert(line);
    return out;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// While it lives, every question gets the answer; their captions are kept.
struct sAnswers {
    explicit sAnswers(uint32_t answer)
    {
        nodequestion::SetAsker([this, answer](const std::u16string& caption, const std::u16string&, uint32_t,
                                              uint32_t) {
            asked.push_back(U8(caption));
            return answer;
        });
    }
    ~sAnswers() { nodequestion::SetAsker(nullptr); }
    std::vector<std::string> asked;
};

// The text of what the call throws; empty when it throws nothing.
std::string Thrown(const std::function<void()>& call)
{
    try {
        call();
    } catch (const generic_exception& e) {
        return U8(e.Describe());
    }
    return std::string();
}

} // namespace

TEST(ScanInfoText, AnyTextReadsBackEqualAndHostileLinesAreHarmless)
{
    for (const std::u16string& text :
         {std::u16string(u"plain text"), std::u16string(u"WDC WD10 ]x[ \"q\""), std::u16string(u"line\r\nbreak"),
          std::u16string(u"  edge blanks  "), std::u16string(u"\u0414\u0438\u0441\u043a \U0001F4BE"),
          std::u16string(u"50%41 a=b; c#"), std::u16string(u"\\\\.\\PhysicalDrive0"), std::u16string()}) {
        CScanInfoFile file;
        file.Set(u"device_" + text, u"bios_name", text);
        CScanInfoFile back;
        back.Parse(file.Text());
        EXPECT_EQ(back.Get(u"device_" + text, u"bios_name"), text) << file.Text();
        EXPECT_EQ(file.Text().find('\n'), file.Text().find("]\r\n") + 2) << "one line per section name";
    }
    // Plain names stay as the tools read them.
    EXPECT_EQ(EncodeScanInfoText(u"\\\\.\\PhysicalDrive0"), "\\\\.\\PhysicalDrive0");
    EXPECT_EQ(EncodeScanInfoText(u"05/03/2024 14:07:09"), "05/03/2024 14:07:09");

    CScanInfoFile hostile;
    hostile.Parse("key=before any section\n[scans\ndevice_1=cut\n[scans]\r\ndevice_1=first\n"
                  "DEVICE_1=second\n[Scans]\ndevice_2=again\njunk line\n=no key\n[x]\nk=v");
    EXPECT_EQ(U8(hostile.Get(u"scans", u"device_1")), "first");
    EXPECT_EQ(U8(hostile.Get(u"scans", u"device_2")), "") << "a section named again adds nothing";
    EXPECT_EQ(U8(hostile.Get(u"x", u"k")), "v") << "a last line without its end";
    EXPECT_EQ(hostile.GetSectionCount(), 2u);
    // Many names of one section read in time linear in the file.
    std::string many;
    for (int i = 0; i < 20000; ++i)
        many += "[s]\nscan_" + std::to_string(i + 1) + "=s\n";
    CScanInfoFile big;
    big.Parse(many);
    EXPECT_EQ(big.GetSectionCount(), 1u);

    struct {
        const char16_t* value;
        bool bare;
    } const names[] = {
        {u"Disk Scan 2024-03-05_0207A.scan", true}, {u"x.SCAN", true},  {u"..\\x.scan", false},
        {u"C:\\x.scan", false},                     {u"a/b.scan", false}, {u".scan", false},
        {u"...scan", false},                        {u"x.scaninfo", false}, {u"", false},
        {u"\\\\server\\x.scan", false},             {u"x\n.scan", false},
    };
    for (const auto& n : names)
        EXPECT_EQ(scanfile::IsBareCompanionName(n.value), n.bare) << U8(n.value);
}

class ScanResultFileTest : public FileNodeTest {
protected:
    void Restart()
    {
        FileNodeTest::TearDown();
        FileNodeTest::SetUp();
    }
    CNodeSuperScan* LowLevel(uint64_t signatures)
    {
        CNodeDrive* drive = Drive("G:");
        if (!drive)
            return nullptr;
        sScanDriveOptions o;
        o.lowLevel = true;
        o.force = true;
        o.signatureMask = signatures;
        drive->Scan(&o);
        return dynamic_cast<CNodeSuperScan*>(drive->lastScan);
    }
    // The scan-results branch: devices, scans, and each scan's found
    // partitions and files.
    std::string Dump()
    {
        CNodeScanRes* results = root->GetScanResults();
        if (!results)
            return "none";
        std::string out;
        for (CNode* d : results->GetChildren().Nodes()) {
            out += U8(d->GetDisplayName()) + "\n";
            for (CNode* s : d->GetChildren().Nodes()) {
                auto* scan = dynamic_cast<CNodeSuperScan*>(s);
                out += "  " + U8(s->GetDisplayName()) + (scan && scan->completed ? " done" : " open") + "\n";
                for (CNode* c : s->GetChildren().Nodes()) {
                    if (c->GetType() == nodetype::kDetected) {
                        out += "    part " + Col(c, nodecolumn::kOffsetInSectors) + " " +
                               Col(c, nodecolumn::kTotalSectors) + " " + Col(c, nodecolumn::kFileSystem) + " " +
                               Col(c, nodecolumn::kStatus) + "\n";
                    } else if (auto* files = dynamic_cast<CNodeOrphans*>(c)) {
                        for (CNode* g : files->CNode::GetChildren().Nodes())
                            for (CNode* f : g->GetChildren().Nodes())
                                out += "    file " + U8(f->GetName()) + " " + Col(f, nodecolumn::kTotalSize) + "\n";
                    }
                }
            }
        }
        return out;
    }
    std::u16string Path(const std::string& dir, const std::string& name)
    {
        return Dest(dir) + u"\\" + U16FromUtf8(name);
    }
    // The first found partition of a disk scan, its file tree read as 4025
    // on it reads it; null when there is none.
    static CNodeDetectedDrive* FileScannedFinding(CNodeSuperScan* scan)
    {
        for (CNode* c : scan->GetChildren().Nodes())
            if (auto* d = dynamic_cast<CNodeDetectedDrive*>(c)) {
                if (!d->scanned) {
                    // Mode 1 (the primary structures) keeps it quick.
                    sScanDriveOptions o;
                    o.force = true;
                    o.mode = 1;
                    d->Scan(&o);
                    d->Populate(false);
                }
                return ScannedFinding(scan);
            }
        return nullptr;
    }
    // The found partition of a disk scan whose file tree was read, or null.
    static CNodeDetectedDrive* ScannedFinding(CNodeSuperScan* scan)
    {
        for (CNode* c : scan->GetChildren().Nodes())
            if (auto* d = dynamic_cast<CNodeDetectedDrive*>(c); d && d->scanned && d->GetRootFolder())
                return d;
        return nullptr;
    }
    static std::string Trimmed(std::string text)
    {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text;
    }
};

TEST_F(ScanResultFileTest, EachLevelSavesItsSectionsAndLoadsBackIntoAFreshProgram)
{
    CNodeSuperScan* scan = LowLevel(kAllFileSignatureBits);
    ASSERT_NE(scan, nullptr);
    ASSERT_GT(scan->GetScanner()->GetFoundFileCount(), 0u);
    CNodeScanRes* results = root->GetScanResults();
    ASSERT_NE(results, nullptr);
    auto* device = dynamic_cast<CNodeScanDev*>(results->GetChild(0));
    ASSERT_NE(device, nullptr);
    const std::string sys = U8(device->GetDevice()->GetSystemNameText());
    // The partition found where G: lies, its files read: its file tree goes
    // with the disk scan into every file.
    CNodeDetectedDrive* finding = FileScannedFinding(scan);
    ASSERT_NE(finding, nullptr) << Dump();
    const std::string before = Dump();
    const std::string dir = kvtest::ScratchDir("scanres_levels");
    const std::set<sEntry> tree = TreeEntries(finding->GetRootFolder(), false);
    ASSERT_FALSE(tree.empty());

    // A disk scan by itself.
    scan->Save(Path(dir, "scan.scaninfo"), nullptr, u"");
    const std::string scanFile = dir + "/scan.scaninfo";
    EXPECT_EQ(Keys(scanFile, "scans"), (std::vector<std::string>{"date", "device_1"}));
    EXPECT_EQ(Crudini(scanFile, "scans", "device_1"), "device_" + sys + "\n");
    EXPECT_EQ(Keys(scanFile, "device_" + sys),
              (std::vector<std::string>{"device_id", "bios_name", "bios_serial", "bios_version", "scan_1"}));
    EXPECT_EQ(Crudini(scanFile, "device_" + sys + "_scan_1", "file"), "scan.scan\n");
    EXPECT_EQ(Crudini(scanFile, "device_" + sys + "_scan_1", "date"), Col(scan, nodecolumn::kStartedAt) + "\n");
    EXPECT_FALSE(ReadAll(dir + "/scan.scan").empty());
    const std::string driveSection = Trimmed(Crudini(scanFile, "device_" + sys + "_scan_1", "scan_1"));
    ASSERT_EQ(driveSection.compare(0, 6, "drive_"), 0) << ReadAll(scanFile);
    EXPECT_EQ(Keys(scanFile, driveSection),
              (std::vector<std::string>{"date", "sector_first", "sector_total", "device_id", "file"}));
    EXPECT_EQ(Trimmed(Crudini(scanFile, driveSection, "sector_first")), Col(finding, nodecolumn::kOffsetInSectors));
    const std::string driveCompanion = Trimmed(Crudini(scanFile, driveSection, "file"));
    ASSERT_FALSE(driveCompanion.empty());
    EXPECT_NE(driveCompanion, "scan.scan");
    EXPECT_FALSE(ReadAll(dir + "/" + driveCompanion).empty());

    // The device's scans, and all results.
    device->Save(Path(dir, "device.scaninfo"), nullptr, u"");
    const std::string deviceFile = dir + "/device.scaninfo";
    EXPECT_EQ(Keys(deviceFile, "device_" + sys),
              (std::vector<std::string>{"date", "bios_name", "bios_serial", "bios_version", "scan_1"}));
    const std::string companion = Crudini(deviceFile, "device_" + sys + "_scan_1", "file");
    ASSERT_FALSE(companion.empty());
    EXPECT_NE(companion, "scan.scan\n") << "no companion overwritten";
    results->Save(Path(dir, "all.scaninfo"), nullptr, u"");
    EXPECT_EQ(Crudini(dir + "/all.scaninfo", "scans", "device_1"), "device_" + sys + "\n");

    // The log names every file the saves wrote, companions and all.
    std::string listing;
    ASSERT_EQ(kvtest::RunTool("ls -1 " + kvtest::ShellQuote(dir), &listing), 0);
    std::vector<std::string> written;
    for (size_t at = 0, end; (end = listing.find('\n', at)) != std::string::npos; at = end + 1)
        written.push_back(listing.substr(at, end - at));
    EXPECT_EQ(written.size(), 9u) << listing;
    for (const std::string& name : written)
        EXPECT_TRUE(recorder.Logged("Scan Result to '" + U8(Path(dir, name)) + "'.")) << name;

    // Loaded into a fresh program: the same branch, from each file.
    for (const char* name : {"scan.scaninfo", "device.scaninfo", "all.scaninfo"}) {
        Restart();
        ASSERT_EQ(root->GetScanResults(), nullptr);
        root->Load(Path(dir, name), nullptr, u"");
        EXPECT_EQ(Dump(), before) << name;
        EXPECT_TRUE(recorder.Logged("Disk Scan has been loaded successfully as '")) << name;
        CNodeDetectedDrive* back = root->GetScan(0) ? ScannedFinding(root->GetScan(0)) : nullptr;
        ASSERT_NE(back, nullptr) << name;
        EXPECT_EQ(TreeEntries(back->GetRootFolder(), false), tree) << name;
        // Loaded twice: nothing more.
        root->Load(Path(dir, name), nullptr, u"");
        EXPECT_EQ(Dump(), before) << name;
    }

    // What a loaded scan finds is what the scan found: its files recover
    // to the pictures that were written.
    CNodeSuperScan* loaded = root->GetScan(0);
    ASSERT_NE(loaded, nullptr);
    std::set<std::string> got;
    for (const auto& [p, s] : RecoverFoundFiles(loaded, "scanres_loaded"))
        got.insert(s);
    EXPECT_EQ(got, PictureSha1s());
}

TEST_F(ScanResultFileTest, TwoScansOfOneDeviceStayApartAndRefusedSavesChangeNothing)
{
    CNodeSuperScan* first = LowLevel(0);
    ASSERT_NE(first, nullptr);
    // Scans named by the second they started in: the next one a second on.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    CNodeSuperScan* second = LowLevel(0);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second->GetDisplayName(), first->GetDisplayName());
    const std::string before = Dump();
    const std::string dir = kvtest::ScratchDir("scanres_two");
    CNodeScanRes* results = root->GetScanResults();
    results->Save(Path(dir, "two.scaninfo"), nullptr, u"");
    const std::string file = dir + "/two.scaninfo";
    const std::string old = ReadAll(file);

    // The sibling cannot be written: the old file stays, no new companion.
    ASSERT_EQ(kvtest::RunTool("mkdir " + kvtest::ShellQuote(file + ".new")), 0);
    const std::string listing = ListDir(dir);
    EXPECT_THROW(results->Save(Path(dir, "two.scaninfo"), nullptr, u""), generic_exception);
    EXPECT_EQ(ReadAll(file), old);
    EXPECT_EQ(ListDir(dir), listing);
    kvtest::RunTool("rmdir " + kvtest::ShellQuote(file + ".new"));

    // Onto the scanned disk: refused, nothing written to the disk.
    const std::string image = Fixture("fat32.img");
    const std::string sha = Sha1Of(image);
    DeviceMap::ClearCalls();
    for (CNode* node : {static_cast<CNode*>(first), static_cast<CNode*>(results)}) {
        try {
            dynamic_cast<IScanPersistance*>(node)->Save(u"G:\\results.scaninfo", nullptr, u"");
            ADD_FAILURE() << U8(node->GetName());
        } catch (const generic_exception& e) {
            EXPECT_EQ(U8(e.Describe()), "Unable to save Disk Scan results on a same disk.\nOperation terminated.");
        }
    }
    for (const sDeviceMapCall& c : DeviceMap::Calls())
        EXPECT_NE(c.function, "WriteFile") << c.target;
    EXPECT_EQ(Sha1Of(image), sha);

    Restart();
    root->Load(Path(dir, "two.scaninfo"), nullptr, u"");
    EXPECT_EQ(Dump(), before);
    EXPECT_EQ(root->GetScanCount(), 2);
}

TEST_F(ScanResultFileTest, HostileFilesAndCompanionsEndInTheirTextWithNothingChanged)
{
    ASSERT_NE(LowLevel(kAllFileSignatureBits), nullptr);
    const std::string dir = kvtest::ScratchDir("scanres_hostile");
    root->GetScanResults()->Save(Path(dir, "base.scaninfo"), nullptr, u"");
    const std::string base = ReadAll(dir + "/base.scaninfo");
    const std::string sys = U8(root->GetScanResults()->FindDevice(root->GetScan(0)->GetDeviceNode())
                                   ->GetDevice()->GetSystemNameText());
    const std::string companionName = Crudini(dir + "/base.scaninfo", "device_" + sys + "_scan_1", "file");
    const std::string companion = ReadAll(dir + "/" + companionName.substr(0, companionName.size() - 1));
    ASSERT_FALSE(companion.empty());
    Restart();
    const std::string empty = Dump();

    const std::set<std::string> texts = {"Unable to load Scan Result from '", "Unable to load Scan Result.\nFile '",
                                         "Unable to load Scan Result data from '"};
    auto load = [&](const std::string& name, const std::string& why) {
        DeviceMap::ClearCalls();
        try {
            root->Load(Path(dir, name), nullptr, u"");
        } catch (const generic_exception& e) {
            bool known = false;
            for (const std::string& t : texts)
                known = known || U8(e.Describe()).rfind(t, 0) == 0;
            EXPECT_TRUE(known) << why << ": " << U8(e.Describe());
            EXPECT_EQ(Dump(), empty) << why << ": a refused file changes nothing";
        }
        for (const sDeviceMapCall& c : DeviceMap::Calls())
            EXPECT_NE(c.function, "WriteFile") << why;
        // Whatever was attached goes before the next case.
        if (root->GetScanResults())
            root->RemoveChild(root->GetScanResults(), true, true);
    };
    auto replace = [](std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };

    // Named cases: "file" values that point elsewhere, a missing companion.
    const std::string value = companionName.substr(0, companionName.size() - 1);
    for (const std::string& bad : std::vector<std::string>{"..\\" + value, "C:\\" + value, "/tmp/" + value, "x.scaninfo", "missing.scan"}) {
        WriteAll(dir + "/named.scaninfo", replace(base, "file=" + value, "file=" + bad));
        load("named.scaninfo", bad);
        EXPECT_EQ(Dump(), empty) << bad;
    }

    // Mutations of the text and of the companion, fixed seeds.
    kvtest::CaseWatchdog dog("scan result file case", std::chrono::seconds(120));
    std::mt19937 rng(kvtest::FuzzSeed(4701));
    const uint32_t cases = kvtest::FuzzCases(60);
    for (uint32_t c = 0; c < cases; ++c) {
        dog.Start(c);
        std::string text = base, body = companion;
        switch (rng() % 6) {
        case 0: text.resize(rng() % text.size()); break; // cut
        case 1:
            for (int k = 0; k < 8; ++k)
                text[rng() % text.size()] = static_cast<char>(rng());
            break;
        case 2: { // a section named many times
            const std::string s = "[device_" + sys + "]\r\nscan_1=device_" + sys + "_scan_1\r\n";
            for (int k = 0; k < 200; ++k)
                text += s;
            break;
        }
        case 3: text = replace(text, "device_1=", "device_1=" + std::string(rng() % 40, ']')); break;
        case 4: body.resize(rng() % body.size()); break; // a cut companion
        default:
            for (int k = 0; k < 16; ++k)
                body[rng() % body.size()] = static_cast<char>(rng());
            break;
        }
        WriteAll(dir + "/case.scaninfo", replace(text, "file=" + value, "file=case.scan"));
        WriteAll(dir + "/case.scan", body);
        load("case.scaninfo", "case " + std::to_string(c));
    }
}

// A drive's scan saved by itself loads back into the volume of a freshly
// opened program: the same deleted entries, without scanning again. G:'s
// boot sector claims more sectors than its partition holds (mkfs.fat was
// given the partition's sector count as 1 KiB blocks), as on a disk whose
// table was cut: the state it saved is still its own.
TEST_F(ScanResultFileTest, ADriveScanLoadsBackIntoTheReopenedVolume)
{
    CNodeFolder* top = Scanned("G:");
    ASSERT_NE(top, nullptr);
    const auto entries = TreeEntries(top, false);
    ASSERT_FALSE(entries.empty());
    const std::string dir = kvtest::ScratchDir("scanres_drive");
    try {
        Drive("G:")->Save(Path(dir, "g.scaninfo"), nullptr, u"");
    } catch (const generic_exception& e) {
        FAIL() << U8(e.Describe());
    }
    ASSERT_FALSE(ReadAll(dir + "/g.scaninfo").empty());

    Restart();
    CNodeDrive* drive = Drive("G:");
    ASSERT_FALSE(drive->scanned);
    try {
        drive->Load(Path(dir, "g.scaninfo"), nullptr, u"");
    } catch (const generic_exception& e) {
        FAIL() << U8(e.Describe());
    }
    EXPECT_TRUE(drive->scanned);
    ASSERT_NE(drive->GetRootFolder(), nullptr);
    EXPECT_EQ(TreeEntries(drive->GetRootFolder(), false), entries);
}

// Whatever name the user types for a drive's scan result, the result is a
// ".scaninfo" file and its companion a ".scan" file of another name, which
// the result names; each pair loads back. A ".scaninfo" form of the typed
// name that is there already is replaced only after a question.
TEST_F(ScanResultFileTest, ATypedNameNeverGivesTheCompanionTheResultsName)
{
    CNodeFolder* top = Scanned("G:");
    ASSERT_NE(top, nullptr);
    const auto entries = TreeEntries(top, false);
    CNodeDrive* drive = Drive("G:");
    const std::string dir = kvtest::ScratchDir("scanres_names");
    const struct {
        const char* typed;
        const char* result;
        const char* companion;
    } names[] = {
        {"delfat.scan", "delfat.scan.scaninfo", "delfat.scan.scan"},
        {"UPPER.SCAN", "UPPER.SCAN.scaninfo", "UPPER.SCAN.scan"},
        {"bare", "bare.scaninfo", "bare.scan"},
        {"kept.scaninfo", "kept.scaninfo", "kept.scan"},
        {"LOUD.SCANINFO", "LOUD.SCANINFO", "LOUD.scan"},
        {"notes.txt", "notes.txt.scaninfo", "notes.txt.scan"},
        {"my.disk.2024", "my.disk.2024.scaninfo", "my.disk.2024.scan"},
    };
    sAnswers yes(kMbYes);
    for (const auto& n : names) {
        SCOPED_TRACE(n.typed);
        std::set<std::string> expected = Names(dir);
        EXPECT_EQ(Thrown([&] { drive->Save(Path(dir, n.typed), nullptr, u""); }), "");
        expected.insert(n.result);
        expected.insert(n.companion);
        EXPECT_EQ(Names(dir), expected);
        EXPECT_EQ(Crudini(dir + "/" + n.result, "drive", "file"), std::string(n.companion) + "\n");
        EXPECT_EQ(ReadAll(dir + "/" + n.companion).substr(0, 4), "\xAF\x07\x0A\x08") << "drive scan data";
        yes.asked.clear();
        EXPECT_EQ(Thrown([&] { drive->Load(Path(dir, n.result), nullptr, u""); }), "");
        EXPECT_EQ(yes.asked, std::vector<std::string>{"Loading Drive Scan Result"});
        ASSERT_NE(drive->GetRootFolder(), nullptr);
        EXPECT_EQ(TreeEntries(drive->GetRootFolder(), false), entries);
    }

    // "delfat.scan" typed again: its result file is there.
    const std::string result = dir + "/delfat.scan.scaninfo", old = ReadAll(result);
    const std::set<std::string> before = Names(dir);
    {
        sAnswers no(kMbNo);
        EXPECT_EQ(Thrown([&] { drive->Save(Path(dir, "delfat.scan"), nullptr, u""); }),
                  "Save Scan Result has been canceled by user");
        EXPECT_EQ(no.asked, std::vector<std::string>{"Save Scan Result"});
    }
    EXPECT_EQ(ReadAll(result), old);
    EXPECT_EQ(Names(dir), before);
    sAnswers again(kMbYes);
    EXPECT_EQ(Thrown([&] { drive->Save(Path(dir, "delfat.scan"), nullptr, u""); }), "");
    EXPECT_EQ(again.asked, std::vector<std::string>{"Save Scan Result"});
    // The companion the older file named stays; the new one takes a name
    // of its own.
    const std::string companion = Trimmed(Crudini(result, "drive", "file"));
    EXPECT_NE(companion, "delfat.scan.scan");
    EXPECT_EQ(Names(dir).size(), before.size() + 1) << companion;
    EXPECT_EQ(Thrown([&] { drive->Load(Path(dir, "delfat.scan.scaninfo"), nullptr, u""); }), "");
    EXPECT_EQ(TreeEntries(drive->GetRootFolder(), false), entries);
}

// A drive load that fails leaves the drive's scan as it was: its files,
// its time, and says why: the file that is no drive scan data, the data
// cut short, saved on another disk, missing, or a result file without a
// drive's scan. A file that is no drive scan data is refused before the
// question. The same inside a
// session; a session file that cannot be loaded is refused by the check
// made before the results there are dropped for it.
TEST_F(ScanResultFileTest, AFailedLoadLeavesTheDrivesScanAsItWas)
{
    CNodeFolder* top = Scanned("G:");
    ASSERT_NE(top, nullptr);
    const auto entries = TreeEntries(top, false);
    CNodeDrive* drive = Drive("G:");
    const std::string started = U8(ScanTimeText(drive->startTime, 1));
    const std::string dir = kvtest::ScratchDir("scanres_failed");
    ASSERT_EQ(Thrown([&] { drive->Save(Path(dir, "good.scaninfo"), nullptr, u""); }), "");
    ASSERT_NE(Scanned("F:"), nullptr);
    ASSERT_EQ(Thrown([&] { Drive("F:")->Save(Path(dir, "f.scaninfo"), nullptr, u""); }), "");
    const std::string info = ReadAll(dir + "/good.scaninfo"), data = ReadAll(dir + "/good.scan");
    ASSERT_GT(data.size(), 1000u);
    // What a save over its own data left: the result's text as ".scan".
    WriteAll(dir + "/ini.scan", "[drive]\r\nfile=ini.scan\r\n");
    WriteAll(dir + "/cut.scan", data.substr(0, data.size() / 2));
    WriteAll(dir + "/cut.scaninfo", Replaced(info, "file=good.scan", "file=cut.scan"));
    WriteAll(dir + "/gone.scaninfo", Replaced(info, "file=good.scan", "file=gone.scan"));
    WriteAll(dir + "/good.txt", info);
    WriteAll(dir + "/scans.scaninfo", "[scans]\r\ndate=01/01/2026 10:00:00\r\n");
    // Each says why after the Part's first line.
    const std::string failed = "Unable to load Logical Drive Scan.";
    const std::string damaged = "' is damaged: the saved scan of this drive cannot be read.";
    const struct {
        const char* file;
        bool asked;
        std::string error;
    } cases[] = {
        {"ini.scan", false, failed + "\nThe file '" + U8(Path(dir, "ini.scan")) + "' is not the scan data of a drive."},
        {"cut.scan", true, failed + "\nThe scan data in '" + U8(Path(dir, "cut.scan")) + damaged},
        {"cut.scaninfo", true, failed + "\nThe scan data in '" + U8(Path(dir, "cut.scan")) + damaged},
        // F:'s data, of another disk.
        {"f.scan", true, failed + "\nThe scan data in '" + U8(Path(dir, "f.scan")) + "' was saved on a disk of another size."},
        {"gone.scaninfo", false, failed + "\nFile '" + U8(Path(dir, "gone.scan")) + "' not found."},
        {"good.txt", false, "Unable to load Logical Drive Scan - invalid file."},
        {"scans.scaninfo", false,
         "Unable to load Logical Drive Scan - invalid file.\nThe file '" + U8(Path(dir, "scans.scaninfo")) +
             "' holds no scan of a drive."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        sAnswers yes(kMbYes);
        EXPECT_EQ(Thrown([&] { drive->Load(Path(dir, c.file), nullptr, u""); }), c.error);
        EXPECT_EQ(yes.asked.size(), c.asked ? 1u : 0u);
        EXPECT_TRUE(drive->scanned);
        EXPECT_EQ(U8(drive->GetEmptyViewText()).rfind("Selected drive is not scanned", 0), std::string::npos);
        ASSERT_NE(drive->GetRootFolder(), nullptr);
        EXPECT_EQ(TreeEntries(drive->GetRootFolder(), false), entries);
        EXPECT_EQ(U8(ScanTimeText(drive->startTime, 1)), started);
    }

    // Inside a session: the drive section's failure is logged, the drive
    // keeps its scan.
    const std::string session = Replaced(Replaced(info, "[drive]", "[session]\r\ndrive_1=d1\r\n[d1]"), "file=good.scan",
                                         "file=cut.scan");
    WriteAll(dir + "/cut.rvx", session);
    {
        std::lock_guard<std::mutex> hold(recorder.lock);
        recorder.lines.clear();
    }
    EXPECT_TRUE(root->LoadSession(Path(dir, "cut.rvx")));
    EXPECT_TRUE(recorder.Logged(failed));
    EXPECT_TRUE(drive->scanned);
    ASSERT_NE(drive->GetRootFolder(), nullptr);
    EXPECT_EQ(TreeEntries(drive->GetRootFolder(), false), entries);
    EXPECT_EQ(Thrown([&] { CNodeRoot::CheckSessionFile(Path(dir, "cut.rvx")); }), "");
    WriteAll(dir + "/junk.rvx", std::string(4000, '\xE5') + std::string(100, '\0'));
    WriteAll(dir + "/empty.rvx", "");
    for (const char* name : {"junk.rvx", "empty.rvx"})
        EXPECT_EQ(Thrown([&] { CNodeRoot::CheckSessionFile(Path(dir, name)); }),
                  "Unable to load Application Session from '" + U8(Path(dir, name)) + "' - invalid file format.")
            << name;
    EXPECT_EQ(Thrown([&] { CNodeRoot::CheckSessionFile(Path(dir, "none.rvx")); }),
              "Unable to load Application Session - File '" + U8(Path(dir, "none.rvx")) + "' not found.");

    // The good file still loads.
    sAnswers yes(kMbYes);
    EXPECT_EQ(Thrown([&] { drive->Load(Path(dir, "good.scaninfo"), nullptr, u""); }), "");
    EXPECT_EQ(TreeEntries(drive->GetRootFolder(), false), entries);
}

// A scan's start time goes with it: written as it was taken by a live
// scan, read back by a load and written again by the next save, of the
// drive and of a session, also for the found partition of a disk scan. A
// companion named directly, or a file of a time never set, gives the time
// its data were written.
TEST_F(ScanResultFileTest, AScansTimeSurvivesLoadAndSaveAgain)
{
    ASSERT_NE(Scanned("G:"), nullptr);
    CNodeDrive* drive = Drive("G:");
    const std::string started = U8(ScanTimeText(drive->startTime, 1));
    ASSERT_NE(started.substr(6, 4), "0000") << started;
    CNodeSuperScan* scan = LowLevel(0);
    ASSERT_NE(scan, nullptr);
    CNodeDetectedDrive* finding = FileScannedFinding(scan);
    ASSERT_NE(finding, nullptr);
    const std::string foundAt = U8(ScanTimeText(finding->startTime, 1));
    ASSERT_NE(foundAt.substr(6, 4), "0000") << foundAt;
    const std::string dir = kvtest::ScratchDir("scanres_dates");
    drive->Save(Path(dir, "live.scaninfo"), nullptr, u"");
    EXPECT_EQ(Trimmed(Crudini(dir + "/live.scaninfo", "drive", "date")), started);
    root->SaveSession(nullptr, Path(dir, "live.rvx"));

    // The dates of a session's drive sections: G:'s own, and the found
    // partition's inside its disk scan.
    auto dates = [&](const std::string& rvx) {
        std::map<std::string, std::string> out;
        std::string listing;
        kvtest::RunTool("crudini --get --format=lines " + kvtest::ShellQuote(rvx), &listing);
        std::istringstream in(listing);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("[ drive_", 0) == 0 && line.find(" ] date = ") != std::string::npos)
                out[line.substr(2, line.find(" ]") - 2)] = line.substr(line.find(" = ") + 3);
        return out;
    };
    const std::map<std::string, std::string> live = dates(dir + "/live.rvx");
    EXPECT_EQ(live.size(), 2u) << ReadAll(dir + "/live.rvx");
    for (const auto& [section, date] : live)
        EXPECT_EQ(date, section.find("_scan_") == std::string::npos ? started : foundAt) << section;

    // Loaded and saved again, twice over.
    Restart();
    EXPECT_EQ(Thrown([&] { Drive("G:")->Load(Path(dir, "live.scaninfo"), nullptr, u""); }), "");
    EXPECT_EQ(Thrown([&] { Drive("G:")->Save(Path(dir, "again.scaninfo"), nullptr, u""); }), "");
    EXPECT_EQ(Trimmed(Crudini(dir + "/again.scaninfo", "drive", "date")), started);
    // Its properties: the start the file kept, no end (the file keeps none).
    {
        std::unique_ptr<CPropertyItem> rows = Drive("G:")->BuildProperties();
        ASSERT_NE(rows, nullptr);
        CPropertyItem* last = rows->Find(u"Last Scan Info");
        ASSERT_NE(last, nullptr);
        ASSERT_NE(last->Find(u"Scan Started at:"), nullptr);
        EXPECT_EQ(U8(last->Find(u"Scan Started at:")->value), started);
        ASSERT_NE(last->Find(u"Scan Terminated at:"), nullptr);
        EXPECT_EQ(U8(last->Find(u"Scan Terminated at:")->value), "");
    }
    std::string rvx = dir + "/live.rvx";
    for (const char* next : {"again.rvx", "third.rvx"}) {
        Restart();
        ASSERT_TRUE(root->LoadSession(Path(dir, rvx.substr(dir.size() + 1))));
        root->SaveSession(nullptr, Path(dir, next));
        rvx = dir + "/" + next;
        EXPECT_EQ(dates(rvx), live) << next;
    }

    // The companion named directly, and a file whose time was never set:
    // the time the data were written, which is after the scan began.
    const std::string old = Replaced(ReadAll(dir + "/live.scaninfo"), "date=" + started, "date=01/01/0000 00:00:00");
    WriteAll(dir + "/unset.scaninfo", old);
    for (const char* name : {"live.scan", "unset.scaninfo"}) {
        SCOPED_TRACE(name);
        Restart();
        EXPECT_EQ(Thrown([&] { Drive("G:")->Load(Path(dir, name), nullptr, u""); }), "");
        const CKDateTime& t = Drive("G:")->startTime;
        EXPECT_NE(t.year, 0);
        CKDateTime begun;
        ASSERT_TRUE(scanfile::ParseDate(U16FromUtf8(started), begun));
        EXPECT_FALSE(t.IsEarlier(begun)) << U8(ScanTimeText(t, 1));
    }
    for (const char* text : {"", "01/01/0000 00:00:00", "32/01/2024 00:00:00", "1/1/2024 00:00:00", "05/03/2024 24:00:00",
                              "05/03/2024 14:07:09 "}) {
        CKDateTime t;
        EXPECT_FALSE(scanfile::ParseDate(U16FromUtf8(text), t)) << text;
    }
}

TEST_F(ScanResultFileTest, ASessionBringsBackDrivesAndScansAndKeepsTheLiveLog)
{
    CNodeFolder* top = Scanned("G:");
    ASSERT_NE(top, nullptr);
    ASSERT_FALSE(TreeEntries(top, false).empty());
    ASSERT_NE(LowLevel(0), nullptr);
    const std::string before = Dump();
    const std::string dir = kvtest::ScratchDir("scanres_session");
    // The folder holds a live log: a session saved there never touches it.
    WriteAll(dir + "/applog.txt", "live log line\n");
    CProfile settings(kvtest::NativePathU16(dir + "/settings.ini"));
    settings.WriteString(u"session", u"session_1", u"older.rvx");
    const std::u16string path = Path(dir, "work.rvx");
    root->SaveSession(&settings, path);
    const std::string file = dir + "/work.rvx";
    EXPECT_EQ(ReadAll(dir + "/applog.txt"), "live log line\n");
    const std::string log = Crudini(file, "session", "path_log");
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log, "applog.txt\n");
    EXPECT_NE(ReadAll(dir + "/" + log.substr(0, log.size() - 1)).find("APPLICATION SESSION LOG"), std::string::npos);
    const std::vector<std::string> keys = Keys(file, "session");
    ASSERT_GE(keys.size(), 3u);
    EXPECT_EQ(keys[0], "date");
    EXPECT_EQ(keys.back(), "drive_1");
    const std::string driveSection = Crudini(file, "session", "drive_1");
    EXPECT_EQ(Keys(file, driveSection.substr(0, driveSection.size() - 1)),
              (std::vector<std::string>{"date", "sector_first", "sector_total", "device_id", "file"}));
    EXPECT_FALSE(Crudini(file, "scans", "device_1").empty());
    EXPECT_EQ(U8(settings.GetString(u"session", u"session_1", u"")), U8(path));
    EXPECT_EQ(U8(settings.GetString(u"session", u"session_2", u"")), "older.rvx");

    Restart();
    ASSERT_FALSE(Drive("G:")->scanned);
    EXPECT_TRUE(root->LoadSession(path));
    EXPECT_EQ(Dump(), before);

    // A session that is not there: reported here, false to the caller.
    Restart();
    EXPECT_FALSE(root->LoadSession(Path(dir, "gone.rvx")));
    EXPECT_EQ(Dump(), "none");
}

// A found partition of a disk scan under "Scan Results" whose files were
// read shows its folders (never a file) in a tree filled later, as the
// read showed them.
TEST_F(ScanResultFileTest, AFindingsFoldersComeBackInATreeFilledLater)
{
    CNodeSuperScan* scan = LowLevel(0);
    ASSERT_NE(scan, nullptr);
    CNodeDetectedDrive* found = FileScannedFinding(scan);
    ASSERT_NE(found, nullptr);
    const auto* item = static_cast<const nodetest::FakeTree::Item*>(found->GetTreeItem());
    ASSERT_NE(item, nullptr);
    const std::string read = ItemsBelow(item);
    EXPECT_NE(read.find("images\n"), std::string::npos) << read;
    item = FillTreeAgain(found);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(ItemsBelow(item), read);
}

// Two copies of the FAT32 disk whose one table entry sfdisk deleted, as
// disks 0 and 5: the partition is there for a device scan to find, and no
// entry holds it; the disks are alike byte for byte.
class LostPartitionFileTest : public ScanResultFileTest {
protected:
    std::string MapText() override
    {
        static const std::string image = [] {
            const std::string path = kvtest::ScratchDir("scanres_lost") + "/lost.img";
            const int made = kvtest::RunTool("cp --sparse=always " + kvtest::ShellQuote(Fixture("fat32.img")) + " " +
                                             kvtest::ShellQuote(path) + " && sfdisk -q --delete " +
                                             kvtest::ShellQuote(path) + " 1 && cp --sparse=always " +
                                             kvtest::ShellQuote(path) + " " + kvtest::ShellQuote(path + ".copy"));
            return made == 0 ? path : std::string();
        }();
        return image.empty() ? std::string()
                             : "disk 0 " + kvtest::NativePath(image) + "\ndisk 5 " +
                                   kvtest::NativePath(image + ".copy") + "\n";
    }
    // The last disk of the map (the one a test scans).
    CNodeDevice* Disk()
    {
        CNodeDevices* devices = root->GetDeviceList();
        const int32_t n = devices ? devices->GetChildCount() : 0;
        return n > 0 ? dynamic_cast<CNodeDevice*>(devices->GetChild(n - 1)) : nullptr;
    }
    // The disk scans "Scan Results" lists under the device's own scan
    // results (none: no such node).
    std::vector<CNodeSuperScan*> ListedScans(CNodeDevice* device)
    {
        std::vector<CNodeSuperScan*> out;
        CNodeScanRes* results = root->GetScanResults();
        CNodeScanDev* own = results ? results->FindDevice(device) : nullptr;
        for (int32_t i = 0; own && i < own->GetChildCount(); ++i)
            if (auto* scan = dynamic_cast<CNodeSuperScan*>(own->GetChild(i)))
                out.push_back(scan);
        return out;
    }
    // The file opened as a session, or as a scan result.
    void OpenFile(const std::u16string& path, bool asSession)
    {
        if (asSession) {
            EXPECT_TRUE(root->LoadSession(path));
            return;
        }
        try {
            root->Load(path, nullptr, u"");
        } catch (const generic_exception& e) {
            ADD_FAILURE() << U8(e.Describe());
        }
    }
    // The device's found partitions (its children a scan found).
    static std::vector<CNodeDetectedDrive*> Findings(CNodeDevice* disk)
    {
        std::vector<CNodeDetectedDrive*> out;
        for (CNode* c : disk->GetChildren().Nodes())
            if (auto* found = dynamic_cast<CNodeDetectedDrive*>(c))
                out.push_back(found);
        return out;
    }
};

// The device view's scans for lost partitions of the second of two alike
// disks: each is listed under that disk's scan results in "Scan Results"
// (the first disk has none), while their found partition lies below the
// device, once, also after the second scan finds it again; its files are
// read. The session keeps the scan with that file scan and marks it the
// device's own; opened in a fresh program (as a session, and as a scan
// result) the scan is the device's again and listed as before, its found
// partition below the device with the files read before (not scanned
// again), and a file recovered from there is the one written.
TEST_F(LostPartitionFileTest, ADeviceScansFoundPartitionComesBackWithItsFilesFromTheSession)
{
    CNodeDevices* devices = root->GetDeviceList();
    ASSERT_EQ(devices->GetChildCount(), 2);
    CNodeDevice* other = dynamic_cast<CNodeDevice*>(devices->GetChild(0));
    CNodeDevice* disk = Disk();
    ASSERT_NE(disk, nullptr);
    ASSERT_NE(other, disk);
    sScanDeviceOptions d;
    d.endSector = std::stoll(Col(disk, nodecolumn::kTotalSectors));
    CNodeSuperScan* scan = disk->Scan(&d);
    ASSERT_NE(scan, nullptr);
    std::vector<CNodeDetectedDrive*> findings = Findings(disk);
    ASSERT_EQ(findings.size(), 1u) << "the FAT32 partition sfdisk deleted";
    CNodeDetectedDrive* finding = findings.front();
    EXPECT_EQ(finding->GetScanner(), scan->GetScanner());
    EXPECT_EQ(ListedScans(disk), std::vector<CNodeSuperScan*>{scan});
    // A low-level scan of the same disk: files by signature too.
    sScanDeviceOptions low = d;
    low.signatureMask = kAllFileSignatureBits;
    CNodeSuperScan* second = disk->Scan(&low);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(disk->GetScanCount(), 2);
    EXPECT_EQ(Findings(disk), findings) << "found again, shown once";
    EXPECT_EQ(ListedScans(disk), (std::vector<CNodeSuperScan*>{scan, second}));
    EXPECT_TRUE(ListedScans(other).empty()) << "the other disk was not scanned";
    // A listed scan holds what it found by signature, never a found
    // partition: those are the device's rows.
    for (CNodeSuperScan* listed : ListedScans(disk))
        for (int32_t i = 0; i < listed->GetChildCount(); ++i)
            EXPECT_EQ(dynamic_cast<CNodeDetectedDrive*>(listed->GetChild(i)), nullptr);
    EXPECT_NE(second->GetFoundFiles(), nullptr);
    EXPECT_NE(U8(scan->GetDetails()).find(U8(finding->GetDetails())), std::string::npos) << U8(scan->GetDetails());
    // Either scan's first finding is that row (the trees select it).
    Scanner* again = disk->GetScan(1)->GetScanner();
    EXPECT_EQ(disk->FirstFindingShown(scan->GetScanner()), finding);
    EXPECT_EQ(disk->FirstFindingShown(again), finding);
    ASSERT_TRUE(disk->RemoveScan(disk->GetScan(1)));
    EXPECT_EQ(disk->FirstFindingShown(again), nullptr) << "a scan gone is not read";
    EXPECT_EQ(ListedScans(disk), std::vector<CNodeSuperScan*>{scan}) << "and not listed";
    sScanDriveOptions o;
    o.force = true;
    o.mode = 1;
    finding->Scan(&o);
    finding->Populate(false);
    ASSERT_NE(finding->GetRootFolder(), nullptr);
    const std::set<sEntry> tree = TreeEntries(finding->GetRootFolder(), false);
    const auto written = Pairs(Text("fat32.sha1"));
    std::string file;
    for (const sEntry& e : tree)
        if (e.type == 'r' && !e.deleted && written.count(e.path) && file.empty())
            file = e.path;
    ASSERT_FALSE(file.empty());
    const std::string part = Col(finding, nodecolumn::kOffsetInSectors) + " " + Col(finding, nodecolumn::kTotalSectors);
    const std::string scanName = U8(scan->GetDisplayName());

    const std::string dir = kvtest::ScratchDir("scanres_devscan");
    const std::u16string path = Path(dir, "found.rvx");
    root->SaveSession(nullptr, path);
    const std::string rvx = dir + "/found.rvx";
    for (const std::string& key : Keys(rvx, "session"))
        EXPECT_NE(key.rfind("drive_", 0), 0u) << "the found partition goes with its scan";
    const std::string deviceSection = Trimmed(Crudini(rvx, "scans", "device_1"));
    ASSERT_FALSE(deviceSection.empty()) << ReadAll(rvx);
    const std::string scanSection = Trimmed(Crudini(rvx, deviceSection, "scan_1"));
    ASSERT_FALSE(scanSection.empty()) << ReadAll(rvx);
    EXPECT_EQ(Trimmed(Crudini(rvx, scanSection, "origin")), "device") << ReadAll(rvx);
    const std::string driveSection = Trimmed(Crudini(rvx, scanSection, "scan_1"));
    ASSERT_FALSE(driveSection.empty()) << ReadAll(rvx);
    EXPECT_EQ(Trimmed(Crudini(rvx, driveSection, "sector_first")), Col(finding, nodecolumn::kOffsetInSectors));

    for (const bool asSession : {true, false}) {
        SCOPED_TRACE(asSession ? "session" : "scan result");
        Restart();
        ASSERT_EQ(root->GetScanResults(), nullptr);
        OpenFile(path, asSession);
        EXPECT_FALSE(recorder.Logged("was not loaded"));
        disk = Disk();
        ASSERT_NE(disk, nullptr);
        EXPECT_EQ(disk->GetScanCount(), 1);
        // The device's own scan again, listed under its scan results.
        const std::vector<CNodeSuperScan*> listed = ListedScans(disk);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed.front(), disk->GetScan(0));
        EXPECT_EQ(U8(listed.front()->GetDisplayName()), scanName);
        auto* first = static_cast<CNodeDevice*>(root->GetDeviceList()->GetChild(0));
        EXPECT_NE(first, disk);
        EXPECT_TRUE(ListedScans(first).empty()) << "the alike disk has no scan of its own";
        const std::vector<CNodeDetectedDrive*> back = Findings(disk);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(Col(back.front(), nodecolumn::kOffsetInSectors) + " " + Col(back.front(), nodecolumn::kTotalSectors),
                  part);
        EXPECT_TRUE(back.front()->scanned) << "its file scan came back: opening it scans nothing";
        ASSERT_NE(back.front()->GetRootFolder(), nullptr);
        EXPECT_EQ(TreeEntries(back.front()->GetRootFolder(), false), tree);
        CNode* node = At(back.front()->GetRootFolder(), file);
        ASSERT_NE(node, nullptr) << file;
        sOut out(asSession ? "devscan_session" : "devscan_result");
        sRecoverOptions r = Options(out);
        node->Recover(&r);
        const auto files = out.Files();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files.begin()->second, written.at(file)) << file;
        // Loaded again: the same scan is not taken twice.
        EXPECT_TRUE(root->LoadSession(path));
        EXPECT_EQ(disk->GetScanCount(), 1);
        EXPECT_EQ(ListedScans(disk).size(), 1u);
        EXPECT_EQ(Findings(disk).size(), 1u);
    }
}

// A device scan stopped before it found the lost partition, resumed from
// its listing under "Scan Results": what the resume finds joins the disk's
// rows, and the views are told to show it.
TEST_F(LostPartitionFileTest, AResumedDeviceScansFindingJoinsTheDisk)
{
    CNodeDevice* disk = Disk();
    ASSERT_NE(disk, nullptr);
    GetKernelProgress().SetClock([]() -> uint32_t {
        static uint32_t t = 1000;
        return t += 2;
    });
    events.QueueCancelled(true);
    sScanDeviceOptions d;
    d.endSector = std::stoll(Col(disk, nodecolumn::kTotalSectors));
    EXPECT_THROW(disk->Scan(&d), generic_exception);
    GetKernelProgress().SetClock(nullptr);
    ASSERT_EQ(disk->GetScanCount(), 1);
    CNodeSuperScan* stopped = disk->GetScan(0);
    ASSERT_FALSE(stopped->completed);
    ASSERT_EQ(ListedScans(disk), std::vector<CNodeSuperScan*>{stopped});
    ASSERT_TRUE(Findings(disk).empty()) << "stopped before the partition";
    std::vector<std::pair<uint32_t, void*>> sent;
    nodenotify::SetSender([&](uint32_t message, uint32_t, void*, void* device) { sent.emplace_back(message, device); });
    platform::ThreadHandle worker = stopped->ResumeScan();
    ASSERT_NE(worker, nullptr);
    platform::WaitThread(worker, 120000);
    platform::CloseThread(worker);
    nodenotify::SetSender(nullptr);
    EXPECT_TRUE(stopped->completed);
    ASSERT_EQ(Findings(disk).size(), 1u);
    EXPECT_EQ(Findings(disk).front()->GetScanner(), stopped->GetScanner());
    EXPECT_NE(std::find(sent.begin(), sent.end(), std::pair<uint32_t, void*>(nodenotify::kScanResultAdded, disk)),
              sent.end());
}

// The same disk, a copy of its own for each test: restores write to it.
class RestoredFindingFileTest : public LostPartitionFileTest {
protected:
    std::string MapText() override
    {
        if (m_image.empty()) {
            m_image = kvtest::ScratchDir("scanres_restored") + "/lost.img";
            if (kvtest::RunTool("cp --sparse=always " + kvtest::ShellQuote(Fixture("fat32.img")) + " " +
                                kvtest::ShellQuote(m_image) + " && sfdisk -q --delete " +
                                kvtest::ShellQuote(m_image) + " 1") != 0)
                return std::string();
        }
        return "disk 0 " + kvtest::NativePath(m_image) + "\n";
    }
    std::string m_image;
};

// A finding that a restore put into the table stays out of the disk when
// the session (or the scan result) is opened again, as it was before the
// save. Its partition deleted again since, it is under the disk once more,
// to be restored again.
TEST_F(RestoredFindingFileTest, ARestoredFindingStaysOutOfTheDiskWhileTheTableHoldsIt)
{
    CNodeDevice* disk = Disk();
    ASSERT_NE(disk, nullptr);
    sScanDeviceOptions d;
    d.endSector = std::stoll(Col(disk, nodecolumn::kTotalSectors));
    ASSERT_NE(disk->Scan(&d), nullptr);
    std::vector<CNodeDetectedDrive*> findings = Findings(disk);
    ASSERT_EQ(findings.size(), 1u);
    const std::string first = Col(findings.front(), nodecolumn::kOffsetInSectors);
    events.QueueChooseBootSector([](tVECTOR<unsigned char>& p, tVECTOR<unsigned char>&, tVECTOR<unsigned char>& t) {
        for (uint32_t i = 0; i < p.GetCount() && i < t.GetCount(); ++i)
            *t.GetAt(i) = *p.GetAt(i);
        return true;
    });
    sRestorePartOptions o;
    o.letter = 255;
    const sPartitionActionResult r = RunRestorePartition(findings.front(), o);
    ASSERT_EQ(r.result, 0) << U8(r.error);
    EXPECT_TRUE(Findings(disk).empty()) << "restored: a partition now";

    const std::string dir = kvtest::ScratchDir("scanres_restored_session");
    const std::u16string path = Path(dir, "restored.rvx");
    root->SaveSession(nullptr, path);
    for (const bool asSession : {true, false}) {
        SCOPED_TRACE(asSession ? "session" : "scan result");
        Restart();
        OpenFile(path, asSession);
        disk = Disk();
        ASSERT_NE(disk, nullptr);
        EXPECT_EQ(disk->GetScanCount(), 1);
        EXPECT_TRUE(Findings(disk).empty());
        EXPECT_EQ(ListedScans(disk).size(), 1u);
    }

    // sfdisk deletes the entry again: the finding is back, in its place.
    ASSERT_EQ(kvtest::RunTool("sfdisk -q --delete " + kvtest::ShellQuote(m_image) + " 1"), 0);
    Restart();
    EXPECT_TRUE(root->LoadSession(path));
    disk = Disk();
    ASSERT_NE(disk, nullptr);
    findings = Findings(disk);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(Col(findings.front(), nodecolumn::kOffsetInSectors), first);
}
