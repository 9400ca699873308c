// Recovery of files and folder trees from a volume to operating-system and
// kernel paths, checked with find and the files' bytes.
#include "tests/kernel_entries/TestVolume.h"

#include "kernel/volumes/CKFile.h"
#include "kernel/volumes/RecoveryNames.h"
#include "tests/kernel_os/OsTestSupport.h"
#include "tests/support/FakeEvents.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>

using namespace entrytest;
using ostest::Quote;
using ostest::Scratch;
using ostest::Tool;

namespace {

// Every item below the scratch folder, relative ("./out/a.txt"), sorted.
std::vector<std::string> FindAll(const Scratch& s)
{
    std::istringstream lines(Tool("cd " + Quote(s.Linux("")) + " && find . -mindepth 1 | LC_ALL=C sort"));
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);)
        out.push_back(line);
    return out;
}

std::vector<std::string> Sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

TEST(Recover, FolderTreeWithDataAndTimes)
{
    Scratch s("recover-tree");
    TestVolume v;
    const uint32_t docs = v.AddFolder(0, u"Docs");
    v.AddFile(docs, u"a.txt", "alpha");
    v.AddFile(docs, u"big.bin", std::string(100000, 'b'));
    const uint32_t sub = v.AddFolder(docs, u"Sub");
    v.AddFile(sub, u"gone.txt", "was deleted", true);
    const uint32_t only = v.AddFolder(docs, u"OnlyDeleted");
    v.AddFile(only, u"d.txt", "d", true);
    v.Start();
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scoped(&events);

    CKEntry* folder = v.Find(u"Docs");
    EXPECT_EQ(folder->Recover(-1, s.Path("out"), false, false), 0);
    EXPECT_EQ(FindAll(s), Sorted({"./out", "./out/a.txt", "./out/big.bin", "./out/Sub", "./out/Sub/gone.txt",
                                  "./out/OnlyDeleted", "./out/OnlyDeleted/d.txt"}));
    EXPECT_EQ(kvtest::ReadFileBytes(s.Linux("out/big.bin")), std::string(100000, 'b'));
    EXPECT_EQ(kvtest::ReadFileBytes(s.Linux("out/Sub/gone.txt")), "was deleted");
    // Copied in chunks of 65,024 bytes.
    EXPECT_EQ(v.nodes[3].reads, (std::vector<uint32_t>{65024, 34976}));
    // The entry's times, taken as local time (the tests run in UTC).
    EXPECT_EQ(Tool("TZ=UTC date -r " + Quote(s.Linux("out/a.txt")) + " '+%F %T'"), "2003-04-05 06:07:08");
    EXPECT_EQ(events.Lines("SetTaskTitle").front(), "SetTaskTitle(\"Recovery started for Docs [97.67 KB]\")");
    EXPECT_EQ(events.Lines("SetTaskTitle").back(), "SetTaskTitle(\"Recovery completed for Docs\")");

    // Skipping deleted files: a folder holding only deleted files is not made.
    EXPECT_EQ(folder->Recover(-1, s.Path("live"), false, true), 0);
    EXPECT_EQ(Tool("cd " + Quote(s.Linux("live")) + " && find . -mindepth 1 | LC_ALL=C sort | tr '\\n' ' '"),
              "./a.txt ./big.bin ");
}

TEST(Recover, HostileNamesStayInsideTheTargetFolder)
{
    Scratch s("recover-hostile");
    TestVolume v;
    const uint32_t data = v.AddFolder(0, u"data");
    const char16_t* files[] = {u"..\\x", u"..", u".", u"", u"CON", u"con.txt", u"Lpt1.log", u"COM\u00B9", u"aux .c",
                               u"a:b", u"x.", u"x ", u"c\x01t\x1fl", u"/etc/passwd", u"q?*\"<>|"};
    for (const char16_t* name : files)
        v.AddFile(data, name, "payload");
    v.AddFile(data, u"deleted\\..\\..\\evil", "deleted", true);
    const uint32_t up = v.AddFolder(data, u"..");
    v.AddFile(up, u"escape.txt", "e");
    const uint32_t up2 = v.AddFolder(data, u"..\\..\\evil");
    v.AddFile(up2, u"e.txt", "e");
    const uint32_t dev = v.AddFolder(data, u"nul");
    v.AddFile(dev, u"f", "f");
    v.Start();

    EXPECT_EQ(v.Find(u"data")->Recover(-1, s.Path("out"), false, false), 0);
    EXPECT_EQ(FindAll(s), Sorted({"./out",
                                  "./out/.._x",
                                  "./out/__",
                                  "./out/__(00001)",
                                  "./out/__(00001)/escape.txt",
                                  "./out/_",
                                  "./out/_(00001)",
                                  "./out/_CON",
                                  "./out/_con.txt",
                                  "./out/_Lpt1.log",
                                  "./out/_COM\u00B9",
                                  "./out/_aux .c",
                                  "./out/a_b",
                                  "./out/x_",
                                  "./out/x_(00001)",
                                  "./out/c_t_l",
                                  "./out/_etc_passwd",
                                  "./out/q______",
                                  "./out/deleted_.._.._evil",
                                  "./out/.._.._evil",
                                  "./out/.._.._evil/e.txt",
                                  "./out/_nul",
                                  "./out/_nul/f"}));
    EXPECT_FALSE(ostest::LinuxExists(s.Linux("../evil")));
    EXPECT_FALSE(ostest::LinuxExists(s.Linux("../x")));
    EXPECT_FALSE(ostest::LinuxExists(s.Linux("../escape.txt")));
}

