/*
 * Lets the user choose a range of sectors on a disk with markers below a bar or by typing into two
 * edits, and keeps the two in step. m_current holds the settled range: a moved marker comes in
 * through OnAreaChanged and goes on to the edits, while typing comes in through OnEditChange and
 * goes on to the markers. m_programmatic and m_typing stop one side's update from coming back as
 * input of the other. Initialise must make the child windows before Layout can place them.
 */
#include "ui/partitions/win32/DeviceAreaSelector.h"

#include "app/GenericException.h"
#include "app/Resource.h"
#include "nodes/NodeDevice.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/WideString.h"

#include <limits>

using partview::AreaEdit;
using partview::sSectorRange;

namespace {

constexpr DWORD kStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP;
// The warning line's image in the shared list of bitmap 209.
constexpr int kWarningImage = 3;
// Limits what can be typed and sizes the buffer in EditText, so typed text is read back whole.
constexpr int kEditChars = 64;

// Values above the signed range are capped: 2^63 becomes 9223372036854775807, where a plain cast
// would turn negative.
int64_t Signed(uint64_t v)
{
    constexpr uint64_t top = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return static_cast<int64_t>(v > top ? top : v);
}

std::wstring Number(int64_t v) { return std::to_wstring(v); }

std::u16string EditText(HWND edit)
{
    // One element more than the limit, for the terminating null. An empty edit gives an empty
    // string.
    wchar_t buf[kEditChars + 1] = {};
    ::GetWindowTextW(edit, buf, kEditChars + 1);
    return ToU16(buf);
}

// The caller owns the selector it gets.
std::unique_ptr<IDeviceAreaSelector> MakeSelector(CNodeDevice* device)
{
    return std::make_unique<CDeviceAreaSelector>(device);
}

} // namespace

void InstallDeviceAreaSelector()
{
    SetAreaSelectorFactory(&MakeSelector);
}

// The whole allowed range is selected at first. Without a device both ranges keep to the member's
// initial value.
CDeviceAreaSelector::CDeviceAreaSelector(CNodeDevice* device) : m_bar(device, 0, false, false)
{
    sNodeGeometry geometry;
    try {
        if (device)
            device->GetGeometry(geometry);
    } catch (const generic_exception&) {
        // The read may have filled part of the structure before it threw, so it is put back to its
        // defaults.
        geometry = sNodeGeometry();
    }
    if (device)
        m_allowed = partview::AllowedRange(geometry.totalSectors);
    m_current = m_allowed;
}

// The window sends its messages to this object, so it has to go before the object does.
CDeviceAreaSelector::~CDeviceAreaSelector()
{
    if (IsWindow())
        DestroyWindow();
}

HWND CDeviceAreaSelector::Create(HWND parent, const RECT& rect)
{
    RECT r = rect;
    return CWindowImpl<CDeviceAreaSelector>::Create(parent, &r, L"", kStyle,
                                                    WS_EX_TRANSPARENT | WS_EX_CONTROLPARENT);
}

// A window that already exists is past its creation message, so the children are made and placed
// here and not in OnCreate. The extended styles that Create passes are added for the same reason.
BOOL CDeviceAreaSelector::SubclassWindow(HWND wnd)
{
    if (!CWindowImpl<CDeviceAreaSelector>::SubclassWindow(wnd))
        return FALSE;
    ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE,
                        ::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE) | WS_EX_TRANSPARENT | WS_EX_CONTROLPARENT);
    Initialise();
    Layout();
    return TRUE;
}

LRESULT CDeviceAreaSelector::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CDeviceAreaSelector::OnCreate");
    Initialise();
    return 0;
}

