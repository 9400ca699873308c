// ISO 9660 volumes made by genisoimage and xorriso, mounted from CD/DVD
// drives of the device map: both trees against isoinfo's listings, file
// contents against `isoinfo -x`, the label against `isoinfo -d`, files of
// several pieces, and the directory records a damaged disc may hold.
#include "OpticalTestSupport.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/iso/CKDriveCDFS.h"
#include "kernel/fs/iso/CKEntryCDFS.h"
#include "kernel/fs/iso/IsoRecords.h"

#include <sstream>

using namespace optest;

namespace {

// Takes the volume label from the saved isoinfo output, the fixture named after the image with
// ".d" added. The prefix "Volume id: " is 11 characters long, so both the comparison and the cut
// use 11. If no line matches, the result is empty, and the label check then holds only for a drive
// whose label is empty too.
std::string IsoLabel(const std::string& image)
{
    std::istringstream in(Bytes(Fixture(image + ".d")));
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 11, "Volume id: ") == 0)
            return line.substr(11);
    return std::string();
}

// Isoinfo's path of a file ("/SUB/A.TXT;1") as the tree names it.
std::string TreePath(std::string path)
{
    // Drops the leading slash, so the path must hold at least one character; substr(1) throws on
    // an empty string.
    std::string out;
    std::istringstream in(path.substr(1));
    std::string part;
    while (std::getline(in, part, '/')) {
        const size_t semi = part.find(';');
        // The version goes first and the dot second, because the dot is the last character only
        // once the version is gone: "README.;1" becomes "README." and then "README".
        if (semi != std::string::npos)
            part.erase(semi);
        if (!part.empty() && part.back() == '.')
            part.pop_back();
        out += (out.empty() ? "" : "/") + part;
    }
    return out;
}

// One image to test. The name without its extension leads to all fixtures of the image (.iso, .d,
// .l, .jl, .files and the .x folder) and is also the suffix of the test's name, so it may hold
// only characters that googletest accepts there.
struct IsoCase {
    const char* image;
    // Picks the listing expected in mode 1: the Joliet one (.jl) if true, otherwise the primary
    // one (.l).
    bool joliet;
};

class IsoImages : public ::testing::TestWithParam<IsoCase> {};

} // namespace

TEST_P(IsoImages, BothTreesEqualIsoinfo)
{
    const IsoCase c = GetParam();
    MappedDevice disc(Fixture(std::string(c.image) + ".iso"), true);
    WholeVolume volume(disc.Device(), FsCode::Cdfs);
    CKDrive* drive = volume.Drive();
    ASSERT_NE(drive, nullptr);
    ASSERT_EQ(drive->GetFileSystem(), FsCode::Cdfs);
    EXPECT_EQ(kvtest::Utf8(drive->GetLabel()), IsoLabel(c.image));
    // Nothing has called Mount yet, so this is the slot the volume comes up in, and the first tree
    // below is read through it.
    EXPECT_EQ(drive->GetMountMode(), 1);

    const auto primary = IsoinfoListing(Bytes(Fixture(std::string(c.image) + ".l")));
    // Guards the comparisons below: a missing or badly parsed listing would otherwise be compared
    // as a nearly empty tree.
    ASSERT_GT(primary.size(), 100u);
    if (c.joliet) {
        const auto joliet = IsoinfoListing(Bytes(Fixture(std::string(c.image) + ".jl")));
        EXPECT_EQ(Differences(Tree(drive), joliet, true), "") << "Joliet tree";
    } else {
        EXPECT_EQ(Differences(Tree(drive), primary, true), "") << "mode 1";
    }
    // The other slot: the primary tree, 8-bit names, its own root length.
    ASSERT_TRUE(drive->Mount(2));
    // Taken after Mount(2), since the entries in this tree are the ones opened for the content
    // checks further down.
    const auto tree = Tree(drive);
    EXPECT_EQ(Differences(tree, primary, true), "") << "mode 2";

    // Contents by isoinfo -x, through the primary tree.
    std::istringstream files(Bytes(Fixture(std::string(c.image) + ".files")));
    std::string line;
    size_t compared = 0;
    while (std::getline(files, line)) {
        // Each line is a key, a tab and isoinfo's path. The key names the file under the .x folder
        // that holds the expected bytes.
        const size_t tab = line.find('\t');
        const std::string path = TreePath(line.substr(tab + 1));
        auto it = tree.find(path);
        ASSERT_NE(it, tree.end()) << path;
        if (it->second.folder)
            continue;
        // Starts at 1 so that the check for 0 proves that ReadAll stored a result.
        uint16_t error = 1;
        EXPECT_EQ(ReadAll(it->second.entry, &error),
                  Bytes(Fixture(std::string(c.image) + ".x/" + line.substr(0, tab))))
            << path;
        EXPECT_EQ(error, 0) << path;
        ++compared;
    }
    // Folders are skipped, so this count makes sure that the loop really compared file contents
    // and did not pass on an empty or folder-only list.
    EXPECT_GT(compared, 100u);
}

