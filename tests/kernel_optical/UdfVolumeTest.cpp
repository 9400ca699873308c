// The UDF driver against damage and hostile bytes, on mkudffs/udfclient
// images changed in memory: the three anchors, the reserve sequence, the
// label, embedded data, file entries and identifiers whose parts do not
// fit, blocks mapped past the partition, unrecorded extents, the lost-item
// search of Scan(2) (a zeroed identifier, a folder naming its ancestor),
// a volume with a virtual partition, and the saved state.
#include "OpticalTestSupport.h"
#include "Watchdog.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/udf/CKDriveUDF.h"
#include "kernel/fs/udf/CKEntryUDF.h"
#include "kernel/fs/udf/CKHandleUDF.h"
#include "kernel/fs/udf/UdfDescriptors.h"

using namespace optest;

namespace {

constexpr uint32_t kBs = 512;

// The block number is not checked, so it must lie inside the image. The pointer stays valid only
// while the string is not resized or replaced.
uint8_t* At(std::string& image, uint64_t block) { return reinterpret_cast<uint8_t*>(&image[block * kBs]); }

// Checksum and CRC of the descriptor at a block, after a change.
void Reseal(std::string& image, uint64_t block)
{
    uint8_t* t = At(image, block);
    const uint16_t length = le::Load16(t + 10);
    // The CRC goes in before the sum, which covers it. The length comes from the tag unchecked, so
    // a test that edits it must keep it inside the image.
    le::Store16(t + 8, udf::DescriptorCrc(t + 16, length));
    uint8_t sum = 0;
    for (int i = 0; i < 16; ++i)
        if (i != 4)
            sum = static_cast<uint8_t>(sum + t[i]);
    t[4] = sum;
}

// The volume reads its own copy of the bytes, so a test can go on changing its image after
// mounting. The disc is declared first because the volume points to it.
struct Volume {
    explicit Volume(const std::string& bytes, uint32_t bs = kBs, uint8_t kind = kKindFixedDisk)
        : disc(bytes, bs, kind), volume(&disc, FsCode::Udf)
    {
    }
    CKDriveUDF* Drive() { return static_cast<CKDriveUDF*>(volume.Drive()); }
    MemoryDisc disc;
    WholeVolume volume;
};

// The partition start and file entry block (absolute) of a path.
struct Place {
    uint32_t partStart = 0;
    // Zero means that the volume did not mount or the path was not listed.
    uint64_t fe = 0;
};
// Mounts a copy of the image to look the path up. The entry's block counts from the start of the
// partition, so a start of 257 and an icbLocation of 40 would give the absolute block 297.
Place PlaceOf(const std::string& image, const std::string& path)
{
    Volume v(image);
    Place p;
    if (!v.Drive())
        return p;
    p.partStart = v.Drive()->PartitionStart();
    const auto tree = Tree(v.Drive());
    if (tree.count(path))
        p.fe = p.partStart + static_cast<CKEntryUDF*>(tree.at(path).entry)->icbLocation;
    return p;
}

// The absolute byte offset of the file identifier named name (8-bit).
size_t FidOffset(const std::string& image, const std::string& name)
{
    // An 8-bit name is stored after a byte of value 8, so the search is for that byte and the name
    // together.
    const std::string needle = std::string(1, '\x08') + name;
    for (size_t p = image.find(needle); p != std::string::npos; p = image.find(needle, p + 1)) {
        // The text alone could also occur in file data, so the start of an identifier is looked
        // for up to 600 bytes back. It must have tag 257, the right name length, and 38 fixed
        // bytes plus its implementation use that end exactly at the name. For "d1" without
        // implementation use, the length is 3 and the start is p - 38.
        for (size_t s = p >= 38 ? p - 38 : 0; s + 600 > p && s > 0; --s) {
            const auto* u = reinterpret_cast<const uint8_t*>(image.data()) + s;
            if (le::Load16(u) == 257 && u[19] == name.size() + 1 && s + 38 + le::Load16(u + 36) == p)
                return s;
        }
    }
    return std::string::npos;
}

std::string Image() { return Bytes(Fixture("u201.img")); }

// The file entry that holds an identifier in its own block (a folder whose
// identifiers are embedded) is sealed again after the identifier changed.
void ResealHolder(std::string& image, size_t fid)
{
    const uint64_t block = fid / kBs;
    const uint16_t id = le::Load16(At(image, block));
    // An identifier that starts its block, or a block that does not begin with a file entry (261)
    // or extended file entry (266), has no holder to seal here. An embedded one is covered by its
    // holder's CRC, so without this the whole folder would be refused.
    if (block * kBs != fid && (id == 261 || id == 266))
        Reseal(image, block);
}

} // namespace

