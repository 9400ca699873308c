// Writes a FAT volume must not make: on a volume whose boot sector
// contradicts its layout (the first FAT over the boot sector, the FSInfo
// sector or the boot sector's copy outside the reserved sectors, a root
// folder ending inside a sector, a FAT that does not begin with its
// reserved entries where the boot sector places it)
// every change is refused and the image stays byte for byte as it was,
// while what can be read still reads; volumes of every layout the tools
// make, used by mtools, are written as usual; a write that fails on the disk (a disk that
// ends inside the volume) leaves the file as long as it was, with the
// clusters it had, as fsck.fat and mtools see it.
#include "FatTestSupport.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/fat/FatLayoutCheck.h"
#include "tests/support/FakeEvents.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace fattest;

// The boot sector of an image.
std::string BootSector(const std::string& image)
{
    std::ifstream f(kvtest::NativePath(image), std::ios::binary);
    std::string boot(512, '\0');
    f.read(&boot[0], 512);
    EXPECT_TRUE(f.good()) << image;
    return boot;
}

// A little-endian value written at a byte offset of an image.
void Patch(const std::string& image, uint64_t offset, uint32_t value, uint32_t bytes)
{
    std::string octal;
    for (uint32_t i = 0; i < bytes; ++i) {
        char one[8];
        std::snprintf(one, sizeof(one), "\\%03o", (value >> (8 * i)) & 0xFF);
        octal += one;
    }
    ASSERT_EQ(kvtest::RunTool("printf '" + octal + "' | dd of=" + Quote(image) + " bs=1 seek=" + std::to_string(offset) +
                              " conv=notrunc status=none"),
              0);
}

// A FAT16 volume laid out with no reserved sector at all: made by mkfs.fat
// with one (-a: not aligned, which would add more), its first sector dropped and the boot sector put over the first
// FAT sector (reserved count 0, one sector fewer in all). KEEP.TXT lies past
// the clusters that FAT sector names, so its chain reads as it was.
std::string ZeroReservedFat16(const std::string& keep)
{
    const std::string dir = kvtest::ScratchDir("fat-zero-reserved");
    const std::string made = dir + "/made.img", image = dir + "/zero16.img";
    std::string out;
    EXPECT_EQ(kvtest::RunTool("export MTOOLS_SKIP_CHECK=1; cd " + Quote(dir) +
                                  " && mkfs.fat -a -C -F 16 -R 1 -s 4 -n ZERORES made.img 16384 >/dev/null"
                                  " && head -c 614400 /dev/zero > filler && printf '%s' " +
                                  Quote(keep) +
                                  " > keep && mcopy -i made.img filler ::FILLER.BIN && mcopy -i made.img keep ::KEEP.TXT"
                                  " && mdel -i made.img ::FILLER.BIN"
                                  " && dd if=made.img of=zero16.img bs=512 skip=1 status=none"
                                  " && dd if=made.img of=zero16.img bs=512 count=1 conv=notrunc status=none"
                                  " && printf '\\000\\000' | dd of=zero16.img bs=1 seek=14 conv=notrunc status=none"
                                  " && printf '\\377\\177' | dd of=zero16.img bs=1 seek=19 conv=notrunc status=none",
                              &out),
              0)
        << out;
    return image;
}

// Where a damaging change goes: a boot-sector field (on FAT32 into its copy
// at sector 6 too), or an entry of one FAT copy or of both where the
// fixture's boot sector places them.
enum class Place { Boot, FirstFat, SecondFat, BothFats };

struct sDamageCase {
    const char* name;
    const char* image; // a fixture, or "zero16" for the volume laid out without reserved sectors
    uint8_t code;
    Place place;
    uint32_t offset; // in the boot sector, or in the FAT copy
    uint32_t value;
    uint32_t bytes;
    fat::LayoutFault fault; // what the log names
};

void PrintTo(const sDamageCase& c, std::ostream* os) { *os << c.name; }

class FatDamagedLayout : public ::testing::TestWithParam<sDamageCase> {};

using LF = fat::LayoutFault;

