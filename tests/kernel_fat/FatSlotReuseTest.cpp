// Where new names go in a folder whose entries were deleted: behind the
// last entry while the folder has room there, else into clusters the
// folder grows by: the deleted entries stay for a recovery. Only where the
// folder cannot grow (the fixed FAT12/16 root, no free cluster left, FAT's
// limit of 65,536 slots) does a name take the first run of deleted slots
// long enough for its long-name slots and its short one, and without such
// a run it is refused. Folders made and emptied by mtools, judged by
// fsck.fat, mdir, fls and the place the new entry took.
#include "FatTestSupport.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/fat/CKEntryFAT.h"
#include "kernel/fs/fat/CKHandleFAT.h"

#include <gtest/gtest.h>
#include <sstream>
#include <tuple>

namespace {

using namespace fattest;

// Runs the shell commands in a scratch folder holding the image; the tools
// get MTOOLS_SKIP_CHECK.
void Shell(const std::string& dir, const std::string& commands)
{
    std::string out;
    ASSERT_EQ(kvtest::RunTool("export MTOOLS_SKIP_CHECK=1; cd " + Quote(dir) + " && " + commands, &out), 0) << out;
}

// The clusters of a file or folder as mshowfat lists them.
uint32_t ClusterCount(const std::string& image, const std::string& path)
{
    return static_cast<uint32_t>(ChainOf(image, path).size());
}

// "entry 007 with a long name.txt" and the like.
std::u16string EntryPath(int i)
{
    std::u16string digits;
    for (int k = 0, v = i; k < 3; ++k, v /= 10)
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + v % 10));
    return u"X:\\Work\\entry " + digits + u" with a long name.txt";
}

int Fsck(const std::string& image, std::string& out) { return kvtest::RunTool("fsck.fat -n " + Quote(image), &out); }

// The index of an entry's first slot in its folder (slot 0 the first of the
// folder's first sector), from the folder's sectors.
int64_t SlotIndex(CKEntry* folder, CKEntry* entry)
{
    std::unique_ptr<CKHandle> handle(folder->OpenHandle(0));
    if (!handle)
        return -1;
    const sFatRuns& runs = static_cast<CKHandleFAT*>(handle.get())->Runs();
    const CKEntryFAT* e = static_cast<CKEntryFAT*>(entry);
    int64_t before = 0;
    for (size_t r = 0; r < runs.firstSector.size(); ++r) {
        const uint64_t first = runs.firstSector[r];
        if (e->GetDirectorySector() >= first && e->GetDirectorySector() < first + runs.sectorCount[r])
            return (before + static_cast<int64_t>(e->GetDirectorySector() - first)) * 16 + e->GetSlot();
        before += static_cast<int64_t>(runs.sectorCount[r]);
    }
    return -1;
}

} // namespace

// A FAT16 root of 512 slots: the label and 170 names of three slots each
// fill all but the last; mtools deletes them all. New files and folders
// go in, in two mounts, where every driver puts them.
TEST(FatSlotReuse, RootWhoseSlotsWereAllUsedOnce)
{
    const std::string dir = kvtest::ScratchDir("fat-reuse-root");
    const std::string image = dir + "/root.img";
    Shell(dir, "rm -rf root.img src && mkdir src && mkfs.fat -C -F 16 -s 4 -n REUSED -i 5107ab1e root.img 16384 "
               ">/dev/null && for i in $(seq -w 1 170); do echo $i > \"src/long name $i.text\"; done && "
               "mcopy -i root.img src/* :: && mdel -i root.img '::long name *' && rm -rf src");
    {
        // Every slot but the last was used once.
        const std::string bytes = Bytes(image);
        const uint8_t* boot = reinterpret_cast<const uint8_t*>(bytes.data());
        const uint64_t root = (le::Load16(boot + 14) + static_cast<uint64_t>(boot[16]) * le::Load16(boot + 22)) * 512;
        ASSERT_EQ(le::Load16(boot + 17), 512u);
        for (uint32_t slot = 1; slot < 511; ++slot)
            ASSERT_EQ(static_cast<uint8_t>(bytes[root + slot * 32]), fat::kSlotDeleted) << slot;
        ASSERT_EQ(bytes[root + 511 * 32], 0);
    }
    const CKDateTime when = When();
    {
        MountedFat mounted(image, FsCode::Fat16);
        CKDriveFAT* d = mounted.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        EXPECT_EQ(WriteNew(d, CKString(u"X:\\a new long name.txt"), "new\r\n", when), 0);
        EXPECT_EQ(WriteNew(d, CKString(u"X:\\PLAIN.TXT"), "plain\r\n", when), 0);
        d->EndWrite();
    }
    {
        MountedFat mounted(image, FsCode::Fat16);
        CKDriveFAT* d = mounted.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        EXPECT_EQ(d->CreateFile(CKString(u"X:\\New Folder"), 0, 0x10, when, when, when), 0);
        EXPECT_EQ(WriteNew(d, CKString(u"X:\\New Folder\\inside.txt"), "inside\r\n", when), 0);
        d->EndWrite();
    }
    std::string out;
    EXPECT_EQ(Fsck(image, out), 0) << out;
    const std::map<std::string, sListed> listing = MdirListing(RunMdir(image));
    EXPECT_EQ(listing.count("a new long name.txt"), 1u);
    EXPECT_EQ(listing.count("PLAIN.TXT"), 1u);
    EXPECT_EQ(listing.count("New Folder/inside.txt"), 1u);
    EXPECT_EQ(listing.size(), 4u);
}

