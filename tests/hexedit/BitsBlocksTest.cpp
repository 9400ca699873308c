// Change marks, blocks, lines, byte descriptions and the block cache.
#include "tests/hexedit/HexTestEnv.h"
#include "ui/hexedit/BitArray.h"
#include "ui/hexedit/HexBlock.h"
#include "ui/hexedit/HexBlockCache.h"

using hextest::MemoryContext;

namespace {

using Bytes = hextest::Vec;

// Walks the bits from 0 upward through Test, so the result is in ascending order and its front and
// back are the first and last set bits.
std::vector<uint64_t> SetBits(const CBitArray& a)
{
    std::vector<uint64_t> bits;
    for (uint64_t i = 0; i < a.GetBitCount(); ++i)
        if (a.Test(i))
            bits.push_back(i);
    return bits;
}

} // namespace

TEST(BitArray, SizesAndBitOrder)
{
    // Sizes round up to whole bytes: 13 bits need 2, with three bits left over.
    EXPECT_EQ(CBitArray(512).GetByteCount(), 64u);
    EXPECT_EQ(CBitArray(13).GetByteCount(), 2u);
    CBitArray a(512);
    a.Set(0);
    // Bits count from the top of each byte: bit i has the mask 0x80 >> (i % 8) in byte i / 8. Bit
    // 0 is therefore 0x80 in byte 0, and bit 15 is 0x01 in byte 1.
    EXPECT_EQ(a.GetData()[0], 0x80);
    a.Set(15);
    EXPECT_EQ(a.GetData()[1], 0x01);
    a.Toggle(15);
    EXPECT_EQ(a.GetData()[1], 0x00);
    // Bits outside the array are ignored and read as clear.
    a.Set(512);
    a.Toggle(1000);
    EXPECT_FALSE(a.Test(512));
    // The one left is bit 0: bit 15 was toggled off again, and 512 and 1000 lie outside.
    EXPECT_EQ(a.CountSet(), 1u);
    a.Clear(0);
    EXPECT_TRUE(a.NoneSet());
}

TEST(BitArray, RangesFollowTheirEndRule)
{
    // A count of 0 means "to the end", and a range that runs over is cut there, so {500, 0} and
    // {500, 100} both give bits 500 to 511. Otherwise the last bit is start + count - 1: {7, 9}
    // ends at 15.
    struct Case {
        uint64_t start, count;
        std::vector<uint64_t> expectFirstLast; // first and last bit set, empty: none
    };
    const Case cases[] = {
        {500, 0, {500, 511}},   // count 0: to the end
        {500, 100, {500, 511}}, // past the end: to the end
        {513, 1, {}},           // start beyond the bits: nothing
        {512, 1, {}},           // start at the end: nothing
        {3, 5, {3, 7}},
        {0, 512, {0, 511}},
        {7, 9, {7, 15}}, // across a byte boundary
    };
    for (const Case& c : cases) {
        CBitArray a(512);
        a.SetRange(c.start, c.count);
        const std::vector<uint64_t> bits = SetBits(a);
        SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.count));
        if (c.expectFirstLast.empty()) {
            EXPECT_TRUE(bits.empty());
            // Count 0 from bit 0 asks about the whole array.
            EXPECT_FALSE(a.AnySetInRange(0, 0));
            continue;
        }
        ASSERT_FALSE(bits.empty());
        EXPECT_EQ(bits.front(), c.expectFirstLast[0]);
        EXPECT_EQ(bits.back(), c.expectFirstLast[1]);
        // Together with the first and last bit, the count proves that the range has no holes: 7 to
        // 15 must be 9 bits.
        EXPECT_EQ(bits.size(), c.expectFirstLast[1] - c.expectFirstLast[0] + 1);
        EXPECT_TRUE(a.AnySetInRange(c.start, c.count));
        // Nothing may be set after the range. When its last bit is 511 no bits follow, so the
        // second operand makes the check pass whatever the first one gives.
        EXPECT_FALSE(a.AnySetInRange(c.expectFirstLast[1] + 1, 0) && c.expectFirstLast[1] < 511);
        // Clearing has to follow the same end rule as setting, or bits would remain in the cases
        // with count 0 or an overlong count.
        a.ClearRange(c.start, c.count);
        EXPECT_TRUE(a.NoneSet());
    }
}

