// The editors' field tables and validity rules over boot sectors that
// mkfs.fat and mkntfs made, the CHS packing, and the editing models.
#include "tests/support/FuzzEnv.h"
#include "tests/ui_partitions/EditorTestEnv.h"
#include "ui/partitions/BootSectorEdit.h"
#include "ui/partitions/BootSectorFields.h"
#include "ui/partitions/ChsAddress.h"
#include "ui/partitions/FieldText.h"
#include "ui/partitions/PartTableEdit.h"

#include <cstring>
#include <map>
#include <random>
#include <set>

namespace {

using edtest::FileBytes;

// Only the first 512 bytes are read, even from the images of 4096-byte sectors; the fields checked
// here end at byte 512 at the latest, so that is enough for either sector size.
std::vector<uint8_t> BootOf(const std::string& name) { return FileBytes(edtest::Fixture("boot/" + name), 0, 512); }

// The ids come back in the order of the family's table, which is ascending offset, and the
// expected lists below are compared as vectors, so they must be written in that order. The default
// volume offset of 0 leaves the hidden sectors unjudged, and a device sector size of 0 means the
// disk is unknown.
std::vector<int32_t> InvalidIds(eBootFamily family, const std::vector<uint8_t>& s, int64_t offset = 0,
                                uint32_t deviceSectorBytes = 512)
{
    std::vector<int32_t> invalid;
    for (const sTemplateField& f : BootSectorTable(family))
        if (!IsTemplateFieldValid(f.controlId, family, s.data(), offset, deviceSectorBytes))
            invalid.push_back(f.controlId);
    return invalid;
}

// Looks a row up by id because the model tests address rows by index. An unknown id records a
// failure that does not stop the test and returns 0, so the caller goes on with the first row;
// read the "no row" message before later failures.
size_t RowOf(eBootFamily family, int32_t id)
{
    const auto& rows = BootSectorTable(family);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].controlId == id)
            return i;
    ADD_FAILURE() << "no row " << id;
    return 0;
}

// ---- tables ---------------------------------------------------------------------

TEST(BootSectorTables, RowsLieInTheSectorInDisplayOrderWithoutOverlap)
{
    // The exact row counts. A row added to or taken from a table has to be entered here too, and
    // the assertion on them also guarantees that the last two rows indexed below exist.
    const std::map<eBootFamily, size_t> counts{{eBootFamily::Fat, 21}, {eBootFamily::Fat32, 28}, {eBootFamily::Ntfs, 24}};
    // Only the plain number kinds have a width fixed by their kind. Rows shown in another way are
    // not found in this map and skip the size check.
    const std::map<eFieldShown, int32_t> widths{{eFieldShown::U8, 1}, {eFieldShown::U16, 2}, {eFieldShown::U32, 4},
                                                {eFieldShown::U64, 8}};
    for (const auto& [family, count] : counts) {
        const auto& rows = BootSectorTable(family);
        ASSERT_EQ(rows.size(), count);
        int32_t end = 0;
        std::set<int32_t> ids;
        for (const sTemplateField& f : rows) {
            SCOPED_TRACE(f.controlId);
            // As end is where the previous row stopped, this one comparison proves both ascending
            // order and the absence of overlap. Gaps are allowed: the last row starts at 510, far
            // behind the one before it.
            EXPECT_GE(f.offset, end);
            EXPECT_LE(f.offset + f.size, 512);
            // insert reports false for an id seen before. Ids must be unique within a family
            // because a lookup such as RowOf stops at the first match.
            EXPECT_TRUE(ids.insert(f.controlId).second);
            auto w = widths.find(f.shown);
            if (w != widths.end()) {
                EXPECT_EQ(f.size, w->second);
            }
            end = f.offset + f.size;
        }
        // Between the fields nothing is left out up to the file-system name
        // (NTFS: the checksum); then the 55 AA word closes the table.
        EXPECT_EQ(rows.back().offset, 510);
        // The row before the signature ends with the eight-byte name on FAT (54 + 8 = 62) and
        // FAT32 (82 + 8 = 90), and with the four-byte checksum on NTFS (80 + 4 = 84). The bytes
        // from there to 510 belong to no row.
        EXPECT_EQ(rows[rows.size() - 2].offset + rows[rows.size() - 2].size,
                  family == eBootFamily::Fat ? 62 : (family == eBootFamily::Fat32 ? 90 : 84));
    }
    // Fields the user may not change.
    auto readOnly = [](eBootFamily family) {
        std::vector<int32_t> ids;
        for (const sTemplateField& f : BootSectorTable(family))
            if (f.readOnly)
                ids.push_back(f.controlId);
        return ids;
    };
    // The lists follow table order, not the order of the ids: on FAT32, 6749 at offset 52 comes
    // before 6745.
    EXPECT_EQ(readOnly(eBootFamily::Fat), (std::vector<int32_t>{6702, 6748}));
    EXPECT_EQ(readOnly(eBootFamily::Fat32), (std::vector<int32_t>{6702, 6740, 6749, 6745}));
    EXPECT_EQ(readOnly(eBootFamily::Ntfs), (std::vector<int32_t>{6702, 6740, 6742, 6743, 6744, 6747, 6745, 6746}));
    const sTemplateField& reserved = BootSectorTable(eBootFamily::Fat32)[RowOf(eBootFamily::Fat32, 6749)];
    // Twelve bytes from 52 end at 64, which is where the drive number of FAT32 begins.
    EXPECT_EQ(reserved.offset, 52);
    EXPECT_EQ(reserved.size, 12);
    EXPECT_EQ(std::u16string(reserved.label), u"Reserved");
    // The serial's width follows the family.
    EXPECT_EQ(BootSectorTable(eBootFamily::Fat)[RowOf(eBootFamily::Fat, 6725)].offset, 39);
    // One id serves the serial in all three families, so code that goes by id must take offset and
    // size from the table of the right family: four bytes at 67 on FAT32, eight bytes on NTFS.
    EXPECT_EQ(BootSectorTable(eBootFamily::Fat32)[RowOf(eBootFamily::Fat32, 6725)].offset, 67);
    EXPECT_EQ(BootSectorTable(eBootFamily::Ntfs)[RowOf(eBootFamily::Ntfs, 6725)].size, 8);
}

