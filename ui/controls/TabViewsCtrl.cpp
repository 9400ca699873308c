/*
 * Keeps several view windows behind one row of tabs and shows one at a time. m_records and the
 * tabs share the same order, so one index serves both, and m_current is the view on show.
 * Selecting takes the same path for code and user: TCN_SELCHANGE goes to the parent, and the
 * windows are swapped when it comes back to OnReflectedNotify. The optional close button sits on
 * the selected tab and reports a click as WM_COMMAND, on which that view is removed. Removing a
 * view hides its window and does not destroy it.
 */
#include "ui/controls/TabViewsCtrl.h"

#include "app/ExternalLib.h"
#include "framework/Gdi.h"
#include "ui/controls/HandlerHook.h"

#include <algorithm>

// ---- close button ----

void CTabCloseButton::DoPaint(HDC dc)
{
    CRect r = GetClientRect();
    bool themed = GetExternalLib().IsThemeActive();
    CBrush back(::CreateSolidBrush(themed ? RGB(255, 255, 255) : ::GetSysColor(COLOR_BTNFACE)));
    ::FillRect(dc, &r, back);
    if (m_pressed)
        ::DrawEdge(dc, &r, BDR_SUNKENINNER, BF_RECT);
    else if (m_hover)
        ::DrawEdge(dc, &r, BDR_RAISEDOUTER, BF_RECT | BF_FLAT);
    COLORREF colour = (m_pressed || m_hover) ? RGB(0, 0, 0) : RGB(0x80, 0x80, 0x80);
    CPen pen(::CreatePen(PS_SOLID, 2, colour));
    CSelectObject sel(dc, pen);
    // In a 16 by 16 button the cross runs between 4 and 12 on both axes.
    CRect c(r.left + 4, r.top + 4, r.right - 4, r.bottom - 4);
    ::MoveToEx(dc, c.left, c.top, nullptr);
    ::LineTo(dc, c.right, c.bottom);
    ::MoveToEx(dc, c.right, c.top, nullptr);
    ::LineTo(dc, c.left, c.bottom);
}

LRESULT CTabCloseButton::OnButtonDown(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CTabCloseButton::OnButtonDown");
    m_pressed = true;
    Invalidate();
    return 0;
}

LRESULT CTabCloseButton::OnButtonUp(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CTabCloseButton::OnButtonUp");
    // SendMessageW returns once the command has been carried out, and this window may be gone by
    // then, so the handle is tested before use. Invalidate only marks the area; the paint comes
    // later, when m_pressed is already false.
    if (m_pressed) {
        ::SendMessageW(GetParent(), WM_COMMAND, MAKEWPARAM(kId, kId), reinterpret_cast<LPARAM>(m_hWnd));
        if (::IsWindow(m_hWnd))
            Invalidate();
    }
    m_pressed = false;
    return 0;
}

LRESULT CTabCloseButton::OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CTabCloseButton::OnDrawItem");
    DoPaint(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->hDC);
    return TRUE;
}

LRESULT CTabCloseButton::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CTabCloseButton::OnPaint");
    CPaintDC dc(m_hWnd);
    DoPaint(dc);
    return 0;
}

// ---- tab views ----

HWND CTabViewsCtrl::Create(HWND parent, const RECT& rect, bool closeButton)
{
    m_hasClose = closeButton;
    // There is no WS_VISIBLE: the control stays hidden until InsertView shows it. TCS_FIXEDWIDTH
    // gives the tabs the one width that FitTabWidth works out.
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TCS_FOCUSNEVER | TCS_FORCELABELLEFT |
                  (closeButton ? TCS_FIXEDWIDTH : 0);
    HWND wnd = CWindowImpl<CTabViewsCtrl, CTabCtrl>::Create(parent, &rect, nullptr, style,
                                                            WS_EX_CONTROLPARENT | WS_EX_STATICEDGE);
    if (!wnd)
        return nullptr;
    SetFont(static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)));
    if (closeButton) {
        CRect r(0, 0, 16, 16);
        m_close.Create(m_hWnd, &r, nullptr, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 0, CTabCloseButton::kId);
    }
    return wnd;
}

std::wstring CTabViewsCtrl::TextOf(HWND view)
{
    wchar_t buf[256] = {};
    ::GetWindowTextW(view, buf, 256);
    return buf;
}

CRect CTabViewsCtrl::DisplayArea() const
{
    CRect r = GetClientRect();
    AdjustRect(false, r);
    return r;
}

