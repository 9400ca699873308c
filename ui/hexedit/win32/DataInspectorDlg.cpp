/*
 * Runs the data inspector, a dialog that shows the bytes at the hex editor's caret as values of
 * several types. A context message stores the view context, and each later position message reads
 * the caret bytes from it into m_bytes, from which RefreshValues fills the value column. BuildRows
 * makes one row per visible type and tags it with the type's id, so it has to run before
 * RefreshValues whenever the set of visible types changes. Position, mode and visibility are
 * loaded from the profile in OnInitDialog and written back in OnDestroy.
 */
#include "ui/hexedit/win32/DataInspectorDlg.h"

#include "app/Profile.h"
#include "framework/Menu.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/WideString.h"
#include "ui/hexedit/HexCell.h"
#include "ui/hexedit/HexEditorSettings.h"
#include "ui/hexedit/ViewContext.h"

#include <commctrl.h>

#include <algorithm>

CDataInspectorDlg::CDataInspectorDlg(CProfile& profile, std::u16string section)
    : m_profile(profile), m_section(std::move(section))
{
    m_showType.fill(true);
}

LRESULT CDataInspectorDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CDataInspectorDlg::OnInitDialog");
    // Where it was, when that is still on a screen; else right of the
    // editor's top. Measured against the program's window, which owns it
    // (a popup's parent is the desktop) and which it stays above.
    RECT reference{0, 0, ::GetSystemMetrics(SM_CXFULLSCREEN), ::GetSystemMetrics(SM_CYFULLSCREEN)};
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    HWND frame = owner ? ::GetAncestor(owner, GA_ROOT) : nullptr;
    // A minimized window's rectangle lies off the screen, so a hidden or minimized frame is
    // ignored and the full-screen rectangle stays the reference.
    const bool framed = frame && ::IsWindowVisible(frame) && !::IsIconic(frame);
    if (framed)
        ::GetWindowRect(frame, &reference);
    RECT own;
    ::GetWindowRect(m_hWnd, &own);
    const int width = own.right - own.left, height = own.bottom - own.top;
    // 300 pixels left of the right edge leaves a margin beside a window of
    // the size the dialog was drawn for; a wider one keeps a margin too.
    const hexsettings::sPlace fallback{static_cast<int32_t>(reference.right - std::max(300, width + 24)),
                                       static_cast<int32_t>(reference.top + 400)};
    // The fallback doubles as the default for a value missing from the profile. With a right edge
    // at 1200, a dialog 200 wide starts at 1200 - 300 = 900, and one 310 wide at 1200 - 334 = 866.
    const int64_t x = m_profile.GetInt64(m_section, u"window_x", fallback.x);
    const int64_t y = m_profile.GetInt64(m_section, u"window_y", fallback.y);
    // The virtual screen may start at negative coordinates when a monitor sits left of or above
    // the primary one, so its far edges are start plus size: -1920 with a width of 3840 ends at
    // 1920.
    const int left = ::GetSystemMetrics(SM_XVIRTUALSCREEN), top = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
    hexsettings::sPlace place =
        hexsettings::SanitizePlace(x, y, width, height, left, top, left + ::GetSystemMetrics(SM_CXVIRTUALSCREEN),
                                   top + ::GetSystemMetrics(SM_CYVIRTUALSCREEN), fallback);
    // Whole inside the program's window; one too small for it gets the
    // inspector's top-left corner.
    if (framed)
        place = hexsettings::FitInside(place, width, height, reference.left, reference.top, reference.right,
                                       reference.bottom);
    // Whole inside the work area of the screen it lands on, which wins over
    // a program's window that reaches past the screen's edge.
    RECT landing{place.x, place.y, place.x + width, place.y + height};
    MONITORINFO monitor{};
    // GetMonitorInfoW fails unless cbSize is set, and the place would then not be fitted to the
    // work area.
    monitor.cbSize = sizeof monitor;
    if (::GetMonitorInfoW(::MonitorFromRect(&landing, MONITOR_DEFAULTTONEAREST), &monitor))
        place = hexsettings::FitInside(place, width, height, monitor.rcWork.left, monitor.rcWork.top,
                                       monitor.rcWork.right, monitor.rcWork.bottom);
    ::SetWindowPos(m_hWnd, nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    // Attached before LoadShowFlags, because BuildRows does nothing without a list window.
    m_list.Attach(GetDlgItem(IDC_HEX_INSPECTOR_LIST));
    m_list.SetExtendedListViewStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    m_list.InsertColumn(0, L"", 100);
    m_list.InsertColumn(1, L"", 150);
    LoadShowFlags();
    // The stored number may be anything, so it is passed through SanitizeMode before it is used as
    // a mode.
    m_mode = inspector::SanitizeMode(m_profile.GetInt64(m_section, u"window_mode", inspector::kDecimal));
    m_shown = m_profile.GetBool(m_section, u"show_at_start", true);
    // Starts without a context: the byte line shows its placeholder and the rows have no values
    // until the first context and position messages arrive.
    Detach();
    return TRUE;
}