TEST(UdfVolume, AnchorsAreTriedInTurn)
{
    const std::string clean = Image();
    const uint64_t n = clean.size() / kBs;
    const auto expected = SevenZipListing(Bytes(Fixture("u201.img.7z")));
    // Each case zeroes one more anchor than the one before, so a mount shows that the next place
    // was tried.
    struct {
        const char* what;
        std::vector<uint64_t> zeroed;
        bool mounts;
    } cases[] = {
        {"all three", {}, true},
        {"256 gone: N - 257", {256}, true},
        {"256 and N - 257 gone: N - 1", {256, n - 257}, true},
        {"none left", {256, n - 257, n - 1}, false},
    };
    for (const auto& c : cases) {
        std::string image = clean;
        for (uint64_t b : c.zeroed)
            std::memset(At(image, b), 0, kBs);
        Volume v(image);
        ASSERT_EQ(v.Drive() != nullptr, c.mounts) << c.what;
        if (v.Drive()) {
            EXPECT_EQ(Differences(Tree(v.Drive()), expected, false), "") << c.what;
        }
    }
    // A volume of fewer than 257 sectors has no anchor at N - 257 to wrap
    // round to: only 256 and N - 1 are read (and neither is one here).
    Volume tiny(clean.substr(0, 200 * kBs));
    EXPECT_EQ(tiny.Drive(), nullptr);
}

TEST(UdfVolume, DamagedMainSequenceMountsFromTheReserve)
{
    std::string image = Image();
    // The anchor gives each sequence as a length followed by a block number: the main one's number
    // is at byte 20, the reserve's at 28.
    const uint32_t main = le::Load32(At(image, 256) + 20);
    const uint32_t reserve = le::Load32(At(image, 256) + 28);
    ASSERT_NE(main, reserve);
    std::memset(At(image, main), 0xEE, kBs);
    Volume v(image);
    ASSERT_NE(v.Drive(), nullptr);
    EXPECT_EQ(v.Drive()->GetMountMode(), 2);
    EXPECT_EQ(Differences(Tree(v.Drive()), SevenZipListing(Bytes(Fixture("u201.img.7z"))), false), "");
    // Mode 1 asks for the damaged sequence and has to fail; mode 2 must still mount after that
    // failure.
    EXPECT_FALSE(v.Drive()->Mount(1));
    EXPECT_TRUE(v.Drive()->Mount(2));
}

TEST(UdfVolume, LabelOfLengthZeroIsEmpty)
{
    std::string image = Image();
    const uint32_t main = le::Load32(At(image, 256) + 20);
    uint64_t lvd = 0;
    // The logical volume descriptor has tag 6. Should there be several in these 16 blocks, the
    // last is changed.
    for (uint64_t b = main; b < main + 16; ++b)
        if (le::Load16(At(image, b)) == 6)
            lvd = b;
    ASSERT_NE(lvd, 0u);
    // The label field takes bytes 84 to 211, and its last byte holds the length in use. The
    // characters themselves stay, so only the length makes the label empty.
    At(image, lvd)[211] = 0;
    Reseal(image, lvd);
    Volume v(image);
    ASSERT_NE(v.Drive(), nullptr);
    EXPECT_EQ(kvtest::Utf8(v.Drive()->GetLabel()), "");
    // Mode 1 shows that the changed descriptor was accepted; had it been refused, the label would
    // have come from the reserve sequence.
    EXPECT_EQ(v.Drive()->GetMountMode(), 1);
}