INSTANTIATE_TEST_SUITE_P(
    Volumes, FatDamagedLayout,
    ::testing::Values(
        sDamageCase{"zero16", "zero16", FsCode::Fat16, Place::Boot, 0, 0, 0, LF::FatOverBootSector},
        sDamageCase{"fat12_reserved0", "fat12", FsCode::Fat12, Place::Boot, 14, 0, 2, LF::FatOverBootSector},
        sDamageCase{"fat32_reserved0", "fat32", FsCode::Fat32, Place::Boot, 14, 0, 2, LF::FatOverBootSector},
        // The FAT32 field 32 made 1, 2, 8 or 31: the FSInfo sector or the
        // copy falls outside, or the first FAT starts on an empty sector.
        sDamageCase{"fat32_reserved1", "fat32", FsCode::Fat32, Place::Boot, 14, 1, 2, LF::FsInfoOutside},
        sDamageCase{"fat32_reserved2", "fat32", FsCode::Fat32, Place::Boot, 14, 2, 2, LF::BackupOutside},
        sDamageCase{"fat32_reserved8", "fat32", FsCode::Fat32, Place::Boot, 14, 8, 2, LF::MediaEntry},
        sDamageCase{"fat32_reserved31", "fat32", FsCode::Fat32, Place::Boot, 14, 31, 2, LF::MediaEntry},
        sDamageCase{"fat16_reserved2", "fat16", FsCode::Fat16, Place::Boot, 14, 2, 2, LF::MediaEntry},
        // One sector more per FAT: the second copy starts inside the real one.
        sDamageCase{"fat16_sectors_per_fat", "fat16", FsCode::Fat16, Place::Boot, 22, 33, 2, LF::MediaEntry},
        sDamageCase{"fat32_fsinfo_past_reserved", "fat32", FsCode::Fat32, Place::Boot, 48, 40, 2,
                    LF::FsInfoOutside},
        sDamageCase{"fat32_copy_past_reserved", "fat32", FsCode::Fat32, Place::Boot, 50, 32, 2, LF::BackupOutside},
        sDamageCase{"fat32_copy_on_fsinfo", "fat32", FsCode::Fat32, Place::Boot, 50, 1, 2, LF::BackupOnFsInfo},
        // A root of entries that end inside a sector: as made (100 entries,
        // 6.25 sectors), and a FAT16's 512 entries made 65,535.
        sDamageCase{"root100_as_made", "root100", FsCode::Fat12, Place::Boot, 17, 100, 2, LF::RootPartSector},
        sDamageCase{"fat16_root_entries", "fat16", FsCode::Fat16, Place::Boot, 17, 0xFFFF, 2, LF::RootPartSector},
        sDamageCase{"fat32_media_entry", "fat32", FsCode::Fat32, Place::FirstFat, 0, 0, 4, LF::MediaEntry},
        sDamageCase{"fat12_second_copy_media", "fat12", FsCode::Fat12, Place::SecondFat, 0, 0x00, 1, LF::MediaEntry},
        sDamageCase{"fat16_end_entry", "fat16", FsCode::Fat16, Place::FirstFat, 2, 0, 2, LF::EndEntry},
        // Clusters a live file or folder holds, free in both tables: the
        // FAT32 root's first, the first file's (cluster 2) on FAT16.
        sDamageCase{"fat32_root_cluster_free", "fat32", FsCode::Fat32, Place::BothFats, 8, 0, 4,
                    LF::LiveClusterFree},
        sDamageCase{"fat16_file_cluster_free", "fat16", FsCode::Fat16, Place::BothFats, 4, 0, 2,
                    LF::LiveClusterFree}),
    [](const ::testing::TestParamInfo<sDamageCase>& i) { return std::string(i.param.name); });

