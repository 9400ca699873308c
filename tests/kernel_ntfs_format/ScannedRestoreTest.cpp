// Restoring what the device scan found: volumes the tools made, with files,
// whose table entries were deleted, come back where the scan (and testdisk)
// place them; the independent checkers accept table and volumes, the files
// list and read as they were, the letter asked for is the system's, and a
// write refused on the way leaves the disk as it was.
#include "NtfsFormatSupport.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/base/PartitionCodes.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/DriveInformation.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/scan/scanner/CKScanner.h"
#include "kernel/volumes/CKDrive.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Utf8Text.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace ntfsformattest;

constexpr uint64_t kDiskSectors = 262144;
// Where the tools put the volumes, with the sizes their boot sectors give
// (mkfs.fat rounds the FAT32 volume of 90000 sectors down to 89984).
constexpr int64_t kFat32 = 2048, kFat32Size = 89984;
constexpr int64_t kNtfs = 94208, kNtfsSize = 60000;
constexpr int64_t kLogical = 157696, kLogicalSize = 60000;

struct sPlace {
    int64_t first;
    int64_t count;
    uint8_t code;
    bool operator==(const sPlace& o) const { return first == o.first && count == o.count && code == o.code; }
};

std::string ToString(const std::vector<sPlace>& list)
{
    std::string s;
    for (const sPlace& p : list)
        s += std::to_string(p.first) + "+" + std::to_string(p.count) + "/" + std::to_string(p.code) + " ";
    return s;
}

// The primary as the user's choice; nothing is rewritten.
bool KeepPrimary(tVECTOR<unsigned char>& p, tVECTOR<unsigned char>&, tVECTOR<unsigned char>& t)
{
    for (uint32_t i = 0; i < p.GetCount() && i < t.GetCount(); ++i)
        *t.GetAt(i) = *p.GetAt(i);
    return true;
}

bool TakeCopy(tVECTOR<unsigned char>&, tVECTOR<unsigned char>& c, tVECTOR<unsigned char>& t)
{
    for (uint32_t i = 0; i < c.GetCount() && i < t.GetCount(); ++i)
        *t.GetAt(i) = *c.GetAt(i);
    return true;
}

