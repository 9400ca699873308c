#pragma once
// Owners of GDI objects and device contexts: each releases what it holds
// when it goes out of scope, so painting code cannot leak handles on an
// early return or an exception.
#include <windows.h>

#include <cstdint>
#include <utility>

// An owned GDI object (font, brush, pen, bitmap); deleted with it.
template <class H>
class CGdiObject {
public:
    CGdiObject() = default;
    explicit CGdiObject(H h) : m_h(h) {}
    ~CGdiObject() { Reset(); }
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    CGdiObject(CGdiObject&& o) noexcept : m_h(std::exchange(o.m_h, nullptr)) {}
    CGdiObject& operator=(CGdiObject&& o) noexcept
    {
        if (this != &o) {
            Reset();
            m_h = std::exchange(o.m_h, nullptr);
        }
        return *this;
    }

    void Reset(H h = nullptr)
    {
        if (m_h)
            ::DeleteObject(m_h);
        m_h = h;
    }
    H Detach() { return std::exchange(m_h, nullptr); }
    H Get() const { return m_h; }
    operator H() const { return m_h; }
    bool IsNull() const { return m_h == nullptr; }

private:
    H m_h = nullptr;
};

using CFont = CGdiObject<HFONT>;
using CBrush = CGdiObject<HBRUSH>;
using CPen = CGdiObject<HPEN>;
using CBitmap = CGdiObject<HBITMAP>;

// Selects an object into a device context and puts the previous one back.
class CSelectObject {
public:
    CSelectObject(HDC dc, HGDIOBJ obj) : m_dc(dc), m_old(dc && obj ? ::SelectObject(dc, obj) : nullptr) {}
    ~CSelectObject()
    {
        if (m_dc && m_old)
            ::SelectObject(m_dc, m_old);
    }
    CSelectObject(const CSelectObject&) = delete;
    CSelectObject& operator=(const CSelectObject&) = delete;

private:
    HDC m_dc;
    HGDIOBJ m_old;
};

// Saves the whole state of a device context (colours, modes, objects) and
// restores it.
class CSaveDC {
public:
    explicit CSaveDC(HDC dc) : m_dc(dc), m_id(dc ? ::SaveDC(dc) : 0) {}
    ~CSaveDC()
    {
        if (m_id)
            ::RestoreDC(m_dc, m_id);
    }
    CSaveDC(const CSaveDC&) = delete;
    CSaveDC& operator=(const CSaveDC&) = delete;

private:
    HDC m_dc;
    int m_id;
};

// BeginPaint / EndPaint of one WM_PAINT.
class CPaintDC {
public:
    explicit CPaintDC(HWND wnd) : m_wnd(wnd), m_dc(::BeginPaint(wnd, &m_ps)) {}
    ~CPaintDC() { ::EndPaint(m_wnd, &m_ps); }
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;
    operator HDC() const { return m_dc; }
    const PAINTSTRUCT& Info() const { return m_ps; }

private:
    HWND m_wnd;
    PAINTSTRUCT m_ps{};
    HDC m_dc;
};

// The client-area device context of a window (GetDC / ReleaseDC).
class CClientDC {
public:
    explicit CClientDC(HWND wnd) : m_wnd(wnd), m_dc(::GetDC(wnd)) {}
    ~CClientDC()
    {
        if (m_dc)
            ::ReleaseDC(m_wnd, m_dc);
    }
    CClientDC(const CClientDC&) = delete;
    CClientDC& operator=(const CClientDC&) = delete;
    operator HDC() const { return m_dc; }

private:
    HWND m_wnd;
    HDC m_dc;
};

// An off-screen 32-bit drawing surface: a memory DC with a DIB section
// selected into it. Used for flicker-free painting and to check pixels.
class CMemoryDC {
public:
    CMemoryDC(int width, int height);
    ~CMemoryDC();
    CMemoryDC(const CMemoryDC&) = delete;
    CMemoryDC& operator=(const CMemoryDC&) = delete;

    operator HDC() const { return m_dc; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // The colour at (x, y) as a COLORREF; CLR_INVALID outside the surface.
    COLORREF Pixel(int x, int y) const;
    void Fill(COLORREF colour);

private:
    int m_width;
    int m_height;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_oldBitmap = nullptr;
    const uint32_t* m_bits = nullptr;
};
