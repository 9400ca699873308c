// The NTFS codecs and the data handle on crafted input: run lists, LZNT1,
// record checks, handle states, the read cache, hostile sizes.
#include "NtfsTestSupport.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/Lznt1.h"
#include "kernel/fs/ntfs/NtfsNames.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/fs/ntfs/NtfsRuns.h"
#include "kernel/fs/ntfs/cfcb.h"
#include "kernel/volumes/CKFile.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/ImageFiles.h"

#include <fstream>

using namespace ntfstest;

namespace {

// Lets a table list its bytes as plain ints; each is cut to its low 8 bits, so 0xFF arrives as
// 255.
std::vector<uint8_t> B(std::initializer_list<int> bytes)
{
    std::vector<uint8_t> v;
    for (int b : bytes)
        v.push_back(static_cast<uint8_t>(b));
    return v;
}

void PatchFile(const std::string& path, uint64_t offset, const std::string& bytes)
{
    // Both in and out are needed: with out alone the stream would truncate the image to nothing
    // before the patch is written. The bytes replace those at offset and the file keeps its length
    // as long as the patch ends inside it.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Lays out the low n bytes of v, lowest first, as on-disk fields are stored: Le(3000, 4) gives B8
// 0B 00 00. n may be at most 8, since a larger one would shift a 64-bit value by its full width.
std::string Le(uint64_t v, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// Byte offset in the image of record r (records in the $MFT's first extent).
uint64_t RecordOffset(const std::string& image, int clusterSize, int64_t r)
{
    const std::string boot = Bytes(image).substr(0, 512);
    // Byte 48 of an NTFS boot sector holds the cluster number where the $MFT begins.
    const uint64_t mft = le::Load64(boot.data() + 48);
    // Records are taken as 1024 bytes whatever the cluster size. Record 5 on a volume with
    // 4096-byte clusters lies at mft * 4096 + 5120.
    return mft * static_cast<uint64_t>(clusterSize) + static_cast<uint64_t>(r) * 1024;
}

// Offset of the first attribute of type in a raw record, 0 when none.
uint32_t AttributeIn(const std::string& record, uint32_t type)
{
    // The record header keeps the offset of its first attribute at byte 20. From there each
    // attribute gives its type in 4 bytes and its whole length in the next 4, which is the step to
    // its neighbour.
    uint32_t off = le::Load16(record.data() + 20);
    // Type and length must both lie inside the record before they are read. The record is walked
    // as stored, without fixups applied, so callers use it for attributes near the start.
    while (off + 8 < record.size()) {
        const uint32_t t = le::Load32(record.data() + off);
        if (t == 0xFFFFFFFF)
            return 0;
        if (t == type)
            return off;
        off += le::Load32(record.data() + off + 4);
    }
    return 0;
}

} // namespace

// The low half of a pair's first byte is the width of the count, the high half the width of the
// signed cluster delta. 0x11 05 0A is thus count 5, delta 10, three bytes used. In 0x21 10 00 FF
// the delta 0xFF00 is sign-extended to -256. A delta width of 0 makes a sparse run. The bad-width
// rows carry enough bytes for their widths, so the width alone gets them refused.
TEST(NtfsRuns, DecodeTable)
{
    struct Case {
        std::vector<uint8_t> bytes;
        int64_t start, count;
        uint32_t flags, used;
    };
    const Case cases[] = {
        {B({0x11, 0x05, 0x0A}), 10, 5, 0, 3},
        {B({0x01, 0x08}), 0, 8, sDataRun::kSparse, 2},
        {B({0x07, 1, 2, 3, 4, 5, 6, 7, 8}), 0, 0, 0, 0},       // count width 7
        {B({0x00}), 0, 0, 0, 0},                               // terminator
        {B({0x21, 0x10, 0x00, 0xFF}), -256, 16, 0, 4},         // negative delta
        {B({0x91, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9}), 0, 0, 0, 0}, // delta width 9
        {B({0x31, 0x05, 0x0A}), 0, 0, 0, 0},                   // past the end
        {B({0x10, 0x05}), 0, 0, 0, 0},                         // count width 0
    };
    for (const Case& c : cases) {
        sDataRun run;
        // Starts at a value no row expects, so the rows with 0 pass only if the decoder really
        // stores 0. That 0 covers the terminator and refused pairs alike.
        uint32_t used = 99;
        ntfs::DecodeDataRun(c.bytes.data(), c.bytes.data() + c.bytes.size(), run, used);
        EXPECT_EQ(used, c.used);
        EXPECT_EQ(run.start, c.start);
        EXPECT_EQ(run.count, c.count);
        EXPECT_EQ(run.flags, c.flags);
    }
}

// A list counts as whole only if it reaches its terminator with every pair valid; the runs decoded
// before a bad pair stay in the vector. In the sound list the sparse run leaves the base alone, so
// the third run starts at 256 + 16 = 272. The negative row goes from 256 by -512 to -256.
TEST(NtfsRuns, BrokenListsEndCleanly)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool whole;
        size_t runs;
    };
    const Case cases[] = {
        {"sound", B({0x21, 0x10, 0x00, 0x01, 0x01, 0x04, 0x11, 0x02, 0x10, 0x00}), true, 3},
        {"pair past the mapping pairs", B({0x21, 0x10, 0x00, 0x01, 0x31, 0x02, 0x10}), false, 1},
        {"delta width above 8", B({0x21, 0x10, 0x00, 0x01, 0x91, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}), false, 1},
        {"negative cluster", B({0x21, 0x10, 0x00, 0x01, 0x21, 0x02, 0x00, 0xFE, 0x00}), false, 1},
        {"cluster 0 ($Boot)", B({0x11, 0x10, 0x00, 0x00}), true, 1},
        {"run past the last cluster", B({0x21, 0x10, 0xF8, 0x0F, 0x00}), false, 0},
        {"overflowing cluster", B({0x81, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x81, 0x01, 0xFF, 0xFF,
                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00}),
         false, 0},
        {"no terminator", B({0x11, 0x01, 0x05}), false, 1},
        {"count 0", B({0x11, 0x00, 0x05, 0x00}), false, 0},
    };
    for (const Case& c : cases) {
        std::vector<sDataRun> runs;
        // 4095 is the last valid cluster, not the cluster count. The row that runs past it starts
        // at 0x0FF8 = 4088 with 16 clusters and would end at 4104, beyond the limit of 4096.
        EXPECT_EQ(ntfs::DecodeRunList(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), 4095, runs), c.whole)
            << c.what;
        EXPECT_EQ(runs.size(), c.runs) << c.what;
        // Sparse runs are exempt because they occupy no clusters, so their start says nothing
        // about the volume.
        for (const sDataRun& r : runs)
            EXPECT_TRUE(r.flags != 0 || (r.start >= 0 && r.start + r.count <= 4096)) << c.what;
    }
}

