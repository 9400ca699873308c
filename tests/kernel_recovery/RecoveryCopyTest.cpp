// Recovery of NTFS files to operating-system folders and to FAT and NTFS
// volumes of the kernel: the bytes, times and attributes, free names, read
// and write errors, and named streams as files of their own.
#include "RecoveryTestSupport.h"

#include "kernel/fs/ntfs/CKEntryNTFS.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKFile.h"
#include "tests/kernel_os/OsTestSupport.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/Utf8Text.h"
#include "kernel/os/devicemap/DeviceMap.h"

#include <gtest/gtest.h>
#include <new>

using namespace rectest;
using ostest::Quote;
using ostest::Scratch;
using ostest::Tool;

namespace {

const char* const kFiles[] = {"data0.bin",  "data1.bin",  "data65535.bin", "data65536.bin", "data65537.bin", "readme",
                              "frag1.bin",  "frag2.bin",  "sparse.bin",    "comp/text.txt", "attr.txt"};

std::string Backslashed(std::string p)
{
    for (char& c : p)
        if (c == '/')
            c = '\\';
    return p;
}

std::string Leaf(const std::string& p) { return p.substr(p.find_last_of('/') + 1); }

// A file of the FAT image as mtools reads it.
std::string FatBytes(const std::string& image, const std::string& path)
{
    std::string out;
    EXPECT_EQ(kvtest::RunTool("mcopy -n -i " + Quote(image) + " " + Quote("::" + path) + " -", &out), 0) << path;
    return out;
}

// A file of an NTFS image as ntfscat reads it.
std::string NtfsBytes(const std::string& image, const std::string& path)
{
    std::string out;
    EXPECT_EQ(kvtest::RunTool("ntfscat " + Quote(image) + " " + Quote(path), &out), 0) << path;
    return out;
}

// The independent checkers' word on an NTFS image the kernel wrote.
void NtfsChecks(const std::string& image)
{
    std::string out;
    EXPECT_EQ(kvtest::RunTool("ntfsfix -n " + Quote(image), &out), 0) << out;
    EXPECT_EQ(kvtest::RunTool("ntfsresize -i -f " + Quote(image), &out), 0) << out;
}

std::string FatList(const std::string& image)
{
    return Tool("mdir -a -b -i " + Quote(image) + " ::/ | LC_ALL=C sort | tr '\\n' ' '");
}

} // namespace

TEST(RecoveryCopy, FilesToAnOsFolderEqualTheOriginals)
{
    RECOVERY_REQUIRE_FIXTURE();
    const std::string source = kvtest::ScratchCopyOf(Fixture("src.img"), "rec-src");
    const std::string before = Tool("sha1sum < " + Quote(source));
    Scratch s("rec-os");
    Tool("mkdir -p " + Quote(s.Linux("out")) + " " + Quote(s.Linux("twice")));
    {
        Volumes v(source, "");
        ASSERT_NE(v.Source(), nullptr);
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scoped(&events);
        for (const char* f : kFiles) {
            CKEntry* e = v.Entry(Backslashed(f));
            ASSERT_NE(e, nullptr) << f;
            EXPECT_EQ(e->Recover(-1, s.Path("out/" + Leaf(f)), false, false), 0) << f;
            EXPECT_TRUE(Bytes(s.Linux("out/" + Leaf(f))) == Bytes(Fixture("src.img.ref/") + f)) << f;
            // The system's file times are set in their DOS form (two seconds).
            EXPECT_EQ(ostest::ToolNumber("stat -c %Y " + Quote(s.Linux("out/" + Leaf(f)))),
                      MtimeOf("src.img", f) / 2 * 2)
                << f;
        }
        // A removed file, found by the drive scan.
        EXPECT_EQ(v.Source()->Scan(2), 0);
        CKEntry* gone = v.Entry("gone.bin");
        ASSERT_NE(gone, nullptr);
        EXPECT_TRUE(gone->IsDeleted());
        EXPECT_EQ(gone->Recover(-1, s.Path("out/gone.bin"), false, false), 0);
        EXPECT_TRUE(Bytes(s.Linux("out/gone.bin")) == Bytes(Fixture("src.img.ref/gone.bin")));

        // Twice into one folder: the second copy takes a counter.
        EXPECT_EQ(v.Entry("data1.bin")->Recover(-1, s.Path("twice/a.txt"), false, false), 0);
        EXPECT_EQ(v.Entry("data1.bin")->Recover(-1, s.Path("twice/a.txt"), false, false), 0);
        EXPECT_EQ(v.Entry("readme")->Recover(-1, s.Path("twice/readme"), false, false), 0);
        EXPECT_EQ(v.Entry("readme")->Recover(-1, s.Path("twice/readme"), false, false), 0);
        EXPECT_EQ(Tool("cd " + Quote(s.Linux("twice")) + " && ls | LC_ALL=C sort | tr '\\n' ' '"),
                  "a(00001).txt a.txt readme readme(00001) ");

        // A target without a drive or share: nothing is created, and the
        // task text asks for another path.
        for (const char16_t* rootless : {u"copy.bin", u"out\\copy.bin"}) {
            const size_t asked = events.Lines("Error").size();
            EXPECT_EQ(v.Entry("data1.bin")->Recover(-1, rootless, false, false), RecoverResult::FileNotCreated);
            const std::vector<std::string> texts = events.Lines("SetTaskText");
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts.back(), "SetTaskText(\"Enter new path for " + kvtest::Utf8(rootless) + "\")");
            EXPECT_EQ(events.Lines("Error").size(), asked) << "no question about a file it never tried";
        }
    }
    EXPECT_EQ(Tool("sha1sum < " + Quote(source)), before);
}

