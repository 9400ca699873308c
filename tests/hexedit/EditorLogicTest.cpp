// The hex editor window's portable logic: the navigate-to trees of tool-made
// disks against fsck.fat and ntfsinfo, the data inspector's values against
// python's struct, the go-to arithmetic against the CHS bytes sfdisk wrote,
// the panes' texts and the settings a damaged file is brought back from.
#include "tests/hexedit/HexTestEnv.h"
#include "ui/hexedit/GoToArithmetic.h"
#include "ui/hexedit/HexCell.h"
#include "ui/hexedit/HexEditorSettings.h"
#include "ui/hexedit/InspectorValues.h"
#include "ui/hexedit/NavigateTree.h"
#include "ui/hexedit/PaneTexts.h"

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

using namespace hextest;
using kvtest::Utf8;

namespace {

// The tree as lines "depth text target kind" (separators as "-"), depth first.
void Flatten(const sNavigateEntry& entry, int depth, std::ostringstream& out)
{
    // The root itself gives no line; the output starts with its children at depth 0.
    for (const sNavigateEntry& child : entry.children) {
        out << std::string(depth * 2, ' ');
        // Separators must be tested first. After them, command 0 means a group, or an entry that
        // got no id; one without children prints as [empty], so an unexpected one shows in a
        // comparison.
        if (child.kind == navigate::kSeparator)
            out << "-\n";
        else if (child.command == 0)
            out << "[" << (child.children.empty() ? "empty" : "group") << "]\n";
        else
            out << Utf8(child.text.c_str()) << " @" << child.target << " k" << child.kind << "\n";
        Flatten(child, depth + 1, out);
    }
}

std::string Flat(const sNavigateEntry& root)
{
    std::ostringstream out;
    Flatten(root, 0, out);
    return out.str();
}

// A number a tool printed: the first group of the pattern in the file.
int64_t ToolNumber(const std::string& file, const std::string& pattern)
{
    // The match keeps iterators into this string, so it has to stay a named variable until the
    // number is taken out.
    const std::string text = kvtest::ReadFileBytes(Fixture(file));
    std::smatch m;
    // A pattern that finds nothing fails the test but does not stop it; the caller then goes on
    // with -1.
    EXPECT_TRUE(std::regex_search(text, m, std::regex(pattern))) << file << ": " << pattern;
    return m.size() > 1 ? std::stoll(m[1].str()) : -1;
}

// Sector counts as fsck.fat prints them: firstFat is counted from the volume's start, not the
// disk's, so callers add the partition's first sector.
struct sFatFacts {
    int64_t firstFat;
    int64_t fatSectors;
    int64_t fats;
};

sFatFacts FsckFacts(const std::string& file)
{
    // The last pattern starts with a line break, so that only a number leading its line is taken
    // as the count of FATs.
    return {ToolNumber(file, "First FAT starts at byte [0-9]+ \\(sector ([0-9]+)\\)"),
            ToolNumber(file, "bytes per FAT \\(= ([0-9]+) sectors\\)"), ToolNumber(file, "\\n *([0-9]+) FATs")};
}

// Gives one 512-byte sector as xxd sees it, independent of the code under test. Two hex digits
// make one byte, and a trailing single digit would be ignored.
std::vector<uint8_t> SectorOf(const std::string& image, int64_t sector)
{
    const std::string hex = XxdHex(image, static_cast<uint64_t>(sector) * 512, 512);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Lists the ids in the order the menu shows them. Separators and groups have command 0 and are
// skipped, but the children of a group are still visited.
void CollectIds(const sNavigateEntry& entry, std::vector<uint32_t>& ids)
{
    for (const sNavigateEntry& child : entry.children) {
        if (child.command)
            ids.push_back(child.command);
        CollectIds(child, ids);
    }
}

} // namespace

TEST(NavigateTree, DeviceTreeFollowsTheToolsFacts)
{
    // k owns the devices, so it must outlive the context built on one of them; the end of the test
    // therefore drops the context before the release.
    MappedKernel k(kvtest::ReadFileBytes(Fixture("nav.map")));
    ASSERT_TRUE(k.opened);
    const std::string image = Fixture("nav.img");
    Device* device = k.GetDevice(0);
    ASSERT_NE(device, nullptr);
    auto c = CreateDeviceViewContext(device);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(navigate::BuildTree(*c));

    const sFatFacts p1 = FsckFacts("nav-p1.fsck");
    const sFatFacts p2 = FsckFacts("nav-p2.fsck");
    const sFatFacts p5 = FsckFacts("nav-p5.fsck");
    // The expected text below is written for one FAT on the first partition and two on the second,
    // so the counts are confirmed before it is built.
    EXPECT_EQ(p1.fats, 1);
    EXPECT_EQ(p2.fats, 2);
    const int64_t clusterBytes = ToolNumber("nav-p3.ntfsinfo", "Cluster Size: ([0-9]+)");
    const int64_t mft = ToolNumber("nav-p3.ntfsinfo", "LCN of Data Attribute for FILE_MFT: ([0-9]+)");
    const int64_t mirror = ToolNumber("nav-p3.ntfsinfo", "LCN of Data Attribute for File_MFTMirr: ([0-9]+)");
    // ntfsinfo gives positions in clusters while the tree counts sectors. With 4096-byte clusters
    // the factor would be 8, and cluster 4 would be sector 32 of the volume.
    const int64_t spc = clusterBytes / 512;

    std::ostringstream want;
    auto n = [](int64_t v) { return std::to_string(v); };
    want << "Partition Table @0 k0\nPartition Table (Template) @0 k2\n-\n";
    // Targets are sectors of the whole disk: the partition's first sector plus the position inside
    // the volume.
    want << "[group]\n  Boot Sector (2048) @2048 k0\n  Boot Sector (Template) @2048 k1\n  -\n"
         << "  FAT1 (" << n(2048 + p1.firstFat) << ") @" << n(2048 + p1.firstFat) << " k0\n";
    // The FATs follow each other without a gap, so the second starts one FAT length after the
    // first. The boot sector's copy at 22534 is sector 6 of this volume.
    const int64_t fat1 = 22528 + p2.firstFat, fat2 = fat1 + p2.fatSectors;
    want << "[group]\n  Boot Sector (22528) @22528 k0\n  Boot Sector Copy (22534) @22534 k0\n"
         << "  Boot Sector (Template) @22528 k1\n  -\n  FAT1 (" << n(fat1) << ") @" << n(fat1) << " k0\n  FAT2 ("
         << n(fat2) << ") @" << n(fat2) << " k0\n";
    // The NTFS copy is the volume's last sector: the bytes there are the boot sector's.
    const std::string ntfs = [&] {
        const std::string flat = Flat(c->GetNavigateRoot());
        // The copy's sector is read out of the tree itself and proved by its bytes further down.
        // The closing @112640 ties the match to the NTFS volume, since the FAT32 group has a copy
        // line of the same form.
        std::smatch m;
        std::regex_search(flat, m, std::regex("Boot Sector Copy \\(([0-9]+)\\) @([0-9]+) k0\\n  Boot Sector \\(Templ.*@112640"));
        return m.size() > 1 ? m[1].str() : std::string("none");
    }();
    // Stops here when there was no match, because stoull would throw on the word "none".
    ASSERT_NE(ntfs, "none") << Flat(c->GetNavigateRoot());
    // Equal bytes show that both jumps really land on a copy: the NTFS one found above and the
    // FAT32 one at sector 6.
    EXPECT_EQ(XxdHex(image, std::stoull(ntfs) * 512, 512), XxdHex(image, 112640ull * 512, 512));
    EXPECT_EQ(XxdHex(image, 22534ull * 512, 512), XxdHex(image, 22528ull * 512, 512));
    want << "[group]\n  Boot Sector (112640) @112640 k0\n  Boot Sector Copy (" << ntfs << ") @" << ntfs << " k0\n"
         << "  Boot Sector (Template) @112640 k1\n  -\n  $MFT (" << n(112640 + mft * spc) << ") @"
         << n(112640 + mft * spc) << " k0\n  $MFT Mirror (" << n(112640 + mirror * spc) << ") @"
         << n(112640 + mirror * spc) << " k0\n";
    // The logical drive sits one level deeper: its group lies inside the one of the partition
    // table at 133120, and its FATs count from its own boot sector at 135168.
    const int64_t l1 = 135168 + p5.firstFat, l2 = l1 + p5.fatSectors;
    want << "[group]\n  Partition Table (133120) @133120 k0\n  Partition Table (Template) @133120 k2\n  -\n"
         << "  [group]\n    Boot Sector (135168) @135168 k0\n    Boot Sector (Template) @135168 k1\n    -\n"
         << "    FAT1 (" << n(l1) << ") @" << n(l1) << " k0\n    FAT2 (" << n(l2) << ") @" << n(l2) << " k0\n";
    // The gaps the kernel lists (before the first partition, around the
    // logical drive) are groups of their own whose template is greyed.
    const std::string all = Flat(c->GetNavigateRoot());
    // What tells a gap from a volume is the template's target of -1. The volumes written above
    // have a template target of zero or more, so removing the matches leaves them alone.
    const std::regex gap("( *)\\[group\\]\n *Boot Sector \\(([0-9]+)\\) @[0-9]+ k0\n *Boot Sector \\(Template\\) @-1 k1\n");
    // At least one gap must be there, or the removal that follows would prove nothing about them.
    EXPECT_TRUE(std::regex_search(all, gap)) << all;
    const std::string flat = std::regex_replace(all, gap, "");
    EXPECT_EQ(flat, want.str()) << all;

    // Ids: counted from 44400, one per entry, all found again.
    std::vector<uint32_t> ids;
    CollectIds(c->GetNavigateRoot(), ids);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.front(), navigate::kFirstId);
    // A set drops duplicates, so equal sizes mean that no id was given out twice.
    EXPECT_EQ(std::set<uint32_t>(ids.begin(), ids.end()).size(), ids.size());
    for (uint32_t id : ids) {
        const sNavigateEntry* e = navigate::FindEntry(c->GetNavigateRoot(), id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->command, id);
    }
    // Separators and groups carry command 0, so a plain comparison would find the first of them;
    // looking up 0 has to give nothing. 44399 is the number just below the first id.
    EXPECT_EQ(navigate::FindEntry(c->GetNavigateRoot(), 0), nullptr);
    EXPECT_EQ(navigate::FindEntry(c->GetNavigateRoot(), 44399), nullptr);