INSTANTIATE_TEST_SUITE_P(Images, IsoImages,
                         ::testing::Values(IsoCase{"plain", false}, IsoCase{"level2", false}, IsoCase{"level3", false},
                                           IsoCase{"joliet", true}, IsoCase{"jr", true}, IsoCase{"xo", true}),
                         [](const ::testing::TestParamInfo<IsoCase>& i) { return std::string(i.param.image); });

TEST(IsoVolume, HandleReadsAndEndOfFile)
{
    MemoryDisc disc(Bytes(Fixture("xo.iso")), 2048, kKindCdrom);
    WholeVolume volume(&disc, FsCode::Cdfs);
    const auto tree = Tree(volume.Drive());
    ASSERT_TRUE(tree.count("large.bin"));
    CKEntry* large = tree.at("large.bin").entry;
    const std::string whole = ReadAll(large);
    ASSERT_EQ(whole.size(), 300000u);
    std::unique_ptr<CKHandle> h(large->OpenHandle(0));
    ASSERT_TRUE(h);
    std::string piece(5000, '\0');
    // Starts on the last byte of the first block and ends at byte 7046, in the fourth, so the read
    // needs a partial block at both ends and whole blocks between them.
    EXPECT_EQ(h->Read(2047, 5000, &piece[0]), 0);
    EXPECT_EQ(piece, whole.substr(2047, 5000));
    // Ten bytes are left but eleven are asked for, so the read reports 38. The next line shows
    // that the end itself is a valid offset when nothing is requested.
    EXPECT_EQ(h->Read(300000 - 10, 11, &piece[0]), 38);
    EXPECT_EQ(h->Read(300000, 0, &piece[0]), 0);
    EXPECT_EQ(large->OpenHandle(1), nullptr);
    // An empty file reads nothing and has an empty extent.
    CKEntryCDFS* empty = static_cast<CKEntryCDFS*>(tree.at("empty.dat").entry);
    EXPECT_EQ(empty->GetExtentBlocks(), 0u);
    tVECTOR<uint64_t> first, counts;
    EXPECT_TRUE(large->GetExtents(0, first, counts));
    ASSERT_EQ(first.GetCount(), 1u);
    EXPECT_EQ(*first.GetAt(0), large->startLocation);
    // Blocks are rounded up: (300000 + 2047) / 2048 is 147, as 146 blocks hold only 299008 bytes.
    EXPECT_EQ(*counts.GetAt(0), (300000u + 2047) / 2048);
    // The id packs the block count into the upper 32 bits and the start block into the lower 32.
    EXPECT_EQ(large->GetId(), (static_cast<uint64_t>(*counts.GetAt(0)) << 32) + large->startLocation);
    EXPECT_EQ(disc.writes, 0u);
}

TEST(IsoVolume, FoldersAreReadInRunsOfBlocks)
{
    MemoryDisc disc(Bytes(Fixture("xo.iso")), 2048, kKindCdrom);
    WholeVolume volume(&disc, FsCode::Cdfs);
    CKEntry* root = volume.Drive()->GetEntry(0);
    CKEntry* many = root->FindChild(CKString(u"many"), false);
    ASSERT_NE(many, nullptr);
    // With a folder of a single block, the one transfer expected below would prove nothing about
    // runs.
    ASSERT_GT(static_cast<CKEntryCDFS*>(many)->GetExtentBlocks(), 2u) << "a folder of several blocks";
    // Counted from here so that the reads for mounting and for finding the folder in the root are
    // left out. The first child count is what makes the drive read the folder's blocks.
    const uint64_t before = disc.reads;
    EXPECT_EQ(many->GetChildCount(false, true), 120u);
    EXPECT_EQ(disc.reads - before, 1u) << "one transfer for the whole folder";
}

TEST(IsoVolume, NoMediumGivesAnEmptyRoot)
{
    MemoryDisc disc(std::string(), 2048, kKindCdrom);
    // The disc holds no bytes at all, yet the drive must still come up as CDFS with its root as
    // the sole entry.
    WholeVolume volume(&disc, FsCode::Cdfs, 0, 0);
    CKDrive* drive = volume.Drive();
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->GetFileSystem(), FsCode::Cdfs);
    EXPECT_EQ(drive->GetEntryCount(), 1u);
    EXPECT_TRUE(drive->GetEntry(0)->IsFolder());
    EXPECT_EQ(drive->GetEntry(0)->GetChildCount(true, true) + drive->GetEntry(0)->GetChildCount(false, true), 0u);
}