TEST(UdfVolume, EmbeddedDataAndExtents)
{
    Volume v(Image());
    const auto tree = Tree(v.Drive());
    CKEntryUDF* tiny = static_cast<CKEntryUDF*>(tree.at("tiny.txt").entry);
    // Type 3 means that the data lies in the file entry itself, in the place of allocation
    // descriptors.
    EXPECT_EQ(tiny->adType, 3);
    EXPECT_NE(tiny->flags & 0x400000u, 0u);
    std::unique_ptr<CKHandle> h(tiny->OpenHandle(0));
    char buffer[8] = {};
    EXPECT_EQ(h->Read(0, 4, buffer), 0);
    EXPECT_EQ(std::string(buffer, 4), "tiny");
    // The file has four bytes. A read of five is refused with an error and not shortened to what
    // is there.
    EXPECT_EQ(h->Read(0, 5, buffer), 38);
    tVECTOR<uint64_t> first, counts;
    // Embedded data has no blocks of its own, so there are no extents to report.
    EXPECT_FALSE(tiny->GetExtents(0, first, counts));

    CKEntry* big = tree.at("big.bin").entry;
    EXPECT_TRUE(big->GetExtents(0, first, counts));
    uint64_t blocks = 0;
    for (uint32_t i = 0; i < counts.GetCount(); ++i)
        blocks += *counts.GetAt(i);
    // The last block is only partly used, so the count is rounded up: 3000000 bytes need 5860
    // blocks of 512.
    EXPECT_EQ(blocks, (3000000u + kBs - 1) / kBs);
    EXPECT_EQ(big->GetId(), static_cast<CKEntryUDF*>(big)->uniqueId);
}

TEST(UdfVolume, PartsThatDoNotFitGiveNoEntry)
{
    const std::string clean = Image();
    const Place tiny = PlaceOf(clean, "tiny.txt");
    const Place big = PlaceOf(clean, "big.bin");
    ASSERT_NE(tiny.fe, 0u);
    ASSERT_NE(big.fe, 0u);
    // An extended file entry has 40 more fixed bytes than a plain one, so both length fields move
    // by that much. The cast only serves to read through At; the string is not changed.
    const bool extended = le::Load16(At(const_cast<std::string&>(clean), tiny.fe)) == 266;
    const size_t areaLength = extended ? 212 : 172;
    const size_t attrLength = extended ? 208 : 168;
    // A length of 512 cannot fit behind the fixed part of a 512-byte block, and 12 bytes are no
    // whole number of 8- or 16-byte descriptors.
    struct {
        const char* what;
        uint64_t block;
        size_t field;
        uint32_t value;
    } cases[] = {
        {"allocation area past the block", tiny.fe, areaLength, kBs},
        {"attributes past the block", tiny.fe, attrLength, kBs},
        {"descriptors not whole", big.fe, areaLength, 12},
    };
    for (const auto& c : cases) {
        std::string image = clean;
        le::Store32(At(image, c.block) + c.field, c.value);
        // With the tag sealed again, the entry passes the tag check and is left out because of its
        // lengths.
        Reseal(image, c.block);
        Volume v(image);
        ASSERT_NE(v.Drive(), nullptr) << c.what;
        const auto tree = Tree(v.Drive());
        EXPECT_EQ(tree.count(c.block == tiny.fe ? "tiny.txt" : "big.bin"), 0u) << c.what;
        EXPECT_EQ(tree.count("d1"), 1u) << c.what << ": the others stay";
    }
}

TEST(UdfVolume, IdentifiersThatDoNotFitEndOrSkip)
{
    const std::string clean = Image();
    const size_t d1 = FidOffset(clean, "d1");
    const size_t tiny = FidOffset(clean, "tiny.txt");
    ASSERT_NE(d1, std::string::npos);
    ASSERT_NE(tiny, std::string::npos);
    // Returns a copy of the image with one identifier edited and sealed, first the identifier
    // itself and then the file entry around it.
    auto change = [&](size_t fid, const std::function<void(uint8_t*)>& edit) {
        std::string image = clean;
        uint8_t* u = reinterpret_cast<uint8_t*>(&image[fid]);
        edit(u);
        // The identifier's own CRC over its new length.
        const uint32_t length = 38 + le::Load16(u + 36) + u[19];
        // The CRC covers what follows the 16-byte tag. For "tiny.txt" without implementation use
        // the identifier is 38 + 9 = 47 bytes, so the length is 31.
        le::Store16(u + 10, static_cast<uint16_t>(length - 16 < 0xFFFF ? length - 16 : 0xFFFF));
        // An implementation use of 0xF000 makes the length far larger than a block. The CRC is
        // then taken over no bytes, so the test does not read that far.
        le::Store16(u + 8, udf::DescriptorCrc(u + 16, le::Load16(u + 10) <= kBs ? le::Load16(u + 10) : 0));
        uint8_t sum = 0;
        for (int i = 0; i < 16; ++i)
            if (i != 4)
                sum = static_cast<uint8_t>(sum + u[i]);
        u[4] = sum;
        // This has to come last, as the holder's CRC covers the bytes just written.
        ResealHolder(image, fid);
        return image;
    };
    {   // A compression other than 8 and 16: no entry, the walk goes on.
        // The byte after the implementation use is the compression of the name, normally 8 or 16.
        Volume v(change(tiny, [](uint8_t* u) { u[38 + le::Load16(u + 36)] = 7; }));
        const auto tree = Tree(v.Drive());
        EXPECT_EQ(tree.count("tiny.txt"), 0u);
        EXPECT_EQ(tree.count("d1"), 1u);
    }
    {   // An identifier whose implementation use runs past what was read:
        // the walk stops there.
        Volume v(change(tiny, [](uint8_t* u) { le::Store16(u + 36, 0xF000); }));
        const auto tree = Tree(v.Drive());
        EXPECT_EQ(tree.count("tiny.txt"), 0u);
        EXPECT_EQ(tree.count("d1"), 0u) << "listed after it";
        EXPECT_EQ(tree.count("big.bin"), 1u) << "listed before it";
    }
}

