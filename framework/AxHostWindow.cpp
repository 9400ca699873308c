/*
 * Registers a window class whose windows each host one COM control in place. On WM_CREATE a window
 * makes a CAxHost, stores it as a window property and lets the window text choose the control; the
 * control then calls back through the site and frame interfaces of that same object. Later
 * messages find the host through the property to resize the control, offer it keystrokes or
 * release it. AxWinInit has to succeed before such a window can be created, and AxQueryControl
 * gives outside code the control's interfaces.
 */
#include "framework/AxHostWindow.h"

#include "framework/AppModule.h"
#include "framework/ExceptionBoundary.h"

#include <exdisp.h>
#include <ole2.h>
#include <oleauto.h>

#include <atomic>
#include <mutex>

namespace {

constexpr wchar_t kHostProperty[] = L"KorvelisAxHost";

// The control's client and in-place site, one per host window. The window
// holds one reference from WM_CREATE to WM_NCDESTROY; the control holds
// others while it is attached. Nothing in the COM methods throws.
class CAxHost final : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame {
public:
    explicit CAxHost(HWND wnd) : m_wnd(wnd) {}

    HRESULT CreateControl(LPCWSTR name);
    void ReleaseControl();
    void Resize();
    LRESULT ForwardMessage(MSG* msg);
    // On success the caller owns the reference that QueryInterface added.
    HRESULT QueryControl(REFIID iid, void** out)
    {
        if (!m_control)
            return E_FAIL;
        return m_control->QueryInterface(iid, out);
    }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // IUnknown is reachable through several bases, so a fixed one is picked: COM compares
        // IUnknown pointers to tell whether two interfaces belong to the same object. IOleWindow
        // likewise has two paths and is answered through the site.
        if (iid == IID_IUnknown || iid == IID_IOleClientSite)
            *out = static_cast<IOleClientSite*>(this);
        else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite)
            *out = static_cast<IOleInPlaceSite*>(this);
        else if (iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame)
            *out = static_cast<IOleInPlaceFrame*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is kept in a local because m_refs is gone once the object has deleted itself.
        const ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }

    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow (of the site and of the frame)
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* out) override
    {
        if (!out)
            return E_POINTER;
        *out = m_wnd;
        // A control may hold its site longer than the window lives; after Detach it gets a null
        // handle and E_FAIL.
        return m_wnd ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return m_wnd ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override
    {
        // Runs from inside DoVerb in CreateControl, so m_control must be set by then. Until
        // m_inPlace is filled here, Resize and OnPosRectChange do nothing.
        m_control.QueryInterface(IID_IOleInPlaceObject, m_inPlace);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos,
                                               LPRECT clip, LPOLEINPLACEFRAMEINFO info) override
    {
        if (!frame || !doc || !pos || !clip)
            return E_POINTER;
        *frame = this;
        // Both out pointers name this object, but the control releases each one separately, so
        // each needs its own reference.
        AddRef();
        *doc = this;
        AddRef();
        ::GetClientRect(m_wnd, pos);
        *clip = *pos;
        if (info) {
            info->fMDIApp = FALSE;
            info->hwndFrame = ::GetAncestor(m_wnd, GA_ROOT);
            info->haccel = nullptr;
            info->cAccelEntries = 0;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override
    {
        // From here on Resize leaves the control alone until it is activated again.
        m_inPlace.Release();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT rect) override
    {
        if (m_inPlace && rect)
            m_inPlace->SetObjectRects(rect, rect);
        return S_OK;
    }

    // IOleInPlaceUIWindow
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS widths) override
    {
        // Null widths mean that the control wants no border space, which can be granted; a request
        // for space is refused, as the host has no room for toolbars.
        return widths ? INPLACE_E_NOTOOLSPACE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject* active, LPCOLESTR) override
    {
        // Remembered for ForwardMessage, which offers keystrokes to this object first. A null
        // pointer clears it.
        m_active = CComPtr<IOleInPlaceActiveObject>(active);
        return S_OK;
    }

    // IOleInPlaceFrame
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    // Cuts the tie to a window that is going away, while references held by the control may keep
    // this object alive.
    void Detach() { m_wnd = nullptr; }

private:
    // Private, so that the object can be neither deleted from outside nor placed on the stack;
    // Release is the way it ends.
    ~CAxHost() = default;

    // Starts at 1 for the window's own reference, given back in WM_NCDESTROY.
    std::atomic<ULONG> m_refs{1};
    HWND m_wnd;
    CComPtr<IUnknown> m_control;
    CComPtr<IOleObject> m_ole;
    // Set only while the control is active in place, and so also used as the test for that state.
    CComPtr<IOleInPlaceObject> m_inPlace;
    CComPtr<IOleInPlaceActiveObject> m_active;
};

// Tries the name as a ProgID, then as a class identifier in string form, and otherwise takes it
// for an address to open in the web browser control. "about:blank", for example, fails both
// lookups and ends in Navigate. A failure to create the control is returned with nothing stored.
HRESULT CAxHost::CreateControl(LPCWSTR name)
{
    CLSID clsid{};
    bool address = false;
    if (FAILED(::CLSIDFromProgID(name, &clsid)) && FAILED(::CLSIDFromString(name, &clsid))) {
        clsid = CLSID_WebBrowser;
        address = true;
    }
    CComPtr<IUnknown> control;
    HRESULT hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                    control.ReceiveVoid());
    if (FAILED(hr))
        return hr;
    // Stored before activation because DoVerb calls back into OnInPlaceActivate, which queries
    // m_control.
    m_control = control;

    // The site first: many controls read their ambient state while they
    // initialise.
    control.QueryInterface(IID_IOleObject, m_ole);
    if (m_ole)
        m_ole->SetClientSite(this);
    CComPtr<IPersistStreamInit> persist;
    if (SUCCEEDED(control.QueryInterface(IID_IPersistStreamInit, persist)))
        persist->InitNew();
    if (m_ole) {
        RECT rect{};
        ::GetClientRect(m_wnd, &rect);
        // The control calls GetWindow, GetWindowContext and OnInPlaceActivate on this site during
        // this call.
        m_ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, m_wnd, &rect);
    }

    if (address) {
        CComPtr<IWebBrowser2> browser;
        if (SUCCEEDED(control.QueryInterface(IID_IWebBrowser2, browser))) {
            BSTR url = ::SysAllocString(name);
            // Navigate's optional arguments are passed as empty variants. The address string stays
            // ours, so it is freed after the call.
            VARIANT empty;
            ::VariantInit(&empty);
            browser->Navigate(url, &empty, &empty, &empty, &empty);
            ::SysFreeString(url);
        }
    }
    return S_OK;
}