// Every change through the path interface answers 1393 ("the disk structure
// is corrupted"), the user is told once what is damaged and to recover the
// files first, and the image is the same byte for byte afterwards. The
// volume mounts and reads what its layout gives, the same before and after.
TEST_P(FatDamagedLayout, EveryChangeIsRefused)
{
    const sDamageCase c = GetParam();
    const std::string keep = "kept as it was\r\n";
    std::string image;
    if (std::string(c.image) == "zero16") {
        image = ZeroReservedFat16(keep);
    } else {
        image = ScratchCopy(std::string(c.image) + ".img");
        const std::string boot = BootSector(image);
        const uint64_t reserved = le::Load16(reinterpret_cast<const uint8_t*>(boot.data()) + 14);
        const uint64_t perFat = c.code == FsCode::Fat32 ? le::Load32(reinterpret_cast<const uint8_t*>(boot.data()) + 36)
                                                        : le::Load16(reinterpret_cast<const uint8_t*>(boot.data()) + 22);
        const uint64_t fat = (reserved + (c.place == Place::SecondFat ? perFat : 0)) * 512;
        Patch(image, (c.place == Place::Boot ? 0 : fat) + c.offset, c.value, c.bytes);
        if (c.place == Place::BothFats)
            Patch(image, (reserved + perFat) * 512 + c.offset, c.value, c.bytes);
        if (c.place == Place::Boot && c.code == FsCode::Fat32)
            Patch(image, 6 * 512 + c.offset, c.value, c.bytes);
    }
    std::string out;
    const std::string before = image + ".before";
    ASSERT_EQ(kvtest::RunTool("cp --sparse=always " + Quote(image) + " " + Quote(before), &out), 0) << out;
    const CKDateTime when = When();
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scoped(&events);
    std::map<std::string, sListed> listed;
    {
        MountedFat mounted(image, c.code);
        CKDriveFAT* d = mounted.Drive();
        ASSERT_NE(d, nullptr);
        // What the layout gives (nothing, where it reads the root from
        // the wrong place).
        listed = Tree(d, false);
        if (std::string(c.image) == "zero16") {
            ASSERT_EQ(listed.count("KEEP.TXT"), 1u);
            uint16_t error = 0;
            EXPECT_EQ(ReadAll(listed.at("KEEP.TXT").entry, &error), keep);
            EXPECT_EQ(error, 0);
        }
        events.ClearCalls();
        d->BeginWrite();
        EXPECT_EQ(d->CreateFile(CKString(u"X:\\NEW.TXT"), 0, 0x20, when, when, when), kDiskCorrupt);
        EXPECT_EQ(d->CreateFile(CKString(u"X:\\sized file.bin"), 70000, 0x20, when, when, when), kDiskCorrupt);
        EXPECT_EQ(d->CreateFile(CKString(u"X:\\New Folder"), 0, 0x10, when, when, when), kDiskCorrupt);
        const CKString path(listed.count("KEEP.TXT") ? u"X:\\KEEP.TXT" : u"X:\\readme.txt");
        KDriveFileHandle h = nullptr;
        EXPECT_EQ(d->OpenFile(path, h), kDiskCorrupt);
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(d->DeleteFile(path, false), kDiskCorrupt);
        EXPECT_FALSE(d->SetLabel(CKString(u"CHANGED")));
        d->EndWrite();
        const std::vector<std::string> told = events.Lines("Message");
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find("is damaged"), std::string::npos) << told[0];
        EXPECT_NE(told[0].find(kvtest::Utf8(fat::LayoutFaultText(c.fault))), std::string::npos) << told[0];
        EXPECT_NE(told[0].find("recover its files first"), std::string::npos) << told[0];
    }
    EXPECT_EQ(kvtest::RunTool("cmp " + Quote(before) + " " + Quote(image), &out), 0) << out;
    MountedFat again(image, c.code);
    const std::map<std::string, sListed> after = Tree(again.Drive(), false);
    ASSERT_EQ(after.size(), listed.size());
    for (const auto& [name, entry] : listed) {
        ASSERT_EQ(after.count(name), 1u) << name;
        EXPECT_EQ(after.at(name).size, entry.size) << name;
    }
}

// Volumes of the layouts the formatters make, and the first entries and
// boot-sector fields Windows and other formatters leave, after heavy use
// by mtools (folders, long names, empty files without a cluster, files
// deleted and their clusters taken by later ones), are written as usual:
// fsck.fat finds nothing to mend, mtools lists and reads what was written,
// and every file that was there keeps its bytes.
struct sSoundCase {
    const char* name;
    const char* mkfs;  // mkfs.fat options
    uint32_t kib;      // volume size
    uint8_t code;
    uint32_t fatEntry; // a value put into FAT[fatIndex] of every copy (0: none)
    uint32_t fatIndex;
    uint32_t bootField; // a 16-bit field of the boot sector (and FAT32's copy) set to bootValue (0: none)
    uint32_t bootValue;
};

void PrintTo(const sSoundCase& c, std::ostream* os) { *os << c.name; }

class FatSoundLayout : public ::testing::TestWithParam<sSoundCase> {};

