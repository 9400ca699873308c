// The image writer's block pipeline: with and without worker threads, every
// block comes back in the order queued, compressed exactly as compress2
// compresses it (padded with zeros to the block unit) or, raw, as it was,
// with the Adler-32 of its sectors.
#include "kernel/devices/ImageFormat.h"
#include "kernel/volumes/ImageBlocks.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

constexpr uint32_t kBlockBytes = 127 * 512;

// Block i: zeros, random bytes, text or a mix, and of varying length.
std::vector<uint8_t> BlockData(uint32_t i)
{
    const uint32_t bytes = i % 7 == 6 ? 3 * 512 : kBlockBytes;
    std::vector<uint8_t> data(bytes);
    uint32_t seed = 0x9E3779B9u * (i + 1);
    for (uint32_t b = 0; b < bytes; ++b) {
        seed = seed * 1664525u + 1013904223u;
        switch (i % 4) {
        case 0: data[b] = 0; break;
        case 1: data[b] = static_cast<uint8_t>(seed >> 24); break;
        case 2: data[b] = static_cast<uint8_t>("text line of a file\n"[b % 20]); break;
        default: data[b] = b < bytes / 2 ? static_cast<uint8_t>(seed >> 24) : 0; break;
        }
    }
    return data;
}

std::string Compress2(const std::vector<uint8_t>& data, int level)
{
    uLongf out = ImageFormat::StoredBufferBytes();
    std::string bytes(out, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(&bytes[0]), &out, data.data(), data.size(), level), Z_OK);
    bytes.resize(static_cast<size_t>(ImageFormat::RoundToUnit(out)), '\0');
    return bytes;
}

} // namespace

TEST(ImageBlocks, BlocksComeBackInOrderAsCompress2MakesThem)
{
    constexpr uint32_t kBlocks = 100; // the ring (8 slots a thread) goes round several times
    for (const int level : {0, 1, 6, 9}) {
        for (const uint32_t threads : {0u, 1u, 3u}) {
            SCOPED_TRACE("level " + std::to_string(level) + ", threads " + std::to_string(threads));
            ImageBlocks blocks;
            ASSERT_TRUE(blocks.Start(kBlockBytes, level, threads));
            EXPECT_EQ(blocks.Threads(), threads);
            uint32_t queued = 0, checked = 0;
            while (checked < kBlocks) {
                // Refill whenever there is room, as the writer does.
                while (queued < kBlocks && blocks.CanQueue()) {
                    const std::vector<uint8_t> data = BlockData(queued++);
                    std::memcpy(blocks.Input(), data.data(), data.size());
                    blocks.Queue(static_cast<uint32_t>(data.size()));
                }
                ASSERT_TRUE(blocks.Pending());
                const ImageBlocks::sDone done = blocks.Oldest();
                const std::vector<uint8_t> data = BlockData(checked);
                ASSERT_FALSE(done.failed);
                ASSERT_EQ(done.bytes, data.size()) << "block " << checked;
                EXPECT_EQ(done.adler, adler32(1, data.data(), static_cast<uInt>(data.size()))) << "block " << checked;
                const std::string stored(reinterpret_cast<const char*>(done.data), done.stored);
                if (level == 0)
                    EXPECT_TRUE(std::memcmp(done.data, data.data(), data.size()) == 0 && done.stored == data.size())
                        << "block " << checked;
                else
                    EXPECT_TRUE(stored == Compress2(data, level)) << "block " << checked;
                blocks.Release();
                ++checked;
            }
            EXPECT_FALSE(blocks.Pending());
        }
    }
}

// Blocks left queued when the writer stops are dropped with the pipeline.
TEST(ImageBlocks, StopsWithBlocksStillQueued)
{
    ImageBlocks blocks;
    ASSERT_TRUE(blocks.Start(kBlockBytes, 1, 2));
    const std::vector<uint8_t> data = BlockData(1);
    while (blocks.CanQueue()) {
        std::memcpy(blocks.Input(), data.data(), data.size());
        blocks.Queue(static_cast<uint32_t>(data.size()));
    }
    EXPECT_FALSE(blocks.Oldest().failed);
}

// Raw runs, as the writer queues and takes them: the done blocks that lie
// back to back come back as one run of at most the bytes asked (the oldest
// block always), summed as one; a short block ends a run and no run wraps
// round the ring.
TEST(ImageBlocks, RawRunsJoinTheBlocksDone)
{
    constexpr uint32_t kBlocks = 100;
    for (const uint64_t most : {static_cast<uint64_t>(kBlockBytes) * ImageBlocks::kRunBlocks,
                                static_cast<uint64_t>(kBlockBytes) * 3 - 1}) {
        SCOPED_TRACE("at most " + std::to_string(most));
        ImageBlocks blocks;
        ASSERT_TRUE(blocks.Start(kBlockBytes, 0, 0));
        uint32_t queued = 0, checked = 0, longest = 0;
        while (checked < kBlocks) {
            while (queued < kBlocks && blocks.CanQueue()) {
                // Whole blocks side by side go in together, as the
                // writer's long reads hand them over.
                uint32_t whole = 0;
                while (whole < blocks.InputRoom() && queued + whole < kBlocks &&
                       BlockData(queued + whole).size() == kBlockBytes) {
                    const std::vector<uint8_t> data = BlockData(queued + whole);
                    std::memcpy(blocks.Input() + static_cast<size_t>(whole) * kBlockBytes, data.data(), data.size());
                    ++whole;
                }
                if (whole > 0) {
                    blocks.Queue(kBlockBytes, whole);
                    queued += whole;
                    continue;
                }
                const std::vector<uint8_t> data = BlockData(queued++);
                std::memcpy(blocks.Input(), data.data(), data.size());
                blocks.Queue(static_cast<uint32_t>(data.size()));
            }
            uint32_t n = 0;
            const ImageBlocks::sDone run = blocks.OldestRun(most, n);
            ASSERT_GE(n, 1u);
            ASSERT_LE(checked + n, queued);
            std::vector<uint8_t> expected;
            for (uint32_t i = 0; i < n; ++i) {
                const std::vector<uint8_t> data = BlockData(checked + i);
                if (i + 1 < n) {
                    EXPECT_EQ(data.size(), kBlockBytes) << "only a whole block is followed, block " << checked + i;
                }
                expected.insert(expected.end(), data.begin(), data.end());
            }
            ASSERT_FALSE(run.failed);
            ASSERT_EQ(run.bytes, expected.size()) << "run at block " << checked;
            EXPECT_TRUE(n == 1 || run.bytes <= most);
            EXPECT_EQ(run.stored, run.bytes);
            EXPECT_EQ(run.adler, adler32(1, expected.data(), static_cast<uInt>(expected.size())));
            EXPECT_TRUE(std::memcmp(run.data, expected.data(), expected.size()) == 0) << "run at block " << checked;
            blocks.Release(n);
            checked += n;
            longest = n > longest ? n : longest;
        }
        EXPECT_EQ(checked, kBlocks);
        EXPECT_FALSE(blocks.Pending());
        EXPECT_GT(longest, 1u) << "blocks are joined";
    }
}
