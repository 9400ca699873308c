// Recovery of tool-made volumes' files and folders to a host folder: the
// copies against the originals and the peers (tsk_recover, ntfsundelete),
// the naming and overwrite rules, hostile names, and targets on the source.
#include "tests/nodes/FileNodeTestEnv.h"

#include "app/MessageButtons.h"
#include "kernel/api/RecoveryRules.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeQuestions.h"
#include "nodes/NodeSuperScan.h"
#include "tests/support/CaseWatchdog.h"
#include "kernel/base/FileSignatureTypes.h"
#include "kernel/volumes/CKFile.h"

using namespace filetest;

namespace {
// The sha1 a file of the fixture was written with, and for a deleted one
// also what a peer got back of it (FAT: tsk_recover, whose names lose the
// first letter as the disk does; NTFS: ntfsundelete, cut to the file's
// size by the fixture).
std::string Expected(const std::string& volume, const std::string& path, bool deleted)
{
    const auto peer = Pairs(Text(volume + ".undel.sha1"));
    // A deleted FAT file is looked up by its path in the peer's tree. If the peer has none, the
    // empty string matches no hash and the comparison fails.
    if (deleted && volume != "ntfs")
        return peer.count(path) ? peer.at(path) : std::string();
    const auto written = Pairs(Text(volume + ".sha1"));
    const std::string sha = written.count(path) ? written.at(path) : std::string();
    if (deleted) {
        // The peer's NTFS list goes by bare name, so docs/notes.md is looked up as notes.md; a
        // path without a slash is used whole, since npos + 1 is 0. When the peer's copy is absent
        // or differs, a sentence is returned instead of a hash, so the failed comparison prints
        // what the peer got.
        const std::string base = path.substr(path.rfind('/') + 1);
        if (!peer.count(base) || peer.at(base) != sha)
            return "ntfsundelete got " + (peer.count(base) ? peer.at(base) : std::string("nothing"));
    }
    return sha;
}

// Stands in for the message box and records what was asked. The installed function keeps a pointer
// to this object, so the object must stay where it is until its destructor takes the function out
// again.
struct sAnswers {
    std::vector<uint32_t> given; // answered in turn; No after the last
    std::vector<std::string> asked;
    std::vector<std::pair<uint32_t, uint32_t>> boxes; // buttons and icon of each
    void Install()
    {
        nodequestion::SetAsker([this](const std::u16string& caption, const std::u16string& text, uint32_t buttons,
                                      uint32_t icon) {
            asked.push_back(U8(caption) + ": " + U8(text));
            boxes.emplace_back(buttons, icon);
            // Both returns need the same type, or the lambda's return type can't be deduced; hence
            // the cast.
            if (given.empty())
                return static_cast<uint32_t>(kMbNo);
            const uint32_t a = given.front();
            given.erase(given.begin());
            return a;
        });
    }
    ~sAnswers() { nodequestion::SetAsker(nullptr); }
};

// Writes the bytes without a newline at the end and makes the parent folders first. The path needs
// a slash, as the part before the last one is taken as the folder.
void Put(const std::string& path, const std::string& bytes)
{
    kvtest::RunTool("mkdir -p " + kvtest::ShellQuote(path.substr(0, path.rfind('/'))) + " && printf %s " +
                    kvtest::ShellQuote(bytes) + " > " + kvtest::ShellQuote(path));
}
} // namespace