// A start of 0 means cluster 0 only in the first run; in the third it is written as a hole, with a
// count and no delta. The delta 0x7F takes two bytes although one signed byte could hold it, which
// is why the output is compared byte for byte.
TEST(NtfsRuns, EncodeRules)
{
    sDataRun runs[3];
    runs[0].start = 0, runs[0].count = 4;
    runs[1].start = 0x7F, runs[1].count = 2;
    runs[2].start = 0, runs[2].count = 3;
    uint8_t out[64];
    const uint32_t n = ntfs::EncodeDataRuns(runs, 3, out, sizeof(out));
    // 0x11 04 00 | 0x21 02 7F 00 | 0x01 03 | 0
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), B({0x11, 0x04, 0x00, 0x21, 0x02, 0x7F, 0x00, 0x01, 0x03, 0x00}));
    // A buffer that cannot hold the pairs gives 0.
    for (uint32_t size = 1; size < n; ++size)
        EXPECT_EQ(ntfs::EncodeDataRuns(runs, 3, out, size), 0u) << size;
    // The exact size, terminator included, must still be enough; together with the loop above this
    // pins the limit from both sides.
    EXPECT_EQ(ntfs::EncodeDataRuns(runs, 3, out, n), n);
}

// Every run list of the fixture images survives decode and encode.
TEST(NtfsRuns, ImageListsSurviveDecodeEncode)
{
    NTFS_REQUIRE_FIXTURE();
    for (int c : kClusterSizes) {
        MountedNtfs m(Image(c));
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        int lists = 0;
        for (int64_t r = 0; r < d->GetRecordCount(); ++r) {
            cfcb f(d);
            // Records that do not load, such as unused ones, have no lists to compare.
            if (f.Load(r, false) != 0)
                continue;
            for (const auto& a : f.Attributes()) {
                if (!a->handle || a->handle->GetRunCount() == 0)
                    continue;
                const std::vector<uint8_t> pairs = a->handle->EncodeRuns();
                std::vector<sDataRun> back;
                // The decoder takes the highest valid cluster, hence the count minus one.
                ASSERT_TRUE(ntfs::DecodeRunList(pairs.data(), static_cast<uint32_t>(pairs.size()),
                                                d->GetClusterCount() - 1, back));
                // Equal counts show that encoding neither merges neighbouring runs nor splits one,
                // so the index-by-index comparison below lines up.
                ASSERT_EQ(back.size(), a->handle->GetRunCount()) << "record " << r;
                for (size_t i = 0; i < back.size(); ++i) {
                    EXPECT_EQ(back[i].start, a->handle->GetRun(static_cast<uint32_t>(i)).start);
                    EXPECT_EQ(back[i].count, a->handle->GetRun(static_cast<uint32_t>(i)).count);
                    EXPECT_EQ(back[i].flags, a->handle->GetRun(static_cast<uint32_t>(i)).flags);
                }
                ++lists;
            }
        }
        // Keeps the test from passing on nothing, should the records stop loading or their handles
        // come without runs.
        EXPECT_GT(lists, 10) << c;
    }
}

