#pragma once
// CCommandBarCtrl: a tool bar that stands in for a window's menu bar. It
// shows one button per popup of the menu; a click, F10 or Alt alone, or
// Alt with a popup's mnemonic opens that popup below its button, and the
// Left and Right keys (or the mouse moving onto another button) go on to
// the neighbouring popup. The popups' commands go to the owner window as
// ordinary menu commands, and their WM_INITMENUPOPUP too.
//
// The bar paints its own background: a flat tool bar leaves it to its
// parent, and a frame whose client view covers it paints none, so a title
// drawn pressed or hot would keep its box once the menu closed. While a
// menu is open its title alone is marked; once the menus close, the mark
// follows the pointer (the menu held the mouse meanwhile, so the tool bar's
// own tracking may never see the pointer leave the title clicked).
//
// The owner calls OnParentNotify for its WM_NOTIFY, OnMenuSelect for its
// WM_MENUSELECT and PreTranslateMessage from its message filter.
#include "framework/Window.h"

#include <commctrl.h>

#include <string>
#include <utility>
#include <vector>

class CCommandBarCtrl : public CWindow {
public:
    // Button ids: kFirstButtonId + the popup's position.
    static constexpr UINT kFirstButtonId = 0xE000;

    CCommandBarCtrl() = default;
    ~CCommandBarCtrl();
    CCommandBarCtrl(const CCommandBarCtrl&) = delete;
    CCommandBarCtrl& operator=(const CCommandBarCtrl&) = delete;

    // A child tool bar (list and flat styles, no divider, no resize, no
    // parent alignment) of the owner.
    HWND Create(HWND owner, UINT id);
    // One button per popup of the menu. The menu stays the caller's.
    bool AttachMenu(HMENU menu);
    HMENU GetMenu() const { return m_menu; }
    // Gives the menu items of the commands listed in a tool-bar resource
    // (type 241, with a bitmap of the same id whose images stand side by
    // side, `mask` showing through) their images. False when either is
    // missing or damaged; the menu then shows no images.
    bool LoadImages(UINT toolBarId, COLORREF mask);
    // The image the command's items show (null: none).
    HBITMAP GetCommandImage(UINT command) const;
    // The command's items show a copy of the image at that place of the
    // loaded strip (replacing the one they had); false when there is none.
    bool SetCommandImage(UINT command, size_t imageIndex);

    int GetButtonCount() const { return static_cast<int>(SendMessage(TB_BUTTONCOUNT)); }
    std::wstring GetButtonText(int index) const;
    // The height the bar wants at its width.
    int GetIdealHeight() const;

    // Opens popup `index` and whatever the user moves on to; returns when
    // the menus are closed.
    void OpenPopup(int index);
    // The popup open now (-1: none).
    int GetOpenPopup() const { return m_open; }

    // Tracks any popup for the owner; with TPM_RETURNCMD the chosen id.
    UINT TrackPopupMenu(HMENU menu, UINT flags, int x, int y);

    bool OnParentNotify(const NMHDR* header, LRESULT& result);
    void OnMenuSelect(WPARAM wParam, LPARAM lParam);
    // Alt, F10 and mnemonics for messages of the owner and its children.
    BOOL PreTranslateMessage(MSG* msg);

    // The popup whose mnemonic is the character (-1: none).
    int FindMnemonic(wchar_t ch) const;

private:
    void ApplyImages(HMENU menu);
    void FreeImages();
    static LRESULT CALLBACK MenuHook(int code, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK BarProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                    DWORD_PTR self);
    bool OnMenuMessage(const MSG& msg);
    void SwitchTo(int index);
    // The hot-tracking mark on the title under the pointer, or on none.
    void MarkTitleUnderPointer();

    HWND m_owner = nullptr;
    HMENU m_menu = nullptr;
    std::vector<std::wstring> m_captions;
    int m_open = -1;
    int m_next = -1;
    HMENU m_selectedMenu = nullptr;  // the menu of the item selected last
    bool m_selectedIsPopup = false;  // that item opens a submenu
    bool m_altAlone = false;
    HHOOK m_hook = nullptr;
    std::vector<std::pair<UINT, HBITMAP>> m_images; // owned
};
