// Opening, reading, writing, sizing, creating and deleting files through
// the OS wrappers, checked against the Linux side.
#include "kernel/os/OsFiles.h"
#include "tests/kernel_os/OsTestSupport.h"

#include <vector>

using ostest::Quote;
using ostest::Scratch;
using ostest::Tool;
using ostest::ToolNumber;

// Each test makes its own scratch folder, prepares files with Linux shell tools, calls the
// wrappers on the program's path, and checks the outcome from the Linux side. The opening,
// transfer and sizing calls answer 0 or an error code, mostly the system's own, so the exact
// number is compared. Opening is guarded by ASSERT because the calls after it need the handle,
// while EXPECT lets a test run on and close it.
TEST(OsFile, OpenReadSeekAndSize)
{
    Scratch s("os-read");
    Tool("printf 0123456789 > " + Quote(s.Linux("ten.bin")));

    OsHandle h = nullptr;
    ASSERT_EQ(OsOpenFile(s.Path("ten.bin"), true, h), 0);
    ASSERT_NE(h, nullptr);
    // The position starts at 99 so that a call which reports success without filling it in is
    // noticed.
    uint64_t size = 0, pos = 99;
    EXPECT_EQ(OsGetFileSize(h, size), 0);
    EXPECT_EQ(size, 10u);
    char buf[16] = {};
    EXPECT_EQ(OsReadFile(h, 4, buf), 0);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(OsGetFilePosition(h, pos), 0);
    EXPECT_EQ(pos, 4u);
    EXPECT_EQ(OsSeekFile(h, 7), 0);
    EXPECT_EQ(OsReadFile(h, 3, buf), 0);
    EXPECT_EQ(std::string(buf, 3), "789");
    // Past the end: a short read.
    EXPECT_EQ(OsSeekFile(h, 8), 0);
    // Only bytes 8 and 9 are left of the four asked for, and this partial read comes back as the
    // code 0xFFFF, not as 0.
    EXPECT_EQ(OsReadFile(h, 4, buf), 0xFFFF);
    // A handle opened for reading refuses writing, with the system's code.
    EXPECT_EQ(OsWriteFile(h, 1, "x"), 5);
    EXPECT_EQ(OsCloseFile(h), 0);
    // The unchanged digits show that the refused write left no trace in the file.
    EXPECT_EQ(kvtest::ReadFileBytes(s.Linux("ten.bin")), "0123456789");
}

TEST(OsFile, OpenFailuresGiveTheSystemCodeAndNoHandle)
{
    Scratch s("os-open-fail");
    struct Case {
        std::string rel;
        uint16_t code;
    } cases[] = {
        {"missing.bin", 2},     // no such file
        {"nodir/missing.bin", 3}, // no such folder
    };
    for (const Case& c : cases) {
        // Starts as a non-null value, so the null found below must have been put there by the
        // failing open.
        OsHandle h = reinterpret_cast<OsHandle>(1);
        EXPECT_EQ(OsOpenFile(s.Path(c.rel), true, h), c.code) << c.rel;
        EXPECT_EQ(h, nullptr);
    }
    // A folder is not a file.
    Tool("mkdir " + Quote(s.Linux("dir")));
    OsHandle h = nullptr;
    EXPECT_EQ(OsOpenFile(s.Path("dir"), true, h), 5);
    EXPECT_EQ(h, nullptr);
}

TEST(OsFile, WriteAndResize)
{
    Scratch s("os-write");
    Tool("printf abcdefgh > " + Quote(s.Linux("f.bin")));
    OsHandle h = nullptr;
    ASSERT_EQ(OsOpenFile(s.Path("f.bin"), false, h), 0);
    EXPECT_EQ(OsSeekFile(h, 2), 0);
    // Writes over offsets 2 to 4: "abcdefgh" becomes "abXYZfgh", and the position moves from 2 to
    // 5.
    EXPECT_EQ(OsWriteFile(h, 3, "XYZ"), 0);
    uint64_t pos = 0;
    EXPECT_EQ(OsGetFilePosition(h, pos), 0);
    EXPECT_EQ(pos, 5u);
    // Grow, then shrink; the size is what Linux sees.
    EXPECT_EQ(OsSetFileSize(h, 100000), 0);
    EXPECT_EQ(OsCloseFile(h), 0);
    EXPECT_EQ(ToolNumber("stat -c %s " + Quote(s.Linux("f.bin"))), 100000);
    ASSERT_EQ(OsOpenFile(s.Path("f.bin"), false, h), 0);
    EXPECT_EQ(OsSetFileSize(h, 6), 0);
    EXPECT_EQ(OsCloseFile(h), 0);
    // Growing and then cutting to six bytes keeps the start of "abXYZfgh", which leaves "abXYZf".
    EXPECT_EQ(kvtest::ReadFileBytes(s.Linux("f.bin")), "abXYZf");
}

