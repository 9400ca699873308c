#include "ui/partitions/win32/DeviceLayout.h"

#include "app/GenericException.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/PendingSelection.h"
#include "ui/controls/WideString.h"
#include "framework/Gdi.h"
#include "kernel/api/Device.h"
#include "kernel/api/Part.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodePartition.h"
#include "ui/partitions/BarWidths.h"
#include "ui/partitions/FreeAreas.h"
#include "ui/partitions/PaintColours.h"
#include "ui/partitions/PartitionsResource.h"
#include "ui/partitions/win32/BarPainting.h"

#include <windowsx.h>
#undef SubclassWindow // windowsx's macro, not the framework's member

#include <algorithm>
#include <memory>
#include <typeinfo>


namespace {
// No WS_CLIPCHILDREN: the labels are see-through, so the bar paints under
// them, and whatever makes the bar paint (its own redraw, a window uncovering
// part of it) must make them paint again after it. With the style, an update
// of the bar alone stopped at the bar and left its painting over the labels.
constexpr DWORD kBarStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP;
constexpr COLORREF kBarColour = RGB(240, 240, 240);
// The name label starts right of the device's icon.
constexpr int kNameLeft = 24;
constexpr COLORREF kFocusBackground = RGB(255, 195, 60);
// Partition filter: every free record, primary or logical.
constexpr uint8_t kFreeRecords = 8;

int IconOfMedia(uint8_t media)
{
    switch (media) {
    case kKindFloppy: return nodeimage::kFloppy;
    case kKindFixedDisk: return nodeimage::kLocalDisk;
    case kKindRemovableDisk: return nodeimage::kRemovable;
    case kKindCdrom: return nodeimage::kCdDrive;
    case kKindImage: return nodeimage::kDiskImage;
    default: return nodeimage::kDevice;
    }
}

HICON NotInitialisedIcon()
{
    static HICON icon = static_cast<HICON>(::LoadImageW(g_Module.GetResourceInstance(),
                                                        MAKEINTRESOURCEW(IDI_NOT_INITIALISED), IMAGE_ICON, 16, 16, 0));
    return icon;
}
// The partition nodes of a device, in order, up to its first child device
// (the records of the table; found partitions and the rest come after).
std::vector<CNode*> PartitionsOf(CNode* device)
{
    std::vector<CNode*> partitions;
    for (int32_t i = 0; i < device->GetChildCount(); ++i) {
        CNode* child = device->GetChild(i);
        if (!child)
            continue;
        if (child->GetType() == nodetype::kDevice)
            break;
        if (child->GetType() == nodetype::kPartition)
            partitions.push_back(child);
    }
    return partitions;
}
} // namespace