TEST(BootSectorTables, FamilyByFileSystemCode)
{
    // Codes 2 and 4 share one table, and 255 falls to NTFS just as 16 does. The model tests below
    // pass such codes to the constructor, 8 with the FAT32 rows and 4 with the FAT rows.
    EXPECT_EQ(BootFamilyOf(2), eBootFamily::Fat);
    EXPECT_EQ(BootFamilyOf(4), eBootFamily::Fat);
    EXPECT_EQ(BootFamilyOf(8), eBootFamily::Fat32);
    EXPECT_EQ(BootFamilyOf(16), eBootFamily::Ntfs);
    EXPECT_EQ(BootFamilyOf(255), eBootFamily::Ntfs);
}

// ---- rules ---------------------------------------------------------------------------

TEST(BootSectorRules, EveryFieldOfToolMadeVolumesIsValid)
{
    // The baseline for the edge cases further down: since each of these sectors starts without an
    // invalid field, whatever turns invalid there comes from the bytes that were changed.
    const std::vector<std::pair<std::string, eBootFamily>> volumes{
        {"fat12.img", eBootFamily::Fat},        {"fat16.img", eBootFamily::Fat},
        {"floppy720.img", eBootFamily::Fat},    {"floppy360.img", eBootFamily::Fat},
        {"fat32.img", eBootFamily::Fat32},      {"fat32b9.img", eBootFamily::Fat32},
        {"ntfs512.img", eBootFamily::Ntfs},     {"ntfs1024.img", eBootFamily::Ntfs},
        {"ntfs2048.img", eBootFamily::Ntfs},    {"ntfs4096.img", eBootFamily::Ntfs},
        {"ntfs8192.img", eBootFamily::Ntfs},    {"ntfs16384.img", eBootFamily::Ntfs},
        {"ntfs32768.img", eBootFamily::Ntfs},   {"ntfs65536.img", eBootFamily::Ntfs}};
    for (const auto& [name, family] : volumes)
        EXPECT_EQ(InvalidIds(family, BootOf(name)), std::vector<int32_t>{}) << name;
    // A volume's bytes per sector are its disk's: a volume of 4096-byte
    // sectors is sound on a disk of them and wrong on one of 512, and the
    // other way round (with the disk unknown any of the four sizes passes).
    const std::vector<std::pair<std::string, eBootFamily>> wide{{"ntfs_s4096.img", eBootFamily::Ntfs},
                                                                {"fat32_s4096.img", eBootFamily::Fat32}};
    for (const auto& [name, family] : wide) {
        // The same sector is judged three times and only the disk's sector size differs: 4096
        // matches, 512 makes 6704 the single invalid field, and 0 skips the comparison with the
        // disk.
        EXPECT_EQ(InvalidIds(family, BootOf(name), 0, 4096), std::vector<int32_t>{}) << name;
        EXPECT_EQ(InvalidIds(family, BootOf(name), 0, 512), std::vector<int32_t>{6704}) << name;
        EXPECT_EQ(InvalidIds(family, BootOf(name), 0, 0), std::vector<int32_t>{}) << name;
    }
    EXPECT_EQ(InvalidIds(eBootFamily::Ntfs, BootOf("ntfs512.img"), 0, 4096), std::vector<int32_t>{6704});
    EXPECT_EQ(InvalidIds(eBootFamily::Fat32, BootOf("fat32.img"), 0, 4096), std::vector<int32_t>{6704});
    // The floppies are the media byte F9 and 112 root entries.
    const std::vector<uint8_t> floppy = BootOf("floppy720.img");
    EXPECT_EQ(floppy[21], 0xF9);
    // The count is stored low byte first, and the shift binds tighter than the or. 112 entries of
    // 32 bytes are 3584 bytes, exactly seven sectors of 512, so the whole-sector rule for root
    // entries holds.
    EXPECT_EQ(floppy[17] | floppy[18] << 8, 112);
}