// Each case writes a 16-bit chunk header, then flag bytes that each describe up to eight items,
// lowest bit first: 0 for a literal, 1 for a two-byte token. A token holds the distance minus 1 in
// its upper bits and the length minus 3 in its lower ones, and the split moves as the output
// position grows.
TEST(NtfsLznt1, ChunksAndTokens)
{
    std::vector<uint8_t> dst(8192), src(8192, 0);
    // "abc" then a token 3 back, length 6: "abcabcabc". At position 3 the
    // split is 4 offset bits over 12 length bits.
    const uint8_t chunk[] = {0x08, 'a', 'b', 'c', 0x03, 0x20};
    // The low 12 bits of the header hold the chunk's data length minus 1, here 5 for 6 bytes;
    // 0xB000 adds the compressed bit and the fixed signature. The token is 0x2003: 2 + 1 = 3 back,
    // 3 + 3 = 6 long. Flag byte 0x08 marks the fourth item as that token.
    le::Store16(src.data(), static_cast<uint16_t>(0xB000 | (sizeof(chunk) - 1)));
    std::memcpy(src.data() + 2, chunk, sizeof(chunk));
    ASSERT_TRUE(ntfs::DecompressLznt1(dst.data(), src.data(), 8192));
    // The tenth byte is compared too, so a copy that ran one byte too long would show.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dst.data()), 10), std::string("abcabcabc\0", 10));
    // A back-reference before the chunk's start fails.
    const uint8_t before[] = {0x02, 'a', 0x03, 0x70};
    // Clears what the previous case left, so the header after the new chunk reads as 0 and ends
    // the data. The token 0x7003 asks for 8 bytes back when only one byte has been put out.
    std::fill(src.begin(), src.end(), 0);
    le::Store16(src.data(), static_cast<uint16_t>(0xB000 | (sizeof(before) - 1)));
    std::memcpy(src.data() + 2, before, sizeof(before));
    EXPECT_FALSE(ntfs::DecompressLznt1(dst.data(), src.data(), 8192));
    // A token whose second byte lies past the chunk fails.
    const uint8_t cut[] = {0x02, 'a', 0x03};
    std::fill(src.begin(), src.end(), 0);
    le::Store16(src.data(), static_cast<uint16_t>(0xB000 | (sizeof(cut) - 1)));
    std::memcpy(src.data() + 2, cut, sizeof(cut));
    src[2 + sizeof(cut)] = 0x20; // would be read as the token's high byte
    EXPECT_FALSE(ntfs::DecompressLznt1(dst.data(), src.data(), 8192));
    // An uncompressed first chunk fills 4096 bytes; the rest stays zero.
    std::fill(src.begin(), src.end(), 0x5A);
    // With the top bit clear the chunk is stored, and the length field 0xFFF means 4096 bytes, at
    // 2 to 4097. The next header would therefore be read at 4098, where the fill byte has to give
    // way to 0 to end the data.
    le::Store16(src.data(), 0x3FFF);
    src[4098] = 0;
    src[4099] = 0;
    ASSERT_TRUE(ntfs::DecompressLznt1(dst.data(), src.data(), 8192));
    EXPECT_EQ(dst[4095], 0x5A);
    EXPECT_EQ(dst[4096], 0);
    // At position 0x200 the offset takes 9 bits over 7 length bits: token
    // 0x0082 is 2 back, length 5.
    std::vector<uint8_t> s2;
    // 64 groups of one zero flag byte and eight literals put out 512 bytes, which brings the
    // output to position 0x200 exactly, the last one with the 9-bit split.
    for (int g = 0; g < 64; ++g) {
        s2.push_back(0);
        for (int i = 0; i < 8; ++i)
            s2.push_back(static_cast<uint8_t>('A' + (g * 8 + i) % 26));
    }
    // The flag byte makes the next item a token. 0x0082 shifted right by 7 is 1, so 2 back; its
    // low 7 bits are 2, so length 5.
    s2.push_back(0x01);
    s2.push_back(0x82);
    s2.push_back(0x00);
    std::fill(src.begin(), src.end(), 0);
    le::Store16(src.data(), static_cast<uint16_t>(0xB000 | (s2.size() - 1)));
    std::memcpy(src.data() + 2, s2.data(), s2.size());
    ASSERT_TRUE(ntfs::DecompressLznt1(dst.data(), src.data(), 8192));
    // The length exceeds the distance, so the copy has to go byte by byte: from dst[514] on it
    // reads bytes that the same token has just written.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(dst[512 + i], dst[510 + i]) << i;
    // Had the split already moved to 10 offset bits, 0x0082 would mean 3 back and dst[512] would
    // equal dst[509]. The alphabet pattern makes the two sources differ.
    EXPECT_NE(dst[512], dst[509]);
}

