// Real sectors edited into the corner cases: what still counts as a volume,
// what does not, and hostile values that must neither crash nor mislead.
#include "SectorSamples.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace samples;

namespace {

Bytes Put16(Bytes b, size_t at, uint16_t v)
{
    le::Store16(b.data() + at, v);
    return b;
}

Bytes Put32(Bytes b, size_t at, uint32_t v)
{
    le::Store32(b.data() + at, v);
    return b;
}

Bytes PutText(Bytes b, size_t at, const char* text)
{
    std::memcpy(b.data() + at, text, std::strlen(text));
    return b;
}

// All N - 1 characters of a literal, zeros inside included.
template <size_t N>
Bytes PutRaw(Bytes b, size_t at, const char (&text)[N])
{
    std::memcpy(b.data() + at, text, N - 1);
    return b;
}

Bytes PutByte(Bytes b, size_t at, uint8_t v)
{
    b[at] = v;
    return b;
}

// Parse and match must agree on every sector.
uint8_t Code(const Bytes& sector)
{
    const sBootSectorInfo info = Parse(sector);
    const uint8_t match = Match(sector, 0xDF);
    EXPECT_EQ(match, info.fileSystem == FsCode::Unknown ? 0 : info.fileSystem);
    return info.fileSystem;
}

Bytes EmptyTable()
{
    Bytes b(512, 0);
    b[510] = 0x55;
    b[511] = 0xAA;
    return b;
}

} // namespace

TEST(BootSectorEdge, BlankSectorWithMarkIsAnEmptyPartitionTable)
{
    const Bytes blank = Put32(EmptyTable(), 440, 0xDEADBEEF);
    const sBootSectorInfo info = Parse(blank);
    EXPECT_EQ(info.fileSystem, FsCode::Extended);
    EXPECT_EQ(info.serial, 0xDEADBEEFu);
    EXPECT_EQ(Match(blank, 0x01), 1);
    EXPECT_EQ(Match(blank, 0xFE), 0);

    // Without the mark nothing is recognised, and the record keeps its defaults.
    const sBootSectorInfo none = Parse(PutByte(blank, 511, 0));
    EXPECT_EQ(none.fileSystem, FsCode::Unknown);
    EXPECT_EQ(none.media, 255);
    EXPECT_EQ(none.serial, 0u);
    EXPECT_EQ(Match(PutByte(blank, 511, 0), 0xFF), 0);

    // Entries in use but implausible, and no parameter block: nothing.
    EXPECT_EQ(Code(PutByte(blank, 446, 0x12)), FsCode::Unknown);
    // One plausible entry: a table.
    Bytes table = PutByte(blank, 446 + 4, 0x07);
    table = Put32(table, 446 + 8, 2048);
    EXPECT_EQ(Code(Put32(table, 446 + 12, 4096)), FsCode::Extended);
    EXPECT_EQ(Code(table), FsCode::Unknown); // size 0: in use, implausible
}

TEST(BootSectorEdge, ParameterBlockWinsOverBootCodeThatLooksLikeAnEntry)
{
    const Bytes fat16 = Head("fat16_s1.img");
    ASSERT_EQ(Code(fat16), FsCode::Fat16);
    const Bytes junk = PutByte(PutByte(fat16, 446, 0x33), 450, 0x00); // status with bits beyond 0x80
    EXPECT_EQ(Code(junk), FsCode::Fat16);
    // With the parameter block gone too, the sector is nothing at all ...
    EXPECT_EQ(Code(Put16(junk, 11, 0)), FsCode::Unknown);
    // ... while without the junk it is read as an empty table.
    EXPECT_EQ(Code(Put16(fat16, 11, 0)), FsCode::Extended);
}

