/*
 * Turns calls into tree-view messages, with items named by the control's own HTREEITEM handles; no
 * tree data is kept here. A walk starts with GetRootItem and goes on through GetNextItem with
 * codes such as TVGN_CHILD and TVGN_NEXT until null comes back.
 */
#pragma once
// Thin wrapper over the common tree-view control.
#include "framework/Window.h"

#include <windows.h>
#include <commctrl.h>

#include <string>

class CTreeViewCtrl : public CWindow {
public:
    CTreeViewCtrl(HWND wnd = nullptr) : CWindow(wnd) {}

    HTREEITEM InsertItem(const wchar_t* text, HTREEITEM parent, HTREEITEM after, LPARAM data)
    {
        TVINSERTSTRUCTW ins{};
        ins.hParent = parent;
        ins.hInsertAfter = after;
        // Only text and data are given, so images and state start at the control's defaults. The
        // data is what GetItemData returns later.
        ins.item.mask = TVIF_TEXT | TVIF_PARAM;
        ins.item.pszText = const_cast<wchar_t*>(text);
        ins.item.lParam = data;
        return reinterpret_cast<HTREEITEM>(SendMessage(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
    }
    // Deleting TVI_ROOT removes the whole tree in one message.
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT))); }
    BOOL Expand(HTREEITEM item, UINT code = TVE_EXPAND)
    {
        return static_cast<BOOL>(SendMessage(TVM_EXPAND, code, reinterpret_cast<LPARAM>(item)));
    }
    BOOL EnsureVisible(HTREEITEM item) { return static_cast<BOOL>(SendMessage(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item))); }
    UINT GetCount() const { return static_cast<UINT>(SendMessage(TVM_GETCOUNT)); }
    HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
    HTREEITEM GetNextItem(HTREEITEM item, UINT code) const
    {
        return reinterpret_cast<HTREEITEM>(SendMessage(TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
    }
    UINT GetItemState(HTREEITEM item, UINT mask) const
    {
        return static_cast<UINT>(SendMessage(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), mask));
    }
    LPARAM GetItemData(HTREEITEM item) const
    {
        TVITEMW tv{};
        tv.mask = TVIF_PARAM;
        tv.hItem = item;
        SendMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
        // The structure was zeroed, so a failed query returns 0, the same as an item whose data is
        // 0.
        return tv.lParam;
    }
    std::wstring GetItemText(HTREEITEM item) const
    {
        // Zero-filled, so a failed query gives an empty string; text beyond 299 characters is cut.
        wchar_t text[300] = {};
        TVITEMW tv{};
        tv.mask = TVIF_TEXT | TVIF_HANDLE;
        tv.hItem = item;
        tv.pszText = text;
        tv.cchTextMax = static_cast<int>(sizeof text / sizeof text[0]);
        SendMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
        return text;
    }
    // The label's rectangle (textOnly) or the whole row's; false when the item is not shown.
    BOOL GetItemRect(HTREEITEM item, RECT& r, BOOL textOnly) const
    {
        *reinterpret_cast<HTREEITEM*>(&r) = item;
        // The message reads the item's handle from the start of the rectangle and then writes the
        // result over it, so r is both input and output. After a false result r does not hold
        // usable coordinates.
        return static_cast<BOOL>(SendMessage(TVM_GETITEMRECT, textOnly, reinterpret_cast<LPARAM>(&r)));
    }
};