TEST_F(FileNodeTest, AVolumeRecoversToTheOriginalsAndWhatThePeersGetBack)
{
    // The image is hashed before and after, since recovery may only read its source.
    const std::string imageSha = Sha1Of(Fixture("fat16.img"));
    CNodeFolder* top = Scanned("F:");
    ASSERT_NE(top, nullptr);
    sOut out("tree");
    sRecoverOptions o = Options(out);
    // Rebuilding the source folders makes the output paths equal to the tree's paths, so the two
    // can be compared directly.
    o.pathCreate = true;
    Drive("F:")->Recover(&o);
    const auto files = out.Files();
    const std::set<sEntry> tree = TreeEntries(top, false);
    size_t checked = 0;
    for (const sEntry& e : tree) {
        if (e.type != 'r')
            continue;
        // Stops here for a missing file, because the at() below would throw without naming it.
        ASSERT_TRUE(files.count(e.path)) << "not recovered: " << e.path;
        EXPECT_EQ(files.at(e.path), Expected("fat16", e.path, e.deleted)) << e.path;
        ++checked;
    }
    // The loop shows that each file of the tree was written; equal counts show that nothing else
    // was.
    EXPECT_EQ(files.size(), checked) << "no other file, no \".\" folder";
    EXPECT_EQ(o.recoveredCount, checked);
    EXPECT_EQ(o.processedCount, checked);
    EXPECT_EQ(o.destination, o.path) << "the destination is put back";
    EXPECT_TRUE(recorder.Logged("Recovering from 'F:\\docs\\'"));
    EXPECT_EQ(Sha1Of(Fixture("fat16.img")), imageSha);

    if (!NtfsReady())
        GTEST_SKIP() << "NTFS fixture: " << Text("NTFS.SKIPPED");
    const std::string ntfsSha = Sha1Of(Fixture("ntfs.img"));
    CNodeFolder* ntfs = Scanned("N:");
    ASSERT_NE(ntfs, nullptr);
    sOut nout("ntfs");
    sRecoverOptions n = Options(nout);
    n.pathCreate = true;
    // The three folders share one set of options and one destination. Each is written under its
    // own name, so the paths still match those of the tree.
    for (const char* folder : {"docs", "photos", "trash"})
        FolderAt(ntfs, folder)->Recover(&n);
    const auto nfiles = nout.Files();
    for (const sEntry& e : TreeEntries(ntfs, false)) {
        // rfind with position 0 returns 0 on a prefix match, so the negation reads as "starts
        // with".
        const bool below = !e.path.rfind("docs", 0) || !e.path.rfind("photos", 0) || !e.path.rfind("trash", 0);
        if (e.type != 'r' || !below)
            continue;
        ASSERT_TRUE(nfiles.count(e.path)) << e.path;
        EXPECT_EQ(nfiles.at(e.path), Expected("ntfs", e.path, e.deleted)) << e.path;
    }
    EXPECT_EQ(Sha1Of(Fixture("ntfs.img")), ntfsSha);
}

TEST_F(FileNodeTest, NamingAndOverwriteRules)
{
    CNodeFolder* top = Scanned("F:");
    ASSERT_NE(top, nullptr);
    auto* report = At(top, "docs/report.txt");
    // Deleting a file on FAT overwrites the first byte of its name, so the deleted notes.md shows
    // up as _otes.md.
    auto* notes = At(top, "docs/_otes.md");
    auto* a = At(top, "docs/sub/deep/a.bin");
    ASSERT_TRUE(report && notes && a);
    const std::string reportSha = Pairs(Text("fat16.sha1"))["docs/report.txt"];

    // Renamed: the stem, a counter from 1 and each file's own extension;
    // a folder of the run gets the stem alone.
    {
        // The counter lives in the options and runs on over the three calls: report takes 1, the
        // deleted notes 2 and the two files in deep 3 and 4. The folder takes no number.
        sOut out("rename");
        sRecoverOptions o = Options(out);
        o.rename = true;
        o.renameText = u"doc";
        o.pathCreate = true;
        report->Recover(&o);
        notes->Recover(&o);
        At(top, "docs/sub/deep")->Recover(&o);
        std::set<std::string> names;
        for (const auto& [p, sha] : out.Files())
            names.insert(p);
        EXPECT_EQ(names, (std::set<std::string>{"doc(000001).txt", "doc(000002).md", "doc/doc(000003).bin",
                                                "doc/doc(000004).bin"}));
    }
    // Existing targets, mode by mode; the old file is replaced only after
    // the copy succeeded.
    struct sCase {
        int32_t mode;
        std::vector<uint32_t> answers;
        std::string kept;                // what report.txt holds afterwards
        std::set<std::string> files;     // the folder afterwards
        bool aborted;
    };
    // A No still recovers the file, under the next unique name, so it ends like kUniqueName.
    // Cancel writes nothing and also aborts the task, which is what sets it apart from kSkip.
    const std::vector<sCase> cases = {
        {overwritemode::kUniqueName, {}, "old", {"report.txt", "report(000001).txt"}, false},
        {overwritemode::kOverwrite, {}, "new", {"report.txt"}, false},
        {overwritemode::kSkip, {}, "old", {"report.txt"}, false},
        {overwritemode::kAsk, {kMbYes}, "new", {"report.txt"}, false},
        {overwritemode::kAsk, {kMbYesToAll}, "new", {"report.txt"}, false},
        {overwritemode::kAsk, {kMbNo}, "old", {"report.txt", "report(000001).txt"}, false},
        {overwritemode::kAsk, {kMbCancel}, "old", {"report.txt"}, true},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + (c.answers.empty() ? "" : std::to_string(c.answers[0])));
        sOut out("overwrite");
        Put(out.dir + "/report.txt", "old");
        sRecoverOptions o = Options(out);
        o.overwrite = c.mode;
        // A recorder for each case, so that the abort of the Cancel case can't show up in another.
        Recorder task;
        o.task = &task;
        sAnswers answers;
        answers.given = c.answers;
        answers.Install();
        report->Recover(&o);
        std::set<std::string> names;
        for (const auto& [p, sha] : out.Files())
            names.insert(p);
        EXPECT_EQ(names, c.files);
        // Old and new are told apart by the hash: whatever is not the fixture's report counts as
        // the old file.
        EXPECT_EQ(out.Files()["report.txt"] == reportSha ? "new" : "old", c.kept);
        EXPECT_EQ(task.IsAborted(), c.aborted);
        if (c.mode == overwritemode::kAsk) {
            ASSERT_EQ(answers.asked.size(), 1u);
            EXPECT_EQ(answers.asked[0], "Confirm File Replace: The folder '" + U8(out.dest) +
                                            "' already contains a file named 'report.txt'.\nWould you like to "
                                            "replace existing file?");
        }
        // Yes to All turns the mode itself to overwrite, so later files of the same run are
        // replaced without a question.
        if (c.answers == std::vector<uint32_t>{kMbYesToAll}) {
            EXPECT_EQ(o.overwrite, overwritemode::kOverwrite);
        }
        // One file was recovered if a second name appeared or the content is new. Skip and Cancel
        // leave one file with the old content, which gives 0.
        EXPECT_EQ(o.recoveredCount, c.files.size() == 2 || c.kept == "new" ? 1u : 0u);
    }
}