// One byte (or field) changed in a valid sector: which fields turn invalid.
struct RuleCase {
    const char* volume;
    eBootFamily family;
    // Byte position in the sector where the bytes below are laid over the valid content.
    int32_t offset;
    std::vector<uint8_t> bytes;
    // The complete expected result in table order, not just the field that was changed: one wrong
    // value can make dependent fields invalid as well.
    std::vector<int32_t> invalid;
    // Where the volume starts on its disk. At 0 a hidden sector count of 0 passes; at 2048 the
    // same count is invalid.
    int64_t volumeOffset = 0;
};

// Each case overlays a few bytes on a sound sector and names all fields that must then fail.
// Fields depend on each other: with 0 sectors per cluster on NTFS, 6705 fails together with both
// table positions and the index block size, which are measured in clusters.
TEST(BootSectorRules, EdgeCases)
{
    using F = eBootFamily;
    // Root entries take 32 bytes each: 16 fill one 512-byte sector, 20 make 640 bytes and fail,
    // and 0x220 = 544 is above the limit of 512. The NTFS size bytes are signed: F6 is -10, so
    // 2^10 = 1024, and F4 gives 4096, while F3 gives 8192, too large for a record. For index
    // blocks F0 gives 65536 and passes, EF gives 131072 and fails. A count of 128 is the byte 80,
    // which reads as -128 and not as 128 clusters.
    const std::vector<RuleCase> cases{
        // media descriptor: F0 and F8-FF are the valid values
        {"fat16.img", F::Fat, 21, {0xF0}, {}},
        {"fat16.img", F::Fat, 21, {0xFF}, {}},
        {"fat16.img", F::Fat, 21, {0xF1}, {6707}},
        {"fat16.img", F::Fat, 21, {0xF7}, {6707}},
        // root entries: whole sectors, 1 to 512
        {"fat16.img", F::Fat, 17, {16, 0}, {}},
        {"fat16.img", F::Fat, 17, {20, 0}, {6716}},
        {"fat16.img", F::Fat, 17, {0x00, 0x02}, {}},
        {"fat16.img", F::Fat, 17, {0x20, 0x02}, {6716}},
        {"fat16.img", F::Fat, 17, {0, 0}, {6716}},
        {"fat32.img", F::Fat32, 17, {16, 0}, {6716}},
        // the two sector counts: exactly one of them
        {"fat16.img", F::Fat, 19, {0x10, 0}, {6712, 6713}},
        {"fat12.img", F::Fat, 19, {0, 0}, {6712, 6713}},
        // sectors per cluster, bytes per sector, FAT count, drive, signature
        {"fat16.img", F::Fat, 13, {3}, {6705}},
        {"fat16.img", F::Fat, 11, {0, 3}, {6704, 6716}},
        {"ntfs4096.img", F::Ntfs, 11, {0, 4}, {6704}},
        {"fat16.img", F::Fat, 16, {3}, {6715}},
        {"fat16.img", F::Fat, 36, {0x81}, {6723}},
        {"fat32.img", F::Fat32, 64, {0x81}, {6723}},
        {"fat16.img", F::Fat, 38, {0x27}, {6724}},
        {"fat16.img", F::Fat, 510, {0x55, 0xAB}, {6711}},
        // hidden sectors count only on a volume that does not start at 0
        {"fat16.img", F::Fat, 28, {0, 0, 0, 0}, {6710}, 2048},
        {"fat16.img", F::Fat, 28, {0, 8, 0, 0}, {}, 2048},
        // FAT32: root, information and backup sectors
        {"fat32.img", F::Fat32, 44, {1, 0, 0, 0}, {6720}},
        {"fat32.img", F::Fat32, 44, {0xF8, 0xFF, 0xFF, 0x0F}, {6720}},
        {"fat32.img", F::Fat32, 44, {0xF7, 0xFF, 0xFF, 0x0F}, {}},
        {"fat32.img", F::Fat32, 50, {0, 0}, {6722}},
        {"fat32.img", F::Fat32, 50, {32, 0}, {6722}},
        {"fat32.img", F::Fat32, 22, {1, 0}, {6714}},
        {"fat32.img", F::Fat32, 36, {0, 0, 0, 0}, {6717}},
        // NTFS: the name, the zeros, the constant, the counts, the units
        {"ntfs4096.img", F::Ntfs, 3, {'N', 'T', 'F', 'S', ' ', ' ', ' ', 0}, {6703}},
        {"ntfs4096.img", F::Ntfs, 17, {1}, {6741}},
        {"ntfs4096.img", F::Ntfs, 14, {1, 0}, {6740}},
        {"ntfs4096.img", F::Ntfs, 36, {0x80, 0, 0x81, 0}, {6747}},
        {"ntfs4096.img", F::Ntfs, 40, {0xFF, 0x07, 0, 0, 0, 0, 0, 0}, {6728, 6730}},
        {"ntfs4096.img", F::Ntfs, 40, {0, 0, 0, 0, 0, 0, 0, 0x80}, {6728, 6729, 6730}},
        {"ntfs4096.img", F::Ntfs, 48, {0, 0, 0, 0, 0, 0, 0, 0}, {6729}},
        {"ntfs4096.img", F::Ntfs, 56, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, {6730}},
        {"ntfs4096.img", F::Ntfs, 13, {0}, {6705, 6729, 6730, 6732}},
        {"ntfs4096.img", F::Ntfs, 80, {1, 0, 0, 0}, {6733}},
        // the size of a record or index block: 2^-b for a negative byte
        {"ntfs4096.img", F::Ntfs, 64, {0xF6}, {}},
        {"ntfs4096.img", F::Ntfs, 64, {0xF4}, {}},
        {"ntfs4096.img", F::Ntfs, 64, {0xF5}, {}},
        {"ntfs4096.img", F::Ntfs, 64, {0xF3}, {6731}},
        {"ntfs4096.img", F::Ntfs, 64, {0}, {6731}},
        {"ntfs4096.img", F::Ntfs, 64, {0x80}, {6731}},
        {"ntfs4096.img", F::Ntfs, 64, {0xE0}, {6731}},
        {"ntfs512.img", F::Ntfs, 64, {2}, {}},
        {"ntfs4096.img", F::Ntfs, 68, {0xF0}, {}},
        {"ntfs4096.img", F::Ntfs, 68, {0x80}, {6732}},
        {"ntfs4096.img", F::Ntfs, 68, {0xEF}, {6732}},
        {"ntfs512.img", F::Ntfs, 68, {64}, {}},
        {"ntfs512.img", F::Ntfs, 68, {128}, {6732}},
        {"ntfs65536.img", F::Ntfs, 68, {1}, {}},
        {"ntfs65536.img", F::Ntfs, 68, {2}, {6732}},
    };
    for (const RuleCase& c : cases) {
        // A fresh copy for every case, so that no change carries over into the next one.
        std::vector<uint8_t> s = BootOf(c.volume);
        // Nothing checks the bounds here: offset plus the number of bytes must stay within 512.
        // The signature case, two bytes at 510, reaches exactly that end.
        std::memcpy(s.data() + c.offset, c.bytes.data(), c.bytes.size());
        // The cast prints the byte as a number instead of a character. It also means that a case
        // needs at least one byte.
        EXPECT_EQ(InvalidIds(c.family, s, c.volumeOffset), c.invalid)
            << c.volume << " at " << c.offset << ": " << int(c.bytes[0]);
    }
    // A field a family's table does not list is never checked there.
    std::vector<uint8_t> zeros(512, 0);
    // Zeros make the point: a zero in 6717 is invalid under FAT32, as a case above shows, yet
    // under FAT the same id passes because the table has no such row.
    EXPECT_TRUE(IsTemplateFieldValid(6717, eBootFamily::Fat, zeros.data(), 0, 512));
    EXPECT_TRUE(IsTemplateFieldValid(6728, eBootFamily::Fat32, zeros.data(), 0, 512));
    EXPECT_TRUE(IsTemplateFieldValid(6715, eBootFamily::Ntfs, zeros.data(), 0, 512));
}