// May run twice for one window, from WM_DESTROY and again from WM_NCDESTROY; the second time the
// pointers are empty and the steps fall through.
void CAxHost::ReleaseControl()
{
    // Keep this site alive while the control lets go of it.
    AddRef();
    // The control may answer with OnInPlaceDeactivate, which already empties m_inPlace; the
    // release below covers one that does not.
    if (m_inPlace)
        m_inPlace->InPlaceDeactivate();
    m_inPlace.Release();
    m_active.Release();
    if (m_ole) {
        // Closed while the site is still set, so that the control can notify it; only then is the
        // site taken away and the last interfaces dropped.
        m_ole->Close(OLECLOSE_NOSAVE);
        m_ole->SetClientSite(nullptr);
    }
    m_ole.Release();
    m_control.Release();
    Release();
}

void CAxHost::Resize()
{
    if (!m_inPlace)
        return;
    RECT rect{};
    ::GetClientRect(m_wnd, &rect);
    // The client area serves as both position and clip, so the control fills the window.
    m_inPlace->SetObjectRects(&rect, &rect);
}

LRESULT CAxHost::ForwardMessage(MSG* msg)
{
    if (!msg || !m_control)
        return 0;
    // The local copy holds its own reference, since the control may call SetActiveObject and
    // replace m_active while it handles the key.
    CComPtr<IOleInPlaceActiveObject> active = m_active;
    if (!active)
        m_control.QueryInterface(IID_IOleInPlaceActiveObject, active);
    // Only S_OK means that the key was used; S_FALSE is also a success code and must count as not
    // handled.
    return active && active->TranslateAccelerator(msg) == S_OK ? 1 : 0;
}

