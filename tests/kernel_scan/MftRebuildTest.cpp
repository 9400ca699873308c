// The NTFS volume rebuilt from the records the full scan found: listed
// from those records when the $MFT's start is gone, each system record
// once whichever copy the scan met first, records without a place in the
// $MFT as numbered orphans, and its state saved, loaded and refused when
// cut or mutated.
#include "kernel/base/LittleEndian.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/scan/partitions/CKFoundPartition.h"
#include "kernel/scan/partitions/CKScanEntryNTFS.h"
#include "kernel/scan/partitions/CScanMFT.h"
#include "kernel/scan/partitions/CScanDriveNTFS.h"
#include "kernel/volumes/CKEntry.h"
#include "kernel/volumes/CKFile.h"
#include "tests/kernel_fat/FatTestSupport.h"
#include "tests/support/CaseWatchdog.h"
#include "tests/kernel_scan/ScanTestSupport.h"
#include "tests/support/FuzzEnv.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Utf8Text.h"

#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sstream>

using namespace scantest;

namespace {

// The 4 KiB-cluster volume of the MFT disks.
constexpr int64_t kFirst = 51200;
constexpr int64_t kCount = 32768;

bool HaveMftDisks() { return std::ifstream(Fixture("mft.layout")).good(); }

// The volume's $MFT sector on the disk, from the intact boot sector.
int64_t MftSector()
{
    const std::string boot = kvtest::ReadFileBytes(Fixture("mft.img")).substr(kFirst * 512, 512);
    return kFirst + static_cast<int64_t>(le::Load64(reinterpret_cast<const uint8_t*>(boot.data()) + 48)) * 8;
}

void Patch(const std::string& image, int64_t offset, const std::string& bytes)
{
    std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The candidate of the volume's place and size (two clusters short at most).
CScanDriveNTFS* RebuiltAt(ScanRun& run, int64_t first)
{
    const std::vector<sVolume> found = run.Found();
    for (uint32_t i = 0; i < found.size(); ++i)
        if (found[i].first == first && found[i].count <= kCount && found[i].count >= kCount - 16 &&
            found[i].code == FsCode::Ntfs)
            return dynamic_cast<CScanDriveNTFS*>(run.Engine().GetFoundPartition(i));
    return nullptr;
}

// How many entries of the table bear the name (deleted ones too).
int CountNamed(CKDrive* drive, const std::string& name)
{
    int n = 0;
    for (uint32_t i = 0; i < drive->GetEntryCount(); ++i)
        if (kvtest::Utf8(drive->GetEntry(i)->GetName()) == name)
            ++n;
    return n;
}

// mft: how often $MFT is to be listed (0 when both its copies are gone).
void ExpectListsAsNtfsls(CKDrive* drive, int mft = 1)
{
    const auto ours = fattest::Tree(drive, false);
    std::set<std::string> paths;
    for (const auto& [path, listed] : ours)
        if (path.empty() || path[0] != '$')
            paths.insert(path);
    EXPECT_EQ(NtfslsPaths(fattest::Bytes(Fixture("m4k.ntfsls"))), paths);
    for (const char* file : {"hello.txt", "big.bin", "Docs/Deep/deep.bin"}) {
        ASSERT_TRUE(ours.count(file)) << file;
        EXPECT_TRUE(fattest::ReadAll(ours.at(file).entry) == fattest::Bytes(Fixture(std::string("src/") + file)))
            << file;
    }
    EXPECT_EQ(mft, CountNamed(drive, "$MFT"));
    for (const char* system : {"$MFTMirr", "$LogFile", "$Volume"})
        EXPECT_EQ(1, CountNamed(drive, system)) << system;
}

} // namespace

// With the $MFT's first records overwritten the volume mounts from the
// mirror's place and lists from the records the scan found; with the
// mirror's first record gone too it has no $MFT at all and reads every
// record from where the scan found it.
TEST(MftRebuild, ListsFromFoundRecordsWhenTheMftStartIsGone)
{
    if (!HaveMftDisks())
        GTEST_SKIP() << "the NTFS disks need the ntfs-3g mount (FUSE)";
    for (const bool mirrorToo : {false, true}) {
        SCOPED_TRACE(mirrorToo ? "mirror gone too" : "$MFT start gone");
        const std::string image = ScratchCopy("mft-noprimary.img", "mftgone.img");
        Patch(image, MftSector() * 512, std::string(2048, '\x5A'));
        if (mirrorToo)
            Patch(image, (kFirst + kCount / 2 - 8) * 512, std::string(1024, '\0'));
        ScanDisk disk(image, "readonly");
        ScanRun run(disk.Device());
        run.Run(0);
        CScanDriveNTFS* drive = RebuiltAt(run, kFirst);
        ASSERT_TRUE(drive != nullptr) << ToString(run.Found());
        EXPECT_EQ(mirrorToo, drive->GetMftHandle() == nullptr);
        EXPECT_EQ(!mirrorToo, (drive->GetDriveFlags() & ScanDriveFlag::MirrorRecord0) != 0);
        EXPECT_EQ(0, drive->Scan(2));
        ExpectListsAsNtfsls(drive, mirrorToo ? 0 : 1);
        EXPECT_FALSE(drive->SetLabel(CKString(u"X")));
    }
}

// The table the user makes active mounts the found volume again from it:
// the mirror's place and the $MFT's in turn, each listing the volume as
// ntfsls did; with the $MFT's first records gone, the mirror.
TEST(MftRebuild, AFoundVolumeMountsAgainFromTheTableChosen)
{
    if (!HaveMftDisks())
        GTEST_SKIP() << "the NTFS disks need the ntfs-3g mount (FUSE)";
    for (const bool mftGone : {false, true}) {
        SCOPED_TRACE(mftGone ? "$MFT start gone" : "intact");
        const std::string image = ScratchCopy("mft-noprimary.img", "mftchosen.img");
        if (mftGone)
            Patch(image, MftSector() * 512, std::string(2048, '\x5A'));
        ScanDisk disk(image, "readonly");
        ScanRun run(disk.Device());
        run.Run(0);
        CScanDriveNTFS* drive = RebuiltAt(run, kFirst);
        ASSERT_TRUE(drive != nullptr) << ToString(run.Found());
        for (const uint8_t table : mftGone ? std::vector<uint8_t>{2} : std::vector<uint8_t>{2, 1}) {
            SCOPED_TRACE(static_cast<int>(table));
            ASSERT_TRUE(drive->Mount(table));
            EXPECT_EQ(table, drive->GetMountMode());
            EXPECT_TRUE(drive->GetMftHandle() != nullptr);
            EXPECT_EQ(0, drive->Scan(2));
            ExpectListsAsNtfsls(drive);
        }
    }
}

// Each of the records both copies hold is listed once: from the found
// records after a full scan, and through the $MFT's runs when the scan
// started past the $MFT (the mirror's copies found, the $MFT's not).
TEST(MftRebuild, SystemRecordsOnceWhicheverCopyComesFirst)
{
    if (!HaveMftDisks())
        GTEST_SKIP() << "the NTFS disks need the ntfs-3g mount (FUSE)";
    ScanDisk disk(Fixture("mft-noprimary.img"), "readonly");
    {
        SCOPED_TRACE("full scan");
        ScanRun run(disk.Device());
        run.Run(0);
        CScanDriveNTFS* drive = RebuiltAt(run, kFirst);
        ASSERT_TRUE(drive != nullptr);
        EXPECT_EQ(0, drive->Scan(2));
        ExpectListsAsNtfsls(drive);
    }
    {
        SCOPED_TRACE("scan past the $MFT");
        ScanRun run(disk.Device());
        run.Run(0, MftSector() + 64, kFirst + kCount - MftSector() - 64);
        CScanDriveNTFS* drive = RebuiltAt(run, kFirst);
        ASSERT_TRUE(drive != nullptr) << ToString(run.Found());
        EXPECT_EQ(0, drive->Scan(2));
        ExpectListsAsNtfsls(drive);
    }
}

// A volume whose mirror lies before its $MFT (as current Windows formats
// it): the scan meets the mirror's copies of the first records first, and
// still each of them is listed once, from the $MFT.
TEST(MftRebuild, MirrorBeforeTheMftListsSystemRecordsOnce)
{
    if (!HaveMftDisks())
        GTEST_SKIP() << "the NTFS disks need the ntfs-3g mount (FUSE)";
    const std::string image = ScratchCopy("mft-noprimary.img", "mftmirrfirst.img");
    const std::string bytes = kvtest::ReadFileBytes(image);
    const int64_t oldMirror = kFirst + kCount / 2 - 8;
    const int64_t newMirror = MftSector() - 8; // the free cluster before the $MFT
    ASSERT_EQ(std::string(4096, '\0'), bytes.substr(static_cast<size_t>(newMirror * 512), 4096));
    Patch(image, newMirror * 512, bytes.substr(static_cast<size_t>(oldMirror * 512), 4096));
    Patch(image, oldMirror * 512, std::string(4096, '\0'));
    const int64_t cluster = (newMirror - kFirst) / 8;
    uint8_t field[8];
    le::Store64(field, static_cast<uint64_t>(cluster));
    Patch(image, (kFirst + kCount - 1) * 512 + 56, std::string(reinterpret_cast<const char*>(field), 8));
    // $MFTMirr's record (1) in both copies names the new place in its run.
    for (const int64_t copy : {MftSector(), newMirror}) {
        std::string record = kvtest::ReadFileBytes(image).substr(static_cast<size_t>((copy + 2) * 512), 1024);
        const uint8_t* r = reinterpret_cast<const uint8_t*>(record.data());
        uint32_t at = le::Load16(r + 20);
        while (at + 72 < 1024 && le::Load32(r + at) != 0x80 && le::Load32(r + at + 4) >= 16)
            at += le::Load32(r + at + 4);
        ASSERT_EQ(0x80u, le::Load32(r + at));
        const uint32_t runs = at + le::Load16(r + at + 32);
        const uint32_t lengthBytes = r[runs] & 0xF, offsetBytes = r[runs] >> 4;
        ASSERT_GE(offsetBytes, 2u);
        ASSERT_LT(runs + 1 + lengthBytes + offsetBytes, 510u);
        for (uint32_t k = 0; k < offsetBytes; ++k)
            record[runs + 1 + lengthBytes + k] = static_cast<char>(k < 8 ? (cluster >> (8 * k)) & 0xFF : 0);
        Patch(image, (copy + 2) * 512, record);
    }
    ScanDisk disk(image, "readonly");
    ScanRun run(disk.Device());
    run.Run(0);
    CScanDriveNTFS* drive = RebuiltAt(run, kFirst);
    ASSERT_TRUE(drive != nullptr) << ToString(run.Found());
    ASSERT_EQ(newMirror - kFirst, drive->GetMirrorPosition());
    ASSERT_LT(drive->GetMirrorPosition(), drive->GetMftPosition());
    EXPECT_EQ(0, drive->Scan(2));
    ExpectListsAsNtfsls(drive);
}

// Past the recorded end of a one-run $MFT records are read on while the
// device scan has not gone over the $MFT: a record placed there with its
// number is listed under that number; after a full scan, which found it
// outside the $MFT, it is an orphan.
TEST(MftRebuild, RecordsPastTheEndOfAShortMft)
{
    if (!HaveMftDisks())
        GTEST_SKIP() << "the NTFS disks need the ntfs-3g mount (FUSE)";
    const std::string image = ScratchCopy("mft-noprimary.img", "mftbeyond.img");
    int64_t hello = -1, runEnd = -1;
    {
        ScanDisk disk(image, "readonly");
        ScanRun run(disk.Device());
        run.Run(0);
        CScanDriveNTFS* drive = RebuiltAt(run, kFirst);
        ASSERT_TRUE(drive != nullptr);
        ASSERT_TRUE(drive->GetMftHandle() != nullptr);
        ASSERT_EQ(1u, drive->GetMftHandle()->GetRunCount());
        runEnd = (drive->GetMftHandle()->GetRun(0).start + drive->GetMftHandle()->GetRun(0).count) * 8;
        ASSERT_EQ(0, drive->Scan(2));
        for (uint32_t i = 0; i < drive->GetEntryCount(); ++i)
            if (kvtest::Utf8(drive->GetEntry(i)->GetName()) == "hello.txt")
                hello = static_cast<int64_t>(drive->GetEntry(i)->GetId());
        ASSERT_GE(hello, 16);
    }
    // One cluster past the run's end, its number in its header.
    const int64_t at = kFirst + runEnd + 8;
    const int64_t number = (at - MftSector()) / 2;
    const std::string bytes = kvtest::ReadFileBytes(image);
    ASSERT_EQ(std::string(1024, '\0'), bytes.substr(static_cast<size_t>(at * 512), 1024));
    std::string record = bytes.substr(static_cast<size_t>((MftSector() + 2 * hello) * 512), 1024);
    ASSERT_GE(le::Load16(reinterpret_cast<const uint8_t*>(record.data()) + 4), 48u);
    le::Store32(reinterpret_cast<uint8_t*>(&record[44]), static_cast<uint32_t>(number));
    Patch(image, at * 512, record);
    ScanDisk disk(image, "readonly");
    for (const bool pastTheMft : {true, false}) {
        SCOPED_TRACE(pastTheMft ? "scan from past the $MFT" : "full scan");
        ScanRun run(disk.Device());
        if (pastTheMft)
            run.Run(0, MftSector() + 64, kFirst + kCount - MftSector() - 64);
        else
            run.Run(0);
        CScanDriveNTFS* drive = RebuiltAt(run, kFirst);
        ASSERT_TRUE(drive != nullptr);
        EXPECT_EQ(0, drive->Scan(2));
        CKEntry* copy = nullptr;
        for (uint32_t i = 0; i < drive->GetEntryCount(); ++i)
            if (kvtest::Utf8(drive->GetEntry(i)->GetName()) == "hello.txt" &&
                drive->GetEntry(i)->GetId() != static_cast<uint64_t>(hello))
                copy = drive->GetEntry(i);
        ASSERT_TRUE(copy != nullptr);
        EXPECT_EQ(pastTheMft ? static_cast<uint64_t>(number) : 0x78000001u, copy->GetId());
        EXPECT_EQ(at - kFirst, static_cast<CKScanEntryNTFS*>(copy)->GetDiskPosition());
        EXPECT_TRUE(fattest::ReadAll(copy) == fattest::Bytes(Fixture("src/hello.txt")));
        ExpectListsAsNtfsls(drive);
        // Reading on past the $MFT's end is said in the processing dialog.
        bool told = false;
        for (const std::string& line : run.events.Lines("SetTaskText"))
            told = told || line.find("$MFT will be verified beyond the existed bounds (") != std::string::npos;
        EXPECT_EQ(pastTheMft, told);
    }
}

// Volumes of 1 KiB and 16 KiB clusters without any boot sector: the
// finder places them from their records alone, and the rebuilt volume lists
// what ntfsls listed and reads every file as ntfscat read it before, its
// size on disk in the volume's clusters.
TEST(MftRebuild, ClusterSizesOtherThanTheUsualOne)
{
    if (!std::ifstream(Fixture("mftcl.layout")).good())
        GTEST_SKIP() << "the NTFS disks need the ntfs-3g mount (FUSE)";
    const struct {
        const char* name;
        int64_t first;
        uint64_t cluster;
    } volumes[] = {{"cl1k", 2048, 1024}, {"cl16k", 36864, 16384}};
    ScanDisk disk(Fixture("mftcl.img"), "readonly");
    ScanRun run(disk.Device());
    run.Run(0);
    for (const auto& v : volumes) {
        SCOPED_TRACE(v.name);
        CScanDriveNTFS* drive = nullptr;
        const std::vector<sVolume> found = run.Found();
        for (uint32_t i = 0; i < found.size() && drive == nullptr; ++i)
            if (found[i].first == v.first && found[i].count <= kCount && found[i].count >= kCount - 64 &&
                found[i].code == FsCode::Ntfs)
                drive = dynamic_cast<CScanDriveNTFS*>(run.Engine().GetFoundPartition(i));
        ASSERT_TRUE(drive != nullptr) << ToString(found);
        ASSERT_EQ(0, drive->Scan(2));
        const auto ours = fattest::Tree(drive, false);
        std::set<std::string> paths;
        for (const auto& [path, listed] : ours)
            if (path.empty() || path[0] != '$')
                paths.insert(path);
        EXPECT_EQ(NtfslsPaths(fattest::Bytes(Fixture(std::string(v.name) + ".ntfsls"))), paths);
        for (const char* file : {"hello.txt", "big.bin", "Docs/Deep/deep.bin", "Docs/Sub/sub.txt"}) {
            ASSERT_TRUE(ours.count(file)) << file;
            CKEntry* e = ours.at(file).entry;
            const std::string want = fattest::Bytes(Fixture(std::string(v.name) + ".cat/" + file));
            EXPECT_TRUE(fattest::ReadAll(e) == want) << file;
            EXPECT_EQ((want.size() + v.cluster - 1) / v.cluster * v.cluster, e->GetAllocatedSize(0)) << file;
        }
    }
}

// A candidate that takes the volume for one of half or twice its cluster
// size (the finder tries every size a record does not name): its $MFT's
// runs mean nothing to it, its records become orphans read from where they
// lie, and still each file reads exactly, its runs counted in the clusters
// its own sizes imply.
TEST(MftRebuild, FilesReadInTheClustersTheirDataImply)
{
    if (!std::ifstream(Fixture("mftcl.layout")).good())
        GTEST_SKIP() << "the NTFS disks need the ntfs-3g mount (FUSE)";
    ScanDisk disk(Fixture("mftcl.img"), "readonly");
    ScanRun run(disk.Device());
    run.Run(0);
    CScanMFT* finder = run.Engine().GetMftFinder();
    ASSERT_TRUE(finder != nullptr);
    const struct {
        const char* name;
        int64_t first;
        int shift; // added to the right cluster shift
    } cases[] = {{"cl1k", 2048, 1}, {"cl16k", 36864, -1}, {"cl16k", 36864, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " shift " + std::to_string(c.shift));
        const sVirtualPartition* right = nullptr;
        for (uint32_t i = 0; i < finder->GetCandidateCount() && right == nullptr; ++i)
            if (finder->GetCandidate(i)->Start() == c.first)
                right = finder->GetCandidate(i);
        ASSERT_TRUE(right != nullptr);
        sVirtualPartition wrong = *right;
        wrong.clusterShift = static_cast<uint8_t>(right->clusterShift + c.shift);
        sBootSectorInfo values = right->values;
        values.fileSystem = FsCode::Ntfs;
        values.sectorsPerCluster = static_cast<uint8_t>(1u << wrong.clusterShift);
        values.totalSectors = finder->GetCandidateSize(*right);
        values.firstCluster = -1;
        values.mirrorCluster = -1;
        wrong.values = values;
        CScanDriveNTFS* drive = nullptr;
        CKFoundPartition partition(disk.Device(), wrong.segment, wrong.relativeStart, values.totalSectors, values,
                                   [&](CKPartition* p) -> CKDrive* {
                                       drive = new CScanDriveNTFS(p, &values, finder, wrong);
                                       return drive;
                                   });
        ASSERT_TRUE(drive != nullptr);
        ASSERT_EQ(static_cast<uint32_t>(512u << wrong.clusterShift), drive->GetClusterSize());
        ASSERT_EQ(0, drive->Scan(2));
        const auto tree = fattest::Tree(drive, true);
        for (const char* file : {"hello.txt", "big.bin", "deep.bin", "sub.txt"}) {
            const std::string want =
                fattest::Bytes(Fixture(std::string(c.name) + ".cat/" +
                                       (std::string(file) == "deep.bin"  ? "Docs/Deep/deep.bin"
                                        : std::string(file) == "sub.txt" ? "Docs/Sub/sub.txt"
                                                                          : file)));
            int seen = 0;
            for (const auto& [path, listed] : tree) {
                const size_t slash = path.rfind('/');
                if (path.substr(slash == std::string::npos ? 0 : slash + 1) != file)
                    continue;
                ++seen;
                EXPECT_TRUE(fattest::ReadAll(listed.entry) == want) << path;
            }
            EXPECT_GE(seen, 1) << file;
        }
    }
}

// A file record copied out of the $MFT is a found record without a place
// in it: an orphan numbered from 0x78000001, deleted, read from where it
// lies; the file it names reads as written.
TEST(MftRebuild, RecordsOutsideTheMftAreNumberedOrphans)
{
    if (!HaveMftDisks())
        GTEST_SKIP() << "the NTFS disks need the ntfs-3g mount (FUSE)";
    const std::string image = ScratchCopy("mft-noboot.img", "mftorphan.img");
    int64_t hello = -1;
    {
        ScanDisk disk(image, "readonly");
        ScanRun run(disk.Device());
        run.Run(0);
        CScanDriveNTFS* drive = RebuiltAt(run, kFirst);
        ASSERT_TRUE(drive != nullptr);
        ASSERT_EQ(0, drive->Scan(2));
        for (uint32_t i = 0; i < drive->GetEntryCount(); ++i)
            if (kvtest::Utf8(drive->GetEntry(i)->GetName()) == "hello.txt")
                hello = static_cast<int64_t>(drive->GetEntry(i)->GetId());
        ASSERT_GE(hello, 16);
    }
    // Somewhere free near the volume's end (checked all zero).
    const int64_t at = (kFirst + kCount - 64) * 512;
    ASSERT_EQ(std::string(1024, '\0'), kvtest::ReadFileBytes(image).substr(static_cast<size_t>(at), 1024));
    Patch(image, at, kvtest::ReadFileBytes(image).substr(static_cast<size_t>((MftSector() + 2 * hello) * 512), 1024));
    ScanDisk disk(image, "readonly");
    ScanRun run(disk.Device());
    run.Run(0);
    CScanDriveNTFS* drive = RebuiltAt(run, kFirst);
    ASSERT_TRUE(drive != nullptr);
    EXPECT_EQ(0, drive->Scan(2));
    std::vector<CKEntry*> copies;
    for (uint32_t i = 0; i < drive->GetEntryCount(); ++i)
        if (kvtest::Utf8(drive->GetEntry(i)->GetName()) == "hello.txt")
            copies.push_back(drive->GetEntry(i));
    ASSERT_EQ(2u, copies.size());
    CKEntry* orphan = copies[0]->GetId() == static_cast<uint64_t>(hello) ? copies[1] : copies[0];
    EXPECT_EQ(0x78000001u, orphan->GetId());
    EXPECT_TRUE(orphan->IsDeleted());
    EXPECT_EQ((kFirst + kCount - 64) - kFirst, static_cast<CKScanEntryNTFS*>(orphan)->GetDiskPosition());
    EXPECT_TRUE(fattest::ReadAll(orphan) == fattest::Bytes(Fixture("src/hello.txt")));
}

// The rebuilt volume's state: saved and loaded it lists the same; cut
// short it is refused and leaves the root only; mutated (entry links
// included) it is refused or loads a tree whose walk ends.
TEST(MftRebuild, StateRoundTripAndHostileStates)
{
    if (!HaveMftDisks())
        GTEST_SKIP() << "the NTFS disks need the ntfs-3g mount (FUSE)";
    ScanDisk disk(Fixture("mft-lost.img"), "readonly");
    ScanRun run(disk.Device());
    run.Run(0);
    CScanDriveNTFS* drive = RebuiltAt(run, kFirst);
    ASSERT_TRUE(drive != nullptr);
    ASSERT_EQ(0, drive->Scan(2));
    const auto before = fattest::Tree(drive, true);
    ASSERT_TRUE(before.count("! Lost & Found !"));
    const std::string path = kvtest::ScratchDir("mft-rebuild-state") + "/drive.state";
    {
        CKFile f;
        ASSERT_EQ(0, f.Create(kvtest::ProgramPath(path)));
        ASSERT_TRUE(drive->SaveState(f));
        f.Close();
    }
    const std::string whole = kvtest::ReadFileBytes(path);
    auto load = [&](const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        CKFile f;
        EXPECT_EQ(0, f.Open(kvtest::ProgramPath(path), true));
        const bool ok = drive->LoadState(f);
        f.Close();
        return ok;
    };
    ASSERT_TRUE(load(whole));
    const auto after = fattest::Tree(drive, true);
    EXPECT_EQ(before.size(), after.size());
    for (const auto& [p, l] : before)
        EXPECT_TRUE(after.count(p)) << p;
    EXPECT_FALSE(load(whole.substr(0, whole.size() - 5)));
    EXPECT_EQ(1u, drive->GetEntryCount());
    // Saved links that make a folder and its first child folder each
    // other's parent are refused before any is followed: the root only.
    ASSERT_TRUE(load(whole));
    CKEntry* gone = nullptr;
    for (uint32_t i = 1; i < drive->GetEntryCount() && gone == nullptr; ++i) {
        CKEntry* e = drive->GetEntry(i);
        if (e->IsFolder() && e->GetParent() != nullptr && e->GetFirstChild() != nullptr &&
            e->GetFirstChild()->IsFolder())
            gone = e;
    }
    ASSERT_TRUE(gone != nullptr);
    std::string looped = whole;
    int tails = 0;
    for (size_t at = 0; at + 24 <= looped.size(); ++at) {
        const uint8_t* t = reinterpret_cast<const uint8_t*>(looped.data()) + at;
        if (le::Load32(t) == gone->flags && le::Load32(t + 4) == static_cast<uint32_t>(gone->GetOwnIndex()) &&
            le::Load32(t + 16) == static_cast<uint32_t>(gone->GetParent()->GetOwnIndex()) &&
            le::Load32(t + 20) == static_cast<uint32_t>(gone->GetFirstChild()->GetOwnIndex())) {
            le::Store32(reinterpret_cast<uint8_t*>(&looped[at + 16]),
                        static_cast<uint32_t>(gone->GetFirstChild()->GetOwnIndex()));
            ++tails;
        }
    }
    ASSERT_EQ(1, tails);
    EXPECT_FALSE(load(looped));
    EXPECT_EQ(1u, drive->GetEntryCount());

    std::mt19937_64 rng(kvtest::FuzzSeed(3120));
    kvtest::CaseWatchdog watchdog(std::chrono::seconds(60));
    const uint32_t cases = kvtest::FuzzCases(40);
    for (uint32_t c = 0; c < cases; ++c) {
        std::string bytes = whole;
        const size_t at = static_cast<size_t>(rng() % bytes.size());
        const int width = c % 2 == 0 ? 1 : 4;
        for (int k = 0; k < width && at + k < bytes.size(); ++k)
            bytes[at + k] = static_cast<char>(rng());
        if (c % 5 == 4)
            bytes.resize(at);
        watchdog.Start("state case " + std::to_string(c) + " at " + std::to_string(at));
        const bool ok = load(bytes);
        EXPECT_GE(drive->GetEntryCount(), 1u);
        const auto tree = fattest::Tree(drive, true);
        if (ok)
            for (const auto& [p, l] : tree)
                if (!l.folder && p.size() > 8 && p.compare(p.size() - 8, 8, "deep.bin") == 0)
                    fattest::ReadAll(l.entry);
    }
}

