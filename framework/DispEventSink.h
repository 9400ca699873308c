#pragma once
// A dispatch event sink: a class receives the events of an object's
// outgoing dispatch interface (a control's events) through a table of its
// own handlers:
//
//   class CMyCtrl : public CDispEventSimpleImpl<1, CMyCtrl, &DIID_DWebBrowserEvents2> {
//       BEGIN_SINK_MAP(CMyCtrl)
//           SINK_ENTRY_INFO(1, 259, OnDocumentComplete, VT_DISPATCH, VT_BYREF | VT_VARIANT)
//           SINK_ENTRY_INFO(1, 106, OnDownloadBegin)
//       END_SINK_MAP()
//       HRESULT OnDocumentComplete(IDispatch* frame, VARIANT* url);
//       HRESULT OnDownloadBegin();
//   };
//   DispEventAdvise(browser);  ...  DispEventUnadvise();
//
// An entry names the sink id (a class may hold several sinks), the
// dispatch id, the handler and the types of its parameters in the order
// the event declares them. An event with no entry is answered S_OK; an
// argument of another type is converted where it can be (by value only),
// else the call ends DISP_E_TYPEMISMATCH; a wrong count ends
// DISP_E_BADPARAMCOUNT.
//
// The sink is part of its owner: AddRef and Release count nothing, so the
// owner must disconnect before it goes (the destructor does it as a last
// resort). No exception leaves Invoke: a handler's goes to the program's
// reporter and the event ends DISP_E_EXCEPTION.
#include "framework/ComPtr.h"
#include "framework/ExceptionBoundary.h"

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>
#include <oleauto.h>

#include <cstddef>
#include <type_traits>
#include <utility>

namespace framework::detail {

constexpr UINT kMaxSinkParams = 8;

// The arguments of one event in declared order, converted to the listed
// types; converted copies are cleared when it goes.
class CDispArgs {
public:
    CDispArgs() = default;
    ~CDispArgs();
    CDispArgs(const CDispArgs&) = delete;
    CDispArgs& operator=(const CDispArgs&) = delete;

    // Takes the call's arguments (DISPPARAMS holds them last first).
    HRESULT Take(const DISPPARAMS* params, const VARTYPE* types, UINT count, UINT* argError);
    VARIANT* Args() { return m_args; }

private:
    VARIANT m_args[kMaxSinkParams]{};
    bool m_owned[kMaxSinkParams]{};
    UINT m_count = 0;
};

template <class A>
A FromVariant(VARIANT& v)
{
    if constexpr (std::is_same_v<A, IDispatch*>)
        return V_DISPATCH(&v);
    else if constexpr (std::is_same_v<A, IUnknown*>)
        return V_UNKNOWN(&v);
    else if constexpr (std::is_same_v<A, VARIANT*>)
        return V_VARIANTREF(&v);
    else if constexpr (std::is_same_v<A, BSTR>)
        return V_BSTR(&v);
    else if constexpr (std::is_same_v<A, VARIANT_BOOL>)
        return V_BOOL(&v);
    else if constexpr (std::is_same_v<A, VARIANT_BOOL*>)
        return V_BOOLREF(&v);
    else if constexpr (std::is_same_v<A, long>)
        return V_I4(&v);
    else
        static_assert(sizeof(A) == 0, "no conversion from a variant to this handler parameter");
}

template <auto Fn>
struct DispThunk;

template <class T, class... A, HRESULT (T::*Fn)(A...)>
struct DispThunk<Fn> {
    static HRESULT Call(T& self, VARIANT* args) { return Invoke(self, args, std::index_sequence_for<A...>{}); }

private:
    template <size_t... I>
    static HRESULT Invoke(T& self, [[maybe_unused]] VARIANT* args, std::index_sequence<I...>)
    {
        return (self.*Fn)(FromVariant<A>(args[I])...);
    }
};

template <class... V>
constexpr UINT CountTypes(V...)
{
    return sizeof...(V);
}

} // namespace framework::detail

