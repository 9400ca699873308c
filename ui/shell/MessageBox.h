#pragma once
// CMessageBox: the program's one message dialog. Buttons come from the fixed
// table of CMessageButtons, chosen by flag bits; the answer is the pressed
// button's flag. A box given a key offers "Don't show this message again";
// when that is ticked the answer is stored in [messages] of the settings
// file and later calls with the key return it without showing anything.
//
// Enter presses the focused button (the rightmost one at first). Escape and
// the close box refuse: they answer Cancel or No when the box offers them,
// else 0, and never the focused button.
#include "app/MessageButtons.h"
#include "app/Resource.h"
#include "framework/DialogImpl.h"
#include "ui/controls/LabelCtrl.h"

#include <string>
#include <vector>

class CMessageBox : public CDialogImpl<CMessageBox>, public CMessageButtons {
public:
    enum { IDD = IDD_MESSAGE_BOX };

    // The answer: a button flag, 0 when dismissed without one, and
    // 0xFFFFFFFF when the box could not be shown.
    static uint32_t Show(const std::wstring& caption, const std::wstring& text, uint32_t buttons, uint32_t icon,
                         HWND owner = nullptr);
    // useRemembered: in, whether a stored answer may be returned without a
    // box; out (when the box was shown), whether the answer was stored.
    static uint32_t ShowRemembered(const std::wstring& caption, const std::wstring& text, uint32_t buttons,
                                   const std::wstring& key, bool& useRemembered, uint32_t icon, HWND owner = nullptr);

    BEGIN_MSG_MAP(CMessageBox)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(DM_GETDEFID, OnGetDefId)
        MESSAGE_HANDLER(WM_ACTIVATE, OnActivate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    END_MSG_MAP()

private:
    uint32_t Run(HWND owner);
    void LayOut();
    void End(uint32_t answer);
    int ButtonWidth(HWND button) const;

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnGetDefId(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnActivate(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);

    WCL::CLabelCtrl m_label;
    std::wstring m_text;
    std::wstring m_caption;
    std::wstring m_key;
    uint32_t m_buttons = 0;
    uint32_t m_icon = 0;
    bool m_remembered = false;
    std::vector<HWND> m_buttonWindows; // table order, destroyed with the box
    HWND m_owner = nullptr;
};
