/*
 * Turns method calls into messages to the control behind the window handle and casts the answers
 * to the expected types. No tab data is stored here, so indices, texts and the selection are
 * whatever the control holds at the time of the call; a current selection of -1 means that no tab
 * is selected.
 */
#pragma once
// Thin wrappers over the common tab control and the button.
#include "framework/Window.h"

#include <windows.h>
#include <commctrl.h>

class CTabCtrl : public CWindow {
public:
    CTabCtrl(HWND wnd = nullptr) : CWindow(wnd) {}

    int GetItemCount() const { return static_cast<int>(SendMessage(TCM_GETITEMCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessage(TCM_GETCURSEL)); }
    int SetCurSel(int index) { return static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(index))); }
    int InsertItem(int index, const wchar_t* text, int image)
    {
        TCITEMW item{};
        // A negative image leaves the image field out of the mask, so the new tab gets none.
        item.mask = TCIF_TEXT | (image >= 0 ? TCIF_IMAGE : 0);
        item.pszText = const_cast<wchar_t*>(text);
        item.iImage = image;
        return static_cast<int>(SendMessage(TCM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
    }
    BOOL SetItem(int index, const wchar_t* text, int image)
    {
        TCITEMW item{};
        // Unlike in InsertItem, -1 is sent on, because it takes the tab's image away; -2 or lower
        // leaves the present image as it is.
        item.mask = TCIF_TEXT | (image >= -1 ? TCIF_IMAGE : 0);
        item.pszText = const_cast<wchar_t*>(text);
        item.iImage = image;
        return static_cast<BOOL>(SendMessage(TCM_SETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
    }
    std::wstring GetItemText(int index) const
    {
        // Zero-filled, so a failed query gives an empty string. The limit of 259 keeps the last
        // element free as a terminator, and longer text is cut.
        wchar_t buf[260] = {};
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = buf;
        item.cchTextMax = 259;
        SendMessage(TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
        return buf;
    }
    BOOL DeleteItem(int index) { return static_cast<BOOL>(SendMessage(TCM_DELETEITEM, static_cast<WPARAM>(index))); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(TCM_DELETEALLITEMS)); }
    BOOL GetItemRect(int index, RECT& r) const
    {
        return static_cast<BOOL>(SendMessage(TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)));
    }
    // The display area of a window rectangle (larger false) or the reverse.
    void AdjustRect(bool larger, RECT& r) const { SendMessage(TCM_ADJUSTRECT, larger, reinterpret_cast<LPARAM>(&r)); }
    void SetItemSize(int cx, int cy) { SendMessage(TCM_SETITEMSIZE, 0, MAKELPARAM(cx, cy)); }
};

class CButton : public CWindow {
public:
    CButton(HWND wnd = nullptr) : CWindow(wnd) {}
};
