// A write that fails on the disk leaves the file as it was: the disk ends
// halfway through a volume mkntfs made (the map's size), and a write that
// would grow a file past that end fails with the device's error while the
// file keeps its size, its content and its clusters. ntfsfix and
// ntfsresize find the volume consistent, ntfscat reads the old content.
#include "NtfsTestSupport.h"

#include "kernel/base/ErrorCodes.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace ntfstest;

CKString P(const std::u16string& path) { return CKString((u"C:\\" + path).c_str()); }

TEST(NtfsFailedWrite, WritePastTheDisksEndLeavesTheFileAsItWas)
{
    const std::string image = kvtest::ScratchDir("ntfs-cut") + "/cut.img";
    const uint64_t volumeBytes = 32ull << 20;
    std::string out;
    ASSERT_EQ(kvtest::RunTool("rm -f " + kvtest::ShellQuote(image) + " && truncate -s " + std::to_string(volumeBytes) +
                                  " " + kvtest::ShellQuote(image) + " && mkntfs -Q -F -q " + kvtest::ShellQuote(image) +
                                  " >/dev/null",
                              &out),
              0)
        << out;
    struct sFile {
        const char16_t* name;
        std::string content;
    };
    const sFile files[] = {
        {u"resident.txt", std::string(100, 'r')},
        {u"clusters.bin", std::string(10000, 'c')},
        {u"empty.txt", ""},
    };
    CKDateTime when;
    when.FromFileTime(133000000000000000ull);
    {
        MountedNtfs m(image);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        for (const sFile& f : files) {
            ASSERT_EQ(d->CreateFile(P(f.name), 0, 0x20, when, when, when), 0);
            if (!f.content.empty()) {
                ASSERT_EQ(WriteAt(d, f.name, 0, f.content), 0);
            }
        }
        d->EndWrite();
    }
    {
        MountedNtfs m(image, "size=" + std::to_string(volumeBytes / 2));
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        const int64_t freeBefore = d->GetFreeClusters();
        // More than the disk's half of the volume holds, in one write.
        const std::string big(static_cast<size_t>(volumeBytes / 2 + volumeBytes / 8), 'b');
        for (const sFile& f : files) {
            SCOPED_TRACE(kvtest::Utf8(f.name));
            const uint16_t e = WriteAt(d, f.name, f.content.size(), big);
            EXPECT_NE(e, 0);
            EXPECT_NE(e, kDiskFull) << "the volume has room: the disk fails";
            KDriveFileHandle h = nullptr;
            ASSERT_EQ(d->OpenFile(P(f.name), h), 0);
            uint64_t size = 1;
            EXPECT_EQ(d->GetFileSize(h, size), 0);
            EXPECT_EQ(size, f.content.size());
            EXPECT_EQ(d->CloseFile(h), 0);
            EXPECT_EQ(d->GetFreeClusters(), freeBefore);
        }
        d->EndWrite();
    }
    // The content as it was (read on the whole disk: the file's clusters may
    // lie past the cut).
    ExpectConsistent(image);
    for (const sFile& f : files) {
        std::string cat;
        EXPECT_EQ(kvtest::RunTool("ntfscat " + kvtest::ShellQuote(image) + " " +
                                      kvtest::ShellQuote(kvtest::Utf8(f.name)),
                                  &cat),
                  0);
        EXPECT_TRUE(cat == f.content) << kvtest::Utf8(f.name) << ": " << cat.size() << " bytes";
    }
}

} // namespace