// The result is a bit index, but 0 also means that there are fewer set bits than asked for. Bit 0
// stays clear here so the two meanings don't mix; a caller who may have bit 0 set must check
// CountSet first.
TEST(BitArray, FindNthSetCountsFromOne)
{
    CBitArray a(64);
    a.Set(3);
    a.Set(9);
    a.Set(40);
    EXPECT_EQ(a.FindNthSet(1), 3u);
    EXPECT_EQ(a.FindNthSet(2), 9u);
    EXPECT_EQ(a.FindNthSet(3), 40u);
    EXPECT_EQ(a.FindNthSet(4), 0u);
    EXPECT_EQ(a.FindNthSet(65), 0u);
    EXPECT_EQ(a.CountSet(), 3u);
}

TEST(BitArray, WholeArrayOperationsLeaveViewsAlone)
{
    CBitArray owner(512);
    // The view works on the owner's memory, two bytes in, so its bit 0 is bit 2 * 8 = 16 there. It
    // must not outlive the owner.
    CBitArray view(const_cast<uint8_t*>(owner.GetData()) + 2, 16);
    view.Set(0);
    EXPECT_TRUE(owner.Test(16)) << "view bit 0 is the array's bit 16";
    view.ClearAll();
    view.SetAll();
    view.InvertAll();
    // Each whole-array call would show if it touched the view: ClearAll or InvertAll alone would
    // clear bit 16, and SetAll alone would raise the count to 16.
    EXPECT_TRUE(owner.Test(16));
    EXPECT_EQ(owner.CountSet(), 1u);
    owner.SetAll();
    EXPECT_EQ(owner.CountSet(), 512u);
    owner.InvertAll();
    EXPECT_TRUE(owner.NoneSet());
    CBitArray odd(13);
    odd.SetAll();
    EXPECT_EQ(odd.CountSet(), 13u) << "padding bits are not counted";
}

TEST(HexBlock, LinesOffsetsAndMarks)
{
    const std::vector<uint8_t> data = hextest::Pattern(512);
    // Block number 3 of 512 bytes starts at 3 * 512 = 1536 and has 512 / 16 = 32 lines, numbered 0
    // to 31.
    CHexBlock block(3, Bytes(data), 512);
    EXPECT_EQ(block.GetLineCount(), 32u);
    EXPECT_EQ(block.GetOffset(), 3u * 512);
    CHexLine* last = block.GetLine(31);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetOffset(), 3u * 512 + 496);
    EXPECT_EQ(block.GetLine(32), nullptr);
    EXPECT_EQ(block.GetLine(-1), nullptr);
    EXPECT_EQ(last->GetByte(0), data[496]);

    // Column 15 of line 31 is the block's bit 511.
    EXPECT_TRUE(last->SetByte(15, 0xAB));
    EXPECT_TRUE(block.IsChanged(511));
    EXPECT_TRUE(last->IsChanged(15));
    EXPECT_TRUE(last->IsModified());
    EXPECT_TRUE(block.IsModified());
    EXPECT_EQ(block.GetByte(511), 0xAB);
    EXPECT_FALSE(block.GetLine(30)->IsModified());
    // Outside the line or block nothing happens.
    EXPECT_FALSE(last->SetByte(16, 1));
    EXPECT_FALSE(block.SetByte(512, 1));
    // Reading outside gives 0, which can't be told from a stored zero; callers have to check the
    // range themselves.
    EXPECT_EQ(block.GetByte(512), 0);
    EXPECT_EQ(last->GetByte(-1), 0);
}

// Unlike CBitArray::SetRange, a range that ends past the block is refused whole, not cut: 500 + 20
// = 520 marks nothing, while 500 + 12 = 512 just fits. Count 0 still means "to the end", 512 - 100
// = 412 bytes from position 100.
TEST(HexBlock, MarkRangeCases)
{
    struct Case {
        int64_t position, count;
        bool set;
        uint64_t expectMarked;
    };
    const Case cases[] = {
        {500, 20, true, 0},  // ends past the block
        {500, 12, true, 12}, // 500 to 511
        {100, 0, true, 412}, // to the end
        {0, 0, true, 512},   // all
        {-1, 4, true, 0},
    };
    for (const Case& c : cases) {
        // A new block for each case, so that marks do not add up.
        CHexBlock block(0, Bytes(hextest::Pattern(512)), 512);
        block.MarkRange(c.position, c.count, c.set);
        EXPECT_EQ(block.GetMarkedCount(), c.expectMarked) << c.position << "+" << c.count;
    }
    CHexBlock block(0, Bytes(hextest::Pattern(512)), 512);
    block.MarkRange(0, 0, true);
    block.MarkRange(0, 0, false);
    EXPECT_FALSE(block.IsModified());
}

