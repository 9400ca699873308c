/*
 * A child window in which a range of a device's sectors is typed into two edits, used when no
 * installed factory supplies another selector. The device's geometry sets the allowed range, and
 * SetSelection clamps to it. Typing goes through OnCommand, which stores the pair only when it is
 * acceptable, shows a warning otherwise, and tells the parent through SetValid whenever validity
 * changes. GetSelection therefore gives the last accepted range, not necessarily the text on
 * screen.
 */
#include "ui/commands/PlainAreaSelector.h"

#include "app/Profile.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/WideString.h"
#include "nodes/NodeDevice.h"
#include "ui/commands/CommandText.h"

#include <atomic>

namespace {

std::atomic<AreaSelectorFactory> g_factory{nullptr};

std::wstring Number(uint64_t value)
{
    return ToWide(commandtext::Decimal(static_cast<int64_t>(value)));
}

// The edit's text as a sector number; false for anything else.
bool ReadSector(HWND edit, int64_t& value)
{
    // Room for 64 characters and the terminator, well above the 19 digits of the largest int64_t.
    wchar_t buf[65] = {};
    ::GetWindowTextW(edit, buf, 65);
    return CProfile::ParseWholeInteger(ToU16(buf), value);
}

} // namespace

AreaSelectorFactory SetAreaSelectorFactory(AreaSelectorFactory factory)
{
    // Returns the factory in use before, so that it can be put back.
    return g_factory.exchange(factory);
}

std::unique_ptr<IDeviceAreaSelector> CreateAreaSelector(CNodeDevice* device)
{
    // A factory may decline a device by returning null; the plain selector is then made as if none
    // were installed.
    if (AreaSelectorFactory factory = g_factory.load())
        if (std::unique_ptr<IDeviceAreaSelector> selector = factory(device))
            return selector;
    return std::make_unique<CPlainAreaSelector>(device);
}

CPlainAreaSelector::CPlainAreaSelector(CNodeDevice* device)
{
    sNodeGeometry geometry;
    // A device whose geometry cannot be read must not stop the control from being made, so the
    // exception ends here.
    try {
        if (device)
            device->GetGeometry(geometry);
    } catch (const generic_exception&) {
    }
    // The last sector is the count less one, so 1000 sectors allow 0 to 999. Without this test a
    // count of 0 would wrap to the largest uint64_t.
    if (geometry.totalSectors > 0) {
        m_allowedLast = static_cast<uint64_t>(geometry.totalSectors) - 1;
        m_last = m_allowedLast;
    }
}

HWND CPlainAreaSelector::Create(HWND parent, const RECT& rect)
{
    RECT r = rect;
    // WS_EX_CONTROLPARENT lets the Tab key of the surrounding dialog reach the edits inside this
    // window.
    return CWindowImpl<CPlainAreaSelector>::Create(parent, &r, L"",
                                                   WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN |
                                                       WS_TABSTOP,
                                                   WS_EX_CONTROLPARENT);
}

