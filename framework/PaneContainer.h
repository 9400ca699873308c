#pragma once
// A pane container: a title strip above one client window, with an
// optional close button at the strip's right end. The close button sends
// WM_COMMAND ID_PANE_CLOSE (0xE152) to the container's parent; commands and
// notifications of the client go on to the parent as well.
#include "framework/Gdi.h"
#include "framework/WindowImpl.h"

#include <string>

// SetPaneContainerExtendedStyle: no close button.
constexpr DWORD PANECNT_NOCLOSEBUTTON = 0x1;

class CPaneContainer : public CWindowImpl<CPaneContainer> {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisPaneContainer", CS_DBLCLKS, COLOR_BTNFACE)
    static constexpr UINT kCloseCommand = 0xE152;

    HWND Create(HWND parent, const std::wstring& title);
    void SetTitle(const std::wstring& title);
    const std::wstring& GetTitle() const { return m_title; }
    HWND SetClient(HWND client);
    HWND GetClient() const { return m_client; }
    void SetPaneContainerExtendedStyle(DWORD style);
    DWORD GetPaneContainerExtendedStyle() const { return m_style; }
    // The title strip's height and the close button's rectangle (empty
    // without one), in client coordinates.
    int GetTitleHeight() const;
    CRect GetCloseButtonRect() const;
    void UpdateLayout();

    BEGIN_MSG_MAP(CPaneContainer)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
        MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
        MESSAGE_HANDLER(WM_COMMAND, OnForward)
        MESSAGE_HANDLER(WM_NOTIFY, OnForward)
    END_MSG_MAP()

private:
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
    LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnForward(UINT, WPARAM, LPARAM, BOOL&);

    std::wstring m_title;
    HWND m_client = nullptr;
    DWORD m_style = 0;
};
