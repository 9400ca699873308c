/*
 * Paints and drives a tree of nodes: the common control keeps the items and the scrolling, this
 * class does the drawing. Reflected notifications go from OnReflectedNotify to the custom draw,
 * click and key handlers; a click on a check mark and Space both end in ToggleCheck, which changes
 * the folder, tells the node views and repaints. Changes to the rows take a second path: the
 * handlers post one message to the control itself, and OnRowsSettled tells the target window when
 * that message is handled, with m_rowsPosted tying the two ends together.
 */
#include "ui/explorer/win32/ExplorerTreeCtrl.h"

#include "framework/AppModule.h"
#include "framework/ImageList.h"
#include "nodes/Node.h"
#include "ui/controls/AppMessenger.h"
#include "ui/controls/HandlerHook.h"
#include "ui/explorer/ExplorerResource.h"

#include <cstring>
#include <cwchar>
#include <string>

namespace {

constexpr COLORREF kMagenta = RGB(255, 0, 255);

// A pen selected into a DC for the object's life.
class CPenScope {
public:
    CPenScope(HDC dc, COLORREF colour) : m_dc(dc), m_pen(::CreatePen(PS_SOLID, 1, colour))
    {
        // The previous pen is kept because a pen must be out of the DC before it is deleted: the
        // destructor puts the old one back first.
        m_old = ::SelectObject(dc, m_pen);
    }
    ~CPenScope()
    {
        ::SelectObject(m_dc, m_old);
        ::DeleteObject(m_pen);
    }
    // A copy would restore and delete the same pen a second time.
    CPenScope(const CPenScope&) = delete;
    CPenScope& operator=(const CPenScope&) = delete;

private:
    HDC m_dc;
    HPEN m_pen;
    HGDIOBJ m_old;
};

void Line(HDC dc, int x0, int y0, int x1, int y1)
{
    ::MoveToEx(dc, x0, y0, nullptr);
    ::LineTo(dc, x1, y1);
}

HIMAGELIST SharedList(UINT bitmap)
{
    CImageList list;
    list.CreateFromBitmap(bitmap, 15, kMagenta);
    return list.Detach(); // lives until the process ends
}

} // namespace

CExplorerTreeCtrl::CExplorerTreeCtrl()
{
    // The shared lists are built with the first control.
    ExpanderImages();
    CheckImages();
}

CExplorerTreeCtrl::~CExplorerTreeCtrl()
{
    if (IsWindow())
        DestroyWindow();
}

HIMAGELIST CExplorerTreeCtrl::ExpanderImages()
{
    static const HIMAGELIST list = SharedList(IDB_TREE_EXPANDERS);
    return list;
}

HIMAGELIST CExplorerTreeCtrl::CheckImages()
{
    static const HIMAGELIST list = SharedList(IDB_LIST_CHECKS);
    return list;
}

HWND CExplorerTreeCtrl::Create(HWND parent, const RECT& rect, DWORD style, DWORD exStyle)
{
    HWND wnd = CWindowImpl<CExplorerTreeCtrl, CTreeViewCtrl>::Create(parent, &rect, nullptr, style, exStyle);
    // The adapter gets its window only here, so nodes can insert their items once Create has
    // returned.
    m_nodeTree.Attach(wnd);
    return wnd;
}

CNode* CExplorerTreeCtrl::NodeOfItem(HTREEITEM item) const { return CNodeTreeView::NodeOfItem(m_hWnd, item); }

int CExplorerTreeCtrl::LevelOf(HTREEITEM item) const
{
    // Roots are level 0; an item with a parent and a grandparent makes the loop run twice and gets
    // 2.
    int level = 0;
    for (HTREEITEM p = GetNextItem(item, TVGN_PARENT); p; p = GetNextItem(p, TVGN_PARENT))
        ++level;
    return level;
}

LRESULT CExplorerTreeCtrl::OnScroll(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    // The lines are drawn by the items: after a scroll all of them again.
    if (LOWORD(wParam) == SB_ENDSCROLL)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
    handled = FALSE;
    return 0;
}

