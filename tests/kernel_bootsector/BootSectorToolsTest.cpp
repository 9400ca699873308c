// Boot sectors, volume descriptors and partition tables made by the
// independent tools parse to what the tools that check them report.
#include "SectorSamples.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace samples;

namespace {

// Takes its own copy to edit: "1234-ABCD" becomes 0x1234ABCD, and of a 16-digit NTFS serial the
// last eight digits stay. Text without hex digits makes stoul throw.
uint32_t HexSerial(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
    if (text.size() > 8)
        text = text.substr(text.size() - 8); // NTFS: the low 32 bits
    return static_cast<uint32_t>(std::stoul(text, nullptr, 16));
}

// A bit width that is not 12, 16 or 32, including the -1 for a figure missing from the report,
// gives 0.
uint8_t CodeForBits(int64_t bits)
{
    return bits == 12 ? FsCode::Fat12 : bits == 16 ? FsCode::Fat16 : bits == 32 ? FsCode::Fat32 : 0;
}

} // namespace

TEST(BootSectorTools, FatVolumesParseToWhatFsckAndBlkidReport)
{
    const char* images[] = {"fat12_floppy.img", "fat12_s4.img",    "fat16_s1.img", "fat16_s8_f1.img",
                            "fat16_sec2k.img",  "fat16_blank.img", "fat32_s1.img", "fat32_s8.img"};
    for (const char* image : images) {
        SCOPED_TRACE(image);
        const std::string fsck = Tool("fsck.fat -v -n " + Path(image));
        const auto blkid = Blkid(image);
        const Bytes head = Head(image);
        const sBootSectorInfo info = Parse(head);

        // The FAT type is asserted first, since the fields below mean little if the parser and
        // fsck.fat disagree on it.
        const int64_t bits = NumberBefore(fsck, " bit entries");
        ASSERT_EQ(info.fileSystem, CodeForBits(bits));
        EXPECT_EQ(MatchFileSystem(head.data(), head.size(), 0xFF), info.fileSystem);
        // The inverted mask allows all codes but the right one, so a match here would mean the
        // mask was ignored.
        EXPECT_EQ(MatchFileSystem(head.data(), head.size(), static_cast<uint8_t>(~info.fileSystem)), 0);

        // Later the divisor that turns fsck's bytes per cluster into sectors: 2048 bytes at 512
        // per sector are 4.
        const int64_t bps = NumberBefore(fsck, " bytes per logical sector");
        EXPECT_EQ(info.bytesPerSector, bps);
        EXPECT_EQ(info.sectorsPerCluster, NumberBefore(fsck, " bytes per cluster") / bps);
        EXPECT_EQ(info.reservedSectors, NumberBefore(fsck, " reserved sector"));
        EXPECT_EQ(info.fatCount, NumberBefore(fsck, " FATs,"));
        EXPECT_EQ(info.sectorsPerFat, NumberAfter(fsck, "bytes per FAT (="));
        // The -1 for a report without this line becomes 0, the parser's value for a volume with no
        // fixed root directory.
        const int64_t rootEntries = NumberBefore(fsck, " root directory entries");
        EXPECT_EQ(info.rootEntries, rootEntries < 0 ? 0 : rootEntries);
        EXPECT_EQ(info.sectorsPerTrack, NumberBefore(fsck, " sectors/track"));
        EXPECT_EQ(info.heads, NumberBefore(fsck, " heads"));
        EXPECT_EQ(info.hiddenSectors, NumberBefore(fsck, " hidden sectors"));
        EXPECT_EQ(info.totalSectors, NumberBefore(fsck, " sectors total"));
        const std::string media = WordAfter(fsck, "Media byte 0x");
        // The parser reports its own media codes, not the raw byte: 0xF8 becomes 2, 0xF0 becomes
        // 3, and the rest map to 255.
        EXPECT_EQ(info.media, media == "f8" ? 2 : media == "f0" ? 3 : 255);
        if (info.fileSystem == FsCode::Fat32)
            EXPECT_EQ(info.firstCluster, NumberAfter(fsck, "Root directory start at cluster"));
        else
            EXPECT_EQ(info.firstCluster, 0);

        EXPECT_EQ(info.serial, HexSerial(blkid.at("UUID")));
        EXPECT_EQ(Label(info), blkid.at("LABEL_FATBOOT"));
        // Only the first 512 bytes count, whatever the sector size.
        EXPECT_TRUE(SameInfo(Parse(head, 512), info));
    }
}