// Random damage to sound sectors. No particular verdict is expected; the judging only has to come
// through for any content, such as zero divisors or huge shift counts.
TEST(BootSectorRules, MutatedSectorsAreJudgedWithoutFault)
{
    const std::vector<std::pair<std::string, eBootFamily>> seeds{
        {"fat16.img", eBootFamily::Fat}, {"fat32.img", eBootFamily::Fat32}, {"ntfs4096.img", eBootFamily::Ntfs}};
    // Cases follow from the seed alone, so the same seed and count repeat the same sectors.
    std::mt19937 random(kvtest::FuzzSeed(45));
    const uint32_t cases = kvtest::FuzzCases(3000);
    size_t judged = 0;
    for (uint32_t n = 0; n < cases; ++n) {
        const auto& [name, family] = seeds[n % seeds.size()];
        // Static, so each image is read from disk once and later cases copy it from memory.
        static std::map<std::string, std::vector<uint8_t>> cache;
        if (!cache.count(name))
            cache[name] = BootOf(name);
        std::vector<uint8_t> s = cache[name];
        // One to eight bytes change, all within the first 100, because the fields other than the
        // signature end at 90 at the latest. Changes further back would mostly hit bytes no rule
        // looks at.
        const int changes = 1 + static_cast<int>(random() % 8);
        for (int k = 0; k < changes; ++k)
            s[random() % 100] = static_cast<uint8_t>(random());
        // Forces the most negative size byte, -128, whose block size of 2^128 fits no integer.
        // Chance would rarely put this value at this place; and as 7 and the 3 seeds share no
        // factor, each seed gets its turn.
        if (n % 7 == 0)
            s[64] = 0x80;
        // Each sector is judged as all three families, so a table is also applied to a layout it
        // was not made for. The random volume offset is almost never 0, which brings the hidden
        // sectors rule into play.
        for (const eBootFamily f : {eBootFamily::Fat, eBootFamily::Fat32, eBootFamily::Ntfs})
            judged += InvalidIds(f, s, static_cast<int64_t>(random())).size();
    }
    // Guards against a loop that proves nothing, for instance with no cases or with rules that
    // accept everything.
    EXPECT_GT(judged, 0u);
}

