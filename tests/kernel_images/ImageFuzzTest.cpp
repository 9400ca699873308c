// Mutation campaign over the image reader: raw and compressed images made
// by the writer, damaged at random (flipped bytes in the header, index and
// blocks, cut chunks, hostile descriptor numbers, header fields changed and
// resealed), then opened, read and checked under a watchdog. Every case
// ends with a clear answer; a compressed image never passes off a block it
// could not inflate as data.
#include "tests/kernel_images/ImagesTestSupport.h"

#include "kernel/base/Events.h"
#include "tests/support/FuzzEnv.h"

#include <random>

using namespace imgtest;

namespace {

// Both source images hold this many sectors, taken from sector 900 of the fixture disk. It also
// bounds the comparison with the source bytes, which end there.
constexpr int64_t kSectors = 1000;

// Answers every question so that nothing loops: errors Ignore, no file
// names; cancels any task once its poll budget is spent.
class Watchdog : public Sink {
public:
    uint8_t Error(uint8_t, const CKString&, uint8_t) override
    {
        ++questions;
        return ErrorAnswer::Ignore;
    }
    CKString AskFileName(uint32_t, const CKString&, const CKString&) override
    {
        ++questions;
        return CKString();
    }
    // Polls 1 to budget answer false and later ones true, so with a budget of 4000 the 4001st poll
    // is the first to cancel.
    bool IsCancelled() override { return ++polls > budget; }
    void SetTaskText(const CKString&) override {}
    void SetProgress(uint32_t, uint32_t) override {}
    void OnImageChunkFile(const CKString&) override { ++chunkOpens; }
    uint64_t polls = 0, budget = 0, questions = 0, chunkOpens = 0;
};

// Reads width bytes at offset at, lowest byte first, so 34 12 (hex) gives 0x1234. There is no
// bounds check here: the caller must know that at + width lies within the string.
uint64_t Get(const std::string& b, size_t at, int width)
{
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(b[at + i]);
    return v;
}

// The counterpart of Get, lowest byte first. Bits above the width are dropped: 69999 put into two
// bytes is stored as 4463. The bytes must already exist, since the string is not grown.
void Put(std::string& b, size_t at, uint64_t v, int width)
{
    for (int i = 0; i < width; ++i, v >>= 8)
        b[at + i] = static_cast<char>(v & 0xFF);
}

// Recomputes the checksum at offset 30 from the header fields and the index entries as they now
// stand, so it must run after the change it is to cover. The chunk needs at least 38 bytes; the
// callers ask for 64.
void Reseal(std::string& chunk)
{
    // A mutated field can be zero, which would divide by zero on the next line.
    const uint64_t perBlock = Get(chunk, 14, 2) ? Get(chunk, 14, 2) : 1;
    // Rounds up, so a last partial block counts too: 1000 sectors at 63 per block give 1062 / 63 =
    // 16 blocks.
    const uint64_t blocks = (Get(chunk, 16, 8) + perBlock - 1) / perBlock;
    uint64_t sum = 0x5656485307AF0A08ull + Get(chunk, 8, 2) + Get(chunk, 10, 2) + Get(chunk, 12, 2) +
                   Get(chunk, 14, 2) + Get(chunk, 16, 8) + Get(chunk, 24, 2) + Get(chunk, 26, 4);
    const size_t index = Get(chunk, 10, 2);
    // The block count may come from a random 64-bit field, so the chunk's size also ends the loop.
    for (uint64_t i = 0; i < blocks && index + 8 * i + 8 <= chunk.size(); ++i)
        sum += Get(chunk, index + 8 * i, 8);
    Put(chunk, 30, sum, 8);
}

class ImageFuzz : public ImageTest {};

} // namespace

