// The hex edit control under wine over mapped disks: keys, mouse, wheel,
// the scroll bar's thumb, typing, undo and redo.
#include "framework/ScrollBar64.h"
#include "tests/hexedit/win/HexWindowEnv.h"

#include <sstream>
using namespace hexwin;

namespace {

// Drives a real control window with key, mouse, wheel and scroll messages and checks the caret,
// the top line, the selection and the stored bytes. The control keeps the caret and the top line,
// while the selection and the bytes live in the context attached to it, so the tests look at both.
// Expected positions are built from the row count of the actual window, not from a fixed height.
// Most steps go on from where the last one left the caret, so their order matters.
class HexControlTest : public MappedHexTest {
protected:
    // A 100 MiB disk of random bytes.
    void OpenMid() { OpenImage(hextest::Fixture("mid.img")); }
    uint64_t Caret() const { return m_control.GetCaretOffset(); }
    int Rows() const { return m_control.GetLayout().RowsPerPage(); }
};

} // namespace

TEST_F(HexControlTest, KeysMoveTheCaretAndTheSelectionFollows)
{
    OpenMid();
    ASSERT_GT(Rows(), 4);
    EXPECT_TRUE(m_control.IsWindowEnabled());
    Key(VK_LEFT);
    EXPECT_EQ(Caret(), 0u) << "nothing before the first byte";
    Key(VK_RIGHT);
    Key(VK_RIGHT);
    Key(VK_RIGHT);
    // In the hex pane a step is one digit: column 3 is the low digit of byte 1. Tab keeps the byte
    // and changes to its text column, where a step is a whole byte.
    EXPECT_EQ(m_control.GetCaretPos().column, 3);
    EXPECT_EQ(Caret(), 1u);
    Key(VK_TAB);
    EXPECT_FALSE(m_control.IsCaretInHex());
    EXPECT_EQ(m_control.GetCaretPos().column, 1);
    Key(VK_DOWN);
    EXPECT_EQ(Caret(), 17u);
    Key(VK_END);
    EXPECT_EQ(Caret(), 31u);
    Key(VK_HOME);
    EXPECT_EQ(Caret(), 16u);
    // Shift extends the selection from where it stood.
    Key(VK_RIGHT, false, true);
    Key(VK_RIGHT, false, true);
    EXPECT_EQ(m_context->GetSelectionStart(), 16u);
    // The anchor byte counts too: the caret goes from 16 to 18, which selects 16, 17 and 18. The
    // next Right without Shift drops the selection.
    EXPECT_EQ(m_context->GetSelectionLength(), 3u);
    Key(VK_RIGHT);
    EXPECT_EQ(m_context->GetSelectionLength(), 0u);
    // Pages keep the caret's row; Ctrl+End and Ctrl+Home go to the ends.
    Key(VK_NEXT);
    EXPECT_EQ(m_control.GetTopLine(), Rows());
    Key(VK_PRIOR);
    EXPECT_EQ(m_control.GetTopLine(), 0);
    Key(VK_END, true);
    EXPECT_EQ(m_control.GetTopLine(), m_context->GetLineCount() - Rows());
    // The last row: Down scrolls no further, the caret stays on the item.
    Key(VK_DOWN);
    Key(VK_DOWN);
    Key(VK_END);
    // The view is already at its last top line, so these presses must neither scroll on nor carry
    // the caret past the last byte.
    for (int i = 0; i < 40; ++i)
        Key(VK_DOWN);
    EXPECT_EQ(m_control.GetTopLine(), m_context->GetLineCount() - Rows());
    EXPECT_LT(Caret(), m_context->GetSize());
    Key(VK_HOME, true);
    EXPECT_EQ(m_control.GetTopLine(), 0);
    EXPECT_EQ(Caret(), 0u);
    // Down on the last row scrolls one line and keeps the row.
    for (int i = 0; i < Rows() - 1; ++i)
        Key(VK_DOWN);
    EXPECT_EQ(m_control.GetCaretPos().row, Rows() - 1);
    Key(VK_DOWN);
    EXPECT_EQ(m_control.GetTopLine(), 1);
    EXPECT_EQ(m_control.GetCaretPos().row, Rows() - 1);
    // Every key tells the listeners where the caret is.
    EXPECT_EQ(Record().lastCell.offset, Caret());
    EXPECT_FALSE(Record().lastCell.IsEmpty());
}

