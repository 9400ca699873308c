// Volumes filled through the path interface until the $MFT and its bitmap
// grow, the $MFT into further runs where file data sits behind it, and a
// folder's index past a hundred blocks (and to 8,000 files); judged by ntfsfix, ntfsresize,
// ntfsls, ntfscat and ntfsinfo; our free count against df on the ntfs-3g
// mount of what we wrote.
#include "NtfsTestSupport.h"

#include "kernel/base/CKDateTime.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "tests/support/ImageFiles.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace ntfstest;

namespace {

std::string Q(const std::string& s) { return kvtest::ShellQuote(s); }

CKString P(const std::string& s)
{
    const std::u16string w(s.begin(), s.end());
    return CKString((u"C:\\" + w).c_str());
}

uint16_t Create(CKDriveNTFS* d, const std::string& path, uint64_t size, bool folder = false)
{
    CKDateTime t;
    t.FromFileTime(133000000000000000ull);
    return d->CreateFile(P(path), size, folder ? 0x10 : 0x20, t, t, t);
}

// The runs ntfsinfo lists for an attribute (its first one of the type) of
// a file: what is "-i N" or "-F PATH", attribute "$DATA" or the like.
int RunsListed(const std::string& image, const std::string& what, const std::string& attribute)
{
    std::string out;
    EXPECT_EQ(kvtest::RunTool("ntfsinfo -v " + what + " " + Q(image) + " 2>&1", &out), 0) << out;
    std::istringstream in(out.substr(std::min(out.size(), out.find("Dumping attribute " + attribute + " "))));
    std::string line;
    int runs = 0;
    bool inList = false;
    while (std::getline(in, line)) {
        if (line.find("Runlist:") != std::string::npos) {
            inList = true;
            continue;
        }
        if (!inList)
            continue;
        std::istringstream fields(line);
        std::string vcn, lcn, length;
        if (!(fields >> vcn >> lcn >> length) || vcn.rfind("0x", 0) != 0)
            break;
        ++runs;
    }
    return runs;
}

} // namespace

// With 512-byte clusters one bitmap cluster holds 4,096 records: enough
// files make the $MFT and its bitmap grow past it. A record freed and
// taken again carries a higher sequence number.
TEST(NtfsGrowth, MftAndItsBitmapGrowPastOneCluster)
{
    NTFS_REQUIRE_FIXTURE();
    const std::string copy = ScratchCopy(Image(512));
    const int kFolders = 6;
    std::vector<std::vector<std::string>> names(kFolders);
    int64_t reused = -1;
    uint16_t oldSequence = 0;
    int64_t ourFree = 0;
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        const int64_t bitmapBytes = d->GetMftBitmapHandle()->GetDataSize();
        ASSERT_LE(bitmapBytes, 512) << "the fixture's MFT bitmap already spans clusters";
        d->BeginWrite();
        for (int f = 0; f < kFolders; ++f)
            ASSERT_EQ(Create(d, "g" + std::to_string(f), 0, true), 0);
        for (int i = 0; d->GetRecordCount() <= 4096 + 64; ++i) {
            ASSERT_LT(i, 6000) << "the MFT does not grow";
            const std::string n = "file " + std::to_string(i) + ".txt";
            ASSERT_EQ(Create(d, "g" + std::to_string(i % kFolders) + "\\" + n, i % 9 == 0 ? 1500 : i % 50), 0) << n;
            names[i % kFolders].push_back(n);
        }
        EXPECT_GT(d->GetMftBitmapHandle()->GetDataSize(), 512);
        // A record freed goes to the next file with its sequence raised.
        const std::string victim = "g3\\" + names[3][100];
        uint64_t ref = 0;
        std::vector<uint8_t> key;
        ASSERT_EQ(d->LookupName(5, u"g3", 2, ref, nullptr), 0);
        const int64_t g3 = static_cast<int64_t>(ref & 0xFFFFFFFFFFFFull);
        const std::u16string w(names[3][100].begin(), names[3][100].end());
        ASSERT_EQ(d->LookupName(g3, w.data(), static_cast<uint32_t>(w.size()), ref, nullptr), 0);
        reused = static_cast<int64_t>(ref & 0xFFFFFFFFFFFFull);
        oldSequence = static_cast<uint16_t>(ref >> 48);
        ASSERT_EQ(d->DeleteFile(P(victim), false), 0);
        names[3].erase(names[3].begin() + 100);
        ASSERT_EQ(Create(d, "g3\\reborn.txt", 10), 0);
        names[3].push_back("reborn.txt");
        ASSERT_EQ(d->LookupName(g3, u"reborn.txt", 10, ref, nullptr), 0);
        EXPECT_EQ(static_cast<int64_t>(ref & 0xFFFFFFFFFFFFull), reused);
        EXPECT_EQ(static_cast<uint16_t>(ref >> 48), oldSequence + 1);
        d->EndWrite();
        ourFree = d->GetFreeClusters();
    }
    ExpectConsistent(copy);
    for (int f = 0; f < kFolders; ++f) {
        ExpectListed(copy, "/g" + std::to_string(f), names[static_cast<size_t>(f)]);
    }
    std::string out;
    ASSERT_EQ(kvtest::RunTool("ntfsinfo -i " + std::to_string(reused) + " " + Q(copy) + " 2>&1", &out), 0) << out;
    EXPECT_EQ(ToolValue(out, "MFT Record Seq. Numb."), std::to_string(oldSequence + 1) + " (0x" +
                                                          [](int v) { std::ostringstream s; s << std::hex << v; return s.str(); }(oldSequence + 1) + ")");
    std::string cat;
    EXPECT_EQ(kvtest::RunTool("ntfscat " + Q(copy) + " g3/reborn.txt", &cat), 0);
    EXPECT_EQ(cat, std::string(10, '\0'));
    MountedNtfs m(copy);
    ASSERT_NE(m.Drive(), nullptr);
    EXPECT_EQ(m.Drive()->GetFreeClusters(), ourFree);
    const int64_t fuse = FuseFreeClusters(copy);
    if (fuse >= 0) {
        EXPECT_EQ(fuse, ourFree);
    }
}

