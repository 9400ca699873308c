// The hex line edit control: typing over hex groups, the modes, loading and
// storing through the window.
#include "tests/hexedit/win/HexWindowEnv.h"
#include "ui/hexedit/win32/EditHexLineCtrl.h"

using namespace hexwin;

namespace {

std::wstring Text(HWND w)
{
    return kvtest::WindowText(w);
}

DWORD Caret(HWND w)
{
    DWORD start = 0, end = 0;
    ::SendMessageW(w, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return start;
}

} // namespace

TEST_F(HexWindowTest, HexLineEditTypesOverGroups)
{
    CEditHexLineCtrl edit;
    ASSERT_TRUE(edit.Create(m_parent, RECT{10, 10, 300, 34}, 200));
    edit.SetUInt32(0x200);
    EXPECT_EQ(Text(edit), L"00 02 00 00");
    EXPECT_EQ(::SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 11);
    EXPECT_TRUE(::GetWindowLongPtrW(edit, GWL_STYLE) & ES_UPPERCASE);
    ::SetFocus(edit);
    ::SendMessageW(edit, EM_SETSEL, 0, 0);
    ::SendMessageW(edit, WM_CHAR, L'1', 1);
    EXPECT_EQ(Text(edit), L"10 02 00 00");
    EXPECT_EQ(Caret(edit), 1u);
    EXPECT_EQ(edit.GetUInt32(), 0x210u);
    // On the blank between groups a digit lands in the next group.
    ::SendMessageW(edit, EM_SETSEL, 2, 2);
    ::SendMessageW(edit, WM_CHAR, L'f', 1);
    EXPECT_EQ(Text(edit), L"10 F2 00 00");
    // Backspace zeroes the previous digit; other keys change nothing.
    ::SendMessageW(edit, EM_SETSEL, 11, 11);
    ::SendMessageW(edit, WM_CHAR, VK_BACK, 1);
    EXPECT_EQ(Text(edit), L"10 F2 00 00");
    ::SendMessageW(edit, EM_SETSEL, 5, 5);
    ::SendMessageW(edit, WM_CHAR, VK_BACK, 1);
    EXPECT_EQ(Text(edit), L"10 F0 00 00");
    EXPECT_EQ(Caret(edit), 4u);
    ::SendMessageW(edit, WM_CHAR, L'x', 1);
    ::SendMessageW(edit, WM_CHAR, 22, 1); // Ctrl+V
    ::SendMessageW(edit, WM_KEYDOWN, VK_DELETE, 1);
    ::SendMessageW(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(Text(edit), L"10 F0 00 00");
    // Decimal: the number, with the number style.
    edit.SetHexMode(false);
    EXPECT_EQ(Text(edit), L"61456");
    EXPECT_TRUE(::GetWindowLongPtrW(edit, GWL_STYLE) & ES_NUMBER);
    EXPECT_EQ(::SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 10);
    ::SetWindowTextW(edit, L"300");
    EXPECT_EQ(edit.GetUInt8(), 44u);
    edit.SetHexMode(true);
    EXPECT_EQ(Text(edit), L"2C 01 00 00");

    // A byte string from a record and back, across a mode switch.
    hextest::Vec record({'N', 'O', ' ', 'N', 'A', 'M', 'E'});
    ASSERT_TRUE(edit.LoadBytes(record, 0, 7, false));
    EXPECT_FALSE(::GetWindowLongPtrW(edit, GWL_STYLE) & ES_UPPERCASE);
    edit.SetHexMode(false);
    EXPECT_EQ(Text(edit), L"NO NAME");
    edit.SetHexMode(true);
    hextest::Vec out(std::vector<uint8_t>(7, 0));
    ASSERT_TRUE(edit.StoreBytes(out.t, 0, 7));
    EXPECT_EQ(out.Back(), record.Back());
    // Losing the focus takes the text in.
    ::SetFocus(edit);
    ::SetWindowTextW(edit, L"41 42 43 44 45 46 47");
    ::SetFocus(m_parent);
    EXPECT_EQ(edit.Field().GetBuffer()[0], 0x41);
    edit.DestroyWindow();
}
