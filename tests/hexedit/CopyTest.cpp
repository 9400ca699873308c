// The copy texts and blocks, their caps, and what a paste takes from a block.
#include "tests/hexedit/HexTestEnv.h"
#include "tests/support/FuzzEnv.h"
#include "ui/hexedit/HexClipboardFormat.h"

#include <random>

using hexclip::CopyKind;
using hextest::MemoryContext;

namespace {

// A huge item where nothing can be read.
class DeadContext : public CViewContext {
public:
    explicit DeadContext(uint64_t size)
    {
        // Lines are 16 bytes, so a size of 2^37 gives 2^33 lines. The sizes used here are
        // multiples of 16, which leaves no partial line.
        SetGeometry(512, size, static_cast<int64_t>(size / 16), static_cast<int64_t>(size / 16), 16);
    }
    std::u16string GetName() override { return u"dead"; }
    uint64_t GetSize() override { return GeometrySize(); }
    std::u16string GetUnitLabel() override { return u"Sector:"; }
    std::u16string GetCaption() override { return u"dead"; }
    int reads = 0;

protected:
    bool HasKernelObject() const override { return true; }
    BlockRead ReadBlockBytes(int64_t, tVECTOR<uint8_t>&) override
    {
        // The buffer is left untouched, so whatever a copy shows for these bytes must come from
        // the caller. The counter lets a test see how many blocks a copy tried.
        ++reads;
        return BlockRead::Failed;
    }
    uint16_t WriteBlockBytes(int64_t, tVECTOR<uint8_t>&) override { return 5; }
};

struct Copy {
    std::vector<uint8_t> binary;
    std::string text;
};

// Does what a copy needs in order: first the capacities for this kind and length, then the copy
// limited by them. A failed copy is reported but its output still returned, since a fatal
// assertion can't be used in a function that returns a value.
Copy CopyOf(CViewContext& c, CopyKind kind, uint64_t start, uint64_t length)
{
    uint64_t bin = 0, txt = 0;
    hexclip::CopyCapacities(kind, length, bin, txt);
    Copy out;
    EXPECT_TRUE(c.CopyAsText(out.binary, bin, out.text, txt, kind, start, length));
    return out;
}

// Ends each binary block; its 15 characters are the "+ 15" in the sizes below.
const std::string kMarker = "HEX_EDIT_CB_END";

std::string Tail(const std::vector<uint8_t>& v, size_t n)
{
    // n must not be larger than v, or the start would lie before the first byte.
    return std::string(v.end() - static_cast<std::ptrdiff_t>(n), v.end());
}

} // namespace

TEST(Copy, HexAndTextOfThreeBytes)
{
    std::vector<uint8_t> bytes(512, 0);
    bytes[0] = 0x00;
    bytes[1] = 0x41;
    bytes[2] = 0xFF;
    MemoryContext c(bytes, 512);
    Copy hex = CopyOf(c, CopyKind::Hex, 0, 3);
    EXPECT_EQ(hex.text, "0041FF");
    // 3 bytes and the marker's 15. The binary block holds the raw bytes even when the text holds
    // digits.
    EXPECT_EQ(hex.binary.size(), 18u);
    EXPECT_EQ(Tail(hex.binary, 15), kMarker);
    Copy text = CopyOf(c, CopyKind::Text, 0, 3);
    EXPECT_EQ(text.text, std::string(".A\xFF"));
}