// ---- CHS and numbers --------------------------------------------------------------------

TEST(ChsPacking, UnpacksAndPacksTheTenBitCylinder)
{
    const sChsSectorCylinder chs = UnpackChs(0xC1FE); // bytes FE C1
    // The low byte FE holds the sector in its lower six bits, 3E = 62. Its upper two bits are bits
    // 8 and 9 of the cylinder, 300 hex = 768, and the high byte C1 = 193 adds the rest: 961.
    EXPECT_EQ(chs.sector, 62u);
    EXPECT_EQ(chs.cylinder, 961u);
    uint16_t word = 0;
    // The largest cylinder and sector together set all sixteen bits.
    ASSERT_TRUE(PackChs(1023, 63, word));
    EXPECT_EQ(word, 0xFFFF);
    ASSERT_TRUE(PackChs(961, 62, word));
    EXPECT_EQ(word, 0xC1FE);
    // The cylinders sit around the split between the two bytes: 255 is the last that needs no
    // upper bits, 256 and 512 set one of them each. Sector 0 must survive too, though disks count
    // sectors from 1, because an empty entry holds it.
    for (uint32_t c : {0u, 1u, 255u, 256u, 512u, 1023u})
        for (uint32_t s : {0u, 1u, 63u}) {
            ASSERT_TRUE(PackChs(c, s, word));
            EXPECT_EQ(UnpackChs(word).cylinder, c);
            EXPECT_EQ(UnpackChs(word).sector, s);
        }
    // A known value in the word shows that a refused pack leaves the output as it was. 1024 needs
    // eleven bits and 64 needs seven.
    word = 0x1234;
    EXPECT_FALSE(PackChs(1024, 1, word));
    EXPECT_FALSE(PackChs(0, 64, word));
    EXPECT_EQ(word, 0x1234);
}

