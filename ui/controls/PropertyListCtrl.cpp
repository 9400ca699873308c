/*
 * Shows property items as a table by combining a tree view, which supplies rows and nesting, with
 * a header control, whose item rectangles supply the columns. InsertItems stores a pointer to each
 * item in its row, and the custom-draw handlers read the item back from there to paint the cells
 * over the tree's own label. FitRowHeights wraps the texts to the column widths and sets row
 * heights, so it runs again after inserting, sizing, expanding or a header change. Mouse messages
 * of the tree come through the router to OnTreeMouse, where column borders can be dragged. The
 * items are not copied and must outlive their rows.
 */
#include "ui/controls/PropertyListCtrl.h"

#include "app/Resource.h"
#include "framework/Gdi.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/TextPainter.h"
#include "ui/controls/WideString.h"

#include <algorithm>

namespace {

constexpr UINT kTextFormat = DT_SINGLELINE | DT_VCENTER | DT_WORD_ELLIPSIS;
// One line of a wrapped text.
constexpr UINT kLineFormat = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;
// Also the greatest height of a row, since FitRowHeights takes the height from the number of
// wrapped lines.
constexpr int kMaxLines = 4;
// A property's name starts this far left of the tree's label.
constexpr int kNameBack = 20;
// Lower limit both for a dragged column and for the last column when OnSize gives it the remaining
// width.
constexpr int kMinColumn = 20;
// Nested groups deeper than this are shown flat: a tree of rows comes from
// the nodes, and a runaway depth must not exhaust the stack.
constexpr int kMaxDepth = 64;

// Valid in the item stages of custom draw, where lItemlParam holds the row's item data, the
// pointer InsertLevel stored.
CPropertyItem* ItemOf(NMCUSTOMDRAW* cd)
{
    return reinterpret_cast<CPropertyItem*>(cd->lItemlParam);
}

int TextWidth(HDC dc, const std::wstring& text)
{
    // A failed measurement counts as width 0, so the text is taken to fit.
    SIZE size{};
    return ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size) ? size.cx : 0;
}

// A name or value that does not fit its column: its words over at most
// kMaxLines lines (a word longer than a line broken where it reaches the
// edge); the last one keeps the rest, drawn cut with an ellipsis when even
// those lines are too few.
std::vector<std::wstring> WrapLines(HDC dc, const std::wstring& text, int width)
{
    std::vector<std::wstring> lines;
    // Without room for the column there is nothing to wrap to, so the text stays one line.
    if (width <= 0 || TextWidth(dc, text) <= width) {
        lines.push_back(text);
        return lines;
    }
    size_t at = 0;
    // One line is kept back for the rest of the text: with kMaxLines 4 the loop adds at most three
    // and the last push_back makes the fourth.
    while (at < text.size() && static_cast<int>(lines.size()) + 1 < kMaxLines) {
        // The longest run of whole words from `at` that fits.
        size_t end = at, fits = std::wstring::npos;
        while (end < text.size()) {
            size_t next = text.find(L' ', end);
            if (next == std::wstring::npos)
                next = text.size();
            // Measured from the start of the line, not word by word. With "alpha beta gamma" and
            // room for "alpha beta", the runs ending at 5 and 10 fit and the one ending at 16 does
            // not, so the line is cut at 10 and the next starts at 11.
            if (TextWidth(dc, text.substr(at, next - at)) > width)
                break;
            fits = next;
            end = next + 1;
        }
        if (fits == std::wstring::npos) {
            // A word longer than a line: as many of its characters as fit.
            size_t count = 1;
            // The count starts at 1, so a column narrower than a single character still moves
            // forward and the outer loop ends.
            while (at + count < text.size() && text[at + count] != L' ' &&
                   TextWidth(dc, text.substr(at, count + 1)) <= width)
                ++count;
            fits = at + count;
        }
        // The rest fits on one line; the push_back after the loop adds it.
        if (fits >= text.size())
            break;
        lines.push_back(text.substr(at, fits - at));
        // Spaces at the break are dropped, and a text that ends in spaces does not get an empty
        // last line.
        at = text.find_first_not_of(L' ', fits);
        if (at == std::wstring::npos)
            return lines;
    }
    lines.push_back(text.substr(at));
    return lines;
}

