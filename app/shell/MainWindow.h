#pragma once
// The program's top-level window for now: a plain window with the product
// title. Closing it logs the normal end, stores its rectangle in
// [wnd_main] and ends the message loop, as the main frame will.
#include "framework/WindowImpl.h"

// The main window of the process (null while there is none); message boxes
// and file dialogs use it as their owner.
extern HWND g_hMainWnd;

class CMainWindow : public CWindowImpl<CMainWindow> {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisMainWindow", CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, COLOR_APPWORKSPACE)

    ~CMainWindow() override;

    // No parent, the default rectangle and styles: placed while it is created.
    HWND CreateMainWindow();

    BEGIN_MSG_MAP(CMainWindow)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_CLOSE, OnClose)
    END_MSG_MAP()

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
};