// A volume whose $MFT has file data right behind it: the $MFT goes on in
// further runs elsewhere (its record, bitmap and $MFTMirr kept right), and
// ntfs-3g reads every file written, the one behind the $MFT untouched.
TEST(NtfsGrowth, MftGoesOnInFurtherRuns)
{
    NTFS_REQUIRE_FIXTURE();
    const std::string copy = ScratchCopy(Fixture("behind.img"));
    auto content = [](int i) {
        std::string s;
        while (s.size() < 5000)
            s += "file " + std::to_string(i) + " of the fill; ";
        return s.substr(0, 5000);
    };
    std::vector<std::string> names;
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        CKHandleNTFS* mft = d->GetMftHandle();
        ASSERT_EQ(mft->GetRunCount(), 1u);
        const sDataRun first = mft->GetRun(0);
        ASSERT_EQ(d->GetBitmapHandle()->FindFirstFreeCluster(first.start + first.count, first.start + first.count), -1)
            << "the fixture left the cluster behind the $MFT free";
        d->BeginWrite();
        ASSERT_EQ(Create(d, "fill", 0, true), 0);
        // Until the $MFT has three runs, and a step of records more.
        int after = -1;
        for (int i = 0; after < 0 || i < after; ++i) {
            ASSERT_LT(i, 2000) << "the $MFT does not go on past " << mft->GetRunCount() << " run(s)";
            const std::string n = "fill\\file " + std::to_string(i) + ".bin";
            ASSERT_EQ(Create(d, n, 0), 0) << n;
            const std::u16string w(n.begin(), n.end());
            ASSERT_EQ(WriteAt(d, w, 0, content(i)), 0) << n;
            names.push_back("file " + std::to_string(i) + ".bin");
            if (after < 0 && mft->GetRunCount() >= 3)
                after = i + 40;
        }
        EXPECT_EQ(mft->GetRun(0).start, first.start);
        EXPECT_EQ(mft->GetRun(0).count, first.count);
        d->EndWrite();
    }
    ExpectConsistent(copy);
    EXPECT_GE(RunsListed(copy, "-i 0", "$DATA"), 3);
    ExpectListed(copy, "/fill", names);
    for (size_t i = 0; i < names.size(); i += 29) {
        std::string cat;
        EXPECT_EQ(kvtest::RunTool("ntfscat " + Q(copy) + " " + Q("fill/" + names[i]), &cat), 0);
        EXPECT_EQ(cat, content(static_cast<int>(i))) << names[i];
    }
    std::string behind;
    EXPECT_EQ(kvtest::RunTool("ntfscat " + Q(copy) + " behind.bin", &behind), 0);
    EXPECT_EQ(behind, Bytes(Fixture("behind.bin.data")));
    // Read back by our own mount too: every record of the later runs.
    MountedNtfs m(copy);
    ASSERT_NE(m.Drive(), nullptr);
    EXPECT_GE(m.Drive()->GetMftHandle()->GetRunCount(), 3u);
    for (size_t i = 0; i < names.size(); i += 13) {
        EXPECT_TRUE(m.Drive()->FileExists(P("fill\\" + names[i]), false)) << names[i];
    }
}