HCURSOR ResizeCursor()
{
    HCURSOR c = ::LoadCursorW(g_Module.GetResourceInstance(), MAKEINTRESOURCEW(IDC_RESIZE_COLUMN));
    return c ? c : ::LoadCursorW(nullptr, IDC_SIZEWE);
}

} // namespace

// The owner decides through handled whether the tree still gets the message.
LRESULT CPropertyTreeRouter::OnMouse(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    HandlerCheckpoint("CPropertyTreeRouter::OnMouse");
    return m_owner.OnTreeMouse(msg, wParam, lParam, handled);
}

CPropertyListCtrl::CPropertyListCtrl() : m_backColour(::GetSysColor(COLOR_WINDOW)), m_router(*this) {}

CPropertyListCtrl::~CPropertyListCtrl()
{
    if (m_boldFont)
        ::DeleteObject(m_boldFont);
    if (IsWindow())
        DestroyWindow();
}

LRESULT CPropertyListCtrl::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    m_tree.Create(WC_TREEVIEWW, m_hWnd, nullptr, nullptr,
                  WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT, 0, 1);
    // Created without WS_VISIBLE, so the header stays hidden until ShowHeader(true). Its columns
    // are used for painting either way.
    m_header.Create(WC_HEADERW, m_hWnd, nullptr, nullptr, WS_CHILD | HDS_HORZ, 0, 2);
    // Returning -1 from WM_CREATE makes the creation of the whole control fail.
    if (!m_tree.IsWindow() || !m_header.IsWindow())
        return -1;
    m_header.SetFont(static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)));
    m_router.SubclassWindow(m_tree);
    m_tree.ShowWindow(SW_SHOW);
    return 0;
}

// For width, image and order, -1 means not given: the field is left out of the mask. Returns the
// new column's index, or -1 when there is no header.
int CPropertyListCtrl::InsertColumn(int index, const wchar_t* text, int format, int width, int image, int order)
{
    if (!m_header.IsWindow())
        return -1;
    HDITEMW item{};
    item.mask = HDI_TEXT | HDI_FORMAT;
    item.pszText = const_cast<wchar_t*>(text ? text : L"");
    item.fmt = format;
    if (width != -1) {
        item.mask |= HDI_WIDTH;
        item.cxy = width;
    }
    if (image != -1) {
        item.mask |= HDI_IMAGE;
        item.iImage = image;
    }
    if (order != -1) {
        item.mask |= HDI_ORDER;
        item.iOrder = order;
    }
    return m_header.InsertItem(index, item);
}

bool CPropertyListCtrl::SetColumnWidth(int index, int width)
{
    if (!m_header.IsWindow())
        return false;
    // The cells are painted from the header's rectangles, so the tree must be redrawn along with
    // the header.
    m_header.SetItemWidth(index, width);
    Redraw();
    return true;
}

void CPropertyListCtrl::ShowHeader(bool show)
{
    if (!m_header.IsWindow())
        return;
    m_header.ShowWindow(show ? SW_SHOW : SW_HIDE);
    BOOL unused = TRUE;
    // Showing or hiding the header does not change this window's size, so no WM_SIZE would come;
    // the layout is run directly.
    OnSize(WM_SIZE, 0, 0, unused);
}

void CPropertyListCtrl::InsertItems(const std::vector<CPropertyItem*>& items, HTREEITEM parent)
{
    if (!m_tree.IsWindow())
        return;
    // Rows go in before heights are fitted, and scrolling comes last, because expanding rows and
    // changing heights both move the first row.
    InsertLevel(items, parent, 0);
    FitRowHeights();
    if (parent == TVI_ROOT && !items.empty() && items.front() && items.front()->treeItem)
        m_tree.EnsureVisible(static_cast<HTREEITEM>(items.front()->treeItem));
}