bool CTabViewsCtrl::InsertView(HWND view, int image, uint32_t value)
{
    if (!IsWindow() || !::IsWindow(view))
        return false;
    // The record goes in before FitTabWidth runs, which measures the captions of the recorded
    // views. The view stays hidden until it is selected.
    m_records.push_back({view, image, value, std::wstring()});
    ::ShowWindow(view, SW_HIDE);
    ::SetWindowLongPtrW(view, GWL_STYLE, ::GetWindowLongPtrW(view, GWL_STYLE) | WS_TABSTOP);
    ::SetParent(view, m_hWnd);
    InsertItem(GetItemCount(), TextOf(view).c_str(), image);
    FitTabWidth();
    SizeView(view);
    // A new tab can change the display area, so the view on show is fitted again.
    SizeView(m_current);
    ShowWindow(SW_SHOW);
    return true;
}

int CTabViewsCtrl::FindViewIndex(HWND view) const
{
    if (!view)
        return -1;
    for (size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i].view == view)
            return static_cast<int>(i);
    return -1;
}

// The window stays a child of this control. The parent is told last, when tabs and records agree
// again.
bool CTabViewsCtrl::RemoveViewAt(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_records.size())
        return false;
    // Read before DeleteItem, which can change the control's selection.
    int selected = GetCurSel();
    DeleteItem(index);
    HWND view = m_records[static_cast<size_t>(index)].view;
    if (::IsWindow(view))
        ::ShowWindow(view, SW_HIDE);
    if (view == m_current)
        m_current = nullptr;
    m_records.erase(m_records.begin() + index);
    if (m_records.empty()) {
        ShowWindow(SW_HIDE);
        m_current = nullptr;
    } else if (index == selected) {
        // The left neighbour takes over: after 2 comes 1. Removing 0 selects the new 0, the former
        // right neighbour.
        SelectViewAt(index <= 1 ? 0 : index - 1);
    }
    ::SendMessageW(GetParent(), WM_PARENTNOTIFY, 16, 0);
    return true;
}

// Sends the parent one message for the whole lot and selects nothing in between.
void CTabViewsCtrl::RemoveAllViews()
{
    ShowWindow(SW_HIDE);
    DeleteAllItems();
    for (const ViewRecord& r : m_records)
        if (::IsWindow(r.view))
            ::ShowWindow(r.view, SW_HIDE);
    m_records.clear();
    m_current = nullptr;
    ::SendMessageW(GetParent(), WM_PARENTNOTIFY, 16, 0);
}

int CTabViewsCtrl::SelectView(HWND view)
{
    int index = FindViewIndex(view);
    return index < 0 ? -1 : SelectViewAt(index);
}

int CTabViewsCtrl::SelectViewAt(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_records.size())
        return -1;
    int previous = SetCurSel(index);
    // SetCurSel sends no TCN_SELCHANGE of its own, so it is sent here to start the swap of the
    // windows.
    NMHDR n{m_hWnd, static_cast<UINT_PTR>(GetDlgCtrlID()), static_cast<UINT>(TCN_SELCHANGE)};
    ::SendMessageW(GetParent(), WM_NOTIFY, n.idFrom, reinterpret_cast<LPARAM>(&n));
    return previous;
}

bool CTabViewsCtrl::GetViewAt(int index, ViewRecord& out) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_records.size())
        return false;
    out = m_records[static_cast<size_t>(index)];
    // The caption is read from the window at each call; the one in the stored record stays empty.
    out.caption = TextOf(out.view);
    return true;
}

