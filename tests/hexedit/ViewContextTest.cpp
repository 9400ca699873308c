// View contexts over memory: geometry, selection, ranges, marks, files,
// notices and the kernel lock.
#include "app/AppModules.h"
#include "app/GenericException.h"
#include "app/TextConvert.h"
#include "tests/hexedit/HexTestEnv.h"
#include "ui/hexedit/HexMessages.h"
#include "ui/hexedit/HexUndo.h"

#include <fstream>
#include <future>
#include <thread>

using hextest::MemoryContext;
using hextest::Pattern;

// Runs view contexts over a block of memory, without any control on screen. Lines and ranges are
// served from blocks that the context reads on demand and keeps, stores change those cached
// blocks, and only a save carries them to the medium. The memory context lets a test mark blocks
// as unreadable or as holes and counts the reads and writes per block, which shows what was really
// asked of the medium. Recorded fake windows stand in for the notice receivers, and a second
// thread holds the kernel lock to show what still works without it.
TEST(ViewContext, GeometryOfLinesAndBlocks)
{
    MemoryContext c(std::vector<uint8_t>(1000 * 512), 512);
    EXPECT_EQ(c.GetLineCount(), 32000);
    EXPECT_EQ(c.GetLinesPerBlock(), 32u);
    EXPECT_EQ(c.GetBlockCount(), 1000);
    HexLinePtr last = c.GetLine(31999);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->GetBlockNumber(), 999);
    EXPECT_EQ(last->GetNumber(), 31u);
    HexLineState state;
    EXPECT_FALSE(c.GetLine(32000, &state)) << "no line past the count";
    EXPECT_EQ(state, HexLineState::Outside);
    EXPECT_FALSE(c.GetLine(-1));
    EXPECT_EQ(c.GetBlock(1000), nullptr);

    // The block is larger than the whole item here. 100 bytes make six full lines and a seventh
    // with 4 bytes, and a line past the end has a byte count of 0 instead of failing.
    MemoryContext small(std::vector<uint8_t>(100), 4096);
    EXPECT_EQ(small.GetLineCount(), 7);
    EXPECT_EQ(small.GetLineByteCount(6), 4u);
    EXPECT_EQ(small.GetLineByteCount(7), 0u);
    EXPECT_EQ(small.GetLine(6)->GetBlockNumber(), 0);
}

TEST(ViewContext, SelectionRunsBothWays)
{
    MemoryContext c(std::vector<uint8_t>(4096), 512);
    struct Case {
        uint64_t to;
        int64_t raw;
        uint64_t start, length;
    };
    // The sign of the raw length holds the direction, and the anchor byte is counted both ways.
    // From 100 back to 90 gives -11, and the start is 100 - 11 + 1 = 90. Extending to the anchor
    // itself gives -1, which is still one selected byte.
    const Case cases[] = {{100, -1, 100, 1}, {90, -11, 90, 11}, {120, 21, 100, 21}};
    for (const Case& k : cases) {
        c.SetSelection(100, 0);
        c.ExtendSelection(k.to);
        EXPECT_EQ(c.GetSelectionRawLength(), k.raw) << k.to;
        EXPECT_EQ(c.GetSelectionStart(), k.start);
        EXPECT_EQ(c.GetSelectionLength(), k.length);
    }
    // A length of 0 is a bare caret and selects nothing, not even the byte it stands on. With a
    // length of 4 the selection ends before 104.
    c.SetSelection(100, 0);
    EXPECT_FALSE(c.IsSelected(100));
    c.SetSelection(100, 4);
    EXPECT_TRUE(c.IsSelected(103));
    EXPECT_FALSE(c.IsSelected(104));
}

TEST(ViewContext, MarkRangeCrossesBlocks)
{
    MemoryContext c(Pattern(4096), 512);
    ASSERT_TRUE(c.GetBlock(1));
    ASSERT_TRUE(c.GetBlock(2));
    // The range is 1000 to 1099. Block 1 ends at 1023, so it gets 24 marks (488 to 511 inside the
    // block) and block 2 gets the other 76 (0 to 75).
    c.MarkRange(1000, 100, true);
    EXPECT_EQ(c.GetBlock(1)->GetMarkedCount(), 24u);
    EXPECT_TRUE(c.GetBlock(1)->IsChanged(488));
    EXPECT_TRUE(c.GetBlock(1)->IsChanged(511));
    EXPECT_EQ(c.GetBlock(2)->GetMarkedCount(), 76u);
    EXPECT_TRUE(c.GetBlock(2)->IsChanged(75));
    EXPECT_FALSE(c.GetBlock(2)->IsChanged(76));
    c.MarkRange(1000, 100, false);
    EXPECT_FALSE(c.IsModified());
}