TEST(RecoveryCopy, FilesToAFatVolumeKeepBytesTimesAndAttributes)
{
    RECOVERY_REQUIRE_FIXTURE();
    const std::string source = kvtest::ScratchCopyOf(Fixture("src.img"), "rec-src");
    const std::string target = kvtest::ScratchCopyOf(Fixture("fat.img"), "rec-fat");
    {
        Volumes v(source, target);
        ASSERT_NE(v.Source(), nullptr);
        ASSERT_NE(v.Target(), nullptr);
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scoped(&events);
        for (const char* f : kFiles)
            EXPECT_EQ(v.Entry(Backslashed(f))->Recover(-1, v.OnTarget("out\\" + Leaf(f)), false, false), 0) << f;
        // A target on the source volume, which has no letter (no system
        // paths to take), is refused.
        CKString onSource = v.Source()->GetName();
        onSource += u"\\again.bin";
        EXPECT_EQ(v.Entry("data1.bin")->Recover(-1, onSource, false, false), 1);
    }
    std::string out;
    EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + Quote(target), &out), 0) << out;
    for (const char* f : kFiles)
        EXPECT_TRUE(FatBytes(target, "/out/" + Leaf(f)) == Bytes(Fixture("src.img.ref/") + f)) << f;
    // Read-only and hidden, as set through ntfs-3g; the archive bit too.
    EXPECT_EQ(Tool("mattrib -i " + Quote(target) + " ::/out/attr.txt | cut -c1-10 | tr -d ' '"), "AHR");
    // The modification time in FAT resolution (two seconds) and the
    // creation time set on the NTFS side.
    const std::string listing = Tool("mdir -a -i " + Quote(target) + " ::/out/attr.txt");
    EXPECT_NE(listing.find("2011-03-04   5:06"), std::string::npos) << listing;
    // As sleuthkit reads the FAT entry: the creation time ntfsinfo shows.
    const std::string inode =
        Tool("TZ=UTC fls -r -p " + Quote(target) + " | sed -n 's|^r/r \\([0-9]*\\):\tout/attr.txt$|\\1|p'");
    const std::string stat = Tool("TZ=UTC istat " + Quote(target) + " " + inode);
    const std::string info = Bytes(Fixture("src.img.attr.info"));
    EXPECT_NE(info.find("File Creation Time:\t Sat Jan  2 05:24:48 2010 UTC"), std::string::npos) << info;
    EXPECT_NE(stat.find("Created:\t2010-01-02 05:24:48 (UTC)"), std::string::npos) << stat;
    EXPECT_NE(stat.find("Written:\t2011-03-04 05:06:08 (UTC)"), std::string::npos) << stat;
    EXPECT_EQ(FatList(target), "::/out/ ");
}