TEST(NtfsRecordCheck, RecordsAndFixups)
{
    NTFS_REQUIRE_FIXTURE();
    const std::string image = Image(4096);
    // Record 5 is the root directory, taken as it lies on disk, with the update sequence number
    // still in the last two bytes of each 512-byte unit. The cases below start again from these
    // bytes because the check may change its buffer.
    std::string rec = Bytes(image).substr(RecordOffset(image, 4096, 5), 1024);
    std::vector<uint8_t> r(rec.begin(), rec.end());
    uint16_t flags = 0, mask = 0;
    ASSERT_EQ(ntfs::CheckNtfsRecord(r.data(), 1024, true, flags, mask), 0);
    // The mask has one bit for each attribute type, at type / 16 - 1: for 0x90, the index root,
    // that is bit 8.
    EXPECT_NE(mask & (1u << (0x90 / 16 - 1)), 0u);
    // BAAD: repairing mode only.
    r.assign(rec.begin(), rec.end());
    std::memcpy(r.data(), "BAAD", 4);
    EXPECT_EQ(ntfs::CheckNtfsRecord(r.data(), 1024, true, flags, mask), 13);
    r.assign(rec.begin(), rec.end());
    std::memcpy(r.data(), "BAAD", 4);
    EXPECT_EQ(ntfs::CheckNtfsRecord(r.data(), 1024, false, flags, mask), 0);
    EXPECT_EQ(flags & ntfs::kCheckBaad, ntfs::kCheckBaad);
    // A torn second unit.
    r.assign(rec.begin(), rec.end());
    // The last two bytes of each 512-byte unit must match the update sequence number; changing
    // byte 1022 makes the second unit look as if it had never been written.
    r[1022] ^= 0xFF;
    EXPECT_EQ(ntfs::CheckNtfsRecord(r.data(), 1024, true, flags, mask), 13);
    r.assign(rec.begin(), rec.end());
    r[1022] ^= 0xFF;
    EXPECT_EQ(ntfs::CheckNtfsRecord(r.data(), 1024, false, flags, mask), 0);
    EXPECT_NE(flags & ntfs::kCheckTorn, 0);
    // An update sequence count of 5 is repaired to 3.
    r.assign(rec.begin(), rec.end());
    // Byte 6 holds the count of update sequence entries: the number itself and one saved word for
    // each 512-byte unit, so 1024 / 512 + 1 = 3.
    le::Store16(r.data() + 6, 5);
    EXPECT_EQ(ntfs::CheckNtfsRecord(r.data(), 1024, false, flags, mask), 0);
    EXPECT_NE(flags & ntfs::kCheckUsa, 0);
    EXPECT_EQ(le::Load16(r.data() + 6), 3);
    // PrepareFixups undoes ApplyFixups.
    r.assign(rec.begin(), rec.end());
    // The sequence has to be checked before ApplyFixups, which puts the saved words back over the
    // unit ends.
    ASSERT_TRUE(ntfs::CheckUpdateSequence(r.data(), 1024, "FILE"));
    ntfs::ApplyFixups(r.data(), 1024);
    EXPECT_EQ(ntfs::PrepareFixups(r.data(), 1024), 3);
    EXPECT_TRUE(ntfs::IsUpdateSequenceIntact(r.data(), 1024));
}

// The repairing check mends attribute headers in place.
TEST(NtfsRecordCheck, RepairsAttributeHeaders)
{
    NTFS_REQUIRE_FIXTURE();
    const std::string image = Image(4096);
    const std::string rec = Bytes(image).substr(RecordOffset(image, 4096, 5), 1024);
    auto fresh = [&] { return std::vector<uint8_t>(rec.begin(), rec.end()); };
    // Walks by attribute length without a limit, so the type asked for must be present in the
    // record and the lengths before it must be sound.
    auto at = [&](std::vector<uint8_t>& r, uint32_t type) {
        uint32_t off = le::Load16(r.data() + 20);
        while (le::Load32(r.data() + off) != type)
            off += le::Load32(r.data() + off + 4);
        return off;
    };
    uint16_t flags = 0, mask = 0;
    // $INDEX_ALLOCATION marked resident becomes non-resident; $FILE_NAME
    // marked non-resident becomes resident.
    std::vector<uint8_t> r = fresh();
    // Edits are made between ApplyFixups and PrepareFixups, so the unit ends agree again
    // afterwards and the check meets only the damage intended, not a torn record as well.
    ntfs::ApplyFixups(r.data(), 1024);
    // Byte 8 of an attribute header is the non-resident flag: 1 for data in runs, 0 for a value
    // inside the record.
    r[at(r, 0xA0) + 8] = 0;
    r[at(r, 0x30) + 8] = 1;
    ntfs::PrepareFixups(r.data(), 1024);
    EXPECT_EQ(ntfs::CheckNtfsRecord(r.data(), 1024, true, flags, mask), 13);
    // The same damage is built afresh, so the repairing check does not depend on what the strict
    // one left in the buffer.
    r = fresh();
    ntfs::ApplyFixups(r.data(), 1024);
    r[at(r, 0xA0) + 8] = 0;
    r[at(r, 0x30) + 8] = 1;
    ntfs::PrepareFixups(r.data(), 1024);
    EXPECT_EQ(ntfs::CheckNtfsRecord(r.data(), 1024, false, flags, mask), 0);
    EXPECT_NE(flags & ntfs::kCheckAttribute, 0);
    EXPECT_EQ(r[at(r, 0xA0) + 8], 1);
    EXPECT_EQ(r[at(r, 0x30) + 8], 0);
    // Bytes in use beyond the end marker are lowered.
    r = fresh();
    ntfs::ApplyFixups(r.data(), 1024);
    // Byte 24 of the header holds the bytes in use. 64 more than the true value puts it beyond the
    // end marker, and the repair must bring back the exact old number.
    const uint32_t inUse = le::Load32(r.data() + 24);
    le::Store32(r.data() + 24, inUse + 64);
    ntfs::PrepareFixups(r.data(), 1024);
    EXPECT_EQ(ntfs::CheckNtfsRecord(r.data(), 1024, false, flags, mask), 0);
    EXPECT_NE(flags & ntfs::kCheckBytesInUse, 0);
    EXPECT_EQ(le::Load32(r.data() + 24), inUse);
    // A broken attribute length is repaired to where the next one starts.
    r = fresh();
    ntfs::ApplyFixups(r.data(), 1024);
    const uint32_t si = at(r, 0x10);
    const uint32_t siLength = le::Load32(r.data() + si + 4);
    // A length of 3 is smaller than an attribute header and not a multiple of 8, so it cannot lead
    // to the next attribute; the repair has to find that one by other means.
    le::Store32(r.data() + si + 4, 3);
    ntfs::PrepareFixups(r.data(), 1024);
    EXPECT_EQ(ntfs::CheckNtfsRecord(r.data(), 1024, false, flags, mask), 0);
    EXPECT_EQ(le::Load32(r.data() + si + 4), siLength);
    // The bit for 0x90 shows that the walk went on past the mended attribute and reached the index
    // root.
    EXPECT_NE(mask & (1u << (0x90 / 16 - 1)), 0u);
}