std::vector<HWND> TabStopsOf(HWND parent)
{
    std::vector<HWND> stops;
    for (HWND c = ::GetWindow(parent, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
        if ((::GetWindowLongPtrW(c, GWL_STYLE) & WS_TABSTOP) && ::IsWindowVisible(c) && ::IsWindowEnabled(c))
            stops.push_back(c);
    return stops;
}

CDeviceLayout::CDeviceLayout(CNode* device, int index, bool showLabels, bool contextMenu)
    : m_device(sNodeRef::Of(device)), m_index(index), m_showLabels(showLabels), m_contextMenu(contextMenu)
{
}

CDeviceLayout::~CDeviceLayout()
{
    pendingselection::Remove(this);
    m_ghost.reset();
    m_focus = nullptr;
    m_boxes.clear();
    if (IsWindow())
        DestroyWindow();
}

HWND CDeviceLayout::Create(HWND parent, const RECT* rect)
{
    CRect none(0, 0, 0, 0);
    HWND wnd = CWindowImpl<CDeviceLayout>::Create(parent, rect ? rect : &none, nullptr, kBarStyle);
    if (wnd)
        Initialise();
    return wnd;
}

BOOL CDeviceLayout::SubclassWindow(HWND wnd)
{
    if (!CWindowImpl<CDeviceLayout>::SubclassWindow(wnd))
        return FALSE;
    Initialise();
    return TRUE;
}

void CDeviceLayout::Initialise()
{
    CRect none(0, 0, 0, 0);
    m_name.Create(m_hWnd, none, L"", ::GetSysColor(COLOR_BTNTEXT), true);
    m_name.SetFont(L"tahoma", 10, true);
    m_details.Create(m_hWnd, none, L"", ::GetSysColor(COLOR_BTNTEXT), true);
    if (!m_showLabels) {
        m_name.ShowWindow(SW_HIDE);
        m_details.ShowWindow(SW_HIDE);
    }
    m_images.CreateFromBitmap(IDB_NODE_IMAGES, 16, RGB(255, 0, 255));
    GetAppMessenger().AddListener(kGroupPartitionParts, m_hWnd);
    SetDevice(m_device.node);
}

void CDeviceLayout::SetDevice(CNode* device)
{
    if (!device)
        return;
    if (!m_device.Is(device))
        m_device = sNodeRef::Of(device);
    BuildPartitionBoxes();
    UpdateLayout();
    RefreshTexts();
}

bool CDeviceLayout::BuildPartitionBoxes()
{
    CKernelTry hold;
    if (!hold.Held()) {
        if (m_hWnd)
            ::SetTimer(m_hWnd, kTimerBuild, partview::kRetryMs, nullptr);
        return false;
    }
    m_ghost.reset();
    m_focus = nullptr;
    m_boxes.clear();
    auto* device = dynamic_cast<CNodeDevice*>(m_device.Live());
    if (!device)
        return true;
    m_ready = device->IsReady();
    m_initialized = device->IsInitialized();
    m_icon = IconOfMedia(device->GetMediaType());
    m_totalSize = device->GetTotalSize();
    try {
        sNodeGeometry g;
        device->GetGeometry(g);
        m_totalSectors = g.totalSectors;
    } catch (const generic_exception&) {
        m_totalSectors = 0;
    }
    const bool enabled = IsWindowEnabled() != FALSE;
    m_name.EnableWindow(m_ready && m_initialized && enabled);
    m_details.EnableWindow(m_ready && m_initialized && enabled);
    if (!m_ready || !m_initialized)
        return true;
    for (CNode* child : PartitionsOf(device)) {
        auto box = std::make_unique<CPartitionLayout>(child, m_contextMenu);
        box->Refresh();
        if (m_readOnly)
            box->SetReadOnly(true);
        m_boxes.push_back(std::move(box));
    }
    return true;
}

bool CDeviceLayout::BoxesMatchDevice(CNode* device) const
{
    size_t b = 0;
    for (CNode* child : PartitionsOf(device)) {
        if (b >= m_boxes.size() || !m_boxes[b]->GetNodeRef().Is(child) ||
            m_boxes[b]->GetNodeRef().serial != child->GetSerial())
            return false;
        ++b;
    }
    return b == m_boxes.size();
}

void CDeviceLayout::UpdateLayout()
{
    if (!m_hWnd)
        return;
    m_client = GetClientRect();
    if (m_showLabels)
        m_client.bottom = m_client.top + kLabelledHeight;
    m_name.MoveWindow(CRect(kNameLeft, 0, m_labelColumn - 2, 20), FALSE);
    m_bar = m_client;
    if (m_showLabels)
        m_bar.DeflateRect(m_labelColumn, 3, 2, 3);
    else
        m_bar.DeflateRect(3, 3, 2, 2);
    m_details.SetFormat(DT_WORD_ELLIPSIS);
    m_details.MoveWindow(CRect(5, 18, m_labelColumn, m_client.bottom - 2 > 18 ? m_client.bottom - 2 : 18), FALSE);
    LayoutPartitions();
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ERASENOW | RDW_ALLCHILDREN);
}

int CDeviceLayout::GetNeededLabelColumn()
{
    if (!m_showLabels || !m_name.IsWindow())
        return 0;
    return std::max(kLabelColumn, kNameLeft + m_name.GetTextWidth() + 2);
}

void CDeviceLayout::SetLabelColumn(int width)
{
    width = std::max(width, kLabelColumn);
    if (width == m_labelColumn)
        return;
    m_labelColumn = width;
    UpdateLayout();
}

void CDeviceLayout::LayoutPartitions()
{
    if (!m_device.node || !m_hWnd)
        return;
    ShowBoxNames();
    if (m_sections)
        m_sections->Clear();
    if (m_boxes.empty()) {
        // A disk without a table: a finding lies where its sectors are.
        if (m_ghost) {
            sNodeGeometry found;
            m_ghost->GetGeometry(found);
            CRect inner = m_bar;
            inner.DeflateRect(1, 1);
            const auto span =
                partview::LinearSpan(inner.left, inner.Width(), m_totalSectors, found.firstSector, found.totalSectors);
            m_ghost->SetRect(CRect(span.first, m_bar.top, span.second, m_bar.bottom));
        }
        if (m_sections) {
            partview::CAreaSection whole(0, 0, m_bar.right, m_totalSectors);
            whole.free = true;
            m_sections->Add(whole);
            m_sections->RecomputeBounds();
        }
        return;
    }
    const int width = m_bar.Width();
    if (width < 0)
        return;
    std::vector<double> sizes;
    for (const auto& box : m_boxes)
        sizes.push_back(partview::ToMiB(box->GetSize()));
    const std::vector<int32_t> widths =
        partview::BlendedWidths(width, partview::ToMiB(m_totalSize), sizes, partview::kBarLinearShare);

    CRect running = m_bar;
    running.DeflateRect(1, 1);
    CRect ghost(0, m_bar.top, 0, m_bar.bottom);
    sNodeGeometry found;
    if (m_ghost)
        m_ghost->GetGeometry(found);
    for (size_t i = 0; i < m_boxes.size(); ++i) {
        CRect r(running.left, running.top, running.left + widths[i], running.bottom > running.top ? running.bottom : running.top);
        m_boxes[i]->SetRect(r);
        running.left = r.right;
        if (m_ghost) {
            int offset = 0;
            if (m_boxes[i]->SectorToPixel(found.firstSector, offset))
                ghost.left = r.left + offset;
            if (m_boxes[i]->SectorToPixel(found.firstSector + found.totalSectors, offset))
                ghost.right = r.left + offset;
        }
    }
    if (m_ghost)
        m_ghost->SetRect(ghost);

    if (!m_sections)
        return;
    // Pixels one left of the bar's own: the range selector under the bar
    // is placed to match.
    const CPartitionLayout& front = *m_boxes.front();
    partview::CAreaSection leading(0, 0, front.GetRect().left, front.GetState().firstSector - 1);
    leading.free = front.IsUnallocated();
    m_sections->Add(leading);
    for (const auto& box : m_boxes) {
        if (box->IsExtended())
            box->AddSections(*m_sections);
        const auto& s = box->GetState();
        partview::CAreaSection section(box->GetRect().left - 1, s.firstSector, box->GetRect().right - 1,
                                       s.firstSector + s.totalSectors);
        section.free = box->IsUnallocated();
        section.container = box->IsExtended();
        m_sections->Add(section);
    }
    m_sections->RecomputeBounds();
}

bool CDeviceLayout::RefreshTexts()
{
    CKernelTry hold;
    if (!hold.Held()) {
        if (m_hWnd)
            ::SetTimer(m_hWnd, kTimerRefresh, partview::kRetryMs, nullptr);
        return false;
    }
    auto* device = dynamic_cast<CNodeDevice*>(m_device.Live());
    if (!device)
        return false;
    device->ResetCache();
    m_name.SetText(L"Device: " + ToWide(device->GetName()));
    // A longer name widens the labels at once; the list then lines its bars up.
    if (GetNeededLabelColumn() > m_labelColumn)
        SetLabelColumn(GetNeededLabelColumn());
    const bool ready = device->IsReady();
    m_details.SetText(ToWide(device->GetColumnText(nodecolumn::kType)) + L"\n" +
                      (ready ? L"[" + ToWide(device->GetColumnText(nodecolumn::kTotalSize)) + L"]"
                             : std::wstring(L"[Not Ready]")));
    return true;
}

void CDeviceLayout::Refresh()
{
    if (!RefreshTexts())
        return;
    CKernelTry hold;
    auto* device = hold.Held() ? dynamic_cast<CNodeDevice*>(m_device.Live()) : nullptr;
    if (!device)
        return;
    if (!m_processing) {
        if (BoxesMatchDevice(device) && device->IsReady() == m_ready && device->IsInitialized() == m_initialized) {
            for (auto& box : m_boxes)
                box->Refresh();
        } else {
            BuildPartitionBoxes();
        }
        LayoutPartitions();
    }
    // An overlay whose finding is gone goes with it.
    if (m_ghost && !m_ghost->GetNodeRef().Live())
        m_ghost.reset();
    Redraw();
}

void CDeviceLayout::SetReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    for (auto& box : m_boxes)
        box->SetReadOnly(readOnly);
    if (readOnly) {
        m_selected = false;
        m_focus = nullptr;
    }
    Redraw();
}