TEST(RecoveryCopy, NamedStreamsBecomeFilesInsideTheTargetFolder)
{
    RECOVERY_REQUIRE_FIXTURE();
    const std::string source = kvtest::ScratchCopyOf(Fixture("src.img"), "rec-src");
    const std::string target = kvtest::ScratchCopyOf(Fixture("fat.img"), "rec-fat");
    Scratch s("rec-streams");
    Tool("mkdir -p " + Quote(s.Linux("out")) + " " + Quote(s.Linux("one")));
    {
        Volumes v(source, target);
        ASSERT_NE(v.Target(), nullptr);
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scoped(&events);
        CKEntry* e = v.Entry("streams.txt");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Recover(-1, v.OnTarget("out\\streams.txt"), false, false), 0);
        EXPECT_EQ(e->GetStreamCount(), 4u);
        // Twice: the streams follow the default stream's new name.
        EXPECT_EQ(e->Recover(-1, v.OnTarget("out\\streams.txt"), false, false), 0);
        EXPECT_EQ(e->Recover(-1, s.Path("out/streams.txt"), false, false), 0);
        // One named stream alone is a file of its own (1: CON, the streams
        // are kept sorted by name).
        EXPECT_EQ(e->Recover(1, s.Path("one/streams.txt"), false, false), 0);
    }
    const std::string ref = Fixture("src.img.ref/streams.txt");
    const std::pair<const char*, const char*> streams[] = {
        {"s1", "s1"}, {"x_.._.._evil", "x_.._.._evil"}, {"CON", "_CON"}};
    for (const char* stem : {"streams", "streams(00001)"}) {
        const std::string base = std::string("/out/") + stem + ".txt";
        EXPECT_TRUE(FatBytes(target, base) == Bytes(ref)) << base;
        for (const auto& st : streams)
            EXPECT_TRUE(FatBytes(target, base + "!..!" + st.second) == Bytes(ref + "!" + st.first)) << st.second;
    }
    EXPECT_EQ(FatList(target), "::/out/ ");
    EXPECT_EQ(Tool("mdir -a -b -i " + Quote(target) + " ::/out | wc -l"), "8");
    EXPECT_EQ(Tool("cd " + Quote(s.Linux("")) + " && find . -type f | LC_ALL=C sort | tr '\\n' ' '"),
              "./one/streams.txt!..!_CON ./out/streams.txt ./out/streams.txt!..!_CON ./out/streams.txt!..!s1 "
              "./out/streams.txt!..!x_.._.._evil ");
    for (const auto& st : streams)
        EXPECT_TRUE(Bytes(s.Linux("out/streams.txt!..!") + st.second) == Bytes(ref + "!" + st.first));
}