TEST(ViewContext, UnreadableBlocksAreAskedForOnceAndKeepTheirPlace)
{
    MemoryContext c(Pattern(8 * 512), 512);
    c.unreadable = {2};
    // Ten looks at the same line must cost one read: the context remembers the failure, so
    // repeated painting does not go back to a bad block each time.
    for (int i = 0; i < 10; ++i) {
        HexLineState state;
        EXPECT_FALSE(c.GetLine(2 * 32 + 5, &state));
        EXPECT_EQ(state, HexLineState::Unreadable);
    }
    EXPECT_EQ(c.reads[2], 1);
    // A range over it keeps the later bytes at their offsets.
    std::vector<uint8_t> buf(3 * 512 + 16);
    bool unreadable = false;
    // The range covers blocks 1 to 3. The unreadable block 2 still counts in the result and comes
    // back as zeros, so only the flag tells them from real zeros.
    EXPECT_EQ(c.ReadRange(buf.data(), 3 * 512, 512, 3 * 512, &unreadable), 3u * 512);
    EXPECT_TRUE(unreadable);
    EXPECT_EQ(std::memcmp(buf.data(), c.medium.data() + 512, 512), 0);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 512, buf.begin() + 1024), std::vector<uint8_t>(512, 0));
    EXPECT_EQ(std::memcmp(buf.data() + 1024, c.medium.data() + 1536, 512), 0) << "block 3's bytes did not move";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()) + 1536), "HEX_EDIT_CB_END");
    // Revert All forgets it: the next look asks again.
    c.DiscardChanges();
    c.GetLine(2 * 32);
    EXPECT_EQ(c.reads[2], 2);
}

TEST(ViewContext, StoresStayInsideTheItemAndReadableBlocks)
{
    MemoryContext c(Pattern(1000), 512); // the last block is partly the item's
    c.unreadable = {0};
    const std::vector<uint8_t> bytes(600, 0xEE);
    // From 300 on: block 0 cannot be read, block 1 takes 488 bytes (512..999).
    HexStoreResult r = c.WriteRange(300, bytes.data(), 600);
    // The write covers 300 to 899. Block 0 is skipped, which leaves 512 to 899, or 388 bytes, as a
    // single span. It ends before 1000, so this is a skip and not a cut at the end.
    EXPECT_EQ(r.stored, 388u);
    EXPECT_TRUE(r.skipped);
    EXPECT_FALSE(r.cutAtEnd);
    ASSERT_EQ(r.spans.size(), 1u);
    EXPECT_EQ(r.spans[0].offset, 512u);
    EXPECT_EQ(r.spans[0].length, 388u);
    r = c.WriteRange(900, bytes.data(), 600);
    // Only 900 to 999 lie inside the item, so 100 of the 600 bytes are stored. The block goes on
    // to 1023, and the bytes from 1000 on must keep their old values.
    EXPECT_EQ(r.stored, 100u);
    EXPECT_TRUE(r.cutAtEnd);
    EXPECT_EQ(c.GetBlock(1)->GetByte(999 - 512), 0xEE);
    EXPECT_EQ(c.GetBlock(1)->GetByte(1000 - 512), c.medium[1000]) << "slack past the end is untouched";
    r = c.WriteRange(1000, bytes.data(), 1);
    EXPECT_EQ(r.stored, 0u);
    EXPECT_TRUE(r.cutAtEnd);
    c.MakeReadOnly(u"why");
    r = c.WriteRange(0, bytes.data(), 1);
    EXPECT_TRUE(r.readOnly);
}

TEST(ViewContext, HolesReadAsZerosAndAreNeverWritten)
{
    MemoryContext c(Pattern(4 * 512), 512);
    c.holes = {1};
    HexLinePtr l = c.GetLine(32);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->GetByte(3), 0);
    const uint8_t b = 7;
    EXPECT_EQ(c.WriteRange(512, &b, 1).stored, 0u);
    EXPECT_FALSE(c.IsModified());
    EXPECT_EQ(c.WriteModifiedBlocks().written, 0u);
    EXPECT_TRUE(c.writes.empty());
}

