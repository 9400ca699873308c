#pragma once
// The hint box: a tip stored under [hints] in the settings file, shown in
// the message box's dialog with a line and a label.
#include "app/Profile.h"
#include "app/Resource.h"
#include "framework/DialogImpl.h"
#include "ui/controls/LabelCtrl.h"
#include "ui/controls/LineCtrl.h"

#include <string>

// The box's result, or 0 when the hint is empty or not flagged to show.
INT_PTR ShowHint(CProfile& settings, const std::u16string& key);

class CHintBox : public CDialogImpl<CHintBox> {
public:
    enum { IDD = IDD_MESSAGE_BOX };

    CHintBox(CProfile* settings, std::wstring caption, std::wstring text, std::wstring key)
        : m_section(settings, u"hints"), m_caption(std::move(caption)), m_text(std::move(text)), m_key(std::move(key))
    {
    }

    BEGIN_MSG_MAP(CHintBox)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
    void LayOut();

    CSection m_section;
    WCL::CLineCtrl m_line;
    WCL::CLabelCtrl m_label;
    std::wstring m_caption;
    std::wstring m_text;
    std::wstring m_key;
};