void CDeviceAreaSelector::Initialise()
{
    // The children start with no size; Layout gives them their places.
    const CRect none(0, 0, 0, 0);
    m_bar.Create(m_hWnd, &none);
    // The bar gets the address of the selector's own section set, so both work on one map: the
    // bar's layout fills it and the markers are placed by it.
    m_bar.SetSectionSet(&m_selector.GetSections());
    m_selector.Create(m_hWnd, none, m_allowed.first, m_allowed.last);
    // The transparent selector is drawn over the bar.
    ::SetWindowPos(m_bar, m_selector, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    const COLORREF black = RGB(0, 0, 0);
    m_firstLabel.Create(m_hWnd, none, L"First sector: " + Number(m_allowed.first), black, true);
    m_lastLabel.Create(m_hWnd, none, L"Last sector: " + Number(m_allowed.last), black, true);
    m_lastLabel.SetFormat(DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
    m_fromLabel.Create(m_hWnd, none, L"Selected from sector:", black, true);
    m_toLabel.Create(m_hWnd, none, L"to sector:", black, true);
    // Both end at their edit, whatever width the font gives the text.
    m_fromLabel.SetFormat(DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
    m_toLabel.SetFormat(DT_SINGLELINE | DT_VCENTER | DT_RIGHT);

    // A stock font belongs to the system and is not deleted.
    HFONT font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    for (int id : {kFirstEdit, kLastEdit}) {
        // ES_NUMBER stops other characters from being typed but not from being pasted, so the text
        // still has to go through CheckTypedRange.
        HWND edit = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", kStyle | ES_NUMBER | ES_AUTOHSCROLL, 0, 0, 0, 0,
                                      m_hWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        ::SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        ::SendMessageW(edit, EM_SETLIMITTEXT, kEditChars, 0);
        (id == kFirstEdit ? m_firstEdit : m_lastEdit) = edit;
    }

    // kWarningImage is an index into this list, so the list is loaded before the label that uses
    // it.
    CIconedLabelCtrl::LoadFallbackList(IDB_LOG_LEVELS);
    m_warning.Create(m_hWnd, none, L"", kWarningImage, false);
    m_warning.ShowWindow(SW_HIDE);
}

LRESULT CDeviceAreaSelector::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CDeviceAreaSelector::OnSize");
    Layout();
    return 0;
}

void CDeviceAreaSelector::Layout()
{
    // Nothing can be placed until Initialise has made the bar and the selector.
    if (!m_bar.IsWindow() || !m_selector.IsWindow())
        return;
    const CRect c = GetClientRect();
    const int x = c.left, y = c.top + 85;
    m_firstLabel.MoveWindow(CRect(x, c.top, x + 80, c.top + 14));
    m_lastLabel.MoveWindow(CRect(c.right - 120, c.top, c.right, c.top + 14));
    // The bar first: it writes the section map the selector's markers stand on.
    m_bar.MoveWindow(CRect(x + 6, c.top + 20, c.right - 6, c.top + 70));
    m_bar.UpdateLayout();
    m_selector.MoveWindow(CRect(x, c.top + 70, c.right, c.top + 90));
    // The row has fixed widths and does not shrink: the last edit starts at 390 and is 70 wide, so
    // the control needs 460 pixels to show it whole.
    m_fromLabel.MoveWindow(CRect(x + 20, y, x + 225, y + 20));
    ::MoveWindow(m_firstEdit, x + 230, y, 70, 20, TRUE);
    m_toLabel.MoveWindow(CRect(x + 305, y, x + 385, y + 20));
    ::MoveWindow(m_lastEdit, x + 390, y, 70, 20, TRUE);
    m_warning.MoveWindow(CRect(x + 50, y + 25, c.right - 50, y + 45));
    // The markers where the new map puts the range.
    m_selector.SetSelection(m_current.first, m_current.last);
}

LRESULT CDeviceAreaSelector::OnEnable(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CDeviceAreaSelector::OnEnable");
    const BOOL on = wParam ? TRUE : FALSE;
    // Disabling a parent blocks input to its children but does not change how they look, so each
    // one is switched itself. Handles not yet created are skipped.
    for (HWND w : {static_cast<HWND>(m_bar), static_cast<HWND>(m_selector), static_cast<HWND>(m_firstLabel),
                   static_cast<HWND>(m_lastLabel), static_cast<HWND>(m_fromLabel), static_cast<HWND>(m_toLabel),
                   m_firstEdit, m_lastEdit})
        if (w)
            ::EnableWindow(w, on);
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    return 0;
}

// With a window the selector takes the range, and m_current follows from its report in
// OnAreaChanged. Without one m_current is settled here by the same rule, so a range can be set
// before the window exists.
void CDeviceAreaSelector::SetSelection(uint64_t first, uint64_t last)
{
    if (m_selector.IsWindow())
        m_selector.SetSelection(Signed(first), Signed(last));
    else
        m_current = partview::SettleReportedRange(sSectorRange{Signed(first), Signed(last)}, m_current, m_allowed);
}

void CDeviceAreaSelector::GetSelection(uint64_t& first, uint64_t& last)
{
    first = static_cast<uint64_t>(m_current.first);
    last = static_cast<uint64_t>(m_current.last);
}

void CDeviceAreaSelector::GetAllowedRange(uint64_t& first, uint64_t& last)
{
    first = static_cast<uint64_t>(m_allowed.first);
    last = static_cast<uint64_t>(m_allowed.last);
}

// The handles are null before Initialise, so callers test each one.
std::vector<HWND> CDeviceAreaSelector::RangeControls() const
{
    return {m_fromLabel.m_hWnd, m_toLabel.m_hWnd, m_firstEdit, m_lastEdit};
}

// Works on the edits, their labels and the markers. m_current stays as it is, so a range set
// earlier can still be read.
void CDeviceAreaSelector::EnableRangeSelection(bool on)
{
    for (HWND w : RangeControls())
        if (w)
            ::EnableWindow(w, on ? TRUE : FALSE);
    if (m_selector.IsWindow())
        m_selector.ShowMarkers(on);
    RepaintThroughTop();
}

void CDeviceAreaSelector::ShowUnallocatedAreas(bool on)
{
    if (m_selector.IsWindow())
        m_selector.SetSectionsView(on);
    sSectorRange span;
    // The span is looked for whether the view is being switched on or off; if none is found the
    // edits keep their numbers.
    if (partview::UnallocatedSpan(m_selector.GetSections(), m_allowed, span)) {
        // Shown only: the range of the selection stays as it is.
        const bool was = m_programmatic;
        // Tells OnEditChange that the new text is not typed. The earlier value is restored
        // afterwards, in case a caller had already set it.
        m_programmatic = true;
        ::SetWindowTextW(m_firstEdit, Number(span.first).c_str());
        ::SetWindowTextW(m_lastEdit, Number(span.last).c_str());
        m_programmatic = was;
    }
    for (HWND w : RangeControls())
        if (w)
            ::EnableWindow(w, on ? TRUE : FALSE);
    RepaintThroughTop();
}

void CDeviceAreaSelector::SetFixedArea(bool fixed)
{
    EnableRangeSelection(!fixed);
    if (m_bar.IsWindow())
        m_bar.SetReadOnly(fixed);
}

// The control is transparent, so what lies behind it has to be painted again too. The redraw
// therefore starts at the top-level window, limited to this control's rectangle. Before the window
// exists there is nothing to do.
void CDeviceAreaSelector::RepaintThroughTop()
{
    if (!m_hWnd)
        return;
    HWND top = ::GetAncestor(m_hWnd, GA_ROOT);
    CRect r = GetClientRect();
    ::MapWindowPoints(m_hWnd, top, reinterpret_cast<POINT*>(&r), 2);
    ::RedrawWindow(top, &r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// Each write sends EN_CHANGE, so a caller has to set m_programmatic first. With select, the whole
// number is marked, and the next key typed replaces it.
void CDeviceAreaSelector::WriteEdits(const sSectorRange& range, bool select)
{
    const std::pair<HWND, int64_t> edits[] = {{m_firstEdit, range.first}, {m_lastEdit, range.last}};
    for (const auto& e : edits) {
        ::SetWindowTextW(e.first, Number(e.second).c_str());
        if (select) {
            ::SendMessageW(e.first, EM_SETSEL, 0, -1);
            ::SendMessageW(e.first, EM_SCROLLCARET, 0, 0);
        }
    }
}

LRESULT CDeviceAreaSelector::OnAreaChanged(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CDeviceAreaSelector::OnAreaChanged");
    // wParam points to two values, the first and the last sector. They are copied into range here
    // and the pointer is not kept.
    const auto* reported = reinterpret_cast<const int64_t*>(wParam);
    if (!reported)
        return 0;
    const sSectorRange range =
        partview::SettleReportedRange(sSectorRange{reported[0], reported[1]}, m_current, m_allowed);
    // While m_typing is set, the report answers the selection made by OnEditChange. Writing the
    // edits then would replace the text under the user's caret, so only the range is kept.
    if (!m_firstEdit || !m_lastEdit || m_typing) {
        m_current = range;
        return 0;
    }
    m_programmatic = true;
    // The edit of the moved marker takes the focus, where the user can type.
    const auto focus = [](HWND edit) {
        if (::IsWindowEnabled(edit) && ::IsWindowVisible(edit))
            ::SetFocus(edit);
    };
    // The comparison needs the old m_current, which is replaced below. Going from 100-200 to
    // 150-200 focuses the first edit; when both ends differ, the last edit has the focus in the
    // end.
    if (range.first != m_current.first)
        focus(m_firstEdit);
    if (range.last != m_current.last)
        focus(m_lastEdit);
    m_current = range;
    WriteEdits(range, true);
    HideWarning();
    RepaintThroughTop();
    m_programmatic = false;
    return 0;
}

LRESULT CDeviceAreaSelector::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    const int id = LOWORD(wParam);
    // Everything but a text change of the two edits is passed on unhandled.
    if (HIWORD(wParam) != EN_CHANGE || (id != kFirstEdit && id != kLastEdit)) {
        handled = FALSE;
        return 0;
    }
    HandlerCheckpoint("CDeviceAreaSelector::OnEditChange");
    OnEditChange();
    return 0;
}

void CDeviceAreaSelector::OnEditChange()
{
    // Text counts as typed only if one of the two edits has the focus and the program is not
    // writing. Other changes clear an earlier invalid state, and the parent hears of it only if
    // there was one.
    HWND focus = ::GetFocus();
    if (m_programmatic || (focus != m_firstEdit && focus != m_lastEdit)) {
        if (!m_valid)
            SetValid(true);
        return;
    }
    const AreaEdit typing = focus == m_firstEdit ? AreaEdit::first : AreaEdit::last;
    const partview::sTypedRange check =
        partview::CheckTypedRange(EditText(m_firstEdit), EditText(m_lastEdit), typing, m_allowed, m_current);
    if (check.accepted) {
        HideWarning();
        // The selector may report back during SetSelection, and the flag makes OnAreaChanged leave
        // the edits alone.
        m_typing = true;
        m_selector.SetSelection(check.range.first, check.range.last);
        m_typing = false;
        // Set after the call, so the typed range stands over whatever a report stored meanwhile.
        m_current = check.range;
    } else {
        // m_current keeps the last accepted range, so GetSelection does not return the rejected
        // numbers still shown in the edits.
        ShowWarning(ToWide(partview::AreaWarningText(check)));
    }
    // The parent is told only when the state changes: three rejected keystrokes in a row after a
    // valid one send one message.
    if (check.accepted != m_valid)
        SetValid(check.accepted);
}

// m_valid is set before the message, so a parent that calls back in while handling it meets the
// new state.
void CDeviceAreaSelector::SetValid(bool valid)
{
    m_valid = valid;
    ::SendMessageW(GetParent(), WM_APP_AREA_VALID, valid ? 1 : 0, 0);
}

void CDeviceAreaSelector::ShowWarning(const std::wstring& text)
{
    m_warning.GetLabel().SetText(text);
    m_warning.ShowWindow(SW_SHOW);
    m_warning.Invalidate();
}

void CDeviceAreaSelector::HideWarning()
{
    if (!m_warning.IsWindow() || !m_warning.IsWindowVisible())
        return;
    // RedrawWindow wants client coordinates and the window rectangle is in screen ones, so it is
    // mapped. The redraw then clears the place the hidden label covered.
    CRect r = m_warning.GetWindowRect();
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    m_warning.ShowWindow(SW_HIDE);
    RedrawWindow(&r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}
