// The partition dialogs' rules without a window: typed numbers, the checks
// of place and size in both units and the default geometry, alignment on
// two geometries, the kinds a free area may become, the file-system and
// cluster-size lists, drive-letter texts and a virtual partition's bounds.
#include "ui/partitions/CreateRules.h"
#include "ui/partitions/VirtualPartitionRules.h"

#include "kernel/base/FileSystemCodes.h"

#include <gtest/gtest.h>

#include <string>

using namespace partrules;

namespace {

// Keeps only the low 8 bits of each character. That is exact for ASCII; the full-width digit and
// the umlaut in the tables below come out changed, which matters only in a failure message.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// 2048 to 202047 on a 255-head, 63-sector disk: MB(first) = 1, MB(total) = 97.
const sCreateArea kArea{2048, 200000, 512, 63, 255};

// Outer blanks are dropped, inner ones refuse the text, and signs are refused even before a valid
// number. An empty optional means "no number" and stays apart from a typed 0.
TEST(CreateRules, NumbersParseWithoutOverflowOrSigns)
{
    struct {
        std::u16string text;
        std::optional<int64_t> value;
    } const cases[] = {
        {u"", std::nullopt},
        {u"0", 0},
        {u"  4096 ", 4096},
        {u"-5", std::nullopt},
        {u"+5", std::nullopt},
        {u"12a", std::nullopt},
        {u"1 2", std::nullopt},
        {u"\uff19", std::nullopt}, // a full-width digit
        {u"999999999999999999", 999999999999999999},
        {u"9223372036854775807", std::nullopt}, // 19 digits: refused, never wrapped
        {u"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseNumber(c.text), c.value) << Narrow(c.text);
}

// Both directions use 1 MB = 1048576 bytes, and going to MB rounds down: 200000 sectors of 512
// bytes are 97.66 MB and count as 97.
TEST(CreateRules, MegabyteArithmetic)
{
    EXPECT_EQ(SectorsToMb(2048, 512), 1);
    EXPECT_EQ(SectorsToMb(200000, 512), 97);
    EXPECT_EQ(SectorsToMb(2047, 512), 0);
    EXPECT_EQ(SectorsToMb(256, 4096), 1);
    EXPECT_EQ(MbToSectors(8, 512), 16384);
    EXPECT_EQ(MbToSectors(1, 4096), 256);
    // Both minimums are the same 16384 sectors: 8 MB at 512 bytes a sector, 64 MB at 4096.
    EXPECT_EQ(SmallestMb(512), 8);
    EXPECT_EQ(SmallestMb(4096), 64);
    // A sector count near the top of the range converts without overflow.
    EXPECT_EQ(SectorsToMb(int64_t(1) << 62, 512), int64_t(1) << 51);
}

// Each row fills the dialog's fields and expects three separate verdicts. Fields that the chosen
// mode does not use count as valid, so empty offset and size texts do no harm with the default
// geometry, nor does an empty MB size with the exact one.
TEST(CreateRules, FieldChecksInEveryUnit)
{
    // The area ends before sector 202048, so an offset of 4096 leaves 202048 - 4096 = 197952
    // sectors and one more is refused. In MB the same area starts at 1 with 97 available, and an
    // offset of 3 leaves 95. A numeric offset outside the area fails alone: a size such as 100
    // beside offset 0 keeps its own verdict.
    struct {
        const char* name;
        bool exact, sectors;
        std::u16string offset, size, sizeMb;
        bool offsetValid, exactSizeValid, defaultSizeValid;
    } const cases[] = {
        // Sectors: the whole area, a size down to one sector.
        {"sectors, whole area", true, true, u"2048", u"200000", u"", true, true, true},
        {"sectors, one past", true, true, u"2048", u"200001", u"", true, false, true},
        {"sectors, shifted fits", true, true, u"4096", u"197952", u"", true, true, true},
        {"sectors, shifted one past", true, true, u"4096", u"197953", u"", true, false, true},
        {"sectors, one sector", true, true, u"2048", u"1", u"", true, true, true},
        {"sectors, size 0", true, true, u"2048", u"0", u"", true, false, true},
        {"sectors, offset 0", true, true, u"0", u"100", u"", false, true, true},
        {"sectors, offset below the area", true, true, u"2047", u"100", u"", false, true, true},
        {"sectors, offset past the area", true, true, u"202048", u"1", u"", false, true, true},
        {"sectors, 19 digits", true, true, u"9223372036854775807", u"1", u"", false, true, true},
        {"sectors, wrapping size", true, true, u"4096", u"9223372036854775807", u"", true, false, true},
        {"sectors, letters", true, true, u"20a", u"1x", u"", false, false, true},
        // Megabytes: 8 MB at least, the shift counted.
        {"MB, whole area", true, false, u"1", u"97", u"", true, true, true},
        {"MB, one past", true, false, u"1", u"98", u"", true, false, true},
        {"MB, smallest", true, false, u"1", u"8", u"", true, true, true},
        {"MB, below smallest", true, false, u"1", u"7", u"", true, false, true},
        {"MB, offset before the area", true, false, u"0", u"8", u"", false, true, true},
        {"MB, shifted", true, false, u"3", u"95", u"", true, true, true},
        {"MB, shifted one past", true, false, u"3", u"96", u"", true, false, true},
        {"MB, offset past the area", true, false, u"98", u"8", u"", false, true, true},
        {"MB, negative", true, false, u"-1", u"-8", u"", false, false, true},
        // Default geometry: the size in MB only.
        {"default, maximum", false, true, u"", u"", u"97", true, true, true},
        {"default, one past", false, true, u"", u"", u"98", true, true, false},
        {"default, below smallest", false, true, u"", u"", u"7", true, true, false},
        {"default, empty", false, true, u"", u"", u"", true, true, false},
        {"default, pasted text", false, true, u"", u"", u"Q:", true, true, false},
    };
    for (const auto& c : cases) {
        // The initializer follows the member order of the fields struct: exact, sectors, offset,
        // size, size in MB. Swapping the two flags would still compile and test another mode.
        const sCreateCheck r = CheckCreateFields(kArea, {c.exact, c.sectors, c.offset, c.size, c.sizeMb});
        EXPECT_EQ(r.offsetValid, c.offsetValid) << c.name;
        EXPECT_EQ(r.exactSizeValid, c.exactSizeValid) << c.name;
        EXPECT_EQ(r.defaultSizeValid, c.defaultSizeValid) << c.name;
    }
    // What the dialog shows beside the fields.
    sCreateCheck s = CheckCreateFields(kArea, {true, true, u"4096", u"10", u""});
    // The minimum shown is the area's own start and does not move with the typed offset; only the
    // available size shrinks.
    EXPECT_EQ(s.shownMin, 2048);
    EXPECT_EQ(s.shownAvailable, 197952);
    s = CheckCreateFields(kArea, {true, false, u"3", u"10", u""});
    EXPECT_EQ(s.shownMin, 1);
    EXPECT_EQ(s.shownAvailable, 95);
    // The new size is in sectors even when the fields are in MB: 10 MB * 2048 = 20480.
    EXPECT_EQ(s.newSize, 20480);
}

// Turns valid field texts into first sector and count, whatever the unit. A text that is no number
// gives an empty optional instead of a place at 0.
TEST(CreateRules, ThePlaceTheFieldsAskFor)
{
    // 97 MB converted plainly would be 198656 sectors and lose the area's last 1344, so the
    // maximum stands for all 200000. Other sizes convert exactly: 50 MB is 102400 sectors, and an
    // offset of 3 MB is sector 6144. Sector fields are taken as typed and are not moved to a
    // border.
    struct {
        const char* name;
        sCreateFields fields;
        std::optional<sPlace> place;
    } const cases[] = {
        // Exactly the shown maximum is the area, not a rounded size.
        {"default maximum", {false, true, u"", u"", u"97"}, sPlace{2048, 200000}},
        {"default 50 MB", {false, true, u"", u"", u"50"}, sPlace{2048, 102400}},
        {"MB at the area's first MB", {true, false, u"1", u"97", u""}, sPlace{2048, 200000}},
        {"MB shifted", {true, false, u"3", u"10", u""}, sPlace{6144, 20480}},
        {"sectors as typed", {true, true, u"4100", u"5000", u""}, sPlace{4100, 5000}},
        {"unparsable", {true, true, u"x", u"5000", u""}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlaceFromFields(kArea, c.fields), c.place) << c.name;
}

// The start moves up to the next track border and the end down to a cylinder border, so an aligned
// place never grows beyond the asked one.
TEST(CreateRules, AlignmentOnTwoGeometries)
{
    const sCreateArea chs255{0, 1 << 30, 512, 63, 255}; // a cylinder of 16,065 sectors
    const sCreateArea chs16{0, 1 << 30, 512, 32, 16};   // a cylinder of 512 sectors
    // On 255/63, sector 2048 is inside track 32, so the start becomes 33 * 63 = 2079. The end
    // 202048 falls in cylinder 12 and goes back to 12 * 16065 = 192780, leaving 190701 sectors. On
    // 16/32, 2048 is a border already and only the end moves, from 22048 to 43 * 512 = 22016.
    struct {
        const char* name;
        const sCreateArea& area;
        sPlace place;
        bool aligned;
        std::optional<sPlace> result;
    } const cases[] = {
        {"255/63 mid-track start", chs255, {2048, 200000}, false, sPlace{2079, 192780 - 2079}},
        {"255/63 aligned", chs255, {63, 16065 * 2 - 63}, true, sPlace{63, 16065 * 2 - 63}},
        {"255/63 on a track, end off", chs255, {16065, 20000}, false, sPlace{16065, 16065}},
        // Less than a cylinder to the next border: nothing is left.
        {"255/63 below a cylinder", chs255, {2048, 10000}, false, std::nullopt},
        {"255/63 start past the end's border", chs255, {16066, 100}, false, std::nullopt},
        {"16/32 aligned start", chs16, {2048, 20000}, false, sPlace{2048, 22016 - 2048}},
        {"16/32 both moved", chs16, {100, 1000}, false, sPlace{128, 1024 - 128}},
        {"16/32 aligned", chs16, {512, 1024}, true, sPlace{512, 1024}},
    };
    for (const auto& c : cases) {
        // The two functions must agree: a place called aligned comes back unchanged from
        // AlignPlace.
        EXPECT_EQ(IsAligned(c.area, c.place), c.aligned) << c.name;
        EXPECT_EQ(AlignPlace(c.area, c.place), c.result) << c.name;
    }
    // A geometry of 0 sectors and 0 heads has no borders to divide by; the answer is no place.
    EXPECT_EQ(AlignPlace({0, 1000, 512, 0, 0}, {0, 100}), std::nullopt);
}

// Aligning looks only at the borders, so a caller has to check the result again with FitsArea and
// the minimum of the unit the user typed in.
TEST(CreateRules, AnAlignedPlaceMustStillFitItsAreaAndUnit)
{
    // 1 MB into a 255/63 disk, 9 MB: aligning leaves less than 8 MB.
    const sCreateArea area{2048, 18432, 512, 63, 255};
    const sCreateFields mb{true, false, u"1", u"9", u""};
    const std::optional<sPlace> typed = PlaceFromFields(area, mb);
    ASSERT_TRUE(typed);
    EXPECT_TRUE(FitsArea(area, *typed, MinimumOf(mb)));
    // The typed place ends at 20480. Aligned, it runs from 2079 to 16065, which is 13986 sectors
    // or about 6.8 MB.
    const std::optional<sPlace> aligned = AlignPlace(area, *typed);
    ASSERT_TRUE(aligned);
    EXPECT_FALSE(FitsArea(area, *aligned, MinimumOf(mb)));
    // In sectors one sector is enough; outside the area never fits.
    const sCreateFields sectors{true, true, u"2079", u"10000", u""};
    // The minimum follows the unit of the fields, so the same place can be large enough when typed
    // in sectors and too small when typed in MB.
    EXPECT_EQ(MinimumOf(sectors), 1);
    EXPECT_TRUE(FitsArea(area, {2079, 10000}, 1));
    EXPECT_FALSE(FitsArea(area, {2047, 100}, 1));
    // The area's end is 2048 + 18432 = 20480: one sector more than the area is refused, and so is
    // a place starting at 20480.
    EXPECT_FALSE(FitsArea(area, {2048, 18433}, 1));
    EXPECT_FALSE(FitsArea(area, {20480, 1}, 1));
    // A place of no sectors is refused even when the minimum passed is 0.
    EXPECT_FALSE(FitsArea(area, {2048, 0}, 0));
}

// A place is adjusted only after the question, which says what each answer
// makes; the whole free area (the maximum offered), a place on the borders
// already and any place of a GPT disk are made as they are. Where aligning
// leaves too little, the question says so.
TEST(CreateRules, APlaceIsMadeAsAskedOrAfterTheQuestion)
{
    const sCreateArea small{2048, 18432, 512, 63, 255};
    // Three answers are kept apart: whether to ask, what Yes would make, and whether the place as
    // asked lies off the borders. The whole area is off the borders and still raises no question,
    // and a GPT place is not reported as unaligned at all. With a question but no offer, Yes has
    // nothing to make.
    struct {
        const char* name;
        const sCreateArea& area;
        sPlace place;
        bool gpt;
        bool ask;
        std::optional<sPlace> offered; // what Yes makes
        bool unaligned;                // made off the borders
    } const cases[] = {
        {"50 MB from the area's start", kArea, {2048, 102400}, false, true, sPlace{2079, 96390 - 2079}, true},
        {"the maximum: the whole area", kArea, {2048, 200000}, false, false, std::nullopt, true},
        {"on the borders already", kArea, {2079, 96390 - 2079}, false, false, std::nullopt, false},
        {"GPT", kArea, {2048, 102400}, true, false, std::nullopt, false},
        {"less than a cylinder", kArea, {2048, 10000}, false, true, std::nullopt, true},
        {"aligned below the unit's least", small, {2048, 17000}, false, true, std::nullopt, true},
    };
    // In the first row the end 104448 goes back to 6 * 16065 = 96390. In the last one 19048 goes
    // back to 16065, which leaves 13986 sectors, below the minimum, so the offer is dropped
    // although aligning found a place.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The asked place is carried along unchanged, so that No can make exactly what was typed.
        const sPlacement p = PlacementOf(c.area, c.place, kSmallestSectors, c.gpt);
        EXPECT_EQ(p.asked, c.place);
        EXPECT_EQ(p.ask, c.ask);
        EXPECT_EQ(p.aligned, c.offered);
        EXPECT_EQ(p.unaligned, c.unaligned);
    }

    // Both forms of the question open with this text, and the checks below pin its line breaks
    // too.
    const std::string part = "Partition geometry is not aligned with disk track borders.\nAlign partition boundaries on "
                             "track borders?\n\n";
    const std::string asked = Narrow(AlignmentQuestion(PlacementOf(kArea, {2048, 102400}, kSmallestSectors, false), 512));
    // A result of 0 from rfind started at position 0 means that the text begins with the part. The
    // size in MB after it is not checked here, only the sectors: 96390 - 2079 = 94311.
    EXPECT_EQ(asked.rfind(part + "Yes makes the partition ", 0), 0u) << asked;
    EXPECT_NE(asked.find(" (94311 sectors from sector 2079).\nNo makes it as asked: "), std::string::npos) << asked;
    EXPECT_NE(asked.find(" (102400 sectors from sector 2048)."), std::string::npos) << asked;
    const std::string empty = Narrow(AlignmentQuestion(PlacementOf(kArea, {2048, 10000}, kSmallestSectors, false), 512));
    EXPECT_EQ(empty.rfind(part + "Yes leaves too little of it for a partition.\nNo makes it as asked: ", 0), 0u)
        << empty;
    // 4096-byte sectors: the sizes in the disk's own sectors.
    const std::string wide = Narrow(AlignmentQuestion(PlacementOf(kArea, {2048, 102400}, kSmallestSectors, false), 4096));
    // The search finds the start of the second answer, whose fixed words are 22 characters long;
    // the size follows directly. 102400 sectors of 4096 bytes are 400 MB, where 512-byte sectors
    // would give 50.
    const size_t no = wide.find("No makes it as asked: ");
    ASSERT_NE(no, std::string::npos) << wide;
    EXPECT_EQ(wide.compare(no + 22, 3, "400"), 0) << wide;
}

// The last argument is the unit to change to, true for sectors; the fields still carry the old
// one.
TEST(CreateRules, UnitChangesKeepTheAreaExact)
{
    std::optional<sUnitTexts> t = ConvertUnits(kArea, {true, true, u"2048", u"200000", u""}, false);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->offset, u"1");
    EXPECT_EQ(t->size, u"97");
    // Changing to MB and back must not shrink the area. 97 MB alone would be 198656 sectors, but
    // at the area's first MB it stands for the full 200000.
    t = ConvertUnits(kArea, {true, false, u"1", u"97", u""}, true);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->offset, u"2048");
    EXPECT_EQ(t->size, u"200000");
    t = ConvertUnits(kArea, {true, false, u"3", u"10", u""}, true);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->offset, u"6144");
    EXPECT_EQ(t->size, u"20480");
    // An empty offset cannot be converted, so no texts are returned, not even for the readable
    // size.
    EXPECT_FALSE(ConvertUnits(kArea, {true, true, u"", u"10", u""}, false));
}

