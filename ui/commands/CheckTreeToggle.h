#pragma once
// Check-box trees of the command dialogs: which item the user's click or
// Space toggles. The tree toggles the box itself after its notification,
// so the dialogs act on the item once that is done (a posted message).
#include <windows.h>
#include <windowsx.h>
#include <commctrl.h>

// The item whose check box the click of the current message hit, or null.
inline HTREEITEM ClickedCheckBoxItem(HWND tree)
{
    TVHITTESTINFO hit{};
    const DWORD pos = ::GetMessagePos();
    hit.pt = {GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
    ::ScreenToClient(tree, &hit.pt);
    HTREEITEM item = TreeView_HitTest(tree, &hit);
    return item && (hit.flags & TVHT_ONITEMSTATEICON) ? item : nullptr;
}

// The selected item when the key of a TVN_KEYDOWN is Space, or null.
inline HTREEITEM SpaceToggledItem(HWND tree, const NMHDR* header)
{
    const auto* key = reinterpret_cast<const NMTVKEYDOWN*>(header);
    return key->wVKey == VK_SPACE ? TreeView_GetSelection(tree) : nullptr;
}