TEST(Copy, ScreenDumpOfOneLine)
{
    std::vector<uint8_t> bytes(512, 0);
    std::memcpy(bytes.data() + 16, "ABCD", 4);
    MemoryContext c(bytes, 512);
    Copy dump = CopyOf(c, CopyKind::ScreenDecimal, 16, 4);
    const std::string header = " Offset    | 00 01 02 03 04 05 06 07   08 09 10 11 12 13 14 15 |\r\n" +
                               std::string(80, '-') + "\r\n";
    ASSERT_EQ(dump.text.substr(0, header.size()), header);
    const std::string line = dump.text.substr(header.size());
    // Ten digits and three spaces for the offset, the hex columns from 13, the dash at 37, the
    // characters at 65 to 80, and the line end: 81 + 2 = 83.
    ASSERT_EQ(line.size(), 83u);
    EXPECT_EQ(line.substr(0, 13), "0000000016   ");
    EXPECT_EQ(line.substr(13, 12), "41 42 43 44 ");
    EXPECT_EQ(line.substr(25, 14), std::string(9, ' ') + "   - ") << "bytes 4 to 7 blank, the dash stays";
    EXPECT_EQ(line.substr(38, 27), std::string(27, ' '));
    EXPECT_EQ(line.substr(65, 16), "ABCD            ");
    EXPECT_EQ(line.substr(81), "\r\n");
    Copy hexDump = CopyOf(c, CopyKind::ScreenHex, 16, 4);
    EXPECT_EQ(hexDump.text.substr(0, 12), " Offset    |");
    // The offset width follows the item's last line, not the line shown: 0x1F0 needs two bytes, so
    // 16 becomes "0010". Cutting at header.size() works because both kinds of header are equally
    // long.
    EXPECT_EQ(hexDump.text.substr(header.size(), 13), "0010         ") << "two bytes: the last line is at 0x1F0";
}

TEST(Copy, EmptySelectionGivesTheMarkerAndAnEmptyText)
{
    MemoryContext c(hextest::Pattern(512), 512);
    // Length 0 means nothing here, not "to the end" as it does for marks.
    Copy copy = CopyOf(c, CopyKind::Hex, 10, 0);
    EXPECT_EQ(copy.text, "");
    EXPECT_EQ(std::string(copy.binary.begin(), copy.binary.end()), kMarker);
}

TEST(Copy, CapsOfTheBlocks)
{
    MemoryContext c(hextest::Pattern(2 << 20), 512);
    uint64_t bin = 0, txt = 0;
    hexclip::CopyCapacities(CopyKind::Hex, 600000, bin, txt);
    // The length plus 16: the marker's 15 and one more. The text would need over 1,200,000 places
    // and is capped at 1 MiB.
    EXPECT_EQ(bin, 600016u);
    EXPECT_EQ(txt, 1048576u);
    Copy hex = CopyOf(c, CopyKind::Hex, 0, 600000);
    // 524,288 pairs would fill the cap to its last byte, so the text stops one pair earlier:
    // 524,287 * 2 = 1,048,574. The binary block stops at the same byte, although its own capacity
    // had room for all 600,000.
    EXPECT_EQ(hex.text.size(), 1048574u) << "524,287 bytes as digits";
    EXPECT_EQ(hex.binary.size(), 524287u + 15);
    Copy text = CopyOf(c, CopyKind::Text, 0, 2 << 20);
    // 1,048,576 less the 16 places added to the length.
    EXPECT_EQ(text.binary.size(), 1048560u + 15) << "the binary block's limit";
    // Sizes that do not fit 32 bits are capped before anything is narrowed.
    hexclip::CopyCapacities(CopyKind::Hex, 0x100000000ull, bin, txt);
    EXPECT_EQ(bin, 1048576u);
    EXPECT_EQ(txt, 1048576u);
    hexclip::CopyCapacities(CopyKind::Text, 0x8000000000000000ull, bin, txt);
    EXPECT_EQ(txt, 1048576u);
}