// At most one group of kinds applies to a free area: logical inside a container, primary or
// extended outside it.
TEST(CreateRules, KindsByDeviceState)
{
    // A second container is refused while primaries are still allowed; a full primary table
    // refuses both. Inside the container that full table does not matter. Removable disks, device
    // number 3 here, get a primary but no extended partition, and without free space nothing is
    // offered.
    struct {
        const char* name;
        sKindFacts facts;
        bool primary, extended, logical;
    } const cases[] = {
        {"empty MBR disk", {0, false, false, true, false, false}, true, true, false},
        {"with a container", {0, false, true, true, false, false}, true, false, false},
        {"four primaries", {0, false, true, true, true, false}, false, false, false},
        {"inside the container", {0, false, true, true, true, true}, false, false, true},
        {"removable", {3, false, false, true, false, false}, true, false, false},
        {"removable, no free space", {3, false, false, false, false, false}, false, false, false},
        // GPT: a data partition whatever the count.
        {"GPT, fifth partition", {0, true, false, true, true, false}, true, false, false},
        {"GPT, no free space", {0, true, false, false, false, false}, false, false, false},
    };
    for (const auto& c : cases) {
        const sKinds k = AllowedKinds(c.facts);
        EXPECT_EQ(k.primary, c.primary) << c.name;
        EXPECT_EQ(k.extended, c.extended) << c.name;
        EXPECT_EQ(k.logical, c.logical) << c.name;
        EXPECT_EQ(k.Any(), c.primary || c.extended || c.logical) << c.name;
    }
    EXPECT_EQ(DefaultFileSystem(3), FsCode::Fat32);
    EXPECT_EQ(DefaultFileSystem(1), FsCode::Fat12);
    EXPECT_EQ(DefaultFileSystem(0), FsCode::Ntfs);
}

