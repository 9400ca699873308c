#pragma once
// The About box: product name, version and the two notices, drawn by labels
// made at run time over dialog 700.
#include "app/Resource.h"
#include "framework/DialogImpl.h"
#include "ui/controls/LabelCtrl.h"

class CAboutDlg : public CDialogImpl<CAboutDlg> {
public:
    enum { IDD = IDD_ABOUT };

    // Runs the box modally over the active window.
    static INT_PTR Run();
    // The box with the notice "UNDER DEVELOPMENT" in place of the product text.
    static INT_PTR ShowUnderDevelopmentNotice();

    const WCL::CLabelCtrl& Title() const { return m_title; }
    const WCL::CLabelCtrl& Version() const { return m_version; }

    BEGIN_MSG_MAP(CAboutDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        COMMAND_ID_HANDLER(IDOK, OnEnd)
        COMMAND_ID_HANDLER(IDCANCEL, OnEnd)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEnd(WORD, WORD id, HWND, BOOL&)
    {
        EndDialog(id);
        return 0;
    }

    WCL::CLabelCtrl m_title;
    WCL::CLabelCtrl m_version;
    WCL::CLabelCtrl m_ownership;
    WCL::CLabelCtrl m_legal;
    bool m_underDevelopment = false;
};
