// Files and folders created and deleted through the path interface on
// copies of the fixture volumes, judged by ntfsfix, ntfsresize, ntfsls and
// ntfscat; refusals leave the image as it was.
#include "NtfsTestSupport.h"

#include "kernel/base/CKDateTime.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/volumes/CKDrives.h"
#include "kernel/volumes/CKFile.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/Utf8Text.h"

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace ntfstest;

namespace {

// The parameter is a cluster size in bytes and picks the fixture volume. Each test works on a
// scratch copy, so the fixture stays as the reference that cmp compares against.
class NtfsPathWrite : public ::testing::TestWithParam<int> {};

// Image paths and names such as "full/file 123 number 4.dat" hold spaces and go through a shell,
// so they must be quoted to stay one argument.
std::string Q(const std::string& s) { return kvtest::ShellQuote(s); }

// The tests write paths relative to the root, and this puts "C:\" in front. The conversion goes
// through c_str(), so a name with an embedded null would be cut there.
CKString P(const std::u16string& s) { return CKString((u"C:\\" + s).c_str()); }

// Returns the volume's error code, 0 for success. A size above 0 asks for a file of that length at
// once, with no data given. All three times are the same fixed value, which
// WriteGrowShrinkThroughOpenFiles later expects back as the creation time.
uint16_t Create(CKDriveNTFS* d, const std::u16string& path, uint64_t size, bool folder = false)
{
    CKDateTime t;
    t.FromFileTime(133000000000000000ull);
    return d->CreateFile(P(path), size, folder ? 0x10 : 0x20, t, t, t);
}

// The newline put in front lets callers search for "\n" + name + "\n" and match the first entry as
// well as a later one. A whole-line match keeps "dir" from being found inside a longer name. Error
// output is merged in so that a failure shows the tool's message.
std::string Listing(const std::string& image, const std::string& folder)
{
    std::string out;
    EXPECT_EQ(kvtest::RunTool("ntfsls -a -p " + Q(folder) + " " + Q(image) + " 2>&1", &out), 0) << out;
    return "\n" + out;
}

// Unlike Listing, this leaves error output out of the result, because callers compare the string
// byte for byte with the file's content.
std::string Cat(const std::string& image, const std::string& path)
{
    std::string out;
    EXPECT_EQ(kvtest::RunTool("ntfscat " + Q(image) + " " + Q(path), &out), 0) << path;
    return out;
}

} // namespace

TEST_P(NtfsPathWrite, CreateThenDelete)
{
    NTFS_REQUIRE_FIXTURE();
    const int c = GetParam();
    const std::string copy = ScratchCopy(Image(c));
    // 251 + 4 = 255 UTF-16 units, the longest name NTFS allows. In UTF-8 the same name takes 251 *
    // 2 + 4 = 506 bytes, so a limit counted in bytes would show up here.
    const std::u16string longName = std::u16string(251, u'\u00F1') + u".txt";
    int64_t freeBefore = 0;
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        freeBefore = d->GetFreeClusters();
        // Creating needs BeginWrite first; without it the call is refused with 5 (access denied).
        // The same name is then created successfully, which shows the refusal left no entry
        // behind.
        EXPECT_EQ(Create(d, u"new.txt", 0), 5) << "outside write mode";
        d->BeginWrite();
        // The three sizes take different ways: no data, 100 bytes that can stay inside the file
        // record, and 50000 bytes that need clusters of their own.
        EXPECT_EQ(Create(d, u"new.txt", 0), 0);
        EXPECT_EQ(Create(d, u"res.bin", 100), 0);
        EXPECT_EQ(Create(d, u"big0.bin", 50000), 0);
        EXPECT_EQ(Create(d, u"dir", 0, true), 0);
        EXPECT_EQ(Create(d, u"dir\\inner.txt", 10), 0);
        EXPECT_EQ(Create(d, u"dir\\sub", 0, true), 0);
        EXPECT_EQ(Create(d, u"long", 0, true), 0);
        EXPECT_EQ(Create(d, u"long\\" + longName, 0), 0);
        EXPECT_EQ(Create(d, u"dir\\\u00E9.txt", 0), 0);
        // $UpCase folds these where a-z folding does not.
        EXPECT_EQ(Create(d, u"dir\\\u00C9.TXT", 0), 80);
        // The second argument asks for a folder (true) or a file (false). A name that exists as
        // the other kind counts as absent, as the third check shows.
        EXPECT_TRUE(d->FileExists(P(u"dir\\\u00C9.txt"), false));
        EXPECT_TRUE(d->FileExists(P(u"DIR"), true));
        EXPECT_FALSE(d->FileExists(P(u"dir"), false));
        d->EndWrite();
    }
    // The inner scope has ended, so the volume is unmounted before the outside tools open the
    // image. Checking while it is still mounted could judge a half-written state.
    ExpectConsistent(copy);
    const std::string root = Listing(copy, "/");
    for (const char* n : {"new.txt", "res.bin", "big0.bin", "dir", "small.txt"})
        EXPECT_NE(root.find(std::string("\n") + n + "\n"), std::string::npos) << n << root;
    const std::string dir = Listing(copy, "/dir");
    EXPECT_NE(Listing(copy, "/long").find("\n" + kvtest::Utf8(CKString(longName.c_str())) + "\n"), std::string::npos);
    for (const std::string& n : {std::string("inner.txt"), std::string("sub"), std::string("\xC3\xA9.txt")})
        EXPECT_NE(dir.find("\n" + n + "\n"), std::string::npos) << n << dir;
    // The sizes were only asked for and no data was written, so the content must read as zeros and
    // not as whatever the clusters held before.
    EXPECT_EQ(Cat(copy, "new.txt"), "");
    EXPECT_EQ(Cat(copy, "res.bin"), std::string(100, '\0'));
    EXPECT_EQ(Cat(copy, "big0.bin"), std::string(50000, '\0'));
    EXPECT_EQ(Cat(copy, "dir/inner.txt"), std::string(10, '\0'));

    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        // These two refusals come before the deletions: 145 means the folder still has entries,
        // and 2 means no folder of that name exists, although a file does.
        EXPECT_EQ(d->DeleteFile(P(u"dir"), true), 145) << "not empty";
        EXPECT_EQ(d->DeleteFile(P(u"new.txt"), true), 2) << "a file, not a folder";
        // The children must go before their folders. The accented file was created with the small
        // letter and is deleted with the capital one, so deleting has to fold case as lookup does.
        for (const std::u16string& f : std::vector<std::u16string>{u"new.txt", u"res.bin", u"big0.bin", u"dir\\inner.txt", u"dir\\\u00C9.txt",
                                       u"long\\" + longName})
            EXPECT_EQ(d->DeleteFile(P(f), false), 0);
        EXPECT_EQ(d->DeleteFile(P(u"dir\\sub"), true), 0);
        EXPECT_EQ(d->DeleteFile(P(u"dir"), true), 0);
        EXPECT_EQ(d->DeleteFile(P(u"long"), true), 0);
        EXPECT_FALSE(d->FileExists(P(u"new.txt"), false));
        // Folders count here too: the index blocks a folder may have taken must come back along
        // with the files' clusters, or the count ends below its start.
        EXPECT_EQ(d->GetFreeClusters(), freeBefore);
        d->EndWrite();
    }
    ExpectConsistent(copy);
    const std::string after = Listing(copy, "/");
    for (const char* n : {"new.txt", "res.bin", "big0.bin", "dir"})
        EXPECT_EQ(after.find(std::string("\n") + n + "\n"), std::string::npos) << n;
    EXPECT_NE(after.find("\nsmall.txt\n"), std::string::npos);
    // A fresh mount must reach the same count, so the result does not rest on the counter kept by
    // the mount that did the deleting.
    MountedNtfs m(copy);
    ASSERT_NE(m.Drive(), nullptr);
    EXPECT_EQ(m.Drive()->GetFreeClusters(), freeBefore);
}