LRESULT CPlainAreaSelector::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CPlainAreaSelector::OnCreate");
    m_font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    const CRect c = GetClientRect();
    const auto make = [&](const wchar_t* cls, const std::wstring& text, DWORD style, DWORD exStyle, int x, int y,
                          int w, int h, int id) {
        HWND wnd = ::CreateWindowExW(exStyle, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, w, h, m_hWnd,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        ::SendMessageW(wnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
        return wnd;
    };
    make(L"STATIC", L"First sector: " + Number(m_allowedFirst), 0, 0, 0, 0, 200, 14, -1);
    make(L"STATIC", L"Last sector: " + Number(m_allowedLast), SS_RIGHT, 0, c.right - 200, 0, 200, 14, -1);
    const int y = 30;
    make(L"STATIC", L"Selected from sector:", 0, 0, 0, y + 3, 110, 14, -1);
    // ES_NUMBER stops typed letters but not pasted ones, so OnCommand still parses the text.
    make(L"EDIT", L"", WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 115, y, 110, 20, kFirstEdit);
    make(L"STATIC", L"to sector:", 0, 0, 240, y + 3, 60, 14, -1);
    make(L"EDIT", L"", WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 305, y, 110, 20, kLastEdit);
    // Created visible like the rest by make, so it has to be hidden afterwards.
    HWND warning = make(L"STATIC", L"", 0, 0, 0, y + 25, c.right, 14, kWarning);
    ::ShowWindow(warning, SW_HIDE);
    ShowRange();
    return 0;
}

void CPlainAreaSelector::ShowRange()
{
    // A selection set before the window exists is only stored; OnCreate shows it later.
    if (!IsWindow())
        return;
    // Setting the text sends EN_CHANGE straight back to OnCommand. The flag keeps it from judging
    // the new first sector against the old last one.
    m_writing = true;
    ::SetDlgItemTextW(m_hWnd, kFirstEdit, Number(m_first).c_str());
    ::SetDlgItemTextW(m_hWnd, kLastEdit, Number(m_last).c_str());
    m_writing = false;
    ::ShowWindow(GetDlgItem(kWarning), SW_HIDE);
    SetValid(true);
}

void CPlainAreaSelector::SetSelection(uint64_t first, uint64_t last)
{
    // Clamps first, then keeps last from falling below it: with 999 allowed, a call with 1200 and
    // 500 selects 999 to 999.
    m_first = std::min(first, m_allowedLast);
    m_last = std::max(m_first, std::min(last, m_allowedLast));
    ShowRange();
}

void CPlainAreaSelector::GetSelection(uint64_t& first, uint64_t& last)
{
    first = m_first;
    last = m_last;
}

void CPlainAreaSelector::GetAllowedRange(uint64_t& first, uint64_t& last)
{
    first = m_allowedFirst;
    last = m_allowedLast;
}

void CPlainAreaSelector::EnableRangeSelection(bool on)
{
    for (int id : {kFirstEdit, kLastEdit})
        ::EnableWindow(GetDlgItem(id), on ? TRUE : FALSE);
}

void CPlainAreaSelector::ShowUnallocatedAreas(bool on)
{
    // No section map here: the edits only follow the choice.
    EnableRangeSelection(!on);
}

void CPlainAreaSelector::SetValid(bool valid)
{
    // The parent hears of changes only, not of each keystroke.
    if (valid == m_valid)
        return;
    m_valid = valid;
    ::SendMessageW(GetParent(), WM_APP_AREA_VALID, valid ? 1 : 0, 0);
}

LRESULT CPlainAreaSelector::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) != EN_CHANGE || (id != kFirstEdit && id != kLastEdit)) {
        handled = FALSE;
        return 0;
    }
    HandlerCheckpoint("CPlainAreaSelector::OnEditChange");
    HWND firstEdit = GetDlgItem(kFirstEdit), lastEdit = GetDlgItem(kLastEdit);
    HWND focus = ::GetFocus();
    // Text set by the program, or changed while neither edit has the focus, is not judged and
    // counts as valid.
    if (m_writing || (focus != firstEdit && focus != lastEdit)) {
        SetValid(true);
        return 0;
    }
    int64_t first = 0, last = 0;
    // If the first text fails to parse, the second is not read and last stays 0; accepted tests
    // read before using either.
    const bool read = ReadSector(firstEdit, first) && ReadSector(lastEdit, last);
    bool accepted = false;
    std::wstring warning;
    // Both branches apply the same test, and the focus only picks the warning. The range must hold
    // at least two sectors: 5 to 6 passes, 5 to 5 does not. The limit named for the other end is
    // the stored one, not its current text.
    if (focus == firstEdit) {
        accepted = read && first >= static_cast<int64_t>(m_allowedFirst) && first < last &&
                   last <= static_cast<int64_t>(m_allowedLast);
        warning = L"WARNING! The minimum amount allowed within " + Number(m_allowedFirst) + L" and " +
                  Number(m_last) + L".";
    } else {
        accepted = read && last <= static_cast<int64_t>(m_allowedLast) && last > first &&
                   first >= static_cast<int64_t>(m_allowedFirst);
        warning = L"WARNING! The maximum amount allowed within " + Number(m_first) + L" and " +
                  Number(m_allowedLast) + L".";
    }
    HWND line = GetDlgItem(kWarning);
    if (accepted) {
        // Stored only when accepted, so a refused entry leaves the earlier range in place.
        m_first = static_cast<uint64_t>(first);
        m_last = static_cast<uint64_t>(last);
        ::ShowWindow(line, SW_HIDE);
    } else {
        ::SetWindowTextW(line, warning.c_str());
        ::ShowWindow(line, SW_SHOW);
    }
    SetValid(accepted);
    return 0;
}
