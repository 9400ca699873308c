// Damaged and crafted UDF volumes: the tool-made images with descriptor
// tags, anchors, the descriptor sequences, file entries, their allocation
// descriptors and the file identifiers of folders changed at random (tags
// sealed again, so that the damage reaches the parsers behind the checks),
// then both mounts, the recursive listing, every file read and the drive
// scan with its lost-item search, under a watchdog; and damaged saved
// states, which must change nothing when refused. KV_FUZZ_CASES and
// KV_FUZZ_SEED run more or other cases.
#include "OpticalTestSupport.h"
#include "Watchdog.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/udf/CKDriveUDF.h"
#include "kernel/fs/udf/UdfDescriptors.h"
#include "tests/support/FuzzEnv.h"

#include <chrono>
#include <random>

using namespace optest;

namespace {

// Makes a changed tag valid again. The CRC is stored first because its two bytes are among the 16
// that the checksum adds up; the checksum leaves out only itself, byte 4.
void Reseal(uint8_t* t, size_t available)
{
    uint16_t length = le::Load16(t + 10);
    // The CRC may cover at most the block after the tag, 496 bytes of 512. A longer length is left
    // unsealed, since computing it would read past the block.
    if (length > available - 16)
        return;
    le::Store16(t + 8, udf::DescriptorCrc(t + 16, length));
    uint8_t sum = 0;
    for (int i = 0; i < 16; ++i)
        if (i != 4)
            sum = static_cast<uint8_t>(sum + t[i]);
    t[4] = sum;
}

void ReadSome(CKEntry* e)
{
    std::unique_ptr<CKHandle> h(e->OpenHandle(0));
    if (!h)
        return;
    std::vector<uint8_t> buffer(70001);
    const uint64_t length = h->GetLength();
    // Reads at the start, from the middle and at the end. With 100000 bytes that is 70000 from 0,
    // 50000 from 50000 and 70000 from 30000; an empty file gives reads of length 0.
    for (uint64_t at : {uint64_t{0}, length / 2, length > 70000 ? length - 70000 : 0}) {
        const uint32_t n = static_cast<uint32_t>(length - at < 70000 ? length - at : 70000);
        h->Read(at, n, buffer.data());
    }
    tVECTOR<uint64_t> first, counts;
    e->GetExtents(0, first, counts);
}

struct Image {
    const char* name;
    uint32_t bs;
};

} // namespace