// A folder filled with long names while each file's data takes the
// clusters behind the index block just added: the index allocation grows
// in few runs, so the folder's record never runs out of room for them.
TEST(NtfsGrowth, FolderIndexGrowsInFewRuns)
{
    NTFS_REQUIRE_FIXTURE();
    const std::string copy = ScratchCopy(Image(4096));
    std::vector<std::string> names;
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        ASSERT_EQ(Create(d, "long", 0, true), 0);
        for (int i = 0; i < 700; ++i) {
            const std::string n = std::to_string(i * 7919 % 700) + " " + std::string(240, 'y');
            ASSERT_EQ(Create(d, "long\\" + n, 3000), 0) << i;
            names.push_back(n);
        }
        d->EndWrite();
    }
    ExpectConsistent(copy);
    ExpectListed(copy, "/long", names);
    // A run per block would be about 100 of them.
    const int runs = RunsListed(copy, "-F /long", "$INDEX_ALLOCATION");
    EXPECT_GE(runs, 1);
    EXPECT_LE(runs, 16);
}

// 8,000 files of 5,000 bytes into one folder of a fresh 400 MiB volume,
// each created empty and then written as a copy does: every file goes in
// (the volume is far from full), and ntfs-3g lists every one.
TEST(NtfsGrowth, EightThousandSmallFilesInOneFolder)
{
    NTFS_REQUIRE_FIXTURE();
    const std::string copy = ScratchCopy(Fixture("fresh.img"));
    constexpr int kFiles = 8000;
    auto content = [](int n) {
        std::string s(5000, '\0');
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<char>((n * 7 + i) % 251);
        return s;
    };
    std::vector<std::string> names;
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        ASSERT_EQ(Create(d, "fill", 0, true), 0);
        for (int i = 0; i < kFiles; ++i) {
            const std::string n = "file " + std::to_string(i) + ".bin";
            ASSERT_EQ(Create(d, "fill\\" + n, 0), 0) << n << " (" << d->GetFreeClusters() << " clusters free)";
            const std::u16string w(n.begin(), n.end());
            ASSERT_EQ(WriteAt(d, u"fill\\" + w, 0, content(i)), 0) << n;
            names.push_back(n);
        }
        d->EndWrite();
    }
    ExpectConsistent(copy);
    ExpectListed(copy, "/fill", names);
    for (int i : {0, 3302, 3303, 5555, kFiles - 1}) {
        std::string cat;
        EXPECT_EQ(kvtest::RunTool("ntfscat " + Q(copy) + " " + Q("fill/file " + std::to_string(i) + ".bin"), &cat), 0);
        EXPECT_EQ(cat, content(i)) << i;
    }
}