// Each refusal gives its code and leaves every byte of the image.
TEST_P(NtfsPathWrite, RefusalsLeaveTheImage)
{
    NTFS_REQUIRE_FIXTURE();
    const int c = GetParam();
    const std::string copy = ScratchCopy(Image(c));
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        // Entering and leaving write mode fall inside the comparison at the end as well, so with
        // nothing but refusals between them they may not change a byte either.
        d->BeginWrite();
        // System files are refused with 5, and so is anything below $Extend, whether it is deleted
        // or newly created there.
        EXPECT_EQ(d->DeleteFile(P(u"$MFT"), false), 5);
        EXPECT_EQ(d->DeleteFile(P(u"$Extend\\$Quota"), false), 5);
        EXPECT_EQ(Create(d, u"$Extend\\x", 0), 5);
        EXPECT_EQ(Create(d, u"small.txt", 0, true), 80) << "a file of that name";
        EXPECT_EQ(Create(d, u"SMALL.TXT", 0), 80);
        EXPECT_EQ(Create(d, u"comp", 0), 80) << "a folder of that name";
        // 3 (path not found) covers both a parent that does not exist and a parent that is a file.
        EXPECT_EQ(Create(d, u"nowhere\\x", 0), 3);
        EXPECT_EQ(Create(d, u"big.bin\\x", 0), 3);
        // Each name gives 123 (invalid name). The last one has 256 units, one more than NTFS
        // allows; the 255-unit names elsewhere in these tests are accepted.
        for (const std::u16string& bad : {std::u16string(u"."), std::u16string(u".."), std::u16string(u"a:b"),
                                         std::u16string(u"a*b"), std::u16string(u"a\"b"), std::u16string(u"a<b"),
                                         std::u16string(u"a>b"), std::u16string(u"a|b"), std::u16string(u"a\x01"),
                                         std::u16string(u"a/b"), std::u16string(256, u'x')})
            EXPECT_EQ(Create(d, bad, 0), 123);
        // Asks for exactly as many bytes as the free clusters hold, so 112 (disk full) has to come
        // at the free count itself and not only above it.
        EXPECT_EQ(Create(d, u"huge.bin", static_cast<uint64_t>(d->GetFreeClusters()) * d->GetClusterSize()), 112);
        EXPECT_EQ(d->DeleteFile(P(u"nothere.txt"), false), 2);
        // small.txt has a second name (tree\hardlink.txt).
        EXPECT_EQ(d->DeleteFile(P(u"small.txt"), false), 5);
        EXPECT_EQ(d->DeleteFile(P(u"tree\\hardlink.txt"), false), 5);
        d->EndWrite();
    }
    // The comparison covers the whole image, so a changed timestamp or a bitmap bit left set would
    // fail it as surely as changed data.
    EXPECT_EQ(kvtest::RunTool("cmp " + Q(Image(c)) + " " + Q(copy)), 0);
}

// The suffix is built from the parameter, so the run on 4096-byte clusters ends in "c4096".
INSTANTIATE_TEST_SUITE_P(ClusterSizes, NtfsPathWrite, ::testing::ValuesIn(kClusterSizes),
                         [](const ::testing::TestParamInfo<int>& i) { return "c" + std::to_string(i.param); });