class ScannedRestore : public ::testing::Test {
protected:
    void TearDown() override { Close(); }
    void Close()
    {
        scanner.reset();
        device.reset();
        DeviceMap::Unload();
        Platform().Reset();
    }
    void Open(const std::string& image)
    {
        device = OpenSystemDisk(image);
        ASSERT_TRUE(device);
    }
    // The full scan (FAT and MFT finders) over the whole disk.
    std::vector<sPlace> Scan()
    {
        scanner = std::make_unique<CKScanner>(device.get());
        scanner->SetParameters(0, 0, 0, 0, 0x1E, 0, 0);
        EXPECT_EQ(scanner->Run(), 0);
        std::vector<sPlace> out;
        for (uint32_t i = 0; i < scanner->GetFoundPartitionCount(); ++i) {
            sPlace p{};
            EXPECT_TRUE(scanner->GetFoundPartitionPlace(i, p.first, p.count, p.code));
            out.push_back(p);
        }
        events.ClearCalls();
        return out;
    }
    // The scan's volume at that place.
    CKDrive* Found(const sPlace& want)
    {
        for (uint32_t i = 0; i < scanner->GetFoundPartitionCount(); ++i) {
            sPlace p{};
            if (scanner->GetFoundPartitionPlace(i, p.first, p.count, p.code) && p == want)
                return scanner->GetFoundPartition(i);
        }
        return nullptr;
    }
    CKPartition* PartitionAt(int64_t first)
    {
        for (uint32_t i = 0; CKPartition* p = device->GetPartition(i, PartFilter::All); ++i)
            if (p->GetFirstSector() == first && p->GetFileSystem() != FsCode::Unallocated)
                return p;
        return nullptr;
    }
    // The system's letter table: the start of the volume under a letter of disk 0.
    static int64_t LetterStart(char letter)
    {
        Platform().CollectDriveInformation(true);
        const sDriveInformation* info = Platform().FindDriveInformation(static_cast<uint8_t>(letter - 'A'));
        return info != nullptr && info->valid != 0 && info->deviceId == 128 ? info->startSector : -1;
    }
    std::string Files()
    {
        const std::string dir = kvtest::ScratchDir("ntfs_format_files");
        kvtest::RunTool("echo hello > " + Quote(dir + "/a.txt") + " && seq 1 20000 > " + Quote(dir + "/numbers.txt"));
        return dir;
    }
    // FAT32 and NTFS primaries and a FAT16 logical drive with files, their
    // entries deleted; the NTFS primary boot sector broken.
    std::string MbrDisk(const std::string& name)
    {
        const std::string image = BlankImage(name, kDiskSectors), ntfs = image + ".ntfs", files = Files();
        const std::string script = "label: dos\nstart=2048, size=90000, type=c\nstart=94208, size=60000, type=7\n"
                                   "start=155648, size=106496, type=5\nstart=157696, size=60000, type=6\n";
        std::string out;
        EXPECT_EQ(kvtest::RunTool("set -e; printf '" + script + "' | sfdisk -q " + Quote(image) + "; " + FatVolumes(image, files) +
                                      NtfsVolume(image, files) + "sfdisk -q --delete " + Quote(image) +
                                      " 5; sfdisk -q --delete " + Quote(image) + " 2; sfdisk -q --delete " +
                                      Quote(image) + " 1",
                                  &out),
                  0)
            << out;
        return image;
    }
    static std::string FatVolumes(const std::string& image, const std::string& files)
    {
        const std::string a = Quote(files + "/a.txt"), n = Quote(files + "/numbers.txt");
        return "mkfs.fat -F 32 --offset " + std::to_string(kFat32) + " " + Quote(image) + " " +
               std::to_string(90000 / 2) + " >/dev/null 2>&1; mcopy -i " + Quote(image) + "@@" +
               std::to_string(kFat32 * 512) + " " + a + " " + n + " ::; mkfs.fat -F 16 --offset " +
               std::to_string(kLogical) + " " + Quote(image) + " " + std::to_string(kLogicalSize / 2) +
               " >/dev/null 2>&1; mcopy -i " + Quote(image) + "@@" + std::to_string(kLogical * 512) + " " + a + " " +
               n + " ::; ";
    }
    static std::string NtfsVolume(const std::string& image, const std::string& files)
    {
        const std::string ntfs = Quote(image + ".ntfs");
        return "truncate -s " + std::to_string(kNtfsSize * 512) + " " + ntfs + "; mkntfs -q -Q -F -p " +
               std::to_string(kNtfs) + " -H 255 -S 63 " + ntfs + " >/dev/null 2>&1; ntfscp -q " + ntfs + " " +
               Quote(files + "/a.txt") + " a.txt; ntfscp -q " + ntfs + " " + Quote(files + "/numbers.txt") +
               " numbers.txt; dd if=" + ntfs + " of=" + Quote(image) + " bs=512 seek=" + std::to_string(kNtfs) +
               " conv=notrunc status=none; rm -f " + ntfs + "; ";
    }
    static std::string Cut(const std::string& image, int64_t first, int64_t count)
    {
        const std::string part = image + ".part";
        kvtest::RunTool("dd if=" + Quote(image) + " of=" + Quote(part) + " bs=512 skip=" + std::to_string(first) +
                        " count=" + std::to_string(count) + " status=none");
        return part;
    }
    // The volumes hold the files they were made with.
    void ExpectVolumes(const std::string& image, bool logical)
    {
        const std::string files = Files();
        std::string out;
        const std::string ntfs = Cut(image, kNtfs, kNtfsSize);
        EXPECT_EQ(kvtest::RunTool("ntfsfix -n " + Quote(ntfs), &out), 0) << out;
        EXPECT_EQ(kvtest::RunTool("ntfsls " + Quote(ntfs), &out), 0) << out;
        EXPECT_EQ(out, "a.txt\nnumbers.txt\n");
        EXPECT_EQ(kvtest::RunTool("ntfscat " + Quote(ntfs) + " numbers.txt | cmp - " + Quote(files + "/numbers.txt"),
                                  &out),
                  0)
            << out;
        std::vector<std::pair<int64_t, int64_t>> fats = {{kFat32, kFat32Size}};
        if (logical)
            fats.push_back({kLogical, kLogicalSize});
        for (const auto& [first, count] : fats) {
            const std::string fat = Cut(image, first, count);
            EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + Quote(fat), &out), 0) << out;
            EXPECT_EQ(kvtest::RunTool("mdir -b -i " + Quote(fat) + " :: | sort", &out), 0) << out;
            EXPECT_EQ(out, "::/a.txt\n::/numbers.txt\n") << first;
            EXPECT_EQ(kvtest::RunTool("mtype -i " + Quote(fat) + " ::/NUMBERS.TXT | cmp - " +
                                          Quote(files + "/numbers.txt"),
                                      &out),
                      0)
                << out;
        }
        kvtest::RunTool("rm -f " + Quote(image + ".part"));
    }

    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scoped{&events};
    std::unique_ptr<CKDevice> device;
    std::unique_ptr<CKScanner> scanner;
};

