// The file-signature type table and its lookups.
#include "kernel/base/FileSignatureTypes.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <bit>

using kvtest::Utf8;

// Collects the bits in seen while walking the rows: each must be a single bit not met before, and
// together they must equal kAllFileSignatureBits, so a new row needs its bit in that constant too.
TEST(FileSignatureTypes, EveryBitOnceAndTerminated)
{
    const sFileSignatureType* rows = GetFileSignatureTypes();
    uint64_t seen = 0;
    for (uint32_t i = 0; i < kFileSignatureTypeCount; ++i) {
        EXPECT_EQ(std::popcount(rows[i].typeBit), 1) << "row " << i;
        EXPECT_EQ(seen & rows[i].typeBit, 0u) << "row " << i << " repeats a bit";
        seen |= rows[i].typeBit;
        EXPECT_GE(rows[i].group, 1) << "row " << i;
        EXPECT_LE(rows[i].group, 5) << "row " << i;
    }
    EXPECT_EQ(seen, kAllFileSignatureBits);
    // The array holds one row more than the count, and its zero typeBit marks the end for code
    // that walks without the count.
    EXPECT_EQ(rows[kFileSignatureTypeCount].typeBit, 0u);
}

// Bit -> row -> bit over the whole table; the rows from 35 on are not in bit
// order, and bits above 31 must survive the 64-bit shifts.
TEST(FileSignatureTypes, BitRowBitRoundTrip)
{
    const sFileSignatureType* rows = GetFileSignatureTypes();
    for (unsigned bit = 0; bit < 57; ++bit) {
        const uint64_t value = uint64_t{1} << bit;
        const int32_t row = FindFileSignatureRow(value);
        // ASSERT rather than EXPECT, because a miss returns -1 and the next line would index the
        // array with it.
        ASSERT_GE(row, 0) << "bit " << bit;
        EXPECT_EQ(rows[row].typeBit, value) << "bit " << bit;
        EXPECT_EQ(Utf8(GetFileSignatureText(value, SignatureText::Name)), Utf8(rows[row].name));
    }
    for (uint32_t i = 0; i < kFileSignatureTypeCount; ++i)
        EXPECT_EQ(FindFileSignatureRow(rows[i].typeBit), static_cast<int32_t>(i));

    // Row and bit number agree up to 34. Rows 35 to 47 then hold bits 40 to 52, and bit 35 comes
    // only at row 48, so a row cannot be computed from its bit by counting zeros.
    const struct {
        int32_t row;
        unsigned bit;
    } reordered[] = {{34, 34}, {35, 40}, {47, 52}, {48, 35}, {49, 53}, {52, 56},
                     {53, 36}, {54, 37}, {55, 38}, {56, 39}};
    for (const auto& r : reordered)
        EXPECT_EQ(FindFileSignatureRow(uint64_t{1} << r.bit), r.row) << "bit " << r.bit;
}

TEST(FileSignatureTypes, TextModesAndMisses)
{
    const uint64_t mov = uint64_t{1} << 35;
    // Mode 0 gives the short name, 1 the description and 2 the description with its file patterns;
    // 7, which is none of these, gives the same text as 2.
    EXPECT_EQ(Utf8(GetFileSignatureText(mov, 0)), "MOV");
    EXPECT_EQ(Utf8(GetFileSignatureText(mov, 1)), "QuickTime multimedia MOV Files");
    EXPECT_EQ(Utf8(GetFileSignatureText(mov, 2)), "QuickTime multimedia MOV Files (*.mov)");
    EXPECT_EQ(Utf8(GetFileSignatureText(mov, 7)), "QuickTime multimedia MOV Files (*.mov)");
    EXPECT_EQ(Utf8(GetFileSignatureText(uint64_t{1} << 39, 2)), "HTML Files (*.htm,*.html)");
    // The texts as the program has always shown them.
    EXPECT_EQ(Utf8(GetFileSignatureText(uint64_t{1} << 16, 1)), "Sony SR2 Camera Raw Images ");
    EXPECT_EQ(Utf8(GetFileSignatureText(uint64_t{1} << 41, 2)), "QuickTime multimedia 3GP Files (*.2gp)");
    EXPECT_EQ(Utf8(GetFileSignatureText(uint64_t{1} << 5, 1)), "Oulook Data Archives");
    // Bits 23 and 54 share the short name "MPG", so a name does not identify a row; only the bit
    // does.
    EXPECT_EQ(Utf8(GetFileSignatureText(uint64_t{1} << 23, 0)), "MPG");
    EXPECT_EQ(Utf8(GetFileSignatureText(uint64_t{1} << 54, 0)), "MPG");
    EXPECT_EQ(Utf8(GetFileSignatureText(uint64_t{1} << 54, 1)), "QuickTime multimedia MPG Files");

    // No row: beyond the table, zero, several bits, a low bit hidden by a high one.
    for (uint64_t value : {uint64_t{1} << 57, uint64_t{1} << 63, uint64_t{0}, uint64_t{3},
                           (uint64_t{1} << 60) | 1}) {
        // A lookup must match the whole 64-bit value. Cut to 32 bits, (1 << 60) | 1 would look
        // like bit 0 and find a row; 3 has two bits set and matches neither.
        EXPECT_EQ(GetFileSignatureText(value, 2).GetLength(), 0) << value;
        EXPECT_EQ(FindFileSignatureRow(value), -1) << value;
    }
}

TEST(FileSignatureTypes, GroupsCoverTheTableOnce)
{
    // Starts non-empty to show that the call replaces the text instead of appending to it.
    CKString name(u"x");
    EXPECT_EQ(GetFileSignatureGroup(1, &name), (uint64_t{1} << 25) | (uint64_t{1} << 26) | (uint64_t{1} << 27));
    EXPECT_EQ(Utf8(name), "Compressed MS Office Documents");

    const char* names[] = {"Microsoft Office Documents", "Compressed MS Office Documents",
                           "Images and Camera Raw files", "Video and Animations", "Miscellaneous"};
    uint64_t all = 0;
    // Groups are requested as 0 to 4, although the group field in the rows runs from 1 to 5. The
    // masks must not overlap and must add up to all bits, so each type belongs to exactly one
    // group.
    for (uint8_t g = 0; g < 5; ++g) {
        const uint64_t mask = GetFileSignatureGroup(g, &name);
        EXPECT_EQ(Utf8(name), names[g]);
        EXPECT_EQ(all & mask, 0u) << "group " << int(g);
        all |= mask;
    }
    EXPECT_EQ(all, kAllFileSignatureBits);
    // Office documents include bits above 31 (RPT 32, MDB 33, RTF 37).
    EXPECT_EQ(GetFileSignatureGroup(0, nullptr) >> 32, (uint64_t{1} << 0) | (uint64_t{1} << 1) | (uint64_t{1} << 5));

    // name still holds the text of the last group from the loop, so a length of 0 shows that an
    // index out of range clears it as well as returning no bits.
    EXPECT_EQ(GetFileSignatureGroup(5, &name), 0u);
    EXPECT_EQ(name.GetLength(), 0);
    EXPECT_EQ(GetFileSignatureGroup(255, &name), 0u);
}