void CDeviceLayout::SetGhost(CNode* found, bool show)
{
    m_ghost.reset();
    if (!found || !show || !m_hWnd) {
        Redraw();
        return;
    }
    m_ghost = std::make_unique<CGhostPartitionLayout>(found, !m_readOnly);
    LayoutPartitions();
    ReadDecision();
    Redraw();
}

void CDeviceLayout::ReadDecision()
{
    // Recoverable exactly when one free area of the device holds the whole
    // found range (the restore's own test).
    sNodeGeometry g;
    m_ghost->GetGeometry(g);
    std::vector<partview::sSectorSpan> free;
    CKernelTry hold;
    auto* device = hold.Held() ? dynamic_cast<CNodeDevice*>(m_device.Live()) : nullptr;
    if (device && device->GetDevice()) {
        Device* d = device->GetDevice();
        const uint32_t n = d->GetPartitionCount(kFreeRecords);
        for (uint32_t i = 0; i < n; ++i) {
            std::unique_ptr<Part> part(d->GetPartition(i, kFreeRecords));
            if (part)
                free.push_back({part->GetFirstSector(), part->GetTotalSectors()});
        }
    }
    m_ghost->SetDenied(!partview::FreeAreaHolds(free, g.firstSector, g.firstSector + g.totalSectors));
}

