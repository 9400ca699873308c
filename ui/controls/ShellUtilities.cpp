/*
 * Win32 helpers that hold no state of their own. The menu inserters all go through InsertText,
 * which makes a submenu, a separator or a command from the arguments it gets. Strings, sounds and
 * icons come from the resource instance of g_Module. The rest ask the screen or a list view for
 * the figures that decide image lists and column widths.
 */
#include "ui/controls/ShellUtilities.h"

#include "app/SystemMode.h"
#include "framework/AppModule.h"

#include <commctrl.h>
#include <mmsystem.h>

#include <vector>

namespace {

void InsertText(HMENU menu, UINT position, bool byPosition, UINT id, const std::wstring& text, UINT extraState,
                HMENU submenu)
{
    std::vector<wchar_t> copy(text.begin(), text.end());
    copy.push_back(L'\0');
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    // Tested first, because InsertSubMenuFirst passes id 0, which would otherwise make a
    // separator.
    if (submenu) {
        item.fMask = MIIM_SUBMENU | MIIM_STRING;
        item.hSubMenu = submenu;
        item.dwTypeData = copy.data();
    } else if (id == 0 || text.empty()) {
        item.fMask = MIIM_FTYPE;
        item.fType = MFT_SEPARATOR;
    } else {
        item.fMask = MIIM_ID | MIIM_STRING | MIIM_STATE;
        item.wID = id;
        item.fState = extraState;
        item.dwTypeData = copy.data();
    }
    ::InsertMenuItemW(menu, position, byPosition ? TRUE : FALSE, &item);
}

} // namespace

void InsertMenuItemFirst(HMENU menu, UINT id, const std::wstring& text)
{
    InsertText(menu, 0, true, id, id == 0 ? std::wstring() : text, 0, nullptr);
}

void InsertCheckMenuItemFirst(HMENU menu, UINT id, const std::wstring& text, bool checked)
{
    InsertText(menu, 0, true, id, id == 0 ? std::wstring() : text, checked ? MFS_CHECKED : 0, nullptr);
}

void InsertSubMenuFirst(HMENU menu, HMENU submenu, const std::wstring& caption)
{
    InsertText(menu, 0, true, 0, caption, 0, submenu);
}

// Only the first match at the menu's top level counts. With the reference at position 2, before
// inserts at 2 and pushes the reference to 3; otherwise the new item goes in at 3.
void InsertMenuItemNear(HMENU menu, UINT id, const std::wstring& text, UINT referenceId, bool before)
{
    int count = ::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        if (::GetMenuItemID(menu, i) != referenceId)
            continue;
        InsertText(menu, static_cast<UINT>(before ? i : i + 1), true, id, text, 0, nullptr);
        return;
    }
}

// Looks at the menu's own items only; a command inside a submenu is not found.
bool MenuHasCommand(HMENU menu, UINT id)
{
    int count = ::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i)
        if (::GetMenuItemID(menu, i) == id)
            return true;
    return false;
}

void LoadResString(std::wstring& text, UINT id)
{
    const wchar_t* p = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the resource itself. That text need
    // not end in a zero, so the returned length bounds the copy.
    int n = ::LoadStringW(g_Module.GetResourceInstance(), id, reinterpret_cast<LPWSTR>(&p), 0);
    text = n > 0 && p ? std::wstring(p, static_cast<size_t>(n)) : std::wstring();
}

void PlayResourceSound(UINT id)
{
    if (!IsSoundEnabled())
        return;
    ::PlaySoundW(MAKEINTRESOURCEW(id), g_Module.GetResourceInstance(), SND_RESOURCE | SND_SYNC | SND_NODEFAULT);
}

bool UseMaskedImageLists()
{
    HDC screen = ::GetDC(nullptr);
    int bits = screen ? ::GetDeviceCaps(screen, BITSPIXEL) * ::GetDeviceCaps(screen, PLANES) : 0;
    int blend = screen ? ::GetDeviceCaps(screen, SHADEBLENDCAPS) : 0;
    if (screen)
        ::ReleaseDC(nullptr, screen);
    // Without a screen DC bits is 0, so the answer is true.
    if (bits <= 16 || blend == SB_NONE)
        return true;
    return IsWinPEMode();
}

void SetWindowSmallIcon(HWND window, UINT iconId)
{
    // LR_SHARED leaves the icon to the system, so it must not be destroyed here.
    HICON icon = static_cast<HICON>(
        ::LoadImageW(g_Module.GetResourceInstance(), MAKEINTRESOURCEW(iconId), IMAGE_ICON, 16, 16, LR_SHARED));
    if (icon)
        ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

// A text of 90 pixels needs 90 + 16 = 106: a width of 100 becomes 106, one of 120 stays.
int ListColumnWidthFor(HWND list, const wchar_t* header, int width)
{
    constexpr int kHeaderMargins = 16;
    const int text =
        list && header ? static_cast<int>(::SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(header)))
                       : 0;
    return text > 0 && text + kHeaderMargins > width ? text + kHeaderMargins : width;
}