TEST(FieldNumbers, DecimalTextsAndWidths)
{
    // Starts at 7 so that the 0 for an empty text is seen to be written and not just left over.
    uint64_t v = 7;
    EXPECT_TRUE(ParseDecimalText("", v));
    EXPECT_EQ(v, 0u);
    EXPECT_TRUE(ParseDecimalText(" 3000000000", v));
    EXPECT_EQ(v, 3000000000u);
    EXPECT_TRUE(ParseDecimalText("18446744073709551615", v));
    EXPECT_EQ(v, UINT64_MAX);
    // One more than the largest 64-bit value must be refused rather than wrap around to 0.
    EXPECT_FALSE(ParseDecimalText("18446744073709551616", v));
    EXPECT_TRUE(FitsWidth(255, 1));
    EXPECT_FALSE(FitsWidth(300, 1));
    EXPECT_TRUE(FitsWidth(0xFFFFFFFFu, 4));
    EXPECT_FALSE(FitsWidth(0x100000000ull, 4));
    // The width is in bytes, and 8 is the edge: a check that shifted a 64-bit value by 64 bits
    // would be undefined in C++.
    EXPECT_TRUE(FitsWidth(UINT64_MAX, 8));
}

// ---- the partition table model ------------------------------------------------------------

std::vector<uint8_t> PartsMbr() { return FileBytes(edtest::Fixture("parts.img"), 0, 512); }

TEST(PartTableModel, FieldsOfAnSfdiskTable)
{
    CPartTableEdit edit(PartsMbr());
    // Looks the field up by id and dereferences the result at once, so the id must be one the
    // table has.
    auto value = [&](int32_t id) { return edit.Value(*FindPartTableField(id)); };
    // Four entries of ten fields each, plus the two words 1230 and 1231 that belong to the sector
    // as a whole.
    EXPECT_EQ(PartTableFields().size(), 42u);
    EXPECT_EQ(value(1231), 0x5eed0045u);
    EXPECT_EQ(value(1230), 0xAA55u);
    EXPECT_EQ(value(1217), 0x80u); // entry 1 bootable
    EXPECT_EQ(value(1010), 0x0Cu);
    EXPECT_EQ(value(1215), 2048u);
    EXPECT_EQ(value(1216), 20480u);
    EXPECT_EQ(value(1221), 0u);
    EXPECT_EQ(value(1022), 0x05u); // entry 3 the container
    EXPECT_EQ(value(1223), 30720u);
    EXPECT_EQ(value(1028), 0u); // entry 4 empty
    // CHS as the disk's geometry (255 heads, 63 sectors) gives it: 2048 is
    // cylinder 0, head 32, sector 33.
    EXPECT_EQ(value(1007), 32u);
    // 2048 = 32 * 63 + 32, so 32 full tracks lie before it and 32 sectors remain; sectors count
    // from 1, which gives 33.
    EXPECT_EQ(value(1008), 33u);
    EXPECT_EQ(value(1009), 0u);
    EXPECT_TRUE(edit.ChangedControls().empty());
}