void CDeviceLayout::AnnounceSelection()
{
    if (m_selected && m_hWnd)
        ::SendMessageW(GetParent(), WM_APP_NODE_SELECTED,
                       reinterpret_cast<WPARAM>(m_focus ? m_focus->GetNodeRef().node : m_device.node),
                       reinterpret_cast<LPARAM>(m_hWnd));
}

void CDeviceLayout::Redraw()
{
    // The caption and details labels are see-through children: the bar's
    // painting covers them, so they are painted again after it.
    if (m_hWnd)
        ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void CDeviceLayout::ShowBoxNames()
{
    // The boxes are drawn, not windows: the bar's own text names them, one
    // line each, for screen readers and whoever reads the window.
    std::wstring names;
    for (const CPartitionLayout* box : AllBoxes())
        names += box->GetState().name + L"\r\n";
    wchar_t shown[2048] = {};
    ::GetWindowTextW(m_hWnd, shown, 2048);
    if (names != shown)
        ::SetWindowTextW(m_hWnd, names.c_str());
}

std::vector<CPartitionLayout*> CDeviceLayout::AllBoxes() const
{
    std::vector<CPartitionLayout*> boxes;
    for (const auto& box : m_boxes)
        box->Collect(boxes);
    return boxes;
}

CPartitionLayout* CDeviceLayout::FindBox(const CNode* node) const
{
    if (!node)
        return nullptr;
    for (CPartitionLayout* box : AllBoxes())
        if (box->GetNodeRef().Is(node))
            return box;
    return nullptr;
}

CPartitionLayout* CDeviceLayout::BoxAt(POINT p) const
{
    if (m_processing)
        return nullptr;
    for (const auto& box : m_boxes)
        if (CPartitionLayout* hit = box->HitTest(p))
            return hit;
    return nullptr;
}

void CDeviceLayout::ClearMarks()
{
    for (CPartitionLayout* box : AllBoxes())
        box->SetSelected(false);
    m_focus = nullptr;
}

void CDeviceLayout::MarkFocus(CPartitionLayout* box)
{
    ClearMarks();
    m_focus = box;
    for (CPartitionLayout* b = box; b; b = b->GetContainer())
        b->SetSelected(true);
}

std::wstring CDeviceLayout::GetStateText() const
{
    if (m_processing)
        return L"P R O C E S S I N G ...";
    if (!m_ready)
        return L"D E V I C E    I S    N O T    R E A D Y";
    if (!m_initialized)
        return L"D E V I C E    I S    N O T    I N I T I A L I Z E D";
    return std::wstring();
}

void CDeviceLayout::DrawDeviceBar(HDC dc)
{
    const bool enabled = IsWindowEnabled() != FALSE;
    COLORREF background = ::GetSysColor(COLOR_BTNFACE);
    COLORREF bar = kBarColour;
    if (!enabled) {
        bar = partview::Lighter(bar, 70);
        background = partview::Darker(background, 10);
    } else if (m_selected) {
        bar = partview::Darker(bar, 10);
        background = ::GetFocus() == m_hWnd && !m_focus ? kFocusBackground : partview::Darker(background, 10);
    }
    CRect client = GetClientRect();
    partview::FillSolid(dc, client, background);
    ::DrawEdge(dc, &client, BDR_RAISEDINNER, BF_RECT);
    if (m_images.Get())
        ::ImageList_Draw(m_images, m_icon, dc, 3, 3, ILD_TRANSPARENT);
    CRect barRect = m_bar;
    partview::FillSolid(dc, barRect, bar);
    ::DrawEdge(dc, &barRect, BDR_SUNKENOUTER, BF_RECT);
    const std::wstring state = GetStateText();
    if (!state.empty()) {
        CTextPainter& painter = partview::StateTextPainter();
        painter.SetBackColour(bar);
        painter.DrawText(dc, state, barRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, true);
    }
    if (!m_processing && !m_initialized)
        ::DrawIconEx(dc, barRect.left - 20, barRect.bottom - 20, NotInitialisedIcon(), 16, 16, 0, nullptr, DI_NORMAL);
    if (m_processing)
        return;
    for (const auto& box : m_boxes)
        box->Draw(dc, enabled);
    if (m_ghost)
        m_ghost->Draw(dc);
}

LRESULT CDeviceLayout::OnPaint(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CDeviceLayout::OnPaint");
    if (wParam) {
        partview::PaintBuffered(m_hWnd, reinterpret_cast<HDC>(wParam), [&](HDC dc, const RECT&) { DrawDeviceBar(dc); });
        return 0;
    }
    CPaintDC paint(m_hWnd);
    partview::PaintBuffered(m_hWnd, paint, [&](HDC dc, const RECT&) { DrawDeviceBar(dc); });
    return 0;
}

LRESULT CDeviceLayout::OnEnable(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    if (m_ready) {
        m_name.EnableWindow(wParam != 0);
        m_details.EnableWindow(wParam != 0);
    }
    Redraw();
    return 0;
}

LRESULT CDeviceLayout::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CDeviceLayout::OnSize");
    UpdateLayout();
    return 0;
}

