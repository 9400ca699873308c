#pragma once
// Window-side helpers shared by the views: menus built from the top, the
// string-table loader, the completion sound, image-list variants, the
// small window icon and the room a list's header text needs.
#include <windows.h>

#include <string>

// Menu builders insert each item at the top, so they add the items last first.
// Id 0 inserts a separator.
void InsertMenuItemFirst(HMENU menu, UINT id, const std::wstring& text);
void InsertCheckMenuItemFirst(HMENU menu, UINT id, const std::wstring& text, bool checked);
void InsertSubMenuFirst(HMENU menu, HMENU submenu, const std::wstring& caption);
// before: in front of the item with the reference id; otherwise right after
// it (nothing when there is none). Id 0 or an empty text: a separator.
void InsertMenuItemNear(HMENU menu, UINT id, const std::wstring& text, UINT referenceId, bool before);
bool MenuHasCommand(HMENU menu, UINT id);

// The string resource; empty when absent.
void LoadResString(std::wstring& text, UINT id);

// Plays a WAVE resource of the program synchronously when sounds are on.
void PlayResourceSound(UINT id);

// 16 bits per pixel or fewer, no shade blending, or WinPE: the 16-colour
// tool bars and masked image lists.
bool UseMaskedImageLists();

// The icon resource at 16 by 16 as the window's small icon.
void SetWindowSmallIcon(HWND window, UINT iconId);

// A list view's column width that shows the header's text whole: the
// width asked for, or wider (the text in the list's font and the header
// item's margins).
int ListColumnWidthFor(HWND list, const wchar_t* header, int width);