void CDataInspectorDlg::LoadShowFlags()
{
    // A type whose key is not in the profile counts as visible.
    for (size_t i = 0; i < inspector::kTypeCount; ++i)
        m_showType[i] = m_profile.GetBool(m_section, inspector::Types()[i].key, true);
    BuildRows();
    RefreshValues();
}

void CDataInspectorDlg::WriteShowFlags()
{
    for (size_t i = 0; i < inspector::kTypeCount; ++i)
        m_profile.WriteBool(m_section, inspector::Types()[i].key, m_showType[i]);
}

void CDataInspectorDlg::Detach()
{
    m_context = nullptr;
    m_haveBytes = false;
    m_bytes.fill(0);
    // The state above is reset even without a window; only the controls need one.
    if (!m_hWnd)
        return;
    SetDlgItemTextW(m_hWnd, IDC_HEX_INSPECTOR_BYTES, L"<no value to show>");
    BuildRows();
}

void CDataInspectorDlg::BuildRows()
{
    if (!m_list.IsWindow())
        return;
    m_list.SendMessage(LVM_DELETEALLITEMS);
    int row = 0;
    for (size_t i = 0; i < inspector::kTypeCount; ++i) {
        if (!m_showType[i])
            continue;
        const std::wstring name = ToWide(inspector::Types()[i].name);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        // Counts visible types only, so row and type index drift apart: with the first type
        // hidden, the second one gets row 0. The id in lParam is what RefreshValues relies on.
        item.iItem = row++;
        item.pszText = const_cast<wchar_t*>(name.c_str());
        item.lParam = static_cast<LPARAM>(inspector::Types()[i].id);
        m_list.SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
}

void CDataInspectorDlg::RefreshValues()
{
    // Without a context the rows stay as BuildRows left them, with names but no values.
    if (!m_context || !m_list.IsWindow())
        return;
    if (!m_haveBytes) {
        // No byte under the caret: nothing to read values from.
        SetDlgItemTextW(m_hWnd, IDC_HEX_INSPECTOR_BYTES, L"<no value to show>");
        // Blanks the value column, since the values of the previous position would otherwise stay
        // on view.
        for (int row = 0; row < m_list.GetItemCount(); ++row) {
            LVITEMW item{};
            item.iSubItem = 1;
            item.pszText = const_cast<wchar_t*>(L"");
            m_list.SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        }
        return;
    }
    SetDlgItemTextW(m_hWnd, IDC_HEX_INSPECTOR_BYTES, ToWide(inspector::FormatByteLine(m_bytes)).c_str());
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
        LVITEMW get{};
        get.mask = LVIF_PARAM;
        get.iItem = row;
        // Fetches the type id stored with the row, as the row number does not identify the type.
        m_list.SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&get));
        const std::wstring text = ToWide(inspector::FormatValue(static_cast<uint32_t>(get.lParam), m_mode, m_bytes));
        LVITEMW item{};
        item.iSubItem = 1;
        item.pszText = const_cast<wchar_t*>(text.c_str());
        m_list.SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
}

std::wstring CDataInspectorDlg::GetBytesText() const
{
    // The size includes the terminating null, so a text longer than 127 characters is cut.
    wchar_t text[128] = {};
    ::GetDlgItemTextW(m_hWnd, IDC_HEX_INSPECTOR_BYTES, text, 128);
    return text;
}

LRESULT CDataInspectorDlg::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    HandlerCheckpoint("CDataInspectorDlg::OnCommand");
    // Other commands are marked unhandled and passed on. Closing only hides the dialog, so its
    // context, mode and flags stay in place.
    if (LOWORD(wParam) != IDCANCEL) {
        handled = FALSE;
        return 0;
    }
    m_shown = false;
    ShowWindow(SW_HIDE);
    return 0;
}