TEST(BootSectorEdge, HostileFatParameterBlocksAreNotFat)
{
    const Bytes fat16 = Head("fat16_s1.img");
    const Bytes fat32 = Head("fat32_s1.img");
    struct Case {
        const char* what;
        Bytes sector;
        uint8_t code;
    } cases[] = {
        {"sector size 0", Put16(fat16, 11, 0), FsCode::Extended},
        {"sector size 256", Put16(fat16, 11, 256), FsCode::Extended},
        {"sector size 513", Put16(fat16, 11, 513), FsCode::Extended},
        {"sector size 8192", Put16(fat16, 11, 8192), FsCode::Extended},
        {"sector size 4096", Put16(fat16, 11, 4096), FsCode::Fat16},
        {"cluster size 0", PutByte(fat16, 13, 0), FsCode::Extended},
        {"no FAT", PutByte(fat16, 16, 0), FsCode::Extended},
        {"three FATs", PutByte(fat16, 16, 3), FsCode::Extended},
        {"FAT32 without FAT", PutByte(fat32, 16, 0), FsCode::Extended},
        {"FATs larger than the volume", Put16(fat16, 22, 0xFFFF), FsCode::Extended},
        {"reserved area larger than the volume", Put16(fat16, 14, 0xFFFF), FsCode::Extended},
        {"root folder of 4096 sectors", Put16(fat16, 17, 0xFFFF), FsCode::Fat16},
        {"root folder larger than the volume", Put16(Put16(fat16, 17, 0xFFFF), 19, 4000), FsCode::Extended},
        {"FAT32 FAT larger than the volume", Put32(fat32, 36, 0xFFFFFFFF), FsCode::Extended},
        {"FAT32 FAT just fitting", Put32(fat32, 36, (80000 - 32) / 2), FsCode::Fat32},
        {"FAT32 FAT one sector too large", Put32(fat32, 36, (80000 - 32) / 2 + 1), FsCode::Extended},
        // As for fsck.fat, the 16-bit FAT size field tells FAT12/16 (set)
        // from FAT32 (0, its size in the 32-bit field).
        {"FAT16 sized in the FAT32 field", Put32(Put16(fat16, 22, 0), 36, 155), FsCode::Extended},
        {"FAT32 with a 16-bit FAT size", Put16(fat32, 22, 616), FsCode::Extended},
        {"FAT32 without FAT size", Put32(fat32, 36, 0), FsCode::Extended},
        {"no type text", PutText(fat16, 54, "XYZ16   "), FsCode::Extended},
        {"TFAT text", PutText(fat16, 54, "TFAT    "), FsCode::Fat16},
        {"any fourth byte", PutText(fat16, 54, "FAT!    "), FsCode::Fat16},
        // The FAT32 text wins when its own FAT size fits the volume ...
        {"FAT16 text on a small FAT32", PutText(Head("fat32_s8.img"), 54, "FAT16   "), FsCode::Fat32},
        // ... and not otherwise (here the FAT32 size field is FAT16 boot data).
        {"FAT32 text on a FAT16", PutText(fat16, 82, "FAT32   "), FsCode::Fat16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The mkfs.fat boot code leaves the table area blank, so a sector
        // that is no volume reads as an empty table.
        EXPECT_EQ(Code(c.sector), c.code);
    }
}

TEST(BootSectorEdge, OldFloppyWithoutTypeTextIsFat12)
{
    const Bytes floppy = PutText(Head("fat12_floppy.img"), 54, "        ");
    const sBootSectorInfo info = Parse(floppy);
    EXPECT_EQ(info.fileSystem, FsCode::Fat12);
    EXPECT_EQ(info.totalSectors, 2880);
    EXPECT_EQ(info.media, 3);
    EXPECT_EQ(Match(floppy, 0x02), FsCode::Fat12);
    // Any other geometry needs the text.
    EXPECT_EQ(Code(Put16(floppy, 19, 2881)), FsCode::Extended);
    EXPECT_EQ(Code(PutByte(floppy, 13, 2)), FsCode::Extended);
}

TEST(BootSectorEdge, FatLabelsAreTrimmedAndBounded)
{
    const Bytes fat16 = Head("fat16_s1.img");
    EXPECT_EQ(Label(Parse(PutText(fat16, 43, "  TWO WORDS"))), "TWO WORDS");
    EXPECT_EQ(Label(Parse(PutText(fat16, 43, "           "))), "");
    EXPECT_EQ(Label(Parse(PutRaw(fat16, 43, "AB\0CDEFGHIJ"))), "AB");
    Bytes high = fat16;
    std::memset(high.data() + 43, 0xFF, 11);
    const sBootSectorInfo info = Parse(high);
    EXPECT_EQ(std::char_traits<char16_t>::length(info.label), 11u);
    // The FAT32 label lies elsewhere.
    EXPECT_EQ(Label(Parse(PutText(Head("fat32_s1.img"), 71, "OTHER NAME "))), "OTHER NAME");
}

TEST(BootSectorEdge, NtfsRecordAndIndexSizesFallBackToTheirDefaults)
{
    // 512-byte sectors, 8 sectors per cluster.
    const Bytes ntfs = Head("ntfs_c4096.img");
    ASSERT_EQ(Parse(ntfs).sectorsPerCluster, 8);
    struct Case {
        uint8_t raw;
        uint32_t recordSectors;
        uint32_t indexSectors;
    } cases[] = {
        {0xF6, 2, 2},     // 2^10 bytes
        {0xF5, 4, 4},     // 2^11
        {0xF4, 8, 8},     // 2^12
        {0xF3, 2, 16},    // 2^13: too large for a record
        {0xF0, 2, 128},   // 2^16: the largest index block
        {0xEF, 2, 8},     // 2^17
        {0xF7, 2, 8},     // 2^9: below 1 KiB
        {0xE1, 2, 8},     // 2^31
        {0xE0, 2, 8},     // 2^32 fits no 32-bit size
        {0x80, 2, 8},     // 2^128
        {0x81, 2, 8},     // 2^127
        {0x01, 8, 8},     // one cluster of 4 KiB
        {0x02, 2, 16},    // two clusters
        {0x03, 2, 8},     // three clusters: no power of two
        {0x10, 2, 128},   // 16 clusters: 64 KiB
        {0x00, 2, 8},     // nothing: raised to a sector, then the default
        {0x7F, 2, 8},     // 127 clusters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int(c.raw));
        const sBootSectorInfo info = Parse(PutByte(PutByte(ntfs, 64, c.raw), 68, c.raw));
        ASSERT_EQ(info.fileSystem, FsCode::Ntfs);
        EXPECT_EQ(info.recordSize, c.recordSectors);
        EXPECT_EQ(info.indexSize, c.indexSectors);
    }
    // With 4096-byte sectors a record is never less than one sector, the 1 KiB
    // default included.
    const Bytes big = Head("ntfs_s4096.img");
    for (uint8_t raw : {0xF6, 0x03, 0x80, 0xF4, 0xF3}) {
        const sBootSectorInfo info = Parse(PutByte(PutByte(big, 64, raw), 68, raw));
        EXPECT_EQ(info.recordSize, 1u) << int(raw);
        EXPECT_GE(info.indexSize, 1u) << int(raw);
    }
}

TEST(BootSectorEdge, NtfsNeedsASoundParameterBlockButNotMore)
{
    const Bytes ntfs = Head("ntfs_c4096.img");
    // The mkntfs boot code leaves the table area blank: no volume there is
    // an empty table.
    EXPECT_EQ(Code(Put16(ntfs, 11, 1000)), FsCode::Extended);
    EXPECT_EQ(Code(PutByte(ntfs, 13, 0)), FsCode::Extended);
    EXPECT_EQ(Code(PutText(ntfs, 3, "NTFS   X")), FsCode::Extended);
    EXPECT_EQ(Code(PutByte(PutByte(ntfs, 13, 0), 447, 1)), FsCode::Unknown);
    // A count that wraps: the copy would lie past the last sector there is.
    Bytes huge = ntfs;
    le::Store64(huge.data() + 40, UINT64_MAX);
    const sBootSectorInfo info = Parse(huge);
    EXPECT_EQ(info.fileSystem, FsCode::Ntfs);
    EXPECT_EQ(info.totalSectors, 0);
    le::Store64(huge.data() + 48, UINT64_MAX);
    EXPECT_EQ(Parse(huge).firstCluster, -1);
}

TEST(BootSectorEdge, ShortBuffersAreNotRecognised)
{
    const char* images[] = {"fat12_floppy.img", "fat32_s1.img", "ntfs_c512.img", "mbr.img"};
    for (const char* image : images) {
        SCOPED_TRACE(image);
        const Bytes head = Head(image);
        const sBootSectorInfo full = Parse(head);
        ASSERT_NE(full.fileSystem, FsCode::Unknown);
        for (size_t length : {size_t(0), size_t(1), size_t(64), size_t(446), size_t(510), size_t(511)}) {
            // Exactly length bytes on the heap, so that a read past them is caught.
            const Bytes cut(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_EQ(Parse(cut).fileSystem, FsCode::Unknown) << length;
            EXPECT_EQ(Match(cut, 0xFF), 0) << length;
            EXPECT_EQ(ParseIso(cut).fileSystem, 0) << length;
        }
        const Bytes exact(head.begin(), head.begin() + 512);
        EXPECT_TRUE(SameInfo(Parse(exact), full));
    }
    sBootSectorInfo info;
    ParseBootSector(nullptr, 0, info);
    EXPECT_EQ(info.fileSystem, FsCode::Unknown);
    ParseIsoDescriptor(nullptr, 0, info);
    EXPECT_EQ(info.fileSystem, 0);
    EXPECT_EQ(info.media, 255);
    EXPECT_EQ(MatchFileSystem(nullptr, 0, 0xFF), 0);
}

TEST(BootSectorEdge, IsoDescriptorHeaderAndHostileFields)
{
    const Bytes iso = File("joliet.iso");
    ASSERT_GE(iso.size(), 18u * 2048);
    const Bytes pvd(iso.begin() + 16 * 2048, iso.begin() + 17 * 2048);
    const Bytes svd(iso.begin() + 17 * 2048, iso.begin() + 18 * 2048);
    ASSERT_EQ(ParseIso(pvd).fileSystem, FsCode::Cdfs);

    struct Case {
        const char* what;
        Bytes sector;
    } refused[] = {
        {"terminator", PutByte(pvd, 0, 0xFF)},
        {"boot record", PutByte(pvd, 0, 0)},
        {"partition descriptor", PutByte(pvd, 0, 3)},
        {"enhanced descriptor (version 2)", PutByte(svd, 6, 2)},
        {"byte 7 set", PutByte(pvd, 7, 1)},
        {"other identifier", PutText(pvd, 1, "CD002")},
        {"too short", Bytes(pvd.begin(), pvd.begin() + 189)},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        const sBootSectorInfo info = ParseIso(c.sector);
        EXPECT_EQ(info.fileSystem, 0);
        EXPECT_EQ(info.media, 255);
        EXPECT_EQ(info.totalSectors, 0);
        EXPECT_EQ(info.label[0], 0);
        EXPECT_EQ(Match(c.sector, 0xFF), 0);
    }
    // The fixed part of the descriptor is all that is read.
    EXPECT_EQ(ParseIso(Bytes(pvd.begin(), pvd.begin() + 190)).fileSystem, FsCode::Cdfs);

    EXPECT_EQ(ParseIso(Put16(pvd, 128, 0)).bytesPerSector, 2048); // block size 0
    EXPECT_EQ(ParseIso(Put32(pvd, 156 + 10, 0)).recordSize, 0u);  // empty root: no block
    EXPECT_EQ(ParseIso(Put32(pvd, 156 + 10, 2049)).recordSize, 2u);
    EXPECT_EQ(ParseIso(Put32(pvd, 156 + 10, 0xFFFFFFFF)).recordSize, 0x200000u);
    EXPECT_EQ(ParseIso(Put32(Put16(pvd, 128, 1), 156 + 10, 0xFFFFFFFF)).recordSize, 0xFFFFFFFFu);

    // Labels: all 32 characters of a primary one, 16 of a Joliet one.
    Bytes full = pvd;
    std::memset(full.data() + 40, 'Z', 32);
    EXPECT_EQ(Label(ParseIso(full)), std::string(32, 'Z'));
    Bytes wide = svd;
    for (int i = 0; i < 16; ++i) {
        wide[40 + 2 * i] = 0x00;
        wide[41 + 2 * i] = 'W';
    }
    EXPECT_EQ(Label(ParseIso(wide)), std::string(16, 'W'));
    wide[40] = 0x4E; // U+4E57: a unit above the byte range survives
    EXPECT_EQ(ParseIso(wide).label[0], char16_t(0x4E57));
}

TEST(BootSectorEdge, MaskDecidesWhetherADescriptorCounts)
{
    const Bytes iso = File("joliet.iso");
    Bytes pvd(iso.begin() + 16 * 2048, iso.begin() + 17 * 2048);
    EXPECT_EQ(Match(pvd, 0x20), FsCode::Cdfs);
    EXPECT_EQ(Match(pvd, 0xDF), 0);
    // A descriptor that also carries the mark over a blank table area: as a
    // boot sector it is an empty table, and a mask without 0x20 says so.
    pvd[510] = 0x55;
    pvd[511] = 0xAA;
    std::memset(pvd.data() + 446, 0, 64);
    EXPECT_EQ(Match(pvd, 0xFF), FsCode::Cdfs);
    EXPECT_EQ(Match(pvd, 0xDF), FsCode::Extended);
    for (int mask = 0; mask < 256; ++mask) {
        if (!(mask & 0x20)) {
            EXPECT_NE(Match(pvd, static_cast<uint8_t>(mask)), FsCode::Cdfs);
        }
    }
}
