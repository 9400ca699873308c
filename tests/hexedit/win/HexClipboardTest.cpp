// Copy and paste through the system clipboard: the formats, their order,
// their bytes against dd and xxd, and the keys.
#include "app/CommandIds.h"
#include "framework/Clipboard.h"
#include "tests/hexedit/win/HexWindowEnv.h"
#include "ui/hexedit/win32/HexClipboard.h"

using namespace hexwin;

namespace {

// Checks what a copy puts on the system clipboard and what a paste takes from it. The two helpers
// open the clipboard for the owner window and return the bytes of one format, or the order of the
// formats. The tests fill the clipboard with a direct copy call, while key presses are checked
// through the commands the parent window records. Bytes that cannot be fetched come back as an
// empty string, so a failed open shows up as a failed comparison.
std::string ClipboardBytes(HWND owner, UINT format)
{
    CClipboard clip(owner);
    std::vector<uint8_t> bytes;
    if (!clip.IsOpen() || !clip.GetData(format, bytes))
        return std::string();
    return std::string(bytes.begin(), bytes.end());
}

// Windows enumerates formats in the order they were placed, starting from 0 and ending at 0, and
// needs the clipboard open while it does so. Formats it can convert to by itself come after the
// placed ones, so callers check the first three and not the exact count.
std::vector<UINT> FormatOrder(HWND owner)
{
    CClipboard clip(owner);
    std::vector<UINT> order;
    for (UINT f = ::EnumClipboardFormats(0); f != 0; f = ::EnumClipboardFormats(f))
        order.push_back(f);
    return order;
}

using HexClipboardTest = MappedHexTest;

} // namespace

TEST_F(HexClipboardTest, CopiesEqualTheToolsInTheirFormatsAndOrder)
{
    OpenImage(hextest::Fixture("mid.img"));
    const uint64_t start = 1000, length = 700; // across a block boundary
    m_context->SetSelection(start, static_cast<int64_t>(length));
    ASSERT_EQ(CopyHexSelection(m_parent, *m_context, hexclip::CopyKind::Hex), HexCopyResult::Copied);
    const UINT binary = CClipboard::RegisterFormat(hexclip::kFormatBinary);
    const UINT hex = CClipboard::RegisterFormat(hexclip::kFormatHex);
    const std::vector<UINT> order = FormatOrder(m_parent);
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], binary);
    EXPECT_EQ(order[1], static_cast<UINT>(CF_TEXT));
    EXPECT_EQ(order[2], hex);

    std::string dd;
    ASSERT_EQ(kvtest::RunTool("dd if=" + kvtest::ShellQuote(m_image) + " bs=1 skip=1000 count=700 status=none | xxd -p -u | tr -d '\\n'", &dd), 0);
    const std::string bin = ClipboardBytes(m_parent, binary);
    // The marker of 15 characters follows the 700 data bytes. The size is only a lower bound, as
    // the clipboard memory may be larger than what was put in it.
    ASSERT_GE(bin.size(), length + 15);
    EXPECT_EQ(hextest::HexOf(reinterpret_cast<const uint8_t*>(bin.data()), length), dd);
    EXPECT_EQ(bin.substr(length, 15), "HEX_EDIT_CB_END");
    const std::string text = ClipboardBytes(m_parent, CF_TEXT);
    // CF_TEXT ends at a zero byte. Going through c_str() drops the terminator and whatever lies
    // behind it, which would otherwise spoil the comparison.
    EXPECT_EQ(std::string(text.c_str()), hextest::XxdHex(m_image, start, length));
    EXPECT_EQ(std::string(ClipboardBytes(m_parent, hex).c_str()), std::string(text.c_str()));

    // Text and screen copies put "HEX_EDIT_TEXT" third.
    ASSERT_EQ(CopyHexSelection(m_parent, *m_context, hexclip::CopyKind::ScreenDecimal), HexCopyResult::Copied);
    EXPECT_EQ(FormatOrder(m_parent)[2], CClipboard::RegisterFormat(hexclip::kFormatText));
    const std::string dump = ClipboardBytes(m_parent, CF_TEXT);
    EXPECT_EQ(dump.substr(0, 12), " Offset    |");
    EXPECT_EQ(CopyKindOfCommand(ID_HEX_COPY_SCREEN, true), hexclip::CopyKind::ScreenHex);
    EXPECT_EQ(CopyKindOfCommand(ID_HEX_COPY_TEXT, false), hexclip::CopyKind::Text);
}

