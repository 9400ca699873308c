#include "ui/partitions/win32/PartitionLayout.h"

#include "app/GenericException.h"
#include "app/shell/HandlerHook.h"
#include "app/shell/WideString.h"
#include "framework/Gdi.h"
#include "kernel/api/Drive.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodePartition.h"
#include "ui/partitions/BarWidths.h"
#include "ui/partitions/PaintColours.h"
#include "ui/partitions/win32/BarPainting.h"

#include <windowsx.h>

#include <cmath>
#include <typeinfo>

using partview::sNodeRef;

namespace {
constexpr DWORD kBoxStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP;
constexpr COLORREF kBoxFill = RGB(240, 240, 240);
constexpr COLORREF kContainerFill = RGB(0, 210, 0);
constexpr COLORREF kFreeStrip = RGB(0, 0, 0);
constexpr COLORREF kLogicalStrip = RGB(0, 0, 250);
constexpr COLORREF kPrimaryStrip = RGB(0, 0, 180);
constexpr COLORREF kActiveMark = RGB(0, 250, 0);
constexpr COLORREF kLabelField = RGB(255, 250, 220);
constexpr COLORREF kSelectedField = RGB(255, 195, 60);

// The window's rectangle in its parent's client coordinates.
CRect RectInParent(HWND wnd)
{
    CRect r;
    ::GetWindowRect(wnd, &r);
    ::MapWindowPoints(nullptr, ::GetParent(wnd), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void PostContextMenu(CNode* node, HWND wnd, LPARAM lParam)
{
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (lParam == -1) {
        // The keyboard: the box's left and bottom edges.
        CRect r;
        ::GetWindowRect(wnd, &r);
        p = POINT{r.left, r.bottom};
    }
    GetAppMessenger().Post(WM_APP_CONTEXT_MENU, kGroupPartitionView, reinterpret_cast<WPARAM>(node),
                           MAKELPARAM(static_cast<int16_t>(p.x), static_cast<int16_t>(p.y)));
}

bool IsSelfOrChild(HWND self, HWND other)
{
    return other && (other == self || ::IsChild(self, other));
}
} // namespace

// ---- CPartitionLayout ---------------------------------------------------------

CPartitionLayout::CPartitionLayout(CNode* node, bool contextMenu) : m_node(sNodeRef::Of(node)), m_contextMenu(contextMenu)
{
}

CPartitionLayout::~CPartitionLayout()
{
    m_nested.clear();
    if (IsWindow())
        DestroyWindow();
}

HWND CPartitionLayout::Create(HWND parent, const RECT& rect)
{
    return CWindowImpl<CPartitionLayout>::Create(parent, &rect, nullptr, kBoxStyle);
}

LRESULT CPartitionLayout::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CPartitionLayout::OnCreate");
    if (!m_node.node)
        return 0;
    CRect none(0, 0, 0, 0);
    m_name.Create(m_hWnd, none, L"", RGB(0, 0, 140), true);
    m_name.SetFont(L"tahoma", 11, true);
    m_name.SetFormat(DT_WORD_ELLIPSIS);
    m_details.Create(m_hWnd, none, L"", RGB(0, 0, 0), true);
    m_details.SetFormat(DT_WORD_ELLIPSIS);
    GetAppMessenger().AddListener(kGroupPartitionParts, m_hWnd);
    Refresh();
    return 0;
}

void CPartitionLayout::ReadState(CNode* node)
{
    auto* p = dynamic_cast<CNodePartition*>(node);
    if (!p)
        return;
    p->ResetCache();
    sState s;
    s.unallocated = p->IsUnallocated();
    s.extended = p->IsExtended();
    s.unrecognized = p->IsUnrecognized();
    s.logical = p->IsLogical();
    s.active = p->IsActive();
    s.ready = p->IsReady();
    s.size = p->GetTotalSize();
    try {
        sNodeGeometry g;
        p->GetGeometry(g);
        s.firstSector = g.firstSector;
        s.totalSectors = g.totalSectors;
    } catch (const generic_exception&) {
        // A record without its kernel part shows no sectors.
    }
    s.name = ToWide(p->GetColumnText(38)) + (s.active ? L" [Active]" : L"");
    s.details = ToWide(p->GetColumnText(12)) + L" " + ToWide(p->GetColumnText(1)) + L" " +
                (s.ready ? L"" : L"[Not Ready]");
    m_state = std::move(s);
}

bool CPartitionLayout::Refresh()
{
    CKernelTry hold;
    if (!hold.Held()) {
        if (m_hWnd)
            ::SetTimer(m_hWnd, kTimerRefresh, partview::kRetryMs, nullptr);
        return false;
    }
    CNode* node = m_node.Live();
    if (!node)
        return false;
    ReadState(node);
    if (m_state.extended) {
        // The nested boxes stand for the container's partitions: when those
        // were replaced, the boxes are made anew.
        if (!node->IsPopulated())
            node->Populate(true);
        std::vector<CNode*> children;
        for (int32_t i = 0; i < node->GetChildCount(); ++i) {
            CNode* c = node->GetChild(i);
            if (c && typeid(*c) == typeid(CNodePartition))
                children.push_back(c);
        }
        bool same = children.size() == m_nested.size();
        for (size_t i = 0; same && i < children.size(); ++i)
            same = m_nested[i]->GetNodeRef().Is(children[i]) &&
                   m_nested[i]->GetNodeRef().serial == children[i]->GetSerial();
        if (!same) {
            m_nested.clear();
            for (CNode* c : children) {
                auto box = std::make_unique<CPartitionLayout>(c, m_contextMenu);
                box->m_readOnly = m_readOnly;
                if (m_hWnd)
                    box->Create(m_hWnd, CRect(0, 0, 0, 0));
                m_nested.push_back(std::move(box));
            }
        }
    }
    LayoutLogicalPartitions();
    m_name.SetText(m_state.name);
    m_details.SetText(m_state.details);
    for (auto& box : m_nested)
        box->Refresh();
    ShowLabels();
    Redraw();
    return true;
}

void CPartitionLayout::ShowLabels()
{
    const bool shown = !m_processing && !(m_state.extended && !m_nested.empty());
    if (m_name.IsWindow())
        m_name.ShowWindow(shown ? SW_SHOWNA : SW_HIDE);
    if (m_details.IsWindow())
        m_details.ShowWindow(shown ? SW_SHOWNA : SW_HIDE);
}

void CPartitionLayout::LayoutLogicalPartitions()
{
    if (!m_state.extended || !m_hWnd)
        return;
    CRect c = GetClientRect();
    const int width = c.Width() - 2;
    if (width < 0 || m_nested.empty())
        return;
    std::vector<double> sizes;
    for (auto& box : m_nested)
        sizes.push_back(partview::ToMiB(box->GetSize()));
    const std::vector<int32_t> widths =
        partview::BlendedWidths(width, partview::ToMiB(m_state.size), sizes, partview::kContainerLinearShare);
    CRect running = c;
    running.DeflateRect(2, 2);
    for (size_t i = 0; i < m_nested.size(); ++i) {
        CRect r(running.left, running.top, running.left + widths[i], running.bottom);
        if (m_nested[i]->IsWindow())
            m_nested[i]->SetWindowPos(nullptr, r.left, r.top, r.Width(), r.Height() > 0 ? r.Height() : 0,
                                      SWP_NOZORDER | SWP_NOACTIVATE);
        running.left = r.right;
    }
}

void CPartitionLayout::SetReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    if (readOnly)
        m_selected = false;
    for (auto& box : m_nested)
        box->SetReadOnly(readOnly);
    Redraw();
}