// A folder filled until its root moved down into blocks and those split
// (and the full root folder taking a 255-character name): ntfs-3g lists
// exactly the names written and opens each by name.
TEST_P(NtfsPathWrite, FolderFilledPastRootAndBlockSplits)
{
    NTFS_REQUIRE_FIXTURE();
    const int c = GetParam();
    const std::string copy = ScratchCopy(Image(c));
    const std::u16string longName = std::u16string(251, u'x') + u".txt";
    std::vector<std::string> names;
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        ASSERT_EQ(Create(d, u"full", 0, true), 0);
        // The fixed seed gives the same names in each run, so a failure can be repeated.
        std::mt19937 rng(7);
        // The index i is part of each name and keeps them unique even where the random number
        // repeats. A third of the names are long: i = 27 gives sixty times 'b' followed by "27".
        // The mix of starting letters and numbers scatters the inserts over the index instead of
        // appending at its end.
        for (int i = 0; i < 400; ++i) {
            std::string n = "file " + std::to_string(rng() % 100000) + " number " + std::to_string(i) + ".dat";
            if (i % 3 == 0)
                n = std::string(60, static_cast<char>('a' + i % 26)) + std::to_string(i);
            std::u16string w(n.begin(), n.end());
            // Sizes run from 0 to 6 bytes by index, and the reading check below works the expected
            // size out again from that same index.
            ASSERT_EQ(Create(d, u"full\\" + w, i % 7), 0) << n;
            names.push_back(n);
        }
        EXPECT_EQ(Create(d, longName, 3), 0);
        // Looks each name up in the mount that wrote it, after all the splits, to catch entries
        // that are on disk but can no longer be reached by search.
        for (const std::string& n : names)
            EXPECT_TRUE(d->FileExists(P(u"full\\" + std::u16string(n.begin(), n.end())), false)) << n;
        d->EndWrite();
    }
    ExpectConsistent(copy);
    std::string listing = Listing(copy, "/full");
    std::vector<std::string> listed;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line != "." && line != "..")
            listed.push_back(line);
    std::vector<std::string> expected = names;
    // NTFS orders names by its own upper-case rules and std::sort by byte value, so both lists are
    // sorted the same way first. The comparison then finds missing, extra and doubled names, but
    // says nothing about the listing's order.
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);
    // names[i] still stands in creation order here, which is what makes i % 7 the right size; this
    // has to run before the shuffle. Steps of 37 vary the size: indexes 0, 37 and 74 expect 0, 2
    // and 4 bytes.
    for (size_t i = 0; i < names.size(); i += 37)
        EXPECT_EQ(Cat(copy, "full/" + names[i]).size(), i % 7) << names[i];
    EXPECT_EQ(Cat(copy, kvtest::Utf8(CKString(longName.c_str()))), std::string(3, '\0'));

    // Emptied in a seeded order, checked halfway and at the end.
    std::shuffle(names.begin(), names.end(), std::mt19937(11));
    // Phase 0 deletes until 200 of the 400 names are left, phase 1 deletes the rest. Each phase
    // mounts anew, so the second starts from what the first left on disk.
    for (int phase = 0; phase < 2; ++phase) {
        const size_t stop = phase == 0 ? names.size() / 2 : 0;
        {
            MountedNtfs m(copy);
            CKDriveNTFS* d = m.Drive();
            ASSERT_NE(d, nullptr);
            d->BeginWrite();
            while (names.size() > stop) {
                // The name is dropped from the list only after its deletion succeeded, so names
                // holds what should still be on disk when the listing is compared.
                const std::string n = names.back();
                ASSERT_EQ(d->DeleteFile(P(u"full\\" + std::u16string(n.begin(), n.end())), false), 0) << n;
                names.pop_back();
            }
            // Deleting the folder succeeds only if it counts as empty, so this also shows that an
            // index which had grown into blocks is seen as empty once its last entry is gone.
            if (phase == 1) {
                EXPECT_EQ(d->DeleteFile(P(u"full"), true), 0);
            }
            d->EndWrite();
        }
        ExpectConsistent(copy);
        // The folder itself is gone now, so there is nothing left to list below it.
        if (phase == 1) {
            EXPECT_EQ(Listing(copy, "/").find("\nfull\n"), std::string::npos);
            break;
        }
        listed.clear();
        std::istringstream again(Listing(copy, "/full"));
        while (std::getline(again, line))
            if (!line.empty() && line != "." && line != "..")
                listed.push_back(line);
        expected = names;
        std::sort(expected.begin(), expected.end());
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, expected);
        // Only the tool's exit status is judged: after the shuffle an index no longer tells the
        // size its file was created with.
        for (size_t i = 0; i < names.size(); i += 23)
            EXPECT_EQ(kvtest::RunTool("ntfscat " + Q(copy) + " " + Q("full/" + names[i]) + " >/dev/null"), 0);
    }
}

// Writes the device refuses come back as errors, never as success.
TEST_P(NtfsPathWrite, RefusedWritesGiveTheirError)
{
    NTFS_REQUIRE_FIXTURE();
    const int c = GetParam();
    const std::string copy = ScratchCopy(Image(c));
    {
        MountedNtfs m(copy, "readonly");
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        // For creating, any error will do. The calls further down must give exactly 19 (write
        // protected), the device's own refusal passed through.
        EXPECT_NE(Create(d, u"new.txt", 0), 0);
        EXPECT_NE(Create(d, u"new.txt", 0, true), 0);
        EXPECT_EQ(d->DeleteFile(P(u"big.bin"), false), 19);
        std::vector<uint8_t> rec(d->GetRecordSize());
        uint16_t flags = 0, mask = 0;
        // A record that was just read is written back unchanged, so its contents give no ground
        // for a refusal and the 19 has to come from the device.
        ASSERT_EQ(d->ReadFileRecord(RecordOf(c, "small.txt"), rec.data(), true, &mask, &flags), 0);
        EXPECT_EQ(d->WriteMftRecord(RecordOf(c, "small.txt"), rec.data()), 19);
        EXPECT_TRUE(d->FileExists(P(u"small.txt"), false));
        d->EndWrite();
    }
    EXPECT_EQ(kvtest::RunTool("cmp " + Q(Image(c)) + " " + Q(copy)), 0);
}

