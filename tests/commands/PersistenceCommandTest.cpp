// Saving and loading scan results and sessions through the persistence
// command over sfdisk/mkfs.fat disks: the targets it takes, its report,
// its refusals, and the files it writes read back by crudini and by a
// freshly opened program.
#include "kernel/base/FileSignatureTypes.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeScanResults.h"
#include "nodes/NodeSuperScan.h"
#include "tests/commands/CommandDisksEnv.h"
#include "tests/support/ImageFiles.h"
#include "ui/commands/PersistenceCommand.h"
#include "ui/commands/ScanDeviceCommand.h"

#include <gtest/gtest.h>

using commandtest::U8;

namespace {

// Scans are made through drives or the scan command, then CPersistenceOptions is run on the test's
// own thread so that its result code can be compared at once. The round trips take the scans as
// text, save them, close and reopen the program, load the file and compare the text again. Run
// empties the visualiser and the sent messages first, so the checks after it see only the latest
// run. This constant is the first value of each message expected from the command.
constexpr uint32_t kNodeOpen = 35169;

// Helpers over the shared disk fixture. The sent messages are guarded by sentLock, so both
// clearing and reading them take it.
class PersistenceCommand : public commandtest::CommandDisks {
protected:
    // A low-level scan of C: filed under "Scan Results".
    CNodeSuperScan* LowLevelScan()
    {
        // The result is null when there is no C: drive or when its last scan is of another type,
        // so callers check it before going on.
        CNodeDrive* drive = Drive(u"C:");
        if (!drive)
            return nullptr;
        sScanDriveOptions o;
        o.lowLevel = true;
        o.force = true;
        o.signatureMask = kAllFileSignatureBits;
        drive->Scan(&o);
        return dynamic_cast<CNodeSuperScan*>(drive->lastScan);
    }
    uint32_t Run(CPersistenceOptions& options)
    {
        visualiser.Clear();
        {
            // The inner block releases the lock before the command starts, because the run sends
            // messages of its own.
            std::lock_guard<std::mutex> g(sentLock);
            sent.clear();
        }
        return CPersistenceOptions::PersistenceThreadProc(&options);
    }
    std::vector<std::tuple<uint32_t, uint32_t, void*>> Sent()
    {
        // Returns a copy made under the lock, so callers can compare it without holding anything.
        std::lock_guard<std::mutex> g(sentLock);
        return sent;
    }
    std::u16string Path(const std::string& name) { return kvtest::ProgramPath(dir + "/" + name).c_str(); }
    static std::string Crudini(const std::string& file, const std::string& section, const std::string& key)
    {
        std::string out;
        kvtest::RunTool("crudini --get " + kvtest::ShellQuote(file) + " " + kvtest::ShellQuote(section) + " " +
                            kvtest::ShellQuote(key),
                        &out);
        return out;
    }
    // The scans under "Scan Results" and the rows of their reports.
    std::string Results()
    {
        // Gives one line per scan, such as "S: a b" for a scan S with rows a and b. Plain text
        // outlives the nodes, so it can be compared after the program has been closed and
        // reopened, and it also pins the order of scans and rows.
        std::string out;
        for (int32_t i = 0; i < root->GetScanCount(); ++i) {
            CNodeSuperScan* scan = root->GetScan(i);
            out += U8(scan->GetDisplayName()) + ":";
            for (CNode* c : scan->GetChildren().Nodes())
                out += " " + U8(c->GetDisplayName());
            out += "\n";
        }
        return out;
    }
};

TEST_F(PersistenceCommand, TakesOnlyTheNodesThatSaveAndReportsWhatItWillDo)
{
    CScanDeviceOptions scan(&monitor);
    ASSERT_TRUE(scan.SetTarget(Disk(7)));
    scan.signatureMask = 0;
    ASSERT_EQ(CScanDeviceOptions::ScanDeviceThreadProc(&scan), 0u);
    ASSERT_EQ(Disk(7)->GetScanCount(), 1);
    CNodeSuperScan* deviceScan = Disk(7)->GetScan(0);
    // Its found partitions are the disk's rows.
    CNode* detected = nullptr;
    // Keeps the first detected partition; later ones are skipped once it is set.
    for (CNode* c : Disk(7)->GetChildren().Nodes())
        if (!detected && dynamic_cast<CNodeDetectedDrive*>(c))
            detected = c;
    ASSERT_NE(detected, nullptr);
    CNodeSuperScan* lowLevel = LowLevelScan();
    ASSERT_NE(lowLevel, nullptr);

    const struct {
        const char* name;
        CNode* node;
        bool taken;
    } cases[] = {
        {"root", root.get(), true},
        {"drive", Drive(u"C:"), true},
        {"disk scan", deviceScan, true},
        {"scan results", root->GetScanResults(), true},
        {"device's scan results", lowLevel->GetParent(), true},
        {"detected partition (a drive's subclass)", detected, false},
        {"device", Disk(0), false},
        {"none", nullptr, false},
    };
    CPersistenceOptions options(&monitor);
    for (const auto& c : cases) {
        // Any row but "none" needs a real node. Without this, a failed lookup would pass as a
        // refused target.
        ASSERT_NE(c.name == std::string("none") || c.node, false) << c.name;
        // A good target is set before each case, so a null afterwards shows that a refusal clears
        // the earlier target instead of keeping it.
        ASSERT_TRUE(options.SetTarget(root.get()));
        // SetTarget returns true for refused nodes as well; only GetTarget tells whether the node
        // was taken.
        EXPECT_TRUE(options.SetTarget(c.node)) << c.name;
        EXPECT_EQ(options.GetTarget(), c.taken ? c.node : nullptr) << c.name;
    }

    // The last row left the target null, and the subject line below needs one.
    options.SetTarget(root.get());
    options.action = CPersistenceOptions::kLoadScanResults;
    options.fileName = u"C:\\work\\x.scaninfo";
    std::u16string text;
    options.Describe(text);
    const std::string name = U8(root->GetDisplayName());
    // Values are padded on the left to 50 characters: "Load Scan Results" has 17, so 33 spaces
    // precede it, and the file name has 18, so 32. The subject's label is one character longer
    // than the others, which puts its end one column further right. The sum for the subject holds
    // for names of up to 50 bytes.
    EXPECT_EQ(U8(text), "Application Persistence\n"
                        "  Action:      " + std::string(50 - 17, ' ') + "Load Scan Results\n"
                        "  File Name:   " + std::string(50 - 18, ' ') + "C:\\work\\x.scaninfo\n"
                        "  Subject:      " + std::string(50 - name.size(), ' ') + name + "\n");
    // Reset clears the target and the file name; an unknown action reads as the first.
    options.Reset();
    options.action = 9;
    options.Describe(text);
    // "Save Scan Results" also has 17 characters, hence the same padding. With no file name and no
    // target, their two lines are left out altogether.
    EXPECT_EQ(U8(text), "Application Persistence\n  Action:      " + std::string(50 - 17, ' ') + "Save Scan Results\n");
}

// Describe accepts an unknown action, but running one is refused with a result of its own, 6
// instead of 2, and without a message.
TEST_F(PersistenceCommand, RefusalsEndWithErrorsAndChangeNothing)
{
    const struct {
        const char* name;
        int32_t action;
        CNode* target;
        uint32_t result;
        const char* message; // null: none
    } cases[] = {
        {"no target", CPersistenceOptions::kSaveScanResults, nullptr, 2, "Message 2 Invalid data source."},
        {"session on a drive", CPersistenceOptions::kSaveSession, Drive(u"D:"), 2, "Message 2 Invalid parameters."},
        {"session load on a drive", CPersistenceOptions::kLoadSession, Drive(u"D:"), 2,
         "Message 2 Invalid parameters."},
        {"unknown action", 4, root.get(), 6, nullptr},
    };
    for (const auto& c : cases) {
        // Fresh options for each row, so no target or action carries over from the one before.
        CPersistenceOptions options(&monitor);
        options.SetTarget(c.target);
        options.action = c.action;
        options.fileName = Path("never.rvx");
        EXPECT_EQ(Run(options), c.result) << c.name;
        const auto lines = visualiser.Lines();
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.back(), "Finish 'Execution has been completed with errors' ''") << c.name;
        if (c.message)
            EXPECT_TRUE(visualiser.Has(c.message)) << c.name;
        else
            EXPECT_EQ(lines.size(), 2u) << c.name << ": the report and the end only";
        // A refused run ends before any message goes out to the views.
        EXPECT_TRUE(Sent().empty()) << c.name;
        // Status 1 is the answer of test for "not there"; a higher one would mean that test itself
        // failed.
        EXPECT_EQ(kvtest::RunTool("test -e " + kvtest::ShellQuote(dir + "/never.rvx")), 1) << c.name;
    }
    // A refused target is no target either.
    CPersistenceOptions options(&monitor);
    // A device is not taken as a target, so this run ends just like the row without one.
    options.SetTarget(Disk(0));
    EXPECT_EQ(Run(options), 2u);
    EXPECT_TRUE(visualiser.Has("Message 2 Invalid data source."));
    // A file the nodes cannot read: their error, on the task.
    options.SetTarget(root.get());
    options.action = CPersistenceOptions::kLoadScanResults;
    options.fileName = Path("missing.scaninfo");
    EXPECT_EQ(Run(options), 2u);
    // The failed load must not leave an empty results node behind.
    EXPECT_EQ(root->GetScanResults(), nullptr);
}

