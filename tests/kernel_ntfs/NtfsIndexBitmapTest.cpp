// Folders whose $I30 $BITMAP ntfs-3g put in a cluster (bitmap.img): names
// made through the path interface take new index blocks there, the bitmap
// grows, and blocks deletes give back are taken again; a resident bitmap
// in a full record moves into a cluster; sizes no bitmap can have are
// refused. Judged by ntfsfix, ntfsresize, ntfsls and
// ntfscat, and each folder's bitmap (as ntfscat reads it) against the
// blocks its tree names.
#include "NtfsTestSupport.h"

#include "kernel/base/CKDateTime.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "tests/support/ImageFiles.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace ntfstest;

namespace {

std::string Q(const std::string& s) { return kvtest::ShellQuote(s); }

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

CKString P(const std::string& s) { return CKString((u"C:\\" + Wide(s)).c_str()); }

uint16_t Create(CKDriveNTFS* d, const std::string& path, uint64_t size)
{
    CKDateTime t;
    t.FromFileTime(133000000000000000ull);
    return d->CreateFile(P(path), size, 0x20, t, t, t);
}

// The fixture's names, and new names that sort beside the old name n.
std::string OldName(int n)
{
    return "a rather long hard link name number " + std::to_string(n) + " for the attribute list.bin";
}
std::string NewName(const std::string& tag, int n)
{
    return "a rather long hard link name number " + std::to_string(n) + " " + tag + " for the attribute list.bin";
}

void ExpectContent(const std::string& image, const std::string& path, const std::string& bytes)
{
    std::string cat;
    EXPECT_EQ(kvtest::RunTool("ntfscat " + Q(image) + " " + Q(path), &cat), 0) << path;
    EXPECT_EQ(cat, bytes) << path;
}

// An attribute "$I30" of a folder as ntfscat reads it.
std::string IndexAttribute(const std::string& image, const std::string& folder, const char* type)
{
    const std::string file = image + "." + type + ".bin";
    EXPECT_EQ(kvtest::RunTool(std::string("ntfscat -a ") + type + " -n '$I30' " + Q(image) + " " + Q(folder) + " > " +
                              Q(file) + " 2>/dev/null"),
              0)
        << folder << " " << type;
    const std::string bytes = Bytes(file);
    std::remove(file.c_str());
    return bytes;
}

// Where a folder's $BITMAP lies, as ntfsinfo tells: "Yes" while resident.
std::string BitmapResident(const std::string& image, const std::string& folder)
{
    std::string out;
    EXPECT_EQ(kvtest::RunTool("ntfsinfo -v -F " + Q(folder) + " " + Q(image) + " 2>&1", &out), 0) << out;
    const size_t at = out.find("Dumping attribute $BITMAP");
    return at == std::string::npos ? "none" : ToolValue(out.substr(at), "Resident");
}

// The blocks a folder's tree names (each once, no loops, every one an INDX
// block) are just those its $BITMAP marks in use; the bitmap's size.
size_t ExpectBitsMatchTree(const std::string& image, const std::string& folder)
{
    const std::string root = IndexAttribute(image, folder, "0x90");
    const std::string blocks = IndexAttribute(image, folder, "0xa0");
    const std::string bitmap = IndexAttribute(image, folder, "0xb0");
    if (root.size() < 32) {
        ADD_FAILURE() << "no index root in " << folder;
        return 0;
    }
    auto u8 = [](const std::string& s, size_t at) { return static_cast<uint8_t>(s[at]); };
    const uint32_t blockSize = le::Load32(reinterpret_cast<const uint8_t*>(root.data()) + 8);
    const uint32_t units = u8(root, 12);
    EXPECT_TRUE(blockSize >= 512 && units != 0);
    if (blockSize < 512 || units == 0)
        return 0;
    const uint64_t unit = blockSize / units;
    std::set<int64_t> named;
    std::vector<std::string> nodes{root.substr(16)};
    for (size_t k = 0; k < nodes.size(); ++k) {
        const std::string n = nodes[k];
        const uint8_t* p = reinterpret_cast<const uint8_t*>(n.data());
        const uint32_t first = le::Load32(p), inUse = le::Load32(p + 4);
        for (uint32_t at = first; at + 16 <= inUse && at + 16 <= n.size();) {
            const uint16_t length = le::Load16(p + at + 8), flags = le::Load16(p + at + 12);
            if (length < 16 || at + length > n.size()) {
                ADD_FAILURE() << "broken entry in " << folder;
                return 0;
            }
            if ((flags & 1) != 0) {
                const uint64_t vcn = le::Load64(p + at + length - 8);
                const uint64_t offset = vcn * unit;
                const int64_t bit = static_cast<int64_t>(offset / blockSize);
                EXPECT_TRUE(named.insert(bit).second) << "block " << bit << " named twice in " << folder;
                EXPECT_LE(offset + blockSize, blocks.size()) << folder;
                if (offset + blockSize > blocks.size() || named.size() > 100000)
                    return 0;
                std::string b = blocks.substr(offset, blockSize);
                EXPECT_EQ(b.substr(0, 4), "INDX") << "block " << bit << " of " << folder;
                // The update sequence back into the sectors' last two bytes.
                const uint16_t usa = le::Load16(reinterpret_cast<const uint8_t*>(b.data()) + 4);
                const uint16_t count = le::Load16(reinterpret_cast<const uint8_t*>(b.data()) + 6);
                for (uint32_t s = 1; s < count && s * 512 <= blockSize && usa + 2u * s + 1 < blockSize; ++s) {
                    b[s * 512 - 2] = b[usa + 2 * s];
                    b[s * 512 - 1] = b[usa + 2 * s + 1];
                }
                nodes.push_back(b.substr(24));
            }
            if ((flags & 2) != 0)
                break;
            at += length;
        }
    }
    std::set<int64_t> set;
    for (size_t i = 0; i < bitmap.size() * 8; ++i)
        if ((u8(bitmap, i / 8) & (1u << (i % 8))) != 0)
            set.insert(static_cast<int64_t>(i));
    std::vector<int64_t> unnamed, unmarked;
    std::set_difference(set.begin(), set.end(), named.begin(), named.end(), std::back_inserter(unnamed));
    std::set_difference(named.begin(), named.end(), set.begin(), set.end(), std::back_inserter(unmarked));
    EXPECT_TRUE(unnamed.empty()) << folder << ": " << unnamed.size() << " blocks in use that nothing names, the first "
                                 << unnamed.front();
    EXPECT_TRUE(unmarked.empty()) << folder << ": " << unmarked.size() << " named blocks free in the bitmap, the first "
                                  << unmarked.front();
    return bitmap.size();
}

} // namespace