LRESULT CExplorerTreeCtrl::OnItemSet(UINT, WPARAM, LPARAM lParam, BOOL& handled)
{
    // A row renamed (a volume's label or letter); marks, looks and the
    // same name again are not news.
    const auto* item = reinterpret_cast<const TVITEMW*>(lParam);
    if (m_rowsTarget && !m_rowsPosted && item && (item->mask & TVIF_TEXT) && item->pszText &&
        item->pszText != LPSTR_TEXTCALLBACKW) {
        // This runs before the control stores the new text, so the old one can still be read and
        // compared. A text that cannot be read counts as changed; texts that differ only after the
        // first 260 characters count as the same.
        wchar_t now[kMaxText + 1] = {};
        TVITEMW read{};
        read.mask = TVIF_TEXT | TVIF_HANDLE;
        read.hItem = item->hItem;
        read.pszText = now;
        read.cchTextMax = kMaxText + 1;
        if (!DefWindowProc(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&read)) ||
            std::wcsncmp(now, item->pszText, kMaxText) != 0)
            PostRowsChanged();
    }
    handled = FALSE;
    return 0;
}

void CExplorerTreeCtrl::PostRowsChanged()
{
    if (!m_rowsTarget || m_rowsPosted)
        return;
    // The flag follows the result of the post: while a message waits, further changes add none,
    // and after a failed post the next change tries again. Ten inserts in a row give one message.
    m_rowsPosted = ::PostMessageW(m_hWnd, kMsgRowsChanged, 0, 0) != FALSE;
}

LRESULT CExplorerTreeCtrl::OnRowsSettled(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CExplorerTreeCtrl::OnRowsSettled");
    // Cleared before the target is told, so rows that change while it handles the message post a
    // new one.
    m_rowsPosted = false;
    if (m_rowsTarget && ::IsWindow(m_rowsTarget))
        ::SendMessageW(m_rowsTarget, m_rowsMessage, 0, 0);
    return 0;
}

LRESULT CExplorerTreeCtrl::OnRowsChanged(UINT, WPARAM, LPARAM, BOOL& handled)
{
    // A row's lines show whether its ancestors have rows after them: a row
    // added or taken away changes the lines of rows the control itself
    // would not paint again. The whole tree paints once the change is done.
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
    PostRowsChanged();
    handled = FALSE;
    return 0;
}

LRESULT CExplorerTreeCtrl::OnReflectedNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled)
{
    auto* n = reinterpret_cast<NMHDR*>(lParam);
    switch (n->code) {
    case NM_CUSTOMDRAW:
        return OnCustomDraw(reinterpret_cast<NMTVCUSTOMDRAW*>(lParam));
    case NM_CLICK:
        OnClick();
        return 0;
    case TVN_KEYDOWN:
        OnKeyDown(reinterpret_cast<NMTVKEYDOWN*>(lParam));
        return 0;
    default:
        handled = FALSE;
        return 0;
    }
}

LRESULT CExplorerTreeCtrl::OnCustomDraw(NMTVCUSTOMDRAW* cd)
{
    switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    case CDDS_ITEMPREPAINT: {
        HandlerCheckpoint("CExplorerTreeCtrl::OnItemPrePaint");
        DrawItem(cd->nmcd.hdc, reinterpret_cast<HTREEITEM>(cd->nmcd.dwItemSpec), cd->nmcd.rc,
                 ::GetFocus() == m_hWnd);
        // Keeps the control from drawing the item itself over what DrawItem has painted.
        return CDRF_SKIPDEFAULT;
    }
    default:
        return CDRF_DODEFAULT;
    }
}