// Applies a menu command. Type ids are used as index plus one, so entries in inspector::Types()
// must be numbered 1, 2, 3 and so on in table order; id 3 toggles m_showType[2]. The flags are
// saved and the list rebuilt after any command, but the mode is not written until OnDestroy.
void CDataInspectorDlg::Choose(UINT command)
{
    if (command == inspector::kDecimal || command == inspector::kHexadecimal || command == inspector::kOctal) {
        m_mode = static_cast<int32_t>(command);
    } else if (command == kHide) {
        m_shown = false;
        ShowWindow(SW_HIDE);
    } else if (command == kShowAll) {
        m_showType.fill(true);
    } else if (command >= 1 && command <= inspector::kTypeCount) {
        m_showType[command - 1] = !m_showType[command - 1];
    }
    WriteShowFlags();
    BuildRows();
    RefreshValues();
}

LRESULT CDataInspectorDlg::OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CDataInspectorDlg::OnContextMenu");
    // The submenu is detached from its wrapper when it is appended, because destroying a menu also
    // destroys its submenus and the handle must have one owner.
    CMenu menu, show;
    if (!menu.CreatePopupMenu() || !show.CreatePopupMenu())
        return 0;
    for (size_t i = 0; i < inspector::kTypeCount; ++i)
        ::AppendMenuW(show, MF_STRING | (m_showType[i] ? MF_CHECKED : 0), inspector::Types()[i].id,
                      ToWide(inspector::Types()[i].name).c_str());
    ::AppendMenuW(show, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(show, MF_STRING, kShowAll, L"Show All");
    ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(show.Detach()), L"Show");
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING | (m_mode == inspector::kOctal ? MF_CHECKED : 0), inspector::kOctal, L"Octal view");
    ::AppendMenuW(menu, MF_STRING | (m_mode == inspector::kHexadecimal ? MF_CHECKED : 0), inspector::kHexadecimal,
                  L"Hexadecimal View");
    ::AppendMenuW(menu, MF_STRING | (m_mode == inspector::kDecimal ? MF_CHECKED : 0), inspector::kDecimal,
                  L"Decimal View");
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING, kHide, L"Hide");
    // TPM_RETURNCMD makes the call return the chosen id instead of sending a command message, and
    // 0 when the menu is dismissed. The casts to short keep coordinates on a monitor left of or
    // above the primary one negative: 0xFFF6 becomes -10, not 65526.
    const UINT chosen = ::TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_VCENTERALIGN | TPM_RETURNCMD,
                                         static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)), 0,
                                         m_hWnd, nullptr);
    Choose(chosen);
    return 0;
}

LRESULT CDataInspectorDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    HandlerCheckpoint("CDataInspectorDlg::OnDestroy");
    // Left unhandled so that further processing of the message still takes place.
    handled = FALSE;
    // The window still exists while WM_DESTROY is handled, so its position can be read here for
    // the next OnInitDialog.
    RECT r;
    ::GetWindowRect(m_hWnd, &r);
    m_profile.WriteInt(m_section, u"window_x", r.left);
    m_profile.WriteInt(m_section, u"window_y", r.top);
    WriteShowFlags();
    m_profile.WriteInt(m_section, u"window_mode", m_mode);
    m_profile.WriteBool(m_section, u"show_at_start", m_shown);
    // Only lets go of the handle; the list is a child window and is destroyed along with the
    // dialog.
    m_list.Detach();
    return 0;
}

LRESULT CDataInspectorDlg::OnContextChanged(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CDataInspectorDlg::OnContextChanged");
    // Must come before the assignment, because Detach sets m_context to null. It also drops the
    // bytes read from the previous context.
    Detach();
    auto* context = reinterpret_cast<CViewContext*>(wParam);
    // Kept but not owned, so the context has to stay valid until the next such message or a
    // Detach. Null means there is nothing to inspect and disables the list.
    m_context = context;
    if (m_list.IsWindow())
        m_list.EnableWindow(context != nullptr);
    return 0;
}

LRESULT CDataInspectorDlg::OnPositionChanged(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CDataInspectorDlg::OnPositionChanged");
    const auto* cell = reinterpret_cast<const HexCellInfo*>(wParam);
    // A position means nothing without a context to read from, so it is ignored until one has been
    // announced.
    if (!m_context)
        return 0;
    // A null cell counts as no byte under the caret and skips the read. After a failed read
    // m_bytes is zeroed, so no partly read or older bytes remain.
    m_haveBytes = cell && inspector::ReadCaretBytes(*m_context, *cell, m_bytes);
    if (!m_haveBytes)
        m_bytes.fill(0);
    RefreshValues();
    return 0;
}