// Record 0's $BITMAP telling an allocated size past its one cluster (2^61
// bytes, as a damaged record may; ntfs-3g no longer reads the volume):
// files go in while the $MFT has free records, the $MFT does not grow past
// them (the create that needs it fails), nothing overflows (UBSan), and
// the kernel lists every file made before it.
TEST(NtfsGrowth, MftBitmapAllocatedPastItsRunsDoesNotGrow)
{
    NTFS_REQUIRE_FIXTURE();
    const std::string copy = ScratchCopy(Image(4096));
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        const uint64_t recordAt = RecordAt(d, ntfs::kMftRecord);
        std::string raw = ReadPiece(copy, recordAt, d->GetRecordSize());
        std::vector<uint8_t> image(raw.begin(), raw.end());
        ntfs::ApplyFixups(image.data(), d->GetRecordSize());
        const uint32_t at = ntfs::FindAttributeOffset(image.data(), d->GetRecordSize(), ntfs::kBitmap);
        ASSERT_NE(at, 0u);
        ASSERT_EQ(image[at + ntfs::kAttrNonResident], 1);
        const uint32_t field = at + ntfs::kAttrAllocatedSize;
        ASSERT_LT(field % 512 + 8, 510u) << "a fixup's byte";
        WritePiece(copy, recordAt + field, std::string("\0\0\0\0\0\0\0\x20", 8));
    }
    std::vector<std::string> made;
    uint16_t e = 0;
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        for (int i = 0; i < 200 && e == 0; ++i) {
            const std::string n = "file " + std::to_string(i) + ".bin";
            if ((e = Create(d, n, 100)) == 0)
                made.push_back(n);
        }
        d->EndWrite();
    }
    EXPECT_NE(e, 0) << "the $MFT grew";
    EXPECT_FALSE(made.empty());
    const std::set<std::string> listed = KernelPaths(copy);
    for (const std::string& n : made)
        EXPECT_EQ(listed.count("/" + n), 1u) << n;
}

namespace {

// A name of 124 characters: its number, then z's.
std::string LongName(int i)
{
    std::string n = std::to_string(i) + " ";
    return n + std::string(124 - n.size(), 'z');
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string Content(int i)
{
    std::string s;
    while (s.size() < 5000)
        s += "bytes of file " + std::to_string(i) + "; ";
    return s.substr(0, 5000);
}

// Every name is among those ntfsls lists in the folder, and the folder
// holds count names.
void ExpectAmongListed(const std::string& image, const std::string& folder, const std::vector<std::string>& names,
                       size_t count)
{
    const std::vector<std::string> listed = ListedNames(image, folder);
    EXPECT_EQ(listed.size(), count) << folder;
    std::vector<std::string> missing;
    for (const std::string& n : names)
        if (!std::binary_search(listed.begin(), listed.end(), n))
            missing.push_back(n);
    EXPECT_TRUE(missing.empty()) << missing.size() << " names missing, the first " << missing.front();
}

void ExpectContent(const std::string& image, const std::string& path, const std::string& bytes)
{
    std::string cat;
    EXPECT_EQ(kvtest::RunTool("ntfscat " + Q(image) + " " + Q(path), &cat), 0) << path;
    EXPECT_EQ(cat, bytes) << path;
}

} // namespace

// Files of 5,000 bytes with names of 124 characters made in the root of a
// fresh 400 MiB volume: the root's record fills with its index's keys, runs
// and bitmap, and the index moves its root down and goes on.
TEST(NtfsGrowth, RootTakesLongNamesPastItsRecord)
{
    NTFS_REQUIRE_FIXTURE();
    const std::string copy = ScratchCopy(Fixture("fresh.img"));
    constexpr int kFiles = 8000;
    std::vector<std::string> names;
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        for (int i = 0; i < kFiles; ++i) {
            const std::string n = LongName(i);
            ASSERT_EQ(Create(d, n, 5000), 0) << i << " (" << d->GetFreeClusters() << " clusters free)";
            if (i % 997 == 0) {
                ASSERT_EQ(WriteAt(d, Wide(n), 0, Content(i)), 0) << n;
            }
            names.push_back(n);
        }
        d->EndWrite();
    }
    ExpectConsistent(copy);
    ExpectAmongListed(copy, "/", names, names.size() + ListedNames(Fixture("fresh.img"), "/").size());
    for (int i = 0; i < kFiles; i += 997) {
        ExpectContent(copy, names[static_cast<size_t>(i)], Content(i));
    }
}