    c.reset();
    k.Release();
}

// Real boot sectors from the image are altered one field at a time. Each case states the full list
// of entries, so an extra entry fails as well as a missing one.
TEST(NavigateTree, SectorFieldsAreNotTrusted)
{
    const std::string image = Fixture("nav.img");
    const std::vector<uint8_t> fat32 = SectorOf(image, 22528);
    const std::vector<uint8_t> ntfs = SectorOf(image, 112640);
    ASSERT_EQ(fat32.size(), 512u);
    // viewUnits is the size of the view in sectors, past which a target becomes -1. The code has
    // to agree with the sector's content: the same FAT32 sector yields FAT entries with 8 but not
    // with 16 or 32.
    struct sCase {
        const char* name;
        std::vector<uint8_t> sector;
        uint8_t code;
        int64_t viewUnits;
        std::string want;
    };
    // Takes the sector by value and returns the altered copy, so fat32 stays intact for the next
    // case. The number is stored low byte first, as boot sectors hold it.
    auto with = [](std::vector<uint8_t> s, size_t at, uint16_t v) {
        s[at] = static_cast<uint8_t>(v);
        s[at + 1] = static_cast<uint8_t>(v >> 8);
        return s;
    };
    // Offset 36 of a FAT32 boot sector holds the sectors per FAT as 32 bits. Only the lower 16 are
    // read here, enough while a FAT is shorter than 65536 sectors.
    const uint16_t fatSize = static_cast<uint16_t>(fat32[36] | (fat32[37] << 8));
    // This volume's first FAT starts at sector 32, behind the reserved sectors, and the second
    // follows one FAT length later.
    const std::string fats = "-\nFAT1 (32) @32 k0\nFAT2 (" + std::to_string(32 + fatSize) + ") @" +
                             std::to_string(32 + fatSize) + " k0\n";
    // Offset 50 names the backup boot sector. 6 lies in the reserved area and is listed; 40 is
    // past sector 32, where the FATs begin, and 0 and 0xFFFF mean no backup. Byte 16 is the number
    // of FATs, so setting it to 1 drops the FAT2 line. With a view of 40 sectors FAT2 stays in the
    // list, but with target -1.
    const std::vector<sCase> cases = {
        {"backup at 6", fat32, 8, 90112, "Boot Sector (0) @0 k0\nBoot Sector Copy (6) @6 k0\nBoot Sector (Template) @0 k1\n" + fats},
        {"backup in the FATs", with(fat32, 50, 40), 8, 90112, "Boot Sector (0) @0 k0\nBoot Sector (Template) @0 k1\n" + fats},
        {"no backup", with(fat32, 50, 0), 8, 90112, "Boot Sector (0) @0 k0\nBoot Sector (Template) @0 k1\n" + fats},
        {"backup 0xFFFF", with(fat32, 50, 0xFFFF), 8, 90112, "Boot Sector (0) @0 k0\nBoot Sector (Template) @0 k1\n" + fats},
        {"one FAT", [&] { auto s = fat32; s[16] = 1; return s; }(), 8, 90112,
         "Boot Sector (0) @0 k0\nBoot Sector Copy (6) @6 k0\nBoot Sector (Template) @0 k1\n-\nFAT1 (32) @32 k0\n"},
        {"FAT2 past the view", fat32, 8, 40,
         "Boot Sector (0) @0 k0\nBoot Sector Copy (6) @6 k0\nBoot Sector (Template) @0 k1\n-\nFAT1 (32) @32 k0\nFAT2 (-1) @-1 k0\n"},
        {"FAT sector on a volume of another kind", fat32, 32, 90112,
         "Boot Sector (0) @0 k0\nBoot Sector Copy (6) @6 k0\nBoot Sector (Template) @0 k1\n"},
        {"NTFS code over a FAT sector", fat32, 16, 90112,
         "Boot Sector (0) @0 k0\nBoot Sector Copy (6) @6 k0\nBoot Sector (Template) @0 k1\n"},
        {"unreadable sector", {}, 8, 90112, "Boot Sector (0) @0 k0\nBoot Sector (Template) @0 k1\n"},
    };
    for (const sCase& t : cases) {
        navigate::CBuilder builder(t.viewUnits);
        sNavigateEntry root;
        // An empty vector stands for a sector that could not be read and is passed as a null
        // pointer. The boot sector and its template are still offered, as neither depends on the
        // content.
        navigate::BuildVolumeEntries(t.sector.empty() ? nullptr : t.sector.data(), t.sector.size(), t.code, 0,
                                     builder, root);
        EXPECT_EQ(Flat(root), t.want) << t.name;
    }
    // NTFS: the MFT entries only when the sector is NTFS's, and a copy past the view greyed.
    navigate::CBuilder small(100);
    sNavigateEntry root;
    // A view of 100 sectors is far too small for this volume, whose copy is its last sector. The
    // entry stays with target -1 instead of vanishing, and the MFT entry is listed too.
    navigate::BuildVolumeEntries(ntfs.data(), ntfs.size(), 16, 0, small, root);
    const std::string flat = Flat(root);
    EXPECT_NE(flat.find("Boot Sector Copy (-1) @-1"), std::string::npos) << flat;
    EXPECT_NE(flat.find("$MFT ("), std::string::npos) << flat;
}