TEST_F(FileNodeTest, AFlatRecoveryNeverReplacesWhatItWrote)
{
    CNodeFolder* top = Scanned("F:");
    ASSERT_NE(top, nullptr);
    sOut out("flat");
    sRecoverOptions o = Options(out);
    // Without pathCreate, files of different folders meet in one destination. Overwriting is on,
    // yet it may only replace what was there before the run, not a file this run has written.
    o.overwrite = overwritemode::kOverwrite;
    top->Recover(&o);
    const auto files = out.Files();
    const auto sha = Pairs(Text("fat16.sha1"));
    // Both top.txt files are there, the root's and the one from photos/old.
    std::set<std::string> tops;
    // The second file gets a changed name that still begins with "top", so both are caught by the
    // prefix and told apart by their hashes.
    for (const auto& [p, s] : files)
        if (p.rfind("top", 0) == 0)
            tops.insert(s);
    EXPECT_EQ(tops, (std::set<std::string>{sha.at("top.txt"), sha.at("photos/old/top.txt")}));
    // As many files as the fixture lists: no name clash has cost one.
    EXPECT_EQ(files.size(), Pairs(Text("fat16.size")).size());
    for (const auto& [p, s] : files)
        EXPECT_EQ(p.find('/'), std::string::npos) << "flat: " << p;
}

TEST_F(FileNodeTest, CheckedOnlyRebuildsTheSourcePathsAndClearsTheMarks)
{
    CNodeFolder* top = Scanned("F:");
    ASSERT_NE(top, nullptr);
    CNode* a = At(top, "docs/sub/deep/a.bin");
    CNode* img = At(top, "photos/img001.jpg");
    a->SetCheckState(1, true);
    img->SetCheckState(1, true);
    sOut out("checked");
    sRecoverOptions o = Options(out);
    o.pathCreate = true;
    o.checkedOnly = true;
    // The drive's checked items, as the recover command collects them.
    top->Recover(&o);
    std::set<std::string> names;
    for (const auto& [p, s] : out.Files())
        names.insert(p);
    EXPECT_EQ(names, (std::set<std::string>{"docs/sub/deep/a.bin", "photos/img001.jpg"}));
    // A successful copy takes the mark off the file, and the folders above follow up to the top.
    EXPECT_EQ(a->GetCheckState(), 0);
    EXPECT_EQ(top->GetCheckState(), 0);
    // A file of its own with both flags: its source folders below the
    // chosen path.
    sOut one("checkedfile");
    sRecoverOptions p = Options(one);
    p.pathCreate = true;
    p.checkedOnly = true;
    img->SetCheckState(1, true);
    // Recover is called on the file itself, with no folder walk that could have built "photos" on
    // the way, so the file has to work out its source folders alone.
    img->Recover(&p);
    EXPECT_EQ(one.Files().count("photos/img001.jpg"), 1u);
    // A filter hides files: they are not recovered.
    CFileFilter jpg;
    // The # takes one digit. The deleted picture is named _mg003 and so falls outside the mask,
    // which leaves five of the six.
    jpg.mask = u"img00#";
    top->ApplyFilter(jpg);
    sOut filtered("filtered");
    sRecoverOptions f = Options(filtered);
    top->Recover(&f);
    EXPECT_EQ(filtered.Files().size(), 5u) << "img001 to img006 but the deleted _mg003";
}

