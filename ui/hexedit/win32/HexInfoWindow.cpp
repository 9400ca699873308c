/*
 * Builds the information pane from window messages. A context message empties the pane, keeps the
 * pointer it carries and fills the property rows, the "Position" group and, for a file, the
 * cluster chain. Caret and undo messages then only rewrite values in that group, and are ignored
 * while no context is set. A picked chain row travels the other way, as a message to the
 * registered windows. The context is borrowed, not owned, so a null or new one has to arrive
 * before the old one is destroyed.
 */
#include "ui/hexedit/win32/HexInfoWindow.h"

#include "kernel/api/Drive.h"
#include "nodes/NodeKernel.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/WideString.h"
#include "ui/hexedit/HexCell.h"
#include "ui/hexedit/PaneTexts.h"
#include "ui/hexedit/ViewContextKinds.h"

#include <commctrl.h>

#include <cstdio>

namespace {
// These names are also the keys by which SetRow finds a row. A name changed here but not in the
// handlers below leaves its row blank without an error.
const char16_t* const kPositionRows[] = {u"Address",         u"Sector",    u"Cluster",        u"Byte at cursor",
                                         u"Selected, bytes", u"CacheSize", u"UndoBufferSize", u"Clipboard"};
constexpr uint8_t kFsFat12 = 2, kFsFat16 = 4, kFsFat32 = 8;
} // namespace

