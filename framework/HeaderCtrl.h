/*
 * Turns calls into HDM_ messages to the header window held by CWindow and keeps no state of its
 * own. In an HDITEMW the mask says which fields a message reads or writes, so each method sets it
 * to just what it needs.
 */
#pragma once
// Thin wrapper over the common header control: columns, widths, sort arrows.
#include "framework/Window.h"

#include <windows.h>
#include <commctrl.h>

class CHeaderCtrl : public CWindow {
public:
    CHeaderCtrl(HWND wnd = nullptr) : CWindow(wnd) {}

    int GetItemCount() const { return static_cast<int>(SendMessage(HDM_GETITEMCOUNT)); }
    int InsertItem(int index, const HDITEMW& item)
    {
        // The control answers with the new item's index, or -1 on failure.
        return static_cast<int>(SendMessage(HDM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
    }
    BOOL DeleteItem(int index) { return static_cast<BOOL>(SendMessage(HDM_DELETEITEM, static_cast<WPARAM>(index))); }
    BOOL GetItemRect(int index, RECT& r) const
    {
        return static_cast<BOOL>(SendMessage(HDM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)));
    }
    int GetItemWidth(int index) const
    {
        HDITEMW item{};
        item.mask = HDI_WIDTH;
        // A failed query gives 0, which a caller cannot tell from a column of zero width.
        if (!SendMessage(HDM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)))
            return 0;
        return item.cxy;
    }
    BOOL SetItemWidth(int index, int width)
    {
        HDITEMW item{};
        item.mask = HDI_WIDTH;
        item.cxy = width;
        return static_cast<BOOL>(SendMessage(HDM_SETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
    }
    // -1 none, 0 ascending, 1 descending.
    void SetSortArrow(int index, int direction)
    {
        // The format is read first and written back whole, so that alignment and the other format
        // bits survive. Both arrows are cleared before one is set, since a column shows one
        // direction at a time; a direction other than 0 or 1 leaves none.
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        if (!SendMessage(HDM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)))
            return;
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (direction == 0)
            item.fmt |= HDF_SORTUP;
        else if (direction == 1)
            item.fmt |= HDF_SORTDOWN;
        SendMessage(HDM_SETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    }
};