// Adds the items in order, each followed by its children, and records the row handle in the item.
// Null entries are skipped; when the tree refuses a row, treeItem becomes null and its children
// are left out.
void CPropertyListCtrl::InsertLevel(const std::vector<CPropertyItem*>& items, HTREEITEM parent, int depth)
{
    for (CPropertyItem* item : items) {
        if (!item)
            continue;
        HTREEITEM h = m_tree.InsertItem(ToWide(item->name).c_str(), parent, TVI_LAST, reinterpret_cast<LPARAM>(item));
        item->treeItem = h;
        if (!h)
            continue;
        // Rows at depths 0 to 64 are inserted; the children of a row at depth 64 are not visited.
        if (depth < kMaxDepth)
            InsertLevel(item->ChildPointers(), h, depth + 1);
        // Comes after the children, since a row without children cannot be expanded.
        if (item->flags & CPropertyItem::kExpanded)
            m_tree.Expand(h, TVE_EXPAND);
    }
}

// Gives each row as many line heights as its wrapped name or value needs, whichever is more. Needs
// the name and value columns, so it does nothing with fewer than two.
void CPropertyListCtrl::FitRowHeights()
{
    if (!m_tree.IsWindow() || !m_header.IsWindow() || m_header.GetItemCount() < 2)
        return;
    RECT nameCol{}, valueCol{};
    if (!m_header.GetItemRect(0, nameCol) || !m_header.GetItemRect(1, valueCol))
        return;
    HDC dc = ::GetDC(m_tree);
    HFONT font = m_tree.GetFont();
    // The same font as the painting of plain rows uses; another one would break the lines at other
    // places than those drawn.
    HGDIOBJ old = ::SelectObject(dc, font ? font : ::GetStockObject(DEFAULT_GUI_FONT));
    // Taller rows may bring the vertical scroll bar, narrowing the room:
    // fitted again once for that.
    for (int pass = 0; pass < 2; ++pass) {
        const int right = static_cast<int>(m_tree.GetClientRect().right);
        // Must match the width OnItemPostPaint wraps to. A value column from 200 to 400 in a tree
        // 380 wide gives 380 - 200 - 2 = 178.
        const int valueWidth = std::min(static_cast<int>(valueCol.right), right) - static_cast<int>(valueCol.left) - 2;
        // A list of rows still to visit replaces recursion. The order is of no matter, as each row
        // is measured by itself.
        std::vector<HTREEITEM> pending;
        for (HTREEITEM h = m_tree.GetRootItem(); h; h = m_tree.GetNextItem(h, TVGN_NEXT))
            pending.push_back(h);
        while (!pending.empty()) {
            HTREEITEM h = pending.back();
            pending.pop_back();
            // Children are queued before the row is read, so a failed read skips that row but not
            // those below it.
            for (HTREEITEM c = m_tree.GetNextItem(h, TVGN_CHILD); c; c = m_tree.GetNextItem(c, TVGN_NEXT))
                pending.push_back(c);
            TVITEMEXW tv{};
            tv.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_INTEGRAL;
            tv.hItem = h;
            if (!m_tree.SendMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv)))
                continue;
            auto* item = reinterpret_cast<CPropertyItem*>(tv.lParam);
            // A group is painted as a single band across the row and keeps one line.
            int lines = 1;
            if (item && !item->IsGroup()) {
                lines = static_cast<int>(WrapLines(dc, ToWide(item->value), valueWidth).size());
                // The name, where the row is shown (its indent known).
                RECT label{};
                // Fails for a row under a collapsed parent. Its name is then left out of the count
                // until OnItemExpanded fits the rows again.
                if (m_tree.GetItemRect(h, label, TRUE)) {
                    const int nameWidth = std::min(static_cast<int>(nameCol.right), right) -
                                          (static_cast<int>(label.left) - kNameBack) - 2;
                    lines = std::max(lines, static_cast<int>(WrapLines(dc, ToWide(item->name), nameWidth).size()));
                }
            }
            // Rows that already have the right height are not written again.
            if (lines == tv.iIntegral)
                continue;
            tv.mask = TVIF_HANDLE | TVIF_INTEGRAL;
            tv.iIntegral = lines;
            m_tree.SendMessage(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
        }
        // With the width unchanged, a second pass would find the same lines. If a scroll bar
        // narrowed the tree from, say, 400 to 383, the rows are measured once more.
        if (static_cast<int>(m_tree.GetClientRect().right) == right)
            break;
    }
    ::SelectObject(dc, old);
    ::ReleaseDC(m_tree, dc);
}

