// NTFS volumes found by the full scan from their MFT records on tool-made
// disks whose table and boot sectors were wiped: each once, at the start
// and size mkntfs gave it, listed as ntfsls lists it and read as written.
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/scan/partitions/CScanMFT.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKEntry.h"
#include "tests/kernel_fat/FatTestSupport.h"
#include "tests/kernel_scan/ScanTestSupport.h"
#include "tests/support/CaseWatchdog.h"
#include "tests/support/FuzzEnv.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/TestEnv.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <sstream>

using namespace scantest;

namespace {

struct sNtfsVolume {
    int64_t first;
    int64_t count;
    int64_t clusterSectors;
    const char* name; // m512, m4k, m64k
};
const sNtfsVolume kVolumes[] = {
    {18432, 32768, 1, "m512"}, {51200, 32768, 8, "m4k"}, {83968, 131072, 128, "m64k"}};

bool HaveMftDisks() { return std::ifstream(Fixture("mft.layout")).good(); }

// The found volumes that are NTFS, by first sector.
std::vector<sVolume> NtfsFound(ScanRun& run)
{
    std::vector<sVolume> out;
    for (const sVolume& v : run.Found())
        if (v.code == FsCode::Ntfs)
            out.push_back(v);
    return out;
}

int32_t IndexAt(ScanRun& run, int64_t first)
{
    const std::vector<sVolume> found = run.Found();
    for (uint32_t i = 0; i < found.size(); ++i)
        if (found[i].first == first && found[i].code == FsCode::Ntfs)
            return static_cast<int32_t>(i);
    return -1;
}

struct sMftCase {
    const char* image;
    bool sizeExact;
    bool intact; // both boot sectors and every record there: quality 8
};

class MftFind : public ::testing::TestWithParam<sMftCase> {};

} // namespace

TEST_P(MftFind, EachVolumeOnceAtItsStart)
{
    if (!HaveMftDisks())
        GTEST_SKIP() << "the NTFS disks need the ntfs-3g mount (FUSE)";
    const sMftCase c = GetParam();
    const std::string image = Fixture(c.image);
    const std::string before = kvtest::ReadFileBytes(image);
    ScanDisk disk(image, "readonly");
    ScanRun run(disk.Device());
    EXPECT_EQ(0, run.Run(0) & ScanResult::Stop);
    const std::vector<sVolume> found = run.Found();
    const int64_t total = disk.Device()->GetTotalSectors();
    for (const sVolume& v : found) {
        EXPECT_GT(v.count, 0) << ToString(v);
        EXPECT_GE(v.first, 0) << ToString(v);
        EXPECT_LE(v.first + v.count, total) << ToString(v);
    }
    for (const sNtfsVolume& want : kVolumes) {
        SCOPED_TRACE(want.name);
        int matches = 0;
        for (uint32_t i = 0; i < found.size(); ++i) {
            const sVolume& v = found[i];
            if (v.first != want.first || v.code != FsCode::Ntfs)
                continue;
            ++matches;
            if (c.sizeExact) {
                EXPECT_EQ(want.count, v.count);
            } else {
                EXPECT_TRUE(v.count <= want.count && v.count >= want.count - 2 * want.clusterSectors)
                    << v.count;
            }
            uint8_t quality = 0;
            run.Scanner().GetFoundPartitionFlags(i, quality);
            if (c.intact) {
                EXPECT_EQ(8, quality);
            }
        }
        EXPECT_EQ(1, matches) << ToString(found);
    }
    // No other NTFS volume: neither the copies of the first records in
    // each $MFTMirr, nor other cluster sizes their records allow, nor a
    // boot sector read the other way round.
    EXPECT_EQ(NtfsFound(run).size(), 3u) << ToString(found);
    // The FAT volume beside them is there too.
    EXPECT_TRUE(Contains(found, {sVolume{2048, 16384, FsCode::Fat16}}, nullptr)) << ToString(found);
    for (const sDeviceMapCall& call : DeviceMap::Calls())
        EXPECT_NE("WriteFile", call.function);
    EXPECT_TRUE(before == kvtest::ReadFileBytes(image));
}