TEST(ViewContext, SavesWriteModifiedBlocksInOrder)
{
    MemoryContext c(Pattern(8 * 512), 512);
    const std::vector<uint8_t> original = c.medium;
    const std::vector<uint8_t> bytes(700, 0x5A);
    // The range starts at 2660: 412 bytes fill block 5 to its end and 288 go into block 6. Both
    // blocks are written whole, so the comparison below also covers the unchanged bytes around the
    // range.
    c.WriteRange(512 * 5 + 100, bytes.data(), 700);
    c.GetBlock(0); // read, not changed
    EXPECT_TRUE(c.IsModified());
    const HexSaveResult saved = c.WriteModifiedBlocks();
    EXPECT_EQ(saved.written, 2u);
    EXPECT_EQ(saved.failed, 0u);
    EXPECT_FALSE(c.IsModified());
    EXPECT_EQ(c.writes.size(), 2u);
    EXPECT_EQ(c.writes.count(5) + c.writes.count(6), 2u);
    for (size_t i = 0; i < c.medium.size(); ++i) {
        const bool inside = i >= 512 * 5 + 100 && i < 512 * 5 + 800;
        ASSERT_EQ(c.medium[i], inside ? 0x5A : original[i]) << i;
    }
}

// A sector editor wrote the medium behind the view: blocks without changes
// show what it holds now (also one a line still holds), blocks with changes
// keep them, a block that cannot be read now keeps its bytes, and one that
// could not be read before is asked for again.
TEST(ViewContext, AReloadTakesTheMediumUnderBlocksWithoutChanges)
{
    // Each block takes a different role: 0 is held through a line, 1 and 4 are cached, 2 has a
    // change and 3 has failed to read. They have to be in that state before the medium changes, or
    // the reload would have nothing old to replace or keep.
    MemoryContext c(Pattern(8 * 512), 512);
    c.unreadable = {3};
    HexLinePtr held = c.GetLine(0);
    ASSERT_TRUE(held);
    ASSERT_TRUE(c.GetBlock(1));
    ASSERT_TRUE(c.GetBlock(4));
    const uint8_t mine = 0x11;
    ASSERT_EQ(c.WriteRange(2 * 512 + 5, &mine, 1).stored, 1u);
    EXPECT_FALSE(c.GetBlock(3));
    const std::vector<uint8_t> before = c.medium;
    for (int64_t block : {0, 1, 2, 3, 4})
        std::fill(c.medium.begin() + block * 512, c.medium.begin() + (block + 1) * 512, uint8_t(0xA0 + block));
    // This replaces the set, so block 3 becomes readable at the same moment as block 4 stops being
    // so.
    c.unreadable = {4};

    EXPECT_TRUE(c.ReloadUnmodified());
    EXPECT_EQ(held->GetByte(0), 0xA0) << "the held block shows the new bytes";
    EXPECT_EQ(c.GetBlock(1)->GetByte(511), 0xA1);
    EXPECT_EQ(c.GetBlock(2)->GetByte(5), 0x11) << "the change stays";
    // A changed block is kept as a whole: byte 6 was not touched by the store, yet it does not
    // take the new value 0xA2 either.
    EXPECT_EQ(c.GetBlock(2)->GetByte(6), before[2 * 512 + 6]);
    EXPECT_EQ(c.GetBlock(4)->GetByte(0), before[4 * 512]) << "a failed read keeps what was shown";
    EXPECT_TRUE(c.IsModified());
    c.unreadable.clear();
    HexLineState state;
    ASSERT_TRUE(c.GetLine(3 * 32, &state));
    EXPECT_EQ(state, HexLineState::Ready);
    EXPECT_EQ(c.GetBlock(3)->GetByte(0), 0xA3);
    // The save writes the changed block alone.
    EXPECT_EQ(c.WriteModifiedBlocks().written, 1u);
    EXPECT_EQ(c.writes.size(), 1u);
    EXPECT_EQ(c.writes.count(2), 1u);
}