TEST_F(FileNodeTest, HostileNamesLandInsideTheDestination)
{
    // A FAT folder whose long name is "..": recovered below, as "__".
    CNodeFolder* g = Scanned("G:");
    ASSERT_NE(g, nullptr);
    sOut out("hostile");
    // The destination is one level below the folder that is listed afterwards. A file that climbed
    // out through ".." would land beside "in" and be seen by the prefix check below.
    const std::string inside = out.dir + "/in";
    kvtest::RunTool("mkdir -p " + kvtest::ShellQuote(inside));
    sRecoverOptions o = Options(out);
    o.path = Dest(inside);
    // BeginRun has to follow the change of path, so that the run starts from the new folder.
    o.BeginRun();
    o.pathCreate = true;
    g->Recover(&o);
    auto files = out.Files();
    EXPECT_EQ(files["in/__/inside.txt"], Pairs(Text("fat32.sha1"))["evilname1/inside.txt"]);
    for (const auto& [p, s] : files)
        EXPECT_EQ(p.rfind("in/", 0), 0u) << "outside the destination: " << p;

    if (!NtfsReady())
        GTEST_SKIP() << "NTFS fixture: " << Text("NTFS.SKIPPED");
    CNodeFolder* n = Scanned("N:");
    ASSERT_NE(n, nullptr);
    CNodeFolder* hostile = FolderAt(n, "hostile");
    ASSERT_NE(hostile, nullptr);
    const auto sha = Pairs(Text("ntfs.sha1"));
    // Replacing on: the names change by the rules and every file arrives.
    {
        sOut r("hostile_replace");
        sRecoverOptions p = Options(r);
        p.path = Dest(r.dir + "/in");
        p.BeginRun();
        p.pathCreate = true;
        hostile->Recover(&p);
        // The whole map is compared, so a wrong name, a wrong content and an extra file each fail.
        // Device names get an underscore in front; a dot or space at the end, a colon and a
        // backslash each become one. The dots inside "x\..\..\evil" may stay, because without
        // backslashes it is a single name. The folder ".. " has each of its three characters
        // replaced.
        const std::map<std::string, std::string> expect = {
            {"in/hostile/_CON", sha.at("hostile/CON")},
            {"in/hostile/_aux.txt", sha.at("hostile/aux.txt")},
            {"in/hostile/a_", sha.at("hostile/a.")},
            {"in/hostile/trail_", sha.at("hostile/trail ")},
            {"in/hostile/a_b", sha.at("hostile/a:b")},
            {"in/hostile/x_.._.._evil", sha.at("hostile/x\\..\\..\\evil")},
            {"in/hostile/_NUL/inside.txt", sha.at("hostile/NUL/inside.txt")},
            {"in/hostile/___/dots.txt", sha.at("hostile/.. /dots.txt")},
        };
        EXPECT_EQ(r.Files(), expect);
    }
    // Replacing off: the names with invalid characters are asked about;
    // Ignore skips one, Ignore All the rest, Abort ends the walk quietly.
    {
        sOut r("hostile_ask");
        sRecoverOptions p = Options(r);
        p.replace = false;
        sAnswers answers;
        // The first invalid name uses up Ignore and the second Ignore All, so two questions are
        // asked. Of the eight files above, six arrive: names such as CON or "a." hold no invalid
        // character and are not asked about.
        answers.given = {kMbIgnore, kMbIgnoreAll};
        answers.Install();
        hostile->Recover(&p);
        EXPECT_EQ(answers.asked.size(), 2u);
        EXPECT_TRUE(p.skipInvalidNames);
        EXPECT_EQ(r.Files().size(), 6u) << "all but a:b and the backslashed name";
        sOut s("hostile_abort");
        sRecoverOptions q = Options(s);
        q.replace = false;
        // The same asker is still installed and reads this list at each question, so a new answer
        // is enough.
        answers.given = {kMbAbort};
        try {
            hostile->Recover(&q);
            ADD_FAILURE() << "Abort ends the walk";
        } catch (const generic_exception& e) {
            EXPECT_EQ(e.Kind(), kExCancelled);
            EXPECT_EQ(U8(e.Describe()), "Recovery has been canceled by user");
        }
        // The destination is put back even when the walk ends by an exception, so the options can
        // be used again.
        EXPECT_EQ(q.destination, q.path);
    }
}