TEST(NavigateTree, IdsStopAtTheDispatchedRange)
{
    navigate::CBuilder builder(1000);
    sNavigateEntry root;
    // 120 entries are more than there are ids. The entry at index 100 takes the last one; from
    // index 101 on an entry gets command 0 and target -1, so it can neither be found by id nor
    // lead anywhere.
    for (int i = 0; i < 120; ++i)
        builder.Add(root, u"Entry (%I64d)", i, navigate::kGoTo);
    EXPECT_EQ(root.children[100].command, navigate::kLastId);
    EXPECT_EQ(root.children[100].target, 100);
    EXPECT_EQ(root.children[101].command, 0u);
    EXPECT_EQ(root.children[101].target, -1);
    // Comparing addresses shows that the lookup returns the entry in the tree itself, not a copy.
    EXPECT_EQ(navigate::FindEntry(root, navigate::kLastId), &root.children[100]);
}

// ---- data inspector -------------------------------------------------------------

TEST(DataInspector, ValuesEqualPythonStruct)
{
    // Chosen for their edges: all bits set is -1 in the signed types and a NaN in both float
    // types. 00 00 80 7F is infinity as a float, while the full eight bytes of that sample are a
    // NaN double. DB 0F 49 40 is pi as a float, and a lone top bit gives a sign with almost no
    // value.
    std::vector<inspector::Bytes> samples = {
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x34, 0x12, 0, 0, 0, 0, 0, 0},
        {0x00, 0x00, 0x80, 0x7F, 0, 0, 0xF0, 0x7F},       {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80},
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x80, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00},
        {0xDB, 0x0F, 0x49, 0x40, 0x18, 0x2D, 0x44, 0x54}, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    };
    // A fixed seed gives the same 24 samples on each run. The byte is taken from bits 16 to 23, as
    // the lowest bits of such a generator repeat after a few steps.
    uint32_t seed = 0x5eed1234;
    for (int i = 0; i < 24; ++i) {
        inspector::Bytes b;
        for (auto& x : b) {
            seed = seed * 1103515245u + 12345u;
            x = static_cast<uint8_t>(seed >> 16);
        }
        samples.push_back(b);
    }
    // python3 prints, per sample, the decimal, hexadecimal and octal rows.
    std::string script = "import struct\nrows=[]\n";
    // The samples go into the script as one quoted text, 16 hex digits each with a space behind
    // it, which split() takes apart again.
    script += "for h in '''";
    for (const auto& b : samples) {
        for (uint8_t x : b) {
            char d[3];
            std::snprintf(d, sizeof d, "%02x", x);
            script += d;
        }
        script += " ";
    }
    // Each sample gives three lines of ten columns. The '<' reads low byte first whatever the
    // machine. Signed types have a value in the decimal line only, while the bits and the two
    // float columns are the same in all three.
    script += R"('''.split():
    b=bytes.fromhex(h)
    s8,=struct.unpack('<b',b[:1]); u8=b[0]
    s16,=struct.unpack('<h',b[:2]); u16,=struct.unpack('<H',b[:2])
    s32,=struct.unpack('<i',b[:4]); u32,=struct.unpack('<I',b[:4])
    s64,=struct.unpack('<q',b)
    f,=struct.unpack('<f',b[:4]); d,=struct.unpack('<d',b)
    bits=format(u8,'08b'); fs='%.6e'%f; ds='%.14e'%d
    fs={'inf':'inf','-inf':'-inf','nan':'nan'}.get(fs,fs); ds={'inf':'inf','-inf':'-inf','nan':'nan'}.get(ds,ds)
    print('|'.join([str(s8),str(u8),str(s16),str(u16),str(s32),str(u32),str(s64),bits,fs,ds]))
    print('|'.join(['n/a','%02X'%u8,'n/a','%04X'%u16,'n/a','%08X'%u32,'n/a',bits,fs,ds]))
    print('|'.join(['n/a','%o'%u8,'n/a','%o'%u16,'n/a','%o'%u32,'n/a',bits,fs,ds]))
)";
    const std::string scriptPath = kvtest::ScratchDir("hexedit-inspector") + "/inspector.py";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before python starts.
    std::ofstream(scriptPath) << script;
    std::string out;
    ASSERT_EQ(kvtest::RunTool("python3 " + kvtest::ShellQuote(scriptPath), &out), 0);
    std::istringstream lines(out);
    for (const auto& b : samples) {
        // This order of modes has to match the order of the script's three prints, since lines are
        // paired by position alone.
        for (int32_t mode : {inspector::kDecimal, inspector::kHexadecimal, inspector::kOctal}) {
            std::string line;
            ASSERT_TRUE(std::getline(lines, line));
            std::string ours;
            // The order of Types() has to be that of the script's columns, for the joined line is
            // compared as a whole.
            for (const auto& type : inspector::Types())
                ours += (ours.empty() ? "" : "|") + Utf8(inspector::FormatValue(type.id, mode, b).c_str());
            // python prints nan without a sign where C prints "-nan" for a negative one.
            ours = std::regex_replace(ours, std::regex("-nan"), "nan");
            EXPECT_EQ(ours, line) << "mode " << mode << " bytes " << Utf8(inspector::FormatByteLine(b).c_str());
        }
    }
    EXPECT_EQ(Utf8(inspector::FormatByteLine({0x34, 0x12, 0, 0, 0, 0, 0, 0xAB}).c_str()),
              " 34 12 00 00 00 00 00 AB ");
    // An id without a type gives an empty text, not the "n/a" of a type that has no form in this
    // mode.
    EXPECT_EQ(inspector::FormatValue(11, inspector::kDecimal, samples[0]), u"");
    // 99 and 103 lie close on either side of the octal mode's 102. A stored value that is no mode
    // falls back to decimal and is not moved to the nearest one.
    for (int64_t mode : {int64_t(0), int64_t(99), int64_t(103), int64_t(-1), int64_t(100000)})
        EXPECT_EQ(inspector::SanitizeMode(mode), inspector::kDecimal) << mode;
    EXPECT_EQ(inspector::SanitizeMode(102), inspector::kOctal);
}