void CDeviceLayout::AnnounceFocus()
{
    pendingselection::Remove(this);
    CKernelTry hold;
    if (!hold.Held()) {
        // Commands settle it first rather than act on the box before.
        pendingselection::Add(this, &CDeviceLayout::SettleSelection);
        ::SetTimer(m_hWnd, kTimerAnnounce, partview::kRetryMs, nullptr);
        return;
    }
    CNode* device = m_device.Live();
    if (!device)
        return;
    if (m_focus) {
        CNode* node = m_focus->GetNodeRef().Live();
        if (node)
            GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupPartitionParts, reinterpret_cast<WPARAM>(node),
                                   reinterpret_cast<LPARAM>(m_hWnd));
        return;
    }
    GetAppMessenger().Send(WM_APP_NODE_OPEN, kGroupPartitionView, reinterpret_cast<WPARAM>(device),
                           reinterpret_cast<LPARAM>(m_hWnd));
    GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupPartitionParts, reinterpret_cast<WPARAM>(device),
                           reinterpret_cast<LPARAM>(m_hWnd));
}

void CDeviceLayout::SettleSelection(void* self)
{
    auto* bar = static_cast<CDeviceLayout*>(self);
    if (!bar->m_hWnd)
        return;
    ::KillTimer(bar->m_hWnd, kTimerAnnounce);
    if (bar->m_selected && ::GetFocus() == bar->m_hWnd)
        bar->AnnounceFocus();
}

