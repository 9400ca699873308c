#pragma once
// CHelpWindow: a free-standing window for the program's help. A help
// request (WM_APP_HELP_TOPIC, group 64) opens the help file's main window
// type at the context topic, or at its table of contents for topic 0,
// through the HTML Help control; the control's window lives on its own and
// is only kept and moved here. A failed request logs the control's error
// text. In WinPE the window stays hidden and ignores requests.
#include "framework/WindowImpl.h"
#include "ui/controls/AppMessenger.h"

#include <cstdint>

class CHelpWindow : public CWindowImpl<CHelpWindow> {
public:
    DECLARE_WND_CLASS(L"KorvelisHelpWindow")

    // What a document container passes with this window when it adds it.
    static constexpr int32_t kViewValue = 12;

    CHelpWindow() = default;
    ~CHelpWindow() override;

    // Popup with caption, system menu and sizing border (0x96CC0000), no name.
    HWND Create(HWND parent, const RECT& rect);
    void OnHelpTopic(uint32_t contextId);

    HWND GetHelpWindow() const { return m_help; }
    int32_t GetViewValue() const { return m_viewValue; }

    BEGIN_MSG_MAP(CHelpWindow)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_APP_HELP_TOPIC, OnHelpTopicMessage)
        REFLECT_NOTIFICATIONS()
    END_MSG_MAP()

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnHelpTopicMessage(UINT, WPARAM, LPARAM lParam, BOOL&);

    HWND m_help = nullptr;
    int32_t m_viewValue = kViewValue;
};
