/*
 * Provides an off-screen 32-bit bitmap selected into its own device context, so that what is drawn
 * there can be read back from memory.
 */
#include "framework/Gdi.h"

CMemoryDC::CMemoryDC(int width, int height) : m_width(width > 0 ? width : 1), m_height(height > 0 ? height : 1)
{
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = m_width;
    bi.bmiHeader.biHeight = -m_height; // top-down rows
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    m_dc = ::CreateCompatibleDC(nullptr);
    m_bitmap = ::CreateDIBSection(m_dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    m_bits = static_cast<const uint32_t*>(bits);
    if (m_dc && m_bitmap)
        m_oldBitmap = ::SelectObject(m_dc, m_bitmap);
}

CMemoryDC::~CMemoryDC()
{
    // A bitmap cannot be deleted while it is selected into a device context, so the original one
    // goes back first.
    if (m_oldBitmap)
        ::SelectObject(m_dc, m_oldBitmap);
    if (m_bitmap)
        ::DeleteObject(m_bitmap);
    if (m_dc)
        ::DeleteDC(m_dc);
}

COLORREF CMemoryDC::Pixel(int x, int y) const
{
    if (!m_bits || x < 0 || y < 0 || x >= m_width || y >= m_height)
        return CLR_INVALID;
    ::GdiFlush();
    // Rows of 32-bit pixels need no padding, so the width is also the row step: at width 10, pixel
    // (3, 2) is element 23.
    uint32_t v = m_bits[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)];
    // DIB pixels are 0x00RRGGBB; COLORREF is 0x00BBGGRR.
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

void CMemoryDC::Fill(COLORREF colour)
{
    RECT r{0, 0, m_width, m_height};
    HBRUSH brush = ::CreateSolidBrush(colour);
    ::FillRect(m_dc, &r, brush);
    ::DeleteObject(brush);
}