INSTANTIATE_TEST_SUITE_P(
    Volumes, FatSoundLayout,
    ::testing::Values(sSoundCase{"fat32_reserved2", "-F 32 -R 2 -s 1", 40960, FsCode::Fat32, 0, 0, 0, 0},
                      sSoundCase{"fat32_reserved8", "-F 32 -R 8 -b 6 -s 1", 40960, FsCode::Fat32, 0, 0, 0, 0},
                      sSoundCase{"fat32_reserved31_copy9", "-F 32 -R 31 -b 9 -s 1", 40960, FsCode::Fat32, 0, 0, 0, 0},
                      sSoundCase{"fat32_reserved64", "-F 32 -R 64 -s 1", 40960, FsCode::Fat32, 0, 0, 0, 0},
                      sSoundCase{"fat32_one_fat", "-F 32 -f 1 -s 1", 40960, FsCode::Fat32, 0, 0, 0, 0},
                      sSoundCase{"fat32_4096", "-F 32 -S 4096 -s 1", 300000, FsCode::Fat32, 0, 0, 0, 0},
                      sSoundCase{"fat32_media_f0", "-F 32 -M 0xF0 -s 1", 40960, FsCode::Fat32, 0, 0, 0, 0},
                      sSoundCase{"fat32_backup_field_0", "-F 32 -s 1", 40960, FsCode::Fat32, 0, 0, 50, 0},
                      sSoundCase{"fat32_backup_field_ffff", "-F 32 -s 1", 40960, FsCode::Fat32, 0, 0, 50, 0xFFFF},
                      sSoundCase{"fat32_fsinfo_field_0", "-F 32 -s 1", 40960, FsCode::Fat32, 0, 0, 48, 0},
                      sSoundCase{"fat32_fsinfo_field_ffff", "-F 32 -s 1", 40960, FsCode::Fat32, 0, 0, 48, 0xFFFF},
                      sSoundCase{"fat16_reserved1", "-F 16 -R 1 -s 4", 16384, FsCode::Fat16, 0, 0, 0, 0},
                      sSoundCase{"fat16_reserved64", "-F 16 -R 64 -s 4", 16384, FsCode::Fat16, 0, 0, 0, 0},
                      sSoundCase{"fat16_4096_reserved8", "-F 16 -S 4096 -R 8 -s 1", 65536, FsCode::Fat16, 0, 0, 0, 0},
                      sSoundCase{"fat16_one_fat", "-F 16 -f 1 -s 4", 16384, FsCode::Fat16, 0, 0, 0, 0},
                      sSoundCase{"fat16_media_f0", "-F 16 -M 0xF0 -s 4", 16384, FsCode::Fat16, 0, 0, 0, 0},
                      sSoundCase{"fat12_reserved1", "-F 12 -R 1", 4000, FsCode::Fat12, 0, 0, 0, 0},
                      sSoundCase{"fat12_reserved3", "-F 12 -R 3", 4000, FsCode::Fat12, 0, 0, 0, 0},
                      sSoundCase{"fat12_reserved64", "-F 12 -R 64", 4000, FsCode::Fat12, 0, 0, 0, 0},
                      sSoundCase{"fat12_one_fat", "-F 12 -f 1", 4000, FsCode::Fat12, 0, 0, 0, 0},
                      // FAT[0] with the top bits set; FAT[1] without the clean
                      // bit (mounted) or with the error bit cleared.
                      sSoundCase{"fat32_media_top_bits", "-F 32 -s 1", 40960, FsCode::Fat32, 0xFFFFFFF8, 0, 0, 0},
                      sSoundCase{"fat32_not_clean", "-F 32 -s 1", 40960, FsCode::Fat32, 0x07FFFFFF, 1, 0, 0},
                      sSoundCase{"fat16_hard_error", "-F 16 -s 4", 16384, FsCode::Fat16, 0xBFFF, 1, 0, 0},
                      sSoundCase{"fat12_media_f0", "-F 12 -M 0xF0", 1440, FsCode::Fat12, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<sSoundCase>& i) { return std::string(i.param.name); });

// What fsck.fat -n finds: the first line of each finding (not the lines
// below it, which name bytes a label changes), numbers left out; not its
// version and not the counts of files and clusters in its last line.
std::string FsckFindings(const std::string& image)
{
    std::string out;
    kvtest::RunTool("fsck.fat -n " + Quote(image) + " 2>&1", &out);
    std::istringstream lines(out);
    std::vector<std::string> kept;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == ' ')
            continue;
        std::string words;
        for (char ch : line)
            if (ch < '0' || ch > '9')
                words += ch;
        kept.push_back(words);
    }
    std::string findings;
    for (size_t i = 1; i + 1 < kept.size(); ++i)
        findings += kept[i] + "\n";
    return findings;
}