TEST(HexBlock, StoreLimitAndRemarkAgainstTheMedium)
{
    std::vector<uint8_t> data(512, 0x11);
    // The last argument is the store limit: offsets 0 to 99 take stores, while later ones can
    // still be read.
    CHexBlock block(0, Bytes(data), 512, nullptr, 100);
    EXPECT_TRUE(block.SetByte(99, 0x22));
    EXPECT_FALSE(block.SetByte(100, 0x22)) << "past the store limit";
    EXPECT_EQ(block.GetByte(100), 0x11);
    // Storing the medium's value back and re-marking clears the mark.
    EXPECT_TRUE(block.SetByte(99, 0x11));
    EXPECT_TRUE(block.IsChanged(99)) << "a store marks, whatever the value";
    // Remark compares the current bytes with the medium's and drops the marks of those that are
    // equal.
    block.Remark(0, 512);
    EXPECT_FALSE(block.IsModified());
    // After a write the written bytes are the medium.
    block.SetByte(5, 0x33);
    block.OnWritten();
    EXPECT_FALSE(block.IsModified());
    block.SetByte(5, 0x11);
    // The store has already marked byte 5, so this shows which value Remark compares with. Against
    // the old 0x11 the mark would go; it stays only if OnWritten made 0x33 the medium's value.
    block.Remark(5, 1);
    EXPECT_TRUE(block.IsChanged(5)) << "0x11 now differs from the written 0x33";
}

TEST(HexBlock, ByteDescriptions)
{
    struct Case {
        uint8_t value;
        const char* digits;
        char shown;
    };
    // Control bytes such as 0x1F and 0 are shown as a dot, while 0xE9 is kept as it is.
    const Case cases[] = {{0x1F, "1F", '.'}, {0x41, "41", 'A'}, {0xE9, "E9", static_cast<char>(0xE9)}, {0, "00", '.'}};
    std::vector<uint8_t> data(512, 0);
    for (size_t i = 0; i < std::size(cases); ++i)
        data[i] = cases[i].value;
    MemoryContext owner(std::vector<uint8_t>(1024), 512);
    CHexBlock block(1, Bytes(data), 512, &owner);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const HexCellInfo cell = block.GetCell(static_cast<int64_t>(i));
        EXPECT_EQ(cell.value, cases[i].value);
        EXPECT_STREQ(cell.hexDigits, cases[i].digits);
        EXPECT_EQ(cell.shown[0], cases[i].shown);
        // Offsets count from the start of the item, not of the block, so block 1 begins at 512.
        EXPECT_EQ(cell.offset, 512u + i);
        EXPECT_EQ(cell.blockNumber, 1);
        EXPECT_EQ(cell.unitLabel, u"Sector:");
        EXPECT_FALSE(cell.changed);
    }
    // One past the last byte gives an empty cell, not an error. Its label has no colon, like that
    // of a cell made from a value alone below.
    const HexCellInfo empty = block.GetCell(512);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.unitLabel, u"Sector");
    EXPECT_EQ(empty.offset, 0u);
    EXPECT_TRUE(block.GetLine(0)->GetCell(16).IsEmpty());
    const HexCellInfo alone(0x41);
    EXPECT_STREQ(alone.hexDigits, "41");
    EXPECT_EQ(alone.unitLabel, u"Sector");
}