// Removes the rows and leaves the items' treeItem as it was, so handles read from there earlier
// must not be used afterwards.
void CPropertyListCtrl::DeleteAllItems()
{
    if (m_tree.IsWindow())
        m_tree.DeleteAllItems();
}

// The row from its label's left edge to the right edge of the tree, without indent and button.
// False when the tree does not show the row.
bool CPropertyListCtrl::GetRowRect(HTREEITEM item, RECT& r) const
{
    if (!m_tree.IsWindow() || !m_tree.GetItemRect(item, r, TRUE))
        return false;
    r.right = m_tree.GetClientRect().right;
    return true;
}

void CPropertyListCtrl::Redraw()
{
    if (m_header.IsWindow())
        m_header.Invalidate();
    if (m_tree.IsWindow())
        m_tree.Invalidate();
}

LRESULT CPropertyListCtrl::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CPropertyListCtrl::OnSize");
    CRect client = GetClientRect();
    if (!m_tree.IsWindow())
        return 0;
    if (m_header.IsWindow() && m_header.IsWindowVisible()) {
        WINDOWPOS pos{};
        HDLAYOUT layout{&client, &pos};
        // The header fills pos with its own place and moves client.top down below itself, which is
        // where the tree then goes.
        m_header.SendMessage(HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout));
        m_header.SetWindowPos(pos.hwndInsertAfter, pos.x, pos.y, pos.cx, pos.cy, pos.flags | SWP_NOZORDER);
        // One pixel higher than the layout says, so the tree's top edge overlaps the header's
        // bottom edge.
        m_tree.MoveWindow(CRect(client.left, client.top - 1, client.right, client.bottom));
    } else {
        m_tree.MoveWindow(GetClientRect());
    }
    int count = m_header.IsWindow() ? m_header.GetItemCount() : 0;
    if (count > 0) {
        // The last column takes what the others leave: in a window 500 wide, columns of 150 and
        // 200 leave 150. At 340 the rest would be -10, and the column gets kMinColumn.
        int others = 0;
        for (int i = 0; i + 1 < count; ++i)
            others += m_header.GetItemWidth(i);
        // Never narrower than a column may be dragged.
        m_header.SetItemWidth(count - 1, std::max(kMinColumn, static_cast<int>(GetClientRect().Width()) - others));
    }
    // Comes after the column widths are set, since the wrapping depends on them.
    FitRowHeights();
    Redraw();
    return 0;
}

LRESULT CPropertyListCtrl::OnRepaint(UINT, WPARAM, LPARAM, BOOL& handled)
{
    HandlerCheckpoint("CPropertyListCtrl::OnRepaint");
    Redraw();
    // The message is only watched here; its normal handling goes on.
    handled = FALSE;
    return 0;
}

LRESULT CPropertyListCtrl::OnScroll(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    HandlerCheckpoint("CPropertyListCtrl::OnScroll");
    // An lParam of 0 means the window's own scroll bar, not a scroll bar control.
    if (lParam == 0 && LOWORD(wParam) == SB_ENDSCROLL)
        Redraw();
    // Negative, as a shift of the content: scrolled to position 30 gives -30, and no horizontal
    // bar gives 0.
    m_scrollOffset = (GetStyle() & WS_HSCROLL) ? -::GetScrollPos(m_hWnd, SB_HORZ) : 0;
    handled = FALSE;
    return 0;
}