TEST(UdfVolume, BlocksPastThePartitionAreReadErrors)
{
    std::string image = Image();
    const Place big = PlaceOf(image, "big.bin");
    uint8_t* fe = At(image, big.fe);
    const bool extended = le::Load16(fe) == 266;
    // The allocation descriptors follow the extended attributes, so their place is the fixed size,
    // 176 or 216, plus the length of the attributes.
    const size_t area = (extended ? 216 : 176) + le::Load32(fe + (extended ? 208 : 168));
    Volume probe(image);
    const uint32_t blocks = probe.Drive()->PartitionBlocks();
    // The position is the second field of the descriptor. The first two blocks of the file still
    // lie in the partition, and the third, at byte 1024, is the first one outside.
    le::Store32(fe + area + 4, blocks - 2); // the extent runs past the partition's end
    Reseal(image, big.fe);
    Volume v(image);
    CKEntry* e = Tree(v.Drive()).at("big.bin").entry;
    uint16_t error = 0;
    // ReadAll goes on after an error, so the data keeps its full size and the third block can be
    // looked at below.
    const std::string data = ReadAll(e, &error);
    EXPECT_NE(error, 0);
    EXPECT_EQ(data.substr(2 * kBs, kBs), std::string(kBs, '\0')) << "nothing past the partition is data";
    EXPECT_EQ(v.disc.writes, 0u);
}

TEST(UdfVolume, UnrecordedExtentsReadAsZeros)
{
    std::string image = Image();
    const Place big = PlaceOf(image, "big.bin");
    uint8_t* fe = At(image, big.fe);
    const bool extended = le::Load16(fe) == 266;
    const size_t area = (extended ? 216 : 176) + le::Load32(fe + (extended ? 208 : 168));
    // The low 30 bits of this field are the length of the extent, and the top two its type.
    const uint32_t first = le::Load32(fe + area);
    // Type 1 takes the place of type 0 while the length stays: 3000000 is 0x002DC6C0 and becomes
    // 0x402DC6C0.
    le::Store32(fe + area, (first & 0x3FFFFFFF) | (1u << 30)); // allocated, not recorded
    Reseal(image, big.fe);
    Volume v(image);
    CKEntry* e = Tree(v.Drive()).at("big.bin").entry;
    const std::string data = ReadAll(e);
    const std::string expected = Bytes(Fixture("u201.img.out/big.bin"));
    // Only the first extent was changed. Up to its length the file must read as zeros, and
    // whatever follows must be as before.
    const size_t zeros = first & 0x3FFFFFFF;
    ASSERT_EQ(data.size(), expected.size());
    EXPECT_EQ(data.substr(0, zeros), std::string(zeros, '\0'));
    EXPECT_EQ(data.substr(zeros), expected.substr(zeros));
}