void CPartitionLayout::AnnounceSelection()
{
    if (m_selected) {
        if (m_hWnd)
            ::SendMessageW(GetParent(), WM_APP_NODE_SELECTED, reinterpret_cast<WPARAM>(m_node.node),
                           reinterpret_cast<LPARAM>(m_hWnd));
        return;
    }
    for (auto& box : m_nested)
        box->AnnounceSelection();
}

void CPartitionLayout::GetGeometry(sNodeGeometry& geometry) const
{
    geometry.firstSector = m_state.firstSector;
    geometry.totalSectors = m_state.totalSectors;
}

bool CPartitionLayout::SectorToPixel(int64_t sector, int& offset) const
{
    for (const auto& box : m_nested) {
        int inner = 0;
        if (box->IsWindow() && box->SectorToPixel(sector, inner)) {
            offset = inner + RectInParent(*box).left;
            return true;
        }
    }
    const int64_t first = m_state.firstSector, total = m_state.totalSectors;
    if (sector < first || total < 0 || sector - first > total)
        return false;
    const int width = m_hWnd ? GetWindowRect().Width() : 0;
    offset = total == 0 ? 0
                        : static_cast<int>(std::trunc(static_cast<double>(width) / static_cast<double>(total) *
                                                      static_cast<double>(sector - first)));
    return true;
}

