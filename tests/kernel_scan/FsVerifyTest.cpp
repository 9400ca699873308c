// The FAT and NTFS plausibility checks on intact tool-made volumes and on
// copies damaged in known ways.
#include "kernel/api/CIDevice.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/scan/verify/FatVerifyBoot.h"
#include "kernel/scan/verify/FsVerify.h"
#include "tests/kernel_fat/FatTestSupport.h"
#include "tests/kernel_scan/ScanTestSupport.h"
#include "tests/support/TestEnv.h"

#include <fstream>
#include <sstream>
#include <gtest/gtest.h>

using namespace scantest;

namespace {

constexpr uint64_t kFatBits = 0xF0000000ull;

// Folders and files of mdir's listing.
void MdirCounts(const std::string& mdir, uint32_t& folders, uint32_t& files)
{
    folders = files = 0;
    for (const auto& [path, listed] : fattest::MdirListing(fattest::Bytes(Fixture(mdir))))
        ++(listed.folder ? folders : files);
}

std::string ReadAt(const std::string& path, uint64_t offset, size_t n)
{
    std::ifstream f(path, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(offset));
    std::string s(n, '\0');
    f.read(&s[0], static_cast<std::streamsize>(n));
    return s;
}

void WriteAt(const std::string& path, uint64_t offset, const std::string& bytes)
{
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Byte offset of the first occurrence of needle in [from, from + length).
uint64_t FindBytes(const std::string& path, uint64_t from, size_t length, const std::string& needle)
{
    const std::string area = ReadAt(path, from, length);
    const size_t at = area.find(needle);
    EXPECT_NE(std::string::npos, at) << "not found";
    return at == std::string::npos ? 0 : from + at;
}

std::string Utf16(const std::string& ascii)
{
    std::string s;
    for (char c : ascii) {
        s += c;
        s += '\0';
    }
    return s;
}

} // namespace

// Intact volumes: every FAT bit from the FAT on, and mdir's counts; a
// FAT32 root folder of several clusters followed to its end.
TEST(FsVerify, IntactFatVolumesScoreAndCountAsMdir)
{
    ScanDisk disk(Fixture("mbr.img"));
    struct Case {
        int64_t first, count;
        uint8_t code;
        const char* mdir;
    };
    for (const Case& c : {Case{2048, 16384, FsCode::Fat16, "v16.mdir"}, Case{18432, 81920, FsCode::Fat32, "v32.mdir"},
                          Case{102400, 8192, FsCode::Fat12, "v12.mdir"}}) {
        SCOPED_TRACE(c.mdir);
        uint32_t folders = 0, files = 0, wantFolders = 0, wantFiles = 0;
        uint64_t bytes = 0;
        const uint64_t mask = VerifyFatVolume(*disk.Device(), c.first, c.count, c.code, true, folders, files, bytes);
        EXPECT_EQ(kFatBits, mask & kFatBits) << std::hex << mask;
        EXPECT_EQ(0x2FCu, mask & 0x2FCu) << std::hex << mask;
        EXPECT_TRUE(mask & FatVerify::Signature);
        // mkfs.fat sizes its FATs exactly; the root area counts entries / 16 sectors.
        EXPECT_TRUE(mask & FatVerify::FatSize) << std::hex << mask;
        MdirCounts(c.mdir, wantFolders, wantFiles);
        EXPECT_EQ(wantFolders, folders);
        EXPECT_EQ(wantFiles, files);
        if (c.code == FsCode::Fat32) {
            EXPECT_EQ(FatVerify::CopyIdentical, mask & FatVerify::CopyIdentical);
            EXPECT_GT(wantFiles, 40u);
        }
    }
    // Through the device facade, by code; other codes answer 0.
    CIDevice facade(disk.Device());
    uint32_t folders = 0, files = 0;
    uint64_t bytes = 0;
    EXPECT_EQ(kFatBits, facade.VerifyFileSystem(2048, 16384, FsCode::Fat16, false, folders, files, bytes) & kFatBits);
    EXPECT_EQ(0u, facade.VerifyFileSystem(2048, 16384, FsCode::Cdfs, false, folders, files, bytes));
}

// A '+' in a short name fails the walk but keeps what it counted; a FAT
// chain that loops and a folder that contains itself end the walk cleanly;
// a FAT entry past the clusters clears the FAT bit.
TEST(FsVerify, DamagedFatVolumes)
{
    const std::string image = ScratchCopy("mbr.img", "verify.img");
    const uint64_t volume = 2048ull * 512;
    const std::string boot = ReadAt(image, volume, 512);
    const uint32_t reserved = le::Load16(boot.data() + 14), perFat = le::Load16(boot.data() + 22);
    const uint64_t fat1 = volume + reserved * 512ull;
    const uint64_t root = fat1 + 2ull * perFat * 512;

    // '+' in BIG.BIN's short name.
    const uint64_t big = FindBytes(image, root, 512 * 32, "BIG     BIN");
    WriteAt(image, big + 1, "+");
    {
        ScanDisk disk(image);
        uint32_t folders = 0, files = 0;
        uint64_t bytes = 0;
        const uint64_t mask = VerifyFatVolume(*disk.Device(), 2048, 16384, FsCode::Fat16, true, folders, files, bytes);
        EXPECT_TRUE(mask & FatVerify::FatSound);
        EXPECT_FALSE(mask & FatVerify::EntriesValid);
        EXPECT_GE(files, 1u) << "HELLO.TXT, met before it";
    }
    WriteAt(image, big + 1, "I");

    // The Docs folder's cluster: its FAT entry points at itself, and its
    // Deep subfolder's ".." and a new entry name Docs again.
    const uint64_t docs = FindBytes(image, root, 512 * 32, "DOCS       ");
    const uint16_t docsCluster = le::Load16(ReadAt(image, docs + 26, 2).data());
    const std::string loop(reinterpret_cast<const char*>(&docsCluster), 2);
    WriteAt(image, fat1 + docsCluster * 2ull, loop);
    WriteAt(image, fat1 + perFat * 512ull + docsCluster * 2ull, loop);
    {
        ScanDisk disk(image);
        uint32_t folders = 0, files = 0;
        uint64_t bytes = 0;
        const uint64_t mask = VerifyFatVolume(*disk.Device(), 2048, 16384, FsCode::Fat16, true, folders, files, bytes);
        EXPECT_TRUE(mask & FatVerify::FatSound);
        EXPECT_FALSE(mask & FatVerify::ChainsConsistent);
    }
    // A FAT entry beyond the last cluster.
    WriteAt(image, fat1 + 3 * 2, std::string("\xF0\xFF", 2));
    {
        ScanDisk disk(image);
        uint32_t folders = 0, files = 0;
        uint64_t bytes = 0;
        const uint64_t mask = VerifyFatVolume(*disk.Device(), 2048, 16384, FsCode::Fat16, true, folders, files, bytes);
        EXPECT_FALSE(mask & FatVerify::FatSound);
        EXPECT_EQ(0u, files);
    }
}

// The fixed-area root holds entries x 32 bytes: its sectors are entries /
// 16, and subfolders lie at data start + (cluster - 2) x sectors per
// cluster. A walk that got either wrong would not meet Docs/Deep/deep.bin.
TEST(FsVerify, SubfoldersAreReadAtTheirClusters)
{
    ScanDisk disk(Fixture("mbr.img"));
    uint32_t folders = 0, files = 0;
    uint64_t bytes = 0;
    const uint64_t mask = VerifyFatVolume(*disk.Device(), 2048, 16384, FsCode::Fat16, true, folders, files, bytes);
    EXPECT_TRUE(mask & FatVerify::EntriesValid);
    EXPECT_EQ(2u, folders);
    EXPECT_EQ(70024u + 12u + 5000u, bytes);
    // Without subfolders: only the root's.
    VerifyFatVolume(*disk.Device(), 2048, 16384, FsCode::Fat16, false, folders, files, bytes);
    EXPECT_EQ(70024u, bytes);
}

// NTFS: the boot sector, its copy and the first system records of an
// intact volume; a renamed $MFTMirr stops stage 2 after record 0; a volume
// of 2048 sectors or less is not checked; a silent run asks nothing.
TEST(FsVerify, NtfsStages)
{
    ScanDisk disk(Fixture("mbr.img"));
    uint32_t folders = 0, files = 0;
    uint64_t bytes = 0;
    const uint64_t mask = VerifyNtfsVolume(false, *disk.Device(), 112640, 16384, false, folders, files, bytes);
    EXPECT_EQ(0x1DEull, mask & 0x1DEull) << std::hex << mask;
    EXPECT_EQ(0x1B00000ull, mask & 0x1B00000ull) << std::hex << mask;
    EXPECT_EQ(0xE000000ull, mask & 0xE000000ull) << std::hex << mask;
    EXPECT_EQ(0x7FFull, (mask >> 32) & 0x7FFull) << std::hex << mask;
    EXPECT_EQ(0u, VerifyNtfsVolume(false, *disk.Device(), 112640, 2048, false, folders, files, bytes));

    // Through the facade with progress: a task of its own.
    {
        ScanRun run(disk.Device());
        CIDevice facade(disk.Device());
        EXPECT_EQ(mask, facade.VerifyFileSystem(112640, 16384, FsCode::Ntfs, false, folders, files, bytes));
        EXPECT_EQ(1u, run.events.Count("BeginTask"));
        EXPECT_EQ(1u, run.events.Count("EndTask"));
    }

    const std::string image = ScratchCopy("mbr.img", "ntfs.img");
    const uint64_t mirror = FindBytes(image, 112640ull * 512, 16384 * 512, Utf16("$MFTMirr"));
    WriteAt(image, mirror + 2, "X");
    ScanDisk damaged(image, "", "bad disk0 130000 23\n");
    const uint64_t renamed = VerifyNtfsVolume(false, *damaged.Device(), 112640, 16384, false, folders, files, bytes);
    EXPECT_EQ(0x9ull, renamed >> 32) << std::hex << renamed;
    // A silent check over an unreadable sector asks no question.
    ScanRun run(damaged.Device());
    EXPECT_EQ(0u, VerifyNtfsVolume(false, *damaged.Device(), 130000, 4000, false, folders, files, bytes) &
                      0x1000000ull);
    EXPECT_EQ(0u, run.events.Count("Error"));
    EXPECT_EQ(0u, run.events.Count("BeginTask"));
}

// The deep stage over an intact volume: the MFT bitmap and $Bitmap agree,
// every file of ntfsls is counted. A $Bitmap cut short, or whose data lies
// outside the volume, fails its test and the check ends.
TEST(FsVerify, NtfsDeepStage)
{
    ScanDisk disk(Fixture("mbr.img"));
    uint32_t folders = 0, files = 0;
    uint64_t bytes = 0;
    const uint64_t mask = VerifyNtfsVolume(false, *disk.Device(), 112640, 16384, true, folders, files, bytes);
    EXPECT_EQ(0x1800ull, (mask >> 32) & 0x1800ull) << std::hex << mask;
    // ntfsls -R lists names without the system files; the check counts
    // every base record in use (system files and the root among them).
    const std::string listed = fattest::Bytes(Fixture("ntfs.files"));
    size_t names = 0;
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.back() != ':' && line != "." && line != "..")
            ++names;
    ASSERT_GT(names, 0u);
    EXPECT_GE(folders + files, names);
    EXPECT_GE(bytes, 70024u + 12u + 5000u);