TEST_F(HexControlTest, MouseSelectsAndTheRightButtonKeepsTheSelection)
{
    OpenMid();
    Click(WM_LBUTTONDOWN, WM_LBUTTONUP, CellPoint(2, 5));
    EXPECT_EQ(Caret(), 2u * 16 + 5);
    EXPECT_TRUE(m_control.IsCaretInHex());
    // A drag extends the selection.
    ::SendMessageW(m_control, WM_LBUTTONDOWN, 0, MAKELPARAM(CellPoint(2, 5).x, CellPoint(2, 5).y));
    ::SendMessageW(m_control, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(CellPoint(3, 9).x, CellPoint(3, 9).y));
    ::SendMessageW(m_control, WM_LBUTTONUP, 0, MAKELPARAM(CellPoint(3, 9).x, CellPoint(3, 9).y));
    EXPECT_EQ(m_context->GetSelectionStart(), 2u * 16 + 5);
    // The drag runs from byte 37 to byte 3 * 16 + 9 = 57, and both ends are selected: 57 - 37 + 1
    // = 21.
    EXPECT_EQ(m_context->GetSelectionLength(), 21u);
    // Right button inside the selection keeps it; outside it collapses.
    Click(WM_RBUTTONDOWN, 0, CellPoint(3, 0));
    EXPECT_EQ(m_context->GetSelectionLength(), 21u);
    // Byte 96 lies outside 37 to 57, so the selection collapses there. That becomes the anchor for
    // the Shift+click below, which selects 96 to 99.
    Click(WM_RBUTTONDOWN, 0, CellPoint(6, 0));
    EXPECT_EQ(m_context->GetSelectionLength(), 0u);
    EXPECT_EQ(m_context->GetSelectionStart(), 6u * 16);
    // Shift+click extends.
    Click(WM_LBUTTONDOWN, WM_LBUTTONUP, CellPoint(6, 3, false), true);
    EXPECT_FALSE(m_control.IsCaretInHex());
    EXPECT_EQ(m_context->GetSelectionLength(), 4u);
}