TEST(PartTableModel, MarksFollowTheValuesAndOutOfWidthValuesBlockTheSave)
{
    CPartTableEdit edit(PartsMbr());
    edit.SetText(1215, "3000000000"); // above the signed 32-bit range
    edit.SetValue(1221, 0x80);
    // A field counts as changed when its value differs from the sector as read, not because it was
    // touched. Typing 2048 again below therefore clears the mark of 1215 and leaves 1221 alone.
    EXPECT_EQ(edit.ChangedControls(), (std::vector<int32_t>{1215, 1221}));
    // Entry 1 starts at 446 and its start sector at byte 8 of the entry; the value is stored low
    // byte first, so byte 3 is the highest one.
    EXPECT_EQ(edit.EditSector()[446 + 8 + 3], 0xB2); // 3,000,000,000 = B2D05E00
    edit.SetText(1215, "2048");
    EXPECT_EQ(edit.ChangedControls(), (std::vector<int32_t>{1221}));

    std::u16string field;
    uint64_t largest = 0;
    // Each text is just over its field: ten bits for the cylinder, eight for the head, six for the
    // sector, 32 for the count. The last one does not even fit 64 bits, so it fails as a number
    // before any width is compared.
    const std::vector<std::pair<int32_t, std::string>> tooWide{
        {1009, "1024"}, {1007, "256"}, {1008, "64"}, {1216, "4294967296"}, {1220, "99999999999999999999999"}};
    for (const auto& [id, text] : tooWide) {
        // A value that does not fit must not reach the sector, not even cut down to its low bits.
        // The field still counts as changed, and the save stays blocked.
        const std::vector<uint8_t> before = edit.EditSector();
        edit.SetText(id, text);
        EXPECT_EQ(edit.EditSector(), before) << text;
        EXPECT_TRUE(edit.IsTooWide(id));
        EXPECT_TRUE(edit.IsChanged(id));
        EXPECT_FALSE(edit.CanSave(field, largest));
    }
    // All five fields are too wide by now, and the refusal names the start head, which was neither
    // the first nor the last one typed. The limit reported with it is that field's own, 255 for
    // one byte.
    EXPECT_EQ(field, u"Partition Table Entry #1: Start head");
    EXPECT_EQ(largest, 255u);
    // A text that fits lifts the block of its field. The zeros also clear cylinder and sector for
    // the packing check that follows.
    for (const auto& [id, text] : tooWide)
        edit.SetText(id, "0");
    EXPECT_TRUE(edit.CanSave(field, largest));
    // The cylinder and sector of one word change apart.
    edit.SetText(1009, "1023");
    // Cylinder 1023 alone makes the word FFC0; the sector then fills the lower six bits without
    // disturbing the upper two, giving FFFF in bytes 448 and 449.
    edit.SetText(1008, "63");
    EXPECT_EQ(edit.EditSector()[448], 0xFF);
    EXPECT_EQ(edit.EditSector()[449], 0xFF);
    edit.Reset();
    EXPECT_TRUE(edit.ChangedControls().empty());
    EXPECT_EQ(edit.EditSector(), edit.ReadSector());
}

// ---- the boot sector model -----------------------------------------------------------------

std::vector<uint8_t> Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