// ---- files of several pieces ----------------------------------------------------

namespace {

// The root directory record of a name in an image (offset), or npos.
size_t RecordOf(const std::string& image, const std::string& identifier)
{
    // The primary volume descriptor is in block 16, its root directory record starts at byte 156,
    // and the little-endian extent is 2 bytes into that record.
    const uint32_t root = le::Load32(reinterpret_cast<const uint8_t*>(image.data()) + 16 * 2048 + 156 + 2);
    const size_t base = static_cast<size_t>(root) * 2048;
    // Steps by each record's length byte and stops at a zero one. Only the first block of the root
    // is searched, so a name in a later block gives npos.
    for (size_t at = base; at < base + 2048 && image[at] != 0; at += static_cast<uint8_t>(image[at]))
        if (static_cast<uint8_t>(image[at + 32]) == identifier.size() &&
            image.compare(at + 33, identifier.size(), identifier) == 0)
            return at;
    return std::string::npos;
}

} // namespace

TEST(IsoVolume, PiecesThatFollowOneAnotherAreOneFile)
{
    std::string image = Bytes(Fixture("parts.iso"));
    const size_t a = RecordOf(image, "A.BIN;1"), b = RecordOf(image, "B.BIN;1");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    const auto* u = reinterpret_cast<const uint8_t*>(image.data());
    // A is 8192 bytes, which is 4 blocks, so B must start 4 blocks after it for the two extents to
    // join without a gap.
    ASSERT_EQ(le::Load32(u + a + 2) + 4, le::Load32(u + b + 2)) << "genisoimage put B right after A";
    // A becomes the first piece of a file whose second piece is B.
    image[a + 25] = static_cast<char>(image[a + 25] | 0x80);
    // Both identifiers are 7 bytes long, so the name can be overwritten in place without touching
    // the record's length or identifier length.
    image.replace(b + 33, 7, "A.BIN;1");
    const std::string expected = Bytes(Fixture("parts.x/1")) + Bytes(Fixture("parts.x/2"));
    {
        MemoryDisc disc(image, 2048, kKindCdrom);
        WholeVolume volume(&disc, FsCode::Cdfs);
        const auto tree = Tree(volume.Drive());
        // A single entry shows that the second record was merged and not listed as well.
        ASSERT_EQ(tree.size(), 1u);
        ASSERT_TRUE(tree.count("A.BIN"));
        EXPECT_EQ(tree.at("A.BIN").size, 8192u + 5000u);
        EXPECT_EQ(ReadAll(tree.at("A.BIN").entry), expected);
    }
    // A second piece elsewhere stays a file of its own.
    std::string apart = image;
    uint8_t* r = reinterpret_cast<uint8_t*>(&apart[b]);
    // Moves the second piece one block on, so it starts 5 blocks after A instead of 4 and no
    // longer continues it.
    le::Store32(r + 2, le::Load32(r + 2) + 1);
    MemoryDisc disc(apart, 2048, kKindCdrom);
    WholeVolume volume(&disc, FsCode::Cdfs);
    CKEntry* root = volume.Drive()->GetEntry(0);
    // Both files now carry the same name, so they are counted from the root and not looked up by
    // path.
    EXPECT_EQ(root->GetChildCount(false, true), 2u);
}

// ---- directory records ----------------------------------------------------------

namespace {

// Builds a directory record of exactly the given length, for Walk to read. The identifier-length
// byte gives the full size of the id even when the record has no room for it, which is how the
// damaged cases are made: a 36-byte record for "LONGNAME" claims 8 bytes but holds only "LON".
std::string Record(uint8_t length, const std::string& id, uint8_t flags = 0, uint32_t extent = 20, uint32_t size = 7)
{
    std::string r(length, '\0');
    r[0] = static_cast<char>(length);
    uint8_t* p = reinterpret_cast<uint8_t*>(&r[0]);
    // The last fixed field is at byte 32, so a shorter record gets nothing but its length byte;
    // writing the fields would run past the string.
    if (length >= 33) {
        le::Store32(p + 2, extent);
        le::Store32(p + 10, size);
        p[25] = flags;
        p[32] = static_cast<uint8_t>(id.size());
    }
    for (size_t i = 0; i < id.size() && 33 + i < r.size(); ++i)
        r[33 + i] = id[i];
    return r;
}

// Runs the record walker over one block and returns the identifiers it hands out, in disc order.
// They are built from pointer and length, as identifiers on disc have no terminating zero.
std::vector<std::string> Walk(const std::string& block)
{
    std::vector<std::string> names;
    iso::CIsoRecordWalker w(reinterpret_cast<const uint8_t*>(block.data()), static_cast<uint32_t>(block.size()));
    iso::sListedRecord r;
    while (w.Next(r))
        names.push_back(std::string(reinterpret_cast<const char*>(r.identifier), r.identifierLength));
    return names;
}

} // namespace