TEST_F(HexControlTest, WheelScrollsByItsStepAndAScreenIsAPage)
{
    OpenMid();
    m_control.GoToOffset(1000 * 16);
    const int64_t top = m_control.GetTopLine();
    ::SendMessageW(m_control, WM_MOUSEWHEEL, MAKEWPARAM(0, 60), 0);
    EXPECT_EQ(m_control.GetTopLine(), top) << "below a notch nothing moves";
    ::SendMessageW(m_control, WM_MOUSEWHEEL, MAKEWPARAM(0, 240), 0);
    // One notch is 120 and scrolls three lines, so 240 moves up by six. The half notch sent before
    // adds nothing to it.
    EXPECT_EQ(m_control.GetTopLine(), top - 6);
    ::SendMessageW(m_control, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
    EXPECT_EQ(m_control.GetTopLine(), top - 3);
    // The page setting is the largest unsigned value and turns into -1 as an int. It has to be
    // recognised as "one page" before it is multiplied as a number of lines.
    CHexEditXPCtrl::WheelStep() = static_cast<int>(WHEEL_PAGESCROLL);
    ::SendMessageW(m_control, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
    EXPECT_EQ(m_control.GetTopLine(), top - 3 + Rows()) << "one page, not 4 billion lines";
    // The step is a static shared by the controls, so it must be put back or later tests would
    // scroll by pages.
    CHexEditXPCtrl::WheelStep() = 3;
}

TEST_F(HexControlTest, TheThumbMidwayShowsTheMiddleLine)
{
    OpenMid();
    const int64_t middle = m_context->GetLineCount() / 2; // 3,276,800: above 16 bits
    ::SetScrollPos(m_control.VerticalBar(), SB_CTL, static_cast<int>(middle), TRUE);
    ::SendMessageW(m_control, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(middle)),
                   reinterpret_cast<LPARAM>(m_control.VerticalBar().Handle()));
    EXPECT_EQ(m_control.GetTopLine(), middle);
    EXPECT_EQ(m_control.GetCaretOffset() / 16, static_cast<uint64_t>(middle));

    // Line counts from 2^31 on map onto 0 .. 32767.
    EXPECT_EQ(CScrollBar64::ToBar(1ull << 32, 1ull << 33), 16383);
    EXPECT_EQ(CScrollBar64::FromBar(32767, 1ull << 33), 32767 * ((1ull << 33) / 32767));
    EXPECT_EQ(CScrollBar64::ToBar(5, 100), 5);
    // Small counts are not scaled, and a bar position beyond the count is cut to it.
    EXPECT_EQ(CScrollBar64::FromBar(40000, 100), 100u);
}

TEST_F(HexControlTest, GoingPastTheEndKeepsTheCaretOnThePage)
{
    OpenMid();
    const uint64_t size = m_context->GetSize();
    m_control.GoToOffset(size + 12345);
    EXPECT_EQ(Caret(), size - 1) << "the last byte";
    EXPECT_EQ(m_control.GetTopLine(), m_context->GetLineCount() - Rows());
    EXPECT_LT(m_control.GetCaretPos().row, Rows());
    // Moving the caret far away scrolls it into view.
    m_control.MoveCaretToOffset(5000 * 16 + 7);
    EXPECT_EQ(Caret(), 5000u * 16 + 7);
    EXPECT_LE(m_control.GetTopLine(), 5000);
    EXPECT_GT(m_control.GetTopLine() + Rows(), 5000);
    m_control.MoveCaretToOffset(16);
    EXPECT_EQ(m_control.GetTopLine(), 1);
    EXPECT_EQ(m_control.GetCaretPos().row, 0);
    // Block 3 is sector 3.
    m_control.GoToBlock(3);
    EXPECT_EQ(Caret(), 3u * 512);
    // The message carries the address of a 64-bit number, so block numbers are not limited by the
    // width of wParam. SendMessage returns only after the handler has run, so a local variable
    // lives long enough.
    int64_t block = 7;
    ::SendMessageW(m_control, WM_HEX_GOTO_BLOCK, reinterpret_cast<WPARAM>(&block), 0);
    EXPECT_EQ(Caret(), 7u * 512);
    m_control.SelectCaretBlock();
    EXPECT_EQ(m_context->GetSelectionStart(), 7u * 512);
    EXPECT_EQ(m_context->GetSelectionLength(), 512u);
}

TEST_F(HexControlTest, ClicksBelowTheLastRowOfAShortItemStayOnIt)
{
    // 40 bytes make two full lines and one of 8 bytes, so most of the page has no bytes behind it.
    // A click there lands on byte 39.
    hextest::MemoryContext small(hextest::Pattern(40), 512);
    MakeControl(&small);
    Click(WM_LBUTTONDOWN, WM_LBUTTONUP, CellPoint(Rows() - 1, 12));
    EXPECT_EQ(m_control.GetCaretOffset(), 39u) << "the last byte, not a place the next digit would land unseen";
    Key(VK_RIGHT);
    Key(VK_RIGHT);
    EXPECT_EQ(m_control.GetCaretOffset(), 39u);
    Key(VK_DOWN);
    EXPECT_EQ(m_control.GetCaretOffset(), 39u);
    // The context is a local variable and goes away before the control does, so it is detached
    // here. A control without a context is disabled.
    m_control.AttachContext(nullptr);
    EXPECT_FALSE(m_control.IsWindowEnabled());
}

TEST_F(HexControlTest, TypingUndoAndRedo)
{
    const std::string image = kvtest::ScratchCopyOf(hextest::Fixture("mid.img"), "hexwin-type");
    OpenImage(image);
    auto byteAt = [&](uint64_t at) {
        // One byte is asked for, but the read also writes its 16 bytes of marker and terminator,
        // hence 17. It goes through the context, so it sees changes that are not saved yet.
        uint8_t b[17];
        m_context->ReadRange(b, 1, at, 1);
        return b[0];
    };
    const uint8_t original0 = byteAt(0), original1 = byteAt(1);
    // Read-only at first.
    Char(L'4');
    EXPECT_EQ(byteAt(0), original0);
    m_control.SetReadOnly(false);
    Char(L'4');
    // The first digit replaces the high half only: an old 0xC7 would become 0x47. The second digit
    // sets the low half and moves on to the next byte.
    EXPECT_EQ(byteAt(0), static_cast<uint8_t>((original0 & 0x0F) | 0x40));
    Char(L'1');
    EXPECT_EQ(byteAt(0), 0x41);
    EXPECT_EQ(Caret(), 1u);
    EXPECT_TRUE(m_control.IsCaretInHex());
    EXPECT_EQ(m_control.GetCaretPos().column, 2) << "the next byte's high digit";
    Char(L'G');
    EXPECT_EQ(byteAt(1), original1);
    // Each stored digit is one undo step. The '4' typed while read-only and the 'G', which is no
    // hex digit, left none.
    EXPECT_EQ(m_control.GetEditing().GetUndoList().GetCount(), 2u);
    // The text pane: characters, Backspace stores 0x08 and steps back.
    Key(VK_TAB);
    Char(L'Z');
    EXPECT_EQ(byteAt(1), 'Z');
    EXPECT_EQ(Caret(), 2u);
    Char(L'\b');
    EXPECT_EQ(byteAt(2), 0x08);
    EXPECT_EQ(Caret(), 1u);
    Char(L' ', true); // Ctrl+Space
    EXPECT_EQ(byteAt(1), 0x00);
    // Ctrl+Z three times, Ctrl+Y once.
    Key('Z', true);
    Key('Z', true);
    Key('Z', true);
    // The steps are undone newest first: the zero in byte 1, the 0x08 in byte 2, then the 'Z'. The
    // two digits in byte 0 stay, and the redo brings back the 'Z'.
    EXPECT_EQ(byteAt(1), original1);
    EXPECT_EQ(byteAt(0), 0x41);
    Key('Y', true);
    EXPECT_EQ(byteAt(1), 'Z');
    // Alt+Backspace undoes too.
    ::SendMessageW(m_control, WM_SYSKEYDOWN, VK_BACK, 1 << 29);
    // Bit 29 of lParam says that Alt is down, which is how the control gets Alt+Backspace. Two
    // more undos take back both digits, and with no step left the context no longer counts as
    // modified.
    EXPECT_EQ(byteAt(1), original1);
    ::SendMessageW(m_control, WM_SYSKEYDOWN, VK_BACK, 1 << 29);
    ::SendMessageW(m_control, WM_SYSKEYDOWN, VK_BACK, 1 << 29);
    EXPECT_EQ(byteAt(0), original0);
    EXPECT_FALSE(m_context->IsModified());
    // Save what is left (nothing) and one new byte.
    Char(L'q');
    // The undos left the caret on byte 0 in the text pane, so 'q' went there and one block is
    // written.
    EXPECT_EQ(m_context->WriteModifiedBlocks().written, 1u);
    m_context.reset();
    m_control.AttachContext(nullptr);
    m_kernel->Release();
    // cmp lists exactly that byte: offset 1, the old byte and 'q' (octal 161).
    std::istringstream cmp(hextest::CmpList(hextest::Fixture("mid.img"), image));
    std::vector<std::string> words;
    for (std::string w; cmp >> w;)
        words.push_back(w);
    char old[8];
    std::snprintf(old, sizeof old, "%o", original0);
    // cmp counts bytes from 1 and prints values in octal, so byte 0 appears as "1" and the old
    // value is formatted with %o.
    EXPECT_EQ(words, (std::vector<std::string>{"1", old, "161"}));
}
