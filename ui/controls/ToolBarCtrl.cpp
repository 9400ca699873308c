/*
 * Wraps a system tool bar in an outer child window and builds it from a button table and a list of
 * indices into that table. Create copies the description, loads the stored layout and then calls
 * BuildInner, which can be run again whenever the layout changes. The inner bar's commands go on
 * to the outer window's parent, while TB_ messages sent to the outer window are passed inwards.
 * The layout is written back to the settings when the object is destroyed.
 */
#include "ui/controls/ToolBarCtrl.h"

#include "ui/controls/CustomizeToolBarDlg.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/ShellUtilities.h"
#include "ui/controls/WideString.h"

#include <algorithm>

namespace WCL {

namespace {
// More than any tool bar holds: a longer text is no layout of ours.
constexpr size_t kMaxStoredPieces = 1024;
} // namespace

CToolBarCtrl::CToolBarCtrl(int32_t labelMode, bool largeIcons, bool customisable, CProfile* settings)
    : m_large(largeIcons), m_labelMode(labelMode), m_customisable(customisable), m_settings(settings)
{
}

CToolBarCtrl::~CToolBarCtrl()
{
    // Saving needs just the members, not the window. If Create never succeeded, the description
    // still has its empty name and nothing is written.
    SaveToolBarState();
    if (IsWindow())
        DestroyWindow();
}

HWND CToolBarCtrl::Create(const ToolBarDescription& description)
{
    CRect r(0, 0, 0, 0);
    HWND wnd = CWindowImpl<CToolBarCtrl>::Create(description.parent, &r, nullptr,
                                                 WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    if (!wnd)
        return nullptr;
    m_desc = description;
    // With a count of zero ValidIndex refuses every index, so the null table is not read.
    if (m_desc.tableCount < 0 || !m_desc.table)
        m_desc.tableCount = 0;
    if (m_desc.widthFactor <= 0)
        m_desc.widthFactor = 1;
    // The description's defaults replace the icon size and label mode given to the constructor.
    m_large = m_desc.defaultLarge;
    m_labelMode = m_desc.defaultLabelMode;
    // This fills m_order, from which BuildInner makes the buttons, so it has to come first.
    LoadToolBarState();
    BuildInner();
    return wnd;
}

void CToolBarCtrl::ResetToDefaults()
{
    m_order.clear();
    for (int32_t i = 0; m_desc.defaultOrder && i < m_desc.defaultCount; ++i)
        if (ValidIndex(m_desc.defaultOrder[i]))
            m_order.push_back(m_desc.defaultOrder[i]);
    m_large = m_desc.defaultLarge;
    m_labelMode = m_desc.defaultLabelMode;
}

// Changes the members alone; the visible bar follows at the next BuildInner. Indices outside the
// table are dropped, and a label mode outside 0 to 2 becomes the description's default.
void CToolBarCtrl::SetLayout(std::vector<int32_t> order, bool large, int32_t labelMode)
{
    m_order.clear();
    for (int32_t i : order)
        if (ValidIndex(i))
            m_order.push_back(i);
    m_large = large;
    m_labelMode = labelMode >= 0 && labelMode <= 2 ? labelMode : m_desc.defaultLabelMode;
}

void CToolBarCtrl::LoadToolBarState()
{
    // The defaults go in first, and the members are not touched again until the whole text has
    // been checked, so each early return below leaves a complete default layout.
    ResetToDefaults();
    if (!m_settings || m_desc.name.empty() || !m_customisable)
        return;
    std::u16string text = m_settings->GetString(u"windows", m_desc.name, u"");
    if (text.empty())
        return;
    std::vector<int64_t> pieces;
    size_t start = 0;
    while (start < text.size()) {
        size_t bar = text.find(u'|', start);
        std::u16string piece = text.substr(start, bar == std::u16string::npos ? std::u16string::npos : bar - start);
        // A piece that is no number makes the whole layout unusable.
        size_t digits = !piece.empty() && piece[0] == u'-' ? 1 : 0;
        // Refuses an empty piece and a lone minus sign, and keeps the number short enough to fit
        // 64 bits.
        if (piece.size() == digits || piece.size() > 12)
            return;
        for (size_t i = digits; i < piece.size(); ++i)
            if (piece[i] < u'0' || piece[i] > u'9')
                return;
        pieces.push_back(CProfile::ParseInteger(piece));
        if (bar == std::u16string::npos || pieces.size() > kMaxStoredPieces)
            break;
        start = bar + 1;
    }
    // Large icons, label mode, count, then exactly count indices inside the table.
    if (pieces.size() < 3 || pieces[1] < 0 || pieces[1] > 2 || pieces[2] < 0 ||
        static_cast<uint64_t>(pieces[2]) != pieces.size() - 3)
        return;
    // Collected apart from m_order, so that one index outside the table leaves the defaults
    // intact.
    std::vector<int32_t> order;
    for (size_t i = 3; i < pieces.size(); ++i) {
        if (pieces[i] < 0 || pieces[i] >= m_desc.tableCount)
            return;
        order.push_back(static_cast<int32_t>(pieces[i]));
    }
    m_order = std::move(order);
    m_large = pieces[0] == 1;
    m_labelMode = static_cast<int32_t>(pieces[1]);
}

void CToolBarCtrl::SaveToolBarState()
{
    if (!m_settings || m_desc.name.empty() || !m_customisable)
        return;
    // Large icons, label mode 1 and the order 0, 2, 5 become "1|1|3|0|2|5|". The closing bar adds
    // no empty piece on loading, because the reading loop stops once its start reaches the end of
    // the text.
    std::u16string text = m_large ? u"1|" : u"0|";
    auto add = [&](int64_t v) { text += ToU16(std::to_wstring(v)) + u"|"; };
    add(m_labelMode);
    add(static_cast<int64_t>(m_order.size()));
    for (int32_t i : m_order)
        add(i);
    m_settings->WriteString(u"windows", m_desc.name, text);
}

void CToolBarCtrl::BuildInner()
{
    if (!IsWindow())
        return;
    if (m_inner.IsWindow())
        m_inner.DestroyWindow();
    // Also drops a handle whose window had already gone before this call.
    m_inner.m_hWnd = nullptr;
    // Height of an image in pixels; its width is this times the width factor, so large icons with
    // a factor of 2 are 48 by 24.
    const int size = m_large ? 24 : 16;
    const UINT bitmap = m_large ? m_desc.largeBitmap : m_desc.smallBitmap;
    std::vector<TBBUTTON> buttons;
    for (int32_t index : m_order) {
        if (!ValidIndex(index))
            continue;
        const ToolBarButton& e = m_desc.table[index];
        TBBUTTON b{};
        b.iBitmap = e.bitmap;
        b.idCommand = e.command;
        b.fsState = e.state;
        b.fsStyle = e.style;
        b.iString = m_labelMode == kNoText || !e.text ? -1 : reinterpret_cast<INT_PTR>(e.text);
        buttons.push_back(b);
    }
    // The CCS_ styles stop the bar from placing and sizing itself, which is why this class moves
    // it to fill the client area.
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS |
                  CCS_NODIVIDER | CCS_NOPARENTALIGN | CCS_NORESIZE | (m_labelMode == kSelectiveText ? TBSTYLE_LIST : 0);
    // The bitmap holds an image for every index the table uses.
    int images = 1;
    // Counts over the whole table, not just the buttons in the current order: a highest image
    // index of 17 gives 18 images.
    for (int32_t i = 0; i < m_desc.tableCount; ++i)
        images = std::max(images, static_cast<int>(m_desc.table[i].bitmap) + 1);
    if (!m_inner.CreateWithButtons(m_hWnd, style, 1, bitmap, images, size * m_desc.widthFactor, size, buttons))
        return;
    // The images' magenta is transparent: they are shown through a masked
    // image list (the 16-colour variant and its disabled images where the
    // display needs them).
    if (bitmap) {
        // The variants are found by resource number: the bitmap's plus 1 for normal images and
        // plus 2 for disabled ones. Other bitmaps must not take those numbers.
        const bool masked16 = UseMaskedImageLists();
        // A tool bar without a 16-colour variant shows its own images masked.
        if ((masked16 && m_images.CreateFromBitmap(bitmap + 1, size * m_desc.widthFactor, RGB(255, 0, 255), true)) ||
            m_images.CreateFromBitmap(bitmap, size * m_desc.widthFactor, RGB(255, 0, 255)))
            m_inner.SetImageList(m_images);
        if (masked16 && m_disabledImages.CreateFromBitmap(bitmap + 2, size * m_desc.widthFactor, RGB(255, 0, 255), true))
            m_inner.SetDisabledImageList(m_disabledImages);
    }
    m_inner.SetExtendedStyle(TBSTYLE_EX_DRAWDDARROWS);
    // Create starts the outer window with an empty rectangle, so on the first build the placing is
    // left to OnSize.
    CRect c = GetClientRect();
    if (c.Width() > 0 && c.Height() > 0)
        m_inner.MoveWindow(c);
}

// Acts on the existing inner bar alone. BuildInner makes the buttons anew with the table's states,
// so hiding has to be repeated after a rebuild.
void CToolBarCtrl::HideButton(int32_t command, bool hide)
{
    if (m_inner.IsWindow())
        m_inner.HideButton(command, hide);
}

int CToolBarCtrl::GetMaxSize() const
{
    return m_inner.IsWindow() ? m_inner.GetMaxSize().cx : 0;
}

void CToolBarCtrl::Customize()
{
    if (!m_customisable || !IsWindow() || !m_desc.table || m_desc.tableCount <= 0)
        return;
    // The dialog gets this object and works on its layout; the rebuild follows whatever result
    // DoModal returns.
    CCustomizeTlbDlg dlg(this);
    dlg.DoModal(::GetActiveWindow());
    // Shown at once: the inner tool bar is rebuilt from the new layout.
    BuildInner();
    CRect c = GetClientRect();
    if (m_inner.IsWindow() && c.Width() > 0 && c.Height() > 0)
        m_inner.MoveWindow(c);
    HWND root = ::GetAncestor(m_hWnd, GA_ROOTOWNER);
    if (root && root != m_hWnd) {
        // An unchanged size would bring no WM_SIZE, so one extra pixel of height makes the top
        // window see a real size change.
        CRect w = CWindow(root).GetWindowRect();
        ::SetWindowPos(root, nullptr, 0, 0, w.Width(), w.Height() + 1, SWP_NOSENDCHANGING | SWP_NOZORDER | SWP_NOMOVE);
    }
}

LRESULT CToolBarCtrl::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CToolBarCtrl::OnSize");
    CRect c = GetClientRect();
    if (m_inner.IsWindow() && c.Width() > 0 && c.Height() > 0)
        m_inner.MoveWindow(c);
    return 0;
}

LRESULT CToolBarCtrl::OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CToolBarCtrl::OnCommand");
    return ::SendMessageW(GetParent(), WM_COMMAND, wParam, lParam);
}