TEST(NtfsNames, DosNamesAndPaths)
{
    EXPECT_TRUE(ntfs::IsValidDosName(CKString(u"README.TXT")));
    EXPECT_TRUE(ntfs::IsValidDosName(CKString(u"readme.txt")));
    EXPECT_TRUE(ntfs::IsValidDosName(CKString(u"")));
    // The limits are eight characters before the dot and three behind it; this name has nine in
    // front, and NAME.TEXT below has four behind.
    EXPECT_FALSE(ntfs::IsValidDosName(CKString(u"NINELETTR.TXT")));
    EXPECT_FALSE(ntfs::IsValidDosName(CKString(u"A B.TXT")));
    EXPECT_FALSE(ntfs::IsValidDosName(CKString(u"A.B.C")));
    EXPECT_FALSE(ntfs::IsValidDosName(CKString(u"NAME.TEXT")));
    // Names compare without regard to case, and a name that is the beginning of another sorts
    // before it.
    EXPECT_EQ(ntfs::CompareIndexNames(u"abc", 3, u"ABC", 3), 0);
    EXPECT_LT(ntfs::CompareIndexNames(u"abc", 3, u"ABD", 3), 0);
    EXPECT_LT(ntfs::CompareIndexNames(u"abc", 3, u"abcd", 4), 0);
    CKString folder, stem, ext;
    // The extension begins at the last dot and keeps it, so file.name stays whole as the stem; the
    // folder keeps its closing backslash.
    ntfs::SplitPath(CKString(u"C:\\dir\\file.name.txt"), folder, stem, ext);
    EXPECT_TRUE(folder.IsEqual(u"C:\\dir\\"));
    EXPECT_TRUE(stem.IsEqual(u"file.name"));
    EXPECT_TRUE(ext.IsEqual(u".txt"));
    CKString root;
    // The drive letter comes back in upper case, and the folder is given relative to the root
    // without the file name. For a network path the root takes in server and share; a path with
    // neither is refused.
    EXPECT_TRUE(ntfs::SplitTargetPath(CKString(u"c:\\dir\\file.txt"), root, folder));
    EXPECT_TRUE(root.IsEqual(u"C:\\"));
    EXPECT_TRUE(folder.IsEqual(u"dir\\"));
    EXPECT_TRUE(ntfs::SplitTargetPath(CKString(u"\\\\server\\share\\f\\x.txt"), root, folder));
    EXPECT_TRUE(root.IsEqual(u"\\\\server\\share\\"));
    EXPECT_FALSE(ntfs::SplitTargetPath(CKString(u"relative\\x"), root, folder));
}