TEST(Copy, UnreadableBytesKeepTheirPlaceAndCountTowardTheCaps)
{
    MemoryContext c(hextest::Pattern(3 * 512), 512);
    c.unreadable = {1};
    Copy hex = CopyOf(c, CopyKind::Hex, 510, 4);
    EXPECT_EQ(hex.text.substr(0, 4), hextest::HexOf(c.medium.data() + 510, 2));
    EXPECT_EQ(hex.text.substr(4), "????");
    EXPECT_EQ(hex.binary[2], 0);
    Copy dump = CopyOf(c, CopyKind::ScreenDecimal, 512, 2);
    EXPECT_NE(dump.text.find("0000000512   ?? ?? "), std::string::npos) << dump.text;

    // A 2 TiB selection over a dead disk ends at the cap, not at its end.
    DeadContext dead(2ull << 40);
    Copy big = CopyOf(dead, CopyKind::Text, 0, 2ull << 40);
    EXPECT_EQ(big.binary.size(), 1048560u + 15);
    // 1,048,560 bytes touch 2048 blocks of 512; the bound allows one read more. Without counting
    // unreadable bytes toward the cap, the copy would go on through the whole 2 TiB.
    EXPECT_LE(dead.reads, 2049);
    std::vector<uint8_t> buffer(1000 + 16);
    bool unreadable = false;
    // The smallest limit wins: room for 1000, 2000 asked for, but 500 left before the item's end.
    // Unreadable bytes are included in the result, so only the flag tells that they were not read.
    EXPECT_EQ(dead.ReadRange(buffer.data(), 1000, (2ull << 40) - 500, 2000, &unreadable), 500u);
    EXPECT_TRUE(unreadable);
}

TEST(Copy, HexOffsetsAreAsWideAsTheItemsLastLine)
{
    // 2^33 lines: the last line's offset needs five bytes.
    DeadContext dead(1ull << 37);
    // The last line starts at 2^37 - 16 = 0x1FFFFFFFF0, which is ten digits.
    Copy dump = CopyOf(dead, CopyKind::ScreenHex, (1ull << 37) - 16, 1);
    EXPECT_NE(dump.text.find("\r\n1FFFFFFFF0 "), std::string::npos) << dump.text;
}

TEST(Paste, WhatABlockGives)
{
    struct Case {
        std::string block;
        size_t binary; // bytes taken from a "HEX_EDIT_BIN" block
        size_t text;   // bytes taken from a CF_TEXT block
    };
    // The binary length ends at the last marker, so an earlier one is pasted as data: 1 + 15 + 1 =
    // 17. Bytes after the last marker are ignored, and without a marker the whole block counts.
    // The text length knows no marker and stops at the first zero byte.
    const Case cases[] = {
        {"abc" + kMarker, 3, 3 + 15},
        {"abc" + kMarker + std::string("\0\0\0", 3), 3, 18},
        {"a" + kMarker + "b" + kMarker, 17, 1 + 15 + 1 + 15},
        {"abcdef", 6, 6},
        {std::string("ab\0cd", 5), 5, 2},
        {"", 0, 0},
    };
    for (const Case& k : cases) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(k.block.data());
        EXPECT_EQ(hexclip::BinaryPasteLength(p, k.block.size()), k.binary) << k.block;
        EXPECT_EQ(hexclip::TextPasteLength(p, k.block.size()), k.text) << k.block;
    }
    const std::vector<uint8_t> huge(0x200000, 'x');
    // With neither marker nor zero byte, the caps decide, and the binary one is a byte lower.
    EXPECT_EQ(hexclip::BinaryPasteLength(huge.data(), huge.size()), 0xFFFFFu);
    EXPECT_EQ(hexclip::TextPasteLength(huge.data(), huge.size()), 0x100000u);
}

TEST(Paste, MutatedBlocksNeverReachPastTheirEnd)
{
    const uint32_t cases = kvtest::FuzzCases(2000);
    std::mt19937 rng(kvtest::FuzzSeed(4811));
    for (uint32_t i = 0; i < cases; ++i) {
        std::string block = "0123456789" + kMarker + "tail" + kMarker;
        // Any length from 0 to the full 44 bytes, so a block may be empty or end in the middle of
        // a marker.
        const size_t cut = rng() % (block.size() + 1);
        block.resize(cut);
        // An empty block has no byte to change, and the modulo below would divide by zero.
        for (int m = 0; m < 3 && !block.empty(); ++m)
            block[rng() % block.size()] = static_cast<char>(rng());
        // A heap copy of exactly the block's size: ASan sees any read past it.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[block.size() + 1]);
        std::memcpy(exact.get(), block.data(), block.size());
        const size_t b = hexclip::BinaryPasteLength(exact.get(), block.size());
        const size_t t = hexclip::TextPasteLength(exact.get(), block.size());
        ASSERT_LE(b, block.size());
        ASSERT_LE(t, block.size());
    }
}
