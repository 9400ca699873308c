#include "kernel/base/Adler32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

// The vector paths against zlib's byte loop: lengths around their 32- and
// 64-byte rounds and their reductions every 173 and 86 rounds, unaligned
// starts, running sums carried in, and all-0xFF bytes, the case that comes
// nearest to overflow.
TEST(Adler32, EqualsZlibForEveryShapeOfInput)
{
    std::mt19937 random(7);
    std::vector<uint8_t> noise(3 * 1024 * 1024 + 64);
    for (uint8_t& b : noise)
        b = static_cast<uint8_t>(random());
    const std::vector<uint8_t> full(3 * 1024 * 1024 + 64, 0xFF);

    const size_t lengths[] = {0,    1,    31,   32,   33,   63,   64,    65,    127,   128,    129,     5503,
                              5504, 5505, 5535, 5536, 5537, 5552, 5568, 11008, 11072, 65024, 130048, 1040384,
                              3 * 1024 * 1024};
    const uint32_t starts[] = {1, 0, 0xFFF0FFF0u, 0x12345678u};
    const std::vector<uint8_t>* inputs[] = {&noise, &full};
    for (const std::vector<uint8_t>* bytes : inputs)
        for (size_t length : lengths)
            for (size_t offset : {size_t{0}, size_t{1}, size_t{7}, size_t{16}})
                for (uint32_t start : starts) {
                    SCOPED_TRACE(testing::Message() << "length " << length << " offset " << offset << " start "
                                                    << start << (bytes == &full ? " 0xFF" : " noise"));
                    const uint8_t* p = bytes->data() + offset;
                    EXPECT_EQ(Adler32(start, p, length), Adler32Plain(start, p, length));
                }
}

TEST(Adler32, KnownValues)
{
    const uint8_t text[] = "Wikipedia";
    EXPECT_EQ(Adler32(1, text, 9), 0x11E60398u);
    std::vector<uint8_t> zeros(1 << 20, 0);
    EXPECT_EQ(Adler32(1, zeros.data(), zeros.size()), Adler32Plain(1, zeros.data(), zeros.size()));
    EXPECT_EQ(Adler32(1, nullptr, 0), 1u);
}