TEST_F(PersistenceCommand, ScanResultsSavedLoadIntoANewlyOpenedProgram)
{
    ASSERT_NE(LowLevelScan(), nullptr);
    // Taken now, because these nodes do not outlast the program that is closed below.
    const std::string before = Results();
    CPersistenceOptions options(&monitor);
    // The save starts from the results node itself, while the load further down goes through the
    // root.
    options.SetTarget(root->GetScanResults());
    options.action = CPersistenceOptions::kSaveScanResults;
    options.fileName = Path("all.scaninfo");
    ASSERT_EQ(Run(options), 0u) << ::testing::PrintToString(visualiser.Lines());
    EXPECT_FALSE(Crudini(dir + "/all.scaninfo", "scans", "device_1").empty());
    // The views let go first, then see the saved node again.
    EXPECT_EQ(Sent(), (std::vector<std::tuple<uint32_t, uint32_t, void*>>{
                          {kNodeOpen, 2u, nullptr}, {kNodeOpen, 2u, root->GetScanResults()}}));
    EXPECT_EQ(visualiser.Lines().back(), "Finish '' ''");

    // The program opened again: the root takes the file.
    CloseProgram();
    // A fatal failure inside OpenProgram would only leave that function; the wrapper stops this
    // test too, before it uses a program that did not open.
    ASSERT_NO_FATAL_FAILURE(OpenProgram());
    // The options still hold a node of the closed program, so they are reset before a new target
    // is set.
    options.Reset();
    options.SetTarget(root.get());
    options.action = CPersistenceOptions::kLoadScanResults;
    options.fileName = Path("all.scaninfo");
    ASSERT_EQ(Run(options), 0u) << ::testing::PrintToString(visualiser.Lines());
    EXPECT_EQ(Results(), before);
    // As with the save, a null message goes first; the second carries the root, since that was the
    // target.
    EXPECT_EQ(Sent(), (std::vector<std::tuple<uint32_t, uint32_t, void*>>{{kNodeOpen, 2u, nullptr},
                                                                         {kNodeOpen, 2u, root.get()}}));
}