TEST(HexBlock, LineTexts)
{
    std::vector<uint8_t> data(4096, 0);
    for (int i = 0; i < 16; ++i)
        data[i] = static_cast<uint8_t>(0x41 + i);
    data[3] = 0x0A;
    CHexBlock block(1, Bytes(data), 4096);
    const CHexLine* line = block.GetLine(0);
    // Block 1 of 4096 bytes starts at 4096 = 0x1000. Hex offsets are padded to ten digits and
    // decimal ones to eight.
    EXPECT_EQ(line->GetOffsetText(true), "0000001000");
    EXPECT_EQ(line->GetOffsetText(false), "00004096");
    EXPECT_EQ(line->GetHexText(), "41 42 43 0A 45 46 47 48  -  49 4A 4B 4C 4D 4E 4F 50 ");
    EXPECT_EQ(line->GetCharText(), "ABC.EFGHIJKLMNOP");
    // Large offsets keep all their digits.
    CHexBlock far(50000, Bytes(data), 4096);
    EXPECT_EQ(far.GetLine(0)->GetOffsetText(false), "204800000");
    // The second argument gives a least width of one byte more than its value: 4 means five bytes
    // or ten digits, 0 means two digits. Larger offsets widen the text and are never cut.
    EXPECT_EQ(FormatOffsetHex(0x1234, 4), "0000001234");
    EXPECT_EQ(FormatOffsetHex(0x123456789ABCull, 4), "123456789ABC");
    EXPECT_EQ(FormatOffsetHex(0xFFFFFFFFFFFFFFFFull, 4), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(FormatOffsetHex(0, 0), "00");
}

TEST(HexBlockCache, CountsReplacesAndTrims)
{
    MemoryContext owner(std::vector<uint8_t>(512 * 8), 512);
    CHexBlockCache cache;
    for (int n = 0; n < 3; ++n)
        cache.AddBlock(std::make_unique<CHexBlock>(n, Bytes(hextest::Pattern(512, n)), 512, &owner));
    // Only the data counts here: 3 * 512. GetMemoryBytes, used for the budget below, is a separate
    // figure.
    EXPECT_EQ(cache.GetCachedBytes(), 1536u);
    EXPECT_EQ(cache.GetCount(), 3u);
    EXPECT_TRUE(cache.Contains(1));
    EXPECT_EQ(cache.FindBlock(7), nullptr);
    EXPECT_EQ(cache.GetCount(), 3u) << "a miss adds nothing";
    // Replacing deletes the old block (ASan would report a leak otherwise).
    CHexBlock* replacement =
        cache.AddBlock(std::make_unique<CHexBlock>(1, Bytes(hextest::Pattern(512, 9)), 512, &owner));
    EXPECT_EQ(cache.FindBlock(1), replacement);
    EXPECT_EQ(cache.GetCount(), 3u);
    cache.Clear();
    EXPECT_EQ(cache.GetCachedBytes(), 0u);
}

TEST(HexBlockCache, DropsOldUnmodifiedUnheldBlocksOnly)
{
    // A budget of about four blocks.
    const uint64_t one = CHexBlock(0, Bytes(hextest::Pattern(512)), 512).MemoryBytes();
    MemoryContext context(hextest::Pattern(512 * 64), 512, one * 4 + one / 2);
    // Block 0 is modified, block 1 held: neither may go.
    ASSERT_TRUE(context.GetBlock(0));
    // A store marks the byte whatever its value, so block 0 counts as modified even if the pattern
    // already held 0x55 there.
    context.GetBlock(0)->SetByte(0, 0x55);
    HexLinePtr held = context.GetLine(1 * 32);
    ASSERT_TRUE(held);
    // 38 more blocks go through a budget of four and a half, so most of them have to be dropped on
    // the way.
    for (int64_t n = 2; n < 40; ++n)
        ASSERT_NE(context.GetBlock(n), nullptr);
    EXPECT_LE(context.GetCache().GetCount(), 5u);
    EXPECT_LE(context.GetCache().GetMemoryBytes(), one * 5);
    EXPECT_TRUE(context.GetCache().Contains(0));
    EXPECT_TRUE(context.GetCache().Contains(1));
    EXPECT_TRUE(context.GetCache().Contains(39)) << "the newest stays";
    EXPECT_EQ(held->GetOffset(), 512u);
    EXPECT_EQ(context.GetBlock(0)->GetByte(0), 0x55) << "the change survived";
    EXPECT_TRUE(context.IsModified());
    // A dropped block is read again when needed, and remembered as before.
    EXPECT_FALSE(context.GetCache().Contains(2));
    // Taken before the next GetBlock, so the difference counts just the read which that call
    // causes.
    const int readsBefore = context.reads[2];
    ASSERT_NE(context.GetBlock(2), nullptr);
    EXPECT_EQ(context.reads[2], readsBefore + 1);
    held.Reset();
}