    // Record 6 ($Bitmap): its $DATA's size cut to 8 bytes, then its first
    // run moved past the volume.
    const std::string image = ScratchCopy("mbr.img", "ntfs-bitmap.img");
    const std::string boot = ReadAt(image, 112640ull * 512, 512);
    const uint64_t spc = static_cast<uint8_t>(boot[13]);
    const uint64_t mft = 112640 + le::Load64(boot.data() + 48) * spc;
    const uint64_t record6 = (mft + 6 * 2) * 512;
    const std::string rec = ReadAt(image, record6, 512);
    ASSERT_EQ("FILE", rec.substr(0, 4));
    uint32_t at = le::Load16(rec.data() + 20);
    while (at + 8 < 512 && le::Load32(rec.data() + at) != 0x80)
        at += le::Load32(rec.data() + at + 4);
    ASSERT_LT(at + 64, 512u);
    const std::string size8("\x08\0\0\0\0\0\0\0", 8);
    WriteAt(image, record6 + at + 48, size8);
    {
        ScanDisk cut(image);
        const uint64_t m = VerifyNtfsVolume(false, *cut.Device(), 112640, 16384, true, folders, files, bytes);
        EXPECT_EQ(0x800ull, (m >> 32) & 0x1800ull) << std::hex << m;
    }
    WriteAt(image, record6 + at + 48, rec.substr(at + 48, 8));
    const uint32_t runs = le::Load16(rec.data() + at + 32);
    const uint8_t header = static_cast<uint8_t>(rec[at + runs]);
    const uint32_t lenBytes = header & 0xF, offBytes = header >> 4;
    WriteAt(image, record6 + at + runs + 1 + lenBytes, std::string(offBytes - 1, '\xFF') + std::string(1, '\x3F'));
    {
        ScanDisk moved(image);
        const uint64_t m = VerifyNtfsVolume(false, *moved.Device(), 112640, 16384, true, folders, files, bytes);
        EXPECT_EQ(0u, (m >> 32) & 0x1000ull) << std::hex << m;
    }
}

// The FAT32 backup boot sector compared byte by byte: boot code only,
// a moderate field (the OEM name), a critical one (sectors per cluster).
TEST(FsVerify, Fat32CopyClasses)
{
    ScanDisk disk(Fixture("mbr.img"));
    std::vector<uint8_t> boot(512), copy(512);
    ASSERT_EQ(0, disk.Device()->ReadSectors(18432, 1, boot.data()));
    copy = boot;
    EXPECT_EQ(FatVerify::CopyIdentical, ScoreFat32Copy(boot.data(), copy.data()));
    copy[200] ^= 0xFF;
    EXPECT_EQ(FatVerify::CopyMinor, ScoreFat32Copy(boot.data(), copy.data()));
    copy[4] ^= 0xFF;
    EXPECT_EQ(FatVerify::CopyModerate, ScoreFat32Copy(boot.data(), copy.data()));
    copy[13] ^= 0x01;
    EXPECT_EQ(0u, ScoreFat32Copy(boot.data(), copy.data()));
    EXPECT_EQ(0u, ScoreFat32Copy(boot.data(), nullptr));
}