TEST_F(PersistenceCommand, ASessionBringsBackTheScannedDriveAndTheScanResults)
{
    CNodeDrive* drive = Drive(u"C:");
    ASSERT_NE(drive, nullptr);
    sScanDriveOptions o;
    o.mode = 2;
    drive->Scan(&o);
    ASSERT_TRUE(drive->scanned);
    // A second scan of the same drive, filed under the results, gives the session two kinds of
    // scan to carry: the drive's own and this one.
    ASSERT_NE(LowLevelScan(), nullptr);
    const std::string before = Results();

    CPersistenceOptions options(&monitor);
    options.SetTarget(root.get());
    options.action = CPersistenceOptions::kSaveSession;
    options.fileName = Path("work.rvx");
    ASSERT_EQ(Run(options), 0u) << ::testing::PrintToString(visualiser.Lines());
    // Saving a session also records its path in the settings as the first session.
    EXPECT_EQ(GetSettings().GetString(u"session", u"session_1", u""), Path("work.rvx"));
    EXPECT_FALSE(Crudini(dir + "/work.rvx", "session", "drive_1").empty());
    // Only one message here, without the null one that comes first when scan results are saved.
    EXPECT_EQ(Sent(), (std::vector<std::tuple<uint32_t, uint32_t, void*>>{{kNodeOpen, 2u, root.get()}}));

    CloseProgram();
    ASSERT_NO_FATAL_FAILURE(OpenProgram());
    // The reopened drive starts unscanned, so the flag checked after the load can only have come
    // from the session file.
    ASSERT_FALSE(Drive(u"C:")->scanned);
    options.Reset();
    options.SetTarget(root.get());
    options.action = CPersistenceOptions::kLoadSession;
    options.fileName = Path("work.rvx");
    ASSERT_EQ(Run(options), 0u) << ::testing::PrintToString(visualiser.Lines());
    EXPECT_EQ(Results(), before);
    EXPECT_TRUE(Drive(u"C:")->scanned) << "the drive's own scan came back too";

    // A session that is not there: shown by the root, the run ends with errors.
    options.fileName = Path("gone.rvx");
    // The target and the load action are still those of the run before; only the file name
    // differs.
    EXPECT_EQ(Run(options), 2u);
    EXPECT_EQ(visualiser.Lines().back(), "Finish 'Execution has been completed with errors' ''");
}

} // namespace