// The folder of 5,000 names: 300 new files go in, then (after 1,500 old
// names go) 1,500 more, then (after every name goes) 2,000 more; every
// block the deletes gave back is free in the bitmap and taken again.
TEST(NtfsIndexBitmap, BitmapInAClusterTakesNewBlocks)
{
    NTFS_REQUIRE_FIXTURE();
    const std::string copy = ScratchCopy(Fixture("bitmap.img"));
    ASSERT_EQ(BitmapResident(copy, "/d"), "No") << "the fixture's bitmap of d/ is resident";
    const size_t oldBits = ExpectBitsMatchTree(copy, "/d");
    std::vector<std::string> names;
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        for (int i = 1; i <= 300; ++i) {
            const std::string n = NewName("new", i * 16 % 5000 + 1);
            ASSERT_EQ(Create(d, "d\\" + n, 100), 0) << n << " (" << d->GetFreeClusters() << " clusters free)";
            names.push_back(n);
        }
        for (int i = 1; i <= 1500; ++i)
            ASSERT_EQ(d->DeleteFile(P("d\\" + OldName(i)), false), 0) << i;
        for (int i = 1; i <= 1500; ++i) {
            const std::string n = NewName("again", i * 7 % 5000 + 1);
            ASSERT_EQ(Create(d, "d\\" + n, 100), 0) << n;
            names.push_back(n);
        }
        for (int i = 1501; i <= 5000; ++i)
            ASSERT_EQ(d->DeleteFile(P("d\\" + OldName(i)), false), 0) << i;
        for (const std::string& n : names)
            ASSERT_EQ(d->DeleteFile(P("d\\" + n), false), 0) << n;
        names.clear();
        for (int i = 1; i <= 2000; ++i) {
            const std::string n = NewName("last", i * 13 % 5000 + 1);
            ASSERT_EQ(Create(d, "d\\" + n, 0), 0) << n;
            if (i % 250 == 0) {
                ASSERT_EQ(WriteAt(d, u"d\\" + Wide(n), 0, "x " + std::to_string(i)), 0) << n;
            }
            names.push_back(n);
        }
        d->EndWrite();
    }
    ExpectConsistent(copy);
    ExpectListed(copy, "/d", names);
    for (int i = 250; i <= 2000; i += 250) {
        ExpectContent(copy, "d/" + names[static_cast<size_t>(i - 1)], "x " + std::to_string(i));
    }
    EXPECT_GT(ExpectBitsMatchTree(copy, "/d"), oldBits);
}

