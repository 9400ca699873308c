// Menus built from the top, the program's sounds and icons.
#include "app/Resource.h"
#include "app/SystemMode.h"
#include "tests/app_shell/ShellTestEnv.h"
#include "ui/controls/ShellUtilities.h"

namespace {

// Checks how menus are put together, that the two sound resources load and that a window takes a
// small icon. Items turns the top level of a menu into strings, read back by position through the
// Windows menu API, so one comparison covers order, ids, texts and check marks. A separator
// becomes "-", a submenu ">" with its text, a command its id and text, plus " [x]" when checked.
// Submenus are not entered.
std::vector<std::wstring> Items(HMENU menu)
{
    std::vector<std::wstring> out;
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        wchar_t text[128] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING | MIIM_STATE | MIIM_SUBMENU;
        info.dwTypeData = text;
        // One less than the array holds, so the zero at its end stays.
        info.cch = 127;
        ::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        if (info.fType & MFT_SEPARATOR)
            out.push_back(L"-");
        else if (info.hSubMenu)
            out.push_back(std::wstring(L">") + text);
        else
            out.push_back(std::to_wstring(info.wID) + L" " + text + ((info.fState & MFS_CHECKED) ? L" [x]" : L""));
    }
    return out;
}

TEST(ShellUtilities, MenusAreBuiltFromTheTop)
{
    HMENU menu = ::CreatePopupMenu();
    // Each call puts its item at the top, so the finished menu reads in reverse order of the
    // calls; id 0 gives a separator and its text is dropped.
    InsertMenuItemFirst(menu, 3, L"Third");
    InsertMenuItemFirst(menu, 0, L"ignored");
    InsertCheckMenuItemFirst(menu, 2, L"Second", true);
    InsertMenuItemFirst(menu, 1, L"First");
    HMENU sub = ::CreatePopupMenu();
    InsertMenuItemFirst(sub, 9, L"Inner");
    InsertSubMenuFirst(menu, sub, L"More");
    EXPECT_EQ(Items(menu), (std::vector<std::wstring>{L">More", L"1 First", L"2 Second [x]", L"-", L"3 Third"}));

    InsertMenuItemNear(menu, 4, L"Before two", 2, true);
    InsertMenuItemNear(menu, 5, L"After two", 2, false);
    // No item has id 77, and the list below shows that nothing is inserted then.
    InsertMenuItemNear(menu, 6, L"Nowhere", 77, false);
    InsertMenuItemNear(menu, 0, L"", 3, false);
    EXPECT_EQ(Items(menu), (std::vector<std::wstring>{L">More", L"1 First", L"4 Before two", L"2 Second [x]",
                                                      L"5 After two", L"-", L"3 Third", L"-"}));
    EXPECT_TRUE(MenuHasCommand(menu, 5));
    EXPECT_FALSE(MenuHasCommand(menu, 9)); // only in the submenu
    ::DestroyMenu(menu);
}

TEST(ShellUtilities, SoundsAndIconsOfTheProgram)
{
    for (int id : {IDR_WAVE_DONE, IDR_WAVE_READY}) {
        HRSRC wave = ::FindResourceW(nullptr, MAKEINTRESOURCEW(id), L"WAVE");
        ASSERT_NE(wave, nullptr) << id;
        HGLOBAL data = ::LoadResource(nullptr, wave);
        const char* bytes = static_cast<const char*>(::LockResource(data));
        ASSERT_NE(bytes, nullptr);
        // A RIFF header is four letters, a four-byte size, then the form type at offset 8.
        EXPECT_EQ(std::string(bytes, 4), "RIFF");
        EXPECT_EQ(std::string(bytes + 8, 4), "WAVE");
    }
    // Silent when sounds are off; with them on it returns once played (or
    // at once where there is no sound device).
    SetSoundEnabled(false);
    PlayResourceSound(IDR_WAVE_DONE);
    SetSoundEnabled(true);
    PlayResourceSound(IDR_WAVE_DONE);

    HWND wnd = ::CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // The plain window starts without an icon, so the nonzero answer further down comes from
    // SetWindowSmallIcon.
    EXPECT_EQ(::SendMessageW(wnd, WM_GETICON, ICON_SMALL, 0), 0);
    SetWindowSmallIcon(wnd, IDI_COMPLETED);
    EXPECT_NE(::SendMessageW(wnd, WM_GETICON, ICON_SMALL, 0), 0);
    ::DestroyWindow(wnd);
    EXPECT_FALSE(IsWinPEMode());
}

} // namespace