namespace {
// The file and folder texts differ in more than one word, and the tests compare them whole, so a
// mix-up of the two cases shows.
const std::string kFileQuestion =
    "Warning: We do NOT recommend that you save a recovered file to the same drive location due to the danger of "
    "permanently overwriting your valuable deleted data.\nAre you sure you want to recover file(s) to the same drive?";
const std::string kFolderQuestion =
    "Warning: We do NOT recommend that you save a recovered folder to the same drive location due to the danger of "
    "permanently overwriting valuable deleted data.\nAre you sure you want to recover to the same drive?";
// Used in two ways: as the log line exactly as it stands, and with "Warning: " in front as the
// confirmation box.
const std::string kFileConfirmed =
    "Writing over the same drive location has been confirmed. Danger of unrecoverable data loss now exists.";
const std::string kFolderConfirmed =
    "Writing to same drive has been confirmed. Danger of unrecoverable data loss now exists.";
} // namespace

TEST_F(FileNodeTest, ATargetOnTheSourceIsAskedAboutAndNoWritesNothing)
{
    CNodeFolder* top = Scanned("F:");
    ASSERT_NE(top, nullptr);
    const std::string before = Sha1Of(Fixture("fat16.img"));
    sAnswers answers; // No to every question, as the box's default button
    answers.Install();
    // Forgets the calls made while the volume was scanned, so the check at the end covers the
    // recovery attempts alone.
    DeviceMap::ClearCalls();
    // Four spellings that lead to the same volume: a folder, the bare root in lower case, and the
    // two device path prefixes. Each has to be recognized as F:.
    for (const char16_t* target : {u"F:\\out", u"f:\\", u"\\\\?\\F:\\out", u"\\\\.\\F:\\x\\y"}) {
        sRecoverOptions o;
        o.path = target;
        o.BeginRun();
        // The options are shared by the three nodes, so being asked again each time shows that a
        // No is not remembered.
        for (CNode* n : {static_cast<CNode*>(top), At(top, "docs/report.txt"), At(top, "docs/_otes.md")}) {
            const bool folder = dynamic_cast<CNodeFolder*>(n) != nullptr;
            answers.asked.clear();
            answers.boxes.clear();
            try {
                n->Recover(&o);
                // Reached only if no exception came; the test notes the failure and goes on with
                // the other nodes and targets.
                ADD_FAILURE() << U8(target) << " " << U8(n->GetName());
            } catch (const generic_exception& e) {
                EXPECT_EQ(e.Kind(), kExStopped);
                // The volume's root folder has no name, hence the empty quotes in the folder text.
                const std::string expected = folder ? "Recovery of folder '' to the same drive has been declined."
                                                    : "Recovery of file '" + U8(n->GetName()) +
                                                          "' to the same drive has been declined.";
                EXPECT_EQ(U8(e.Describe()), expected);
            }
            ASSERT_EQ(answers.asked.size(), 1u) << U8(target);
            EXPECT_EQ(answers.asked[0], folder ? kFolderQuestion : kFileQuestion);
            EXPECT_EQ(answers.boxes[0], std::make_pair(static_cast<uint32_t>(kMbYes | kMbYesToAll | kMbNo),
                                                       static_cast<uint32_t>(kIconWarning)));
        }
        EXPECT_EQ(o.recoveredCount, 0u);
        EXPECT_FALSE(o.same);
    }
    // A write to the source through the device map would be recorded here; the hash below checks
    // the image file itself.
    for (const sDeviceMapCall& c : DeviceMap::Calls())
        EXPECT_NE(c.function, "WriteFile") << c.target;
    EXPECT_EQ(Sha1Of(Fixture("fat16.img")), before);

    // A partition found by a scan over G:: its files are asked about on G:.
    CNodeSuperScan* scan = ListingScanOf(Drive("G:"));
    ASSERT_NE(scan, nullptr);
    scan->Populate(true);
    ASSERT_GT(scan->GetChildCount(), 0);
    auto* found = dynamic_cast<CNodeDetectedDrive*>(scan->GetChild(0));
    ASSERT_NE(found, nullptr);
    sScanDriveOptions s;
    // The found partition has to be scanned and then populated before it has a root folder to
    // recover from.
    found->Scan(&s);
    found->Populate(false);
    ASSERT_NE(found->GetRootFolder(), nullptr);
    sRecoverOptions o;
    o.path = u"G:\\recovered";
    o.BeginRun();
    answers.asked.clear();
    // No answers are queued, so the question is answered No and the recovery is declined by an
    // exception.
    EXPECT_THROW(found->Recover(&o), generic_exception);
    EXPECT_EQ(answers.asked, std::vector<std::string>{kFolderQuestion});
    // Its root folder's marks reach the found partition's node.
    found->GetRootFolder()->SetCheckState(1, true);
    EXPECT_EQ(found->GetCheckState(), 1);
}

