// Random mutations and truncations of real sectors: the three parsers must
// never read past the buffer (the sanitizers watch an exact-size heap copy),
// must agree with each other, and must only report sound geometry.
#include "SectorSamples.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

using namespace samples;

namespace {

// Yields fifteen seeds of two sizes: twelve image heads, which Head expects to be 4096 bytes long,
// and three 2048-byte ISO blocks. Code that indexes a seed must therefore use its own size.
std::vector<Bytes> Seeds()
{
    std::vector<Bytes> seeds;
    const char* images[] = {"fat12_floppy.img", "fat12_s4.img",   "fat16_s1.img",   "fat16_sec2k.img",
                            "fat32_s1.img",     "fat32_s8.img",   "ntfs_c512.img",  "ntfs_c4096.img",
                            "ntfs_s4096.img",   "clusters_4085.img", "mbr.img",     "gpt.img"};
    for (const char* image : images)
        seeds.push_back(Head(image));
    const Bytes iso = File("joliet.iso");
    // Blocks 16 to 18 hold the primary descriptor, the Joliet one and the set terminator. Block 16
    // covers bytes 32768 to 34815.
    for (int block = 16; block <= 18; ++block)
        seeds.emplace_back(iso.begin() + block * 2048, iso.begin() + (block + 1) * 2048);
    return seeds;
}

// The places where the parsers look, hit more often than the rest.
size_t PickOffset(std::mt19937& rng, size_t size)
{
    static const size_t hot[][2] = {{0, 96}, {436, 512}, {150, 200}};
    // One draw both decides and selects: 0, 1 or 2 picks that hot range, and 3 to 7, five draws in
    // eight, fall through to a uniform offset.
    const uint32_t r = rng() % 8;
    if (r < 3) {
        const size_t from = hot[r][0], to = hot[r][1];
        // The ranges are half-open, so {436, 512} gives 436 to 511. The last modulo keeps the
        // offset inside a shorter buffer; size must not be zero.
        return (from + rng() % (to - from)) % size;
    }
    return rng() % size;
}

void Mutate(std::mt19937& rng, Bytes& b)
{
    // One to eight edits, which may hit the same byte, so a later one can overwrite or flip back
    // an earlier one.
    const uint32_t count = 1 + rng() % 8;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = PickOffset(rng, b.size());
        switch (rng() % 6) {
        case 0: b[at] = static_cast<uint8_t>(rng()); break;
        case 1: b[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
        case 2: b[at] = 0; break;
        case 3: b[at] = 0xFF; break;
        case 4: // an extreme 32-bit value
            // Near the end the store is skipped: at offset 4093 of 4096 it would reach 4097, so
            // this round changes nothing.
            if (at + 4 <= b.size())
                le::Store32(b.data() + at, (rng() & 1) ? 0xFFFFFFFFu : 0x80000000u);
            break;
        default: // a byte from a boundary of its kind
        {
            static const uint8_t edge[] = {0x01, 0x02, 0x7F, 0x80, 0x81, 0xE0, 0xE1, 0xF0, 0xF6, 0xFE};
            b[at] = edge[rng() % sizeof(edge)];
        }
        }
    }
}

// Returns kLabelUnits when no zero is found, without reading past the array. Callers assert a
// smaller result, which proves the label is terminated.
uint32_t LabelLength(const sBootSectorInfo& info)
{
    uint32_t n = 0;
    while (n < sBootSectorInfo::kLabelUnits && info.label[n] != 0)
        ++n;
    return n;
}

// v & (v - 1) clears the lowest set bit: 4096 & 4095 is 0, while 1536 & 1535 leaves 1024. Zero
// would pass that test and is excluded first.
bool IsPowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// A failed ASSERT leaves only this function, so the caller wraps it in ASSERT_NO_FATAL_FAILURE to
// stop the test as well.
void CheckBootSectorInfo(const sBootSectorInfo& info)
{
    const uint8_t code = info.fileSystem;
    ASSERT_TRUE(code == 1 || code == 2 || code == 4 || code == 8 || code == 16 || code == 255) << int(code);
    const uint32_t label = LabelLength(info);
    ASSERT_LT(label, sBootSectorInfo::kLabelUnits);
    if (label > 0) {
        ASSERT_NE(info.label[0], u' ');
        ASSERT_NE(info.label[label - 1], u' ');
    }
    // These two codes describe no volume, so the check ends before the divisions by
    // bytesPerSector, which is zero here.
    if (code == 1 || code == 255) {
        ASSERT_EQ(info.media, 255);
        ASSERT_EQ(info.bytesPerSector, 0);
        return;
    }
    const uint32_t bps = info.bytesPerSector;
    ASSERT_TRUE(bps == 512 || bps == 1024 || bps == 2048 || bps == 4096);
    ASSERT_NE(info.sectorsPerCluster, 0);
    // Both sizes are counted in sectors, so they are checked in bytes: 2 sectors of 512 make a
    // 1024-byte record.
    if (code == FsCode::Ntfs) {
        const uint64_t record = static_cast<uint64_t>(info.recordSize) * bps;
        const uint64_t index = static_cast<uint64_t>(info.indexSize) * bps;
        ASSERT_TRUE(IsPowerOfTwo(record) && record >= 1024 && record <= 4096) << record;
        ASSERT_TRUE(IsPowerOfTwo(index) && index >= 1024 && index <= 65536) << index;
        return;
    }
    // FAT: the areas before the data fit the volume, so data = total - them
    // cannot wrap.
    ASSERT_TRUE(info.fatCount == 1 || info.fatCount == 2);
    // Rounds up to whole sectors: 224 entries of 32 bytes are 7168 bytes, or 14 sectors of 512.
    // Zero entries give zero sectors.
    const uint64_t rootSectors = (info.rootEntries * 32u + bps - 1) / bps;
    const uint64_t overhead = static_cast<uint64_t>(info.sectorsPerFat) * info.fatCount + info.reservedSectors + rootSectors;
    ASSERT_LE(overhead, static_cast<uint64_t>(info.totalSectors));
    if (code != FsCode::Fat32) {
        // Safe to subtract after the assertion above. The bound allows at most 65526 clusters and
        // is shared by FAT12 and FAT16.
        ASSERT_LT((static_cast<uint64_t>(info.totalSectors) - overhead) / info.sectorsPerCluster, 0xFFF7u);
    }
}

} // namespace

