#pragma once
// CHelpDynWindow: the "Dynamic Help" pane beside a container's views. The
// views announce their help topic when they are shown (WM_APP_DYNAMIC_HELP,
// group 64); a visible pane, or any pane when the request is forced, opens
// the topic in the help file's "win_dynamic" window type and takes the
// control's window in as an untitled child that fills the pane. When the
// pane goes, the window is handed back to the control as it was, hidden.
// In WinPE the pane stays hidden and ignores requests.
#include "framework/WindowImpl.h"
#include "ui/controls/AppMessenger.h"

#include <cstdint>

class CHelpDynWindow : public CWindowImpl<CHelpDynWindow> {
public:
    DECLARE_WND_CLASS(L"KorvelisDynamicHelp")

    // Posted to the pane: it closes itself.
    static constexpr UINT kMsgClosePane = 35198;
    // The topic of a request without one of its own (0 or 1000).
    static constexpr uint32_t kDefaultTopic = 3000;

    CHelpDynWindow() = default;
    ~CHelpDynWindow() override;

    // Child, visible, clipping siblings and children (0x56000000).
    HWND Create(HWND parent, const RECT& rect);
    void OnDynamicHelp(bool force, uint32_t contextId);

    HWND GetHelpWindow() const { return m_help; }

    BEGIN_MSG_MAP(CHelpDynWindow)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_APP_DYNAMIC_HELP, OnDynamicHelpMessage)
        MESSAGE_HANDLER(kMsgClosePane, OnClosePane)
        REFLECT_NOTIFICATIONS()
    END_MSG_MAP()

private:
    void Adopt(HWND help);
    void Release();

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnDynamicHelpMessage(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
    LRESULT OnClosePane(UINT, WPARAM, LPARAM, BOOL&);

    HWND m_help = nullptr;
    // The control's window this pane holds as its child, with the styles
    // and parent it had before.
    HWND m_adopted = nullptr;
    LONG_PTR m_adoptedStyle = 0;
    HWND m_adoptedParent = nullptr;
};