void CExplorerTreeCtrl::DrawItem(HDC dc, HTREEITEM item, const RECT& line, bool focused)
{
    wchar_t text[kMaxText + 1] = {};
    TVITEMW tv{};
    tv.mask = TVIF_HANDLE | TVIF_STATE | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_TEXT | TVIF_CHILDREN;
    tv.hItem = item;
    tv.stateMask = TVIS_SELECTED | TVIS_EXPANDED;
    tv.pszText = text;
    tv.cchTextMax = kMaxText + 1;
    if (!SendMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv)))
        return;
    const auto* data = reinterpret_cast<const sTreeItemData*>(tv.lParam);
    CNode* node = data ? data->node : nullptr;
    const bool selected = (tv.state & TVIS_SELECTED) != 0;

    COLORREF fore = ::GetSysColor(COLOR_WINDOWTEXT), back = ::GetSysColor(COLOR_WINDOW);
    if (selected && focused) {
        fore = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
        back = ::GetSysColor(COLOR_HIGHLIGHT);
    } else if (selected) {
        fore = kInactiveSelectionText;
        back = kInactiveSelectionBack;
    }

    int cx = 16, cy = 16;
    HIMAGELIST nodeImages = reinterpret_cast<HIMAGELIST>(SendMessage(TVM_GETIMAGELIST, TVSIL_NORMAL));
    if (nodeImages)
        ::ImageList_GetIconSize(nodeImages, &cx, &cy);

    // Everything is placed from this left edge, which moves left as the tree is scrolled sideways.
    // A level takes one image width plus 3 pixels: with 16 pixel images a level 2 item has line
    // columns at origin and origin + 19, its expander box at origin + 20, and its mark or image
    // column from origin + 38.
    int origin = line.left + 3 - ::GetScrollPos(m_hWnd, SB_HORZ);
    const int top = line.top;
    {
        // The whole line in the window colour, the selection band over it.
        HBRUSH window = ::CreateSolidBrush(::GetSysColor(COLOR_WINDOW));
        ::FillRect(dc, &line, window);
        ::DeleteObject(window);
        if (selected) {
            RECT band{origin, line.top, line.right - 4, line.bottom};
            HBRUSH brush = ::CreateSolidBrush(back);
            ::FillRect(dc, &band, brush);
            ::DeleteObject(brush);
            ::DrawFocusRect(dc, &band);
        }
    }

    const int level = LevelOf(item);
    if (level > 0) {
        CPenScope pen(dc, ::GetSysColor(COLOR_BTNSHADOW));
        HTREEITEM step = item;
        // Walks from the item up to its level 1 ancestor, filling columns from right to left. A
        // step with a later sibling gets a line past the whole image height. An item that is the
        // last child gets one down to the middle only, and an ancestor that is a last child leaves
        // its column empty.
        for (int k = 0; k < level && step; ++k, step = GetNextItem(step, TVGN_PARENT)) {
            const int x = origin + (level - k - 1) * (cx + 3);
            const int midX = x + cx / 2, midY = top + cy / 2;
            if (GetNextItem(step, TVGN_NEXT))
                Line(dc, midX, top - 1, midX, top + cy + 1);
            else if (k == 0)
                Line(dc, midX, top - 1, midX, midY);
            if (k == 0)
                Line(dc, midX, midY, x + cx, midY);
        }
    }
    // An item can be flagged as having children before any is inserted, so either sign brings out
    // the box.
    if (tv.cChildren || GetNextItem(item, TVGN_CHILD))
        ::ImageList_Draw(ExpanderImages(), (tv.state & TVIS_EXPANDED) ? 1 : 0, dc,
                         origin + (level - 1) * (cx + 3) + 1, top + 1, ILD_TRANSPARENT);
    origin += level * (cx + 3);

    if (node && node->GetType() == nodetype::kFolder) {
        const int32_t state = node->GetCheckState();
        if (state >= 0 && state <= 2)
            ::ImageList_Draw(CheckImages(), state, dc, origin + 1, top + 1, ILD_TRANSPARENT);
        // The width of the mark is kept even for a state outside 0 to 2, where no mark is drawn,
        // so folder images stay aligned.
        origin += cx;
    }
    if (nodeImages)
        ::ImageList_DrawEx(nodeImages, selected ? tv.iSelectedImage : tv.iImage, dc, origin, top, 0, 0, CLR_NONE,
                           selected ? back : CLR_NONE, selected ? ILD_BLEND50 : ILD_TRANSPARENT);
    origin += cx + 2;

    // The font of the record's style wins over the control's own. Neither is deleted here; the DC
    // just gets its old font back.
    HFONT font = data && data->style && data->style->font ? static_cast<HFONT>(data->style->font) : GetFont();
    HGDIOBJ oldFont = font ? ::SelectObject(dc, font) : nullptr;
    ::SetTextColor(dc, fore);
    ::SetBkMode(dc, TRANSPARENT);
    RECT textRect{origin, line.top, line.right, line.bottom};
    ::DrawTextW(dc, text, static_cast<int>(wcsnlen(text, kMaxText)), &textRect,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (oldFont)
        ::SelectObject(dc, oldFont);
}

