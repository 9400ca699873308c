/*
 * Hosts the browser control's interface and events on demand: the first Navigate queries the
 * control and connects the event sink, and Disconnect undoes both. PreTranslateMessage separately
 * offers keyboard and mouse messages to the control.
 */
#include "ui/explorer/win32/WebBrowserCtrl.h"

#include "app/GenericException.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/ShellUtilities.h"
#include "ui/controls/WideString.h"
#include "ui/explorer/ExplorerResource.h"

#include <oleauto.h>

CWebBrowserCtrl::~CWebBrowserCtrl()
{
    Disconnect();
}

void CWebBrowserCtrl::Disconnect()
{
    // The events are cut before the reference is dropped. Runs from both OnDestroy and the
    // destructor, so it must bear being called twice.
    DispEventUnadvise();
    m_browser.Release();
}

void CWebBrowserCtrl::Navigate(const std::wstring& address)
{
    if (!m_browser) {
        CComPtr<IWebBrowser2> browser;
        if (FAILED(QueryControl(IID_IWebBrowser2, browser)) || !browser) {
            std::wstring text;
            LoadResString(text, IDS_WEB_CONTROL_FAILED);
            if (text.empty())
                text = L"Unable to initiate web explorer control!";
            throw generic_exception(ToU16(text), kExError);
        }
        // Stored only after the query succeeded, so a failed attempt leaves m_browser null.
        m_browser = std::move(browser);
        DispEventAdvise(m_browser.Get());
    }
    // Built with its length and freed by this method after the call, since an input BSTR stays the
    // caller's.
    BSTR url = ::SysAllocStringLen(address.data(), static_cast<UINT>(address.size()));
    VARIANT empty;
    ::VariantInit(&empty);
    // Empty variants stand for the omitted flags, frame name, post data and headers.
    m_browser->Navigate(url, &empty, &empty, &empty, &empty);
    ::SysFreeString(url);
}

BOOL CWebBrowserCtrl::PreTranslateMessage(MSG* msg)
{
    if (!msg || !m_hWnd)
        return FALSE;
    const UINT id = msg->message;
    const bool input = (id >= kFirstKey && id <= kLastKey) || (id >= kFirstMouse && id <= kLastMouse);
    // Only what goes to the control's own windows: the rest of the
    // program's keys are none of its business.
    if (!input || (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd)))
        return FALSE;
    // TRUE tells the message loop that the control has taken the message, so it is not dispatched
    // again.
    return SendMessage(WM_FORWARDMSG, 0, reinterpret_cast<LPARAM>(msg)) != 0 ? TRUE : FALSE;
}

LRESULT CWebBrowserCtrl::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    // The host closes the control after this handler.
    handled = FALSE;
    Disconnect();
    HandlerCheckpoint("CWebBrowserCtrl::OnDestroy");
    return 0;
}

HRESULT CWebBrowserCtrl::OnDocumentComplete(IDispatch*, VARIANT*)
{
    HandlerCheckpoint("CWebBrowserCtrl::OnDocumentComplete");
    return 0;
}

HRESULT CWebBrowserCtrl::OnDownloadBegin()
{
    HandlerCheckpoint("CWebBrowserCtrl::OnDownloadBegin");
    return 0;
}