TEST(RecoveryCopy, FailedWritesRetriedAndBadSectorsIgnored)
{
    RECOVERY_REQUIRE_FIXTURE();
    const std::string source = kvtest::ScratchCopyOf(Fixture("src.img"), "rec-src");
    const std::string target = kvtest::ScratchCopyOf(Fixture("fat.img"), "rec-fat");
    const std::string original = Bytes(Fixture("src.img.ref/frag1.bin"));
    uint64_t badSector = 0;
    {
        Volumes v(source, target);
        ASSERT_NE(v.Target(), nullptr);
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scoped(&events);
        // The target's writes fail after the first chunk until the question
        // comes: Retry writes that chunk again from its own offset.
        bool armed = false;
        int progress = 0;
        events.onCall = [&armed, &progress](const kvtest::FakeEvents::Call& c) {
            // The first report opens the task, the second follows the first chunk.
            if (!armed && c.name == "SetProgress" && ++progress == 2) {
                armed = true;
                DeviceMap::AddLines("fail disk1 100000 29\n");
            } else if (c.name == "Error") {
                DeviceMap::AddLines("fail disk1 0 29\n");
            }
        };
        events.QueueError(ErrorAnswer::Retry);
        EXPECT_EQ(v.Entry("frag1.bin")->Recover(-1, v.OnTarget("out\\frag1.bin"), false, false), 0);
        EXPECT_TRUE(armed);
        const std::vector<std::string> errors = events.Lines("Error");
        ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(events.Lines());
        EXPECT_NE(errors[0].find("writing file"), std::string::npos) << errors[0];
        // A single file: Abort and Retry only.
        EXPECT_EQ(errors[0].substr(errors[0].size() - 4), ", 3)") << errors[0];
        events.onCall = nullptr;

        tVECTOR<uint64_t> firsts, counts;
        ASSERT_TRUE(v.Entry("frag1.bin")->GetExtents(0, firsts, counts));
        ASSERT_GT(counts.GetCount(), 0u);
        // The second cluster of the file (4096-byte clusters, 512-byte sectors).
        badSector = (*firsts.GetAt(0)) * 8 + 8;
    }
    EXPECT_TRUE(FatBytes(target, "/out/frag1.bin") == original);
    std::string out;
    EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + Quote(target), &out), 0) << out;

    // An unreadable source sector answered Ignore: the full size, zeros in
    // that sector, the rest as it was.
    Scratch s("rec-bad");
    Tool("mkdir -p " + Quote(s.Linux("out")));
    {
        Volumes v(source, "", "bad disk0 " + std::to_string(badSector) + " 23\n");
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scoped(&events);
        events.QueueError(ErrorAnswer::Ignore);
        EXPECT_EQ(v.Entry("frag1.bin")->Recover(-1, s.Path("out/frag1.bin"), false, false), 8);
        EXPECT_EQ(events.Count("Error"), 1u);
    }
    const std::string got = Bytes(s.Linux("out/frag1.bin"));
    ASSERT_EQ(got.size(), original.size());
    EXPECT_EQ(got.substr(4096, 512), std::string(512, '\0'));
    EXPECT_TRUE(got.substr(0, 4096) == original.substr(0, 4096));
    EXPECT_TRUE(got.substr(65536) == original.substr(65536));
}

// A fault inside an NTFS file's copy (raised here by the progress report
// that follows its first chunk) ends that file only: it is asked about with
// the file's path, and the next copy runs whole.
TEST(RecoveryCopy, AFaultInsideAFilesCopyIsAskedAboutWithItsPath)
{
    RECOVERY_REQUIRE_FIXTURE();
    const std::string source = kvtest::ScratchCopyOf(Fixture("src.img"), "rec-src");
    Scratch s("rec-fault");
    Tool("mkdir -p " + Quote(s.Linux("out")));
    Volumes v(source, "");
    ASSERT_NE(v.Source(), nullptr);
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scoped(&events);
    int progress = 0;
    events.onCall = [&progress](const kvtest::FakeEvents::Call& c) {
        // The first report opens the task, the second follows the first chunk.
        if (c.name == "SetProgress" && ++progress == 2)
            throw std::bad_alloc();
    };
    CKEntry* e = v.Entry("data65537.bin");
    ASSERT_NE(e, nullptr);
    events.QueueError(ErrorAnswer::Ignore);
    EXPECT_EQ(e->Recover(-1, s.Path("out/first.bin"), false, false), RecoverResult::DataIncomplete);
    const std::string text = "File " + kvtest::Utf8(v.Source()->GetName()) + "\\data65537.bin recovery unknown error";
    EXPECT_EQ(events.Lines("Error"), std::vector<std::string>{"Error(2, \"" + text + "\", 13)"});
    EXPECT_EQ(events.Lines("SetTaskTitle").back(), "SetTaskTitle(\"Recovery completed for data65537.bin\")");
    events.onCall = nullptr;
    EXPECT_EQ(e->Recover(-1, s.Path("out/again.bin"), false, false), 0);
    EXPECT_TRUE(Bytes(s.Linux("out/again.bin")) == Bytes(Fixture("src.img.ref/data65537.bin")));
}