LRESULT CToolBarCtrl::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled)
{
    HandlerCheckpoint("CToolBarCtrl::OnNotify");
    auto* n = reinterpret_cast<NMHDR*>(lParam);
    if (n->code == TTN_GETDISPINFOW) {
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
        // The tip's idFrom is the button's command. The text is handed over as a pointer into the
        // table, without a copy.
        for (int32_t index : m_order)
            if (ValidIndex(index) && static_cast<UINT_PTR>(m_desc.table[index].command) == n->idFrom &&
                m_desc.table[index].tooltip) {
                info->lpszText = const_cast<wchar_t*>(m_desc.table[index].tooltip);
                break;
            }
        return 0;
    }
    if (n->code == static_cast<UINT>(NM_RCLICK) && n->hwndFrom == m_inner.m_hWnd) {
        Customize();
        // Non-zero tells the tool bar that the click has been dealt with.
        return 1;
    }
    handled = FALSE;
    return 0;
}

// Lets callers that know just the outer window's handle query and change buttons; the answer is 0
// while there is no inner bar.
LRESULT CToolBarCtrl::OnForward(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CToolBarCtrl::OnForward");
    return m_inner.IsWindow() ? m_inner.SendMessage(msg, wParam, lParam) : 0;
}

} // namespace WCL