// A folder of 8,000 long names ntfs-3g made, four levels deep with its
// root, runs and bitmap in extension records: new names everywhere in its
// order go in, and so does each inner key's name once it is deleted.
TEST(NtfsGrowth, DeepIndexTakesNamesAndDeletedInnerKeys)
{
    NTFS_REQUIRE_FIXTURE();
    const std::string copy = ScratchCopy(Fixture("deep.img"));
    const std::string stem(110, 'n');
    std::vector<std::string> added;
    std::vector<std::string> gone;
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        // 20 places in the order, 15 names at each: their blocks split.
        for (int i = 0; i < 20; ++i) {
            for (int k = 0; k < 15; ++k) {
                const std::string n = stem + " " + std::to_string(1 + i * 421) + " new " + std::to_string(k);
                ASSERT_EQ(Create(d, "deep\\" + n, 0), 0) << n << " (" << d->GetFreeClusters() << " clusters free)";
                added.push_back(n);
            }
        }
        // The root's keys, deleted and made again: each time another key
        // takes the deleted one's place in the root.
        for (int round = 0; round < 3; ++round) {
            const std::vector<std::string> keys = RootKeys(d, u"deep").names;
            ASSERT_FALSE(keys.empty());
            const std::string& n = keys.front();
            ASSERT_EQ(d->DeleteFile(P("deep\\" + n), false), 0) << n;
            ASSERT_EQ(Create(d, "deep\\" + n, 0), 0) << n;
            const std::string& other = keys.back();
            ASSERT_EQ(d->DeleteFile(P("deep\\" + other), false), 0) << other;
            gone.push_back(other);
        }
        d->EndWrite();
    }
    ExpectConsistent(copy);
    std::vector<std::string> expected = added;
    for (int i = 1; i <= 8000; ++i)
        expected.push_back(stem + " " + std::to_string(i));
    for (const std::string& n : gone)
        expected.erase(std::remove(expected.begin(), expected.end(), n), expected.end());
    ExpectAmongListed(copy, "/deep", expected, expected.size());
}