TEST(UdfVolume, ScanFindsTheFolderWhoseIdentifierIsGone)
{
    std::string image = Image();
    const Place d2 = PlaceOf(image, "d1/d2");
    ASSERT_NE(d2.fe, 0u);
    const size_t fid = FidOffset(image, "d2");
    ASSERT_NE(fid, std::string::npos);
    // This clears the 38 fixed bytes and the three of the name: the compression byte and "d2".
    std::memset(&image[fid], 0, 38 + 3);
    // The identifier is damaged, the folder's file entry holding it is not.
    ResealHolder(image, fid);
    Volume v(image);
    CKDrive* d = v.Drive();
    ASSERT_NE(d, nullptr);
    // Before the scan d1 is still listed, but d2 no longer; this is what the scan has to make
    // good.
    EXPECT_EQ(Tree(d).count("d1"), 1u);
    EXPECT_EQ(Tree(d).count("d1/d2"), 0u);
    kvtest::FakeEvents events;
    events.defaultError = 8;
    {
        // A clock three seconds further at every look: the progress texts
        // are sent at once.
        static uint32_t ticks = 0;
        GetKernelProgress().SetClock([] { return ticks += 3; });
        kvtest::ScopedKernelEvents scoped(&events);
        EXPECT_EQ(d->Scan(2), 0);
        // The progress object is shared by the whole process, so the test's clock must not stay in
        // it.
        GetKernelProgress().SetClock(nullptr);
    }
    // The search goes block by block: its progress counts them and the
    // items found.
    std::string progress;
    // The loop keeps the last matching line, the latest state of the progress.
    for (const std::string& line : events.Lines("SetTimes"))
        if (line.find("Drive Scan processed") != std::string::npos)
            progress = line;
    EXPECT_NE(progress.find("\"Drive Scan processed "), std::string::npos) << progress;
    EXPECT_NE(progress.find(" sectors [found "), std::string::npos) << progress;
    EXPECT_NE(progress.find(" items]\""), std::string::npos) << progress;
    CKEntry* root = d->GetEntry(0);
    CKEntry* lost = root->GetChild(true, 0);
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(kvtest::Utf8(lost->GetName()), "! Lost & Found !");
    // A found item is named after its block within the partition, in eight hexadecimal digits:
    // block 300 would be Unknown_0000012C.XXX.
    char name[40];
    std::snprintf(name, sizeof(name), "Unknown_%08X.XXX", static_cast<unsigned>(d2.fe - d2.partStart));
    const auto tree = Tree(d);
    const std::string base = std::string("! Lost & Found !/") + name;
    ASSERT_TRUE(tree.count(base)) << name;
    EXPECT_TRUE(tree.at(base).folder);
    // What lay below d2 lies below the found folder, contents intact.
    size_t below = 0;
    for (const auto& [path, l] : SevenZipListing(Bytes(Fixture("u201.img.7z")))) {
        if (path.rfind("d1/d2/", 0) != 0)
            continue;
        // The first five characters, "d1/d2", are replaced by the found folder, so "d1/d2/d3" is
        // expected at base + "/d3".
        const std::string moved = base + path.substr(5);
        ASSERT_TRUE(tree.count(moved)) << moved;
        EXPECT_EQ(tree.at(moved).folder, l.folder) << moved;
        if (!l.folder) {
            EXPECT_EQ(ReadAll(tree.at(moved).entry), Bytes(Fixture("u201.img.out/" + path))) << moved;
        }
        ++below;
    }
    // Without this the loop above would also pass if the tool's listing had nothing below d2.
    EXPECT_GE(below, 2u);
    // Everything reachable before is still where it was.
    EXPECT_EQ(tree.count("big.bin") + tree.count("tiny.txt") + tree.count("d1"), 3u);
    EXPECT_EQ(v.disc.writes, 0u);
}