HWND CHexInfoWindow::Create(HWND parent)
{
    CRect none(0, 0, 0, 0);
    return CWindowImpl<CHexInfoWindow>::Create(parent, &none, nullptr,
                                               WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
}

// Each parent must exist before its children: splitter, then the two containers, then the lists
// inside them. The chain half starts hidden and FillChain brings it up.
LRESULT CHexInfoWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexInfoWindow::OnCreate");
    CRect none(0, 0, 0, 0);
    m_split.Create(m_hWnd, &none, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    m_split.SetSplitterExtendedStyle(SPLIT_BOTTOMALIGNED);
    m_split.SetBarWidth(3);
    m_details.Create(m_split, L"Item Details");
    m_list.Create(m_details, &none, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                  WS_EX_STATICEDGE);
    m_list.SetBackColour(::GetSysColor(COLOR_BTNFACE));
    m_list.InsertColumn(0, L"", LVCFMT_LEFT, 100);
    m_list.InsertColumn(1, L"", LVCFMT_LEFT, 240);
    m_list.ShowHeader(false);
    m_details.SetClient(m_list);

    m_chainPane.Create(m_split, L"File Cluster Chain");
    m_chain = ::CreateWindowExW(WS_EX_STATICEDGE, WC_LISTVIEWW, L"",
                                WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | LVS_REPORT |
                                    LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                                0, 0, 0, 0, m_chainPane, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ListView_SetExtendedListViewStyle(m_chain, LVS_EX_BORDERSELECT | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    struct Column {
        const wchar_t* title;
        int width;
    };
    const Column columns[] = {{L"Offset", 50}, {L"First Cluster", 75}, {L"Last Cluster", 75}, {L"Total Clusters", 85}};
    for (int i = 0; i < 4; ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        column.fmt = LVCFMT_LEFT;
        column.cx = columns[i].width;
        column.pszText = const_cast<wchar_t*>(columns[i].title);
        ListView_InsertColumn(m_chain, i, &column);
    }
    m_chainPane.SetClient(m_chain);

    m_split.SetSplitterPanes(m_details, m_chainPane);
    m_split.SetSinglePaneMode(SPLIT_PANE_TOP);
    return 0;
}

LRESULT CHexInfoWindow::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexInfoWindow::OnSize");
    CRect c = GetClientRect();
    // An empty size must not use up the first layout, or the splitter would be placed from a
    // height of 0.
    if (c.IsRectEmpty() || !m_split.IsWindow())
        return 0;
    m_split.MoveWindow(c);
    if (!m_firstLayout) {
        m_firstLayout = true;
        // The details get 70 percent of the first real height, so 400 pixels put the bar at 280.
        // Multiplying first matters, since 70 / 100 alone is 0 in integers. Later sizes do not set
        // the position again.
        m_split.SetSplitterPos(c.Height() * 70 / 100);
        Invalidate();
    }
    if (m_chain)
        ListView_SetColumnWidth(m_chain, 1, LVSCW_AUTOSIZE_USEHEADER);
    // Rows put in while the pane was narrow may have scrolled the tree
    // sideways; the columns always fit its width.
    if (m_list.IsWindow())
        m_list.Tree().SendMessage(WM_HSCROLL, SB_LEFT, 0);
    return 0;
}

// Handling the message here keeps the default procedure from destroying the window; the pane is
// only emptied.
LRESULT CHexInfoWindow::OnClose(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexInfoWindow::OnClose");
    Clear();
    return 0;
}

// Can be called before the windows exist. The list's rows go before m_position is released,
// because the list was given a raw pointer to that group.
void CHexInfoWindow::Clear()
{
    m_context = nullptr;
    if (m_list.IsWindow())
        m_list.DeleteAllItems();
    m_position.reset();
    if (m_split.IsWindow())
        m_split.SetSinglePaneMode(SPLIT_PANE_TOP);
    // With the units gone first, a change notice sent while the rows are deleted finds no unit and
    // moves no view.
    m_chainUnits.clear();
    if (m_chain)
        ListView_DeleteAllItems(m_chain);
}

// Appends to the list and to m_chainUnits, so both must be empty on entry; OnContextChanged calls
// Clear first. For anything but a file the chain half stays hidden.
void CHexInfoWindow::FillChain()
{
    auto* file = dynamic_cast<CViewContextFile*>(m_context);
    if (!file || !m_chain)
        return;
    const std::vector<panetext::ChainRow> rows = panetext::ChainRows(file->GetRunStarts(), file->GetRunLengths());
    for (size_t i = 0; i < rows.size(); ++i) {
        const panetext::ChainRow& row = rows[i];
        std::wstring cells[4] = {ToWide(row.offset), ToWide(row.first), ToWide(row.last), ToWide(row.total)};
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = static_cast<int>(i);
        item.pszText = cells[0].data();
        item.lParam = static_cast<LPARAM>(i);
        const int at = ListView_InsertItem(m_chain, &item);
        for (int c = 1; at >= 0 && c < 4; ++c)
            ListView_SetItemText(m_chain, at, c, cells[c].data());
        // Added even when the row's insertion failed, so that the index stored in lParam still
        // matches its unit for the rows that follow.
        m_chainUnits.push_back(row.unit);
    }
    m_split.SetSinglePaneMode(SPLIT_PANE_NONE);
}

LRESULT CHexInfoWindow::OnChainItemChanged(int, NMHDR* header, BOOL& handled)
{
    HandlerCheckpoint("CHexInfoWindow::OnChainItemChanged");
    auto* change = reinterpret_cast<NMLISTVIEW*>(header);
    if (header->hwndFrom != m_chain) {
        handled = FALSE;
        return 0;
    }
    // Only a row going from unselected to selected counts. Moving from row 2 to row 5 also reports
    // row 2, whose new state lacks the selected bit, so one jump is sent.
    if (!(change->uChanged & LVIF_STATE) || !(change->uNewState & LVIS_SELECTED) ||
        (change->uOldState & LVIS_SELECTED))
        return 0;
    const size_t row = static_cast<size_t>(change->lParam);
    if (row >= m_chainUnits.size())
        return 0;
    // The receivers get the address of this local, which works because SendMessage returns only
    // after they have handled it; a posted message would leave them a dead pointer. The first
    // window to answer non-zero ends the search.
    int64_t unit = m_chainUnits[row];
    for (HWND window : m_notify)
        if (::IsWindow(window) && ::SendMessageW(window, WM_HEX_GOTO_BLOCK, reinterpret_cast<WPARAM>(&unit), 0) != 0)
            break;
    return 0;
}

LRESULT CHexInfoWindow::OnContextChanged(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexInfoWindow::OnContextChanged");
    Clear();
    auto* context = reinterpret_cast<CViewContext*>(wParam);
    if (!context)
        return 0;
    m_context = context;
    // Remembered so that redraw is switched on again only if it was switched off. On a hidden
    // window WM_SETREDRAW with TRUE would set the visible style.
    const bool visible = IsWindowVisible() != FALSE;
    if (visible)
        m_list.SendMessage(WM_SETREDRAW, FALSE, 0);
    std::vector<CPropertyItem*> rows;
    if (CPropertyItem* properties = context->GetProperties())
        rows = properties->ChildPointers();
    // The group starts with blank values; they stay blank until the next caret and undo messages,
    // so those have to follow the context message.
    m_position = std::make_unique<CPropertyItem>(u"Position", u"", u"", CPropertyItem::kExpanded);
    for (const char16_t* name : kPositionRows)
        m_position->Add(name, u"");
    rows.push_back(m_position.get());
    m_list.InsertItems(rows);
    // The rows start at their left edge (bringing the first into view may scroll sideways).
    m_list.Tree().SendMessage(WM_HSCROLL, SB_LEFT, 0);
    FillChain();
    if (visible) {
        m_list.SendMessage(WM_SETREDRAW, TRUE, 0);
        // The rows live in the list's tree: it is repainted too.
        ::RedrawWindow(m_list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
    return 0;
}

// An unchanged value returns early, so a caret move repaints only the rows that differ. A row
// without a rectangle still keeps its new value.
void CHexInfoWindow::SetRow(const std::u16string& name, const std::u16string& value)
{
    CPropertyItem* row = m_position ? m_position->Find(name) : nullptr;
    if (!row || row->value == value)
        return;
    row->value = value;
    RECT r;
    if (row->treeItem && m_list.GetRowRect(static_cast<HTREEITEM>(row->treeItem), r))
        ::RedrawWindow(m_list.Tree(), &r, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

std::u16string CHexInfoWindow::GetPositionValue(const std::u16string& name) const
{
    const CPropertyItem* row = m_position ? m_position->Find(name) : nullptr;
    return row ? row->value : std::u16string();
}

LRESULT CHexInfoWindow::OnPositionChanged(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexInfoWindow::OnPositionChanged");
    if (!m_context || !m_position)
        return 0;
    const auto* cell = reinterpret_cast<const HexCellInfo*>(wParam);
    const bool known = cell && !cell->IsEmpty();
    SetRow(u"Address", panetext::InfoNumber(cell ? static_cast<int64_t>(cell->offset) : 0));
    SetRow(u"Sector", panetext::InfoNumber(cell ? cell->blockNumber : 0));
    // Stays "n\a" unless the context is a drive, a cell was passed and the kernel is held;
    // otherwise the drive is not asked.
    std::u16string cluster = u"n\\a";
    if (auto* drive = dynamic_cast<CViewContextDrive*>(m_context); drive && drive->GetDrive() && cell) {
        CKernelTry kernel;
        if (kernel.Held()) {
            Drive* d = drive->GetDrive();
            const uint8_t fs = d->GetFileSystem();
            const bool fat = fs == kFsFat12 || fs == kFsFat16 || fs == kFsFat32;
            cluster = panetext::ClusterText(d->SectorToCluster(static_cast<uint64_t>(cell->blockNumber)), fat);
        }
    }
    SetRow(u"Cluster", cluster);
    if (known) {
        // The cast through unsigned char stops sign extension: byte 0xE9 becomes U+00E9, not
        // U+FFE9. A cell with "A" and digits "41" reads 'A' (0x41).
        std::u16string shown(1, static_cast<char16_t>(static_cast<unsigned char>(cell->shown[0])));
        SetRow(u"Byte at cursor", u"'" + shown + u"' (0x" + std::u16string(cell->hexDigits, cell->hexDigits + 2) + u")");
    } else {
        SetRow(u"Byte at cursor", u"n\\a");
    }
    SetRow(u"Selected, bytes", panetext::ByteCount(m_context->GetSelectionLength()));
    SetRow(u"CacheSize", u"0");
    SetRow(u"Clipboard", ::IsClipboardFormatAvailable(CF_TEXT) ? u"Available" : u"Empty");
    return 0;
}

LRESULT CHexInfoWindow::OnUndoSizeChanged(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexInfoWindow::OnUndoSizeChanged");
    if (!m_context || !m_position)
        return 0;
    char text[32];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(wParam));
    SetRow(u"UndoBufferSize", std::u16string(text, text + std::char_traits<char>::length(text)));
    return 0;
}

LRESULT CHexInfoWindow::OnPaneClose(WORD, WORD, HWND from, BOOL&)
{
    HandlerCheckpoint("CHexInfoWindow::OnPaneClose");
    // Both parts shown: the other one stays.
    if (m_split.GetSinglePaneMode() == SPLIT_PANE_NONE) {
        // The sender's handle tells which half was closed: closing the details leaves the chain,
        // closing the chain leaves the details.
        m_split.SetSinglePaneMode(from == m_details.m_hWnd ? SPLIT_PANE_BOTTOM : SPLIT_PANE_TOP);
        return 0;
    }
    // One part only: the whole pane goes; the editor hides it.
    ::SendMessageW(GetParent(), WM_COMMAND, MAKEWPARAM(CPaneContainer::kCloseCommand, 0),
                   reinterpret_cast<LPARAM>(m_hWnd));
    return 0;
}
