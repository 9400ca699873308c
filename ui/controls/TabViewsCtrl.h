/*
 * Declares a tab control that keeps one record per hosted view and counts its views by those
 * records, plus the small self-drawn button that can sit on a tab. Calls that take a window handle
 * lead to those that take an index: AddView passes on to InsertView, and RemoveView looks the
 * window up and hands the result to RemoveViewAt. Both windows rely on their parent reflecting
 * notifications back to them.
 */
#pragma once
// CTabViewsCtrl: a tab control hosting view windows, one per tab; only the
// selected tab's view is visible and it fills the display area. An optional
// close button rides on the selected tab.
#include "framework/TabCtrl.h"
#include "framework/WindowImpl.h"
#include "ui/controls/MouseHover.h"

#include <string>
#include <vector>

// The hover base comes first in the message map, so it sees mouse messages before the button's own
// handlers do. A double click shares the handler of a single press, since the second click of a
// quick pair arrives as WM_LBUTTONDBLCLK rather than WM_LBUTTONDOWN.
class CTabCloseButton : public CWindowImpl<CTabCloseButton, CButton>, public WCL::CMouseHover<CTabCloseButton> {
public:
    DECLARE_WND_SUPERCLASS(L"KorvelisTabClose", L"BUTTON")
    static constexpr UINT kId = 0xE152;

    bool IsPressed() const { return m_pressed; }
    void OnMouseEnter() { Invalidate(); }
    void OnMouseLeave()
    {
        // Leaving cancels the press, and OnMouseEnter does not bring it back: a button held,
        // dragged off and back again no longer counts as pressed.
        m_pressed = false;
        Invalidate();
    }
    // Paints into any device context at the button's client size.
    void DoPaint(HDC dc);

    BEGIN_MSG_MAP(CTabCloseButton)
        CHAIN_MSG_MAP(WCL::CMouseHover<CTabCloseButton>)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnButtonDown)
        MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnButtonDown)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnButtonUp)
        MESSAGE_HANDLER(OCM_DRAWITEM, OnDrawItem)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
    END_MSG_MAP()

private:
    LRESULT OnButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnButtonUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    bool m_pressed = false;
};

class CTabViewsCtrl : public CWindowImpl<CTabViewsCtrl, CTabCtrl> {
public:
    DECLARE_WND_SUPERCLASS(L"KorvelisTabViews", WC_TABCONTROLW)

    struct ViewRecord {
        HWND view = nullptr;
        int image = -1;
        uint32_t value = 0;
        std::wstring caption;
    };

    HWND Create(HWND parent, const RECT& rect, bool closeButton);
    bool AddView(HWND view) { return InsertView(view, -1, 0); }
    bool InsertView(HWND view, int image, uint32_t value);
    // The looked-up index goes on unchecked, so RemoveViewAt has to cope with whatever
    // FindViewIndex returns for an unknown window.
    bool RemoveView(HWND view) { return RemoveViewAt(FindView(view)); }
    bool RemoveViewAt(int index);
    void RemoveAllViews();
    int SelectView(HWND view);
    int SelectViewAt(int index);
    int FindView(HWND view) const { return FindViewIndex(view); }
    int FindViewIndex(HWND view) const;
    bool GetViewAt(int index, ViewRecord& out) const;
    void UpdateCaption(HWND view);
    void UpdateCaptionImage(HWND view, int image);
    void SizeView(HWND view);

    HWND GetCurrentView() const { return m_current; }
    size_t GetViewCount() const { return m_records.size(); }
    CTabCloseButton& CloseButton() { return m_close; }

    BEGIN_MSG_MAP(CTabViewsCtrl)
        MESSAGE_HANDLER(OCM_NOTIFY, OnReflectedNotify)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
        MESSAGE_HANDLER(WM_PARENTNOTIFY, OnParentNotify)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(WM_DRAWITEM, OnDrawItem)
    END_MSG_MAP()

private:
    LRESULT OnReflectedNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnEraseBackground(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnParentNotify(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL& handled);
    void OnSelectionChanged();
    CRect DisplayArea() const;
    static std::wstring TextOf(HWND view);
    // Fixed-width tabs as wide as the longest caption with its image and
    // the close button; the button on the selected tab.
    void FitTabWidth();
    void PlaceCloseButton();

    CTabCloseButton m_close;
    // GetCurrentView returns this as it stands, without asking the tab control for its selection.
    HWND m_current = nullptr;
    bool m_hasClose = false;
    std::vector<ViewRecord> m_records;
};
