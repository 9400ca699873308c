// No false refusal: volumes other tools leave sound, of every kind the
// checks before the first write must take as they are (512-byte to
// 64 KiB clusters, 4096-byte sectors, a fragmented $MFT with pieces in
// records 15 and 16, compressed and sparse files, $DATA over extension
// records, $BadClus's $Bad over the whole volume, heavy use through
// ntfs-3g, volumes shrunk and grown by ntfsresize whose last cluster lies
// past the sectors less one), are written through the path interface:
// every change is accepted, ntfsfix and ntfsresize find the volume
// consistent, and ntfs-3g reads every file that was there (but the one
// deleted) with the same bytes and streams.
#include "NtfsTestSupport.h"

#include "kernel/base/CKDateTime.h"

#include <set>
#include <string>

using namespace ntfstest;

namespace {

struct sSound {
    const char* image;
    uint32_t sectorSize;
    // An old file the script deletes.
    const char16_t* deleted;
};

CKDateTime When()
{
    CKDateTime t;
    t.FromFileTime(133000000000000000ull);
    return t;
}

void PrintTo(const sSound& s, std::ostream* os) { *os << s.image; }

class NtfsSoundVolume : public ::testing::TestWithParam<sSound> {};

INSTANTIATE_TEST_SUITE_P(Kinds, NtfsSoundVolume,
                         ::testing::Values(sSound{"c512.img", 512, u"frag2.bin"}, sSound{"c65536.img", 512, u"frag2.bin"},
                                           sSound{"s4096.img", 4096, u"small.txt"},
                                           sSound{"k1024.img", 512, u"small.txt"}, sSound{"k2048.img", 512, u"big.bin"},
                                           sSound{"k8192.img", 512, u"frag1.bin"}, sSound{"k16384.img", 512, u"small.txt"},
                                           sSound{"k32768.img", 512, u"big.bin"}, sSound{"heavy.img", 512, u"grown a 0"},
                                           sSound{"resized.img", 512, u"fill30"}, sSound{"grown.img", 512, u"big.bin"},
                                           sSound{"scattered.img", 512, u"f1"}),
                         [](const ::testing::TestParamInfo<sSound>& i) {
                             const std::string n = i.param.image;
                             return n.substr(0, n.find('.'));
                         });

} // namespace

TEST_P(NtfsSoundVolume, EveryChangeIsAcceptedAndNoFileChanges)
{
    NTFS_REQUIRE_FIXTURE();
    const sSound& c = GetParam();
    const std::string copy = ScratchCopy(Fixture(c.image));
    const std::set<std::string> before = FuseContents(copy);
    ASSERT_GT(before.size(), 5u) << "ntfs-3g does not read the volume";
    const std::u16string deleted = c.deleted;
    const std::string deletedLine = "  ./" + std::string(deleted.begin(), deleted.end());
    {
        MountedNtfs m(copy, "", c.sectorSize);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        EXPECT_EQ(d->CreateFile(CKString(u"C:\\sound check.bin"), 0, 0x20, When(), When(), When()), 0);
        EXPECT_EQ(WriteAt(d, u"sound check.bin", 0, std::string(70000, 's')), 0);
        EXPECT_EQ(d->CreateFile(CKString(u"C:\\sound folder"), 0, 0x10, When(), When(), When()), 0);
        EXPECT_EQ(d->CreateFile(CKString(u"C:\\sound folder\\inside.txt"), 100, 0x20, When(), When(), When()), 0);
        EXPECT_EQ(d->DeleteFile(CKString((u"C:\\" + deleted).c_str()), false), 0);
        d->EndWrite();
    }
    ExpectConsistent(copy);
    const std::set<std::string> after = FuseContents(copy);
    size_t gone = 0;
    for (const std::string& line : before) {
        if (line.size() > deletedLine.size() && line.compare(line.size() - deletedLine.size(), deletedLine.size(),
                                                             deletedLine) == 0 &&
            line.size() == 32 + deletedLine.size()) {
            ++gone;
            EXPECT_EQ(after.count(line), 0u) << line;
        } else {
            EXPECT_EQ(after.count(line), 1u) << "changed or gone: " << line;
        }
    }
    EXPECT_EQ(gone, 1u) << "the deleted file was not there";
    EXPECT_EQ(after.size(), before.size() - gone + 2);
}