TEST(ViewContext, OneByteChangedNoticePerOperation)
{
    hextest::RecordingWindows windows;
    HexWindow a = reinterpret_cast<HexWindow>(0x10), b = reinterpret_cast<HexWindow>(0x20);
    windows.alive = {a, b};
    MemoryContext c(Pattern(64 * 512), 512);
    c.AddWindow(a);
    c.AddWindow(b);
    // The store runs from 100 to 20099 and so touches 40 blocks. The count must follow the number
    // of windows, not the number of blocks or bytes.
    const std::vector<uint8_t> bytes(20000, 1);
    c.WriteRange(100, bytes.data(), bytes.size());
    EXPECT_EQ(windows.Count(WM_HEX_BYTES_CHANGED), 2u) << "one per window, not per byte";
    c.GetBlock(0)->SetByte(0, 9);
    EXPECT_EQ(windows.Count(WM_HEX_BYTES_CHANGED), 4u) << "a single store is one operation";
}

TEST(ViewContext, BroadcastSkipsGoneWindowsAndStopsAtAnAnswer)
{
    hextest::RecordingWindows windows;
    HexWindow gone = reinterpret_cast<HexWindow>(1), a = reinterpret_cast<HexWindow>(2),
              b = reinterpret_cast<HexWindow>(3);
    windows.alive = {a, b};
    MemoryContext c(Pattern(512), 512);
    c.AddWindow(gone);
    c.AddWindow(a);
    c.AddWindow(b);
    windows.answers[a] = 7;
    // The windows are tried in the order they were added. The gone one is dropped without a send,
    // the next answers 7, and a nonzero answer ends the round, so the third gets no message.
    EXPECT_EQ(c.Broadcast(WM_HEX_VIEW_RESET, 0, 0), 7);
    ASSERT_EQ(windows.sent.size(), 1u);
    EXPECT_EQ(windows.sent[0].window, a);
    EXPECT_EQ(c.GetWindows(), (std::vector<HexWindow>{a, b})) << "the gone window was removed";
    windows.answers.clear();
    // A reset sent with true carries the address of the context in wParam, and one sent with false
    // carries 0.
    c.NotifyViewReset(true);
    EXPECT_EQ(windows.sent.back().wParam, reinterpret_cast<uintptr_t>(&c));
    c.NotifyViewReset(false);
    EXPECT_EQ(windows.sent.back().wParam, 0u);
}

TEST(ViewContext, CurrentContextIsClearedOnlyByItself)
{
    // Creating a context makes it the current one. Destroying the older one must leave the newer
    // in place, because a destructor that cleared the pointer without comparing would take away a
    // context still in use.
    auto first = std::make_unique<MemoryContext>(Pattern(512), 512);
    EXPECT_EQ(GetCurrentViewContext(), first.get());
    auto second = std::make_unique<MemoryContext>(Pattern(512), 512);
    EXPECT_EQ(GetCurrentViewContext(), second.get());
    first.reset();
    EXPECT_EQ(GetCurrentViewContext(), second.get());
    second.reset();
    EXPECT_EQ(GetCurrentViewContext(), nullptr);
}