// Each limit is tested on both of its sides, since an off-by-one shows only there.
TEST(CreateRules, FileSystemsBySize)
{
    // FAT12 gives way to FAT16 at 8400 sectors, so the two are never offered together. FAT32 joins
    // at 66594, FAT16 leaves at 0x400000 sectors, and FAT32 leaves at 2^32, a count that no longer
    // fits 32 bits. NTFS is in every row and stands last.
    struct {
        int64_t sectors;
        std::vector<uint8_t> codes;
    } const cases[] = {
        {8399, {FsCode::Fat12, FsCode::Ntfs}},
        {8400, {FsCode::Fat16, FsCode::Ntfs}},
        {66593, {FsCode::Fat16, FsCode::Ntfs}},
        {66594, {FsCode::Fat16, FsCode::Fat32, FsCode::Ntfs}},
        {0x3FFFFF, {FsCode::Fat16, FsCode::Fat32, FsCode::Ntfs}},
        {0x400000, {FsCode::Fat32, FsCode::Ntfs}},
        {(int64_t(1) << 32) - 1, {FsCode::Fat32, FsCode::Ntfs}},
        {int64_t(1) << 32, {FsCode::Ntfs}},
    };
    // Comparing whole vectors checks the order as well, which the dialog's indexes depend on.
    for (const auto& c : cases) {
        const std::vector<sFileSystemChoice> list = FileSystemChoices(c.sectors);
        std::vector<uint8_t> codes;
        for (const auto& e : list)
            codes.push_back(e.code);
        EXPECT_EQ(codes, c.codes) << c.sectors;
    }
    // At 100000 sectors three choices are offered. FAT16 is named plain "FAT", so the name alone
    // does not tell the code.
    const std::vector<sFileSystemChoice> list = FileSystemChoices(100000);
    EXPECT_EQ(Narrow(list[0].name), "FAT");
    EXPECT_EQ(Narrow(list[1].name), "FAT32");
    EXPECT_EQ(Narrow(list[2].name), "NTFS");
    // A choice that is still offered stays; another falls to the last (NTFS).
    EXPECT_EQ(ChoiceIndex(list, FsCode::Fat32), 1u);
    EXPECT_EQ(ChoiceIndex(list, FsCode::Fat12), 2u);
}