// Heavy use by mtools, in the folder of the image: folders, long names, an
// empty file (no cluster), files deleted and their clusters taken by later
// ones. (Not mlabel: on a FAT32 of 8 reserved sectors it leaves the two
// FATs differing.)
const char* const kHeavyUse =
    "export MTOOLS_SKIP_CHECK=1 && rm -rf use && mkdir -p use/more && "
    "for i in $(seq 1 40); do head -c $((i * i * 37 % 20000 + 1)) /dev/urandom > use/f$i.bin; done && "
    "for i in $(seq 1 12); do head -c $((i * 700)) /dev/urandom > \"use/more/a long name number $i.data\"; done && "
    ": > use/empty.txt && "
    "mmd -i IMG ::A ::A/B ::C && mcopy -i IMG use/f[1-9].bin use/f1?.bin ::A/ && mcopy -i IMG use/f2?.bin ::C/ && "
    "mcopy -i IMG use/empty.txt ::A/EMPTY.TXT && mcopy -i IMG use/more/* ::A/B/ && "
    "mdel -i IMG '::A/f[2-8].bin' '::C/f2[13579].bin' && mcopy -i IMG use/f3?.bin ::A/B/ && "
    "mdel -i IMG '::A/B/a long name number 1*' && mcopy -i IMG use/f40.bin use/more/* :: && rm -rf use";

TEST_P(FatSoundLayout, IsWritten)
{
    const sSoundCase c = GetParam();
    const std::string dir = kvtest::ScratchDir("fat-sound-layout");
    const std::string image = dir + "/" + c.name + ".img";
    std::string out;
    std::string use(kHeavyUse);
    for (size_t at = use.find("IMG"); at != std::string::npos; at = use.find("IMG", at + Quote(image).size()))
        use.replace(at, 3, Quote(image));
    ASSERT_EQ(kvtest::RunTool("cd " + Quote(dir) + " && rm -f " + Quote(image) + " && mkfs.fat -C " + c.mkfs +
                                  " -n SOUND -i 50dd0001 " + Quote(image) + " " + std::to_string(c.kib) +
                                  " >/dev/null && " + use,
                              &out),
              0)
        << out;
    const std::string boot = BootSector(image);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(boot.data());
    if (c.fatEntry != 0) {
        const uint64_t bytesPerSector = le::Load16(b + 11), reserved = le::Load16(b + 14);
        const uint64_t perFat = c.code == FsCode::Fat32 ? le::Load32(b + 36) : le::Load16(b + 22);
        const uint32_t width = c.code == FsCode::Fat32 ? 4 : 2;
        for (uint32_t copy = 0; copy < b[16]; ++copy)
            Patch(image, (reserved + copy * perFat) * bytesPerSector + c.fatIndex * width, c.fatEntry, width);
    }
    if (c.bootField != 0) {
        Patch(image, c.bootField, c.bootValue, 2);
        Patch(image, 6ull * le::Load16(b + 11) + c.bootField, c.bootValue, 2);
    }
    const std::map<std::string, std::string> files = MtoolsFiles(image);
    ASSERT_EQ(files.count("A/B/f35.bin"), 1u);
    // What fsck.fat says of the volume as made and set (mkfs.fat -R 2
    // leaves no room for a backup boot sector, which it then misses).
    const std::string findings = FsckFindings(image);
    const CKDateTime when = When();
    const std::string data(20000, 'd');
    {
        MountedFat mounted(image, c.code);
        CKDriveFAT* d = mounted.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        EXPECT_EQ(d->DeleteFile(CKString(u"X:\\A\\f19.bin"), false), 0);
        EXPECT_EQ(WriteNew(d, CKString(u"X:\\written here.txt"), "gone soon\r\n", when), 0);
        EXPECT_EQ(d->CreateFile(CKString(u"X:\\New Folder"), 0, 0x10, when, when, when), 0);
        EXPECT_EQ(WriteNew(d, CKString(u"X:\\New Folder\\inner.bin"), data, when), 0);
        EXPECT_EQ(WriteNew(d, CKString(u"X:\\A\\B\\kept.txt"), "kept\r\n", when), 0);
        EXPECT_EQ(d->DeleteFile(CKString(u"X:\\written here.txt"), false), 0);
        EXPECT_TRUE(d->SetLabel(CKString(u"WRITTEN")));
        d->EndWrite();
    }
    EXPECT_EQ(FsckFindings(image), findings);
    std::string label;
    const std::map<std::string, sListed> listing = MdirListing(RunMdir(image), &label);
    EXPECT_EQ(listing.count("A/B/kept.txt"), 1u);
    EXPECT_EQ(listing.count("written here.txt"), 0u);
    EXPECT_EQ(label, "WRITTEN");
    const std::map<std::string, std::string> after = MtoolsFiles(image);
    EXPECT_EQ(ChangedFiles(files, after, "A/f19.bin"), "");
    ASSERT_EQ(after.count("New Folder/inner.bin"), 1u);
    EXPECT_TRUE(after.at("New Folder/inner.bin") == data);
}