// Two streams read in turns never get each other's cached blocks, nor does
// a new handle get the block of a gone one; data due where no run covers
// them answer 38.
TEST(NtfsHandle, CacheKeysAndMissingData)
{
    NTFS_REQUIRE_FIXTURE();
    MountedNtfs m(Image(4096));
    CKDriveNTFS* d = m.Drive();
    ASSERT_NE(d, nullptr);
    std::vector<sRefStream> refs;
    for (const sRefStream& s : RefStreams(4096))
        if (Bytes(Image(4096) + ".data/" + s.key + ".ntfscat").size() > 2000)
            refs.push_back(s);
    ASSERT_GE(refs.size(), 4u);
    for (size_t i = 0; i + 1 < refs.size(); ++i) {
        const std::string a = Bytes(Image(4096) + ".data/" + refs[i].key + ".ntfscat");
        const std::string b = Bytes(Image(4096) + ".data/" + refs[i + 1].key + ".ntfscat");
        std::u16string na(refs[i].name.begin(), refs[i].name.end());
        std::u16string nb(refs[i + 1].name.begin(), refs[i + 1].name.end());
        std::unique_ptr<CKHandleNTFS> ha(new CKHandleNTFS(d, 0));
        CKHandleNTFS hb(d, 0);
        // An unnamed stream is asked for with a null name and length 0, not with a pointer to an
        // empty string.
        ASSERT_TRUE(d->OpenAttribute(refs[i].record, ntfs::kData, na.empty() ? nullptr : na.c_str(),
                                     static_cast<uint32_t>(na.size()), *ha, true));
        ASSERT_TRUE(d->OpenAttribute(refs[i + 1].record, ntfs::kData, nb.empty() ? nullptr : nb.c_str(),
                                     static_cast<uint32_t>(nb.size()), hb, true));
        char x[100], y[100];
        // Both handles read the same offset one after the other, so a cache that went by offset
        // alone would hand b the bytes of a.
        for (uint64_t at = 0; at + 100 < 2000; at += 300) {
            ha->Read(at, 100, x);
            hb.Read(at, 100, y);
            EXPECT_EQ(std::string(x, 100), a.substr(at, 100));
            EXPECT_EQ(std::string(y, 100), b.substr(at, 100));
        }
        // The replacement opens b's stream, and its first read is at offset 0, where the old
        // handle had read a's bytes; a cached block that outlived its handle would show up here.
        ha.reset(new CKHandleNTFS(d, 0));
        ASSERT_TRUE(d->OpenAttribute(refs[i + 1].record, ntfs::kData, nb.empty() ? nullptr : nb.c_str(),
                                     static_cast<uint32_t>(nb.size()), *ha, true));
        ha->Read(0, 100, x);
        EXPECT_EQ(std::string(x, 100), b.substr(0, 100));
    }
    // Data promised, no runs: 38 and zeros, never "complete".
    CKHandleNTFS empty(d, 5000);
    empty.SetAllocatedSize(8192);
    char buffer[64];
    // The fill makes sure the zero checked below was written by Read and was not there before.
    std::memset(buffer, 0x77, sizeof(buffer));
    EXPECT_EQ(empty.Read(0, sizeof(buffer), buffer), 38);
    EXPECT_EQ(buffer[0], 0);
    // Runs covering less than the data size: 38 for the part beyond.
    CKHandleNTFS part(d, 3 * 4096);
    part.SetAllocatedSize(3 * 4096);
    // One real cluster, borrowed from the $MFT, backs the first 4096 of the promised 12288 bytes.
    // A read inside it answers 0, a read of all three clusters 38.
    part.AppendRun(d->GetMftHandle()->GetRun(0).start, 1, 0);
    std::vector<char> whole(3 * 4096);
    EXPECT_EQ(part.Read(0, 4096, whole.data()), 0);
    EXPECT_EQ(part.Read(0, static_cast<uint32_t>(whole.size()), whole.data()), 38);
}

TEST(NtfsHandle, StateRoundTripAndRefusals)
{
    NTFS_REQUIRE_FIXTURE();
    MountedNtfs m(Image(4096));
    CKDriveNTFS* d = m.Drive();
    ASSERT_NE(d, nullptr);
    const std::string path = kvtest::ScratchDir("ntfs-state") + "/state.bin";
    auto save = [&](const CKHandleNTFS& h) {
        CKFile f;
        EXPECT_EQ(f.Create(kvtest::ProgramPath(path)), 0);
        EXPECT_TRUE(h.SaveState(f));
        // Closed before the bytes are read back, so that the whole state is in the file.
        f.Close();
        return Bytes(path);
    };
    auto load = [&](CKHandleNTFS& h, const std::string& bytes) {
        std::remove(path.c_str());
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        CKFile f;
        EXPECT_EQ(f.Open(kvtest::ProgramPath(path), true), 0);
        const bool ok = h.LoadState(f);
        f.Close();
        return ok;
    };
    // The $MFT's handle serves as the sample because a mounted volume has it open with runs in it.
    const CKHandleNTFS& mft = *d->GetMftHandle();
    const std::string saved = save(mft);
    EXPECT_EQ(saved.size(), mft.GetStateSize());
    CKHandleNTFS back(d, 0);
    ASSERT_TRUE(load(back, saved));
    EXPECT_EQ(back.GetRunCount(), mft.GetRunCount());
    EXPECT_EQ(back.GetDataSize(), mft.GetDataSize());
    EXPECT_EQ(back.GetTotalClusters(), mft.GetTotalClusters());
    std::string old = saved;
    // The first two bytes are the tag, low byte first; 0x4E32 must load as well, with the rest of
    // the state unchanged.
    old[1] = 0x4E, old[0] = 0x32;
    ASSERT_TRUE(load(back, old));

    struct Bad {
        const char* what;
        size_t at;
        std::string bytes;
    };
    // Each row overwrites one field at its fixed byte offset in the state: the run count is at 31
    // and the first run follows, start at 35 and count at 43. One run more than was saved asks for
    // bytes beyond the end of the file. A start equal to the cluster count is the first invalid
    // one, as clusters are numbered from 0.
    const Bad bad[] = {
        {"tag", 0, Le(0x1234, 2)},
        {"run count huge", 31, Le(0xFFFFFFFF, 4)},
        {"run count one more", 31, Le(mft.GetRunCount() + 1, 4)},
        {"sector shift", 20, Le(12, 1)},
        {"cluster shift", 21, Le(16, 1)},
        {"run past the volume", 35, Le(static_cast<uint64_t>(d->GetClusterCount()), 8)},
        {"negative count", 43, Le(static_cast<uint64_t>(-1), 8)},
        {"data above allocation", 2, Le(1ull << 40, 8)},
        {"compression unit", 30, Le(9, 1)},
    };
    for (const Bad& b : bad) {
        std::string s = saved;
        s.replace(b.at, b.bytes.size(), b.bytes);
        CKHandleNTFS h(d, 0);
        // A run put in beforehand shows that a refused load leaves the handle as it was: still one
        // run of 5 clusters.
        h.AppendRun(100, 5, 0);
        EXPECT_FALSE(load(h, s)) << b.what;
        EXPECT_EQ(h.GetRunCount(), 1u) << b.what;
        EXPECT_EQ(h.GetTotalClusters(), 5) << b.what;
    }
    // Tries the empty state and then every seventh length below the full one; each is a cut state
    // and must be refused.
    for (size_t cut = 0; cut < saved.size(); cut += 7) {
        CKHandleNTFS h(d, 0);
        EXPECT_FALSE(load(h, saved.substr(0, cut))) << cut;
    }
}

