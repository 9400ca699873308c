/*
 * Runs the message dialog from the choice of its buttons to the answer. Both Show functions fill a
 * box and hand it to Run, which settles the owner and the final text before the modal loop starts.
 * OnInitDialog then creates the label and buttons, and LayOut measures them to size the window and
 * place its controls. Commands end in End, which stores the answer if asked to and closes the
 * dialog with it. ShowRemembered may skip all this when a stored answer exists.
 */
#include "ui/shell/MessageBox.h"

#include "app/Profile.h"
#include "app/ShownVolumeNames.h"
#include "ui/controls/WideString.h"
#include "ui/shell/MainWindow.h"

#include <algorithm>

namespace {

constexpr UINT kLabelFormat = DT_WORDBREAK | DT_END_ELLIPSIS;

// The icons are loaded as shared, so OnPaint can ask for one at each paint and must not destroy
// it. An unknown kind gives null, and nothing is drawn.
HICON IconOf(uint32_t kind)
{
    switch (kind) {
    case kIconError:
        return static_cast<HICON>(::LoadImageW(nullptr, IDI_HAND, IMAGE_ICON, 32, 32, LR_SHARED));
    case kIconQuestion:
        return static_cast<HICON>(::LoadImageW(nullptr, IDI_QUESTION, IMAGE_ICON, 32, 32, LR_SHARED));
    case kIconWarning:
        return static_cast<HICON>(::LoadImageW(nullptr, IDI_EXCLAMATION, IMAGE_ICON, 32, 32, LR_SHARED));
    case kIconInformation:
        return static_cast<HICON>(::LoadImageW(nullptr, IDI_ASTERISK, IMAGE_ICON, 32, 32, LR_SHARED));
    case kIconCompleted:
        return static_cast<HICON>(::LoadImageW(g_Module.GetResourceInstance(), MAKEINTRESOURCEW(IDI_COMPLETED),
                                               IMAGE_ICON, 32, 32, LR_SHARED));
    default:
        return nullptr;
    }
}

} // namespace

uint32_t CMessageBox::Show(const std::wstring& caption, const std::wstring& text, uint32_t buttons, uint32_t icon,
                           HWND owner)
{
    CMessageBox box;
    box.m_caption = caption;
    box.m_text = text;
    box.m_buttons = buttons;
    box.m_icon = icon;
    return box.Run(owner);
}

uint32_t CMessageBox::ShowRemembered(const std::wstring& caption, const std::wstring& text, uint32_t buttons,
                                     const std::wstring& key, bool& useRemembered, uint32_t icon, HWND owner)
{
    {
        // This profile object lives only for the lookup and is gone before the box runs; End opens
        // one of its own when it has an answer to store.
        CProfile settings(GetSettings().GetPath());
        uint32_t stored = ReadRememberedAnswer(settings, ToU16(key));
        // A stored answer is returned only if the caller allows it; otherwise the box is shown,
        // and a new answer may be stored.
        if (stored < kNoAnswer && useRemembered)
            return stored;
    }
    CMessageBox box;
    box.m_caption = caption;
    box.m_text = text;
    box.m_buttons = buttons;
    box.m_icon = icon;
    box.m_key = key;
    uint32_t answer = box.Run(owner);
    useRemembered = box.m_remembered;
    return answer;
}

uint32_t CMessageBox::Run(HWND owner)
{
    owner = PromptOwner(owner);
    // Kept for CenterWindow, which OnInitDialog and LayOut call against the same owner.
    m_owner = owner;
    // Named as everywhere else: no volume number stands for a letter.
    m_text = ToWide(shownvolume::InText(ToU16(m_text)));
    INT_PTR r = DoModal(owner);
    return r == -1 ? 0xFFFFFFFFu : static_cast<uint32_t>(r);
}