struct sCutCase {
    const char* image;
    uint8_t code;
};

class FatFailedWrite : public ::testing::TestWithParam<sCutCase> {};

INSTANTIATE_TEST_SUITE_P(Volumes, FatFailedWrite,
                         ::testing::Values(sCutCase{"fat16", FsCode::Fat16}, sCutCase{"fat32", FsCode::Fat32}),
                         [](const ::testing::TestParamInfo<sCutCase>& i) { return std::string(i.param.image); });

// The disk ends halfway through the volume (the map's size): a write that
// grows a file past that end fails with the device's error, and the file
// keeps its size, its content and its clusters; the volume's free space is
// what it was, and fsck.fat finds nothing to mend.
TEST_P(FatFailedWrite, WritePastTheDisksEndLeavesTheFileAsItWas)
{
    const sCutCase c = GetParam();
    const std::string image = ScratchCopy(std::string(c.image) + ".img");
    const uint64_t volumeBytes = Bytes(image).size();
    const std::string readme = FixtureData(c.image, "readme.txt");
    const CKDateTime when = When();
    {
        MountedFat mounted(image, c.code, "size=" + std::to_string(volumeBytes / 2));
        CKDriveFAT* d = mounted.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        ASSERT_EQ(WriteNew(d, CKString(u"X:\\small.txt"), "written before\r\n", when), 0);
        const uint64_t freeBefore = d->GetFreeSpace();
        // More than the disk's half of the volume holds, in one write.
        const std::string big(static_cast<size_t>(volumeBytes / 2 + volumeBytes / 8), 'b');
        struct sTarget {
            const char16_t* path;
            uint64_t size;
            std::string content;
        };
        const sTarget targets[] = {
            {u"X:\\small.txt", 16, "written before\r\n"},
            {u"X:\\readme.txt", readme.size(), readme},
            {u"X:\\empty.txt", 0, ""},
        };
        for (const sTarget& t : targets) {
            SCOPED_TRACE(kvtest::Utf8(t.path));
            KDriveFileHandle h = nullptr;
            ASSERT_EQ(d->OpenFile(CKString(t.path), h), 0);
            ASSERT_EQ(d->SetFilePointer(h, t.size), 0);
            const uint16_t e = d->WriteFile(h, static_cast<uint32_t>(big.size()), big.data());
            EXPECT_NE(e, 0);
            EXPECT_NE(e, kDiskFull) << "the volume has room: the disk fails";
            uint64_t size = 1;
            EXPECT_EQ(d->GetFileSize(h, size), 0);
            EXPECT_EQ(size, t.size);
            EXPECT_EQ(d->GetFreeSpace(), freeBefore);
            std::string read(t.content.size(), '\0');
            ASSERT_EQ(d->SetFilePointer(h, 0), 0);
            if (!read.empty()) {
                EXPECT_EQ(d->ReadFile(h, static_cast<uint32_t>(read.size()), &read[0]), 0);
            }
            EXPECT_EQ(read, t.content);
            EXPECT_EQ(d->CloseFile(h), 0);
        }
        d->EndWrite();
    }
    std::string out;
    EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + Quote(image), &out), 0) << out;
    const std::map<std::string, sListed> listing = MdirListing(RunMdir(image));
    ASSERT_EQ(listing.count("small.txt"), 1u);
    EXPECT_EQ(listing.at("small.txt").size, 16u);
    EXPECT_EQ(listing.at("readme.txt").size, readme.size());
    EXPECT_EQ(listing.at("empty.txt").size, 0u);
    std::string typed;
    EXPECT_EQ(kvtest::RunTool("export MTOOLS_SKIP_CHECK=1; mtype -i " + Quote(image) + " ::/small.txt && mtype -i " +
                                  Quote(image) + " ::/readme.txt",
                              &typed),
              0);
    EXPECT_EQ(typed, "written before\r\n" + readme);
}

} // namespace