// The starts of the partitions testdisk's search lists, with their codes.
std::vector<sPlace> TestdiskStarts(const std::string& image)
{
    const std::string dir = kvtest::ScratchDir("ntfs_format_testdisk");
    kvtest::RunTool("cd " + Quote(dir) + " && rm -f testdisk.log && testdisk /log /cmd " + Quote(image) +
                    " analyze,search >/dev/null 2>&1");
    std::ifstream f(kvtest::NativePath(dir + "/testdisk.log"));
    std::vector<sPlace> out;
    std::string line;
    bool inList = false;
    // " 2 P HPFS - NTFS              5 220 24     9 175 38      61440"
    const std::regex entry(R"(^\s*\d+ [*PLED] (.*?)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)(\s.*)?$)");
    while (std::getline(f, line)) {
        if (line.find("interface_write()") != std::string::npos) {
            inList = true;
            out.clear();
            continue;
        }
        std::smatch m;
        if (inList && std::regex_match(line, m, entry)) {
            const int64_t c = std::stoll(m[2]), h = std::stoll(m[3]), s = std::stoll(m[4]);
            const std::string type = m[1];
            const uint8_t code = type.find("FAT16") != std::string::npos   ? FsCode::Fat16
                                 : type.find("FAT32") != std::string::npos ? FsCode::Fat32
                                 : type.find("NTFS") != std::string::npos  ? FsCode::Ntfs
                                                                           : 0;
            out.push_back(sPlace{(c * 255 + h) * 63 + s - 1, 0, code});
        } else if (inList && line.empty()) {
            inList = false;
        }
    }
    return out;
}

TEST_F(ScannedRestore, MbrDiskComesBackAsTheToolsMadeIt)
{
    const std::string image = MbrDisk("scanned.img");
    const std::vector<sPlace> testdisk = TestdiskStarts(image);
    // The NTFS primary is broken: the scan finds the volume by its MFT.
    kvtest::RunTool("dd if=/dev/zero of=" + Quote(image) + " bs=512 seek=" + std::to_string(kNtfs) +
                    " count=1 conv=notrunc status=none");
    Open(image);
    const std::vector<sPlace> found = Scan();
    const sPlace fat32{kFat32, kFat32Size, FsCode::Fat32}, ntfs{kNtfs, kNtfsSize, FsCode::Ntfs},
        logical{kLogical, kLogicalSize, FsCode::Fat16};
    for (const sPlace& want : {fat32, ntfs, logical})
        EXPECT_NE(std::find(found.begin(), found.end(), want), found.end())
            << want.first << " not in " << ToString(found);
    // testdisk places the same volumes at the same starts.
    for (const sPlace& t : testdisk) {
        bool same = false;
        for (const sPlace& p : found)
            same = same || (p.first == t.first && p.code == t.code);
        EXPECT_TRUE(same) << "testdisk: " << t.first << "/" << int(t.code) << ", we: " << ToString(found);
    }
    EXPECT_EQ(testdisk.size(), 3u) << ToString(testdisk);

    // NTFS: the copy chosen over the broken primary, with a letter.
    CKDrive* volume = Found(ntfs);
    ASSERT_NE(volume, nullptr);
    events.QueueChooseBootSector(TakeCopy);
    EXPECT_EQ(device->RestorePartition(volume, true, 'R' - 'A'), PartResult::Done);
    ASSERT_FALSE(events.Lines("SetTaskText").empty());
    EXPECT_NE(events.Lines("SetTaskText").back().find("Primary Boot Sector is replaced with Boot Sector Copy."),
              std::string::npos);
    ASSERT_NE(PartitionAt(kNtfs), nullptr);
    EXPECT_EQ(PartitionAt(kNtfs)->GetLetter(), 'R' - 'A');
    EXPECT_EQ(LetterStart('R'), kNtfs);

    // FAT32 without a letter, then again over its own entry: the boot
    // sectors are left (both are sound) and the letter comes from the system.
    volume = Found(fat32);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(device->RestorePartition(volume, false, 255), PartResult::Done);
    EXPECT_EQ(LetterStart('S'), -1);
    events.QueueChooseBootSector(KeepPrimary);
    const size_t texts = events.Lines("SetTaskText").size();
    EXPECT_EQ(device->RestorePartition(volume, true, 'S' - 'A'), PartResult::Done);
    EXPECT_EQ(events.Lines("SetTaskText").size(), texts);
    ASSERT_NE(PartitionAt(kFat32), nullptr);
    EXPECT_EQ(PartitionAt(kFat32)->GetLetter(), 'S' - 'A');
    EXPECT_EQ(LetterStart('S'), kFat32);

    // The logical drive.
    volume = Found(logical);
    ASSERT_NE(volume, nullptr);
    events.QueueChooseBootSector(KeepPrimary);
    EXPECT_EQ(device->RestorePartition(volume, true, 255), PartResult::Done);
    Close();

    std::string out;
    EXPECT_EQ(kvtest::RunTool("sfdisk -V " + Quote(image), &out), 0) << out;
    EXPECT_EQ(kvtest::RunTool("sfdisk -d " + Quote(image) + " | grep start= | sed 's/.*: //'", &out), 0);
    EXPECT_EQ(out, "start=        2048, size=       89984, type=c\n"
                   "start=       94208, size=       60000, type=7\n"
                   "start=      155648, size=      106496, type=5\n"
                   "start=      157696, size=       60000, type=6\n");
    ExpectVolumes(image, true);
    kvtest::RunTool("rm -f " + Quote(image));
}