// Writes, growth and shrinking through open files, each batch judged by the
// checkers and ntfscat; grown ranges and skipped gaps read as zeros.
TEST_P(NtfsPathWrite, WriteGrowShrinkThroughOpenFiles)
{
    NTFS_REQUIRE_FIXTURE();
    const int c = GetParam();
    const std::string copy = ScratchCopy(Image(c));
    std::mt19937 rng(5);
    // Captures the generator by reference, so each call continues the sequence and gives different
    // bytes. They take any value, zero included, so text handling that stops at a null would show.
    auto text = [&](size_t n) {
        std::string s(n, '\0');
        for (char& ch : s)
            ch = static_cast<char>(rng());
        return s;
    };
    // big.bin is read before the volume is mounted for writing; its first 1000 bytes are the
    // expected content after the shrink, and its full length gives the clusters to be freed at the
    // end.
    const std::string a = text(100), b = text(70000), big = Cat(copy, "big.bin");
    std::string w, v;
    int64_t freeBefore = 0;
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        freeBefore = d->GetFreeClusters();
        d->BeginWrite();
        ASSERT_EQ(Create(d, u"w.bin", 0), 0);
        // From here w holds what w.bin should contain and is extended along with each write.
        EXPECT_EQ(WriteAt(d, u"w.bin", 0, a), 0);
        w = a;
        // The file ends at 100 and this write starts at 10000, so bytes 100 to 9999 were never
        // written. They must read as 9900 zeros, and the file ends at 10000 + 70000 = 80000.
        EXPECT_EQ(WriteAt(d, u"w.bin", 10000, b), 0);
        w += std::string(10000 - a.size(), '\0') + b;
        ASSERT_EQ(Create(d, u"v.bin", 0), 0);
        EXPECT_EQ(WriteAt(d, u"v.bin", 0, a), 0);
        // Growing from 100 to 200000 bytes writes no data, yet the added 199900 bytes must read as
        // zeros and the first 100 must survive the growth.
        EXPECT_EQ(Resize(d, u"v.bin", 200000), 0);
        v = a + std::string(200000 - a.size(), '\0');
        EXPECT_EQ(Resize(d, u"big.bin", 1000), 0);
        uint64_t size = 0;
        KDriveFileHandle h = nullptr;
        ASSERT_EQ(d->OpenFile(P(u"w.bin"), h), 0);
        EXPECT_EQ(d->GetFileSize(h, size), 0);
        EXPECT_EQ(size, w.size());
        d->CloseFile(h);
        d->EndWrite();
        // Reads of kernel paths see the disk as written, not the listing.
        CKHandle* read = nullptr;
        CKDateTime created;
        ASSERT_EQ(d->OpenReadHandle(P(u"w.bin"), read, created), 0);
        // The caller owns the handle it gets. Since owned is declared after the mount, it is
        // destroyed before the volume goes away, and the later call for the missing file can reuse
        // the pointer variable.
        std::unique_ptr<CKHandle> owned(read);
        // EXPECT_TRUE on the comparison keeps a failure from printing 80000 random bytes, as
        // EXPECT_EQ would.
        EXPECT_TRUE(ReadHandle(*static_cast<CKHandleNTFS*>(read)) == w);
        // This is the time Create passed in; writing to the file afterwards must not move its
        // creation time.
        EXPECT_EQ(created.ToFileTime(), 133000000000000000ull);
        EXPECT_EQ(d->OpenReadHandle(P(u"gone.bin"), read, created), 2);
    }
    ExpectConsistent(copy);
    EXPECT_TRUE(Cat(copy, "w.bin") == w);
    EXPECT_TRUE(Cat(copy, "v.bin") == v);
    EXPECT_TRUE(Cat(copy, "big.bin") == big.substr(0, 1000));
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        // The parent's key carries the default stream's size.
        uint64_t ref = 0;
        std::vector<uint8_t> key;
        // Record 5 is the root folder, and the second number is the name's length in UTF-16 units.
        // The key is the $FILE_NAME value kept in the folder's index, with the file's size as 8
        // little-endian bytes at offset 48. A write that updated only the file record would leave
        // this copy stale.
        ASSERT_EQ(d->LookupName(5, u"w.bin", 5, ref, &key), 0);
        EXPECT_EQ(le::Load64(key.data() + 48), w.size());
        ASSERT_EQ(d->LookupName(5, u"big.bin", 7, ref, &key), 0);
        EXPECT_EQ(le::Load64(key.data() + 48), 1000u);
        d->BeginWrite();
        // From 80000 to 50 bytes the content becomes small enough for the record again, while the
        // other two files shrink to nothing. The deletions that follow therefore meet files that
        // have already given clusters back.
        EXPECT_EQ(Resize(d, u"w.bin", 50), 0);
        EXPECT_EQ(Resize(d, u"v.bin", 0), 0);
        EXPECT_EQ(Resize(d, u"big.bin", 0), 0);
        EXPECT_EQ(d->DeleteFile(P(u"w.bin"), false), 0);
        EXPECT_EQ(d->DeleteFile(P(u"v.bin"), false), 0);
        d->EndWrite();
    }
    ExpectConsistent(copy);
    EXPECT_EQ(Cat(copy, "big.bin"), "");
    MountedNtfs m(copy);
    ASSERT_NE(m.Drive(), nullptr);
    // w.bin and v.bin are gone, so the only gain is what big.bin held, rounded up to whole
    // clusters. With c = 4096, a length of 10000 would give (10000 + 4095) / 4096 = 3.
    EXPECT_EQ(m.Drive()->GetFreeClusters(), freeBefore + (static_cast<int64_t>(big.size()) + c - 1) / c);
}

// Streams whose plain bytes would break them, and system files, are refused
// before anything changes; a compressed one tells the user why.
TEST_P(NtfsPathWrite, SpecialStreamsRefuseWrites)
{
    NTFS_REQUIRE_FIXTURE();
    const int c = GetParam();
    const std::string copy = ScratchCopy(Image(c));
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        // Collects the messages the kernel sends. The scoped object below is declared later and so
        // is destroyed first, which ends the redirection while events still exists.
        kvtest::FakeEvents events;
        kvtest::ScopedKernelEvents scoped(&events);
        d->BeginWrite();
        // listed.bin: sparse, its $DATA spread under a list outside its record (c512 only).
        for (const std::u16string& f : {std::u16string(u"comp\\text.txt"), std::u16string(u"sparse.bin"),
                                        std::u16string(u"$MFT"), std::u16string(u"$Bitmap"),
                                        std::u16string(u"listed.bin")}) {
            // ntfs-3g compresses nothing with clusters above 4 KiB.
            if ((c > 4096 && f == u"comp\\text.txt") || (c != 512 && f == u"listed.bin"))
                continue;
            // The calls are cleared for each file, so the messages counted below belong to this
            // file alone.
            events.ClearCalls();
            EXPECT_EQ(WriteAt(d, f, 0, "x"), 5);
            EXPECT_EQ(Resize(d, f, 10), 5);
            // The write and the resize each bring up the message once, hence two equal lines for
            // the compressed file. The other files are refused with the same code but without a
            // message.
            const std::vector<std::string> expected =
                f == u"comp\\text.txt"
                    ? std::vector<std::string>(2, "Message(8, \"Compressed files can not be written in this version\")")
                    : std::vector<std::string>();
            EXPECT_EQ(events.Lines("Message"), expected) << kvtest::Utf8(CKString(f.c_str()));
        }
        d->EndWrite();
    }
    EXPECT_EQ(kvtest::RunTool("cmp " + Q(Image(c)) + " " + Q(copy)), 0);
}

// CKFile writes into the kernel's NTFS volume through the path interface.
TEST_P(NtfsPathWrite, CKFileWritesIntoTheVolume)
{
    NTFS_REQUIRE_FIXTURE();
    const int c = GetParam();
    const std::string copy = ScratchCopy(Image(c));
    std::string data(150000, '\0');
    // i * 7 alone would repeat every 256 bytes and hide pieces put in the wrong place. Adding i /
    // 251 shifts the pattern: byte 0 is 0, while byte 256 is 1792 + 1 = 1793, which is 1 in a
    // char.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 251);
    {
        CKDrives drives;
        // CKFile and CreateFolder get only a path, so the mounted volume has to be found by its
        // name through this object. It must be set before the mount and the first path call.
        SetKernelDrives(&drives);
        {
            MountedNtfs m(copy);
            ASSERT_NE(m.Drive(), nullptr);
            const CKString name = m.Drive()->GetName();
            EXPECT_EQ(CreateFolder(name + u"\\made", 0x10, CKDateTime(), CKDateTime(), CKDateTime()), 0);
            CKFile f;
            ASSERT_EQ(f.Create(name + u"\\made\\file.bin"), 0);
            // Writes 40000 bytes three times and then the remaining 30000, each following on from
            // the last. The test never calls BeginWrite, so the path interface has to see to write
            // mode itself.
            for (size_t at = 0; at < data.size(); at += 40000)
                ASSERT_EQ(f.Write(data.data() + at, static_cast<uint32_t>(std::min<size_t>(40000, data.size() - at))), 0);
            // Close is checked too, since an error reported only there would otherwise go unseen.
            EXPECT_EQ(f.Close(), 0);
            CKFile back;
            ASSERT_EQ(back.Open(name + u"\\made\\file.bin", true), 0);
            std::string read(data.size(), '\0');
            EXPECT_EQ(back.Read(read.data(), static_cast<uint32_t>(read.size())), 0);
            EXPECT_TRUE(read == data);
            back.Close();
        }
        // The mount has ended with its scope. The pointer is cleared while drives still exists, or
        // the kernel would keep the address of a destroyed object.
        SetKernelDrives(nullptr);
    }
    ExpectConsistent(copy);
    EXPECT_TRUE(Cat(copy, "made/file.bin") == data);
}

