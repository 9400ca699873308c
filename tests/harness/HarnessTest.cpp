// The test harness itself: fixture data is reachable and the Linux tools
// can be run, natively and under wine.
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

TEST(Harness, FixtureImageIsReadable)
{
    std::string img = kvtest::ReadFileBytes(kvtest::FixtureDir("harness") + "/floppy.img");
    ASSERT_EQ(img.size(), 1440u * 1024u);
    EXPECT_EQ(static_cast<uint8_t>(img[510]), 0x55);
    EXPECT_EQ(static_cast<uint8_t>(img[511]), 0xAA);
}

TEST(Harness, RunsLinuxToolsAndSeesTheirResult)
{
    std::string out;
    EXPECT_EQ(kvtest::RunTool("MTOOLS_SKIP_CHECK=1 mtype -i " + kvtest::FixtureDir("harness") + "/floppy.img ::HELLO.TXT", &out), 0);
    EXPECT_EQ(out, "hello\r\n");
    EXPECT_EQ(kvtest::RunTool("exit 7"), 7);
    EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + kvtest::FixtureDir("harness") + "/floppy.img"), 0);
}

TEST(Harness, ScratchFoldersAreFreshAndWritable)
{
    std::string dir = kvtest::ScratchDir("harness");
    EXPECT_EQ(kvtest::RunTool("test -d " + dir + " && test -z \"$(ls -A " + dir + ")\""), 0);
    EXPECT_EQ(kvtest::RunTool("echo abc > " + dir + "/f"), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(dir + "/f"), "abc\n");
}