TEST(UdfFuzz, DamagedVolumesEndCleanly)
{
    const Image images[] = {{"u201.img", 512}, {"u102.img", 512}, {"gudf.iso", 2048}};
    const uint32_t cases = kvtest::FuzzCases(90);
    std::mt19937 rng(kvtest::FuzzSeed(4711));
    for (const Image& im : images) {
        const std::string clean = Bytes(Fixture(im.name));
        const uint32_t bs = im.bs;
        // The blocks that hold descriptors of any kind.
        std::vector<size_t> tagged;
        for (size_t b = 0; b * bs < clean.size(); ++b) {
            const auto* u = reinterpret_cast<const uint8_t*>(clean.data()) + b * bs;
            // A block counts as tagged when its identifier is 1 to 266 and the tag passes the
            // check with the version it names itself. Edits then land on descriptors and not on
            // file data.
            if (le::Load16(u) != 0 && le::Load16(u) <= 266 && udf::CheckTagAnywhere(u, le::Load16(u + 2), bs))
                tagged.push_back(b);
        }
        ASSERT_GT(tagged.size(), 10u) << im.name;
        // The cases are shared among the three images: 90 give 30 each.
        for (uint32_t c = 0; c < cases / 3; ++c) {
            std::string image = clean;
            auto* u = reinterpret_cast<uint8_t*>(&image[0]);
            const int edits = 1 + static_cast<int>(rng() % 5);
            for (int k = 0; k < edits; ++k) {
                const size_t b = tagged[rng() % tagged.size()];
                uint8_t* t = u + b * bs;
                // Offsets from 16 on lie behind the tag, in the part that its CRC can cover.
                const size_t at = 16 + rng() % (bs - 16);
                switch (rng() % 8) {
                case 0: t[at] = static_cast<uint8_t>(rng()); break;
                // The offset is rounded down to a multiple of 4 and wrapped so that the four bytes
                // fit. In a 512-byte block, 510 becomes 508 and then 0, so now and then the tag
                // itself is overwritten.
                case 1: le::Store32(t + (at & ~3u) % (bs - 4), static_cast<uint32_t>(rng())); break;
                // Small numbers are more likely to pass as block numbers, lengths or counts than
                // fully random ones, and so to get further into the parsers.
                case 2: le::Store32(t + (at & ~3u) % (bs - 4), static_cast<uint32_t>(rng() % 64)); break;
                case 3: le::Store32(t + (at & ~3u) % (bs - 4), 0xFFFFFFFFu); break;
                case 4: le::Store32(t + 12, static_cast<uint32_t>(rng() % 64)); break; // tag location
                case 5: std::memset(t, 0, bs); break;
                case 6: le::Store16(t + 10, static_cast<uint16_t>(rng())); break;       // CRC length
                default: t[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
                }
                // Three edits in four are sealed again; the rest keep their wrong sums and try the
                // tag check itself.
                if (rng() % 4 != 0)
                    Reseal(t, bs);
            }
            MemoryDisc disc(image, bs, bs == 2048 ? kKindCdrom : kKindFixedDisk);
            const auto started = std::chrono::steady_clock::now();
            {
                // The inner block ends the volume before the writes and the time are checked, so
                // its teardown is counted as well. An image that gives no drive goes straight to
                // the next case.
                WholeVolume v(&disc, bs == 2048 ? FsCode::Cdfs : FsCode::Udf);
                CKDrive* d = v.Drive();
                if (!d)
                    continue;
                Watchdog dog(d->GetEntryBudget() + 16, 4 * d->GetEntryBudget() + 1000000);
                for (int mode : {1, 2}) {
                    if (!d->Mount(static_cast<uint8_t>(mode)))
                        continue;
                    for (const auto& [path, l] : Tree(d))
                        if (!l.folder)
                            ReadSome(l.entry);
                }
                d->Scan(2);
                for (const auto& [path, l] : Tree(d))
                    if (!l.folder)
                        ReadSome(l.entry);
                EXPECT_FALSE(dog.tripped) << im.name << " case " << c;
            }
            EXPECT_EQ(disc.writes, 0u);
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << im.name << " " << c;
        }
    }
}

TEST(UdfFuzz, DamagedStatesChangeNothing)
{
    MemoryDisc disc(Bytes(Fixture("u201.img")), 512, kKindFixedDisk);
    WholeVolume v(&disc, FsCode::Udf);
    CKDrive* d = v.Drive();
    ASSERT_NE(d, nullptr);
    // The state is saved before the tree is walked and the dump is taken after it, so a refused
    // load must keep a table that differs from a freshly mounted one.
    const std::string good = SaveStateBytes(d, "udf-fuzz");
    Tree(d);
    const std::string before = TableDump(d);
    std::mt19937 rng(kvtest::FuzzSeed(99));
    const uint32_t cases = kvtest::FuzzCases(60);
    for (uint32_t i = 0; i < cases; ++i) {
        std::string s = good;
        const size_t at = rng() % s.size();
        // One case in five cuts the state, possibly to nothing. The others XOR a byte with 1 to
        // 255, never 0, so the byte always changes.
        if (rng() % 5 == 0)
            s.resize(at);
        else
            s[at] = static_cast<char>(s[at] ^ static_cast<char>(1 + rng() % 255));
        if (!LoadStateBytes(d, "udf-fuzz-case", s)) {
            ASSERT_EQ(TableDump(d), before) << "case " << i << " byte " << at;
        } else {
            // Taken: only fields that do not matter to this volume changed.
            Tree(d);
        }
    }
    EXPECT_EQ(disc.writes, 0u);
}