// One entry of a sink map.
template <class T>
struct CDispSinkEntry {
    UINT sinkId;
    DISPID dispid;
    UINT paramCount;
    VARTYPE params[framework::detail::kMaxSinkParams];
    HRESULT (*call)(T& self, VARIANT* args);
};

#define BEGIN_SINK_MAP(theClass)                                                                               \
public:                                                                                                        \
    using SinkMapOwner = theClass;                                                                             \
    static const CDispSinkEntry<theClass>* GetSinkMap(size_t& count)                                           \
    {                                                                                                          \
        static const CDispSinkEntry<theClass> map[] = {
#define SINK_ENTRY_INFO(id, dispid, handler, ...)                                                              \
    {(id), (dispid), framework::detail::CountTypes(__VA_ARGS__), {__VA_ARGS__},                                \
     &framework::detail::DispThunk<&SinkMapOwner::handler>::Call},
#define END_SINK_MAP()                                                                                         \
    }                                                                                                          \
    ;                                                                                                          \
    count = sizeof map / sizeof map[0];                                                                        \
    return map;                                                                                                \
    }

template <UINT SinkId, class T, const IID* EventIid>
class CDispEventSimpleImpl : public IDispatch {
public:
    CDispEventSimpleImpl() = default;
    CDispEventSimpleImpl(const CDispEventSimpleImpl&) = delete;
    CDispEventSimpleImpl& operator=(const CDispEventSimpleImpl&) = delete;

    // Connects to the source's connection point for the event interface.
    HRESULT DispEventAdvise(IUnknown* source)
    {
        if (!source)
            return E_POINTER;
        if (m_point)
            return CONNECT_E_ADVISELIMIT;
        CComPtr<IConnectionPointContainer> container;
        HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer, container.ReceiveVoid());
        if (FAILED(hr))
            return hr;
        CComPtr<IConnectionPoint> point;
        hr = container->FindConnectionPoint(*EventIid, point.Receive());
        if (FAILED(hr))
            return hr;
        if (!point)
            return E_FAIL;
        DWORD cookie = 0;
        hr = point->Advise(static_cast<IDispatch*>(this), &cookie);
        if (FAILED(hr))
            return hr;
        m_point = std::move(point);
        m_cookie = cookie;
        return S_OK;
    }
    // Breaks the connection (S_FALSE when there is none).
    HRESULT DispEventUnadvise()
    {
        if (!m_point)
            return S_FALSE;
        CComPtr<IConnectionPoint> point = std::move(m_point);
        const HRESULT hr = point->Unadvise(std::exchange(m_cookie, 0));
        return hr;
    }
    bool IsAdvised() const { return static_cast<bool>(m_point); }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != *EventIid)
            return E_NOINTERFACE;
        *out = static_cast<IDispatch*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* error, UINT* argError) override
    {
        if (result)
            ::VariantInit(result);
        size_t count = 0;
        const CDispSinkEntry<T>* map = T::GetSinkMap(count);
        for (size_t i = 0; i < count; ++i) {
            const CDispSinkEntry<T>& e = map[i];
            if (e.sinkId != SinkId || e.dispid != dispid)
                continue;
            try {
                framework::detail::CDispArgs args;
                HRESULT hr = args.Take(params, e.params, e.paramCount, argError);
                if (SUCCEEDED(hr))
                    hr = e.call(static_cast<T&>(*this), args.Args());
                return hr;
            } catch (...) {
                framework::ReportException(std::current_exception());
                return FailedEvent(error);
            }
        }
        return S_OK;
    }

protected:
    ~CDispEventSimpleImpl() { DispEventUnadvise(); }

private:
    static HRESULT FailedEvent(EXCEPINFO* error)
    {
        if (error) {
            *error = EXCEPINFO{};
            error->scode = E_UNEXPECTED;
        }
        return DISP_E_EXCEPTION;
    }

    CComPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
};