int CMessageBox::ButtonWidth(HWND button) const
{
    std::wstring caption = CWindow(button).GetWindowText();
    CClientDC dc(button);
    CSelectObject font(dc, CWindow(button).GetFont());
    SIZE size{};
    ::GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
    // 10 pixels of room on each side of the caption, and never under 80: a caption 30 wide gives
    // 80, one of 90 gives 110.
    return std::max(static_cast<int>(size.cx) + 20, 80);
}

LRESULT CMessageBox::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    CenterWindow(m_owner);
    SetWindowText(m_caption.c_str());

    m_label.Create(m_hWnd, CRect(), m_text, ::GetSysColor(COLOR_BTNTEXT), false);
    m_label.SetFormat(kLabelFormat);
    m_label.SetFont(L"tahoma", 11, false);

    if (!m_key.empty())
        ::ShowWindow(GetDlgItem(IDC_MB_DONT_SHOW), SW_SHOW);

    HFONT guiFont = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    // The buttons come in table order at a provisional place and size. One that cannot be created
    // is left out of m_buttonWindows, so the layout and the focus go by the windows that exist.
    for (const auto& row : kTable) {
        if (!(row.flag & m_buttons))
            continue;
        HWND button = ::CreateWindowExW(0, L"button", AsWide(row.caption),
                                        WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_VCENTER, 0, 0, 80, 24, m_hWnd,
                                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.controlId)),
                                        g_Module.GetModuleInstance(), nullptr);
        if (!button)
            continue;
        ::SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(guiFont), FALSE);
        m_buttonWindows.push_back(button);
    }

    // Must follow the label, the buttons and their fonts, since the layout measures them.
    LayOut();

    // The last button in table order is the rightmost one; it gets the focus and the default look.
    if (!m_buttonWindows.empty()) {
        HWND last = m_buttonWindows.back();
        ::SendMessageW(last, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        ::SetFocus(last);
    }
    return FALSE; // the focus is set
}

