// Bytes over sector runs: partial sectors at both ends, transfers of whole
// runs of at most 255 sectors, runs that end before the length, errors.
#include "MemorySectors.h"
#include "kernel/fs/fat/CKFatStream.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

struct Stream {
    Stream() : disk(2000), stream(&disk, 0)
    {
        for (size_t i = 0; i < disk.bytes.size(); ++i)
            disk.bytes[i] = static_cast<uint8_t>(i * 7 + i / 512);
        // Sectors 100-399, then 1000-1009: 310 sectors.
        stream.Runs().Append(100, 300);
        stream.Runs().Append(1000, 10);
        stream.SetLength(310 * 512 - 100);
    }
    // The stream's byte at position p, as laid out on the disk.
    uint8_t Expected(uint64_t p) const
    {
        const uint64_t sector = p / 512;
        const uint64_t volume = sector < 300 ? 100 + sector : 1000 + sector - 300;
        return disk.bytes[volume * 512 + p % 512];
    }
    MemorySectors disk;
    CKFatStream stream;
};

TEST(CKFatStream, ReadsAcrossRunsWithFewTransfers)
{
    Stream s;
    std::vector<uint8_t> buf(s.stream.GetLength());
    s.disk.reads = 0;
    ASSERT_EQ(s.stream.Read(0, static_cast<uint32_t>(buf.size()), buf.data()), 0);
    for (uint64_t p = 0; p < buf.size(); ++p)
        ASSERT_EQ(buf[p], s.Expected(p)) << p;
    // 255 + 45 sectors of the first run, 9 of the second, the partial last one.
    EXPECT_EQ(s.disk.reads, 4u);

    for (auto [offset, count] : {std::pair<uint64_t, uint32_t>{1, 1}, {511, 2}, {300 * 512 - 3, 700}, {5000, 0}}) {
        std::vector<uint8_t> part(count + 1, 0xEE);
        ASSERT_EQ(s.stream.Read(offset, count, part.data()), 0);
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_EQ(part[i], s.Expected(offset + i)) << offset << "+" << i;
        EXPECT_EQ(part[count], 0xEE);
    }
    uint8_t b = 0;
    EXPECT_EQ(s.stream.Read(s.stream.GetLength(), 1, &b), 38);
    EXPECT_EQ(s.stream.Read(UINT64_MAX, 2, &b), 38);
}

TEST(CKFatStream, WritesPatchPartialSectors)
{
    Stream s;
    std::vector<uint8_t> data(1500);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(0xA0 + i);
    const uint64_t offset = 300 * 512 - 700; // ends inside the second run
    const uint8_t before = s.Expected(offset - 1), after = s.Expected(offset + data.size());
    ASSERT_EQ(s.stream.Write(offset, static_cast<uint32_t>(data.size()), data.data()), 0);
    for (size_t i = 0; i < data.size(); ++i)
        ASSERT_EQ(s.Expected(offset + i), data[i]) << i;
    EXPECT_EQ(s.Expected(offset - 1), before);
    EXPECT_EQ(s.Expected(offset + data.size()), after);
    EXPECT_EQ(s.stream.Write(s.stream.GetLength() - 1, 2, data.data()), 38);
    s.disk.failWrites = true;
    EXPECT_EQ(s.stream.Write(0, 600, data.data()), 29);
}

TEST(CKFatStream, ShortRunsAndReadErrors)
{
    Stream s;
    s.stream.SetLength(400 * 512); // the chain holds only 310 sectors
    std::vector<uint8_t> buf(2048, 0xEE);
    EXPECT_EQ(s.stream.Read(309 * 512, 2048, buf.data()), 23);
    EXPECT_EQ(buf[0], s.Expected(309 * 512));
    EXPECT_EQ(buf[600], 0);
    s.disk.badReads.insert(150);
    std::vector<uint8_t> all(20 * 512);
    EXPECT_EQ(s.stream.Read(40 * 512, static_cast<uint32_t>(all.size()), all.data()), 23);
    EXPECT_EQ(all[0], s.Expected(40 * 512));
}

} // namespace