void CPartitionLayout::AddSections(partview::CAreaSectionSet& sections, int left) const
{
    for (const auto& box : m_nested) {
        if (!box->IsWindow())
            continue;
        CRect r = RectInParent(*box);
        partview::CAreaSection s(r.left + left - 1, box->m_state.firstSector, r.right + left - 1,
                                 box->m_state.firstSector + box->m_state.totalSectors);
        s.free = box->IsUnallocated();
        sections.Add(s);
    }
}

void CPartitionLayout::Redraw()
{
    if (m_hWnd)
        ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void CPartitionLayout::DrawPartitionBox(HDC dc)
{
    CRect r = GetClientRect();
    const bool container = m_state.extended && !m_processing;
    COLORREF fill = kBoxFill;
    if (container) {
        fill = kContainerFill;
        r.InflateRect(1, 1);
    }
    COLORREF strip = m_state.unallocated ? kFreeStrip : (m_state.logical ? kLogicalStrip : kPrimaryStrip);
    COLORREF mark = kActiveMark;
    COLORREF field = kLabelField;
    if (m_selected) {
        fill = partview::Darker(fill, 20);
        strip = partview::Lighter(strip, 30);
        mark = partview::Lighter(mark, 30);
        field = kSelectedField;
    } else if (!IsWindowEnabled()) {
        fill = RGB(140, 140, 140);
        field = RGB(160, 160, 160);
        strip = partview::Greyed(strip);
        mark = partview::Greyed(mark);
    }
    partview::FillSolid(dc, r, fill);
    ::DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
    if (container)
        return; // the nested boxes cover it, leaving a green frame

    CRect stripRect = r;
    stripRect.DeflateRect(2, 2);
    stripRect.bottom = stripRect.top + 6;
    HBRUSH stripes = (m_processing || m_state.unrecognized) ? partview::StripeBrush() : nullptr;
    if (stripes)
        ::FillRect(dc, &stripRect, stripes);
    else
        partview::FillSolid(dc, stripRect, strip);
    if (!m_processing && m_state.active) {
        CRect markRect = stripRect;
        markRect.DeflateRect(1, 1);
        markRect.right = markRect.left + 6;
        partview::FillSolid(dc, markRect, mark);
    }
    CRect fieldRect = r;
    fieldRect.DeflateRect(2, 2);
    fieldRect.top = stripRect.bottom + 1;
    partview::FillSolid(dc, fieldRect, field);
    ::DrawEdge(dc, &fieldRect, BDR_SUNKENOUTER, BF_RECT);
    if (m_processing)
        partview::StateTextPainter().DrawText(dc, L"Processing... ", fieldRect,
                                              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, true);
}

LRESULT CPartitionLayout::OnPaint(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CPartitionLayout::OnPaint");
    if (wParam) {
        partview::PaintBuffered(m_hWnd, reinterpret_cast<HDC>(wParam), [&](HDC dc, const RECT&) { DrawPartitionBox(dc); });
        return 0;
    }
    CPaintDC paint(m_hWnd);
    partview::PaintBuffered(m_hWnd, paint, [&](HDC dc, const RECT&) { DrawPartitionBox(dc); });
    return 0;
}

LRESULT CPartitionLayout::OnSize(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CPartitionLayout::OnSize");
    const int w = LOWORD(lParam), h = HIWORD(lParam);
    if (m_name.IsWindow())
        m_name.MoveWindow(CRect(5, 11, w - 2 > 5 ? w - 2 : 5, 25), FALSE);
    if (m_details.IsWindow())
        m_details.MoveWindow(CRect(8, 25, w - 2 > 8 ? w - 2 : 8, h - 2 > 25 ? h - 2 : 25), FALSE);
    LayoutLogicalPartitions();
    Redraw();
    return 0;
}

void CPartitionLayout::AnnounceFocus()
{
    CKernelTry hold;
    if (!hold.Held()) {
        ::SetTimer(m_hWnd, kTimerAnnounce, partview::kRetryMs, nullptr);
        return;
    }
    if (CNode* node = m_node.Live())
        GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupPartitionParts, reinterpret_cast<WPARAM>(node),
                               reinterpret_cast<LPARAM>(m_hWnd));
}