TEST(Recover, SafeNameRule)
{
    const struct {
        const char16_t* from;
        const char16_t* to;
    } cases[] = {
        {u"normal name.txt", u"normal name.txt"}, {u"", u"_"}, {u".", u"_"}, {u"..", u"__"}, {u"...", u"___"},
        {u"a.", u"a_"}, {u"a. .", u"a___"}, {u" a", u" a"}, {u"CON", u"_CON"}, {u"con.txt", u"_con.txt"},
        {u"CON .txt", u"_CON .txt"}, {u"CONSOLE", u"CONSOLE"}, {u"COM0", u"COM0"}, {u"com9.x.y", u"_com9.x.y"},
        {u"LPT\u00B3", u"_LPT\u00B3"}, {u"CONIN$", u"_CONIN$"}, {u"conout$.a", u"_conout$.a"}, {u"PRN.", u"PRN_"},
        {u"a\\b/c:d*e?f\"g<h>i|j", u"a_b_c_d_e_f_g_h_i_j"}, {u"\x01\x1f\x7f", u"__\x7f"},
        {u"\u00E9t\u00E9", u"\u00E9t\u00E9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(U16(SafeRecoveryName(c.from)), c.to) << Utf8(CKString(c.from));
    EXPECT_EQ(U16(JoinRecoveryPath(u"C:\\out", u"..")), u"C:\\out\\__");
    EXPECT_EQ(U16(JoinRecoveryPath(u"C:\\out\\", u"a")), u"C:\\out\\a");
}

TEST(Recover, CyclicFolderIsRecoveredOnce)
{
    Scratch s("recover-cycle");
    TestVolume v;
    const uint32_t a = v.AddFolder(0, u"a");
    const uint32_t b = v.AddFolder(a, u"b");
    v.AddFile(b, u"f.txt", "data");
    v.AddLink(b, a, u"loop");
    v.Start();
    EXPECT_EQ(v.Find(u"a")->Recover(-1, s.Path("out"), false, false), 0);
    EXPECT_EQ(FindAll(s), Sorted({"./out", "./out/b", "./out/b/f.txt"}));
}

TEST(Recover, OntoTheSourceVolumeOnlyTheSystemsPathsOfItsLetterAreTaken)
{
    Scratch s("recover-same");
    TestVolume v, other;
    v.AddFile(v.AddFolder(0, u"a"), u"f.txt", "data");
    v.Start();
    other.Start();
    ScopedDrives drives({&v, &other});
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scoped(&events);
    CKEntry* a = v.Find(u"a");
    CKEntry* f = v.Find(u"a\\f.txt");

    // By the kernel's name of the volume, in either case.
    const std::u16string name = U16(v.GetName());
    EXPECT_EQ(a->Recover(-1, CKString((name + u"\\out").c_str()), false, false), 1);
    EXPECT_EQ(f->Recover(-1, CKString((name + u"\\f.txt").c_str()), false, false), 1);
    EXPECT_TRUE(v.files.empty());
    EXPECT_TRUE(v.folders.empty());
    EXPECT_EQ(events.Count("BeginTask"), 0u);

    // By the system's volume name.
    v.SetSystemName(u"\\\\?\\Volume{7e570000-0000-0000-0000-000000000001}");
    EXPECT_EQ(a->Recover(-1, u"\\\\?\\volume{7E570000-0000-0000-0000-000000000001}\\out", false, false), 1);
    EXPECT_NE(a->Recover(-1, u"\\\\?\\Volume{7e570000-0000-0000-0000-000000000001}x\\out", false, false), 1);

    // By drive letter, in its forms: the user was asked before, so the copy
    // goes through the system's paths of that letter and never through the
    // kernel's own writing of the volume being read.
    const CKString target = s.Path("out");
    const char16_t letter = target[0];
    v.SetLetterIndex(static_cast<uint8_t>(letter - u'A'));
    const std::u16string rest = U16(target).substr(1);
    const std::vector<std::u16string> forms = {U16(target),
                                               std::u16string(1, static_cast<char16_t>(letter + 32)) + rest,
                                               u"\\\\?\\" + U16(target), u"\\\\.\\" + U16(target)};
    for (const std::u16string& t : forms) {
        uint8_t onLetter = 255;
        EXPECT_TRUE(a->TargetOnSource(CKString(t.c_str()), onLetter)) << Utf8(CKString(t.c_str()));
        EXPECT_EQ(onLetter, letter - u'A');
    }
    // The first three forms are paths the system's file calls take.
    for (size_t i = 0; i < 3; ++i) {
        const std::u16string t = forms[i] + std::u16string(1, static_cast<char16_t>(u'0' + i));
        EXPECT_EQ(a->Recover(-1, CKString(t.c_str()), false, false), 0) << Utf8(CKString(t.c_str()));
        EXPECT_TRUE(ostest::LinuxExists(s.Linux("out" + std::to_string(i))));
    }
    EXPECT_TRUE(v.files.empty());
    EXPECT_TRUE(v.folders.empty());
    EXPECT_FALSE(CKFile::KernelPathsDisabled());

    // Another volume is fine: kernel paths go to its own file interface.
    v.SetLetterIndex(255);
    const std::u16string otherName = U16(other.GetName());
    EXPECT_EQ(a->Recover(-1, CKString((otherName + u"\\copy").c_str()), false, false), 0);
    EXPECT_EQ(other.folders, std::vector<std::u16string>{otherName + u"\\COPY"});
    EXPECT_EQ(other.files[otherName + u"\\COPY\\F.TXT"], "data");
    EXPECT_EQ(other.writeDepth, 0);
}

TEST(Recover, FreeNamesForExistingFiles)
{
    Scratch s("recover-names");
    TestVolume v;
    v.AddFile(0, u"a.txt", "new");
    v.AddFile(0, u"noext", "n");
    v.Start();
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scoped(&events);
    Tool("cd " + Quote(s.Linux("")) + " && echo -n old > a.txt && echo -n old1 > 'a(00001).txt' && echo -n x > noext");
    EXPECT_EQ(v.Find(u"a.txt")->Recover(-1, s.Path("a.txt"), false, false), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(s.Linux("a(00002).txt")), "new");
    EXPECT_EQ(kvtest::ReadFileBytes(s.Linux("a.txt")), "old");
    EXPECT_EQ(events.Lines("SetTaskText").front(),
              "SetTaskText(\"" + Utf8(s.Path("a.txt")) + " already exists. Recovering to " + Utf8(s.Path("a(00002).txt")) +
                  " ...\")");
    EXPECT_EQ(v.Find(u"noext")->Recover(-1, s.Path("noext"), false, false), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(s.Linux("noext(00001)")), "n");
}

TEST(Recover, ReadErrorsMissingStreamsAndCreationFailures)
{
    Scratch s("recover-errors");
    TestVolume v;
    const uint32_t folder = v.AddFolder(0, u"f");
    const uint32_t bad1 = v.AddFile(folder, u"bad1", std::string(70000, 'r'));
    const uint32_t bad2 = v.AddFile(folder, u"bad2", std::string(100, 's'));
    const uint32_t none = v.AddFile(folder, u"none", "x");
    v.nodes[bad1].failAt = 66000;
    v.nodes[bad2].failAt = 5;
    v.nodes[none].noHandle = true;
    v.Start();
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scoped(&events);

    // Retry once, then the read works: nothing lost.
    v.nodes[bad1].failCount = 1;
    events.QueueError(ErrorAnswer::Retry);
    EXPECT_EQ(v.Find(u"f\\bad1")->Recover(-1, s.Path("retry"), false, false), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(s.Linux("retry")), std::string(70000, 'r'));
    EXPECT_EQ(events.Lines("Error"),
              std::vector<std::string>{"Error(2, \"Error (data error (cyclic redundancy check)) reading file bad1.\", 15)"});

    // Ignore all: the bytes as read, no further question; the stream that
    // cannot be opened is reported, not created.
    events.ClearCalls();
    v.nodes[bad1].failCount = UINT32_MAX;
    events.QueueError(ErrorAnswer::IgnoreAll);
    EXPECT_EQ(v.Find(u"f")->Recover(-1, s.Path("all"), false, false), 8);
    EXPECT_EQ(events.Count("Error"), 1u);
    std::string expected(70000, 'r');
    expected[66000] = '\xEE';
    EXPECT_EQ(kvtest::ReadFileBytes(s.Linux("all/bad1")), expected);
    EXPECT_EQ(kvtest::ReadFileBytes(s.Linux("all/bad2")).size(), 100u);
    EXPECT_FALSE(ostest::LinuxExists(s.Linux("all/none")));
    EXPECT_EQ(events.Lines("Message"), std::vector<std::string>{"Message(6, \"Error (unknown) reading file none.\")"});

    // Cancel at a read error stops the job.
    events.ClearCalls();
    events.QueueError(ErrorAnswer::Abort);
    EXPECT_EQ(v.Find(u"f")->Recover(-1, s.Path("cancel"), false, false), 1 | 8);
    EXPECT_EQ(events.Lines("SetTaskTitle").back(), "SetTaskTitle(\"Recovery stopped for f\")");
    EXPECT_FALSE(ostest::LinuxExists(s.Linux("cancel/bad2")));

    // A target that cannot be created: asked once (Ignore), reported in the result.
    events.ClearCalls();
    events.QueueError(ErrorAnswer::Ignore);
    EXPECT_EQ(v.Find(u"f\\bad2")->Recover(-1, s.Path("no/such/folder/x"), false, false), 4);
    ASSERT_EQ(events.Count("Error"), 1u);
    EXPECT_EQ(events.Lines("Error")[0],
              "Error(3, \"Unable to create file " + Utf8(s.Path("no/such/folder/x")) + ".\", 3)");

    // A folder that cannot be created: asked with its own name; Ignore skips
    // it with everything in it.
    events.ClearCalls();
    events.QueueError(ErrorAnswer::Ignore);
    EXPECT_EQ(v.Find(u"f")->Recover(-1, s.Path("no/such/out"), false, false), 2);
    EXPECT_EQ(events.Lines("Error"), std::vector<std::string>{"Error(4, \"Unable to create folder out.\", 15)"});
}

TEST(Recover, WriteErrorsAndAFullTarget)
{
    TestVolume v, target;
    const uint32_t f = v.AddFolder(0, u"f");
    v.AddFile(f, u"one", "1");
    v.AddFile(f, u"two", "2");
    v.Start();
    target.Start();
    ScopedDrives drives({&v, &target});
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scoped(&events);
    const std::u16string out = U16(target.GetName()) + u"\\out";

    // Writing fails: Ignore All asks once and reports the rest.
    target.writeError = 29;
    events.QueueError(ErrorAnswer::IgnoreAll);
    EXPECT_EQ(v.Find(u"f")->Recover(-1, CKString(out.c_str()), false, false), 16);
    EXPECT_EQ(events.Count("Error"), 1u);
    EXPECT_EQ(events.Lines("Message").size(), 1u);

    // No room: the question names it; a single file offers Cancel and Retry only.
    events.ClearCalls();
    target.writeError = 0;
    target.createError = 112;
    events.QueueError(ErrorAnswer::Abort);
    EXPECT_EQ(v.Find(u"f\\one")->Recover(-1, CKString((out + u"\\x").c_str()), false, false), 1 | 4);
    EXPECT_EQ(events.Lines("Error"), std::vector<std::string>{"Error(3, \"No free space for " +
                                                              Utf8(CKString((out + u"\\x").c_str())) + ".\", 3)"});
    EXPECT_EQ(target.writeDepth, 0);
}

// A fault inside one file's copy (an allocation of the reading driver or of
// the target's writing that fails) ends that file only: the user is asked
// with the file's path whether the job goes on.
TEST(Recover, AFaultInsideOneFileEndsThatFileOnly)
{
    Scratch s("recover-fault");
    TestVolume v;
    const uint32_t f = v.AddFolder(0, u"f");
    v.AddFile(f, u"a", "alpha");
    const uint32_t b = v.AddFile(f, u"b", std::string(70000, 'b'));
    v.AddFile(f, u"c", "gamma");
    const uint32_t d = v.AddFile(f, u"d", "delta");
    v.AddFile(v.AddFolder(f, u"s"), u"e", "epsilon");
    v.nodes[b].faultAt = 66000; // in the second chunk
    v.nodes[d].faultAt = 0;
    v.Start();
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scoped(&events);
    const auto asked = [&](const char16_t* path) {
        return "Error(2, \"File " + Utf8(v.Find(path)->GetPath()) + " recovery unknown error\", 13)";
    };
    const auto told = [&](const char16_t* path) {
        return "Message(6, \"File " + Utf8(v.Find(path)->GetPath()) + " recovery unknown error\")";
    };

    struct sCase {
        const char* out;
        std::vector<uint8_t> answers;
        uint8_t result;
        std::vector<std::string> questions; // the paths asked about, in order
        std::vector<std::string> files;     // what the job left
        const char* title;
    };
    const std::string qb = asked(u"f\\b"), qd = asked(u"f\\d");
    const std::vector<std::string> all = {"./a", "./b", "./c", "./d", "./s", "./s/e"};
    const sCase cases[] = {
        // Each fault asked, the job going on after each.
        {"ignore", {ErrorAnswer::Ignore, ErrorAnswer::Ignore}, 8, {qb, qd}, all, "completed"},
        // Nobody to answer counts as Ignore.
        {"nobody", {}, 8, {qb, qd}, all, "completed"},
        // Ignore All: the second fault is reported only.
        {"ignoreall", {ErrorAnswer::IgnoreAll}, 8, {qb}, all, "completed"},
        // Abort: nothing after the file that failed.
        {"abort", {ErrorAnswer::Abort}, 1 | 8, {qb}, {"./a", "./b"}, "stopped"},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.out);
        events.ClearCalls();
        for (uint8_t answer : c.answers)
            events.QueueError(answer);
        EXPECT_EQ(v.Find(u"f")->Recover(-1, s.Path(c.out), false, false), c.result);
        EXPECT_EQ(events.Lines("Error"), c.questions);
        // Every fault is in the log, asked or not.
        std::vector<std::string> reported = {told(u"f\\b")};
        if (c.result == 8)
            reported.push_back(told(u"f\\d"));
        EXPECT_EQ(events.Lines("Message"), reported);
        EXPECT_EQ(Tool("cd " + Quote(s.Linux(c.out)) + " && find . -mindepth 1 | LC_ALL=C sort | tr '\\n' ' '"),
                  [&] {
                      std::string joined;
                      for (const std::string& p : c.files)
                          joined += p + " ";
                      return joined;
                  }());
        EXPECT_EQ(kvtest::ReadFileBytes(s.Linux(std::string(c.out) + "/a")), "alpha");
        if (c.result == 8) {
            EXPECT_EQ(kvtest::ReadFileBytes(s.Linux(std::string(c.out) + "/c")), "gamma");
            EXPECT_EQ(kvtest::ReadFileBytes(s.Linux(std::string(c.out) + "/s/e")), "epsilon");
        }
        // The file that failed keeps what was written before the fault.
        EXPECT_EQ(kvtest::ReadFileBytes(s.Linux(std::string(c.out) + "/b")).substr(0, 65024), std::string(65024, 'b'));
        EXPECT_EQ(events.Lines("SetTaskTitle").back(), std::string("SetTaskTitle(\"Recovery ") + c.title + " for f\")");
    }

    // One file on its own: the same three answers offered, the task ended.
    events.ClearCalls();
    events.QueueError(ErrorAnswer::Ignore);
    EXPECT_EQ(v.Find(u"f\\d")->Recover(-1, s.Path("single"), false, false), 8);
    EXPECT_EQ(events.Lines("Error"), std::vector<std::string>{qd});
    EXPECT_EQ(events.Lines("SetTaskTitle").back(), "SetTaskTitle(\"Recovery completed for d\")");

    // A fault of the target volume's writing: the target leaves its write
    // mode, and the next file is written there.
    TestVolume target;
    target.Start();
    ScopedDrives drives({&v, &target});
    v.nodes[b].faultAt = UINT64_MAX;
    v.nodes[d].faultAt = UINT64_MAX;
    target.writeFaults = 1;
    events.ClearCalls();
    events.QueueError(ErrorAnswer::Ignore);
    const std::u16string out = U16(target.GetName()) + u"\\out";
    EXPECT_EQ(v.Find(u"f")->Recover(-1, CKString(out.c_str()), false, false), 8);
    EXPECT_EQ(events.Lines("Error"), std::vector<std::string>{asked(u"f\\a")});
    EXPECT_EQ(target.writeDepth, 0);
    const std::u16string kept = U16(target.GetName()) + u"\\OUT\\";
    EXPECT_EQ(target.files[kept + u"B"], std::string(70000, 'b'));
    EXPECT_EQ(target.files[kept + u"S\\E"], "epsilon");
}