void CExplorerTreeCtrl::OnClick()
{
    HandlerCheckpoint("CExplorerTreeCtrl::OnClick");
    // NM_CLICK carries no position, so it is taken from the current message, in screen
    // coordinates. The casts to short keep the sign: left of the primary monitor x is negative,
    // and 0xFFF6 has to become -10, not 65526.
    const DWORD pos = ::GetMessagePos();
    TVHITTESTINFO hit{};
    hit.pt = {static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
    ::ScreenToClient(m_hWnd, &hit.pt);
    HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    if (item && (hit.flags & TVHT_ONITEMSTATEICON))
        ToggleCheck(item);
}

void CExplorerTreeCtrl::OnKeyDown(const NMTVKEYDOWN* key)
{
    HandlerCheckpoint("CExplorerTreeCtrl::OnKeyDown");
    HTREEITEM selected = GetSelectedItem();
    if (key->wVKey == VK_RETURN) {
        if (CNode* node = NodeOfItem(selected)) {
            const WPARAM w = reinterpret_cast<WPARAM>(node);
            const LPARAM l = reinterpret_cast<LPARAM>(m_hWnd);
            GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupNodeViews, w, l);
            GetAppMessenger().Send(WM_APP_NODE_ACTIVATED, kGroupNodeViews, w, l);
        }
    } else if (key->wVKey == VK_SPACE && selected) {
        ToggleCheck(selected);
    }
}

void CExplorerTreeCtrl::ToggleCheck(HTREEITEM item)
{
    CNode* node = NodeOfItem(item);
    if (!(GetStyle() & TVS_CHECKBOXES) || !node || node->GetType() != nodetype::kFolder)
        return;
    const int32_t old = node->GetCheckState();
    // A partly checked folder is cleared, not completed: 1 and 2 both give 0, while 0 gives 1.
    const int32_t state = (old == 1 || old == 2) ? 0 : 1;
    // The folder is in the list as checked both ways: set before the list is
    // built when checking, after it when unchecking.
    CNodes list;
    if (state == 1)
        node->SetCheckState(state, true);
    list.Add(node);
    if (state == 0)
        node->SetCheckState(state, true);
    GetAppMessenger().Send(WM_APP_NODE_CHECKED, kGroupNodeViews, reinterpret_cast<WPARAM>(&list), state);
    // The list is a local holding the folder alone; it is emptied by hand because the node lives
    // on and is used again below.
    list.RemoveAll(false);

    // The item and everything below it on screen; then each ancestor's own
    // item, wherever its tree is.
    RECT band{};
    // FALSE asks for the whole line, not just the text. The call fails for an item that is not
    // visible, and then no band is marked. The band ends at the last row, or at the bottom of the
    // client area when that row is scrolled out and has no rectangle.
    if (GetItemRect(item, band, FALSE)) {
        band.bottom = GetClientRect().bottom;
        RECT last{};
        if (HTREEITEM end = GetNextItem(nullptr, TVGN_LASTVISIBLE); end && GetItemRect(end, last, FALSE))
            band.bottom = last.bottom;
        ::InvalidateRect(m_hWnd, &band, TRUE);
    }
    for (CNode* n = node; n; n = n->GetParent())
        if (INodeTree* tree = n->GetTree(); tree && n->GetTreeItem())
            tree->InvalidateItem(n->GetTreeItem());
    GetAppMessenger().Send(WM_APP_CHECKS_UPDATED, kGroupNodeViews, 0, 0);
}
