/*
 * Shows a modal product box. Both entry points build a fresh dialog object on the stack, and the
 * labels get their text and places while that dialog initializes, so no state carries over from
 * one showing to the next.
 */
#include "ui/shell/AboutDlg.h"

#include "app/ProductInfo.h"
#include "ui/controls/ShellUtilities.h"
#include "ui/controls/WideString.h"

INT_PTR CAboutDlg::Run()
{
    CAboutDlg dlg;
    return dlg.DoModal(::GetActiveWindow());
}

INT_PTR CAboutDlg::ShowUnderDevelopmentNotice()
{
    CAboutDlg dlg;
    // Set before DoModal, because OnInitDialog runs inside that call and reads the flag there.
    dlg.m_underDevelopment = true;
    return dlg.DoModal(::GetActiveWindow());
}

LRESULT CAboutDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    CenterWindow(::GetDesktopWindow());
    std::wstring product = ToWide(GetProductName());
    SetWindowText((L"About '" + product + L"'").c_str());

    CRect client = GetClientRect();
    m_title.Create(m_hWnd, CRect(10, 15, client.right - 20, 35), product, RGB(0x14, 0x14, 0x14), true);
    m_title.SetFont(L"tahoma", 14, true);

    m_version.Create(m_hWnd, CRect(10, 40, client.right - 20, 60), L"Version: " + ToWide(GetVersionString()),
                     RGB(0x28, 0x28, 0x28), true);

    std::wstring text;
    if (m_underDevelopment)
        text = L"UNDER DEVELOPMENT";
    else
        LoadResString(text, IDS_ABOUT_OWNERSHIP);
    m_ownership.Create(m_hWnd, CRect(10, 60, client.right - 20, 100), text, RGB(0x28, 0x28, 0x28), true);
    m_ownership.SetFormat(DT_WORDBREAK | DT_END_ELLIPSIS);

    LoadResString(text, IDS_ABOUT_LEGAL);
    // Measured from the bottom edge, unlike the labels above: in a client area 300 high it spans
    // 230 to 290.
    m_legal.Create(m_hWnd, CRect(10, client.bottom - 70, client.right - 120, client.bottom - 10), text,
                   RGB(0x50, 0x50, 0x50), true);
    m_legal.SetFormat(DT_WORDBREAK | DT_END_ELLIPSIS);
    return TRUE;
}
