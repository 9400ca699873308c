// The boot sector validation of a restore over sectors made by mkfs.fat and
// mkntfs: the columns as shown, the field checks, and a typed result
// written into the template: totals on either side of 16 bits, values too
// large for their field, NTFS size bytes.
#include "kernel/base/LittleEndian.h"
#include "tests/ui_partitions/EditorTestEnv.h"
#include "ui/commands/CommandText.h"
#include "ui/partitions/BootSectorSync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace bootsync;

namespace {

std::vector<uint8_t> Boot(const std::string& name) { return edtest::FileBytes(edtest::Fixture("boot/" + name), 0, 512); }

std::vector<bool> Failing(const Marks& marks)
{
    std::vector<bool> out;
    for (bool m : marks)
        out.push_back(!m);
    return out;
}

std::vector<bool> Only(std::initializer_list<Row> rows)
{
    std::vector<bool> out(kRowCount, false);
    for (Row r : rows)
        out[r] = true;
    return out;
}

} // namespace

// What the tools made is plausible, its OEM name "mkfs.fat" included, and
// so is what "Recommended" proposes from it (the template's own column). A
// column read and written back is the sector again.
TEST(BootSectorSync, MadeSectorsAndTheirColumns)
{
    const struct {
        const char* name;
        uint8_t fileSystem;
        std::vector<bool> failing;
    } cases[] = {
        {"fat12.img", 2, Only({})},
        {"fat16.img", 4, Only({})},
        {"fat32.img", 8, Only({})},
        {"fat32b9.img", 8, Only({})},
        {"floppy360.img", 2, Only({})},
        {"ntfs512.img", 16, Only({})},
        {"ntfs4096.img", 16, Only({})},
        {"ntfs65536.img", 16, Only({})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> sector = Boot(c.name);
        ASSERT_EQ(sector.size(), 512u);
        const sLayout layout = LayoutOf(sector.data(), 512);
        EXPECT_EQ(layout.fileSystem, c.fileSystem);
        EXPECT_EQ(Failing(CheckSector(sector.data(), layout)), c.failing);
        const Column column = ReadColumn(sector.data(), layout);
        EXPECT_EQ(Failing(ValidateResult(column, sector.data(), layout)), c.failing);
        std::vector<uint8_t> copy = sector;
        EXPECT_TRUE(AllPlausible(WriteColumn(column, copy.data(), layout)));
        EXPECT_TRUE(copy == sector);
        // Typed over, the header passes.
        Column typed = column;
        typed[kHeader] = layout.IsNtfs() ? u"NTFS" : u"MSDOS5.0";
        EXPECT_TRUE(AllPlausible(ValidateResult(typed, sector.data(), layout)));
    }
    // "NTFS" is what the drivers look for: any other name is refused there.
    const std::vector<uint8_t> ntfsSector = Boot("ntfs512.img");
    Column renamed = ReadColumn(ntfsSector.data(), LayoutOf(ntfsSector.data(), 512));
    renamed[kHeader] = u"MSWIN4.1";
    EXPECT_EQ(Failing(ValidateResult(renamed, ntfsSector.data(), LayoutOf(ntfsSector.data(), 512))), Only({kHeader}));
    const std::vector<uint8_t> ntfs = Boot("ntfs4096.img");
    const Column shown = ReadColumn(ntfs.data(), LayoutOf(ntfs.data(), 512));
    EXPECT_EQ(shown[kBytesPerSector], u"512");
    EXPECT_EQ(shown[kSectorsPerCluster], u"8");
    EXPECT_EQ(shown[kRow7], u"1024");
    EXPECT_EQ(shown[kRow8], u"4096");
    EXPECT_EQ(shown[kSignature], u"AA55");
    EXPECT_EQ(std::u16string(RowLabel(kRow5, LayoutOf(ntfs.data(), 512))), u"Cluster $MFT:");
    const std::vector<uint8_t> fat = Boot("fat16.img");
    EXPECT_EQ(ReadColumn(fat.data(), LayoutOf(fat.data(), 512))[kRow8], u"FAT16   ");
    EXPECT_EQ(std::u16string(RowLabel(kRow5, LayoutOf(fat.data(), 512))), u"Reserved Sectors:");
}

// The bytes per sector a volume must have are its disk's: a volume of
// 4096-byte sectors is plausible on such a disk, and typing 512 over them
// there is refused; on a disk of 512-byte sectors it is the other way round.
TEST(BootSectorSync, BytesPerSectorOfTheVolumesDisk)
{
    for (const char* name : {"ntfs_s4096.img", "fat32_s4096.img"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> sector = Boot(name);
        ASSERT_EQ(le::Load16(sector.data() + 11), 4096);
        const sLayout wide = LayoutOf(sector.data(), 4096);
        EXPECT_EQ(Failing(CheckSector(sector.data(), wide)), Only({}));
        Column column = ReadColumn(sector.data(), wide);
        EXPECT_EQ(column[kBytesPerSector], u"4096");
        EXPECT_TRUE(AllPlausible(ValidateResult(column, sector.data(), wide)));
        column[kBytesPerSector] = u"512";
        EXPECT_EQ(Failing(ValidateResult(column, sector.data(), wide))[kBytesPerSector], true);
        const sLayout narrow = LayoutOf(sector.data(), 512);
        EXPECT_EQ(Failing(CheckSector(sector.data(), narrow)), Only({kBytesPerSector}));
    }
    const std::vector<uint8_t> ntfs = Boot("ntfs512.img");
    EXPECT_EQ(Failing(CheckSector(ntfs.data(), LayoutOf(ntfs.data(), 4096))), Only({kBytesPerSector}));
}

// A FAT total goes where it fits: past 16 bits into offset 32 with offset
// 19 cleared, never cut into the 16-bit field.
TEST(BootSectorSync, FatTotalsOnEitherSideOfSixteenBits)
{
    std::vector<uint8_t> templ = Boot("fat12.img"); // 8000 sectors in the 16-bit field
    ASSERT_EQ(le::Load16(templ.data() + 19), 8000);
    sLayout layout = LayoutOf(templ.data(), 512);
    const struct {
        const char16_t* typed;
        uint16_t at19;
        uint32_t at32;
    } cases[] = {
        {u"65535", 65535, 0},
        {u"65536", 0, 65536},
        {u"70000", 0, 70000},
    };
    for (const auto& c : cases) {
        Column column = ReadColumn(templ.data(), layout);
        column[kTotalSectors] = c.typed;
        std::vector<uint8_t> out = templ;
        EXPECT_TRUE(WriteColumn(column, out.data(), layout)[kTotalSectors]);
        EXPECT_EQ(le::Load16(out.data() + 19), c.at19);
        EXPECT_EQ(le::Load32(out.data() + 32), c.at32);
        // Judged against a volume that large, and against the template's 8000.
        sLayout large = layout;
        large.templateTotal = 70000;
        EXPECT_TRUE(ValidateResult(column, templ.data(), large)[kTotalSectors]);
        EXPECT_FALSE(ValidateResult(column, templ.data(), layout)[kTotalSectors]);
    }
}

// Values that do not fit their field are implausible, never read cut.
TEST(BootSectorSync, TypedValuesThatDoNotFit)
{
    const std::vector<uint8_t> fat = Boot("fat32.img");
    const sLayout layout = LayoutOf(fat.data(), 512);
    const struct {
        Row row;
        const char16_t* typed;
    } cases[] = {
        {kBytesPerSector, u"66048"}, // 512 in its low 16 bits
        {kBytesPerSector, u"abc"},
        {kSectorsPerCluster, u"257"},
        {kTotalSectors, u"0"},
        {kTotalSectors, u"4294967296"},
        {kTotalSectors, u"99999999999999999999"},
        {kHiddenSectors, u"-1"},
        {kRow5, u"65568"}, // 32 reserved sectors cut
        {kRow6, u"258"},
        {kRow8, u"FAT32   x"},
        {kHeader, u"MSDOS5.0X"},
        {kSignature, u"1AA55"},
        {kSignature, u"ZZ"},
    };
    for (const auto& c : cases) {
        Column column = ReadColumn(fat.data(), layout);
        column[kHeader] = u"MSDOS5.0";
        ASSERT_TRUE(AllPlausible(ValidateResult(column, fat.data(), layout)));
        column[c.row] = c.typed;
        const Marks marks = ValidateResult(column, fat.data(), layout);
        EXPECT_FALSE(marks[c.row]) << c.row << " " << std::string(c.typed, c.typed + 3);
    }
}

// NTFS size bytes: 0xF6 is 2^10, 0x02 two clusters, 0x80 no size at all.
TEST(BootSectorSync, NtfsSizeBytes)
{
    const std::vector<uint8_t> made = Boot("ntfs4096.img"); // 8 sectors a cluster
    const sLayout layout = LayoutOf(made.data(), 512);
    const struct {
        uint8_t byte;
        const char16_t* shown;
        bool record, index;
    } cases[] = {
        {0xF6, u"1024", true, false},
        {0x02, u"8192", false, true},
        {0x01, u"4096", true, true},
        {0x80, u"0", false, false},
        {0x00, u"0", false, false},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> s = made;
        s[64] = s[68] = c.byte;
        const Column column = ReadColumn(s.data(), layout);
        EXPECT_EQ(column[kRow7], c.shown);
        const Marks marks = CheckSector(s.data(), layout);
        EXPECT_EQ(marks[kRow7], c.record) << int(c.byte);
        EXPECT_EQ(marks[kRow8], c.index) << int(c.byte);
    }
    // Sizes typed in bytes are stored as the bytes mkntfs writes.
    Column column = ReadColumn(made.data(), layout);
    column[kRow7] = u"1024";
    column[kRow8] = u"8192";
    std::vector<uint8_t> out = made;
    EXPECT_TRUE(AllPlausible(WriteColumn(column, out.data(), layout)));
    EXPECT_EQ(out[64], 0xF6);
    EXPECT_EQ(out[68], 0x02);
    column[kRow7] = u"1000";
    EXPECT_FALSE(WriteColumn(column, out.data(), layout)[kRow7]);
    // A total past 2^31 sectors is kept whole.
    column = ReadColumn(made.data(), layout);
    column[kTotalSectors] = u"6442450944";
    EXPECT_TRUE(WriteColumn(column, out.data(), layout)[kTotalSectors]);
    EXPECT_EQ(le::Load64(out.data() + 40), 6442450944u);
    EXPECT_EQ(ReadColumn(out.data(), layout)[kTotalSectors], u"6442450944");
}

// FAT volumes of Windows, of this program's formatter and of mkfs.fat pass
// whatever their OEM name, Windows' FAT32 with its thousands of reserved
// sectors too; in the sector as in "Recommended"'s column. What no volume
// can be still fails.
TEST(BootSectorSync, FatOfEveryFormatter)
{
    for (const char* name : {"fat12.img", "fat16.img", "fat32.img"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> made = Boot(name);
        const sLayout layout = LayoutOf(made.data(), 512);
        for (const char* oem : {"MSWIN4.1", "MSDOS5.0", "Zymfax  ", "mkfs.fat", "        ", "IBM  3.3"}) {
            SCOPED_TRACE(oem);
            std::vector<uint8_t> sector = made;
            std::memcpy(sector.data() + 3, oem, 8);
            EXPECT_TRUE(AllPlausible(CheckSector(sector.data(), layout)));
            EXPECT_TRUE(AllPlausible(ValidateResult(ReadColumn(sector.data(), layout), sector.data(), layout)));
        }
        std::vector<uint8_t> sector = made;
        const int64_t total = le::Load16(made.data() + 19) ? le::Load16(made.data() + 19) : le::Load32(made.data() + 32);
        const struct {
            uint16_t reserved;
            bool plausible;
        } reserved[] = {{1, true}, {32, true}, {static_cast<uint16_t>(std::min<int64_t>(6158, total - 1)), true}, {0, false}};
        for (const auto& r : reserved) {
            le::Store16(sector.data() + 14, r.reserved);
            EXPECT_EQ(CheckSector(sector.data(), layout)[kRow5], r.plausible) << r.reserved;
            EXPECT_EQ(ValidateResult(ReadColumn(sector.data(), layout), sector.data(), layout)[kRow5], r.plausible)
                << r.reserved;
        }
        // No volume lies wholly in its reserved sectors.
        Column column = ReadColumn(made.data(), layout);
        column[kRow5] = commandtext::Decimal(total);
        EXPECT_FALSE(ValidateResult(column, made.data(), layout)[kRow5]);
    }
}