// Hostile sizes and references in records of a copy: index block sizes,
// extension records of another file, two extents in one record.
TEST(NtfsHandle, HostileRecordFields)
{
    NTFS_REQUIRE_FIXTURE();
    const std::string image = Image(512);
    const std::string copy = ScratchCopy(image);
    const int64_t listed = RecordOf(512, "listed.bin");
    ASSERT_GT(listed, 0);
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        cfcb f(d);
        ASSERT_EQ(f.Load(listed, true), 0);
        // The table has to reach beyond index 2, the entry whose extension record is altered, so
        // that the stream has extents in front of the break.
        ASSERT_GT(f.RecordTable().size(), 3u);
        const int64_t ext = f.RecordTable()[2];
        // Its base reference made another file's.
        const uint64_t at = RecordOffset(copy, 512, ext) + 32;
        // Bytes 32 to 39 of a record refer to its base record: six bytes of record number, then
        // two of sequence number. Only the number is replaced, by 64, and the field lies well
        // clear of the unit's last two bytes.
        PatchFile(copy, at, Le(64, 6));
    }
    {
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        const std::string want = Bytes(image + ".data/" + [&] {
            for (const sRefStream& s : RefStreams(512))
                if (s.record == listed && s.name.empty())
                    return s.key;
            return std::string();
        }() + ".ntfscat");
        CKHandleNTFS h(d, 0);
        ASSERT_TRUE(d->OpenAttribute(listed, ntfs::kData, nullptr, 0, h, true));
        uint16_t result = 0;
        const std::string got = ReadHandle(h, &result);
        EXPECT_EQ(result, 38);
        // What is read comes only from the extents before the foreign one.
        const uint64_t covered = static_cast<uint64_t>(h.GetTotalClusters()) * 512;
        ASSERT_LT(covered, want.size());
        EXPECT_TRUE(got.substr(0, covered) == want.substr(0, covered));
        EXPECT_EQ(got.substr(covered), std::string(want.size() - covered, '\0'));
        cfcb f(d);
        ASSERT_EQ(f.Load(listed, true), 0);
        // The foreign record is struck from the table with -1 while its slot remains, so the other
        // entries keep their index.
        EXPECT_EQ(f.RecordTable()[2], -1);
        // The right side rounds the data size up to whole clusters: 1000 bytes would need (1000 +
        // 511) / 512 = 2.
        EXPECT_LT(f.DefaultData()->handle->GetTotalClusters(), (static_cast<int64_t>(want.size()) + 511) / 512);
    }
    // The root's index block size made 3000: no blocks are read.
    {
        const uint64_t rootAt = RecordOffset(copy, 512, 5);
        const std::string rec = Bytes(copy).substr(rootAt, 1024);
        const uint32_t ir = AttributeIn(rec, 0x90);
        ASSERT_NE(ir, 0u);
        const uint32_t value = le::Load16(rec.data() + ir + 20);
        // Keeps the patched field in front of bytes 510 and 511, which the fixups replace at
        // mount. The record is edited in its on-disk form, so a change there would be lost or
        // would tear it.
        ASSERT_LT(ir + value + 12, 508u);
        // The index root's value holds the index block size at byte 8, and 3000 is not a power of
        // two. This copy still carries the earlier patch, and the next block adds its own.
        PatchFile(copy, rootAt + ir + value + 8, Le(3000, 4));
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        cfcb root(d);
        ASSERT_EQ(root.Load(5, true), 0);
        EXPECT_EQ(d->GetFolderIndexBlockSize(&root), 0u);
        std::vector<uint8_t> block(65536);
        EXPECT_EQ(d->ReadIndexBlock(root, 0, block.data(), 2), 0xFFFF);
    }
    // A $MFT data size far beyond its runs: the record count stays within them.
    {
        const uint64_t at = RecordOffset(copy, 512, 0);
        const std::string rec = Bytes(copy).substr(at, 1024);
        const uint32_t data = AttributeIn(rec, 0x80);
        ASSERT_NE(data, 0u);
        // Bytes 40, 48 and 56 of a non-resident attribute are its allocated, data and initialized
        // sizes. All three are set to 2^50, so they agree with each other and only the runs
        // contradict them.
        PatchFile(copy, at + data + 40, Le(1ull << 50, 8) + Le(1ull << 50, 8) + Le(1ull << 50, 8));
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        EXPECT_LE(d->GetRecordCount(), (d->GetMftHandle()->GetTotalClusters() * 512) / 1024);
    }
}