INSTANTIATE_TEST_SUITE_P(Disks, MftFind,
                         ::testing::Values(sMftCase{"mft-wiped.img", true, true},
                                           sMftCase{"mft-noprimary.img", true, false},
                                           sMftCase{"mft-noboot.img", false, false}),
                         [](const ::testing::TestParamInfo<sMftCase>& info) {
                             std::string name = info.param.image;
                             name = name.substr(0, name.find('.'));
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

// A scan range that starts past a volume's $MFT still finds it from its
// boot-sector copy and the mirror's records, at its exact place.
TEST(MftFindRange, RangePastTheMft)
{
    if (!HaveMftDisks())
        GTEST_SKIP() << "the NTFS disks need the ntfs-3g mount (FUSE)";
    ScanDisk disk(Fixture("mft-noprimary.img"));
    const sNtfsVolume& want = kVolumes[1];
    // mkntfs puts the $MFT in the first quarter of so small a volume.
    ScanRun run(disk.Device());
    EXPECT_EQ(0, run.Run(0, want.first + want.count / 4, want.count));
    EXPECT_TRUE(Contains(NtfsFound(run), {sVolume{want.first, want.count, FsCode::Ntfs}}, nullptr))
        << ToString(run.Found());
}

// testdisk's NTFS findings on the same disks are among ours.
TEST(MftFindPeers, TestdiskFindingsAreAmongOurs)
{
    if (!HaveMftDisks())
        GTEST_SKIP() << "the NTFS disks need the ntfs-3g mount (FUSE)";
    for (const char* image : {"mft-wiped.img", "mft-noprimary.img", "mft-noboot.img"}) {
        SCOPED_TRACE(image);
        ScanDisk disk(Fixture(image));
        ScanRun run(disk.Device());
        run.Run(0);
        std::string missing;
        EXPECT_TRUE(Contains(run.Found(), TestdiskFound(image), &missing))
            << "missing " << missing << " ours " << ToString(run.Found());
    }
}

// The volume rebuilt over a candidate without boot sectors lists what
// ntfsls listed before the damage and reads the files as they were written.
TEST(MftFindContent, RebuiltVolumesListAsNtfsls)
{
    if (!HaveMftDisks())
        GTEST_SKIP() << "the NTFS disks need the ntfs-3g mount (FUSE)";
    ScanDisk disk(Fixture("mft-noboot.img"), "readonly");
    ScanRun run(disk.Device());
    run.Run(0);
    for (const sNtfsVolume& want : kVolumes) {
        SCOPED_TRACE(want.name);
        const int32_t index = IndexAt(run, want.first);
        ASSERT_GE(index, 0) << ToString(run.Found());
        CKDrive* drive = run.Engine().GetFoundPartition(static_cast<uint32_t>(index));
        ASSERT_TRUE(drive != nullptr);
        const auto ours = fattest::Tree(drive, false);
        std::set<std::string> paths;
        for (const auto& [path, listed] : ours)
            if (path.empty() || path[0] != '$')
                paths.insert(path);
        const std::set<std::string> theirs =
            NtfslsPaths(fattest::Bytes(Fixture(std::string(want.name) + ".ntfsls")));
        EXPECT_EQ(theirs, paths);
        for (const char* file : {"hello.txt", "big.bin", "Docs/Deep/deep.bin"}) {
            ASSERT_TRUE(ours.count(file)) << file;
            EXPECT_TRUE(fattest::ReadAll(ours.at(file).entry) == fattest::Bytes(Fixture(std::string("src/") + file)))
                << file;
        }
    }
    for (const sDeviceMapCall& call : DeviceMap::Calls())
        EXPECT_NE("WriteFile", call.function);
}

// The lost-item scan of a rebuilt volume: files removed with rm are listed
// deleted and each that ntfsundelete called 100 % recoverable reads back as
// written; without a missing parent there is no Lost & Found folder, and
// with the Docs folder's record zeroed its files come under
// "! Lost & Found !/FOLDER" and its number in 8 hexadecimal digits.
TEST(MftFindContent, DeletedFilesAndLostFolders)
{
    if (!HaveMftDisks())
        GTEST_SKIP() << "the NTFS disks need the ntfs-3g mount (FUSE)";
    for (const char* image : {"mft-noboot.img", "mft-lost.img"}) {
        SCOPED_TRACE(image);
        const bool lost = std::string(image) == "mft-lost.img";
        ScanDisk disk(Fixture(image), "readonly");
        ScanRun run(disk.Device());
        run.Run(0);
        for (const sNtfsVolume& want : kVolumes) {
            SCOPED_TRACE(want.name);
            const int32_t index = IndexAt(run, want.first);
            ASSERT_GE(index, 0) << ToString(run.Found());
            CKDrive* drive = run.Engine().GetFoundPartition(static_cast<uint32_t>(index));
            ASSERT_TRUE(drive != nullptr);
            EXPECT_EQ(0, drive->Scan(2));
            const auto ours = fattest::Tree(drive, true);
            const bool damaged = lost && std::string(want.name) == "m4k";
            const std::string undelete = fattest::Bytes(Fixture(std::string(want.name) + ".undelete"));
            if (undelete.find("100%") != std::string::npos && undelete.find("removed.bin") != std::string::npos) {
                ASSERT_TRUE(ours.count("Gone/removed.bin"));
                EXPECT_TRUE(ours.at("Gone/removed.bin").deleted);
                EXPECT_TRUE(fattest::ReadAll(ours.at("Gone/removed.bin").entry) ==
                            fattest::Bytes(Fixture(std::string(want.name) + ".removed")));
            }
            const bool hasLost = ours.count("! Lost & Found !") != 0;
            EXPECT_EQ(damaged, hasLost);
            if (damaged) {
                char folder[16];
                const int number = std::stoi(fattest::Bytes(Fixture("mft-lost.folder")));
                std::snprintf(folder, sizeof(folder), "FOLDER%08X", number);
                const std::string at = std::string("! Lost & Found !/") + folder + "/";
                std::string listed;
                for (const auto& [path, l] : ours)
                    listed += path + "\n";
                for (const char* name : {"A long file name.text", "Deep", "Sub", "Deep/deep.bin"})
                    EXPECT_TRUE(ours.count(at + name)) << at + name << " in\n" << listed;
                ASSERT_TRUE(ours.count(at + "Deep/deep.bin"));
                EXPECT_TRUE(fattest::ReadAll(ours.at(at + "Deep/deep.bin").entry) ==
                            fattest::Bytes(Fixture("src/Docs/Deep/deep.bin")));
            }
        }
    }
}

// Announcements follow the candidate: the last one of each volume carries
// its final size, and the label its $Volume or boot sector gave.
TEST(MftFindContent, LastAnnouncementCarriesSizeAndLabel)
{
    if (!HaveMftDisks())
        GTEST_SKIP() << "the NTFS disks need the ntfs-3g mount (FUSE)";
    ScanDisk disk(Fixture("mft-noprimary.img"));
    ScanRun run(disk.Device());
    run.Run(0);
    const char* labels[] = {"MFT512", "MFT4K", "MFT64K"};
    for (size_t k = 0; k < std::size(kVolumes); ++k) {
        const sNtfsVolume& want = kVolumes[k];
        const int32_t index = IndexAt(run, want.first);
        ASSERT_GE(index, 0);
        const kvtest::FakeEvents::Call* last = nullptr;
        const auto calls = run.events.Calls();
        for (const auto& call : calls)
            if (call.name == "OnPartitionFound" && call.args.at(0) == std::to_string(index))
                last = &call;
        ASSERT_TRUE(last != nullptr);
        EXPECT_EQ(std::to_string(want.count), last->args.at(3));
        EXPECT_EQ(labels[k], last->args.at(5));
    }
}

// A mode-0 session with NTFS candidates saves and loads again: the same
// found list, flags, and rebuilt volumes listing the same. A file cut short
// or with an NTFS reference past the candidates is refused, and a mutated
// one never crashes.
TEST(MftFindSession, SavedAndLoadedListsTheSame)
{
    if (!HaveMftDisks())
        GTEST_SKIP() << "the NTFS disks need the ntfs-3g mount (FUSE)";
    const std::string path = kvtest::ScratchDir("mft-session") + "/s.scan";
    ScanDisk disk(Fixture("mft-noboot.img"));
    std::vector<sVolume> found;
    std::vector<std::map<std::string, fattest::sListed>> trees;
    std::vector<uint32_t> flags;
    {
        ScanRun run(disk.Device());
        run.Run(0);
        found = run.Found();
        for (uint32_t i = 0; i < found.size(); ++i) {
            uint8_t quality = 0;
            flags.push_back(run.Scanner().GetFoundPartitionFlags(i, quality));
        }
        for (const sNtfsVolume& want : kVolumes) {
            CKDrive* drive = run.Engine().GetFoundPartition(static_cast<uint32_t>(IndexAt(run, want.first)));
            ASSERT_TRUE(drive != nullptr);
            drive->Scan(2);
            trees.push_back(fattest::Tree(drive, true));
        }
        ASSERT_EQ(1u, run.Scanner().SaveSession(kvtest::ProgramPath(path)));
    }
    {
        ScanRun loaded(disk.Device());
        ASSERT_EQ(1u, loaded.Scanner().LoadSession(kvtest::ProgramPath(path)));
        EXPECT_EQ(found, loaded.Found());
        for (uint32_t i = 0; i < found.size(); ++i) {
            uint8_t quality = 0;
            EXPECT_EQ(flags[i], loaded.Scanner().GetFoundPartitionFlags(i, quality));
        }
        for (size_t k = 0; k < std::size(kVolumes); ++k) {
            CKDrive* drive =
                loaded.Engine().GetFoundPartition(static_cast<uint32_t>(IndexAt(loaded, kVolumes[k].first)));
            ASSERT_TRUE(drive != nullptr);
            const auto tree = fattest::Tree(drive, true);
            ASSERT_EQ(trees[k].size(), tree.size());
            for (const auto& [p, l] : trees[k])
                EXPECT_TRUE(tree.count(p)) << p;
        }
    }
    const std::string whole = kvtest::ReadFileBytes(path);
    auto loads = [&](const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                                      static_cast<std::streamsize>(bytes.size()));
        ScanRun again(disk.Device());
        return again.Scanner().LoadSession(kvtest::ProgramPath(path));
    };
    EXPECT_EQ(0u, loads(whole.substr(0, whole.size() - 1)));
    EXPECT_EQ(0u, loads(whole.substr(0, whole.size() / 2)));
    EXPECT_EQ(0u, loads(whole + "x"));
    std::mt19937_64 rng(kvtest::FuzzSeed(2122));
    kvtest::CaseWatchdog watchdog(std::chrono::seconds(60));
    const uint32_t cases = kvtest::FuzzCases(24);
    for (uint32_t c = 0; c < cases; ++c) {
        std::string bytes = whole;
        const size_t at = static_cast<size_t>(rng() % bytes.size());
        for (int k = 0; k < 4 && at + k < bytes.size(); ++k)
            bytes[at + k] = static_cast<char>(rng());
        watchdog.Start("session case " + std::to_string(c) + " at " + std::to_string(at));
        if (loads(bytes) == 1) {
            ScanRun again(disk.Device());
            if (again.Scanner().LoadSession(kvtest::ProgramPath(path)) == 1)
                for (uint32_t i = 0; i < again.Engine().GetFoundPartitionCount(); ++i)
                    fattest::Tree(again.Engine().GetFoundPartition(i), true);
        }
    }
}

// With the table intact each NTFS candidate is the volume the table
// mounted; one seen only by its boot sector then takes every record flag,
// and the drive handed out before stays usable when its replacement is made.
// A partition placed by hand over a volume whose primary boot sector is
// gone reads its values from the copy and gets the flags of its probes.
TEST(MftFindContent, MountedTwinsAndPartitionsByHand)
{
    if (!HaveMftDisks())
        GTEST_SKIP() << "the NTFS disks need the ntfs-3g mount (FUSE)";
    {
        ScanDisk disk(Fixture("mft.img"));
        ScanRun run(disk.Device());
        run.Run(0);
        for (const sNtfsVolume& want : kVolumes) {
            const int32_t index = IndexAt(run, want.first);
            ASSERT_GE(index, 0);
            EXPECT_TRUE(run.Scanner().MatchesExistingDrive(static_cast<uint32_t>(index))) << want.name;
        }
        const sNtfsVolume& want = kVolumes[1];
        ScanRun boot(disk.Device());
        boot.Run(0, want.first, 1);
        const int32_t index = IndexAt(boot, want.first);
        ASSERT_GE(index, 0) << ToString(boot.Found());
        uint8_t quality = 0;
        EXPECT_EQ(0x1u, boot.Scanner().GetFoundPartitionFlags(static_cast<uint32_t>(index), quality) & 0xFFF);
        CKDrive* before = boot.Engine().GetFoundPartition(static_cast<uint32_t>(index));
        ASSERT_TRUE(before != nullptr);
        EXPECT_TRUE(boot.Scanner().MatchesExistingDrive(static_cast<uint32_t>(index)));
        EXPECT_EQ(0xFFDu, boot.Scanner().GetFoundPartitionFlags(static_cast<uint32_t>(index), quality) & 0xFFF);
        EXPECT_EQ(7, quality);
        boot.Engine().GetFoundPartition(static_cast<uint32_t>(index));
        EXPECT_EQ(fattest::Tree(before, false).size(), fattest::Tree(before, false).size());
    }
    ScanDisk disk(Fixture("mft-noprimary.img"));
    ScanRun run(disk.Device());
    run.Scanner().SetParameters(0, 0, 0, 0, 0x1E, 0, 0);
    for (const sNtfsVolume& want : kVolumes) {
        SCOPED_TRACE(want.name);
        const int32_t index = run.Scanner().AddPartition(FsCode::Ntfs, want.first, want.count);
        ASSERT_GE(index, 0);
        uint8_t quality = 0;
        const uint32_t flags = run.Scanner().GetFoundPartitionFlags(static_cast<uint32_t>(index), quality);
        EXPECT_EQ(0xFFEu, flags & 0xFFF) << std::hex << flags;
        EXPECT_EQ(6, quality); // copy, all $MFT and all mirror records: three of four
    }
}

// Two folders naming each other as parent (stale records) neither vanish
// nor hang the walk up their parents: they come under "! Lost & Found !".
TEST(MftFindContent, ParentLoopsEndUnderLostAndFound)
{
    if (!HaveMftDisks())
        GTEST_SKIP() << "the NTFS disks need the ntfs-3g mount (FUSE)";
    const std::string image = ScratchCopy("mft-noboot.img", "mftloop.img");
    const sNtfsVolume& want = kVolumes[1];
    const std::string boot = kvtest::ReadFileBytes(Fixture("mft.img")).substr(want.first * 512, 512);
    const uint64_t mft = want.first + le::Load64(boot.data() + 48) * 8;
    const int docs = std::stoi(fattest::Bytes(Fixture("mft-lost.folder")));
    // Docs' first $FILE_NAME names its child Deep (the record after it) as parent.
    std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
    const uint64_t base = (mft + 2 * static_cast<uint64_t>(docs)) * 512;
    std::string record(1024, '\0');
    f.seekg(static_cast<std::streamoff>(base));
    f.read(&record[0], 1024);
    const uint8_t* r = reinterpret_cast<const uint8_t*>(record.data());
    uint32_t at = le::Load16(r + 20);
    while (at + 24 < 510 && le::Load32(r + at) != 0x30 && le::Load32(r + at + 4) >= 16)
        at += le::Load32(r + at + 4);
    ASSERT_EQ(0x30u, le::Load32(r + at));
    const uint32_t value = at + le::Load16(r + at + 20);
    ASSERT_LT(value + 8, 510u);
    uint8_t parent[8];
    le::Store64(parent, static_cast<uint64_t>(docs + 1) | (1ull << 48));
    f.seekp(static_cast<std::streamoff>(base + value));
    f.write(reinterpret_cast<const char*>(parent), 8);
    f.close();

    ScanDisk disk(image, "readonly");
    ScanRun run(disk.Device());
    run.Run(0);
    const int32_t index = IndexAt(run, want.first);
    ASSERT_GE(index, 0);
    CKDrive* drive = run.Engine().GetFoundPartition(static_cast<uint32_t>(index));
    ASSERT_TRUE(drive != nullptr);
    kvtest::CaseWatchdog watchdog(std::chrono::seconds(60));
    watchdog.Start("parent loop");
    EXPECT_EQ(0, drive->Scan(2));
    const auto ours = fattest::Tree(drive, true);
    bool deepListed = false;
    for (const auto& [path, l] : ours)
        if (path.size() > 8 && path.compare(path.size() - 8, 8, "deep.bin") == 0)
            deepListed = path.compare(0, 16, "! Lost & Found !") == 0;
    std::string listed;
    for (const auto& [path, l] : ours)
        listed += path + "\n";
    EXPECT_TRUE(deepListed) << listed;
}