TEST(DataInspector, CaretBytesAcrossBlocksAndAtTheEnd)
{
    MappedKernel k(kvtest::ReadFileBytes(Fixture("nav.map")));
    ASSERT_TRUE(k.opened);
    const std::string image = Fixture("nav.img");
    auto c = CreateDeviceViewContext(k.GetDevice(0));
    ASSERT_NE(c, nullptr);
    auto hexOf = [](const inspector::Bytes& b) { return HexOf(b.data(), b.size()); };
    HexCellInfo cell(0);
    inspector::Bytes bytes;
    // 504 ends exactly with its 512-byte sector, 510 takes two bytes from one sector and six from
    // the next, and the last offset takes one and seven.
    for (uint64_t offset : {uint64_t(0), uint64_t(504), uint64_t(510), uint64_t(22528 * 512 + 511)}) {
        cell.offset = offset;
        ASSERT_TRUE(inspector::ReadCaretBytes(*c, cell, bytes));
        EXPECT_EQ(hexOf(bytes), XxdHex(image, offset, 8)) << offset;
    }
    // The device's last three bytes, then nothing.
    cell.offset = c->GetSize() - 3;
    // The array still holds the bytes of the previous read, so the five zeros after the last three
    // bytes show that the rest is cleared.
    ASSERT_TRUE(inspector::ReadCaretBytes(*c, cell, bytes));
    EXPECT_EQ(hexOf(bytes), XxdHex(image, cell.offset, 3) + "0000000000");
    // No byte under the caret: nothing to show, not block 0's bytes.
    bytes.fill(0x55);
    // The array is filled with 0x55 first to show that a refused read clears it too and leaves no
    // old values for the inspector to show.
    EXPECT_FALSE(inspector::ReadCaretBytes(*c, HexCellInfo(), bytes));
    EXPECT_EQ(hexOf(bytes), "0000000000000000");
    c.reset();
    k.Release();
}