TEST(BootSectorModel, SyncEditsBothSectorsAndOnlyTheRowTyped)
{
    const std::vector<uint8_t> primary = BootOf("fat32.img");
    std::vector<uint8_t> copy = primary;
    // The FAT32 label occupies bytes 71 to 81, so 75 lies inside it, while byte 200 lies in no row
    // at all. The label row mismatches from the start, and both bytes reveal an edit that rewrites
    // more than its own row.
    copy[75] = 0; // the copy's label holds a zero byte inside it
    copy[200] = 0x5A;
    CBootSectorEdit edit(8, 0, 512, primary, &copy);
    ASSERT_TRUE(edit.HasCopy());
    const size_t serial = RowOf(eBootFamily::Fat32, 6725);
    const size_t label = RowOf(eBootFamily::Fat32, 6726);
    EXPECT_TRUE(edit.Marks(label).mismatched);

    // Sync is on unless switched off, so one store goes into both sectors.
    ASSERT_TRUE(edit.StoreRow(serial, Le32(0xCAFEF00D).data(), 4));
    EXPECT_TRUE(edit.Marks(serial).edited);
    EXPECT_FALSE(edit.Marks(serial).mismatched);
    // Nothing but the serial changed in either sector.
    std::vector<uint8_t> expectPrimary = primary, expectCopy = copy;
    // The expected sectors are built by hand from the originals. The comparison of all 512 bytes
    // proves that the copy keeps its own label and its byte 200 although sync is on.
    std::memcpy(expectPrimary.data() + 67, Le32(0xCAFEF00D).data(), 4);
    std::memcpy(expectCopy.data() + 67, Le32(0xCAFEF00D).data(), 4);
    EXPECT_EQ(edit.PrimaryEdited(), expectPrimary);
    EXPECT_EQ(edit.CopyEdited(), expectCopy);

    // Without sync the copy alone changes: edited and mismatched.
    edit.SetSync(false);
    // Selects the copy as the sector shown, and with sync off StoreRow writes to the shown sector
    // only.
    edit.ShowPrimary(false);
    const std::vector<uint8_t> oem{'M', 'Y', 'T', 'O', 'O', 'L', ' ', ' '};
    const size_t id = RowOf(eBootFamily::Fat32, 6703);
    ASSERT_TRUE(edit.StoreRow(id, oem.data(), oem.size()));
    EXPECT_TRUE(edit.Marks(id).edited);
    EXPECT_TRUE(edit.Marks(id).mismatched);
    EXPECT_EQ(edit.PrimaryEdited(), expectPrimary);
    // The direction follows the sector shown, here the copy. Whole sectors are equal afterwards,
    // so differences outside the rows, such as byte 200, are carried over as well.
    edit.Synchronize(); // copy to primary
    EXPECT_FALSE(edit.Marks(id).mismatched);
    EXPECT_EQ(edit.PrimaryEdited(), edit.CopyEdited());
    edit.Reset();
    EXPECT_FALSE(edit.Marks(id).edited);
    // Reset returns to the bytes as read, which brings back the differences the copy had at the
    // beginning.
    EXPECT_EQ(edit.CopyEdited(), copy);
    // The data must have exactly the size of the row; three bytes for the eight-byte name are
    // refused.
    EXPECT_FALSE(edit.StoreRow(id, oem.data(), 3));
}

TEST(BootSectorModel, OneSectorWithoutACopyAndOutOfWidthRefusals)
{
    const std::vector<uint8_t> primary = BootOf("fat16.img");
    CBootSectorEdit edit(4, 0, 512, primary, nullptr);
    EXPECT_FALSE(edit.HasCopy());
    // Without a copy there is nothing to separate or to switch to, so this call and
    // ShowPrimary(false) below have no effect.
    edit.SetSync(false);
    EXPECT_TRUE(edit.IsSync());
    edit.ShowPrimary(false);
    EXPECT_TRUE(edit.ShowsPrimary());
    const size_t media = RowOf(eBootFamily::Fat, 6707);
    const uint8_t f1 = 0xF1;
    ASSERT_TRUE(edit.StoreRow(media, &f1, 1));
    EXPECT_TRUE(edit.Marks(media).invalid);
    EXPECT_FALSE(edit.Marks(media).mismatched);
    // Sync still reads as on here, yet without a copy neither a change nor a mismatch may be
    // reported for one.
    EXPECT_FALSE(edit.CopyChanged());
    EXPECT_TRUE(edit.PrimaryChanged());
    std::u16string field;
    EXPECT_TRUE(edit.CanSave(field)); // invalid values are the user's to write
    const size_t spc = RowOf(eBootFamily::Fat, 6705);
    // The caller sets this flag for a typed value that does not fit the row. Unlike an invalid
    // value, which is stored and can be saved, it blocks the save, and CanSave returns the row's
    // label for the message.
    edit.SetRowTooWide(spc, true);
    EXPECT_TRUE(edit.Marks(spc).tooWide);
    EXPECT_FALSE(edit.CanSave(field));
    EXPECT_EQ(field, u"Sectors per cluster");
    // Reset has to drop the flag as well as the edits, or the save would stay blocked.
    edit.Reset();
    EXPECT_TRUE(edit.CanSave(field));
}

} // namespace