LRESULT CPartitionLayout::OnSetFocus(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CPartitionLayout::OnSetFocus");
    if (m_readOnly)
        return 0;
    m_selected = true;
    AnnounceFocus();
    Redraw();
    return 0;
}

LRESULT CPartitionLayout::OnTimer(UINT, WPARAM id, LPARAM, BOOL&)
{
    HandlerCheckpoint("CPartitionLayout::OnTimer");
    ::KillTimer(m_hWnd, id);
    if (id == kTimerRefresh)
        Refresh();
    else if (id == kTimerAnnounce && m_selected && ::GetFocus() == m_hWnd)
        AnnounceFocus();
    return 0;
}

LRESULT CPartitionLayout::OnRedraw(UINT, WPARAM, LPARAM, BOOL&)
{
    Redraw();
    return 0;
}

LRESULT CPartitionLayout::OnButtonDown(UINT, WPARAM, LPARAM, BOOL&)
{
    SetFocus();
    return 0;
}

LRESULT CPartitionLayout::OnKeyDown(UINT, WPARAM key, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CPartitionLayout::OnKeyDown");
    HWND parent = GetParent();
    HWND target = nullptr;
    switch (key) {
    case VK_LEFT:
        target = ::GetNextDlgTabItem(parent, nullptr, FALSE) == m_hWnd ? parent
                                                                        : ::GetNextDlgTabItem(parent, m_hWnd, TRUE);
        break;
    case VK_RIGHT:
        target = ::GetNextDlgTabItem(parent, m_hWnd, FALSE);
        break;
    case VK_UP:
    case VK_DOWN:
        ::SendMessageW(parent, WM_KEYDOWN, key, lParam);
        return 0;
    default:
        return 0;
    }
    if (target)
        ::SendMessageW(target, WM_APP_LAYOUT_FOCUS, 1, 0);
    return 0;
}

LRESULT CPartitionLayout::OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CPartitionLayout::OnContextMenu");
    if (m_node.node && m_contextMenu)
        PostContextMenu(m_node.node, m_hWnd, lParam);
    return 0;
}

LRESULT CPartitionLayout::OnNodeSelected(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CPartitionLayout::OnNodeSelected");
    auto source = reinterpret_cast<HWND>(lParam);
    const bool selected = IsSelfOrChild(m_hWnd, source) || (!source && m_node.Is(reinterpret_cast<CNode*>(wParam)));
    for (auto& box : m_nested)
        if (box->m_hWnd != source)
            box->SendMessage(WM_APP_LAYOUT_FOCUS, 0, 0);
    m_selected = selected;
    if (selected)
        ::SendMessageW(GetParent(), WM_APP_NODE_SELECTED, reinterpret_cast<WPARAM>(m_node.node),
                       reinterpret_cast<LPARAM>(m_hWnd));
    Redraw();
    return 0;
}

LRESULT CPartitionLayout::OnLayoutFocus(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    if (wParam) {
        SetFocus();
    } else {
        m_selected = false;
        Redraw();
    }
    return 0;
}

LRESULT CPartitionLayout::OnDeviceBusy(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CPartitionLayout::OnDeviceBusy");
    auto* node = reinterpret_cast<CNode*>(wParam);
    // A drive stands for its partition (the sender vouches for the node).
    if (node && typeid(*node) == typeid(CNodeDrive))
        node = node->GetParent();
    const bool taken = node ? m_node.Is(node) : m_processing;
    if (!taken)
        return 0;
    m_processing = lParam != 0;
    for (auto& box : m_nested)
        box->SendMessage(WM_APP_DEVICE_BUSY, 0, lParam);
    if (m_processing) {
        ShowLabels();
        Redraw();
    } else {
        Refresh();
        ShowLabels();
        Redraw();
    }
    return 0;
}

