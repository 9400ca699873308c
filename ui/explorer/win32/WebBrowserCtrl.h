#pragma once
// CWebBrowserCtrl: the system's web browser control in an ActiveX host
// window. The host creates the control from the window's name (an address
// such as "about:blank" opens that page); the control's IWebBrowser2 and
// its event connection are taken on the first navigation and kept until
// the window goes, when the connection is broken and the browser released
// before the host closes the control (a navigation still running would
// otherwise fire its events into a sink that no longer exists).
//
// As a message filter it hands key and mouse messages meant for the
// control's windows to the control (WM_FORWARDMSG), so that its
// accelerators and focus handling work; nothing else of the thread's
// messages goes there.
#include "framework/AxHostWindow.h"
#include "framework/ComPtr.h"
#include "framework/DispEventSink.h"
#include "framework/WindowImpl.h"

#include <exdisp.h>
#include <exdispid.h>

#include <string>

class CWebBrowserCtrl : public CWindowImpl<CWebBrowserCtrl, CAxWindow>,
                        public CDispEventSimpleImpl<31, CWebBrowserCtrl, &DIID_DWebBrowserEvents2>,
                        public CMessageFilter {
public:
    DECLARE_WND_SUPERCLASS(nullptr, CAxWindow::GetWndClassName())

    static constexpr UINT kSinkId = 31;
    // The messages handed to the control: keys and the mouse.
    static constexpr UINT kFirstKey = 0x0100;
    static constexpr UINT kLastKey = 0x0109;
    static constexpr UINT kFirstMouse = 0x0200;
    static constexpr UINT kLastMouse = 0x020D;

    CWebBrowserCtrl() = default;
    ~CWebBrowserCtrl() override;

    // Opens the address; the first call takes the browser interface and
    // connects the events. Throws "Unable to initiate web explorer
    // control!" when the hosted control is no web browser (the next call
    // asks again). The browser's own answer is not looked at.
    void Navigate(const std::wstring& address);

    BOOL PreTranslateMessage(MSG* msg) override;

    // The browser taken by the first navigation (null before).
    IWebBrowser2* GetBrowser() const { return m_browser.Get(); }

    BEGIN_MSG_MAP(CWebBrowserCtrl)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    END_MSG_MAP()

    BEGIN_SINK_MAP(CWebBrowserCtrl)
        SINK_ENTRY_INFO(kSinkId, DISPID_DOCUMENTCOMPLETE, OnDocumentComplete, VT_DISPATCH, VT_BYREF | VT_VARIANT)
        SINK_ENTRY_INFO(kSinkId, DISPID_DOWNLOADBEGIN, OnDownloadBegin)
    END_SINK_MAP()

    HRESULT OnDocumentComplete(IDispatch* frame, VARIANT* url);
    HRESULT OnDownloadBegin();

private:
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
    // Breaks the event connection and lets go of the browser.
    void Disconnect();

    CComPtr<IWebBrowser2> m_browser;
};