LRESULT CDeviceLayout::OnSetFocus(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CDeviceLayout::OnSetFocus");
    if (m_readOnly)
        return 0;
    m_selected = true;
    AnnounceFocus();
    Redraw();
    return 0;
}

LRESULT CDeviceLayout::OnKillFocus(UINT, WPARAM, LPARAM, BOOL&)
{
    Redraw();
    return 0;
}

LRESULT CDeviceLayout::OnButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CDeviceLayout::OnButtonDown");
    if (!m_readOnly) {
        // A click focuses the box under it, or the bar itself.
        MarkFocus(BoxAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}));
        if (::GetFocus() == m_hWnd) {
            m_selected = true;
            AnnounceFocus();
            Redraw();
            return 0;
        }
    }
    SetFocus();
    return 0;
}

LRESULT CDeviceLayout::OnKeyDown(UINT, WPARAM key, LPARAM, BOOL&)
{
    HandlerCheckpoint("CDeviceLayout::OnKeyDown");
    if (key == VK_RIGHT || key == VK_LEFT) {
        if (m_readOnly)
            return 0;
        // The bar, then its boxes in order (a container before its own).
        std::vector<CPartitionLayout*> order = AllBoxes();
        if (order.empty())
            return 0;
        auto at = std::find(order.begin(), order.end(), m_focus);
        CPartitionLayout* target = nullptr;
        if (key == VK_RIGHT)
            target = at == order.end() || at + 1 == order.end() ? order.front() : *(at + 1);
        else
            target = at == order.end() ? order.back() : (at == order.begin() ? nullptr : *(at - 1));
        MarkFocus(target);
        m_selected = true;
        if (::GetFocus() == m_hWnd)
            AnnounceFocus();
        else
            SetFocus();
        Redraw();
        return 0;
    }
    if (key == VK_UP || key == VK_DOWN) {
        std::vector<HWND> bars = TabStopsOf(GetParent());
        auto at = std::find(bars.begin(), bars.end(), m_hWnd);
        if (at != bars.end() && bars.size() > 1) {
            const size_t i = static_cast<size_t>(at - bars.begin());
            HWND target = key == VK_UP ? bars[(i + 1) % bars.size()] : bars[(i + bars.size() - 1) % bars.size()];
            ::SendMessageW(target, WM_APP_LAYOUT_FOCUS, 1, 0);
        }
    }
    return 0;
}

LRESULT CDeviceLayout::OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CDeviceLayout::OnContextMenu");
    if (!m_contextMenu || !m_device.node)
        return 0;
    CNode* node = m_device.node;
    POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (lParam == -1) {
        // The keyboard: the focused box's left and bottom edges, or (29, 29).
        POINT p = m_focus ? POINT{m_focus->GetRect().left, m_focus->GetRect().bottom} : POINT{29, 29};
        if (m_focus && m_focus->HasContextMenu())
            node = m_focus->GetNodeRef().node;
        screen = p;
        ::ClientToScreen(m_hWnd, &screen);
    } else {
        POINT p = screen;
        ::ScreenToClient(m_hWnd, &p);
        if (m_ghost && m_ghost->HasContextMenu() && m_ghost->GetRect().PtInRect(p)) {
            node = m_ghost->GetNodeRef().node;
        } else if (CPartitionLayout* box = BoxAt(p)) {
            if (!box->HasContextMenu())
                return 0;
            node = box->GetNodeRef().node;
        }
    }
    GetAppMessenger().Post(WM_APP_CONTEXT_MENU, kGroupPartitionView, reinterpret_cast<WPARAM>(node),
                           MAKELPARAM(static_cast<int16_t>(screen.x), static_cast<int16_t>(screen.y)));
    return 0;
}