// Null before WM_CREATE has stored the host and after WM_NCDESTROY has removed it, so callers test
// the result.
CAxHost* HostOf(HWND wnd)
{
    return static_cast<CAxHost*>(::GetPropW(wnd, kHostProperty));
}

LRESULT HostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CREATE: {
        auto* host = new CAxHost(wnd);
        if (!::SetPropW(wnd, kHostProperty, host)) {
            host->Detach();
            host->Release();
            // Answering -1 makes window creation fail. The host is already released, and no
            // property remains for WM_NCDESTROY to find.
            return -1;
        }
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // The name can be a resource ordinal instead of a pointer, so that is ruled out before its
        // first character is read. The result of CreateControl is not passed on: if it fails, the
        // window still exists, without a control.
        if (create && create->lpszName && !IS_INTRESOURCE(create->lpszName) && *create->lpszName)
            host->CreateControl(create->lpszName);
        return ::DefWindowProcW(wnd, msg, wParam, lParam);
    }
    case WM_SIZE:
        if (CAxHost* host = HostOf(wnd))
            host->Resize();
        break;
    case WM_FORWARDMSG:
        // The lParam carries the message to offer; a result of 1 tells the sender that the control
        // consumed it.
        if (CAxHost* host = HostOf(wnd))
            return host->ForwardMessage(reinterpret_cast<MSG*>(lParam));
        return 0;
    case WM_DESTROY:
        // Child windows still exist at this point, so the control can deactivate in an orderly way
        // before its own window is destroyed.
        if (CAxHost* host = HostOf(wnd))
            host->ReleaseControl();
        break;
    case WM_NCDESTROY:
        if (CAxHost* host = HostOf(wnd)) {
            // A class built on the host may have kept WM_DESTROY from it.
            host->ReleaseControl();
            ::RemovePropW(wnd, kHostProperty);
            // Detach comes before Release because this Release may delete the host, and if the
            // control still holds references the host must already have forgotten the window.
            host->Detach();
            host->Release();
        }
        break;
    default:
        break;
    }
    return ::DefWindowProcW(wnd, msg, wParam, lParam);
}

// Stops exceptions here, as they must not unwind through the system's message dispatch. One thrown
// during WM_CREATE fails the creation; for other messages the answer is 0.
LRESULT CALLBACK HostWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    try {
        return HostMessage(wnd, msg, wParam, lParam);
    } catch (...) {
        framework::ReportException(std::current_exception());
        return msg == WM_CREATE ? -1 : 0;
    }
}

} // namespace

// Can be called repeatedly and from several threads: the lock guards the atom, and once that is
// set later calls return true at once. A failed attempt leaves it 0, so the next call tries again.
bool AxWinInit()
{
    static std::mutex lock;
    static ATOM atom = 0;
    std::lock_guard<std::mutex> guard(lock);
    if (atom)
        return true;
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.style = CS_DBLCLKS;
    cls.lpfnWndProc = &HostWindowProc;
    cls.hInstance = g_Module.GetModuleInstance();
    cls.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // A system colour stands in for a brush when passed as its index plus one.
    cls.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    cls.lpszClassName = CAxWindow::GetWndClassName();
    atom = ::RegisterClassExW(&cls);
    // The class may already be registered under this instance. That counts as success, and the
    // value stored is only ever tested against zero.
    if (!atom && ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS) {
        WNDCLASSEXW existing{};
        existing.cbSize = sizeof existing;
        atom = static_cast<ATOM>(::GetClassInfoExW(cls.hInstance, cls.lpszClassName, &existing));
    }
    return atom != 0;
}

namespace framework::detail {

// Answers E_FAIL for a null window, one without a host and a host without a control, with the out
// pointer already cleared. On success the caller must release the interface.
HRESULT AxQueryControl(HWND host, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CAxHost* site = host ? HostOf(host) : nullptr;
    return site ? site->QueryControl(iid, out) : E_FAIL;
}

} // namespace framework::detail