// The choices for a volume are a part of one fixed table, whose sizes double from 512 bytes to
// 64K.
TEST(CreateRules, ClusterSizesFollowTheFileSystemAndSize)
{
    const std::vector<sClusterSize>& table = ClusterSizeTable();
    ASSERT_EQ(table.size(), 9u);
    EXPECT_EQ(Narrow(table[6].text), "16K");
    EXPECT_EQ(table[8].bytes, 65536u);
    // Entry 0 is left out because it stands for no fixed size. From there on bytes and sectors
    // must match, up to 128 * 512 = 65536 in the last entry.
    for (size_t i = 1; i < table.size(); ++i)
        EXPECT_EQ(table[i].bytes, 512u * table[i].sectorsPerCluster);
    // A FAT32 volume of 1 GB allows some sizes but not all; every list
    // starts with "Default" and keeps the table's order.
    const std::vector<sClusterSize> fat32 = ClusterSizeChoices(FsCode::Fat32, 2097152);
    ASSERT_GT(fat32.size(), 2u);
    EXPECT_LT(fat32.size(), table.size());
    EXPECT_EQ(fat32[0].sectorsPerCluster, 0);
    // Starts at 2 so that two real sizes are compared; entry 0 carries a count of 0.
    for (size_t i = 2; i < fat32.size(); ++i)
        EXPECT_LT(fat32[i - 1].sectorsPerCluster, fat32[i].sectorsPerCluster);
    // Sectors per cluster are powers of two up to 128, so each size sets a bit of its own and all
    // of them fit 8 bits. Bit value 8 is the size of 8 * 512 bytes.
    uint8_t mask = 0;
    for (size_t i = 1; i < fat32.size(); ++i)
        mask |= fat32[i].sectorsPerCluster;
    EXPECT_NE(mask & 8, 0); // 4096 bytes
    // A file system the formatter does not make, or a size too small: only "Default".
    EXPECT_EQ(ClusterSizeChoices(FsCode::Unknown, 2097152).size(), 1u);
    EXPECT_EQ(ClusterSizeChoices(FsCode::Fat32, 100).size(), 1u);
}