// A volume the system does not know takes its label in $VOLUME_NAME.
TEST_P(NtfsPathWrite, LabelGoesIntoVolumeName)
{
    NTFS_REQUIRE_FIXTURE();
    const int c = GetParam();
    const std::string copy = ScratchCopy(Image(c));
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->WriteVolumeLabel(CKString(u"X")), 5) << "outside write mode";
        d->BeginWrite();
        // A dot in the label gives 123, and so do 33 characters, one more than the 32 an NTFS
        // label may have. Neither may change the label.
        EXPECT_EQ(d->WriteVolumeLabel(CKString(u"a.b")), 123);
        EXPECT_EQ(d->WriteVolumeLabel(CKString(std::u16string(33, u'a').c_str())), 123);
        d->EndWrite();
        // Called after EndWrite and still expected to succeed, while WriteVolumeLabel gave 5
        // outside write mode: SetLabel has to handle write mode on its own.
        EXPECT_TRUE(d->SetLabel(CKString(u"New label 2")));
        EXPECT_EQ(kvtest::Utf8(d->GetLabel()), "New label 2");
    }
    ExpectConsistent(copy);
    std::string out;
    EXPECT_EQ(kvtest::RunTool("ntfslabel " + Q(copy), &out), 0);
    EXPECT_EQ(out, "New label 2\n");
}

// A volume restored from a saved state holds no bitmaps: write mode opens
// them again and counts the free clusters from the disk.
TEST_P(NtfsPathWrite, WritesAfterALoadedState)
{
    NTFS_REQUIRE_FIXTURE();
    const int c = GetParam();
    const std::string copy = ScratchCopy(Image(c));
    const std::string file = kvtest::ScratchDir("ntfs-write-state") + "/state.bin";
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        const int64_t free = d->GetFreeClusters();
        {
            // The inner scope closes the state file before it is opened again for reading.
            CKFile f;
            ASSERT_EQ(f.Create(kvtest::ProgramPath(file)), 0);
            ASSERT_TRUE(d->SaveState(f));
        }
        CKFile f;
        ASSERT_EQ(f.Open(kvtest::ProgramPath(file), true), 0);
        ASSERT_TRUE(d->LoadState(f));
        // Confirms that the loaded state really dropped the bitmap. Were it still there, the count
        // after BeginWrite could match without anything having been read again.
        EXPECT_EQ(d->GetBitmapHandle(), nullptr);
        d->BeginWrite();
        EXPECT_EQ(d->GetFreeClusters(), free);
        // 20000 bytes need clusters, so this allocates through the reopened bitmap, and the
        // consistency check afterwards would find clusters given out twice.
        EXPECT_EQ(Create(d, u"after state.bin", 20000), 0);
        d->EndWrite();
    }
    ExpectConsistent(copy);
    EXPECT_EQ(Cat(copy, "after state.bin"), std::string(20000, '\0'));
}