namespace {
// The machine with the FAT32 partition of disk 0 lettered Z: the volume
// the scratch folders lie on (Z: is the host's root, under wine too), so
// that the system's paths onto the source volume reach a folder the test
// reads, while the kernel reads the volume from its image.
class SameDriveTest : public FileNodeTest {
protected:
    // Changes only the letter and leaves the rest of the map as it is. If the text isn't found,
    // the map goes through unchanged and there is no Z: volume for the tests to use.
    std::string MapText() override
    {
        std::string map = Text("files.map");
        const std::string from = "volume G on=disk0";
        const size_t at = map.find(from);
        if (at != std::string::npos)
            map.replace(at, from.size(), "volume Z on=disk0");
        return map;
    }
    // The first file node below a node, depth first.
    static CNodeFile* FirstFile(CNode* node)
    {
        std::vector<CNode*> stack{node};
        while (!stack.empty()) {
            CNode* n = stack.back();
            stack.pop_back();
            if (auto* f = dynamic_cast<CNodeFile*>(n))
                return f;
            const std::vector<CNode*> children = n->CNode::GetChildren().Nodes();
            // Children are pushed in reverse, so the first child is taken off the stack first: for
            // A and B, B goes on before A and A is visited next.
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                stack.push_back(*it);
        }
        return nullptr;
    }
    // Counts exact matches of level and text, so a test can ask for a line written once and not
    // merely for its presence. The recorder's lock is held because the lines are shared with
    // whatever writes to the log.
    size_t Logged(int32_t level, const std::string& text)
    {
        std::lock_guard<std::mutex> hold(recorder.lock);
        size_t n = 0;
        for (const auto& l : recorder.lines)
            n += l.first == level && l.second == text;
        return n;
    }
};
} // namespace