// A subfolder that gets 300 long names and loses them again, twice, grows
// rather than take the slots of the first round: all 600 deleted entries
// are still there for a recovery, as our listing and sleuthkit's see them.
TEST(FatSlotReuse, SubfolderGrowsAndKeepsEveryDeletedEntry)
{
    const std::string dir = kvtest::ScratchDir("fat-reuse-rounds");
    const std::string image = dir + "/rounds.img";
    Shell(dir, "rm -f rounds.img && mkfs.fat -C -F 32 -s 1 -n ROUNDS -i 0f0f0f0f rounds.img 40960 >/dev/null");
    const CKDateTime when = When();
    std::vector<uint32_t> clusters;
    for (int round = 0; round < 2; ++round) {
        {
            MountedFat mounted(image, FsCode::Fat32);
            CKDriveFAT* d = mounted.Drive();
            ASSERT_NE(d, nullptr);
            d->BeginWrite();
            if (round == 0) {
                ASSERT_EQ(d->CreateFile(CKString(u"X:\\Work"), 0, 0x10, when, when, when), 0);
            }
            for (int i = 0; i < 300; ++i) {
                ASSERT_EQ(WriteNew(d, CKString(EntryPath(i).c_str()), "x", when), 0) << round << " " << i;
            }
            for (int i = 0; i < 300; ++i) {
                ASSERT_EQ(d->DeleteFile(CKString(EntryPath(i).c_str()), false), 0) << round << " " << i;
            }
            d->EndWrite();
        }
        clusters.push_back(ClusterCount(image, "Work"));
    }
    // 300 names of four slots with "." and "..": 1,202 slots, 76 clusters
    // of 16; another 1,200 slots: 151 clusters.
    EXPECT_EQ(clusters[0], 76u);
    EXPECT_EQ(clusters[1], 151u);
    MountedFat mounted(image, FsCode::Fat32);
    CKDriveFAT* d = mounted.Drive();
    ASSERT_NE(d, nullptr);
    d->Scan(1);
    // Each name was used twice: counted by entry, not by path.
    CKEntry* work = d->GetEntry(0)->FindChild(CKString(u"Work"), false);
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->GetChildCount(false, true) - work->GetChildCount(false, false), 600u);
    std::string fls;
    ASSERT_EQ(kvtest::RunTool("fls -r -p " + Quote(image), &fls), 0) << fls;
    std::istringstream lines(fls);
    uint32_t flsDeleted = 0;
    for (std::string line; std::getline(lines, line);)
        flsDeleted += line.find(" * ") != std::string::npos && line.find("\tWork/") != std::string::npos ? 1 : 0;
    EXPECT_EQ(flsDeleted, 600u) << fls.substr(0, 2000);
    std::string out;
    EXPECT_EQ(Fsck(image, out), 0) << out;
    EXPECT_EQ(MdirListing(RunMdir(image)).size(), 1u);
}