LRESULT CPropertyListCtrl::OnItemExpanded(int, NMHDR* header, BOOL& handled)
{
    HandlerCheckpoint("CPropertyListCtrl::OnItemExpanded");
    if (header->hwndFrom != m_tree.m_hWnd) {
        handled = FALSE;
        return 0;
    }
    const auto* tv = reinterpret_cast<const NMTREEVIEWW*>(header);
    // The state is written back to the item, so InsertLevel opens the same groups when the items
    // are inserted again.
    if (auto* item = reinterpret_cast<CPropertyItem*>(tv->itemNew.lParam)) {
        if (tv->action & TVE_EXPAND)
            item->flags |= CPropertyItem::kExpanded;
        else if (tv->action & TVE_COLLAPSE)
            item->flags &= static_cast<uint16_t>(~CPropertyItem::kExpanded);
    }
    // Rows shown now have their names' room known.
    if (tv->action & TVE_EXPAND)
        FitRowHeights();
    m_tree.Invalidate();
    return 0;
}

LRESULT CPropertyListCtrl::OnHeaderChanged(int, NMHDR* header, BOOL& handled)
{
    HandlerCheckpoint("CPropertyListCtrl::OnHeaderChanged");
    if (header->hwndFrom != m_header.m_hWnd) {
        handled = FALSE;
        return 0;
    }
    // New column widths change where texts wrap, so heights are fitted before the redraw.
    FitRowHeights();
    Redraw();
    return 0;
}

// ---- painting ----

DWORD CPropertyListCtrl::OnPrePaint(int, NMCUSTOMDRAW* cd)
{
    HandlerCheckpoint("CPropertyListCtrl::OnPrePaint");
    CRect client = m_tree.GetClientRect();
    CBrush back(::CreateSolidBrush(m_backColour));
    ::FillRect(cd->hdc, &client, back);
    // Asks for the later stages: without the first flag the rows would not be painted here,
    // without the second the text for an empty list would be missing.
    return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
}

DWORD CPropertyListCtrl::OnItemPrePaint(int, NMCUSTOMDRAW* cd)
{
    HandlerCheckpoint("CPropertyListCtrl::OnItemPrePaint");
    // With these bits cleared the tree does not draw its own highlight or focus on the row.
    cd->uItemState &= ~(CDIS_SELECTED | CDIS_FOCUS);
    CPropertyItem* item = ItemOf(cd);
    RECT label{};
    if (item && item->IsGroup() && m_tree.GetItemRect(reinterpret_cast<HTREEITEM>(cd->dwItemSpec), label, TRUE)) {
        // Fills from the left edge, so the indent and the button of a group stand on the group
        // colour. It must happen before the tree draws the row, or it would cover the button.
        RECT band{0, label.top, label.right, label.bottom};
        CBrush brush(::CreateSolidBrush(m_groupColour));
        ::FillRect(cd->hdc, &band, brush);
    }
    return CDRF_NOTIFYPOSTPAINT;
}