// Two extents of one stream in one record: each is taken by its id.
TEST(NtfsHandle, TwoExtentsInOneRecord)
{
    NTFS_REQUIRE_FIXTURE();
    MountedNtfs m(Image(4096));
    CKDriveNTFS* d = m.Drive();
    ASSERT_NE(d, nullptr);
    std::vector<uint8_t> rec(1024, 0);
    std::memcpy(rec.data(), "FILE", 4);
    le::Store16(rec.data() + 20, 56);
    // The header and padding up to 56, two extents of 72 bytes and 8 for the end marker make 208
    // bytes in use; the marker itself goes to 56 + 144 = 200.
    le::Store32(rec.data() + 24, 56 + 72 + 72 + 8);
    le::Store32(rec.data() + 28, 1024);
    // Writes one non-resident extent of an unnamed $DATA attribute: a 64-byte header, then a list
    // of one run of four clusters at lcn, padded to 72 bytes. Both extents state the size of the
    // whole stream, 8 clusters.
    auto extent = [&](uint32_t at, uint16_t id, int64_t first, int64_t last, uint8_t lcn) {
        uint8_t* p = rec.data() + at;
        le::Store32(p, 0x80);
        le::Store32(p + 4, 72);
        p[8] = 1;
        le::Store16(p + 10, 64);
        le::Store16(p + 14, id);
        le::Store64(p + 16, static_cast<uint64_t>(first));
        le::Store64(p + 24, static_cast<uint64_t>(last));
        le::Store16(p + 32, 64);
        le::Store64(p + 40, 8 * 4096);
        le::Store64(p + 48, 8 * 4096);
        le::Store64(p + 56, 8 * 4096);
        const uint8_t pairs[] = {0x11, 4, lcn, 0};
        std::memcpy(p + 64, pairs, sizeof(pairs));
    };
    // The later extent, VCN 4 to 7, stands first in the record, so a search that took the first
    // $DATA attribute would pick the wrong one. The ids 3 and 7 tell them apart.
    extent(56, 7, 4, 7, 40);
    extent(128, 3, 0, 3, 20);
    le::Store32(rec.data() + 200, 0xFFFFFFFF);
    CKHandleNTFS h(d, 0);
    // Extents are loaded in VCN order, each by its id and first VCN, because every load appends
    // its runs to those already in the handle.
    ASSERT_TRUE(d->LoadAttributeData(rec.data(), 0x80, nullptr, 0, h, 3, 0));
    ASSERT_TRUE(d->LoadAttributeData(rec.data(), 0x80, nullptr, 0, h, 7, 4));
    ASSERT_EQ(h.GetRunCount(), 2u);
    EXPECT_EQ(h.GetRun(0).start, 20);
    EXPECT_EQ(h.GetRun(1).start, 40);
    // The extent at VCN 4 cannot come first.
    CKHandleNTFS wrong(d, 0);
    EXPECT_FALSE(d->LoadAttributeData(rec.data(), 0x80, nullptr, 0, wrong, 7, 4));
}

TEST(NtfsNames, ReadErrorQuestion)
{
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scoped(&events);
    bool skipAll = false;
    // Queues the reply the fake gives to the next question; the kernel's events go to the fake
    // while scoped lives.
    events.QueueError(1);
    EXPECT_EQ(ntfs::AskFileReadError(CKString(u"a.txt"), 23, true, skipAll), 0x09);
    events.QueueError(8);
    EXPECT_EQ(ntfs::AskFileReadError(CKString(u"a.txt"), 23, false, skipAll), 0x08);
    EXPECT_TRUE(skipAll);
    events.ClearCalls();
    // No reply is queued this time: skipAll, set by the answer before, settles the result and no
    // event is raised.
    EXPECT_EQ(ntfs::AskFileReadError(CKString(u"a.txt"), 23, false, skipAll), 0x08);
    EXPECT_TRUE(events.Calls().empty());
}

// A boot sector kept in memory remounts the volume with its values; one
// without record and index sizes is refused.
TEST(NtfsHandle, WriteBootSectorRemounts)
{
    NTFS_REQUIRE_FIXTURE();
    MountedNtfs m(Image(4096));
    CKDriveNTFS* d = m.Drive();
    ASSERT_NE(d, nullptr);
    const int64_t freeBefore = d->GetFreeClusters();
    std::string boot = Bytes(Image(4096)).substr(0, 512);
    EXPECT_EQ(d->WriteBootSector(true, reinterpret_cast<const uint8_t*>(boot.data()), false), 0);
    // The remount works out the free count anew, so an equal number shows that the boot sector in
    // memory led to the same volume.
    EXPECT_EQ(d->GetFreeClusters(), freeBefore);
    EXPECT_TRUE(d->HasBootSectorOverride(true));
    // Byte 0x0D is the number of sectors per cluster. With 0 there no cluster size can be worked
    // out, and the call answers 13.
    boot[0x0D] = 0;
    EXPECT_EQ(d->WriteBootSector(true, reinterpret_cast<const uint8_t*>(boot.data()), false), 13);
}