// ---- go-to ---------------------------------------------------------------------

TEST(GoToArithmetic, TypedNumbers)
{
    // An empty optional keeps a refused text apart from the number 0. Spaces around the digits are
    // accepted, but none between them and no sign, not even a plus. INT64_MAX is the last number
    // taken; one more is refused and does not wrap.
    const struct {
        const char16_t* text;
        std::optional<int64_t> want;
    } cases[] = {
        {u"0", 0},
        {u"  123 ", 123},
        {u"9223372036854775807", INT64_MAX},
        {u"9223372036854775808", std::nullopt},
        {u"12345678901234567890", std::nullopt},
        {u"-5", std::nullopt},
        {u"+5", std::nullopt},
        {u"12a", std::nullopt},
        {u"abc", std::nullopt},
        {u"", std::nullopt},
        {u"1 2", std::nullopt},
    };
    for (const auto& t : cases)
        EXPECT_EQ(gotodlg::ParseNumber(t.text), t.want) << Utf8(t.text);
    // The upper limit itself is allowed. A missing number is refused like one out of range, so the
    // parser's result can be passed on unchecked.
    EXPECT_TRUE(gotodlg::CanGo(999999, 999999));
    EXPECT_FALSE(gotodlg::CanGo(1000000, 999999));
    EXPECT_FALSE(gotodlg::CanGo(-5, 999999));
    EXPECT_FALSE(gotodlg::CanGo(std::nullopt, 999999));
    EXPECT_EQ(gotodlg::RangeText(0, 999999), u" 0 - 999999");
}