TEST_F(ScannedRestore, GptDiskComesBackAsTheToolsMadeIt)
{
    const std::string image = BlankImage("scanned-gpt.img", kDiskSectors), files = Files();
    std::string out;
    ASSERT_EQ(kvtest::RunTool("set -e; sgdisk -n 1:2048:" + std::to_string(kFat32 + 90000 - 1) +
                                  " -t 1:0700 -n 2:" + std::to_string(kNtfs) + ":" +
                                  std::to_string(kNtfs + kNtfsSize - 1) + " -t 2:0700 " + Quote(image) +
                                  " >/dev/null; " + FatVolumes(image, files) + NtfsVolume(image, files) +
                                  "sgdisk -d 1 -d 2 " + Quote(image) + " >/dev/null",
                              &out),
              0)
        << out;
    Open(image);
    ASSERT_GE(device->GetGptHeaderPosition(), 0);
    const std::vector<sPlace> found = Scan();
    const sPlace fat32{kFat32, kFat32Size, FsCode::Fat32}, ntfs{kNtfs, kNtfsSize, FsCode::Ntfs};
    for (const sPlace& want : {fat32, ntfs}) {
        CKDrive* volume = Found(want);
        ASSERT_NE(volume, nullptr) << want.first << " not in " << ToString(found);
        events.QueueChooseBootSector(KeepPrimary);
        EXPECT_EQ(device->RestorePartition(volume, true, 255), PartResult::Done);
    }
    // Under the map a GPT entry is no volume of the system's, so no letter
    // is asked for here; the letters are tested on the MBR disk.
    EXPECT_EQ(events.Count("SetTaskText"), 0u);
    Close();

    EXPECT_EQ(kvtest::RunTool("sgdisk -v " + Quote(image), &out), 0) << out;
    EXPECT_NE(out.find("No problems found"), std::string::npos) << out;
    for (const auto& [number, place] : {std::pair<int, sPlace>{1, fat32}, {2, ntfs}}) {
        EXPECT_EQ(kvtest::RunTool("sgdisk -i " + std::to_string(number) + " " + Quote(image), &out), 0) << out;
        EXPECT_NE(out.find("First sector: " + std::to_string(place.first) + " "), std::string::npos) << out;
        EXPECT_NE(out.find("Partition size: " + std::to_string(place.count) + " sectors"), std::string::npos) << out;
        EXPECT_NE(out.find("Microsoft basic data"), std::string::npos) << out;
    }
    ExpectVolumes(image, false);
    kvtest::RunTool("rm -f " + Quote(image));
}

