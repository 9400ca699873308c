/*
 * Gives typed methods to the LVM_ messages of a list view window and keeps no data beside the
 * handle. In owner-data use the caller creates the window, inserts columns and sets the row count;
 * cell contents stay with the parent, which the control asks when it needs them. After a change to
 * the data the caller therefore has to request a redraw.
 */
#pragma once
// The system list view, as the views use it: report view with owner data
// (the list asks its parent for each cell through LVN_GETDISPINFO).
#include "framework/Window.h"

#include <commctrl.h>

#include <string>

class CListViewCtrl : public CWindow {
public:
    CListViewCtrl(HWND wnd = nullptr) : CWindow(wnd) {}

    HWND Create(HWND parent, const RECT* rect, DWORD style, DWORD exStyle = 0, UINT_PTR id = 0)
    {
        return CWindow::Create(WC_LISTVIEWW, parent, rect, nullptr, style, exStyle, id);
    }
    // Only the bits in mask change; a mask of 0 applies style as a whole.
    DWORD SetExtendedListViewStyle(DWORD mask, DWORD style)
    {
        return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, mask, style));
    }
    int InsertColumn(int index, const std::wstring& header, int width, int format = LVCFMT_LEFT)
    {
        LVCOLUMNW col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        col.fmt = format;
        col.cx = width;
        col.pszText = const_cast<wchar_t*>(header.c_str());
        // Ties the column to the subitem of the same number, the one the parent is asked for.
        col.iSubItem = index;
        return static_cast<int>(SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&col)));
    }
    BOOL SetColumnWidth(int column, int width)
    {
        return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(width, 0)));
    }
    int GetColumnWidth(int column) const { return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column))); }
    // Owner data: only the count is kept by the list.
    BOOL SetItemCountEx(int count, DWORD flags = LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL)
    {
        return static_cast<BOOL>(SendMessage(LVM_SETITEMCOUNT, static_cast<WPARAM>(count), flags));
    }
    int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
    // Returns the list set before. The control destroys its image lists along with itself unless
    // it has the LVS_SHAREIMAGELISTS style, so ownership depends on how it was created.
    HIMAGELIST SetImageList(HIMAGELIST list, int which)
    {
        return reinterpret_cast<HIMAGELIST>(SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(list)));
    }
    HIMAGELIST GetImageList(int which) const
    {
        return reinterpret_cast<HIMAGELIST>(SendMessage(LVM_GETIMAGELIST, static_cast<WPARAM>(which)));
    }
    // Both ends are included. The rows are only marked for repainting; they are drawn with the
    // next WM_PAINT.
    BOOL RedrawItems(int first, int last) { return static_cast<BOOL>(SendMessage(LVM_REDRAWITEMS, static_cast<WPARAM>(first), last)); }
    // The text of a cell as the list would show it (asks the owner).
    std::wstring GetItemText(int item, int subItem) const
    {
        // Text beyond 1023 characters is cut. The buffer starts zeroed, so an unanswered query
        // gives an empty string.
        wchar_t buf[1024] = {};
        LVITEMW it{};
        it.iSubItem = subItem;
        it.pszText = buf;
        it.cchTextMax = static_cast<int>(sizeof buf / sizeof buf[0]);
        SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
        return buf;
    }
    int GetItemImage(int item) const
    {
        LVITEMW it{};
        it.mask = LVIF_IMAGE;
        it.iItem = item;
        // Set beforehand so that a failed query returns -1 rather than image 0.
        it.iImage = -1;
        SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
        return it.iImage;
    }
};