TEST(GoToArithmetic, CylinderHeadSectorGivesTheStartSfdiskWrote)
{
    // The CHS start of each partition entry in the MBR, with the geometry
    // sfdisk used for an image (255 heads, 63 sectors), gives its start.
    const std::vector<uint8_t> mbr = SectorOf(Fixture("nav.img"), 0);
    std::string dump;
    ASSERT_EQ(kvtest::RunTool("sfdisk -d " + kvtest::ShellQuote(Fixture("nav.img")), &dump), 0);
    std::regex start("start= *([0-9]+)");
    std::vector<int64_t> starts;
    for (auto it = std::sregex_iterator(dump.begin(), dump.end(), start); it != std::sregex_iterator(); ++it)
        starts.push_back(std::stoll((*it)[1].str()));
    // The dump lists the four entries of the MBR before the logical drives, so the first four
    // starts pair with the four table slots.
    ASSERT_GE(starts.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        // The partition table starts at byte 446 of the MBR with 16 bytes per entry; bytes 1 to 3
        // of an entry hold its CHS start.
        const uint8_t* e = mbr.data() + 446 + 16 * i;
        const int64_t head = e[1];
        const int64_t sector = e[2] & 0x3F;
        // The sector uses six bits, and the upper two bits of its byte are bits 8 and 9 of the
        // cylinder. 0xC1 followed by 0x05 means sector 1 of cylinder 0x305, which is 773.
        const int64_t cylinder = ((e[2] & 0xC0) << 2) | e[3];
        // Sectors count from 1, cylinders and heads from 0. Cylinder 0, head 32, sector 33 gives
        // 32 * 63 + 32 = 2048, the first partition's start.
        EXPECT_EQ(gotodlg::ChsToUnit(cylinder, head, sector, 255, 63), starts[i]) << "entry " << i;
    }
    EXPECT_EQ(gotodlg::ChsToUnit(0, 0, 1, 255, 63), 0);
    EXPECT_EQ(gotodlg::ChsToUnit(0, 1, 1, 255, 63), 63);
    // Past the geometry, or a result past 64 bits: none.
    EXPECT_EQ(gotodlg::ChsToUnit(0, 255, 1, 255, 63), std::nullopt);
    // Sector 0 does not exist in CHS counting. It has to be refused, or it would come out as unit
    // -1.
    EXPECT_EQ(gotodlg::ChsToUnit(0, 0, 0, 255, 63), std::nullopt);
    EXPECT_EQ(gotodlg::ChsToUnit(0, 0, 64, 255, 63), std::nullopt);
    // Multiplying this cylinder by 255 * 63 does not fit in 64 bits, so the result must be none
    // and not a wrapped number.
    EXPECT_EQ(gotodlg::ChsToUnit(INT64_MAX / 2, 0, 1, 255, 63), std::nullopt);
    // The cylinder may go far beyond the 1023 an MBR entry can hold. The result is about 4.8
    // thousand million, too large for 32 bits, so the arithmetic has to be 64 bits wide
    // throughout.
    EXPECT_EQ(gotodlg::ChsToUnit(300000, 254, 63, 255, 63), int64_t(300000) * 255 * 63 + 254 * 63 + 62);
    // The flag moves the first valid cluster from 0 to 2, as on FAT volumes, where the data
    // clusters start at 2.
    EXPECT_TRUE(gotodlg::IsClusterInRange(2, 100, true));
    EXPECT_FALSE(gotodlg::IsClusterInRange(1, 100, true));
    EXPECT_TRUE(gotodlg::IsClusterInRange(0, 100, false));
    EXPECT_FALSE(gotodlg::IsClusterInRange(101, 100, false));
}