// The folder of 8,000 names: 15 names at each of 20 places in its order,
// so the leaves there fill and split; the names ntfs-3g made still read.
TEST(NtfsIndexBitmap, FullLeavesOfALargeFolderSplit)
{
    NTFS_REQUIRE_FIXTURE();
    const std::string copy = ScratchCopy(Fixture("bitmap.img"));
    ASSERT_EQ(BitmapResident(copy, "/e"), "No") << "the fixture's bitmap of e/ is resident";
    std::vector<std::string> names;
    for (int i = 1; i <= 8000; ++i)
        names.push_back(OldName(i));
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        for (int i = 0; i < 20; ++i) {
            for (int k = 0; k < 15; ++k) {
                const std::string n = NewName("new " + std::to_string(k), 1 + i * 397);
                ASSERT_EQ(Create(d, "e\\" + n, 100), 0) << n << " (" << d->GetFreeClusters() << " clusters free)";
                names.push_back(n);
            }
        }
        d->EndWrite();
    }
    ExpectConsistent(copy);
    ExpectListed(copy, "/e", names);
    ExpectBitsMatchTree(copy, "/e");
    for (int i : {1, 398, 4000, 8000})
        ExpectContent(copy, "e/" + OldName(i), "x " + std::to_string(i));
}

// The folder of 4,000 names whose base record a named stream fills: its
// resident bitmap has no room to grow there and moves into a cluster; the
// stream stays as it was.
TEST(NtfsIndexBitmap, ResidentBitmapOfAFullRecordMovesIntoACluster)
{
    NTFS_REQUIRE_FIXTURE();
    const std::string copy = ScratchCopy(Fixture("bitmap.img"));
    std::string info;
    ASSERT_EQ(kvtest::RunTool("ntfsinfo -F /f " + Q(copy) + " 2>&1", &info), 0) << info;
    ASSERT_EQ(ToolValue(info, "Bytes Used").substr(0, 5), "1024 ") << "the fixture left room in f/'s record";
    ASSERT_EQ(BitmapResident(copy, "/f"), "Yes");
    std::string stream;
    ASSERT_EQ(kvtest::RunTool("ntfscat -a 0x80 -n s " + Q(copy) + " /f", &stream), 0);
    std::vector<std::string> names;
    for (int i = 1; i <= 4000; ++i)
        names.push_back(OldName(i));
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        // 15 names at each of 80 places: more blocks than the bitmap has bits.
        for (int i = 0; i < 80; ++i) {
            for (int k = 0; k < 15; ++k) {
                const std::string n = NewName("new " + std::to_string(k), 1 + i * 50);
                ASSERT_EQ(Create(d, "f\\" + n, 100), 0) << n << " (" << d->GetFreeClusters() << " clusters free)";
                names.push_back(n);
            }
        }
        d->EndWrite();
    }
    ExpectConsistent(copy);
    ExpectListed(copy, "/f", names);
    EXPECT_EQ(BitmapResident(copy, "/f"), "No");
    EXPECT_GT(ExpectBitsMatchTree(copy, "/f"), 56u);
    std::string after;
    EXPECT_EQ(kvtest::RunTool("ntfscat -a 0x80 -n s " + Q(copy) + " /f", &after), 0);
    EXPECT_EQ(after, stream);
}

