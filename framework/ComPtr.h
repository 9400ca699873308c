#pragma once
// CComPtr<I>: owns one reference to a COM interface. Copies add a reference,
// moves take it over, the destructor and Release() give it back.
#include <windows.h>
#include <unknwn.h>

#include <utility>

template <class I>
class CComPtr {
public:
    CComPtr() = default;
    explicit CComPtr(I* p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    CComPtr(const CComPtr& other) : CComPtr(other.m_p) {}
    CComPtr(CComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~CComPtr() { Release(); }
    CComPtr& operator=(const CComPtr& other)
    {
        CComPtr(other).Swap(*this);
        return *this;
    }
    CComPtr& operator=(CComPtr&& other) noexcept
    {
        CComPtr(std::move(other)).Swap(*this);
        return *this;
    }

    I* Get() const { return m_p; }
    I* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    // For calls that hand out a new reference: the old one is given back
    // first.
    I** Receive()
    {
        Release();
        return &m_p;
    }
    void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }

    void Release()
    {
        if (I* p = std::exchange(m_p, nullptr))
            p->Release();
    }
    void Swap(CComPtr& other) noexcept { std::swap(m_p, other.m_p); }

    // Asks the object for another of its interfaces.
    template <class J>
    HRESULT QueryInterface(REFIID iid, CComPtr<J>& out) const
    {
        out.Release();
        return m_p ? m_p->QueryInterface(iid, out.ReceiveVoid()) : E_POINTER;
    }

private:
    I* m_p = nullptr;
};