TEST(OsFile, CloseOfAClosedHandleFails)
{
    Scratch s("os-close");
    Tool("printf x > " + Quote(s.Linux("f")));
    OsHandle h = nullptr;
    ASSERT_EQ(OsOpenFile(s.Path("f"), true, h), 0);
    EXPECT_EQ(OsCloseFile(h), 0);
    // 6 is the system's code for an invalid handle.
    EXPECT_EQ(OsCloseFile(h), 6);
}

TEST(OsFile, CreateMakesANewFileOfTheSize)
{
    Scratch s("os-create");
    EXPECT_EQ(OsCreateFile(s.Path("empty.bin"), 0), 0);
    EXPECT_EQ(ToolNumber("stat -c %s " + Quote(s.Linux("empty.bin"))), 0);
    // The extra 5 bytes keep the size off any round block boundary; the sum is 3145733.
    EXPECT_EQ(OsCreateFile(s.Path("big.bin"), 3 * 1024 * 1024 + 5), 0);
    EXPECT_EQ(ToolNumber("stat -c %s " + Quote(s.Linux("big.bin"))), 3 * 1024 * 1024 + 5);
    // /dev/zero never ends, so the byte limit stops cmp at the file's size. The echo runs only if
    // no byte differs.
    EXPECT_EQ(Tool("cmp -n 3145733 " + Quote(s.Linux("big.bin")) + " /dev/zero && echo zero"), "zero");
    EXPECT_EQ(OsCreateFile(s.Path("nodir/x.bin"), 0), 3);
}

TEST(OsFile, CreateRefusesAnExistingPathAndLeavesItAlone)
{
    Scratch s("os-create-exists");
    // The old date makes any rewrite visible, even one that would store the same bytes again.
    Tool("printf keep > " + Quote(s.Linux("f.txt")) + " && touch -d '2011-01-02 03:04:05' " + Quote(s.Linux("f.txt")) +
         " && mkdir " + Quote(s.Linux("dir")));
    const long long mtime = ToolNumber("stat -c %Y " + Quote(s.Linux("f.txt")));
    // 80 is the system's code for an existing file. Sizes 0 and 4096 are both tried, so neither
    // emptying nor growing may happen before the refusal.
    EXPECT_EQ(OsCreateFile(s.Path("f.txt"), 0), 80);
    EXPECT_EQ(OsCreateFile(s.Path("f.txt"), 4096), 80);
    EXPECT_EQ(kvtest::ReadFileBytes(s.Linux("f.txt")), "keep");
    EXPECT_EQ(ToolNumber("stat -c %Y " + Quote(s.Linux("f.txt"))), mtime);
    EXPECT_NE(OsCreateFile(s.Path("dir"), 0), 0);
    EXPECT_EQ(ostest::Tool("test -d " + Quote(s.Linux("dir")) + " && echo dir"), "dir");
}

TEST(OsFile, CreateWhoseSizingFailsLeavesNoFile)
{
    Scratch s("os-create-size");
    // A size beyond any file system (and, as a signed position, negative).
    const uint64_t sizes[] = {0xFFFFFFFFFFFFFF00ull, 1ull << 62};
    // As a signed position the first size is -256, while the second stays positive but far too
    // large, so both ways of failing are covered.
    for (uint64_t size : sizes) {
        EXPECT_NE(OsCreateFile(s.Path("huge.bin"), size), 0) << size;
        // Sizing needs a file to work on, so a failure there must also take away the new file.
        EXPECT_FALSE(ostest::LinuxExists(s.Linux("huge.bin"))) << size;
    }
}

TEST(OsFile, Delete)
{
    Scratch s("os-delete");
    Tool("printf x > " + Quote(s.Linux("f")) + " && mkdir " + Quote(s.Linux("dir")));
    EXPECT_EQ(OsDeleteFile(s.Path("f")), 0);
    EXPECT_FALSE(ostest::LinuxExists(s.Linux("f")));
    // 2 means that the name is missing in a folder that exists; 3, below, that the folder itself
    // is missing.
    EXPECT_EQ(OsDeleteFile(s.Path("f")), 2);
    EXPECT_EQ(OsDeleteFile(s.Path("nodir/f")), 3);
    EXPECT_EQ(OsDeleteFile(s.Path("dir")), 5);
    EXPECT_TRUE(ostest::LinuxExists(s.Linux("dir")));
}

TEST(OsFile, PathExistsTellsFilesFromFolders)
{
    Scratch s("os-exists");
    Tool("printf x > " + Quote(s.Linux("file")) + " && mkdir " + Quote(s.Linux("folder")));
    // A path of the wrong kind must answer false just like a missing one. "fol*" would match
    // "folder" in a search, so that row shows that wildcards are not expanded here.
    struct Case {
        std::string rel;
        bool asFolder;
        bool expected;
    } cases[] = {
        {"file", false, true},     {"file", true, false},     {"folder", true, true},
        {"folder", false, false},  {"missing", false, false}, {"missing", true, false},
        {"fol*", true, false},     {"nodir/file", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OsPathExists(s.Path(c.rel), c.asFolder), c.expected) << c.rel << " folder=" << c.asFolder;
}