TEST(ViewContext, SavingAndInsertingFilesUpTo64KiB)
{
    const std::string dir = kvtest::ScratchDir("hexedit-files");
    MemoryContext c(Pattern(200000), 512);
    const std::u16string out = U16FromUtf8(dir + "/sel.bin");
    c.SetSelection(1000, 65536);
    c.SaveSelectionToFile(out);
    const std::string saved = kvtest::ReadFileBytes(dir + "/sel.bin");
    ASSERT_EQ(saved.size(), 65536u);
    EXPECT_EQ(std::memcmp(saved.data(), c.medium.data() + 1000, saved.size()), 0);
    c.SetSelection(1000, 65537);
    try {
        c.SaveSelectionToFile(out);
        ADD_FAILURE() << "no error";
    } catch (const generic_exception& e) {
        EXPECT_EQ(e.Message(), u"Unable to save selected block larger then 64kb");
    }
    c.SetSelection(0, 4);
    try {
        c.SaveSelectionToFile(U16FromUtf8(dir + "/no/such/folder/x.bin"));
        ADD_FAILURE() << "no error";
    } catch (const generic_exception& e) {
        EXPECT_EQ(e.Message(), U16FromUtf8("Unable to create file '" + dir + "/no/such/folder/x.bin' to save selected block"));
    }

    const std::vector<uint8_t> big = Pattern(65537, 3);
    std::ofstream(dir + "/big.bin", std::ios::binary).write(reinterpret_cast<const char*>(big.data()), 65537);
    // Both files are cut from the same data: 65536 bytes are still allowed, one more is refused.
    // The streams are temporaries, so each file is flushed and closed before it is inserted.
    std::ofstream(dir + "/ok.bin", std::ios::binary).write(reinterpret_cast<const char*>(big.data()), 65536);
    c.SetSelection(5000, 0);
    try {
        c.InsertFromFile(U16FromUtf8(dir + "/big.bin"));
        ADD_FAILURE() << "no error";
    } catch (const generic_exception& e) {
        EXPECT_EQ(e.Message(), u"Unable to insert files larger then 64kb");
    }
    try {
        c.InsertFromFile(U16FromUtf8(dir + "/missing.bin"));
        ADD_FAILURE() << "no error";
    } catch (const generic_exception& e) {
        EXPECT_EQ(e.Message(), U16FromUtf8("Unable to open file '" + dir + "/missing.bin'"));
    }
    // The refused and the missing file must leave no change behind.
    EXPECT_FALSE(c.IsModified());
    const HexStoreResult r = c.InsertFromFile(U16FromUtf8(dir + "/ok.bin"));
    EXPECT_EQ(r.stored, 65536u);
    std::vector<uint8_t> back(65536 + 16);
    c.ReadRange(back.data(), 65536, 5000, 65536);
    EXPECT_EQ(std::memcmp(back.data(), big.data(), 65536), 0);
    EXPECT_EQ(c.GetSelectionStart(), 5000u) << "the caret and selection stay";
    // Near the end it stores what fits and says so.
    c.SetSelection(200000 - 10, 0);
    try {
        c.InsertFromFile(U16FromUtf8(dir + "/ok.bin"));
        ADD_FAILURE() << "no note";
    } catch (const generic_exception& e) {
        // The shortfall arrives as an exception of the warning kind, not as a return value, so a
        // caller that catches it must not take it for a failure that stored nothing.
        EXPECT_EQ(e.Kind(), kExWarning);
        EXPECT_EQ(e.Message(), u"Only 10 of 65536 bytes were stored: the rest would lie past the end of 'memory'.");
    }
}

TEST(ViewContext, TheUiThreadNeverWaitsForTheKernel)
{
    MemoryContext c(Pattern(16 * 512), 512);
    ASSERT_TRUE(c.GetBlock(0));
    c.GetBlock(0)->SetByte(0, 1);
    // The lock is recursive and would let this thread in again, so another thread has to hold it.
    // The first promise makes sure it is held before the checks begin, the second lets it go.
    std::promise<void> held, release;
    std::thread other([&] {
        std::lock_guard<std::recursive_mutex> lock(KernelLock());
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    // The checks up to the join are EXPECT and not ASSERT: an early return would destroy a thread
    // that is still joinable, which ends the process.
    HexLineState state;
    EXPECT_FALSE(c.GetLine(5 * 32, &state));
    EXPECT_EQ(state, HexLineState::Pending) << "an uncached block is pending, not unreadable";
    EXPECT_TRUE(c.GetLine(0)) << "a cached one is served";
    const uint8_t b = 2;
    EXPECT_TRUE(c.WriteRange(5 * 512, &b, 1).pending);
    EXPECT_EQ(c.WriteRange(10, &b, 1).stored, 1u) << "cached blocks take stores";
    EXPECT_TRUE(c.WriteModifiedBlocks().busy);
    std::vector<uint8_t> bin;
    std::string text;
    // The range starts in block 5, which is not cached, so the copy gives up instead of waiting.
    EXPECT_FALSE(c.CopyAsText(bin, 100, text, 100, hexclip::CopyKind::Hex, 5 * 512, 4));
    release.set_value();
    other.join();
    EXPECT_TRUE(c.GetLine(5 * 32, &state));
    // The attempts made under the lock were not counted as reads and not remembered as failures,
    // or the line would still be missing here.
    EXPECT_EQ(c.reads[5], 1) << "asked for again once the kernel was free";
    EXPECT_EQ(c.WriteModifiedBlocks().written, 1u);
}
