// Typing, pasting, undo and redo, and the change marks they leave.
#include "tests/hexedit/HexTestEnv.h"
#include "ui/hexedit/HexEditing.h"

#include <random>

using hextest::MemoryContext;
using hextest::Pattern;

namespace {

// Every cached byte that differs from the medium is marked.
::testing::AssertionResult MarksCoverDifferences(MemoryContext& c)
{
    bool ok = true;
    std::string where;
    // ForEach reaches only blocks already in the cache, so the check covers what was loaded so far
    // and loads nothing more itself.
    c.GetCache().ForEach([&](CHexBlock& b) {
        for (uint32_t i = 0; i < b.GetSize(); ++i) {
            const uint8_t medium = c.medium[b.GetOffset() + i];
            // The check goes one way: a marked byte that equals the medium passes. Once ok is
            // false no later byte is recorded, so the message names the first difference met.
            if (b.GetByte(i) != medium && !b.IsChanged(i) && ok) {
                ok = false;
                where = std::to_string(b.GetOffset() + i);
            }
        }
    });
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "unmarked difference at " << where;
}

// One random edit: a typed byte, a paste, or an insert (no record) when asked.
void RandomEdit(std::mt19937& rng, MemoryContext& c, CHexEditing& e, bool inserts)
{
    // The offset lies inside the data but the lengths below are not clipped to it, so an edit near
    // the end may ask for more bytes than remain.
    const uint64_t at = rng() % c.GetSize();
    // Without inserts the remainder is 0 to 2 and the default case cannot be reached.
    switch (rng() % (inserts ? 4 : 3)) {
    case 0:
    case 1:
        e.StoreByte(at, static_cast<uint8_t>(rng()));
        break;
    case 2: {
        // Up to 700 bytes is more than one 512-byte block, so some pastes must touch two or three
        // blocks.
        const std::vector<uint8_t> bytes = Pattern(1 + rng() % 700, rng());
        e.Paste(at, bytes.data(), bytes.size());
        break;
    }
    default: {
        const std::vector<uint8_t> bytes = Pattern(1 + rng() % 40, rng());
        // Writing through the context goes round e, so the undo list learns nothing of these
        // bytes.
        c.WriteRange(at, bytes.data(), bytes.size());
        break;
    }
    }
}

// Reads through the context, so it gives the edited byte and not the one on the medium.
uint8_t ByteAt(MemoryContext& c, uint64_t offset)
{
    uint8_t b[17];
    c.ReadRange(b, 1, offset, 1);
    return b[0];
}

} // namespace

TEST(Editing, TypingDigitsMakesOneRecordEach)
{
    MemoryContext c(std::vector<uint8_t>(1024, 0), 512);
    CHexEditing e;
    e.Attach(&c);
    // The flag picks the half of the byte: '4' as high digit turns 0x00 into 0x40, then '1' as low
    // digit turns that into 0x41. Each digit is an undo step of its own.
    EXPECT_EQ(e.TypeDigit(10, '4', true).stored, 1u);
    EXPECT_EQ(ByteAt(c, 10), 0x40);
    EXPECT_EQ(e.TypeDigit(10, '1', false).stored, 1u);
    EXPECT_EQ(ByteAt(c, 10), 0x41);
    EXPECT_EQ(e.GetUndoList().GetCount(), 2u);
    uint64_t caret = 0;
    ASSERT_TRUE(e.Undo(&caret));
    EXPECT_EQ(caret, 10u);
    EXPECT_EQ(ByteAt(c, 10), 0x40);
    // The medium still holds 0x00, so at 0x40 the mark has to stay. Only the second undo, which
    // brings the byte back to the medium's value, may clear it.
    EXPECT_TRUE(c.GetBlock(0)->IsChanged(10));
    ASSERT_TRUE(e.Undo(&caret));
    EXPECT_EQ(ByteAt(c, 10), 0x00);
    EXPECT_FALSE(c.GetBlock(0)->IsChanged(10));
    EXPECT_FALSE(c.IsModified());
    // A letter that is no digit changes nothing and records nothing.
    EXPECT_EQ(e.TypeDigit(10, 'G', true).stored, 0u);
    EXPECT_EQ(e.GetUndoList().GetPosition(), 0u);
    // A new edit after undos drops them.
    e.TypeDigit(11, 'F', true);
    // Two undone records were still in the list; the new edit replaces both, which takes the count
    // from 2 to 1 and leaves nothing to redo.
    EXPECT_EQ(e.GetUndoList().GetCount(), 1u);
    EXPECT_FALSE(e.CanRedo());
    EXPECT_FALSE(e.Redo(&caret));
}