TEST(BootSectorFuzz, MutatedAndTruncatedSectorsAreRefusedSafely)
{
    const std::vector<Bytes> seeds = Seeds();
    // A fixed seed makes the reported iteration number reproducible. Adding or removing one draw
    // shifts all inputs after it.
    std::mt19937 rng(0x5EC7012u);
    constexpr int kIterations = 200000;
    int seen[256] = {}; // by code, CDFS from the descriptor parser
    for (int i = 0; i < kIterations; ++i) {
        // Works on a copy, so edits do not pile up in the seeds.
        Bytes b = seeds[rng() % seeds.size()];
        Mutate(rng, b);
        // Mostly whole sectors, else any length from 0 to 4096 bytes.
        const size_t length = (rng() % 4 == 0) ? rng() % 4097 : b.size();
        // The allocation ends exactly at length, so a read one byte too far leaves it. Lengths
        // beyond the seed are filled with random bytes.
        auto exact = std::make_unique<uint8_t[]>(length ? length : 1);
        for (size_t k = 0; k < length; ++k)
            exact[k] = k < b.size() ? b[k] : static_cast<uint8_t>(rng());
        const uint8_t* sector = length ? exact.get() : nullptr;

        sBootSectorInfo boot;
        ParseBootSector(sector, length, boot);
        ASSERT_NO_FATAL_FAILURE(CheckBootSectorInfo(boot)) << "iteration " << i;

        sBootSectorInfo iso;
        ParseIsoDescriptor(sector, length, iso);
        ASSERT_TRUE(iso.fileSystem == 0 || iso.fileSystem == FsCode::Cdfs);
        ASSERT_LT(LabelLength(iso), sBootSectorInfo::kLabelUnits);
        if (iso.fileSystem == FsCode::Cdfs) {
            ASSERT_NE(iso.bytesPerSector, 0);
            ASSERT_TRUE(iso.fatCount == 1 || iso.fatCount == 2);
        }

        // The match answers what the two parsers found.
        const uint8_t mask = static_cast<uint8_t>(rng());
        // An unrecognised sector must match under no mask, so Unknown becomes 0 before the AND.
        const uint8_t bootCode = boot.fileSystem == FsCode::Unknown ? 0 : boot.fileSystem;
        // A requested descriptor wins over a boot sector. If both parsers succeed, mask 0x30 gives
        // CDFS, but 0x10 gives the NTFS code.
        const uint8_t expected = (mask & FsCode::Cdfs) && iso.fileSystem == FsCode::Cdfs
                                     ? FsCode::Cdfs
                                     : static_cast<uint8_t>(bootCode & mask);
        ASSERT_EQ(MatchFileSystem(sector, length, mask), expected) << "iteration " << i;
        ++seen[boot.fileSystem];
        if (iso.fileSystem == FsCode::Cdfs)
            ++seen[FsCode::Cdfs];
    }
    // The mutations leave sectors of every kind recognisable, so the deep
    // paths ran too.
    for (uint8_t code : {FsCode::Extended, FsCode::Fat12, FsCode::Fat16, FsCode::Fat32, FsCode::Ntfs, FsCode::Cdfs})
        EXPECT_GT(seen[code], kIterations / 50) << int(code);
}