// A volume ntfs-3g filled with files of 4 KiB and then freed every other
// one of: its free space lies in holes of 8 clusters, and its root's
// index goes on in extension records. Empty files with long names (every
// 300th with 5,000 bytes) go into the root until the volume is full: the
// root's index and the $MFT spread into extension records as their runs
// fill their records (the $MFT's into records its first run holds), and
// disk full comes only when no clusters are left.
TEST(NtfsGrowth, VolumeOfHolesFillsToItsLastClusters)
{
    NTFS_REQUIRE_FIXTURE();
    const std::string copy = ScratchCopy(Fixture("holes.img"));
    std::vector<std::string> names;
    std::istringstream kept(Bytes(Fixture("holes.names")));
    for (std::string line; std::getline(kept, line);)
        names.push_back(line);
    ASSERT_GT(names.size(), 1000u);
    const size_t before = names.size();
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        for (int i = 0;; ++i) {
            ASSERT_LT(i, 20000);
            const std::string n = LongName(i);
            const uint16_t e = Create(d, n, 0);
            if (e != 0) {
                EXPECT_EQ(e, 112) << n;
                EXPECT_LT(d->GetFreeClusters() * d->GetClusterSize(), 65536) << "refused at " << i;
                break;
            }
            if (i % 300 == 0) {
                ASSERT_EQ(WriteAt(d, Wide(n), 0, Content(i)), 0) << n;
            }
            names.push_back(n);
        }
        d->EndWrite();
    }
    EXPECT_GT(names.size() - before, 4000u);
    ExpectConsistent(copy);
    ExpectAmongListed(copy, "/", names, names.size() + ListedNames(Fixture("holes.img"), "/").size() - before);
    for (size_t i = before; i < names.size(); i += 300) {
        ExpectContent(copy, names[i], Content(static_cast<int>(i - before)));
    }
    // The $MFT's runs went on in an extension record, which our own mount
    // follows as ntfs-3g does.
    std::string out;
    ASSERT_EQ(kvtest::RunTool("ntfsinfo -v -i 0 " + Q(copy) + " 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("$ATTRIBUTE_LIST"), std::string::npos);
    MountedNtfs m(copy);
    ASSERT_NE(m.Drive(), nullptr);
    for (size_t i = before; i < names.size(); i += 41) {
        EXPECT_TRUE(m.Drive()->FileExists(P(names[i]), false)) << names[i];
    }
}

namespace {

// The records the $MFT's attribute list names for its $DATA pieces, as
// ntfsinfo dumps the list.
std::vector<int64_t> MftDataHolders(const std::string& image)
{
    std::string out;
    EXPECT_EQ(kvtest::RunTool("ntfsinfo -v -i 0 " + Q(image) + " 2>&1", &out), 0) << out;
    std::vector<int64_t> holders;
    std::istringstream in(out);
    bool data = false;
    for (std::string line; std::getline(in, line);) {
        const size_t type = line.find("Attribute type:");
        const size_t reference = line.find("MFT reference:");
        if (type != std::string::npos)
            data = line.find("0x80", type) != std::string::npos;
        else if (data && reference != std::string::npos)
            holders.push_back(std::stoll(line.substr(reference + 14)));
    }
    return holders;
}

} // namespace

// A volume ntfs-3g filled with files of 4 KiB and then freed every other
// one of: the $MFT's runs go on in record 15, its $FILE_NAME in record 16.
// Empty files and folders go into new folders until the volume is full:
// the $MFT grows on over its piece in record 15 and over more extension
// records than 16 to 23 are, and disk full comes only when no clusters are
// left. ntfs-3g and our own new mount read every record of the grown $MFT.
TEST(NtfsGrowth, MftGrowsOnFromItsPieceBelowRecord16)
{
    NTFS_REQUIRE_FIXTURE();
    const std::string copy = ScratchCopy(Fixture("scattered.img"));
    const std::vector<int64_t> before = MftDataHolders(copy);
    ASSERT_TRUE(std::any_of(before.begin(), before.end(), [](int64_t r) { return r > 0 && r < 16; }))
        << "ntfs-3g put no piece of the $MFT's runs below record 16";
    constexpr int kFolders = 8;
    std::vector<std::vector<std::string>> names(kFolders);
    std::vector<std::string> written;
    int made = 0, folders = 0;
    const auto isFolder = [](int i) { return i % 500 == 7; };
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        for (int f = 0; f < kFolders; ++f)
            ASSERT_EQ(Create(d, "g" + std::to_string(f), 0, true), 0);
        for (;; ++made) {
            ASSERT_LT(made, 60000);
            const std::string n = "new " + std::to_string(made);
            const std::string path = "g" + std::to_string(made % kFolders) + "\\" + n;
            const uint16_t e = Create(d, path, 0, isFolder(made));
            if (e != 0) {
                // Left: what a growth of the $MFT and a new cluster of its
                // list take, beside the clusters kept for metadata.
                EXPECT_EQ(e, 112) << n;
                EXPECT_LE(d->GetFreeClusters(), d->GetReservedClusters() + 2 * d->GetMftGrowthStep() + 1)
                    << "refused at " << made;
                break;
            }
            names[static_cast<size_t>(made % kFolders)].push_back(n);
            folders += isFolder(made) ? 1 : 0;
            if (made % 1000 == 0 && made < 10000) {
                ASSERT_EQ(WriteAt(d, Wide(path), 0, Content(made)), 0) << n;
                written.push_back(path);
            }
        }
        d->EndWrite();
    }
    EXPECT_GT(made, 20000);
    EXPECT_GT(folders, 40);
    ExpectConsistent(copy);
    const std::vector<int64_t> after = MftDataHolders(copy);
    EXPECT_NE(std::find(after.begin(), after.end(), 15), after.end()) << "record 15 left the $MFT";
    EXPECT_GT(after.size(), 9u) << "more pieces than records 15 to 23 hold";
    for (int f = 0; f < kFolders; ++f)
        ExpectListed(copy, "/g" + std::to_string(f), names[static_cast<size_t>(f)]);
    for (const std::string& path : written) {
        std::string slashed = path;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        ExpectContent(copy, slashed, Content(std::stoi(path.substr(path.find(' ') + 1))));
    }
    MountedNtfs m(copy);
    CKDriveNTFS* d = m.Drive();
    ASSERT_NE(d, nullptr);
    const CKHandleNTFS* mft = d->GetMftHandle();
    EXPECT_EQ(mft->GetTotalClusters() * d->GetClusterSize(), mft->GetAllocatedSize());
    EXPECT_EQ(d->GetRecordCount(), mft->GetDataSize() / d->GetRecordSize());
    for (int i = 0; i < made; i += 97) {
        const std::string path = "g" + std::to_string(i % kFolders) + "\\new " + std::to_string(i);
        EXPECT_TRUE(d->FileExists(P(path), isFolder(i))) << path;
    }
}
