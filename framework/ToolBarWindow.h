/*
 * Wraps the tool bar, combo box and list box controls as message calls on a window handle.
 * CreateWithButtons is the one method with a fixed sequence: it creates the window, sets the
 * structure and image sizes, then adds images and buttons, and last lets the control size itself.
 * The other methods can be used on a handle passed to the constructor as well, since the classes
 * add no data of their own.
 */
#pragma once
// Thin wrapper over the common tool bar: buttons from a table, a bitmap of
// side-by-side images, image lists and tooltips.
#include "framework/Window.h"

#include <windows.h>
#include <commctrl.h>

#include <vector>

class CToolBarWindow : public CWindow {
public:
    CToolBarWindow(HWND wnd = nullptr) : CWindow(wnd) {}

    // A tool bar child of parent with the buttons, images of cx by cy from
    // the bitmap resource (none when it is missing).
    HWND CreateWithButtons(HWND parent, DWORD style, UINT id, UINT bitmapId, int images, int cx, int cy,
                           const std::vector<TBBUTTON>& buttons)
    {
        // Created with no size; the TB_AUTOSIZE at the end lets the control work one out once its
        // buttons are known.
        HWND wnd = ::CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr, style, 0, 0, 0, 0, parent,
                                     reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), ::GetModuleHandleW(nullptr),
                                     nullptr);
        if (!wnd)
            return nullptr;
        // Set before the messages below, which go to this handle. When creation fails, the handle
        // held before stays in place.
        m_hWnd = wnd;
        // Tells the control which size of TBBUTTON the caller uses; it has to come before buttons
        // are added.
        SendMessage(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON));
        // The image size must be known before TB_ADDBITMAP, which cuts the bitmap into images by
        // it.
        SendMessage(TB_SETBITMAPSIZE, 0, MAKELPARAM(cx, cy));
        // The extra 7 pixels each way leave room for the button's edges: 16 by 16 images give 23
        // by 23 buttons.
        SendMessage(TB_SETBUTTONSIZE, 0, MAKELPARAM(cx + 7, cy + 7));
        // An id of 0 or a missing resource only skips the images; the buttons are still added and
        // the window is returned.
        if (bitmapId && ::FindResourceW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(bitmapId), RT_BITMAP)) {
            TBADDBITMAP add{::GetModuleHandleW(nullptr), bitmapId};
            SendMessage(TB_ADDBITMAP, static_cast<WPARAM>(images), reinterpret_cast<LPARAM>(&add));
        }
        if (!buttons.empty())
            SendMessage(TB_ADDBUTTONSW, buttons.size(), reinterpret_cast<LPARAM>(buttons.data()));
        SendMessage(TB_AUTOSIZE);
        return wnd;
    }
    int GetButtonCount() const { return static_cast<int>(SendMessage(TB_BUTTONCOUNT)); }
    bool GetButton(int index, TBBUTTON& b) const
    {
        return SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&b)) != 0;
    }
    BOOL HideButton(int command, bool hide) { return static_cast<BOOL>(SendMessage(TB_HIDEBUTTON, static_cast<WPARAM>(command), MAKELPARAM(hide, 0))); }
    // Returns the list set before, or null. The tool bar does not destroy image lists, so both the
    // old and the new one stay the caller's to free.
    HIMAGELIST SetImageList(HIMAGELIST list) { return reinterpret_cast<HIMAGELIST>(SendMessage(TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list))); }
    HIMAGELIST SetDisabledImageList(HIMAGELIST list) { return reinterpret_cast<HIMAGELIST>(SendMessage(TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(list))); }
    void SetExtendedStyle(DWORD style) { SendMessage(TB_SETEXTENDEDSTYLE, 0, style); }
    SIZE GetMaxSize() const
    {
        SIZE s{0, 0};
        SendMessage(TB_GETMAXSIZE, 0, reinterpret_cast<LPARAM>(&s));
        return s;
    }
};

class CComboBox : public CWindow {
public:
    CComboBox(HWND wnd = nullptr) : CWindow(wnd) {}
    int AddString(const wchar_t* s) { return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s))); }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
    // An index of -1 clears the selection, and the control answers -1 then too, so that result
    // alone does not mean failure.
    int SetCurSel(int i) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(i))); }
};

class CListBox : public CWindow {
public:
    CListBox(HWND wnd = nullptr) : CWindow(wnd) {}
    int AddString(const wchar_t* s) { return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s))); }
    // Puts the string at i even in a sorted list box, where AddString would sort it in; -1 appends
    // it.
    int InsertString(int i, const wchar_t* s)
    {
        return static_cast<int>(SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s)));
    }
    int DeleteString(int i) { return static_cast<int>(SendMessage(LB_DELETESTRING, static_cast<WPARAM>(i))); }
    void ResetContent() { SendMessage(LB_RESETCONTENT); }
    int GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessage(LB_GETCURSEL)); }
    int SetCurSel(int i) { return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(i))); }
    // Stored data of -1 cannot be told from the failure answer LB_ERR.
    LPARAM GetItemData(int i) const { return static_cast<LPARAM>(SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(i))); }
    void SetItemData(int i, LPARAM d) { SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(i), d); }
};