TEST_F(SameDriveTest, FoundFilesOntoAVolumeOfTheirDiskAreAskedAboutAndYesRecoversThem)
{
    CNodeDrive* z = Drive("Z:");
    ASSERT_NE(z, nullptr);
    const std::string image = Fixture("fat32.img");
    const std::string before = Sha1Of(image);
    CNodeSuperScan* scan = ScanDiskOf(z, kAllFileSignatureBits);
    ASSERT_NE(scan, nullptr);
    sPartitionFilter ntfs; // the found partitions hidden: they recover their own volumes
    ntfs.fileSystemMask = 16;
    ASSERT_TRUE(scan->ApplyPartitionFilter(ntfs));
    CNode* files = scan->GetFoundFiles();
    ASSERT_NE(files, nullptr);
    files->Populate(true);
    CNodeFile* one = FirstFile(files);
    ASSERT_NE(one, nullptr);
    sAnswers answers;
    answers.Install();
    DeviceMap::ClearCalls();

    // No: declined, nothing written.
    {
        sOut out("same_found_no");
        // The scratch folder lies on Z:, a volume of the scanned disk, so even this ordinary
        // target brings up the question.
        sRecoverOptions o = Options(out);
        EXPECT_THROW(one->Recover(&o), generic_exception);
        EXPECT_EQ(answers.asked, std::vector<std::string>{kFileQuestion});
        EXPECT_TRUE(out.Files().empty());
        EXPECT_EQ(o.recoveredCount, 0u);
    }
    // Yes: the confirmation box, the log line, the file byte for byte.
    {
        answers.asked.clear();
        answers.boxes.clear();
        // One answer for two boxes: the question gets Yes, and the confirmation finds the list
        // empty and gets No. The file is recovered all the same, so the result of the OK box has
        // no effect.
        answers.given = {kMbYes};
        sOut out("same_found_yes");
        sRecoverOptions o = Options(out);
        one->Recover(&o);
        EXPECT_EQ(answers.asked, (std::vector<std::string>{kFileQuestion, "Warning: " + kFileConfirmed}));
        ASSERT_EQ(answers.boxes.size(), 2u);
        EXPECT_EQ(answers.boxes[1], std::make_pair(static_cast<uint32_t>(kMbOK), static_cast<uint32_t>(kIconInformation)));
        EXPECT_EQ(Logged(3, kFileConfirmed), 1u);
        EXPECT_FALSE(o.same) << "Yes holds for this file only";
        EXPECT_EQ(o.recoveredCount, 1u);
        const auto got = out.Files();
        // Exactly one file is needed before begin() may be read. Its name comes from the scan, so
        // its hash is looked up among the known pictures.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(PictureSha1s().count(got.begin()->second), 1u) << got.begin()->first;
    }
    // The whole disk scan: Yes to All at the first question answers the rest.
    {
        answers.asked.clear();
        // One answer has to do for the whole walk: Yes to All turns on "same" in the options, and
        // the remaining files are logged instead of asked about. The folder text is used because
        // the walk starts at the scan node.
        answers.given = {kMbYesToAll};
        sOut out("same_found_all");
        sRecoverOptions o = Options(out);
        scan->Recover(&o);
        EXPECT_EQ(answers.asked, (std::vector<std::string>{kFolderQuestion, "Warning: " + kFolderConfirmed}));
        EXPECT_TRUE(o.same);
        EXPECT_EQ(Logged(3, kFolderConfirmed), 1u);
        EXPECT_GE(Logged(3, "File '" + U8(one->GetName()) +
                                "' will be recovered to the same drive where deleted data located."),
                  1u);
        std::set<std::string> jpegs;
        for (const auto& [p, sha] : out.Files()) {
            // Each file lies under the scan's folder and then its type's. The partition filter set
            // above matters here: without it the found partitions would add their own folders to
            // the output.
            EXPECT_EQ(p.rfind("Disk Scan/JPG files/", 0), 0u) << p;
            jpegs.insert(sha);
        }
        EXPECT_EQ(jpegs, PictureSha1s());
    }
    // Written through the system's paths: the disk image itself is untouched.
    for (const sDeviceMapCall& c : DeviceMap::Calls())
        EXPECT_NE(c.function, "WriteFile") << c.target;
    EXPECT_EQ(Sha1Of(image), before);
}

TEST_F(SameDriveTest, TheSourceVolumeItselfIsAskedAboutAndTakesTheSystemsPaths)
{
    CNodeFolder* top = Scanned("Z:");
    ASSERT_NE(top, nullptr);
    const std::string image = Fixture("fat32.img");
    const std::string before = Sha1Of(image);
    const auto sha = Pairs(Text("fat32.sha1"));
    CNode* picture = At(top, "images/one.jpg");
    ASSERT_NE(picture, nullptr);
    sAnswers answers;
    answers.Install();
    DeviceMap::ClearCalls();

    // No writes nothing; Yes recovers the file onto its own volume.
    sOut no("same_volume_no");
    // The No and the Yes run have options of their own, so nothing from the declined attempt can
    // carry over into the second.
    sRecoverOptions n = Options(no);
    EXPECT_THROW(picture->Recover(&n), generic_exception);
    EXPECT_TRUE(no.Files().empty());
    answers.given = {kMbYes};
    sOut yes("same_volume_yes");
    sRecoverOptions o = Options(yes);
    picture->Recover(&o);
    // The list isn't cleared between the runs: the first entry is from the declined one, the other
    // two are the question and the confirmation of the Yes run.
    EXPECT_EQ(answers.asked, (std::vector<std::string>{kFileQuestion, kFileQuestion, "Warning: " + kFileConfirmed}));
    EXPECT_EQ(yes.Files(), (std::map<std::string, std::string>{{"one.jpg", sha.at("images/one.jpg")}}));

    // With "same" on, a folder goes without a question; each item is logged.
    answers.asked.clear();
    sOut all("same_volume_setting");
    sRecoverOptions s = Options(all);
    // Sets in advance the flag that Yes to All would set, so no box appears at all. The log lines
    // are then the only notice that the source volume is being written to.
    s.same = true;
    s.pathCreate = true;
    FolderAt(top, "images")->Recover(&s);
    EXPECT_TRUE(answers.asked.empty());
    EXPECT_EQ(Logged(3, "Folder 'images' will be recovered to the same drive where deleted data located."), 1u);
    // one.jpg was already recovered above after a Yes, so a count of one also shows that the
    // single Yes did not log this line.
    EXPECT_EQ(Logged(3, "File 'one.jpg' will be recovered to the same drive where deleted data located."), 1u);
    const auto files = all.Files();
    for (const char* name : {"one.jpg", "three.jpg"})
        EXPECT_EQ(files.count(std::string("images/") + name) ? files.at(std::string("images/") + name) : "",
                  sha.at(std::string("images/") + name))
            << name;
    EXPECT_FALSE(CKFile::KernelPathsDisabled()) << "the kernel's own paths come back after the copy";

    for (const sDeviceMapCall& c : DeviceMap::Calls())
        EXPECT_NE(c.function, "WriteFile") << c.target;
    EXPECT_EQ(Sha1Of(image), before);
}