// One raw and one compressed image are written once and kept in memory. Each case damages copies
// of those bytes, writes them to the case folder and takes them through Open, reads, Verify and
// Close, so damage never carries over to the next case.
TEST_F(ImageFuzz, DamagedImagesEndCleanly)
{
    const uint32_t cases = kvtest::FuzzCases(120);
    const uint32_t seed = kvtest::FuzzSeed(2600);
    Load();
    ASSERT_NE(Open(), nullptr);
    std::unique_ptr<Device> disk = DeviceAt(0);
    const std::string names[2] = {PathIn("raw"), PathIn("packed")};
    // A chunk takes 5 * 63 = 315 sectors, so 1000 sectors make three full chunks and one of 55.
    ASSERT_EQ(disk->CreateImage(ProgramPath(names[0]), 5 * 63 * 512, 0, 900, kSectors, u"", 0, 0, 1, false), 0);
    ASSERT_EQ(disk->CreateImage(ProgramPath(names[1]), 120 * 1024, 9, 900, kSectors, u"fuzz", 0, 0, 1, false), 0);
    const std::string source = Dd(Fixture("disk.img"), 900, kSectors);
    std::vector<std::string> originals[2];
    for (int k = 0; k < 2; ++k)
        for (int i = 1; i < 100; ++i) {
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, ".%03d", i);
            const std::string bytes = kvtest::ReadFileBytes(names[k] + suffix);
            if (bytes.empty())
                break;
            originals[k].push_back(bytes);
        }
    // Damage must be able to fall on a later compressed chunk as well as on the one with the
    // header.
    ASSERT_GT(originals[1].size(), 1u);
    const std::string descriptors[2] = {kvtest::ReadFileBytes(names[0]), kvtest::ReadFileBytes(names[1])};
    const char* keys[] = {"BYTES_PER_SECTOR=", "SECTORS_PER_TRACK=", "NUMBER_OF_SECTORS=", "NUMBER_OF_FILES=",
                          "FIRST_SECTOR=", "FILE_SYSTEM="};
    const char* numbers[] = {"0", "-1", "1", "511", "4096", "65536", "999", "1000", "4294967296", "9223372036854775807",
                             "18446744073709551617", "x", ""};
    const std::string dir = PathIn("case");
    Shell("mkdir -p " + Quote(dir));
    uint32_t opened = 0, refused = 0;

    for (uint32_t n = 0; n < cases; ++n) {
        // Seeding by case number makes a case independent of those before it: the number in the
        // trace and the base seed are enough to find it again.
        std::mt19937 rng(seed + n);
        const int kind = static_cast<int>(rng() % 2);
        std::vector<std::string> chunks = originals[kind];
        std::string descriptor = descriptors[kind];
        bool resealed = false, touched = false;
        const int mutations = 1 + static_cast<int>(rng() % 4);
        std::string what;
        for (int m = 0; m < mutations; ++m) {
            const int op = static_cast<int>(rng() % 6);
            std::string& chunk = chunks[rng() % chunks.size()];
            // An earlier cut can leave this chunk empty, and the byte and cut operations take a
            // remainder by its size.
            if (chunk.empty())
                continue;
            switch (op) {
            case 0: // a byte of the header or the index
            {
                const size_t at = rng() % std::min<size_t>(chunks[0].size(), 2048);
                // The mask is between 1 and 255, never 0, so the byte really changes.
                chunks[0][at] = static_cast<char>(chunks[0][at] ^ (1 + rng() % 255));
                touched = true;
                what += " head@" + std::to_string(at);
                break;
            }
            case 1: // any byte
            {
                const size_t at = rng() % chunk.size();
                chunk[at] = static_cast<char>(chunk[at] ^ (1 + rng() % 255));
                touched = touched || &chunk == &chunks[0];
                what += " byte@" + std::to_string(at);
                break;
            }
            case 2: // a cut chunk
                chunk.resize(rng() % chunk.size());
                touched = touched || &chunk == &chunks[0];
                what += " cut";
                break;
            case 3: // a hostile descriptor number
            {
                const std::string key = keys[rng() % (sizeof keys / sizeof *keys)];
                const size_t at = descriptor.find(key);
                if (at == std::string::npos)
                    break;
                const size_t end = descriptor.find("\r\n", at);
                // Only the value is replaced; the key and the line end stay, so the other lines
                // still parse as before.
                descriptor.replace(at + key.size(), end - at - key.size(), numbers[rng() % (sizeof numbers / sizeof *numbers)]);
                what += " " + key;
                break;
            }
            case 4: // a header field changed, checksum made to match
            {
                static const int fields[][2] = {{10, 2}, {12, 2}, {14, 2}, {16, 8}, {24, 2}, {38, 4}, {42, 4}};
                const auto& f = fields[rng() % 7];
                if (chunks[0].size() < 64)
                    break;
                // One draw in three fills all 64 bits; the rest stay below 70000, which spans
                // every two-byte value and keeps wider fields at plausible sizes.
                const uint64_t value = rng() % 3 == 0 ? (uint64_t(rng()) << 32 | rng()) : rng() % 70000;
                Put(chunks[0], static_cast<size_t>(f[0]), value, f[1]);
                Reseal(chunks[0]);
                resealed = touched = true;
                what += " field" + std::to_string(f[0]);
                break;
            }
            default: // an index entry changed and resealed
            {
                if (chunks[0].size() < 64)
                    break;
                // The index offset is read from the header each time, because an earlier mutation
                // may have moved it; hence the bounds check below.
                const size_t at = Get(chunks[0], 10, 2) + 8 * (rng() % 16);
                if (at + 8 > chunks[0].size())
                    break;
                // Changes either the low or the high four bytes of the eight-byte entry and leaves
                // the other half.
                Put(chunks[0], at + 4 * (rng() % 2), rng() % 100000, 4);
                Reseal(chunks[0]);
                resealed = touched = true;
                what += " entry";
                break;
            }
            }
        }
        // The descriptor names its chunks by their bare names.
        const std::string base = dir + (kind ? "/packed" : "/raw");
        WriteFile(base, descriptor);
        for (size_t i = 0; i < chunks.size(); ++i) {
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, ".%03u", static_cast<unsigned>(i + 1));
            WriteFile(base + suffix, chunks[i]);
        }
        SCOPED_TRACE("case " + std::to_string(n) + (kind ? " compressed" : " raw") + what);

        Watchdog dog;
        dog.budget = 4000;
        // Declared after dog and before image, so the image is destroyed while the sink is still
        // in place, and the sink outlives its registration.
        kvtest::ScopedKernelEvents scoped(&dog);
        std::unique_ptr<Image> image(m_root->GetImage());
        const uint8_t result = image->Open(ProgramPath(base));
        ASSERT_TRUE(result == 0 || result == 2);
        if (result != 0) {
            ++refused;
            EXPECT_FALSE(image->GetOpenError().IsEmpty());
            EXPECT_EQ(image->GetDevice(0), nullptr);
        } else {
            ++opened;
            std::unique_ptr<Device> device(image->GetDevice(0));
            ASSERT_NE(device, nullptr);
            CKDevice& k = Kernel(device.get());
            const int64_t total = k.GetTotalSectors();
            // A damaged sector count can be enormous, so the read is capped, yet still reaches
            // past the 1000 real sectors.
            const int64_t count = std::min<int64_t>(total, 1200);
            uint16_t error = 0;
            const std::string got = ReadAll(k, 0, count, &error);
            // Sized by the device's own sector size, which the descriptor may have changed from
            // 512.
            std::vector<uint8_t> one(k.GetBytesPerSector());
            for (int64_t s : {total - 1, total / 2, total + 5})
                k.ReadSectors(s, 1, one.data());
            // Blocks of an intact header and index read as the source or not
            // at all (unless both signature words are gone: then it is a raw
            // image by every sign).
            const bool bothWords =
                chunks[0].size() < 8 || (Get(chunks[0], 0, 4) != 0x07AF0A08 && Get(chunks[0], 4, 4) != 0x56564853);
            // A resealed header can validly point at other data, and raw data has no per-block
            // check, so neither can be held to the source. Other sector sizes would break the s *
            // 512 offset.
            if (kind == 1 && !resealed && !bothWords && k.GetBytesPerSector() == 512) {
                const uint32_t perBlock = k.GetSectorsPerTrack();
                // Whole blocks only: at 63 sectors the last one compared starts at 882, since 945
                // + 63 would pass the end of source.
                for (int64_t s = 0; s + perBlock <= std::min<int64_t>(count, kSectors); s += perBlock) {
                    std::vector<uint8_t> block(static_cast<size_t>(perBlock) * 512);
                    if (k.ReadSectors(s, static_cast<uint8_t>(perBlock), block.data()) == 0) {
                        EXPECT_TRUE(std::memcmp(block.data(), source.data() + s * 512, block.size()) == 0)
                            << "sector " << s;
                    }
                }
            }
            // Gives Verify the full budget, and makes the poll limit below measure the check alone
            // when the image opened.
            dog.polls = 0;
            image->Verify();
            (void)touched;
        }
        EXPECT_LE(dog.questions, 64u) << "questions without end";
        // The one extra poll is the one that answers true; a task that polls again after it has
        // ignored the cancel.
        EXPECT_LE(dog.polls, dog.budget + 1) << "a check that does not end";
        image->Close(false);
        Shell("rm -f " + Quote(base) + " " + Quote(base) + ".*");
        // A fatal assertion inside a helper returns only from that helper, so the loop has to stop
        // itself.
        if (HasFatalFailure())
            return;
    }
    // Both outcomes must occur, or the campaign would have exercised only one of the two branches
    // above.
    EXPECT_GT(opened, 0u);
    EXPECT_GT(refused, 0u);
}