// ---- panes and settings ------------------------------------------------------------

TEST(PaneTexts, NumbersAndMarkers)
{
    // The decimal part is filled up to seven digits, and the hexadecimal part to whole bytes:
    // 65537 is 0x10001, five digits, and is shown as 0x010001.
    EXPECT_EQ(panetext::StatusNumber(123), u"0000123 (0x7B)");
    EXPECT_EQ(panetext::StatusNumber(65537), u"0065537 (0x010001)");
    EXPECT_EQ(panetext::StatusNumber(0), u"0000000 (0x00)");
    EXPECT_EQ(panetext::InfoNumber(4294967296ll), u"4294967296 (0x0100000000)");
    EXPECT_EQ(panetext::ByteCount(4294967296ull), u"4294967296");
    // With the flag set, 0, 1 and the two highest values are markers and no clusters. Without it 0
    // is a real cluster and is shown as a number.
    for (uint64_t marker : {uint64_t(0), uint64_t(1), UINT64_MAX, UINT64_MAX - 1})
        EXPECT_EQ(panetext::ClusterText(marker, true), u"n\\a") << marker;
    EXPECT_EQ(panetext::ClusterText(0, false), u"0 (0x00)");
    EXPECT_EQ(panetext::ClusterText(2, true), u"2 (0x02)");
}