// An NTFS volume of the kernel's own, written by its NTFS driver. The system
// knows nothing of it, so it counts as a volume without named streams: the
// streams become files beside the file, never a success without them.
TEST(RecoveryCopy, FilesAndStreamsOntoAKernelNtfsVolume)
{
    RECOVERY_REQUIRE_FIXTURE();
    const std::string source = kvtest::ScratchCopyOf(Fixture("src.img"), "rec-src");
    const std::string target = kvtest::ScratchCopyOf(Fixture("ntfs.img"), "rec-ntfs");
    const char* const files[] = {"data0.bin", "data65537.bin", "frag1.bin", "sparse.bin", "comp/text.txt",
                                 "attr.txt",  "gone.bin"};
    sRecoveryJob namedJob;
    std::vector<std::string> namedErrors;
    {
        Volumes v(source, target);
        ASSERT_NE(v.Target(), nullptr);
        ASSERT_EQ(v.Target()->GetFileSystem(), 16);
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scoped(&events);
        // gone.bin was removed: the drive scan finds it.
        EXPECT_EQ(v.Source()->Scan(2), 0);
        for (const char* f : files)
            EXPECT_EQ(v.Entry(Backslashed(f))->Recover(-1, v.OnTarget("out\\" + Leaf(f)), false, false), 0) << f;
        CKEntry* e = v.Entry("streams.txt");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Recover(-1, v.OnTarget("out\\streams.txt"), false, false), 0);
        // Twice: the streams follow the default stream's new name.
        EXPECT_EQ(e->Recover(-1, v.OnTarget("out\\streams.txt"), false, false), 0);
        // One named stream alone (1: CON) is a file of its own.
        EXPECT_EQ(e->Recover(1, v.OnTarget("out\\one.txt"), false, false), 0);
        EXPECT_EQ(events.Count("Error"), 0u) << ::testing::PrintToString(events.Lines());

        // Asked for named streams, the driver either writes them or each
        // one is reported as not created: never a success without them.
        sRecoverTarget t;
        ASSERT_TRUE(SplitRecoverTarget(v.OnTarget("out\\named.txt"), t));
        FindRecoverDrive(t);
        for (int i = 0; i < 3; ++i)
            events.QueueError(ErrorAnswer::Ignore);
        static_cast<CKEntryNTFS*>(e)->RecoverStreamsToNamedStreams(t, -1, false, namedJob);
        namedErrors = events.Lines("Error");
    }
    NtfsChecks(target);
    EXPECT_EQ(Tool("ntfsls -p /out " + Quote(target) + " | grep -vx '[.]' | LC_ALL=C sort | tr '\\n' ' '"),
              "attr.txt data0.bin data65537.bin frag1.bin gone.bin named.txt one.txt!..!_CON sparse.bin "
              "streams(00001).txt "
              "streams(00001).txt!..!_CON streams(00001).txt!..!s1 streams(00001).txt!..!x_.._.._evil streams.txt "
              "streams.txt!..!_CON streams.txt!..!s1 streams.txt!..!x_.._.._evil text.txt ");
    for (const char* f : files)
        EXPECT_TRUE(NtfsBytes(target, "/out/" + Leaf(f)) == Bytes(Fixture(std::string("src.img.ref/") + f))) << f;
    // Attributes and times as ntfsinfo shows them on both sides.
    const std::string info = Tool("ntfsinfo -F /out/attr.txt " + Quote(target));
    for (const char* line : {"File attributes:\t READONLY HIDDEN ARCHIVE (0x00000023)",
                             "File Creation Time:\t Sat Jan  2 05:24:48 2010 UTC",
                             "File Altered Time:\t Fri Mar  4 05:06:08 2011 UTC"})
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
    const std::string ref = Fixture("src.img.ref/streams.txt");
    const std::pair<const char*, const char*> streams[] = {
        {"s1", "s1"}, {"x_.._.._evil", "x_.._.._evil"}, {"CON", "_CON"}};
    for (const char* stem : {"streams", "streams(00001)"}) {
        const std::string base = std::string("/out/") + stem + ".txt";
        EXPECT_TRUE(NtfsBytes(target, base) == Bytes(ref)) << base;
        for (const auto& st : streams)
            EXPECT_TRUE(NtfsBytes(target, base + "!..!" + st.second) == Bytes(ref + "!" + st.first)) << st.second;
    }
    EXPECT_TRUE(NtfsBytes(target, "/out/one.txt!..!_CON") == Bytes(ref + "!CON"));
    EXPECT_TRUE(NtfsBytes(target, "/out/named.txt") == Bytes(ref));
    if (namedJob.result & RecoverResult::FileNotCreated) {
        EXPECT_EQ(namedJob.result, RecoverResult::FileNotCreated);
        ASSERT_EQ(namedErrors.size(), 3u) << ::testing::PrintToString(namedErrors);
        EXPECT_NE(namedErrors[0].find("Unable to create file"), std::string::npos) << namedErrors[0];
        EXPECT_EQ(kvtest::RunTool("ntfscat -a 0x80 -n s1 " + Quote(target) + " /out/named.txt >/dev/null 2>&1"), 1);
    } else {
        EXPECT_EQ(namedJob.result, 0);
        EXPECT_TRUE(namedErrors.empty()) << ::testing::PrintToString(namedErrors);
        for (const auto& st : streams) {
            std::string got;
            EXPECT_EQ(kvtest::RunTool("ntfscat -a 0x80 -n " + Quote(st.second) + " " + Quote(target) + " /out/named.txt",
                                      &got),
                      0);
            EXPECT_TRUE(got == Bytes(ref + "!" + st.first)) << st.second;
        }
    }
    // Nothing landed as a named stream of the file.
    EXPECT_EQ(kvtest::RunTool("ntfscat -a 0x80 -n s1 " + Quote(target) + " /out/streams.txt >/dev/null 2>&1"), 1);
}