void CTabViewsCtrl::UpdateCaption(HWND view)
{
    int index = FindViewIndex(view);
    if (index < 0)
        return;
    TCITEMW item{};
    std::wstring text = TextOf(view);
    item.mask = TCIF_TEXT;
    item.pszText = text.data();
    SendMessage(TCM_SETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    FitTabWidth();
    Invalidate();
}

// Gives the tabs the width of the widest caption plus 16 + 12 + 24 = 52, but at least 170: a
// caption of 100 pixels gives 170, one of 150 gives 202. Without a close button the tabs are not
// of fixed width and size themselves.
void CTabViewsCtrl::FitTabWidth()
{
    if (!m_hasClose)
        return;
    int widest = 0;
    {
        CClientDC dc(m_hWnd);
        // A fresh DC has the system font, so the control's own font is selected before measuring.
        CSelectObject font(dc, GetFont());
        for (const ViewRecord& r : m_records) {
            const std::wstring text = TextOf(r.view);
            SIZE size{};
            ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
            widest = std::max(widest, static_cast<int>(size.cx));
        }
    }
    // The image, the label's margins and the close button beside it.
    SetItemSize(std::max(170, widest + 16 + 12 + 24), 18);
    PlaceCloseButton();
}

void CTabViewsCtrl::PlaceCloseButton()
{
    const int sel = GetCurSel();
    RECT tab{};
    // The button is 16 wide, so it ends 2 pixels before the tab's right edge.
    if (m_hasClose && m_close.IsWindow() && sel >= 0 && GetItemRect(sel, tab))
        m_close.SetWindowPos(nullptr, tab.right - 18, tab.top + 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void CTabViewsCtrl::UpdateCaptionImage(HWND view, int image)
{
    int index = FindViewIndex(view);
    if (index < 0)
        return;
    m_records[static_cast<size_t>(index)].image = image;
    SetItem(index, TextOf(view).c_str(), image);
    FitTabWidth();
    Invalidate();
}

void CTabViewsCtrl::SizeView(HWND view)
{
    if (!view || !::IsWindow(view))
        return;
    // Moves without painting, then marks the view and its children once, so they redraw together
    // at the new size.
    CRect r = DisplayArea();
    ::MoveWindow(view, r.left, r.top, r.Width(), r.Height(), FALSE);
    ::RedrawWindow(view, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void CTabViewsCtrl::OnSelectionChanged()
{
    int sel = GetCurSel();
    if (sel < 0 || static_cast<size_t>(sel) >= m_records.size())
        return;
    HWND view = m_records[static_cast<size_t>(sel)].view;
    if (view == m_current)
        return;
    if (m_current && ::IsWindow(m_current))
        ::ShowWindow(m_current, SW_HIDE);
    // The view is sized while still hidden, so it does not first appear at an old size.
    m_current = view;
    SizeView(view);
    PlaceCloseButton();
    ::SetFocus(view);
    ::ShowWindow(view, SW_SHOW);
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

LRESULT CTabViewsCtrl::OnReflectedNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled)
{
    HandlerCheckpoint("CTabViewsCtrl::OnReflectedNotify");
    if (reinterpret_cast<const NMHDR*>(lParam)->code == static_cast<UINT>(TCN_SELCHANGE)) {
        OnSelectionChanged();
        return 0;
    }
    handled = FALSE;
    return 0;
}

LRESULT CTabViewsCtrl::OnSize(UINT, WPARAM, LPARAM, BOOL& handled)
{
    HandlerCheckpoint("CTabViewsCtrl::OnSize");
    // The tab control must lay out its tabs for the new size first, since DisplayArea asks it for
    // the space they leave.
    DefWindowProc();
    SizeView(m_current);
    handled = TRUE;
    return 0;
}

LRESULT CTabViewsCtrl::OnEraseBackground(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CTabViewsCtrl::OnEraseBackground");
    HDC dc = reinterpret_cast<HDC>(wParam);
    CRect client = GetClientRect();
    CRect display = DisplayArea();
    // The display area belongs to the view, so leaving it out avoids flicker. RestoreDC gives the
    // caller its clipping back.
    int saved = ::SaveDC(dc);
    ::ExcludeClipRect(dc, display.left, display.top, display.right, display.bottom);
    ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
    ::RestoreDC(dc, saved);
    return 1;
}

LRESULT CTabViewsCtrl::OnParentNotify(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    HandlerCheckpoint("CTabViewsCtrl::OnParentNotify");
    // A view that is being destroyed reports here while its handle is still known, so its tab and
    // record can go with it.
    if (LOWORD(wParam) == WM_DESTROY) {
        RemoveView(reinterpret_cast<HWND>(lParam));
        ::SendMessageW(GetParent(), WM_PARENTNOTIFY, wParam, lParam);
        return 0;
    }
    handled = FALSE;
    return 0;
}

LRESULT CTabViewsCtrl::OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    HandlerCheckpoint("CTabViewsCtrl::OnCommand");
    if (LOWORD(wParam) == CTabCloseButton::kId) {
        RemoveViewAt(GetCurSel());
        return 0;
    }
    // Other commands go to the view on show; handled false then lets them travel on as usual.
    if (m_current && ::IsWindow(m_current))
        ::SendMessageW(m_current, WM_COMMAND, wParam, lParam);
    handled = FALSE;
    return 0;
}

LRESULT CTabViewsCtrl::OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL& handled)
{
    HandlerCheckpoint("CTabViewsCtrl::OnDrawItem");
    const auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    // An owner-drawn button asks its parent to draw it, so the close button's request lands here.
    if (di->hwndItem == m_close.m_hWnd && m_close.IsWindow()) {
        m_close.DoPaint(di->hDC);
        return TRUE;
    }
    handled = FALSE;
    return 0;
}