TEST(IsoRecords, OnlySoundRecordsAreUsed)
{
    // A bad record is passed over by its own length byte, so the good one behind it must still be
    // found. Two cases end the walk instead: a zero length, which hides "G", and a length of 0x30
    // (48) when only 11 bytes of the block remain.
    struct {
        const char* what;
        std::string block;
        std::vector<std::string> names;
    } cases[] = {
        {"plain", Record(40, "A.TXT;1") + Record(34, "B"), {"A.TXT;1", "B"}},
        {"shorter than 34 passed over", Record(20, "") + Record(34, "C"), {"C"}},
        {"identifier longer than the record", Record(36, "LONGNAME") + Record(34, "D"), {"D"}},
        {"record past the block ends it", Record(34, "E") + std::string(1, '\x30') + std::string(10, 'x'), {"E"}},
        {"length 0 ends the block", Record(34, "F") + std::string(1, '\0') + Record(34, "G"), {"F"}},
        {"identifier length 0", Record(34, "") + Record(34, "H"), {"H"}},
    };
    for (auto& c : cases) {
        std::string block = c.block;
        // The identifier-length byte of the "longer" case claims 8 bytes in a 36-byte record.
        EXPECT_EQ(Walk(block), c.names) << c.what;
    }
}

TEST(IsoRecords, NamesDropVersionAndEndingDot)
{
    // Joliet identifiers are big-endian 16-bit units, so the bytes 04 1F give U+041F. They contain
    // zero bytes, which is why those strings are built with an explicit length.
    struct {
        std::string id;
        bool joliet;
        std::u16string name;
    } cases[] = {
        {"README;1", false, u"README"},
        {"README.;1", false, u"README"},
        {"NOTES.TXT;1", false, u"NOTES.TXT"},
        {"FOLDER", false, u"FOLDER"},
        {std::string("\0r\0e\0p\0o\0r\0t\0.\0t\0x\0t\0;\0" "1", 22), true, u"report.txt"},
        {std::string("\0a\0b\0.", 6), true, u"ab"},
        {std::string("\0a\0b\0", 5), true, u"ab"}, // an odd last byte is none
        {std::string("\x04\x1f\x04\x40", 4), true, u"\u041f\u0440"},
    };
    for (auto& c : cases) {
        const CKString name = iso::DecodeIdentifier(reinterpret_cast<const uint8_t*>(c.id.data()),
                                                    static_cast<uint32_t>(c.id.size()), c.joliet);
        EXPECT_EQ(std::u16string(name.c_str()), c.name) << c.id;
    }
}

TEST(IsoVolume, EachRootTakesItsLengthFromItsOwnDotRecord)
{
    // The Joliet descriptor claims a root of 6 blocks; the primary root is
    // one. Neither tree may read blocks that are not its root's.
    std::string image = Bytes(Fixture("joliet.iso"));
    // Zero can mean "not found" because the search starts at block 16. A first byte of 2 marks a
    // supplementary descriptor, the kind that Joliet uses.
    size_t svd = 0;
    for (size_t b = 16; b < 22; ++b)
        if (image[b * 2048] == 2)
            svd = b * 2048;
    ASSERT_NE(svd, 0u);
    // Changes only the little-endian copy of the root's data length, at byte 10 of the root record
    // inside the descriptor.
    le::Store32(reinterpret_cast<uint8_t*>(&image[svd + 156 + 10]), 6 * 2048);
    MemoryDisc disc(image, 2048, kKindCdrom);
    WholeVolume volume(&disc, FsCode::Cdfs);
    CKDrive* d = volume.Drive();
    ASSERT_NE(d, nullptr);
    // No Mount call comes before this, so it checks the tree the volume comes up with, the one
    // whose descriptor was altered.
    EXPECT_EQ(Differences(Tree(d), IsoinfoListing(Bytes(Fixture("joliet.jl"))), true), "");
    ASSERT_TRUE(d->Mount(2));
    EXPECT_EQ(Differences(Tree(d), IsoinfoListing(Bytes(Fixture("joliet.l"))), true), "");
}