TEST(UdfVolume, FoundFolderNamingItsAncestorMakesNoCycle)
{
    // d2's identifier is zeroed, and d4's identifier (in d3) names d2's
    // file entry: among the found entries d2 → d3 → d2 would be a cycle.
    std::string image = Image();
    const Place d2 = PlaceOf(image, "d1/d2");
    const size_t fid2 = FidOffset(image, "d2");
    const size_t fid4 = FidOffset(image, "d4");
    ASSERT_NE(fid2, std::string::npos);
    ASSERT_NE(fid4, std::string::npos);
    std::memset(&image[fid2], 0, 38 + 3);
    ResealHolder(image, fid2);
    uint8_t* u = reinterpret_cast<uint8_t*>(&image[fid4]);
    // The four bytes at 24 are the block of the file entry that the identifier names, counted from
    // the start of the partition.
    le::Store32(u + 24, static_cast<uint32_t>(d2.fe - d2.partStart));
    // The size of the identifier is the same as before, so the CRC length in its tag still holds
    // and only the CRC and the sum are computed again.
    le::Store16(u + 8, udf::DescriptorCrc(u + 16, le::Load16(u + 10)));
    uint8_t sum = 0;
    for (int i = 0; i < 16; ++i)
        if (i != 4)
            sum = static_cast<uint8_t>(sum + u[i]);
    u[4] = sum;
    // The identifier was sealed first, since a holder's CRC covers the identifier's own tag as
    // well.
    ResealHolder(image, fid4);
    Volume v(image);
    CKDrive* d = v.Drive();
    ASSERT_NE(d, nullptr);
    Watchdog dog(d->GetEntryBudget() + 16, 10000000);
    d->Scan(2);
    const auto tree = Tree(d);
    EXPECT_FALSE(dog.tripped);
    size_t lostEntries = 0;
    for (const auto& [path, l] : tree)
        lostEntries += path.rfind("! Lost & Found !/", 0) == 0;
    // Something must have been found, but the small upper limit would be passed if the same
    // folders were listed again and again below each other.
    EXPECT_GT(lostEntries, 0u);
    EXPECT_LT(lostEntries, 20u);
    // Every entry's parent chain ends at the root.
    for (uint32_t i = 0; i < d->GetEntryCount(); ++i) {
        CKEntry* e = *d->GetEntryTable().GetAt(i);
        int steps = 0;
        // The limit ends the loop even if the parents form a circle. Then steps reaches 100 and
        // the check below fails, where an endless loop would hang the test.
        while (e && steps < 100) {
            e = e->GetParent();
            ++steps;
        }
        EXPECT_LT(steps, 100) << i;
    }
}

TEST(UdfVolume, VirtualPartitionGivesThePlaceholderRoot)
{
    MemoryDisc disc(Bytes(Fixture("cdr.img")), 2048, kKindCdrom);
    WholeVolume volume(&disc, FsCode::Cdfs);
    CKDrive* d = volume.Drive();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetFileSystem(), FsCode::Udf);
    // The volume mounts as UDF, but its table holds the root alone: the tree is empty, and the
    // scan must still return 0.
    ASSERT_EQ(d->GetEntryCount(), 1u);
    EXPECT_EQ(d->GetEntry(0)->flags, 0x11u);
    EXPECT_TRUE(Tree(d).empty());
    EXPECT_EQ(d->Scan(2), 0);
}

TEST(UdfVolume, SavedStateMustMatchTheMountedVolume)
{
    Volume v(Image());
    CKDrive* d = v.Drive();
    const std::string good = SaveStateBytes(d, "udf");
    // Returns the good state with a single field replaced, so a refusal can be laid to that field.
    // The value is stored in 8, 4 or 2 bytes.
    auto with = [&](size_t offset, uint64_t value, int bytes) {
        std::string s = good;
        uint8_t* u = reinterpret_cast<uint8_t*>(&s[offset]);
        if (bytes == 8)
            le::Store64(u, value);
        else if (bytes == 4)
            le::Store32(u, static_cast<uint32_t>(value));
        else
            le::Store16(u, static_cast<uint16_t>(value));
        return s;
    };
    const sBootSectorInfo& info = d->GetBootSectorInfo();
    const uint64_t part = static_cast<uint64_t>(info.firstCluster);
    const uint64_t fsd = static_cast<uint64_t>(info.mirrorCluster);
    // The boot sector values start at byte 1 of the state. In it firstCluster is the partition
    // start, mirrorCluster the file set's block and rootEntries the version.
    const size_t firstAt = 1 + 112, mirrorAt = 1 + 120, versionAt = 1 + 108;
    // The two cases with a large shifted constant keep the low 32 bits right and change only the
    // high ones, so they would get through a check that looked at the low half alone. The last
    // version case picks 2 or 3, whichever the volume does not have.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"partition moved", with(firstAt, part + 1, 8)},
        {"partition past the volume", with(firstAt, (part & 0xFFFFFFFF) | (0xFFFFFF00ull << 32), 8)},
        {"file set past the partition", with(mirrorAt, (fsd & 0xFFFFFFFF) | (0xFFFFFFF0ull << 32), 8)},
        {"file set moved", with(mirrorAt, fsd + 1, 8)},
        {"version 1", with(versionAt, 1, 2)},
        {"version 3 on a volume of another", with(versionAt, d->GetBootSectorInfo().rootEntries == 3 ? 2 : 3, 2)},
        {"short", good.substr(0, good.size() - 1)},
    };
    const std::string before = TableDump(d);
    for (const auto& c : cases) {
        EXPECT_FALSE(LoadStateBytes(d, "udf-case", c.bytes)) << c.what;
        EXPECT_EQ(TableDump(d), before) << c.what;
    }
    // None of the refusals may keep the drive from taking the good state afterwards.
    EXPECT_TRUE(LoadStateBytes(d, "udf-case", good));
    // A state of the other mount mode remounts to compare.
    ASSERT_TRUE(d->Mount(2));
    EXPECT_TRUE(LoadStateBytes(d, "udf-case", good));
    // The good state was saved in mode 1, so loading it while mode 2 is mounted must bring the
    // drive back to mode 1.
    EXPECT_EQ(d->GetMountMode(), 1);
}