LRESULT CDeviceLayout::OnTimer(UINT, WPARAM id, LPARAM, BOOL&)
{
    HandlerCheckpoint("CDeviceLayout::OnTimer");
    ::KillTimer(m_hWnd, id);
    if (id == kTimerBuild) {
        if (BuildPartitionBoxes())
            UpdateLayout();
    } else if (id == kTimerRefresh) {
        Refresh();
    } else if (id == kTimerAnnounce) {
        pendingselection::Remove(this);
        if (m_selected && ::GetFocus() == m_hWnd)
            AnnounceFocus();
    }
    return 0;
}

LRESULT CDeviceLayout::OnNodeSelected(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CDeviceLayout::OnNodeSelected");
    auto* node = reinterpret_cast<CNode*>(wParam);
    auto source = reinterpret_cast<HWND>(lParam);
    const bool wasSelected = m_selected;
    CPartitionLayout* const wasFocus = m_focus;
    if (source == m_hWnd) {
        // This bar's own announcement: the marks are set already.
        m_selected = true;
    } else if (!source && node && m_device.Is(node)) {
        m_selected = true;
        ClearMarks();
    } else if (!source && node && FindBox(node)) {
        m_selected = true;
        MarkFocus(FindBox(node));
    } else {
        m_selected = false;
        ClearMarks();
    }
    if (m_selected)
        ::SendMessageW(GetParent(), WM_APP_NODE_SELECTED, reinterpret_cast<WPARAM>(m_device.node),
                       reinterpret_cast<LPARAM>(m_hWnd));
    // Every bar hears every selection: only a changed mark redraws.
    if (m_selected != wasSelected || m_focus != wasFocus || source == m_hWnd)
        Redraw();
    return 0;
}

LRESULT CDeviceLayout::OnLayoutFocus(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    if (wParam) {
        m_selected = true;
        SetFocus();
    } else if (m_selected || m_focus) {
        m_selected = false;
        ClearMarks();
        Redraw();
    }
    return 0;
}

LRESULT CDeviceLayout::OnDeviceBusy(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CDeviceLayout::OnDeviceBusy");
    auto* node = reinterpret_cast<CNode*>(wParam);
    const bool busy = lParam != 0;
    if (node && m_device.Is(node)) {
        // The device: the whole bar.
        if (busy) {
            m_processing = true;
            m_ghost.reset();
            m_focus = nullptr;
        } else {
            m_processing = false;
            if (BuildPartitionBoxes())
                LayoutPartitions();
            RefreshTexts();
        }
        Redraw();
        return 0;
    }
    if (node) {
        // A partition's box; a drive stands for its partition (the sender
        // vouches for the node).
        if (typeid(*node) == typeid(CNodeDrive))
            node = node->GetParent();
        if (CPartitionLayout* box = FindBox(node)) {
            box->SetProcessing(busy);
            if (!busy)
                box->Refresh();
            Redraw();
        }
        return 0;
    }
    if (busy)
        return 0;
    // The end of whatever ran: every processing part ends.
    if (m_processing) {
        m_processing = false;
        if (BuildPartitionBoxes())
            LayoutPartitions();
        RefreshTexts();
    }
    for (CPartitionLayout* box : AllBoxes())
        if (box->IsProcessing()) {
            box->SetProcessing(false);
            box->Refresh();
        }
    Redraw();
    return 0;
}

LRESULT CDeviceLayout::OnDeviceRefresh(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CDeviceLayout::OnDeviceRefresh");
    auto* node = reinterpret_cast<CNode*>(wParam);
    if (node && m_device.Is(node)) {
        Refresh();
    } else if (node) {
        if (CPartitionLayout* box = FindBox(node)) {
            box->Refresh();
            Redraw();
        }
    } else if (m_ghost && !m_ghost->GetNodeRef().Live()) {
        // A node went: the overlay of a finding that is gone goes too.
        m_ghost.reset();
        Redraw();
    }
    return 0;
}