// Widens the window first, then heightens it, then places the controls. The order matters: the
// width decides how the text wraps and so how high it gets, and the client area is read again
// after each change of size.
void CMessageBox::LayOut()
{
    std::vector<int> widths;
    int buttons = 0;
    for (HWND b : m_buttonWindows) {
        widths.push_back(ButtonWidth(b));
        buttons += widths.back() + 20;
    }
    // The gaps are taken out again here, so this is 240 plus the bare button widths: two buttons
    // of 80 give 240 + 200 - 40 = 400.
    int needed = 240 + buttons - 20 * static_cast<int>(widths.size());
    // "Don't show this message again" whole beside the buttons.
    HWND check = GetDlgItem(IDC_MB_DONT_SHOW);
    if (!m_key.empty() && check) {
        const std::wstring caption = CWindow(check).GetWindowText();
        CClientDC dc(check);
        CSelectObject font(dc, CWindow(check).GetFont());
        SIZE size{};
        ::GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
        const int checkWidth = static_cast<int>(size.cx) + ::GetSystemMetrics(SM_CXMENUCHECK) + 12;
        // Here the gaps count. With two buttons of 80 and a check box 190 wide, 10 + 190 + 10 +
        // 200 = 410 wins over 400.
        needed = std::max(needed, 10 + checkWidth + 10 + buttons);
    }

    CRect client = GetClientRect();
    int growth = LayoutGrowth(needed - client.Width(), m_text.size());
    if (growth > 0) {
        CRect w = GetWindowRect();
        SetWindowPos(nullptr, 0, 0, w.Width() + growth, w.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        CenterWindow(m_owner);
        client = GetClientRect();
    }

    // Starts at 60 to clear the icon, which is drawn from 15 to 47, and ends 10 pixels above the
    // line.
    CRect area(60, 10, client.right - 10, client.bottom - 54);
    int textHeight = m_label.MeasureTextHeight(area.Width());
    // The window grows by just the missing height: a text 140 high in an area of 100 adds 40. The
    // area's bottom is then set from the text, not from the client.
    if (textHeight > area.Height()) {
        CRect w = GetWindowRect();
        SetWindowPos(nullptr, 0, 0, w.Width(), w.Height() + textHeight - area.Height(),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        CenterWindow(m_owner);
        client = GetClientRect();
        area.bottom = area.top + textHeight;
        area.right = client.right - 10;
    }
    m_label.MoveWindow(area);

    int right = client.right - 10;
    int leftmost = right;
    // Placed from right to left, 20 pixels apart. In a client 400 wide, two buttons of 80 take 310
    // to 390 and 210 to 290, and leftmost ends at 210. Without buttons leftmost stays at the right
    // margin.
    for (size_t i = m_buttonWindows.size(); i-- > 0;) {
        CRect r(right - widths[i], client.bottom - 34, right, client.bottom - 10);
        ::MoveWindow(m_buttonWindows[i], r.left, r.top, r.Width(), r.Height(), TRUE);
        leftmost = r.left;
        right = r.left - 20;
    }

    CRect line(10, client.bottom - 44, client.right - 10, client.bottom - 42);
    ::MoveWindow(GetDlgItem(IDC_MB_LINE), line.left, line.top, line.Width(), line.Height(), TRUE);
    // The check box gets what the buttons leave of their row.
    CRect box(10, client.bottom - 34, leftmost - 10, client.bottom - 10);
    ::MoveWindow(check, box.left, box.top, box.Width(), box.Height(), TRUE);
}

LRESULT CMessageBox::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    CPaintDC dc(m_hWnd);
    if (HICON icon = IconOf(m_icon))
        ::DrawIconEx(dc, 15, 10, icon, 32, 32, 0, nullptr, DI_NORMAL);
    return 0;
}

// The tick is read and the answer stored before EndDialog, while the check box still exists.
// m_remembered stays false unless storing succeeded, and ShowRemembered passes it on to its
// caller.
void CMessageBox::End(uint32_t answer)
{
    // An answer of 0 (dismissed without one) is nothing to remember.
    if (!m_key.empty() && answer != 0 && ::IsDlgButtonChecked(m_hWnd, IDC_MB_DONT_SHOW) == BST_CHECKED) {
        CProfile settings(GetSettings().GetPath());
        m_remembered = StoreRememberedAnswer(settings, ToU16(m_key), answer);
    }
    EndDialog(static_cast<INT_PTR>(answer));
}

LRESULT CMessageBox::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    int id = LOWORD(wParam);
    if (id == IDCANCEL) {
        End(DismissAnswer(m_buttons));
        return 0;
    }
    // Ticking the box sends a command as well; without this return it would reach End(0) below and
    // close the dialog.
    if (id == IDC_MB_DONT_SHOW)
        return 0;
    if (const sMessageButton* row = FindById(id)) {
        // Other notifications of a button are swallowed here, so they do not dismiss the box
        // either.
        if (HIWORD(wParam) == BN_CLICKED)
            End(row->flag);
        return 0;
    }
    End(0);
    return 0;
}

// The dialog manager asks for the default button when Enter is pressed. The answer is the focused
// button, or the last one when the focus is elsewhere, such as on the check box.
LRESULT CMessageBox::OnGetDefId(UINT, WPARAM, LPARAM, BOOL&)
{
    if (m_buttonWindows.empty())
        return 0;
    HWND focus = ::GetFocus();
    HWND button = std::find(m_buttonWindows.begin(), m_buttonWindows.end(), focus) != m_buttonWindows.end()
                      ? focus
                      : m_buttonWindows.back();
    return MAKELRESULT(::GetDlgCtrlID(button), DC_HASDEFID);
}

LRESULT CMessageBox::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    for (HWND b : m_buttonWindows)
        ::DestroyWindow(b);
    // Cleared so that no handle of a destroyed button stays behind; OnGetDefId then answers 0.
    m_buttonWindows.clear();
    handled = FALSE;
    return 0;
}