// Paints over the label the tree has just drawn: a group as one band with a bold name, another
// item as up to three cells placed by the header's rectangles, with the grid lines last.
DWORD CPropertyListCtrl::OnItemPostPaint(int, NMCUSTOMDRAW* cd)
{
    HandlerCheckpoint("CPropertyListCtrl::OnItemPostPaint");
    CPropertyItem* item = ItemOf(cd);
    if (!item)
        return CDRF_DODEFAULT;
    HDC dc = cd->hdc;
    RECT label{};
    if (!m_tree.GetItemRect(reinterpret_cast<HTREEITEM>(cd->dwItemSpec), label, TRUE))
        return CDRF_DODEFAULT;
    CRect client = m_tree.GetClientRect();
    // Starts at the label, so the fill below leaves the indent and the button as the tree drew
    // them.
    RECT row{label.left, label.top, client.right, label.bottom};

    int oldMode = ::SetBkMode(dc, TRANSPARENT);
    CPen pen(::CreatePen(PS_SOLID, 1, kLineColour));
    CSelectObject penSel(dc, pen);
    HFONT treeFont = m_tree.GetFont();
    if (!treeFont)
        treeFont = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    HFONT font = treeFont;
    if (item->IsGroup()) {
        // Made from the tree's font at the first group painted and kept until the destructor. A
        // weight of 400 becomes 700; an unset weight counts as normal, and the sum stops at 1000.
        if (!m_boldFont) {
            LOGFONTW lf{};
            ::GetObjectW(treeFont, sizeof lf, &lf);
            lf.lfWeight = std::min(1000L, static_cast<long>(lf.lfWeight ? lf.lfWeight : FW_NORMAL) + 300);
            m_boldFont = ::CreateFontIndirectW(&lf);
        }
        if (m_boldFont)
            font = m_boldFont;
    }
    CSelectObject fontSel(dc, font);

    if (item->IsGroup()) {
        CBrush brush(::CreateSolidBrush(m_groupColour));
        ::FillRect(dc, &row, brush);
        std::wstring name = ToWide(item->name);
        RECT text = row;
        ::DrawTextW(dc, name.c_str(), static_cast<int>(name.size()), &text, kTextFormat);
    } else {
        CBrush brush(::CreateSolidBrush(m_backColour));
        ::FillRect(dc, &row, brush);
        int columns = m_header.IsWindow() ? std::min(m_header.GetItemCount(), 3) : 0;
        // Put back after each cell, so the colour of a good or bad value does not carry over to
        // the next column.
        COLORREF oldText = ::GetTextColor(dc);
        for (int c = 0; c < columns; ++c) {
            RECT col{};
            if (!m_header.GetItemRect(c, col))
                continue;
            std::wstring text;
            RECT r{col.left, row.top, col.right, row.bottom};
            if (c == 0) {
                text = ToWide(item->name);
                r.left = label.left - kNameBack;
            } else if (c == 1) {
                text = ToWide(item->value);
                // Bad wins when both flags are set.
                if (item->flags & CPropertyItem::kBad)
                    ::SetTextColor(dc, kBadColour);
                else if (item->flags & CPropertyItem::kGood)
                    ::SetTextColor(dc, kGoodColour);
            } else {
                text = ToWide(item->description);
            }
            const int lineHeight = static_cast<int>(m_tree.SendMessage(TVM_GETITEMHEIGHT));
            // The tree may leave a row's last pixel out of its rectangle.
            const int rowLines =
                lineHeight > 0 ? (static_cast<int>(row.bottom - row.top) + lineHeight / 2) / lineHeight : 1;
            // The description stays on one line, as FitRowHeights does not measure it.
            if (c < 2 && rowLines > 1) {
                // A wrapped name or value: its lines centred in the taller row.
                r.right = std::min(r.right, client.right);
                const std::vector<std::wstring> lines = WrapLines(dc, text, static_cast<int>(r.right - r.left) - 2);
                // The row may be lower than the text needs, for instance when its height was
                // fitted without the name. With three lines and room for two, the second drawn
                // line holds the second and third, cut with an ellipsis if too long.
                const int shown = std::min(static_cast<int>(lines.size()), rowLines);
                RECT line = r;
                // A row 48 high with two lines of 16 starts them (48 - 32) / 2 = 8 pixels down.
                line.top = r.top + (static_cast<int>(r.bottom - r.top) - shown * lineHeight) / 2;
                for (int i = 0; i < shown; ++i) {
                    line.bottom = line.top + lineHeight;
                    std::wstring part = lines[static_cast<size_t>(i)];
                    // Lines past the row's own join its last.
                    for (size_t k = static_cast<size_t>(i) + 1; i + 1 == shown && k < lines.size(); ++k)
                        part += L" " + lines[k];
                    ::DrawTextW(dc, part.c_str(), static_cast<int>(part.size()), &line, kLineFormat);
                    line.top = line.bottom;
                }
            } else {
                ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, kTextFormat);
            }
            ::SetTextColor(dc, oldText);
            ::MoveToEx(dc, col.right - 2, row.top, nullptr);
            ::LineTo(dc, col.right - 2, row.bottom - 1);
        }
    }
    ::MoveToEx(dc, 0, row.bottom - 1, nullptr);
    ::LineTo(dc, client.right, row.bottom - 1);
    ::SetBkMode(dc, oldMode);
    return CDRF_DODEFAULT;
}

