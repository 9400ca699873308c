/*
 * Stacks the disk bars as equal rows in a scrolling window and moves the current row and the
 * keyboard focus among them. AddBar, OnCreate and OnSize lead to UpdateLayout, which places the
 * bars by index and derives the scroll size from their count. The current row is held twice, as
 * the index m_current and as the handle m_currentWindow; arrow keys set both through SelectIndex,
 * and a selection made inside a bar sets them through OnNodeSelected. UpdateLayout does nothing
 * without a window, so OnCreate makes the first layout.
 */
#include "ui/partitions/win32/LayoutListCtrl.h"

#include "ui/controls/TextPainter.h"
#include "ui/controls/HandlerHook.h"
#include "framework/Gdi.h"
#include "ui/partitions/ListScroll.h"

#include <algorithm>

CLayoutListCtrl::~CLayoutListCtrl()
{
    // The bars go first, while their parent window still exists; DestroyWindow would otherwise
    // take their child windows down before the objects that own them.
    Clear(true);
    if (IsWindow())
        DestroyWindow();
}

HWND CLayoutListCtrl::Create(HWND parent, const RECT& rect, int rowHeight, bool border)
{
    // A height of zero or less falls back to 50, so that row positions, index times height, have a
    // positive step.
    m_rowHeight = rowHeight > 0 ? rowHeight : 50;
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP | WS_VSCROLL |
                        (border ? WS_BORDER : 0);
    return CScrollWindowImpl<CLayoutListCtrl>::Create(parent, &rect, nullptr, style);
}

LRESULT CLayoutListCtrl::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CLayoutListCtrl::OnCreate");
    UpdateLayout();
    GetAppMessenger().AddListener(kGroupPartitionParts, m_hWnd);
    return 0;
}

void CLayoutListCtrl::AddBar(std::unique_ptr<CDeviceLayout> bar)
{
    if (!bar)
        return;
    // Both windows must exist to be joined. A bar without one is still stored and counted, and
    // UpdateLayout passes over it.
    if (m_hWnd && bar->IsWindow())
        ::SetParent(*bar, m_hWnd);
    const bool wasEmpty = m_bars.empty();
    m_bars.push_back(std::move(bar));
    UpdateLayout();
    // The text of the empty list goes with the first bar.
    if (wasEmpty && m_hWnd)
        Invalidate();
}

void CLayoutListCtrl::Clear(bool deleteBars)
{
    // With false the call changes nothing at all, not even the read-only state.
    if (!deleteBars)
        return;
    for (auto& bar : m_bars)
        bar->SetReadOnly(true);
    // This marks the window for painting later; by the time WM_PAINT arrives the list is empty and
    // OnPaint draws its text.
    if (m_hWnd)
        Invalidate();
    while (!m_bars.empty())
        m_bars.pop_back();
}

CDeviceLayout* CLayoutListCtrl::GetBarAt(int index) const
{
    // Null for an index outside the list, so m_current can be passed as it is, even when -1 stands
    // for no current row.
    return index >= 0 && index < GetBarCount() ? m_bars[static_cast<size_t>(index)].get() : nullptr;
}

CDeviceLayout* CLayoutListCtrl::FindBar(const CNode* device) const
{
    for (const auto& bar : m_bars)
        if (bar->GetDeviceRef().Is(device))
            return bar.get();
    return nullptr;
}

void CLayoutListCtrl::SelectIndex(int index)
{
    if (CDeviceLayout* current = GetBarAt(m_current))
        current->SendMessage(WM_APP_LAYOUT_FOCUS, 0, 0);
    CDeviceLayout* bar = GetBarAt(index);
    // An index without a bar leaves m_current and m_currentWindow as they were.
    if (!bar)
        return;
    // SetFocus delivers WM_SETFOCUS before it returns, so the bar reacts while m_current still
    // names the old row. The assignments after it have the last word.
    bar->SetFocus();
    m_current = index;
    m_currentWindow = *bar;
    EnsureVisible(index);
}