// Named streams made room for and written through an open file, as a
// copy of a file with streams does: ntfscat and the ntfs-3g mount read
// each back; the names keep the default stream's size.
TEST_P(NtfsPathWrite, NamedStreamsWrittenThroughTheFile)
{
    NTFS_REQUIRE_FIXTURE();
    const int c = GetParam();
    const std::string copy = ScratchCopy(Image(c));
    std::mt19937 rng(19);
    auto text = [&](size_t n) {
        std::string s(n, '\0');
        for (char& ch : s)
            ch = static_cast<char>(rng());
        return s;
    };
    const std::string body = text(5000), info = text(100), big = text(70000), tiny = text(10), grown = text(3000);
    int64_t ourFree = 0;
    int32_t crowded = 0;
    std::vector<std::string> crowdedData;
    int64_t freeBefore = 0;
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        freeBefore = d->GetFreeClusters();
        d->BeginWrite();
        ASSERT_EQ(Create(d, u"s.txt", body.size()), 0);
        KDriveFileHandle h = nullptr;
        ASSERT_EQ(d->OpenFile(P(u"s.txt"), h), 0);
        EXPECT_EQ(d->WriteStream(h, CKString(u""), static_cast<uint32_t>(body.size()), body.data()), 0);
        // WriteStream does not create streams: a name that has not been made yet gives 6, and
        // MakeRoomForStreams has to come first.
        EXPECT_EQ(d->WriteStream(h, CKString(u"info"), 4, "abcd"), 6) << "no such stream yet";
        // Entry 0 stands for the file's default stream and has no name. The result counts the
        // named streams that got room, so four entries give 3.
        std::vector<CKDriveNTFS::sStreamRoom> room(4);
        room[0].size = body.size();
        room[1] = {info.size(), u"info"};
        room[2] = {big.size(), u"big"};
        room[3] = {tiny.size(), u"tiny"};
        EXPECT_EQ(d->MakeRoomForStreams(h, room), 3);
        EXPECT_EQ(d->WriteStream(h, CKString(u"info"), static_cast<uint32_t>(info.size()), info.data()), 0);
        EXPECT_EQ(d->WriteStream(h, CKString(u"tiny"), static_cast<uint32_t>(tiny.size()), tiny.data()), 0);
        // Each stream keeps its own position, so three calls without a seek write 30000, 30000 and
        // 10000 bytes one after another.
        for (size_t at = 0; at < big.size(); at += 30000)
            ASSERT_EQ(d->WriteStream(h, CKString(u"big"), static_cast<uint32_t>(std::min<size_t>(30000, big.size() - at)),
                                     big.data() + at),
                      0);
        // A retried piece goes back to its position.
        EXPECT_EQ(d->SetStreamPointer(h, CKString(u"big"), 30000), 0);
        // Writes the second piece over itself. The position ends at 60000 but the stream must stay
        // 70000 bytes long, so writing inside a stream may not cut its end off.
        EXPECT_EQ(d->WriteStream(h, CKString(u"big"), 30000, big.data() + 30000), 0);
        EXPECT_EQ(d->SetStreamPointer(h, CKString(u"gone"), 0), 1);
        // Growing past the record moves a stream into clusters.
        EXPECT_EQ(d->WriteStream(h, CKString(u"info"), static_cast<uint32_t>(grown.size()), grown.data()), 0);
        EXPECT_EQ(d->WriteStream(h, CKString(u"a:b"), 1, "x"), 6);
        // The handle variable is used again for the next file, so the first file has to be closed
        // before that.
        d->CloseFile(h);
        // More streams than the record holds: room for the first ones only.
        ASSERT_EQ(Create(d, u"crowded.txt", 0), 0);
        ASSERT_EQ(d->OpenFile(P(u"crowded.txt"), h), 0);
        std::vector<CKDriveNTFS::sStreamRoom> many(21);
        // Entry 0 stays empty for the default stream. Entries 1 to 20 become "stream b" to "stream
        // u" with 3000 bytes each.
        for (size_t k = 1; k < many.size(); ++k)
            many[k] = {3000, u"stream " + std::u16string(1, static_cast<char16_t>(u'a' + k))};
        // The result says how many streams, counted from the front, got room. The exact number
        // depends on the volume, so the test asks only for more than none and fewer than all 20.
        crowded = d->MakeRoomForStreams(h, many);
        EXPECT_GT(crowded, 0);
        EXPECT_LT(crowded, 20);
        // Stream k belongs to entry k of the list but to crowdedData[k - 1], because the default
        // stream in entry 0 has no data here.
        for (int k = 1; k <= crowded; ++k) {
            const std::string v = text(3000);
            crowdedData.push_back(v);
            EXPECT_EQ(d->WriteStream(h, CKString(many[static_cast<size_t>(k)].name.c_str()), 3000, v.data()), 0);
        }
        // The first stream that got no room must not exist at all, not even as an empty one, so
        // writing to it gives 6.
        EXPECT_EQ(d->WriteStream(h, CKString(many[static_cast<size_t>(crowded) + 1].name.c_str()), 1, "x"), 6);
        d->CloseFile(h);
        uint64_t ref = 0;
        std::vector<uint8_t> key;
        ASSERT_EQ(d->LookupName(5, u"s.txt", 5, ref, &key), 0);
        // The root's index entry must still show 5000, the size of the default stream, although
        // the named streams are larger and were written later.
        EXPECT_EQ(le::Load64(key.data() + 48), body.size());
        d->EndWrite();
        ourFree = d->GetFreeClusters();
    }
    ExpectConsistent(copy);
    EXPECT_TRUE(Cat(copy, "s.txt") == body);
    // info was written twice without a seek, so the second write was appended: 100 + 3000 = 3100
    // bytes are expected.
    const std::map<std::string, std::string> streams = {{"info", info + grown}, {"big", big}, {"tiny", tiny}};
    for (const auto& s : streams) {
        std::string out;
        // 0x80 is the type of the $DATA attribute and -n picks the stream by its name.
        EXPECT_EQ(kvtest::RunTool("ntfscat -a 0x80 -n " + s.first + " " + Q(copy) + " s.txt", &out), 0);
        EXPECT_TRUE(out == s.second) << s.first << ": " << out.size() << " bytes";
    }
    for (int k = 1; k <= crowded; ++k) {
        std::string out;
        const std::string n = std::string("stream ") + static_cast<char>('a' + k);
        EXPECT_EQ(kvtest::RunTool("ntfscat -a 0x80 -n " + Q(n) + " " + Q(copy) + " crowded.txt", &out), 0);
        EXPECT_TRUE(out == crowdedData[static_cast<size_t>(k - 1)]) << n;
    }
    const std::string dir = kvtest::ScratchDir("ntfs-streams-mount");
    // The mount needs /dev/fuse; where it is missing or the mount fails, this part is skipped and
    // ntfscat remains the judge. With streams_interface=windows a stream opens as "file:stream".
    if (kvtest::RunTool("test -c /dev/fuse && ntfs-3g -o ro,streams_interface=windows " + Q(copy) + " " + Q(dir)) == 0) {
        for (const auto& s : streams) {
            std::string out;
            EXPECT_EQ(kvtest::RunTool("cat " + Q(dir + "/s.txt:" + s.first), &out), 0);
            EXPECT_TRUE(out == s.second) << s.first;
        }
        kvtest::RunTool("umount " + Q(dir));
    }
    // A negative result means that no count could be had, and the comparison is left out.
    // Otherwise ntfs-3g has to count the same free clusters as the kernel did after writing.
    const int64_t fuse = FuseFreeClusters(copy);
    if (fuse >= 0) {
        EXPECT_EQ(fuse, ourFree);
    }
    // Deleting the files gives back every stream's clusters.
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        EXPECT_EQ(d->DeleteFile(P(u"s.txt"), false), 0);
        EXPECT_EQ(d->DeleteFile(P(u"crowded.txt"), false), 0);
        d->EndWrite();
        EXPECT_EQ(d->GetFreeClusters(), freeBefore);
    }
    ExpectConsistent(copy);
}