TEST_F(HexClipboardTest, KeysSendTheCopyCommandsAndCtrlVPastes)
{
    const std::string image = kvtest::ScratchCopyOf(hextest::Fixture("mid.img"), "hexwin-paste");
    OpenImage(image);
    Char(3); // Ctrl+C in the hex pane
    Key(VK_INSERT, true);
    {
        // Ctrl+C and Ctrl+Shift+C both arrive as character 3, so only the state of the held keys
        // tells them apart. The scope releases the keys before the Tab that follows.
        HeldKeys held(true, true);
        ::SendMessageW(m_control, WM_CHAR, 3, 1);
    }
    Key(VK_TAB);
    Char(3);
    EXPECT_EQ(Record().commands,
              (std::vector<UINT>{ID_HEX_COPY_HEX, ID_HEX_COPY_HEX, ID_HEX_COPY_SCREEN, ID_HEX_COPY_TEXT}));
    Key(VK_TAB);

    // A copy whose own bytes hold the marker comes back whole.
    const std::string data = "12HEX_EDIT_CB_END34";
    m_control.SetReadOnly(false);
    m_context->WriteRange(4096, reinterpret_cast<const uint8_t*>(data.data()), data.size());
    m_context->SetSelection(4096, static_cast<int64_t>(data.size()));
    ASSERT_EQ(CopyHexSelection(m_parent, *m_context, hexclip::CopyKind::Hex), HexCopyResult::Copied);
    m_control.MoveCaretToOffset(8192 + 3);
    Char(22); // Ctrl+V
    // Reading 19 bytes also needs room for the 16 bytes of marker and terminator, so the buffer
    // must hold at least 35.
    uint8_t back[64];
    m_context->ReadRange(back, data.size(), 8192 + 3, data.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), data.size()), data);
    // A paste leaves the caret behind the stored bytes, at 8195 + 19 = 8214.
    EXPECT_EQ(m_control.GetCaretOffset(), 8192u + 3 + data.size());
    // Shift+Insert asks the parent to paste.
    Record().commands.clear();
    Key(VK_INSERT, false, true);
    EXPECT_EQ(Record().commands, (std::vector<UINT>{ID_HEX_PASTE}));

    // A paste at the end stores what fits and says so.
    m_control.GoToOffset(m_context->GetSize() - 5);
    m_control.MoveCaretToOffset(m_context->GetSize() - 5);
    Char(22);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find(u"Only 5 of 19 bytes were stored"), std::u16string::npos);
    m_context->ReadRange(back, 5, m_context->GetSize() - 5, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 5), data.substr(0, 5));
}

TEST_F(HexClipboardTest, TheContextMenuGoesToTheListeners)
{
    OpenImage(hextest::Fixture("mid.img"));
    ::SendMessageW(m_control, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_control.m_hWnd), MAKELPARAM(-1, -1));
    ASSERT_TRUE(Record().sawMenu);
    // Read-only and without a selection, everything but the edit switch is grey. Further down,
    // clearing read-only checks the switch, the selection enables both copies, and the Tab to the
    // text pane turns "Copy HEX" into "Copy Text".
    EXPECT_EQ(Record().menuItems,
              (std::vector<std::wstring>{L"Allow Edit content", L"-", L"Paste \tCtrl+V [grey]",
                                         L"Copy HEX \tCtrl+C [grey]", L"Copy Screen \tCtrl+Shift+C [grey]", L"-",
                                         L"Redo [grey]", L"Undo [grey]"}));
    m_control.SetReadOnly(false);
    m_context->SetSelection(0, 4);
    Key(VK_TAB);
    ::SendMessageW(m_control, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_control.m_hWnd), MAKELPARAM(-1, -1));
    EXPECT_EQ(Record().menuItems[0], L"Allow Edit content [check]");
    EXPECT_EQ(Record().menuItems[3], L"Copy Text \tCtrl+C");
    EXPECT_EQ(Record().menuItems[4], L"Copy Screen \tCtrl+Shift+C");
}