// A file of three runs with a hole between: each row names its run's
// clusters, the hole's row only its length, and every row jumps to the
// file cluster where its run shows in the view.
TEST(PaneTexts, ClusterChainRowsCountHolesIntoTheOffsets)
{
    // The first list holds where each run starts, with UINT64_MAX for a hole, and the second its
    // length in clusters.
    const std::vector<panetext::ChainRow> rows =
        panetext::ChainRows({100, UINT64_MAX, 7, 4294967296ull}, {5, 3, 1, 2});
    ASSERT_EQ(rows.size(), 4u);
    struct Want {
        const char16_t *offset, *first, *last, *total;
        int64_t unit;
    };
    // Offsets add up all lengths before the row, the hole's included: 0, 5, 5 + 3 = 8, 8 + 1 = 9.
    // The last cluster is first + length - 1, so 100 with 5 clusters ends at 104. The hole leaves
    // its offset text empty but still has a unit to jump to.
    const Want want[] = {{u"0", u"100", u"104", u"5", 0},
                         {u"", u"sparse", u"", u"3", 5},
                         {u"8", u"7", u"7", u"1", 8},
                         {u"9", u"4294967296", u"4294967297", u"2", 9}};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].offset, want[i].offset) << i;
        EXPECT_EQ(rows[i].first, want[i].first) << i;
        EXPECT_EQ(rows[i].last, want[i].last) << i;
        EXPECT_EQ(rows[i].total, want[i].total) << i;
        EXPECT_EQ(rows[i].unit, want[i].unit) << i;
    }
    EXPECT_TRUE(panetext::ChainRows({}, {}).empty());
    EXPECT_EQ(panetext::ChainRows({1, 2}, {5}).size(), 1u) << "runs without a length are left out";
}

TEST(HexEditorSettings, AWindowIsMovedWholeInsideTheWorkArea)
{
    // A 1280 by 1024 screen whose task bar takes the lowest 40 pixels.
    const struct {
        hexsettings::sPlace place;
        int32_t width, height;
        hexsettings::sPlace want;
    } cases[] = {
        {{100, 100}, 250, 200, {100, 100}},       // inside: kept
        {{1152, 400}, 276, 300, {1004, 400}},    // past the right edge: moved left
        {{-150, 10}, 250, 200, {0, 10}},          // past the left edge
        {{100, 900}, 250, 200, {100, 784}},       // under the task bar
        {{100, 100}, 2000, 2000, {0, 0}},         // larger than the area: its corner on the area's
        {{1500, -20}, 250, 200, {1030, 0}},       // two edges at once
    };
    for (const auto& c : cases) {
        // The area is 984 high, 1024 less the 40 of the task bar. A window past the right edge
        // moves to 1280 - 276 = 1004, one too low to 984 - 200 = 784. For a window of 2000 that
        // sum is negative and the left and top edges win, giving 0.
        const hexsettings::sPlace got = hexsettings::FitInside(c.place, c.width, c.height, 0, 0, 1280, 984);
        EXPECT_EQ(got.x, c.want.x) << c.place.x << "," << c.place.y;
        EXPECT_EQ(got.y, c.want.y) << c.place.x << "," << c.place.y;
    }
}

TEST(HexEditorSettings, HostileValuesGiveTheDefaults)
{
    // 1 and 11 are small positive numbers but not among the offered sizes. A value is not rounded
    // to the nearest size; it becomes 12.
    for (int64_t size : {int64_t(0), int64_t(1000), int64_t(-1), int64_t(100000), int64_t(1), int64_t(11)})
        EXPECT_EQ(hexsettings::SanitizeFontSize(size), 12) << size;
    for (int32_t size : hexsettings::kFontSizes)
        EXPECT_EQ(hexsettings::SanitizeFontSize(size), size);
    // The index is the position in the list of sizes, and -1 tells the caller that the size is not
    // in it.
    EXPECT_EQ(hexsettings::FontSizeIndex(8), 4);
    EXPECT_EQ(hexsettings::FontSizeIndex(9), -1);
    const hexsettings::sPlace fallback{1500, 400};
    // A window partly off the left edge is kept: at -150 with a width of 250, 100 pixels still
    // show. At 1900 only 20 of the 1920 would be covered and the place is refused, as is a top
    // edge just 5 pixels above the area.
    const struct {
        int64_t x, y;
        bool kept;
    } places[] = {{100, 100, true}, {-100000, 100, false}, {100, 100000, false}, {1900, 10, false},
                  {-150, 10, true},  {100, -5, false},      {5000000000ll, 0, false}};
    for (const auto& p : places) {
        const hexsettings::sPlace got = hexsettings::SanitizePlace(p.x, p.y, 250, 200, 0, 0, 1920, 1080, fallback);
        EXPECT_EQ(got.x == p.x && got.y == p.y, p.kept) << p.x << "," << p.y;
        if (!p.kept) {
            // One bad coordinate discards both. The fallback is taken whole, so a good x is not
            // combined with the fallback's y.
            EXPECT_TRUE(got.x == fallback.x && got.y == fallback.y);
        }
    }
}