// Two files appended to in turns, a cluster at a time, fragment into one
// run per piece until their run lists no longer fit their records: the
// runs spread over extension records under an $ATTRIBUTE_LIST, and the
// files still grow and shrink there. ntfscat walks every run.
TEST_P(NtfsPathWrite, FragmentedFilesSpreadOverExtensionRecords)
{
    NTFS_REQUIRE_FIXTURE();
    const int c = GetParam();
    const std::string copy = ScratchCopy(Image(c));
    std::mt19937 rng(23);
    std::string content[2];
    int64_t ourFree = 0;
    const std::u16string names[2] = {u"frag a.bin", u"frag b.bin"};
    // Fewer pieces for the largest clusters keep the data in bounds: 2 * 300 * 65536 is about 39
    // MB, against 2 * 450 * 4096, about 3.7 MB.
    const int pieces = c >= 65536 ? 300 : 450;
    int64_t freeBefore = 0;
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        freeBefore = d->GetFreeClusters();
        d->BeginWrite();
        ASSERT_EQ(Create(d, names[0], 0), 0);
        ASSERT_EQ(Create(d, names[1], 0), 0);
        // Even steps append to the first file and odd steps to the second, one cluster each at the
        // current end. The next cluster on disk is thus usually taken by the other file, which
        // keeps the runs from joining.
        for (int i = 0; i < 2 * pieces; ++i) {
            const int k = i % 2;
            std::string piece(static_cast<size_t>(c), '\0');
            for (char& ch : piece)
                ch = static_cast<char>(rng());
            ASSERT_EQ(WriteAt(d, names[k], content[k].size(), piece), 0) << i;
            content[k] += piece;
        }
        for (int k = 0; k < 2; ++k) {
            uint64_t ref = 0;
            ASSERT_EQ(d->LookupName(5, names[k].data(), 10, ref, nullptr), 0);
            std::vector<uint8_t> rec(d->GetRecordSize());
            uint16_t flags = 0, mask = 0;
            // The low 48 bits of a file reference are the record number and the top 16 a sequence
            // number, so 0x0003000000000040 means record 0x40. Passing the whole value would ask
            // for a record far beyond the table.
            ASSERT_EQ(d->ReadFileRecord(static_cast<int64_t>(ref & 0xFFFFFFFFFFFFull), rec.data(), true, &mask, &flags), 0);
            // The precondition of all that follows: without an attribute list in the base record
            // the runs still fit there, and the test would not reach the extension records.
            EXPECT_NE(ntfs::FindAttributeOffset(rec.data(), d->GetRecordSize(), ntfs::kAttributeList), 0u) << k;
        }
        // Shrunk and grown again, and rewritten in the middle.
        EXPECT_EQ(Resize(d, names[1], content[1].size() / 3), 0);
        content[1].resize(content[1].size() / 3);
        // Three clusters and 17 bytes, 12305 at c = 4096. Both piece counts divide by three, so
        // the write starts on a cluster boundary and ends inside a cluster.
        std::string tail(static_cast<size_t>(3 * c + 17), 't');
        EXPECT_EQ(WriteAt(d, names[1], content[1].size(), tail), 0);
        content[1] += tail;
        // Six bytes starting 3 bytes into the sixth cluster, at 20483 for c = 4096. The write must
        // keep the bytes around it and leave the size alone.
        EXPECT_EQ(WriteAt(d, names[0], 5 * static_cast<uint64_t>(c) + 3, "middle"), 0);
        content[0].replace(5 * static_cast<size_t>(c) + 3, 6, "middle");
        uint64_t size = 0;
        KDriveFileHandle h = nullptr;
        ASSERT_EQ(d->OpenFile(P(names[1]), h), 0);
        EXPECT_EQ(d->GetFileSize(h, size), 0);
        EXPECT_EQ(size, content[1].size());
        d->CloseFile(h);
        d->EndWrite();
        ourFree = d->GetFreeClusters();
    }
    ExpectConsistent(copy);
    EXPECT_TRUE(Cat(copy, "frag a.bin") == content[0]);
    EXPECT_TRUE(Cat(copy, "frag b.bin") == content[1]);
    {
        MountedNtfs m(copy);
        ASSERT_NE(m.Drive(), nullptr);
        EXPECT_EQ(m.Drive()->GetFreeClusters(), ourFree);
        CKHandle* read = nullptr;
        CKDateTime created;
        ASSERT_EQ(m.Drive()->OpenReadHandle(P(names[0]), read, created), 0);
        std::unique_ptr<CKHandle> owned(read);
        // ntfscat has judged the same content above; here the kernel's own reader has to follow
        // the runs across the extension records.
        EXPECT_TRUE(ReadHandle(*static_cast<CKHandleNTFS*>(read)) == content[0]);
    }
    const int64_t fuse = FuseFreeClusters(copy);
    if (fuse >= 0) {
        EXPECT_EQ(fuse, ourFree);
    }
    // Deleted, they give back their clusters and extension records.
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        const int64_t records = d->GetFreeMftRecords();
        d->BeginWrite();
        EXPECT_EQ(d->DeleteFile(P(names[0]), false), 0);
        EXPECT_EQ(d->DeleteFile(P(names[1]), false), 0);
        d->EndWrite();
        EXPECT_EQ(d->GetFreeClusters(), freeBefore);
        if (records >= 0) {
            // The two files' own records account for 2. Only a gain above that shows that
            // extension records were freed as well. A negative count means it is not known, and
            // the check is left out.
            EXPECT_GT(d->GetFreeMftRecords(), records + 2);
        }
    }
    ExpectConsistent(copy);
    const int64_t fuseAfter = FuseFreeClusters(copy);
    if (fuseAfter >= 0) {
        EXPECT_EQ(fuseAfter, freeBefore);
    }
}

// A bad sector under the record a new file would take: the create gives
// the device's error, never 0, and what it took goes back: only that free
// record's other sector may hold what was written.
TEST_P(NtfsPathWrite, FailedRecordWriteGivesItsError)
{
    NTFS_REQUIRE_FIXTURE();
    const int c = GetParam();
    const std::string copy = ScratchCopy(Image(c));
    int64_t sector = -1;
    uint32_t recordSize = 0;
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        recordSize = d->GetRecordSize();
        // The $MFT bitmap has one bit per record, so the search for a free cluster finds a free
        // record here. It starts at 24, past the records NTFS keeps for itself, and foretells the
        // one the create will take.
        const int64_t next = d->GetMftBitmapHandle()->FindFirstFreeCluster(24, d->GetRecordCount() - 1);
        ASSERT_GE(next, 24) << "the fixture has a free record";
        // Turns the record number into a sector within $MFT and then into one on the volume.
        // Record 64 at 1024 bytes a record starts at sector 64 * 1024 / 512 = 128 of the stream.
        sector = d->GetMftHandle()->StreamToVolumeSector(next * d->GetRecordSize() / 512);
        ASSERT_GE(sector, 0);
        // Only the record's first sector is made bad, and only after mounting, so that opening the
        // volume does not run into it.
        ASSERT_TRUE(DeviceMap::AddLines("bad disk0 " + std::to_string(sector) + " 23\n")) << DeviceMap::LastError();
        const int64_t free = d->GetFreeClusters();
        d->BeginWrite();
        // All three attempts must fail on the same record, which works only if each one gives the
        // record back. The second also takes clusters for 100000 bytes, and the free count below
        // shows that they were returned.
        EXPECT_NE(Create(d, u"lost.txt", 0), 0);
        EXPECT_NE(Create(d, u"lost.bin", 100000), 0);
        EXPECT_NE(Create(d, u"lost", 0, true), 0);
        EXPECT_FALSE(d->FileExists(P(u"lost.bin"), false));
        EXPECT_EQ(d->GetFreeClusters(), free);
        d->EndWrite();
    }
    std::string out;
    // The exit status is ignored on purpose, since differences are allowed. cmp -l prints a line
    // for each differing byte, with its position first.
    kvtest::RunTool("cmp -l " + Q(Image(c)) + " " + Q(copy), &out);
    std::istringstream in(out);
    uint64_t at = 0;
    std::string rest;
    // Reads the position and skips the two byte values after it. cmp counts from 1, hence at - 1.
    // With sector 128 and 1024-byte records, changes are allowed only from byte 65536 to 66559.
    while (in >> at && std::getline(in, rest)) {
        EXPECT_GE(at - 1, static_cast<uint64_t>(sector) * 512) << "byte " << at - 1 << " changed";
        EXPECT_LT(at - 1, static_cast<uint64_t>(sector) * 512 + recordSize) << "byte " << at - 1 << " changed";
    }
    ExpectConsistent(copy);
}