TEST(Editing, PasteOverwritesFromTheSelectionStart)
{
    MemoryContext c(Pattern(1024), 512);
    const std::vector<uint8_t> original = c.medium;
    CHexEditing e;
    e.Attach(&c);
    // The selection is longer than the pasted data. Only 100 to 103 may change; byte 104 is still
    // selected but keeps its value.
    c.SetSelection(100, 10); // 100..109
    const uint8_t bytes[4] = {1, 2, 3, 4};
    const HexStoreResult r = e.Paste(c.GetSelectionStart(), bytes, 4);
    EXPECT_EQ(r.stored, 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ByteAt(c, 100 + i), bytes[i]);
    EXPECT_EQ(ByteAt(c, 104), original[104]);
    ASSERT_EQ(e.GetUndoList().GetCount(), 1u);
    EXPECT_EQ(e.GetUndoList().GetRecord(0).GetOffset(), 100u);
    uint64_t caret = 0;
    ASSERT_TRUE(e.Undo(&caret));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ByteAt(c, 100 + i), original[100 + i]);
    ASSERT_TRUE(e.Redo(&caret));
    // Redo leaves the caret behind the last byte stored, 100 + 4, and not at the record's start.
    EXPECT_EQ(caret, 104u);
    EXPECT_EQ(ByteAt(c, 103), 4);
}

TEST(Editing, RecordsHoldingTheEndMarkerComeBackWhole)
{
    MemoryContext c(Pattern(2048), 512);
    const std::vector<uint8_t> original = c.medium;
    CHexEditing e;
    e.Attach(&c);
    // The marker text stands twice inside these 38 bytes. A record whose end was found by
    // searching for it would stop after the first two. Pasted at 500, the data also crosses the
    // block border at 512.
    std::string data = "xxHEX_EDIT_CB_ENDyyyyHEX_EDIT_CB_ENDzz";
    e.Paste(500, reinterpret_cast<const uint8_t*>(data.data()), data.size());
    uint64_t caret;
    ASSERT_TRUE(e.Undo(&caret));
    std::vector<uint8_t> back(data.size() + 16);
    c.ReadRange(back.data(), data.size(), 500, data.size());
    EXPECT_EQ(std::memcmp(back.data(), original.data() + 500, data.size()), 0) << "the undo put every old byte back";
    ASSERT_TRUE(e.Redo(&caret));
    c.ReadRange(back.data(), data.size(), 500, data.size());
    EXPECT_EQ(std::string(back.begin(), back.begin() + data.size()), data) << "the redo stored all of it";
}

TEST(Editing, UndoAfterASaveMarksWhatNowDiffersFromTheMedium)
{
    MemoryContext c(Pattern(4096), 512);
    const std::vector<uint8_t> original = c.medium;
    CHexEditing e;
    e.Attach(&c);
    e.StoreByte(600, 0xAA);
    e.StoreByte(601, 0xBB);
    // 600 and 601 both lie in block 1 (512 to 1023), so one block is written. The save clears the
    // marks but must leave the undo records in place.
    ASSERT_EQ(c.WriteModifiedBlocks().written, 1u);
    EXPECT_FALSE(c.IsModified());
    uint64_t caret;
    ASSERT_TRUE(e.Undo(&caret));
    EXPECT_TRUE(c.GetBlock(1)->IsChanged(601 - 512)) << "601 differs from the saved 0xBB now";
    EXPECT_TRUE(c.IsModified());
    ASSERT_TRUE(e.Undo(&caret));
    // The second undo restores 600 in the cache only; this save is what carries both old bytes to
    // the medium.
    EXPECT_EQ(c.WriteModifiedBlocks().written, 1u);
    EXPECT_EQ(c.medium, original) << "undoing all and saving gives the disk back";
    // Redo past the save point marks again.
    ASSERT_TRUE(e.Redo(&caret));
    EXPECT_TRUE(c.GetBlock(1)->IsChanged(600 - 512));
}