// Folders of 8.3 names made by mtools (16 slots a cluster, "." and ".." in
// slots 0 and 1), some names deleted, then one new empty name of `slots`
// slots: the slot it starts at and the folder's clusters after, on a
// volume with room (the folder grows) and on one mtools filled up (the
// folder cannot grow: the deleted slots are taken, or the name refused).
struct sRunCase {
    const char* name;
    uint32_t files;        // S01.TXT ... in slots 2 ...
    const char* deleted;   // mdel patterns
    uint32_t slots;        // the new name's slots
    int64_t grown;         // its first slot on the volume with room
    uint32_t grownClusters; // the folder's clusters after
    int64_t full;          // its first slot on the full volume; -1: refused
    uint32_t fullClusters;
};

void PrintTo(const sRunCase& c, std::ostream* os) { *os << c.name; }

const sRunCase kRuns[] = {
    // A full cluster with a gap of three: the name of three fills it.
    {"gap_of_n", 14, "S05.TXT S06.TXT S07.TXT", 3, 16, 2, 6, 1},
    // A gap of two before a gap of three: the first is passed over.
    {"skips_gap_of_n_minus_1", 14, "S03.TXT S04.TXT S09.TXT S10.TXT S11.TXT", 3, 16, 2, 10, 1},
    // Two full clusters, the gap from slot 14 to 16 across their border.
    {"across_a_cluster_border", 30, "S13.TXT S14.TXT S15.TXT", 3, 32, 3, 14, 2},
    // Room behind the last entry: the deleted ones stay either way.
    {"room_at_the_end_first", 10, "S03.TXT S04.TXT S05.TXT", 3, 12, 1, 12, 1},
    // No run of three: the folder grows, or the name is refused.
    {"no_run", 14, "S05.TXT S06.TXT", 3, 16, 2, -1, 1},
    // Two deleted slots before two unused ones: the name goes behind them
    // into the grown folder, or takes one of them.
    {"deleted_before_the_end", 12, "S11.TXT S12.TXT", 3, 14, 2, 13, 1},
    // A short name in a gap of one.
    {"short_name_gap_of_one", 14, "S08.TXT", 1, 16, 2, 9, 1},
};

class FatSlotRuns : public ::testing::TestWithParam<std::tuple<bool, sRunCase>> {};

INSTANTIATE_TEST_SUITE_P(Folders, FatSlotRuns, ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(kRuns)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, sRunCase>>& i) {
                             return std::string(std::get<0>(i.param) ? "full_" : "room_") + std::get<1>(i.param).name;
                         });