// Free space left in single clusters between the runs of another file: a
// new file of that size takes them all, its runs spread over extension
// records, and reads as zeros. (Not on c512: its free space is already in
// thousands of pieces, more than an attribute list kept inside the base
// record can name.)
class NtfsPiecesWrite : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(ClusterSizes, NtfsPiecesWrite, ::testing::Values(4096, 65536),
                         [](const ::testing::TestParamInfo<int>& i) { return "c" + std::to_string(i.param); });

TEST_P(NtfsPiecesWrite, CreateIntoFreeSpaceInPieces)
{
    NTFS_REQUIRE_FIXTURE();
    const int c = GetParam();
    const std::string copy = ScratchCopy(Image(c));
    const int pieces = 300;
    int64_t ourFree = 0;
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        ASSERT_EQ(Create(d, u"keep.bin", 0), 0);
        ASSERT_EQ(Create(d, u"gone.bin", 0), 0);
        const std::string piece(static_cast<size_t>(c), 'k');
        // Single clusters go to the two files in turns, each at the offset i / 2 clusters: i = 5
        // writes the third cluster of gone.bin. Deleting that file later leaves holes between the
        // clusters of keep.bin.
        for (int i = 0; i < 2 * pieces; ++i)
            ASSERT_EQ(WriteAt(d, i % 2 == 0 ? u"keep.bin" : u"gone.bin", static_cast<uint64_t>(i / 2) * c, piece), 0);
        // Everything else taken, then the holes opened.
        const int64_t rest = d->GetFreeClusters() - d->GetReservedClusters() - 4;
        ASSERT_GT(rest, 0);
        const int64_t freeBefore = d->GetFreeClusters();
        const uint16_t e = Create(d, u"rest.bin", static_cast<uint64_t>(rest) * c);
        ASSERT_EQ(e, 0);
        // The count may fall by more than rest, because the new file can need clusters for its own
        // bookkeeping as well.
        EXPECT_LE(d->GetFreeClusters(), freeBefore - rest);
        ASSERT_EQ(d->DeleteFile(P(u"gone.bin"), false), 0);
        // 290 clusters less 123 bytes, 1187717 at c = 4096. That takes 290 of the 300 holes and
        // leaves the last cluster partly used, so the exact size has to be kept apart from the
        // allocated one.
        const uint64_t size = static_cast<uint64_t>(pieces - 10) * c - 123;
        EXPECT_EQ(Create(d, u"holes.bin", size), 0);
        KDriveFileHandle h = nullptr;
        ASSERT_EQ(d->OpenFile(P(u"holes.bin"), h), 0);
        uint64_t got = 0;
        EXPECT_EQ(d->GetFileSize(h, got), 0);
        EXPECT_EQ(got, size);
        d->CloseFile(h);
        uint64_t ref = 0;
        std::vector<uint8_t> key;
        ASSERT_EQ(d->LookupName(5, u"holes.bin", 9, ref, &key), 0);
        EXPECT_EQ(le::Load64(key.data() + 48), size);
        std::vector<uint8_t> rec(d->GetRecordSize());
        uint16_t flags = 0, mask = 0;
        ASSERT_EQ(d->ReadFileRecord(static_cast<int64_t>(ref & 0xFFFFFFFFFFFFull), rec.data(), true, &mask, &flags), 0);
        EXPECT_NE(ntfs::FindAttributeOffset(rec.data(), d->GetRecordSize(), ntfs::kAttributeList), 0u);
        d->EndWrite();
        ourFree = d->GetFreeClusters();
    }
    ExpectConsistent(copy);
    const std::string holes = Cat(copy, "holes.bin");
    EXPECT_EQ(holes.size(), static_cast<size_t>(pieces - 10) * c - 123);
    // The holes held the letter 'k' from gone.bin, so a cluster handed over without being cleared
    // would be found here.
    EXPECT_EQ(holes.find_first_not_of('\0'), std::string::npos);
    // The neighbouring file has to come through unchanged: clearing one cluster too many would put
    // zeros into it.
    EXPECT_EQ(Cat(copy, "keep.bin"), std::string(static_cast<size_t>(pieces) * c, 'k'));
    const int64_t fuse = FuseFreeClusters(copy);
    if (fuse >= 0) {
        EXPECT_EQ(fuse, ourFree);
    }
}

// A resident file grown past the free space moves into a cluster first,
// then finds no room: the refusal gives that cluster back as well.
TEST_P(NtfsPathWrite, FailedGrowthGivesBackItsClusters)
{
    NTFS_REQUIRE_FIXTURE();
    const int c = GetParam();
    const std::string copy = ScratchCopy(Image(c));
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        const int64_t free = d->GetFreeClusters();
        // One cluster more than the volume has free, so the growth cannot succeed wherever the
        // clusters lie.
        const uint64_t tooBig = static_cast<uint64_t>(free + 1) * c;
        EXPECT_EQ(Resize(d, u"small.txt", tooBig), 112);
        // The offset lies far past the end of the file, so even a single byte needs the whole gap
        // allocated and fails with the same code.
        EXPECT_EQ(WriteAt(d, u"small.txt", tooBig, "x"), 112);
        EXPECT_EQ(d->GetFreeClusters(), free);
        d->EndWrite();
    }
    ExpectConsistent(copy);
    // The old text has to be intact after both refusals, whether it ended up in the record or in a
    // cluster.
    EXPECT_EQ(Cat(copy, "small.txt"), "small resident\n");
}