#ifndef _WIN32
// A target volume that keeps named streams (an ntfs-3g mount taking
// "file:stream" names, marked so in the letter table): one file with its
// streams, read back by ntfscat.
TEST(RecoveryCopy, NamedStreamsStayStreamsOnAVolumeThatKeepsThem)
{
    RECOVERY_REQUIRE_FIXTURE();
    const std::string source = kvtest::ScratchCopyOf(Fixture("src.img"), "rec-src");
    Scratch s("rec-ntfs3g");
    const std::string image = s.Linux("target.img"), mnt = s.Linux("mnt");
    if (kvtest::RunTool("truncate -s 16M " + Quote(image) + " && mkntfs -Q -F -q " + Quote(image) + " && mkdir " +
                        Quote(mnt) + " && ntfs-3g -o streams_interface=windows " + Quote(image) + " " +
                        Quote(mnt)) != 0)
        GTEST_SKIP() << "no ntfs-3g mount here";
    PosixSetDriveFolder(u'R', mnt.c_str());
    PosixSetDriveVolume(u'R', u"NTFS", FILE_NAMED_STREAMS | FILE_UNICODE_ON_DISK | FILE_CASE_PRESERVED_NAMES);
    {
        Volumes v(source, "");
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scoped(&events);
        EXPECT_EQ(v.Entry("streams.txt")->Recover(-1, CKString(u"R:\\streams.txt"), false, false), 0);
    }
    PosixSetDriveVolume(u'R', nullptr, 0);
    PosixSetDriveFolder(u'R', nullptr);
    const std::string listed = Tool("ls " + Quote(mnt));
    Tool("umount " + Quote(mnt));
    EXPECT_EQ(listed, "streams.txt");
    const std::string ref = Fixture("src.img.ref/streams.txt");
    EXPECT_TRUE(Tool("ntfscat " + Quote(image) + " /streams.txt") + "\n" == Bytes(ref));
    const std::pair<const char*, const char*> streams[] = {
        {"s1", "s1"}, {"x_.._.._evil", "x_.._.._evil"}, {"CON", "_CON"}};
    for (const auto& st : streams) {
        std::string got;
        EXPECT_EQ(kvtest::RunTool("ntfscat -a 0x80 -n " + Quote(st.second) + " " + Quote(image) + " /streams.txt", &got),
                  0);
        EXPECT_TRUE(got == Bytes(ref + "!" + st.first)) << st.second << ": " << got;
    }
}
#endif