TEST_P(FatSlotRuns, NewNameGrowsTheFolderOrTakesTheFirstRunLongEnough)
{
    const bool full = std::get<0>(GetParam());
    const sRunCase c = std::get<1>(GetParam());
    const int64_t expected = full ? c.full : c.grown;
    const std::string dir = kvtest::ScratchDir(std::string("fat-runs-") + (full ? "full-" : "room-") + c.name);
    const std::string image = dir + "/runs.img";
    std::string deleted;
    for (std::istringstream words(c.deleted); words;) {
        std::string w;
        if (words >> w)
            deleted += " ::D/" + w;
    }
    Shell(dir, "rm -rf runs.img src && mkdir src && mkfs.fat -C -F 32 -s 1 -i 0a0b0c0d runs.img 40960 >/dev/null && "
               "for i in $(seq -w 1 " + std::to_string(c.files) + "); do echo $i > src/S$i.TXT; done && "
               "mmd -i runs.img ::D && mcopy -i runs.img src/* ::D/ && mdel -i runs.img" + deleted + " && rm -rf src");
    if (full)
        Shell(dir, "free=$(mdir -i runs.img :: | sed -n 's/ bytes free//p' | tr -d ' ') && head -c \"$free\" /dev/zero "
                   "> fill && mcopy -i runs.img fill ::FILL.BIN && rm fill && mdir -i runs.img :: | grep -q ' 0 bytes free'");
    const std::map<std::string, sListed> before = MdirListing(RunMdir(image));
    // One slot: an 8.3 name; two: up to 13 characters; three: up to 26.
    const std::u16string name = c.slots == 1 ? u"NEW.TXT" : (c.slots == 2 ? u"two slots.tx" : u"a name of three slots.txt");
    const CKDateTime when = When();
    const std::string unchanged = expected < 0 ? Bytes(image) : std::string();
    {
        MountedFat mounted(image, FsCode::Fat32);
        CKDriveFAT* d = mounted.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        EXPECT_EQ(d->CreateFile(CKString((u"X:\\D\\" + name).c_str()), 0, 0x20, when, when, when),
                  expected < 0 ? kDiskFull : 0);
        d->EndWrite();
    }
    EXPECT_EQ(ClusterCount(image, "D"), full ? c.fullClusters : c.grownClusters);
    std::string out;
    EXPECT_EQ(Fsck(image, out), 0) << out;
    if (expected < 0) {
        EXPECT_TRUE(Bytes(image) == unchanged);
        return;
    }
    {
        MountedFat mounted(image, FsCode::Fat32);
        CKDriveFAT* d = mounted.Drive();
        ASSERT_NE(d, nullptr);
        d->Scan(1);
        const std::map<std::string, sListed> ours = Tree(d, true);
        const std::string path = "D/" + kvtest::Utf8(name.c_str());
        ASSERT_EQ(ours.count(path), 1u);
        EXPECT_EQ(SlotIndex(ours.at("D").entry, ours.at(path).entry), expected);
        // The deleted names whose slots the new one did not take are still
        // listed (S05.TXT lies in slot 6).
        uint32_t kept = 0;
        for (std::istringstream words(c.deleted); words;) {
            std::string w;
            if (!(words >> w))
                break;
            const int64_t slot = std::stol(w.substr(1, 2)) + 1;
            kept += slot < expected || slot >= expected + c.slots ? 1 : 0;
        }
        uint32_t listed = 0;
        for (const auto& [p, l] : ours)
            listed += l.deleted && p.rfind("D/", 0) == 0 ? 1 : 0;
        EXPECT_EQ(listed, kept);
    }
    std::map<std::string, sListed> after = MdirListing(RunMdir(image));
    EXPECT_EQ(after.count("D/" + kvtest::Utf8(name.c_str())), 1u);
    after.erase("D/" + kvtest::Utf8(name.c_str()));
    EXPECT_EQ(after.size(), before.size());
    for (const auto& [p, l] : before)
        EXPECT_EQ(after.count(p), 1u) << p;
}

// A fixed FAT12 root of 16 slots, full but for a gap of two: a name of two
// slots goes there; one of three is refused and changes nothing.
TEST(FatSlotReuse, FullFixedRootTakesNamesWhileARunIsFree)
{
    const std::string dir = kvtest::ScratchDir("fat-reuse-fixed");
    const std::string image = dir + "/fixed.img";
    Shell(dir, "rm -rf fixed.img src && mkdir src && mkfs.fat -C -F 12 -r 16 -n TINY -i 0e0e0e0e fixed.img 1440 "
               ">/dev/null && for i in $(seq -w 1 15); do echo $i > src/F$i.TXT; done && mcopy -i fixed.img src/* :: && "
               "mdel -i fixed.img ::F07.TXT ::F08.TXT && rm -rf src");
    const CKDateTime when = When();
    std::string full;
    {
        MountedFat mounted(image, FsCode::Fat12);
        CKDriveFAT* d = mounted.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        EXPECT_EQ(WriteNew(d, CKString(u"X:\\two slots.tx"), "two\r\n", when), 0);
        d->EndWrite();
        full = Bytes(image);
        d->BeginWrite();
        EXPECT_EQ(d->CreateFile(CKString(u"X:\\a name of three slots"), 0, 0x20, when, when, when), kInvalidFunction);
        d->EndWrite();
    }
    EXPECT_TRUE(Bytes(image) == full);
    MountedFat mounted(image, FsCode::Fat12);
    const std::map<std::string, sListed> ours = Tree(mounted.Drive(), false);
    ASSERT_EQ(ours.count("two slots.tx"), 1u);
    EXPECT_EQ(SlotIndex(mounted.Drive()->GetEntry(0), ours.at("two slots.tx").entry), 7);
    std::string out;
    EXPECT_EQ(Fsck(image, out), 0) << out;
    const std::map<std::string, sListed> listing = MdirListing(RunMdir(image));
    EXPECT_EQ(listing.count("two slots.tx"), 1u);
    EXPECT_EQ(listing.size(), 14u);
}
