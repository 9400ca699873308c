#pragma once
// A stand-in for the system's web browser control, registered in process
// for the browser's class id: it offers IWebBrowser2 only when told to,
// records what reaches it (the interface requests, navigations, forwarded
// messages, event connections) in a record that outlives the object, and
// fires events at whatever sink is connected.
//
// IWebBrowser2 has some seventy methods of which the window calls one, and
// IOleObject some twenty of which the host needs three: each is a face, a
// table of entries where the methods used record their calls (Navigate the
// twelfth entry of the browser: IUnknown's three, IDispatch's four,
// GoBack, GoForward, GoHome, GoSearch; SetClientSite the fourth, Close the
// seventh and DoVerb the twelfth of the OLE object) and every other entry
// answers E_NOTIMPL. The x64 calling convention lets one such entry stand
// for methods of any parameters.
#include <exdisp.h>
#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

static_assert(sizeof(void*) == 8, "the browser face relies on the x64 calling convention");

namespace webtest {

struct sNavigation {
    std::wstring address;
    std::vector<VARTYPE> others; // flags, target frame, post data, headers
};

// What the fake saw; reset by Install.
struct sFakeRecord {
    bool offerBrowser = false;
    int browserAsks = 0;
    std::vector<sNavigation> navigations;
    std::vector<UINT> forwarded;  // message ids given to TranslateAccelerator
    UINT acceptedMessage = WM_KEYDOWN; // the one TranslateAccelerator takes
    IDispatch* sink = nullptr;
    int advises = 0;
    int unadvises = 0;
    int liveObjects = 0;
    IOleClientSite* site = nullptr; // the client site the control holds
    std::vector<LONG> verbs;
    int closes = 0;
};

inline sFakeRecord& Record()
{
    static sFakeRecord record;
    return record;
}

class CFakeBrowser final : public IOleInPlaceActiveObject, public IConnectionPointContainer, public IConnectionPoint {
public:
    CFakeBrowser()
    {
        static void* table[128];
        static bool filled = false;
        if (!filled) {
            for (void*& entry : table)
                entry = reinterpret_cast<void*>(&FaceNotImpl);
            table[0] = reinterpret_cast<void*>(&FaceQueryInterface);
            table[1] = reinterpret_cast<void*>(&FaceAddRef);
            table[2] = reinterpret_cast<void*>(&FaceRelease);
            table[11] = reinterpret_cast<void*>(&FaceNavigate);
            filled = true;
        }
        static void* oleTable[32];
        if (!oleTable[0]) {
            for (void*& entry : oleTable)
                entry = reinterpret_cast<void*>(&FaceNotImpl);
            oleTable[0] = reinterpret_cast<void*>(&FaceQueryInterface);
            oleTable[1] = reinterpret_cast<void*>(&FaceAddRef);
            oleTable[2] = reinterpret_cast<void*>(&FaceRelease);
            oleTable[3] = reinterpret_cast<void*>(&OleSetClientSite);
            oleTable[6] = reinterpret_cast<void*>(&OleClose);
            oleTable[11] = reinterpret_cast<void*>(&OleDoVerb);
        }
        m_face.table = table;
        m_face.owner = this;
        m_oleFace.table = oleTable;
        m_oleFace.owner = this;
        ++Record().liveObjects;
    }