// Sizes of d/'s $BITMAP in its record that no bitmap can have: the blocks a
// split needs are refused as invalid data or a damaged volume (not as a
// full volume), and neither the bitmap's attribute nor its cluster changes.
TEST(NtfsIndexBitmap, DamagedBitmapSizesAreRefusedUntouched)
{
    NTFS_REQUIRE_FIXTURE();
    const std::string pristine = ScratchCopy(Fixture("bitmap.img"));
    uint64_t recordAt = 0, bitsAt = 0;
    uint32_t recordSize = 0;
    {
        MountedNtfs m(pristine);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        uint64_t ref = 0;
        ASSERT_EQ(d->LookupName(5, u"d", 1, ref, nullptr), 0);
        const int64_t folder = static_cast<int64_t>(ref & 0xFFFFFFFFFFFFull);
        recordSize = d->GetRecordSize();
        const int64_t sector = d->GetMftHandle()->StreamToVolumeSector(folder * recordSize / 512);
        CKHandleNTFS h(d, 0);
        ASSERT_TRUE(d->OpenAttribute(folder, ntfs::kBitmap, u"$I30", 4, h, true));
        ASSERT_FALSE(h.IsResident());
        const int64_t bits = h.StreamToVolumeSector(0);
        ASSERT_TRUE(sector >= 0 && bits >= 0);
        recordAt = static_cast<uint64_t>(sector) * 512;
        bitsAt = static_cast<uint64_t>(bits) * 512;
    }
    struct sCase {
        const char* what;
        uint32_t field; // in the attribute: allocated 40, data 48, initialized 56
        uint64_t value;
        uint16_t refusal;
    };
    // Without bits the tree names blocks the bitmap calls free: the volume
    // is damaged.
    const sCase cases[] = {
        {"initialized past the data size", ntfs::kAttrInitializedSize, 72, kInvalidData},
        {"data past the allocation", ntfs::kAttrDataSize, 4104, kInvalidData},
        {"allocation past the runs", ntfs::kAttrAllocatedSize, 8192, kInvalidData},
        {"no bits", ntfs::kAttrDataSize, 0, kDiskCorrupt},
    };
    const std::string copy = pristine + ".case";
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(kvtest::RunTool("cp --sparse=always " + Q(pristine) + " " + Q(copy)), 0);
        std::string r = ReadPiece(copy, recordAt, recordSize);
        ASSERT_EQ(r.size(), recordSize);
        std::vector<uint8_t> image(r.begin(), r.end());
        ntfs::ApplyFixups(image.data(), recordSize);
        const uint32_t at = ntfs::FindAttributeByName(image.data(), recordSize, ntfs::kBitmap, u"$I30", 4);
        ASSERT_NE(at, 0u);
        if (c.value == 0)
            le::Store64(image.data() + at + ntfs::kAttrInitializedSize, 0);
        le::Store64(image.data() + at + c.field, c.value);
        const std::string attribute(image.begin() + at, image.begin() + at + le::Load32(image.data() + at + 4));
        ASSERT_NE(ntfs::PrepareFixups(image.data(), recordSize), 0);
        WritePiece(copy, recordAt, std::string(image.begin(), image.end()));
        const std::string bits = ReadPiece(copy, bitsAt, 4096);
        uint16_t e = 0;
        {
            MountedNtfs m(copy);
            CKDriveNTFS* d = m.Drive();
            ASSERT_NE(d, nullptr);
            d->BeginWrite();
            // 30 names in one place: the leaf there splits.
            for (int k = 0; k < 30 && e == 0; ++k)
                e = Create(d, "d\\" + NewName("new " + std::to_string(k), 2500), 0);
            d->EndWrite();
        }
        EXPECT_EQ(e, c.refusal);
        std::vector<uint8_t> after(recordSize);
        r = ReadPiece(copy, recordAt, recordSize);
        ASSERT_EQ(r.size(), recordSize);
        std::copy(r.begin(), r.end(), after.begin());
        ntfs::ApplyFixups(after.data(), recordSize);
        EXPECT_EQ(std::string(after.begin() + at, after.begin() + at + attribute.size()), attribute);
        EXPECT_EQ(ReadPiece(copy, bitsAt, 4096), bits);
    }
    std::remove(copy.c_str());
}