TEST(UdfVolume, DescriptorListsContinueInAllocationExtents)
{
    std::string image = Image();
    const Place big = PlaceOf(image, "big.bin");
    Volume probe(image);
    const uint32_t blocks = probe.Drive()->PartitionBlocks();
    const uint16_t version = probe.Drive()->TagVersion();
    uint8_t* fe = At(image, big.fe);
    const bool extended = le::Load16(fe) == 266;
    const size_t area = (extended ? 216 : 176) + le::Load32(fe + (extended ? 208 : 168));
    // The low three bits of the flags give the descriptor type: 0 for short ones of 8 bytes. The
    // other case here is taken to be long ones of 16.
    const uint32_t each = (le::Load16(fe + 34) & 7) == 0 ? 8 : 16; // short or long descriptors
    const uint32_t length = le::Load32(fe + area) & 0x3FFFFFFF;
    const uint32_t position = le::Load32(fe + area + 4);
    // The split below assumes a file in one contiguous extent, as the second piece is placed by
    // simply adding blocks to the position of the first.
    ASSERT_GE(length, 3000000u) << "one extent";
    // The first part stays; a continuation at a free block near the end of
    // the partition holds the rest.
    const uint32_t half = 1000 * kBs;
    const uint32_t aed = blocks - 40;
    // Both slots are cleared first, so that a long descriptor's remaining fields are zero.
    std::memset(fe + area, 0, 2 * each);
    le::Store32(fe + area, half);
    le::Store32(fe + area + 4, position);
    // Type 3 in the top two bits says that this descriptor leads to further descriptors and not to
    // file data.
    le::Store32(fe + area + each, each | (3u << 30));
    le::Store32(fe + area + each + 4, aed);
    le::Store32(fe + (extended ? 212 : 172), 2 * each);
    // The CRC must now reach the end of both descriptors. Without extended attributes a plain file
    // entry with short descriptors gives 176 + 16 - 16 = 176.
    le::Store16(fe + 10, static_cast<uint16_t>(area + 2 * each - 16));
    Reseal(image, big.fe);
    // Writes the continuation block: a tag of type 258, the length of its descriptors at byte 20
    // and the descriptors from byte 24. With loop set, a second descriptor leads back to the same
    // block.
    auto writeAed = [&](std::string& img, bool loop) {
        uint8_t* t = At(img, big.partStart + aed);
        std::memset(t, 0, kBs);
        le::Store16(t, 258);
        le::Store16(t + 2, version);
        le::Store32(t + 12, aed);
        const uint32_t count = loop ? 2 : 1;
        le::Store32(t + 20, count * each);
        // The rest of the file: for 3000000 bytes the first part holds 512000, and 2488000 remain,
        // starting 1000 blocks after the first position.
        le::Store32(t + 24, length - half);
        le::Store32(t + 28, position + half / kBs);
        if (loop) {
            le::Store32(t + 24 + each, each | (3u << 30));
            le::Store32(t + 28 + each, aed);
        }
        // The tag's CRC covers the 8 bytes between tag and descriptors and then the descriptors:
        // 16 bytes for one short descriptor.
        le::Store16(t + 10, static_cast<uint16_t>(8 + count * each));
        Reseal(img, big.partStart + aed);
    };
    std::string chained = image;
    writeAed(chained, false);
    {
        Volume v(chained);
        CKEntry* e = Tree(v.Drive()).at("big.bin").entry;
        uint16_t error = 1;
        EXPECT_EQ(ReadAll(e, &error), Bytes(Fixture("u201.img.out/big.bin")));
        EXPECT_EQ(error, 0);
        tVECTOR<uint64_t> first, counts;
        EXPECT_TRUE(e->GetExtents(0, first, counts));
        // The second piece begins right where the first ends, so the extents are joined although
        // they come from two descriptors in different blocks.
        EXPECT_EQ(first.GetCount(), 1u) << "the two pieces are one run";
    }
    // A continuation that names itself again is followed once.
    std::string looped = image;
    writeAed(looped, true);
    Volume v(looped);
    CKEntry* e = Tree(v.Drive()).at("big.bin").entry;
    // The content must be complete here too: the repeated link may neither add data nor make the
    // read fail or go on for ever.
    EXPECT_EQ(ReadAll(e), Bytes(Fixture("u201.img.out/big.bin")));
}