// Letters are numbers from A = 0, so E is 4 and Y is 24.
TEST(CreateRules, DriveLetterTexts)
{
    // Two results must not be mixed up: kNoLetter is a valid wish for no letter, given by blank
    // text or "none" in either case, while an empty optional marks text to refuse. A, B and Z are
    // refused as well as malformed text. The colon may be missing, but nothing may follow it.
    struct {
        std::u16string text;
        std::optional<uint8_t> letter;
    } const cases[] = {
        {u"", kNoLetter},    {u"  ", kNoLetter},     {u"E:", 4},          {u"e:", 4},           {u"e", 4},
        {u" F: ", 5},        {u"C:", 2},             {u"Y:", 24},         {u"Z:", std::nullopt}, {u"A:", std::nullopt},
        {u"b", std::nullopt}, {u"EE", std::nullopt}, {u"E:\\", std::nullopt}, {u"1:", std::nullopt},
        {u"e;", std::nullopt}, {u"\u00c4:", std::nullopt}, {u"none", kNoLetter}, {u" None ", kNoLetter},
        {u"non", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseLetter(c.text), c.letter) << Narrow(c.text);

    // C, R and the letters past Y are never offered when taken or reserved.
    const uint32_t used = (1u << 0) | (1u << 2) | (1u << ('R' - 'A'));
    const std::vector<std::u16string> free = FreeLetters(used);
    // D to Y are 22 letters, and R is taken, which leaves 21.
    ASSERT_EQ(free.size(), 21u);
    EXPECT_EQ(free.front(), u"D:");
    EXPECT_EQ(free.back(), u"Y:");
    for (const std::u16string& l : free)
        EXPECT_TRUE(l != u"R:" && l != u"Z:" && l != u"A:" && l != u"B:");
    EXPECT_TRUE(FreeLetters(0xFFFFFFFFu).empty());

    // Unlike ParseLetter, this one accepts A and has no way to refuse: whatever is no drive text
    // becomes kNoLetter. A caller that must report bad input needs the other function.
    EXPECT_EQ(DriveTextToLetter(u"E:"), 4);
    EXPECT_EQ(DriveTextToLetter(u"a:"), 0);
    EXPECT_EQ(DriveTextToLetter(u"3:"), kNoLetter);
    EXPECT_EQ(DriveTextToLetter(u""), kNoLetter);
    // Reading only the first character would turn this word into the letter N.
    EXPECT_EQ(DriveTextToLetter(u"none"), kNoLetter) << "not N:";
}

} // namespace

