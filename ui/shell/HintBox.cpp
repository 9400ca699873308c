/*
 * Shows a stored tip in a modal dialog and answers with the dialog's result. ShowHint reads one
 * entry of the settings, splits it into flags, caption and text, and runs the box only when the
 * flags hold a 1. The box creates its line and label while it initialises, places them again
 * whenever its size changes, and paints its white ground and icon itself.
 */
#include "ui/shell/HintBox.h"

#include "app/CommandIds.h"
#include "framework/Gdi.h"
#include "ui/controls/WideString.h"

INT_PTR ShowHint(CProfile& settings, const std::u16string& key)
{
    std::u16string value = settings.GetString(u"hints", key, u"");
    if (value.empty())
        return 0;
    size_t first = value.find(u'|');
    if (first == std::u16string::npos)
        return 0;
    std::u16string flags = value.substr(0, first);
    // Only the first two bars split the value: "1|Tip|Press A|B" gives the flags "1", the caption
    // "Tip" and the text "Press A|B". Without a second bar the rest is the caption and the text
    // stays empty.
    size_t second = value.find(u'|', first + 1);
    std::u16string caption = value.substr(first + 1, second == std::u16string::npos ? std::u16string::npos
                                                                                    : second - first - 1);
    std::u16string text = second == std::u16string::npos ? std::u16string() : value.substr(second + 1);
    if (flags.find(u'1') == std::u16string::npos)
        return 0;
    HWND parent = ::GetForegroundWindow();
    if (!parent)
        parent = ::GetDesktopWindow();
    CHintBox box(&settings, ToWide(caption), ToWide(text), ToWide(key));
    return box.DoModal(parent);
}

LRESULT CHintBox::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    CenterWindow();
    m_line.Create(m_hWnd, CRect(0, 0, 1, 1), 0, ::GetSysColor(COLOR_WINDOWFRAME));
    SetWindowText(m_caption.c_str());
    m_label.Create(m_hWnd, CRect(0, 0, 1, 1), m_text, ::GetSysColor(COLOR_WINDOWTEXT), true);
    m_label.SetFormat(DT_WORDBREAK | DT_END_ELLIPSIS);
    m_label.SetFont(L"tahoma", 12, false);
    ModifyStyle(0, WS_SYSMENU);
    LayOut();
    return TRUE;
}

void CHintBox::LayOut()
{
    CRect c = GetClientRect();
    // A size message can come before OnInitDialog has created the controls, hence the window
    // checks.
    if (m_line.IsWindow())
        m_line.MoveWindow(CRect(4, c.bottom - 44, c.right - 4, c.bottom - 41));
    if (m_label.IsWindow())
        m_label.MoveWindow(CRect(65, 15, c.right - 15, c.bottom - 51));
}

LRESULT CHintBox::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    LayOut();
    return 0;
}

LRESULT CHintBox::OnEraseBackground(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    CRect c = GetClientRect();
    ::FillRect(reinterpret_cast<HDC>(wParam), &c, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    // A nonzero answer tells Windows that the background is done.
    return 1;
}

LRESULT CHintBox::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    CPaintDC dc(m_hWnd);
    // Loaded without LR_SHARED, so this paint owns the icon and must destroy it.
    HICON icon = static_cast<HICON>(
        ::LoadImageW(g_Module.GetResourceInstance(), MAKEINTRESOURCEW(104), IMAGE_ICON, 48, 48, LR_DEFAULTCOLOR));
    if (icon) {
        ::DrawIconEx(dc, 10, 10, icon, 48, 48, 0, nullptr, DI_NORMAL);
        ::DestroyIcon(icon);
    }
    return 0;
}

LRESULT CHintBox::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    WORD id = LOWORD(wParam);
    if (id == IDCANCEL) {
        EndDialog(0x200);
        return 0;
    }
    if (id >= ID_MB_COMMAND_FIRST && id <= ID_MB_COMMAND_LAST) {
        EndDialog(id);
        return 0;
    }
    handled = FALSE;
    return 0;
}