TEST_F(FileNodeTest, ADeepChainPopulatesFiltersChecksAndRecovers)
{
    if (!NtfsReady())
        GTEST_SKIP() << "NTFS fixture: " << Text("NTFS.SKIPPED");
    // Puts a time limit on the whole case, as a walk over a chain this deep could run very long if
    // it went wrong.
    kvtest::CaseWatchdog watchdog("deep chain", std::chrono::seconds(300));
    watchdog.Start("populate, filter, check, recover");
    CNodeFolder* top = Scanned("D:");
    ASSERT_NE(top, nullptr);
    // The deepest folder of the tree (the kernel may have moved the lower
    // part of the chain to its lost items): never below the depth limit,
    // where folders show empty.
    uint32_t deepest = 0;
    std::set<std::string> names;
    // The test walks the tree with its own stack, so a chain of a thousand folders and more
    // doesn't use up the call stack.
    std::vector<CNodeFolder*> stack{top};
    while (!stack.empty()) {
        CNodeFolder* f = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, f->GetDepth());
        for (CNode* c : f->CNode::GetChildren().Nodes()) {
            if (auto* sub = dynamic_cast<CNodeFolder*>(c))
                stack.push_back(sub);
            else
                names.insert(U8(c->GetName()));
        }
    }
    EXPECT_GE(deepest, 1000u);
    EXPECT_LE(deepest, recoveryrules::MaxFolderDepth());
    EXPECT_TRUE(names.count("top.txt") && names.count("middle.txt"));
    // Names are gathered in a set, so this also requires that no two files of the chain share a
    // name.
    EXPECT_EQ(top->GetFileCount(true), names.size());
    CFileFilter mask;
    mask.mask = u"middle";
    // Only middle.txt fits the mask. The empty filter that follows shows the rest again, which has
    // to happen before marking, since marks reach only what the filter shows.
    EXPECT_EQ(top->ApplyFilter(mask), 1);
    CFileFilter none;
    top->ApplyFilter(none);
    top->SetCheckState(1, true);
    sCheckTotals t;
    top->GetCheckTotals(t);
    EXPECT_EQ(t.count, static_cast<int64_t>(top->GetFileCount(true)));
    sOut out("deep");
    sRecoverOptions o = Options(out);
    top->Recover(&o);
    // This run is flat, so the file lands directly in the destination however deep its source
    // folder lies, and path length is no obstacle.
    EXPECT_EQ(out.Files().count("middle.txt"), 1u);
    // With the source folders rebuilt the path grows past what a
    // destination may be: the walk ends with that error, nothing crashes.
    sOut tree("deeptree");
    sRecoverOptions p = Options(tree);
    p.pathCreate = true;
    EXPECT_THROW(top->Recover(&p), generic_exception);
    // Even from deep inside the tree, the exception must leave the destination as it was chosen.
    EXPECT_EQ(p.destination, p.path);
    top->SetCheckState(0, true);
    // Takes the deep tree down here, while the watchdog still runs, so that a hang in the teardown
    // is covered too.
    Drive("D:")->Depopulate();
}