TEST(BootSectorTools, NtfsVolumesParseToWhatNtfsinfoReports)
{
    // Hidden sectors, heads and sectors per track are listed by hand, because the test does not
    // take them from the ntfsinfo report. They must match how each image was made.
    struct Case {
        const char* image;
        uint32_t hidden;
        uint16_t heads;
        uint16_t sectorsPerTrack;
    } cases[] = {
        {"ntfs_c512.img", 0, 0, 0},     {"ntfs_c1024.img", 63, 255, 63}, {"ntfs_c4096.img", 2048, 64, 32},
        {"ntfs_c8192.img", 0, 0, 0},    {"ntfs_c65536.img", 0, 0, 0},    {"ntfs_s2048.img", 0, 0, 0},
        {"ntfs_s4096.img", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        const std::string report = Tool("ntfsinfo -m " + Path(c.image));
        const Bytes head = Head(c.image);
        const sBootSectorInfo info = Parse(head);
        ASSERT_EQ(info.fileSystem, FsCode::Ntfs);
        // 0x10 asks for NTFS alone and 0xEF for everything else, so the pair shows that only this
        // one bit decides.
        EXPECT_EQ(MatchFileSystem(head.data(), head.size(), 0x10), FsCode::Ntfs);
        EXPECT_EQ(MatchFileSystem(head.data(), head.size(), 0xEF), 0);

        // ntfsinfo prints sizes in bytes while the parser counts in sectors, so the next three
        // figures are divided by this. A 4096-byte index block is 8 sectors of 512, but 1 sector
        // of 4096.
        const int64_t bps = NumberAfter(report, "Sector Size:");
        EXPECT_EQ(info.bytesPerSector, bps);
        EXPECT_EQ(info.sectorsPerCluster, NumberAfter(report, "Cluster Size:") / bps);
        EXPECT_EQ(info.recordSize, NumberAfter(report, "MFT Record Size:") / bps);
        EXPECT_EQ(info.indexSize, NumberAfter(report, "Index Block Size:") / bps);
        EXPECT_EQ(info.firstCluster, NumberAfter(report, "LCN of Data Attribute for FILE_MFT:"));
        EXPECT_EQ(info.mirrorCluster, NumberAfter(report, "LCN of Data Attribute for File_MFTMirr:"));
        // The counted sectors end just before the boot-sector copy in the
        // image's last sector.
        EXPECT_EQ((info.totalSectors - 1) / info.sectorsPerCluster,
                  NumberAfter(report, "Volume Size in Clusters:"));
        // totalSectors includes the last sector, so nothing is subtracted here. The cast comes
        // before the multiplication to keep the product in 64 bits.
        EXPECT_EQ(static_cast<uint64_t>(info.totalSectors) * info.bytesPerSector, FileSize(c.image));

        EXPECT_EQ(info.serial, HexSerial(Blkid(c.image).at("UUID")));
        EXPECT_EQ(Label(info), ""); // NTFS keeps its name in $Volume, not here
        // The same code that the FAT test expects for media byte 0xF8.
        EXPECT_EQ(info.media, 2);
        EXPECT_EQ(info.hiddenSectors, c.hidden);
        EXPECT_EQ(info.heads, c.heads);
        EXPECT_EQ(info.sectorsPerTrack, c.sectorsPerTrack);
    }
}

// FAT12 below 4085 clusters, FAT16 below 0xFFF7. fsck.fat agrees up to 65524
// and refuses 65525 and more as too many for FAT16; the parser still reads
// 65525 and 65526 as FAT16 (Windows mounts them), 65527 as no FAT at all
// (with its blank table area: an empty partition table).
TEST(BootSectorTools, ClusterCountLimits)
{
    struct Case {
        int clusters;
        uint8_t code;
        bool fsckAccepts;
    } cases[] = {{4084, FsCode::Fat12, true},  {4085, FsCode::Fat16, true},  {65524, FsCode::Fat16, true},
                 {65525, FsCode::Fat16, false}, {65526, FsCode::Fat16, false}, {65527, FsCode::Extended, false}};
    for (const Case& c : cases) {
        const std::string image = "clusters_" + std::to_string(c.clusters) + ".img";
        SCOPED_TRACE(image);
        // Both 0 and 1 are accepted as exit status, as the refused images are run too. The text of
        // the output then tells acceptance from refusal.
        const std::string fsck = Tool("fsck.fat -v -n " + Path(image), 0, 1);
        if (c.fsckAccepts) {
            EXPECT_EQ(NumberBefore(fsck, " data clusters"), c.clusters);
            EXPECT_EQ(CodeForBits(NumberBefore(fsck, " bit entries")), c.code);
        } else {
            EXPECT_NE(fsck.find("Too many clusters (" + std::to_string(c.clusters) + ") for FAT16"),
                      std::string::npos);
        }
        const Bytes head = Head(image);
        const sBootSectorInfo info = Parse(head);
        EXPECT_EQ(info.fileSystem, c.code);
        // 0x0E selects the three FAT codes. For the 65527 case the code is 1, and 1 & 0x0E is 0,
        // so no match is expected.
        EXPECT_EQ(MatchFileSystem(head.data(), head.size(), 0x0E), c.code & 0x0E);
        if (c.code != FsCode::Extended) {
            // Sectors left after the reserved area, the FATs and the root directory equal the
            // cluster count without a division, so this holds only for images with one sector per
            // cluster. A root of 512 entries would take 32 sectors.
            EXPECT_EQ(info.totalSectors - info.reservedSectors - info.fatCount * info.sectorsPerFat -
                          info.rootEntries * 32 / 512,
                      c.clusters);
        }
    }
}

namespace {

// Owns the whole image. Block points into it without a bounds check and is valid only while the
// image lives unchanged; Sector returns a copy of one 2048-byte block.
struct IsoVolume {
    Bytes image;
    const uint8_t* Block(uint64_t n) const { return image.data() + n * 2048; }
    Bytes Sector(uint64_t n) const { return Bytes(Block(n), Block(n) + 2048); }
};

// The root folder's extent begins with its "." record, which names the same
// extent and size as the descriptor's root record.
void ExpectRootFolderAt(const IsoVolume& iso, const sBootSectorInfo& info)
{
    // Both bounds must hold before Block is called, because the block number comes from the parsed
    // descriptor and is used as an index into the image.
    ASSERT_GT(info.firstCluster, 0);
    ASSERT_LT(static_cast<uint64_t>(info.firstCluster), iso.image.size() / 2048);
    const uint8_t* dot = iso.Block(static_cast<uint64_t>(info.firstCluster));
    EXPECT_EQ(dot[32], 1);  // name length
    EXPECT_EQ(dot[33], 0);  // the "." name
    // In a directory record the extent's block number starts at byte 2 and its length in bytes at
    // byte 10, each stored little-endian first.
    EXPECT_EQ(le::Load32(dot + 2), static_cast<uint32_t>(info.firstCluster));
    // The length is rounded up to blocks: 2048 bytes give 1, and 2049 give 2.
    EXPECT_EQ(info.recordSize, (le::Load32(dot + 10) + 2047) / 2048);
}

} // namespace

TEST(BootSectorTools, JolietIsoGivesBothLabelsFromTheirDescriptors)
{
    IsoVolume iso{File("joliet.iso")};
    // Blocks 16, 17 and 18 are read below, so the image must reach at least byte 38912.
    ASSERT_GE(iso.image.size(), 19u * 2048);
    // Standard error is merged into the output, so the volume id is found whichever stream carries
    // it.
    const std::string pvdInfo = Tool("xorriso -indev " + Path("joliet.iso") + " -pvd_info 2>&1");
    const std::string primaryLabel = WordAfter(pvdInfo, "Volume Id    :");
    // Pins the sample's label. It has to be longer than 16 characters, or the cut in the Joliet
    // label below would not be tested.
    ASSERT_EQ(primaryLabel, "A_LONG_VOLUME_LABEL_FOR_TESTS");

    const sBootSectorInfo primary = ParseIso(iso.Sector(16));
    ASSERT_EQ(primary.fileSystem, FsCode::Cdfs);
    EXPECT_EQ(primary.fatCount, 1);
    EXPECT_EQ(Label(primary), primaryLabel);
    // An ISO volume is counted in 2048-byte blocks, and here it fills the image file completely.
    EXPECT_EQ(static_cast<uint64_t>(primary.totalSectors), iso.image.size() / 2048);
    EXPECT_EQ(primary.bytesPerSector, 2048);
    EXPECT_EQ(primary.media, 4);
    EXPECT_EQ(primary.sectorsPerTrack, 1);
    EXPECT_EQ(primary.heads, 1);
    EXPECT_EQ(primary.sectorsPerCluster, 1);
    ExpectRootFolderAt(iso, primary);

    const sBootSectorInfo joliet = ParseIso(iso.Sector(17));
    ASSERT_EQ(joliet.fileSystem, FsCode::Cdfs);
    // For a descriptor, fatCount tells which kind it was: 1 for primary, 2 for Joliet.
    EXPECT_EQ(joliet.fatCount, 2);
    // The expected text is "A_LONG_VOLUME_LA".
    EXPECT_EQ(Label(joliet), primaryLabel.substr(0, 16)); // Joliet names hold 16 characters
    EXPECT_EQ(joliet.totalSectors, primary.totalSectors);
    EXPECT_NE(joliet.firstCluster, primary.firstCluster); // a tree of its own
    ExpectRootFolderAt(iso, joliet);

    // The set terminator is no volume descriptor.
    const sBootSectorInfo terminator = ParseIso(iso.Sector(18));
    EXPECT_EQ(iso.Block(18)[0], 0xFF);
    EXPECT_EQ(terminator.fileSystem, 0);
    EXPECT_EQ(terminator.media, 255);

    // Only asked for, a descriptor is recognised; a descriptor has no 0xAA55.
    EXPECT_EQ(Match(iso.Sector(16), 0xFF), FsCode::Cdfs);
    EXPECT_EQ(Match(iso.Sector(17), 0x20), FsCode::Cdfs);
    // 0xDF is every bit but 0x20, so the descriptor is found in the line above and not here.
    EXPECT_EQ(Match(iso.Sector(16), 0xDF), 0);
    EXPECT_EQ(Match(iso.Sector(18), 0xFF), 0);

    IsoVolume plain{File("plain.iso")};
    const sBootSectorInfo plainInfo = ParseIso(plain.Sector(16));
    EXPECT_EQ(plainInfo.fileSystem, FsCode::Cdfs);
    EXPECT_EQ(Label(plainInfo), "PLAIN");
    // In this image block 17 already holds the terminator, so a caller cannot count on a second
    // descriptor there.
    EXPECT_EQ(ParseIso(plain.Sector(17)).fileSystem, 0); // no Joliet: the terminator follows
}

TEST(BootSectorTools, PartitionTablesParseWithTheirDiskSignature)
{
    const std::string dump = Tool("sfdisk -d " + Path("mbr.img"));
    const std::string labelId = WordAfter(dump, "label-id: 0x");
    // Pins the sample's signature, so that the constant compared with info.serial below is the one
    // sfdisk reads from the disk.
    ASSERT_EQ(labelId, "1234abcd");
    const Bytes mbr = Head("mbr.img");
    const sBootSectorInfo info = Parse(mbr);
    EXPECT_EQ(info.fileSystem, FsCode::Extended);
    EXPECT_EQ(info.serial, 0x1234ABCDu);
    EXPECT_EQ(info.media, 255);
    // A partition table describes no volume of its own, so the size stays zero and the media code
    // stays 255.
    EXPECT_EQ(info.totalSectors, 0);
    EXPECT_EQ(Match(mbr, 0xFF), 1);
    EXPECT_EQ(Match(mbr, 0xDF), 1);
    // 0xFE clears bit 0, the code for a partition table, and nothing else in this sector may
    // match.
    EXPECT_EQ(Match(mbr, 0xFE), 0);

    // A GPT disk's protective MBR: one entry of type 0xEE.
    const Bytes gpt = Head("gpt.img");
    // The partition table starts at byte 446 and an entry's type is its byte 4, so this reads byte
    // 450.
    EXPECT_EQ(gpt[446 + 4], 0xEE);
    EXPECT_EQ(Parse(gpt).fileSystem, FsCode::Extended);
    EXPECT_EQ(Match(gpt, 0xDF), 1);
}