TEST(Editing, AnInsertKeepsItsMarksUnderAnUndoneRecord)
{
    MemoryContext c(Pattern(4096), 512);
    CHexEditing e;
    e.Attach(&c);
    e.StoreByte(700, 0x01);
    // Bytes stored without a record (a file inserted) over the same place.
    const uint8_t inserted[3] = {9, 9, 9};
    // The insert covers 699 to 701, with the recorded byte 700 in the middle. Undoing that record
    // may touch the mark of 700 alone, as its neighbours still hold inserted bytes.
    c.WriteRange(699, inserted, 3);
    uint64_t caret;
    ASSERT_TRUE(e.Undo(&caret));
    EXPECT_TRUE(MarksCoverDifferences(c));
    EXPECT_TRUE(c.GetBlock(1)->IsChanged(699 - 512));
    EXPECT_TRUE(c.GetBlock(1)->IsChanged(701 - 512));
}

TEST(Editing, UndoPutsBackOnlyWhatTheEditStored)
{
    MemoryContext c(Pattern(4 * 512), 512);
    c.unreadable = {1};
    CHexEditing e;
    e.Attach(&c);
    const std::vector<uint8_t> bytes(1024, 0x77);
    // The range 256 to 1279 puts 256 bytes in block 0, 512 in block 1 and 256 in block 2. Block 1
    // cannot be read, so 512 bytes are stored, in two separate pieces that the record has to
    // remember.
    const HexStoreResult r = e.Paste(256, bytes.data(), 1024); // blocks 0, 1 (dead), 2
    EXPECT_EQ(r.stored, 512u);
    ASSERT_EQ(e.GetUndoList().GetRecord(0).GetStored().size(), 2u);
    uint64_t caret;
    ASSERT_TRUE(e.Undo(&caret));
    EXPECT_FALSE(c.IsModified());
    EXPECT_EQ(ByteAt(c, 256), c.medium[256]);
    EXPECT_EQ(ByteAt(c, 1279), c.medium[1279]);
}

TEST(Editing, AnyMixOfEditsSavesAndUndosKeepsTheMarksTrue)
{
    // Fixed seeds make a failure repeatable, and the trace names the seed that led to it.
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        MemoryContext c(Pattern(8 * 512, seed), 512);
        CHexEditing e;
        e.Attach(&c);
        for (int step = 0; step < 200; ++step) {
            uint64_t caret;
            // The results of undo and redo are ignored, because either may find nothing left to do
            // at a random step.
            switch (rng() % 4) {
            case 0:
                e.Undo(&caret);
                break;
            case 1:
                e.Redo(&caret);
                break;
            case 2:
                c.WriteModifiedBlocks();
                break;
            default:
                RandomEdit(rng, c, e, true);
                break;
            }
            ASSERT_TRUE(MarksCoverDifferences(c)) << "step " << step;
        }
        // What a save writes is what the cache shows.
        c.WriteModifiedBlocks();
        c.GetCache().ForEach([&](CHexBlock& b) {
            EXPECT_EQ(std::memcmp(b.GetData(), c.medium.data() + b.GetOffset(), b.GetSize()), 0);
        });
    }
}

TEST(Editing, UndoingAllAfterSavesGivesTheOriginalBack)
{
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        std::mt19937 rng(seed);
        MemoryContext c(Pattern(8 * 512, seed), 512);
        const std::vector<uint8_t> original = c.medium;
        CHexEditing e;
        e.Attach(&c);
        for (int step = 0; step < 100; ++step) {
            // Inserts are left out: having no record, they could not be undone and the original
            // would not come back.
            RandomEdit(rng, c, e, false);
            if (rng() % 10 == 0)
                c.WriteModifiedBlocks();
        }
        uint64_t caret;
        // Undo returns false when no record is left, which ends the loop. The list has to hold all
        // 100 edits for this to reach the original.
        while (e.Undo(&caret)) {
        }
        c.WriteModifiedBlocks();
        EXPECT_EQ(c.medium, original) << "seed " << seed;
        EXPECT_FALSE(c.IsModified());
    }
}

TEST(Editing, RecordsAreSmall)
{
    MemoryContext c(Pattern(4096), 512);
    CHexEditing e;
    e.Attach(&c);
    for (int i = 0; i < 1000; ++i)
        e.StoreByte(static_cast<uint64_t>(i), 1);
    // The division drops the remainder, so a total of up to 64999 bytes for the 1000 records
    // passes.
    const uint64_t perRecord = e.GetUndoList().MemoryBytes() / 1000;
    EXPECT_LE(perRecord, 64u);
}