    // Sends an event to the connected sink; S_FALSE when none is.
    static HRESULT Fire(DISPID id, std::vector<VARIANT> args = {}, UINT* argError = nullptr)
    {
        IDispatch* sink = Record().sink;
        if (!sink)
            return S_FALSE;
        // Arguments go last first.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        EXCEPINFO error{};
        UINT bad = ~0u;
        const HRESULT hr = sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &error, &bad);
        if (argError)
            *argError = bad;
        return hr;
    }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IOleWindow || iid == IID_IOleInPlaceActiveObject)
            *out = static_cast<IOleInPlaceActiveObject*>(this);
        else if (iid == IID_IConnectionPointContainer)
            *out = static_cast<IConnectionPointContainer*>(this);
        else if (iid == IID_IOleObject)
            *out = &m_oleFace;
        else if (iid == IID_IWebBrowser2 || iid == IID_IWebBrowser || iid == IID_IWebBrowserApp) {
            ++Record().browserAsks;
            if (!Record().offerBrowser)
                return E_NOINTERFACE;
            *out = &m_face;
        } else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_refs;
        if (!left) {
            --Record().liveObjects;
            delete this;
        }
        return left;
    }

    // IOleWindow, IOleInPlaceActiveObject
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* out) override
    {
        *out = nullptr;
        return E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG msg) override
    {
        Record().forwarded.push_back(msg->message);
        return msg->message == Record().acceptedMessage ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }

    // IConnectionPointContainer
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** out) override
    {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** out) override
    {
        *out = nullptr;
        if (iid != DIID_DWebBrowserEvents2)
            return CONNECT_E_NOCONNECTION;
        *out = this;
        AddRef();
        return S_OK;
    }

    // IConnectionPoint
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override
    {
        *iid = DIID_DWebBrowserEvents2;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** out) override
    {
        *out = this;
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override
    {
        if (Record().sink)
            return CONNECT_E_ADVISELIMIT;
        IDispatch* dispatch = nullptr;
        if (FAILED(sink->QueryInterface(DIID_DWebBrowserEvents2, reinterpret_cast<void**>(&dispatch))))
            return CONNECT_E_CANNOTCONNECT;
        Record().sink = dispatch;
        ++Record().advises;
        *cookie = kCookie;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override
    {
        if (cookie != kCookie || !Record().sink)
            return CONNECT_E_NOCONNECTION;
        Record().sink->Release();
        Record().sink = nullptr;
        ++Record().unadvises;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** out) override
    {
        *out = nullptr;
        return E_NOTIMPL;
    }

private:
    static constexpr DWORD kCookie = 0x5EED;
    struct sFace {
        void* const* table;
        CFakeBrowser* owner;
    };

    ~CFakeBrowser() = default;

    static HRESULT STDMETHODCALLTYPE FaceQueryInterface(sFace* face, REFIID iid, void** out)
    {
        return face->owner->QueryInterface(iid, out);
    }
    static ULONG STDMETHODCALLTYPE FaceAddRef(sFace* face) { return face->owner->AddRef(); }
    static ULONG STDMETHODCALLTYPE FaceRelease(sFace* face) { return face->owner->Release(); }
    static HRESULT STDMETHODCALLTYPE FaceNotImpl(sFace*) { return E_NOTIMPL; }
    static HRESULT STDMETHODCALLTYPE FaceNavigate(sFace*, BSTR url, VARIANT* flags, VARIANT* target, VARIANT* post,
                                                  VARIANT* headers)
    {
        sNavigation n;
        n.address.assign(url ? url : L"", url ? ::SysStringLen(url) : 0);
        for (VARIANT* v : {flags, target, post, headers})
            n.others.push_back(v ? V_VT(v) : VARTYPE(0xFFFF));
        Record().navigations.push_back(n);
        return S_OK;
    }

    static HRESULT STDMETHODCALLTYPE OleSetClientSite(sFace*, IOleClientSite* site)
    {
        if (site)
            site->AddRef();
        if (IOleClientSite* old = Record().site)
            old->Release();
        Record().site = site;
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE OleClose(sFace*, DWORD)
    {
        ++Record().closes;
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE OleDoVerb(sFace*, LONG verb, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT)
    {
        Record().verbs.push_back(verb);
        return S_OK;
    }

    std::atomic<ULONG> m_refs{1};
    sFace m_face;
    sFace m_oleFace;
};

class CFakeFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory)
            return E_NOINTERFACE;
        *out = this;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* browser = new CFakeBrowser;
        const HRESULT hr = browser->QueryInterface(iid, out);
        browser->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// While alive, creating the browser's class makes a fake.
class CFakeBrowserClass {
public:
    explicit CFakeBrowserClass(bool offerBrowser)
    {
        Record() = sFakeRecord{};
        Record().offerBrowser = offerBrowser;
        m_hr = ::CoRegisterClassObject(CLSID_WebBrowser, &m_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                       &m_cookie);
    }
    ~CFakeBrowserClass()
    {
        if (SUCCEEDED(m_hr))
            ::CoRevokeClassObject(m_cookie);
    }
    CFakeBrowserClass(const CFakeBrowserClass&) = delete;
    CFakeBrowserClass& operator=(const CFakeBrowserClass&) = delete;
    HRESULT Registered() const { return m_hr; }

private:
    CFakeFactory m_factory;
    DWORD m_cookie = 0;
    HRESULT m_hr = E_FAIL;
};

} // namespace webtest