TEST(UdfVolume, IdentifierWithAnEmptyNameGivesNoEntry)
{
    std::string image = Image();
    const size_t fid = FidOffset(image, "tiny.txt");
    ASSERT_NE(fid, std::string::npos);
    uint8_t* u = reinterpret_cast<uint8_t*>(&image[fid]);
    // The length byte still counts the whole name and the compression byte stays valid, so only
    // the name itself is empty.
    u[38 + le::Load16(u + 36) + 1] = 0; // the name's first character ends it
    le::Store16(u + 8, udf::DescriptorCrc(u + 16, le::Load16(u + 10)));
    uint8_t sum = 0;
    for (int i = 0; i < 16; ++i)
        if (i != 4)
            sum = static_cast<uint8_t>(sum + u[i]);
    u[4] = sum;
    ResealHolder(image, fid);
    Volume v(image);
    const auto tree = Tree(v.Drive());
    EXPECT_EQ(tree.count("tiny.txt"), 0u);
    // An entry with no name would show up under the empty path.
    EXPECT_EQ(tree.count(""), 0u);
    EXPECT_EQ(tree.count("d1"), 1u) << "the walk goes on";
}

TEST(UdfVolume, ShiftedCopyOfAFolderLinksItsShiftedChildren)
{
    // d2, d3 and d4's file entries copied, as they are, to blocks further
    // on (their tags still naming the old blocks): the copy of d2 names
    // its children by their old blocks, which its shift leads to the copies.
    std::string image = Image();
    const Place d2 = PlaceOf(image, "d1/d2");
    const Place d3 = PlaceOf(image, "d1/d2/d3");
    const Place d4 = PlaceOf(image, "d1/d2/d3/d4");
    ASSERT_TRUE(d2.fe && d3.fe && d4.fe);
    // The lowest of the three blocks is the fixed point of the copy; the others keep their
    // distance from it.
    const uint64_t low = std::min({d2.fe, d3.fe, d4.fe}), high = std::max({d2.fe, d3.fe, d4.fe});
    // The copies start 100 blocks before the end of the partition, so a spread below 50 keeps them
    // inside it.
    ASSERT_LT(high - low, 50u);
    Volume probe(image);
    const uint64_t target = d2.partStart + probe.Drive()->PartitionBlocks() - 100;
    // All three move by the same shift. If low were 300 and target 5000, an entry at 302 would go
    // to 5002, so a child's old block plus the shift is the block of its copy.
    for (uint64_t fe : {d2.fe, d3.fe, d4.fe})
        std::memcpy(At(image, target + (fe - low)), At(image, fe), kBs);
    // d1 no longer names d2.
    const size_t fid = FidOffset(image, "d2");
    // Without its identifier d2 can be reached only by the scan, which should then find both the
    // original and the copy.
    std::memset(&image[fid], 0, 38 + 3);
    ResealHolder(image, fid);
    Volume v(image);
    CKDrive* d = v.Drive();
    d->Scan(2);
    const auto tree = Tree(d);
    char copy[40], original[40];
    // The blocks here are absolute, while the names of found items count from the start of the
    // partition, so the start is taken off again.
    std::snprintf(copy, sizeof(copy), "Unknown_%08X.XXX", static_cast<unsigned>(target + (d2.fe - low) - d2.partStart));
    std::snprintf(original, sizeof(original), "Unknown_%08X.XXX", static_cast<unsigned>(d2.fe - d2.partStart));
    const std::string lost = "! Lost & Found !/";
    // The original folder is found with its own children, next to the copy and not replaced by it.
    EXPECT_TRUE(tree.count(lost + original + "/d3/d4"));
    EXPECT_TRUE(tree.count(lost + copy + "/d3/d4")) << "the copy links the copies";
}