// Writes refused with access denied on the way: the boot-sector write, and
// the table write after both boot sectors were replaced. An error comes
// back, no outcome text, and the disk is byte for byte as before.
TEST_F(ScannedRestore, RefusedWritesLeaveTheDiskAsItWas)
{
    const std::string image = MbrDisk("refused.img");
    Open(image);
    Scan();
    CKDrive* volume = Found(sPlace{kFat32, kFat32Size, FsCode::Fat32});
    ASSERT_NE(volume, nullptr);
    const std::string before = kvtest::ReadFileBytes(image);

    // The template over both boot sectors; the first write is refused.
    events.QueueChooseBootSector([](tVECTOR<unsigned char>&, tVECTOR<unsigned char>&, tVECTOR<unsigned char>&) {
        EXPECT_TRUE(DeviceMap::AddLines("fail disk0 1000 5\n"));
        return true;
    });
    EXPECT_EQ(device->RestorePartition(volume, true, 'U' - 'A'), PartResult::WriteError);
    ASSERT_TRUE(DeviceMap::AddLines("fail disk0 0 5\n"));
    EXPECT_TRUE(kvtest::ReadFileBytes(image) == before);

    // Sector 0 reads but will not be written: both boot sectors go back.
    ASSERT_TRUE(DeviceMap::AddLines("bad disk0 0 5 write\n"));
    DeviceMap::ClearCalls();
    events.QueueChooseBootSectorAnswer(true);
    EXPECT_EQ(device->RestorePartition(volume, true, 'U' - 'A'), PartResult::WriteError);
    // Written, then written back.
    size_t bootWrites = 0, copyWrites = 0;
    for (const sDeviceMapCall& c : DeviceMap::Calls())
        if (c.function == "WriteFile" && c.error == 0) {
            bootWrites += c.offset == static_cast<uint64_t>(kFat32) * 512;
            copyWrites += c.offset == static_cast<uint64_t>(kFat32 + 6) * 512;
        }
    EXPECT_EQ(bootWrites, 2u);
    EXPECT_EQ(copyWrites, 2u);
    EXPECT_EQ(events.Count("ChooseBootSector"), 2u);
    EXPECT_EQ(events.Count("SetTaskText"), 0u);
    EXPECT_EQ(LetterStart('U'), -1);
    EXPECT_EQ(PartitionAt(kFat32), nullptr);
    Close();
    EXPECT_TRUE(kvtest::ReadFileBytes(image) == before);
    kvtest::RunTool("rm -f " + Quote(image));
}

} // namespace

// A found volume at the place of a volume of the table takes that volume's
// letter; once the partition is deleted the letter is no longer the
// finding's: it is named and read as a volume without a letter. Its number
// is the scan's; a volume placed by hand at the same place has none.
TEST_F(ScannedRestore, AFindingLetsGoOfTheLetterOfADeletedVolume)
{
    const std::string image = BlankImage("finding-letter.img", kDiskSectors), files = Files();
    std::string out;
    ASSERT_EQ(kvtest::RunTool("set -e; printf 'label: dos\\nstart=2048, size=90000, type=c\\n' | sfdisk -q " +
                                  Quote(image) + "; " + FatVolumes(image, files),
                              &out),
              0)
        << out;
    device = OpenSystemDisk(image, "volume K on=disk0 partition=1\n");
    ASSERT_TRUE(device);
    const std::vector<sPlace> found = Scan();
    const sPlace fat32{kFat32, kFat32Size, FsCode::Fat32};
    ASSERT_NE(std::find(found.begin(), found.end(), fat32), found.end()) << ToString(found);
    CKDrive* finding = Found(fat32);
    ASSERT_NE(finding, nullptr);
    EXPECT_EQ(kvtest::Utf8(finding->GetName()), "K:");
    const std::string display = kvtest::Utf8(finding->GetDisplayName());
    EXPECT_NE(display.find(" #"), std::string::npos) << display;
    EXPECT_NE(display.find("(K:)"), std::string::npos) << display;

    // The partition deleted: no letter, a volume number of its own; the
    // volume is read through its own partition (the boot sector as dd reads it).
    ASSERT_EQ(device->DeletePartition(kFat32), PartResult::Done);
    const std::string name = kvtest::Utf8(finding->GetName());
    EXPECT_TRUE(std::regex_match(name, std::regex("[0-9]+:"))) << name;
    EXPECT_EQ(finding->GetLetterIndex(), kNoLetter);
    EXPECT_EQ(finding->GetOsVolumeIndex(), -1);
    EXPECT_NE(kvtest::Utf8(finding->GetDisplayName()).find("(" + name + ")"), std::string::npos);
    std::vector<uint8_t> boot(512);
    ASSERT_EQ(finding->ReadSectors(0, 1, boot.data()), 0);
    EXPECT_EQ(std::string(boot.begin(), boot.end()), kvtest::DdSectors(image, kFat32, 1, "finding-letter-dd"));

    // Placed by hand: not found by a scan, so no number.
    CKScanner placed(device.get());
    const int32_t index = placed.AddPartition(FsCode::Fat32, kFat32, kFat32Size);
    ASSERT_GE(index, 0);
    CKDrive* byHand = placed.GetFoundPartition(static_cast<uint32_t>(index));
    ASSERT_NE(byHand, nullptr);
    EXPECT_EQ(kvtest::Utf8(byHand->GetDisplayName()).find('#'), std::string::npos)
        << kvtest::Utf8(byHand->GetDisplayName());
}
