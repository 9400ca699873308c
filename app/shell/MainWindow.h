#pragma once
// The program's top-level window for now: a plain window with the product
// title. It creates the application data object, is its main visualiser
// (messages and the final text go to the log) and starts the kernel's
// initialisation. Closing it logs the normal end, stores its rectangle in
// [wnd_main] and ends the message loop, as the main frame will.
#include "app/VisualingThread.h"
#include "framework/WindowImpl.h"

#include <memory>

class CApplicationData;

// The main window of the process (null while there is none); message boxes
// and file dialogs use it as their owner.
extern HWND g_hMainWnd;

class CMainWindow : public CWindowImpl<CMainWindow>, public CVisualingThread {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisMainWindow", CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, COLOR_APPWORKSPACE)

    CMainWindow();
    ~CMainWindow() override;

    // No parent, the default rectangle and styles: placed while it is created.
    HWND CreateMainWindow();
    CApplicationData* GetData() const { return m_data.get(); }

    // The main visualiser: messages to the log, the final text at level 6.
    void Message(int32_t level, const std::u16string& text) override;
    void Finish(const std::u16string& text, const std::u16string& key) override;

    BEGIN_MSG_MAP(CMainWindow)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_CLOSE, OnClose)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    END_MSG_MAP()

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);

    std::unique_ptr<CApplicationData> m_data;
};