LRESULT CPartitionLayout::OnDeviceRefresh(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    if (wParam && m_node.Is(reinterpret_cast<CNode*>(wParam)))
        Refresh();
    return 0;
}

// ---- CGhostPartitionLayout ------------------------------------------------------

CGhostPartitionLayout::CGhostPartitionLayout(CNode* node, bool contextMenu)
    : m_node(sNodeRef::Of(node)), m_contextMenu(contextMenu)
{
    auto* drive = dynamic_cast<CNodeDrive*>(node);
    if (!drive)
        return;
    sNodeGeometry g;
    drive->GetGeometry(g);
    m_firstSector = g.firstSector;
    m_totalSectors = g.totalSectors;
    if (Drive* d = drive->GetDrive())
        m_size = static_cast<int64_t>(d->GetTotalSize());
    m_title = ToWide(node->GetColumnText(38)) + L" [" + ToWide(node->GetColumnText(31)) + L"]";
}

CGhostPartitionLayout::~CGhostPartitionLayout()
{
    if (IsWindow())
        DestroyWindow();
}

HWND CGhostPartitionLayout::Create(HWND parent, const RECT& rect)
{
    return CWindowImpl<CGhostPartitionLayout>::Create(parent, &rect, nullptr, kBoxStyle);
}

void CGhostPartitionLayout::GetGeometry(sNodeGeometry& geometry) const
{
    geometry.firstSector = m_firstSector;
    geometry.totalSectors = m_totalSectors;
}

void CGhostPartitionLayout::SetDenied(bool denied)
{
    m_denied = denied;
    if (m_hWnd)
        Invalidate();
}

void CGhostPartitionLayout::DrawGhostPartition(HDC dc)
{
    CRect r = GetClientRect();
    r.left -= 1;
    r.right += 1;
    r.bottom -= 1;
    partview::FillSolid(dc, r, m_denied ? RGB(255, 0, 0) : RGB(0, 100, 0));
    ::DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
    CRect strip = r;
    strip.DeflateRect(2, 2);
    strip.bottom = strip.top + 6;
    if (HBRUSH stripes = partview::StripeBrush())
        ::FillRect(dc, &strip, stripes);
    else
        partview::FillSolid(dc, strip, RGB(0, 0, 0));
    ::DrawEdge(dc, &strip, BDR_SUNKENOUTER, BF_RECT);
    CRect field = r;
    field.DeflateRect(2, 2);
    field.top = strip.bottom + 1;
    ::DrawEdge(dc, &field, BDR_SUNKENOUTER, BF_RECT);
    CRect line = field;
    line.bottom = line.top + 22;
    const UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    partview::OverlayTextPainter().DrawText(dc, m_title, line, format, true);
    line.OffsetRect(0, 15);
    partview::OverlayTextPainter().DrawText(dc, m_denied ? L"Denied" : L"Recoverable", line, format, true);
}

LRESULT CGhostPartitionLayout::OnPaint(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CGhostPartitionLayout::OnPaint");
    if (wParam) {
        partview::PaintBuffered(m_hWnd, reinterpret_cast<HDC>(wParam), [&](HDC dc, const RECT&) { DrawGhostPartition(dc); });
        return 0;
    }
    CPaintDC paint(m_hWnd);
    partview::PaintBuffered(m_hWnd, paint, [&](HDC dc, const RECT&) { DrawGhostPartition(dc); });
    return 0;
}

LRESULT CGhostPartitionLayout::OnEnable(UINT, WPARAM, LPARAM, BOOL&)
{
    Invalidate();
    return 0;
}

LRESULT CGhostPartitionLayout::OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CGhostPartitionLayout::OnContextMenu");
    if (m_node.node && m_contextMenu)
        PostContextMenu(m_node.node, m_hWnd, lParam);
    return 0;
}