namespace {

// First sector and count arrive as typed text, so parsing, the file system's own limits and the
// device's end are all decided in one call.
TEST(VirtualPartitionRules, BoundsPerFileSystemAndDevice)
{
    const int64_t device = 1000000;
    // The limits are not those of FileSystemChoices: 8400 sectors still pass as FAT12 here, and
    // FAT32 starts at 66600, not 66594. The end is exclusive, so 983616 + 16384 = 1000000 just
    // fits and a start one higher does not. The 18-digit first sector is a readable number and
    // fails by its place, whereas the 19-digit one is already refused as text.
    struct {
        const char* name;
        uint8_t code;
        std::u16string first, count;
        bool valid;
    } const cases[] = {
        {"FAT12 largest", FsCode::Fat12, u"0", u"8400", true},
        {"FAT12 one more", FsCode::Fat12, u"0", u"8401", false},
        {"FAT12 smallest", FsCode::Fat12, u"0", u"4", true},
        {"FAT16 below smallest", FsCode::Fat16, u"0", u"3", false},
        {"FAT32 66,599", FsCode::Fat32, u"0", u"66599", false},
        {"FAT32 66,600", FsCode::Fat32, u"0", u"66600", true},
        {"NTFS below 16,384", FsCode::Ntfs, u"0", u"16383", false},
        {"NTFS to the device's end", FsCode::Ntfs, u"0", u"1000000", true},
        {"to the last sector", FsCode::Ntfs, u"983616", u"16384", true},
        {"one sector past", FsCode::Ntfs, u"983617", u"16384", false},
        {"count 0", FsCode::Fat16, u"0", u"0", false},
        {"empty first", FsCode::Fat16, u"", u"100", false},
        {"negative first", FsCode::Fat16, u"-1", u"100", false},
        {"first past the device", FsCode::Fat16, u"1000000", u"4", false},
        // Wrapping sums pass nothing.
        {"19-digit first", FsCode::Fat16, u"9223372036854775807", u"100", false},
        {"18-digit first", FsCode::Fat16, u"999999999999999999", u"100", false},
        {"20-digit count", FsCode::Ntfs, u"0", u"18446744073709551615", false},
        {"pasted letters", FsCode::Ntfs, u"1x", u"20000", false},
    };
    // The device size is the same in each row, so a verdict depends on the file system and the two
    // texts alone.
    for (const auto& c : cases)
        EXPECT_EQ(IsVirtualPartitionValid(c.code, c.first, c.count, device), c.valid) << c.name;
}

} // namespace