void CLayoutListCtrl::EnsureVisible(int index)
{
    if (!m_hWnd)
        return;
    const int height = GetClientRect().Height();
    const int offset = GetScrollOffset().y;
    const int wanted = partview::RowScrollOffset(index, m_rowHeight, offset, height);
    // An unchanged offset means the row needs no scrolling, and the window is left alone. The
    // horizontal offset is passed back as it was.
    if (wanted != offset)
        SetScrollOffset(GetScrollOffset().x, wanted, true);
}

void CLayoutListCtrl::AnnounceSelection()
{
    for (auto& bar : m_bars)
        bar->AnnounceSelection();
}

void CLayoutListCtrl::RefreshAll()
{
    for (auto& bar : m_bars)
        bar->Refresh();
    // Measured after the refresh, so that the column fits what the bars show now.
    AlignLabels();
    // The list has WS_CLIPCHILDREN, so the bars are repainted only because RDW_ALLCHILDREN names
    // them too.
    if (m_hWnd)
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void CLayoutListCtrl::SetReadOnly(bool readOnly)
{
    for (auto& bar : m_bars)
        bar->SetReadOnly(readOnly);
    if (m_hWnd)
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void CLayoutListCtrl::AlignLabels()
{
    // The bars start where the widest device name lets them all start.
    int width = CDeviceLayout::kLabelColumn;
    // The widest need must be known before any bar is set, hence two passes. If one bar needs 20
    // pixels more than kLabelColumn and another 35, both get kLabelColumn + 35; smaller needs do
    // not narrow the column.
    for (auto& bar : m_bars)
        if (bar->IsWindow())
            width = std::max(width, bar->GetNeededLabelColumn());
    for (auto& bar : m_bars)
        if (bar->IsWindow())
            bar->SetLabelColumn(width);
}

void CLayoutListCtrl::UpdateLayout()
{
    if (!m_hWnd)
        return;
    AlignLabels();
    CRect c = GetClientRect();
    c.right -= 1;
    // Row i starts at i * m_rowHeight: with rows of 50, bar 2 sits 100 below the top. A bar
    // without a window is skipped but keeps its slot, so positions go on matching indices.
    for (size_t i = 0; i < m_bars.size(); ++i)
        if (m_bars[i]->IsWindow())
            m_bars[i]->SetWindowPos(nullptr, c.left, c.top + static_cast<int>(i) * m_rowHeight, c.Width(), m_rowHeight,
                                    SWP_NOZORDER | SWP_NOACTIVATE);
    if (!m_bars.empty()) {
        // Room for a vertical scroll bar is taken off the width, with 0 as the floor. A client 400
        // wide with a 17 pixel scroll bar and three rows of 50 gives a scroll size of 383 by 150.
        const int width = GetClientRect().Width() - ::GetSystemMetrics(SM_CXVSCROLL);
        SetScrollSize(width > 0 ? width : 0, GetBarCount() * m_rowHeight, false, true);
        SetScrollLine(0, m_rowHeight);
    }
}

LRESULT CLayoutListCtrl::OnEraseBackground(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    CRect c = GetClientRect();
    CBrush back(::CreateSolidBrush(RGB(240, 240, 240)));
    ::FillRect(reinterpret_cast<HDC>(wParam), &c, back);
    // Nonzero tells Windows that the background is done.
    return 1;
}

LRESULT CLayoutListCtrl::OnSize(UINT, WPARAM, LPARAM, BOOL& handled)
{
    HandlerCheckpoint("CLayoutListCtrl::OnSize");
    UpdateLayout();
    handled = FALSE; // the scroll window takes the new size too
    return 0;
}

LRESULT CLayoutListCtrl::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CLayoutListCtrl::OnPaint");
    // Constructed even when there is nothing to draw: beginning the paint validates the region,
    // and without that WM_PAINT would keep coming.
    CPaintDC dc(m_hWnd);
    if (m_bars.empty()) {
        CTextPainter painter(L"tahoma", 12, RGB(128, 128, 128), ::GetSysColor(COLOR_BTNFACE));
        painter.DrawText(dc, L"There are no items to show in this view", GetClientRect(),
                         DT_SINGLELINE | DT_VCENTER | DT_CENTER, true);
    }
    return 0;
}

LRESULT CLayoutListCtrl::OnNcPaint(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    // The default drawing of border and scroll bars comes first, so that the edge below lies on
    // top of it.
    const LRESULT result = DefWindowProc(msg, wParam, lParam);
    HDC dc = ::GetWindowDC(m_hWnd);
    if (dc) {
        CRect r = GetWindowRect();
        // A window DC has its origin at the window's own corner, so the screen rectangle is moved
        // there: (200,300)-(600,500) becomes (0,0)-(400,200).
        r.OffsetRect(-r.left, -r.top);
        ::DrawEdge(dc, &r, BDR_RAISEDOUTER, BF_FLAT | BF_RECT);
        ::ReleaseDC(m_hWnd, dc);
    }
    return result;
}

LRESULT CLayoutListCtrl::OnKeyDown(UINT, WPARAM key, LPARAM, BOOL&)
{
    HandlerCheckpoint("CLayoutListCtrl::OnKeyDown");
    HWND parent = GetParent();
    if (key == VK_TAB) {
        const bool back = ::GetKeyState(VK_SHIFT) < 0;
        if (HWND next = ::GetNextDlgTabItem(::GetAncestor(m_hWnd, GA_ROOT), m_hWnd, back ? TRUE : FALSE))
            ::SetFocus(next);
        (void)parent;
    } else if (key == VK_UP) {
        // Up stops at row 0 and does nothing without a current row. Down, from -1, passes its test
        // with 0 and so selects the first bar.
        if (m_current > 0)
            SelectIndex(m_current - 1);
    } else if (key == VK_DOWN) {
        if (m_current + 1 < GetBarCount())
            SelectIndex(m_current + 1);
    }
    return 0;
}

LRESULT CLayoutListCtrl::OnSetFocus(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CLayoutListCtrl::OnSetFocus");
    auto lost = reinterpret_cast<HWND>(wParam);
    // Focus is handed on to the current bar unless it comes from that very bar; then it is on its
    // way out, and giving it back would trap it here. The handle may outlive its window, hence the
    // IsWindow test.
    if (m_currentWindow && ::IsWindow(m_currentWindow) && m_currentWindow != lost) {
        ::SetFocus(m_currentWindow);
    } else if (m_current < 0 && !m_bars.empty()) {
        // No row is current yet, so the first bar takes the focus; m_current is not set here.
        m_bars.front()->SetFocus();
    } else {
        const bool back = ::GetKeyState(VK_SHIFT) < 0;
        // The search can come round to this window when it finds no other tab stop, and the focus
        // then stays.
        if (HWND next = ::GetNextDlgTabItem(::GetAncestor(m_hWnd, GA_ROOT), m_hWnd, back ? TRUE : FALSE))
            if (next != m_hWnd)
                ::SetFocus(next);
    }
    return 0;
}

LRESULT CLayoutListCtrl::OnNodeSelected(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CLayoutListCtrl::OnNodeSelected");
    auto source = reinterpret_cast<HWND>(lParam);
    if (!source)
        return 0;
    const int previous = m_current;
    // A source that is none of these bars leaves no current row. m_currentWindow is kept, so
    // OnSetFocus can still return to the last bar.
    m_current = -1;
    for (size_t i = 0; i < m_bars.size(); ++i) {
        if (m_bars[i]->m_hWnd != source)
            continue;
        // The old row is told only when the selection really moves: from row 0 to row 2, row 0
        // gets the message; a new selection within row 2 sends none.
        if (previous >= 0 && previous != static_cast<int>(i))
            if (CDeviceLayout* old = GetBarAt(previous))
                old->SendMessage(WM_APP_LAYOUT_FOCUS, 0, 0);
        m_current = static_cast<int>(i);
        m_currentWindow = source;
        EnsureVisible(m_current);
        break;
    }
    return 0;
}
