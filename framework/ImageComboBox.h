/*
 * Wraps a ComboBoxEx window: rows go in and come out as COMBOBOXEXITEMW records through CBEM_
 * messages, while count and selection use the ordinary CB_ messages. Create makes the window or
 * the constructor takes an existing one; the other methods need that handle. The prompt is the one
 * thing stored here, the rows live in the control.
 */
#pragma once
// CImageComboBox: the system's combo box with images (ComboBoxEx), a
// drop-down list whose rows carry an image and an item data value.
#include "framework/Window.h"

#include <commctrl.h>

#include <string>

class CImageComboBox : public CWindow {
public:
    CImageComboBox(HWND wnd = nullptr) : CWindow(wnd) {}

    // For a combo box the height of the rectangle includes the dropped-down list, so it must be
    // taller than the closed field.
    HWND Create(HWND parent, const RECT& rect, UINT id, DWORD style = CBS_DROPDOWNLIST)
    {
        m_hWnd = ::CreateWindowExW(0, WC_COMBOBOXEXW, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | style, rect.left,
                                   rect.top, rect.right - rect.left, rect.bottom - rect.top, parent,
                                   reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), ::GetModuleHandleW(nullptr),
                                   nullptr);
        return m_hWnd;
    }
    // The wrapper does not take ownership: it never destroys the list, which has to outlive its
    // use by the control.
    void SetImageList(HIMAGELIST images) { SendMessage(CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images)); }
    // Appends a row; its index, or -1.
    int AddItem(const std::wstring& text, int image, int selectedImage, LPARAM data)
    {
        COMBOBOXEXITEMW item{};
        item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_LPARAM;
        // Index -1 tells the control to append at the end.
        item.iItem = -1;
        item.pszText = const_cast<wchar_t*>(text.c_str());
        item.iImage = image;
        item.iSelectedImage = selectedImage;
        item.lParam = data;
        return static_cast<int>(SendMessage(CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    }
    int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
    // Gives -1 (CB_ERR) while no row is chosen; passing -1 to SetCurSel clears the choice.
    int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
    int SetCurSel(int index) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index))); }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    LPARAM GetItemData(int index) const
    {
        COMBOBOXEXITEMW item{};
        item.mask = CBEIF_LPARAM;
        item.iItem = index;
        // A failed query gives 0, the same as a row whose data is 0.
        return SendMessage(CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) ? item.lParam : 0;
    }
    std::wstring GetItemText(int index) const
    {
        // Holds 259 characters and the terminator; longer text is cut.
        wchar_t text[260] = {};
        COMBOBOXEXITEMW item{};
        item.mask = CBEIF_TEXT;
        item.iItem = index;
        item.pszText = text;
        item.cchTextMax = 260;
        return SendMessage(CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) ? std::wstring(text) : std::wstring();
    }
    // The text shown while no row is chosen.
    void SetPrompt(const std::wstring& text)
    {
        m_prompt = text;
        // The cue banner is a message of the plain combo box, so it goes to the inner control that
        // ComboBoxEx wraps. Without that control only m_prompt changes.
        HWND combo = reinterpret_cast<HWND>(SendMessage(CBEM_GETCOMBOCONTROL));
        if (combo)
            ::SendMessageW(combo, CB_SETCUEBANNER, 0, reinterpret_cast<LPARAM>(m_prompt.c_str()));
    }
    const std::wstring& GetPrompt() const { return m_prompt; }

private:
    std::wstring m_prompt;
};