DWORD CPropertyListCtrl::OnPostPaint(int, NMCUSTOMDRAW* cd)
{
    HandlerCheckpoint("CPropertyListCtrl::OnPostPaint");
    // The tree is asked, not the header, so the text appears whenever there are no rows, with or
    // without columns.
    if (m_tree.GetCount() == 0) {
        CTextPainter painter(L"tahoma", 12, kEmptyTextColour, m_backColour);
        CRect client = m_tree.GetClientRect();
        painter.DrawText(cd->hdc, L"No data to show in this view", client, DT_CENTER | kTextFormat, true);
    }
    return CDRF_DODEFAULT;
}

// ---- column resizing ----

int CPropertyListCtrl::BorderAt(int x) const
{
    int count = m_header.IsWindow() ? m_header.GetItemCount() : 0;
    for (int i = 0; i < count; ++i) {
        RECT r{};
        if (m_header.GetItemRect(i, r) && x >= r.right - 2 && x <= r.right + 2)
            return i;
    }
    return -1;
}

// Drags column borders from inside the tree. A press on a border starts the drag, moves set the
// width and the release ends it; setting handled to FALSE leaves a message to the tree.
LRESULT CPropertyListCtrl::OnTreeMouse(UINT msg, WPARAM, LPARAM lParam, BOOL& handled)
{
    HandlerCheckpoint("CPropertyListCtrl::OnTreeMouse");
    // Read as signed, because with the mouse captured the pointer can be left of or above the
    // tree.
    POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    switch (msg) {
    case WM_MOUSEMOVE:
        if (m_dragging && m_dragColumn >= 0) {
            RECT col{};
            if (m_header.GetItemRect(m_dragColumn, col)) {
                // The border stops 20 pixels short of the tree's right edge, so it can be caught
                // again. For a column starting at 100, x = 110 would give 10, which is raised to
                // kMinColumn.
                int x = std::min(pt.x, static_cast<LONG>(m_tree.GetClientRect().right - 20));
                m_header.SetItemWidth(m_dragColumn, std::max(kMinColumn, static_cast<int>(x - col.left)));
                Redraw();
            }
            return 0;
        }
        if (BorderAt(pt.x) >= 0)
            ::SetCursor(ResizeCursor());
        return 0;
    case WM_LBUTTONDOWN: {
        int column = BorderAt(pt.x);
        // Off a border the tree gets the press, so selecting rows and using the expand buttons
        // still work.
        if (column < 0) {
            handled = FALSE;
            return 0;
        }
        // The mouse is captured below, so moves and the release arrive even when the pointer
        // leaves the tree. The former cursor is kept for the release.
        m_dragging = true;
        m_dragStart = pt;
        m_dragColumn = column;
        m_oldCursor = ::SetCursor(ResizeCursor());
        ::SetCapture(m_tree);
        return 0;
    }
    case WM_LBUTTONUP:
        if (m_dragging) {
            m_dragging = false;
            m_dragColumn = -1;
            m_dragStart = POINT{-1, -1};
            ::ReleaseCapture();
            if (m_oldCursor)
                ::SetCursor(m_oldCursor);
            Redraw();
        }
        return 0;
    // Swallowed, so a double click does not make the tree expand or collapse the row.
    case WM_LBUTTONDBLCLK:
        return 0;
    default:
        handled = FALSE;
        return 0;
    }
}
