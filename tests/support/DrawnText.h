#pragma once
// Judges drawn text whatever font the machine draws it in. A text's "ink"
// is every pixel that is its colour blended over a colour it is drawn over,
// more text than background: a glyph's anti-aliased edge counts where it is
// more than half covered, so no single shade of one font's smoothing matters. A text shows whole
// where its ink in the box it belongs to is about as much, as wide and as
// tall as the same text drawn alone with the same font into a memory
// bitmap; text left out, clipped or drawn elsewhere falls short.
// Windows only (GDI).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace kvtest {

struct Ink {
    int pixels = 0;
    RECT box{0, 0, 0, 0}; // the ink's bounds; empty without ink
    long Width() const { return box.right - box.left; }
    long Height() const { return box.bottom - box.top; }
};

// Whether a pixel is text drawn in `text` over `back`: it lies on the line
// between the two colours (within a small distance, for rounding) and more
// than half way to the text colour.
inline bool InkOver(COLORREF pixel, COLORREF text, COLORREF back)
{
    const double d[3] = {double(GetRValue(text)) - GetRValue(back), double(GetGValue(text)) - GetGValue(back),
                         double(GetBValue(text)) - GetBValue(back)};
    const double p[3] = {double(GetRValue(pixel)) - GetRValue(back), double(GetGValue(pixel)) - GetGValue(back),
                         double(GetBValue(pixel)) - GetBValue(back)};
    const double length = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (length == 0)
        return false;
    const double share = (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / length;
    if (share <= 0.5)
        return false;
    const double at = std::min(share, 1.0);
    double off = 0;
    for (int i = 0; i < 3; ++i)
        off += (p[i] - at * d[i]) * (p[i] - at * d[i]);
    return off <= 3 * 24 * 24;
}

// The ink of a text colour in an area, the pixels read through `pixel`:
// those that are the text drawn over one of the back colours.
inline Ink FindInk(const std::function<COLORREF(int, int)>& pixel, const RECT& area, COLORREF text,
                   const std::vector<COLORREF>& backs)
{
    Ink ink;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            const COLORREF p = pixel(x, y);
            if (p == CLR_INVALID)
                continue;
            bool over = false;
            for (COLORREF back : backs)
                over = over || InkOver(p, text, back);
            if (!over)
                continue;
            if (ink.pixels++ == 0)
                ink.box = RECT{x, y, x + 1, y + 1};
            ink.box.left = std::min<long>(ink.box.left, x);
            ink.box.right = std::max<long>(ink.box.right, x + 1);
            ink.box.top = std::min<long>(ink.box.top, y);
            ink.box.bottom = std::max<long>(ink.box.bottom, y + 1);
        }
    return ink;
}

inline Ink FindInk(HDC dc, const RECT& area, COLORREF text, std::initializer_list<COLORREF> backs)
{
    return FindInk([dc](int x, int y) { return ::GetPixel(dc, x, y); }, area, text, backs);
}

// The ink of the text drawn alone with the font, in its colour over the
// first back colour, on one line (or, with DT_WORDBREAK in `format`, laid
// out at the given width).
inline Ink ReferenceInk(HFONT font, const std::wstring& text, COLORREF colour, COLORREF back, UINT format = 0,
                        int width = 0)
{
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HGDIOBJ oldFont = ::SelectObject(dc, font);
    RECT laid{0, 0, width > 0 ? width : 1, 0};
    const UINT layout = (format & DT_WORDBREAK) ? DT_WORDBREAK : DT_SINGLELINE;
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &laid, layout | DT_NOPREFIX | DT_CALCRECT);
    // A margin of a line all round: glyphs that reach beyond their cell
    // are drawn whole.
    const int margin = std::max<int>(16, laid.bottom);
    const int w = laid.right + 2 * margin, h = laid.bottom + 2 * margin;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
    HBRUSH brush = ::CreateSolidBrush(back);
    RECT all{0, 0, w, h};
    ::FillRect(dc, &all, brush);
    ::DeleteObject(brush);
    ::SetTextColor(dc, colour);
    ::SetBkMode(dc, TRANSPARENT);
    RECT at{margin, margin, margin + laid.right, margin + laid.bottom};
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &at, layout | DT_NOPREFIX | DT_NOCLIP);
    ::GdiFlush();
    const Ink ink = FindInk(dc, all, colour, {back});
    ::SelectObject(dc, oldBitmap);
    ::SelectObject(dc, oldFont);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
    return ink;
}

inline std::string InkText(const Ink& ink)
{
    return std::to_string(ink.pixels) + " pixels in " + std::to_string(ink.Width()) + " x " +
           std::to_string(ink.Height()) + " at " + std::to_string(ink.box.left) + "," + std::to_string(ink.box.top);
}

// Ink found where a text is drawn shows that text whole: it is within a
// fifth of the same text's drawn alone with the font, and as wide and tall
// (a pixel either way for a glyph's edge that falls on another side of the
// half-way mark over another background).
inline ::testing::AssertionResult InkShowsText(const Ink& found, HFONT font, const std::wstring& text,
                                               COLORREF colour, COLORREF back, UINT format = 0, int width = 0)
{
    const Ink wanted = ReferenceInk(font, text, colour, back, format, width);
    const bool whole = found.pixels * 5 >= wanted.pixels * 4 && found.pixels * 5 <= wanted.pixels * 6 &&
                       found.Width() >= wanted.Width() - 1 && found.Width() <= wanted.Width() + 1 &&
                       found.Height() >= wanted.Height() - 1 && found.Height() <= wanted.Height() + 1;
    if (wanted.pixels > 0 && whole)
        return ::testing::AssertionSuccess();
    std::string name;
    for (wchar_t c : text)
        name += c < 0x80 ? static_cast<char>(c) : '?';
    return ::testing::AssertionFailure() << "\"" << name << "\" in its box: " << InkText(found)
                                         << "; drawn alone with its font: " << InkText(wanted);
}

// The text shows whole inside `box` in its colour (see InkShowsText).
inline ::testing::AssertionResult ShowsText(HDC dc, const RECT& box, HFONT font, const std::wstring& text,
                                            COLORREF colour, std::initializer_list<COLORREF> backs,
                                            UINT format = 0)
{
    return InkShowsText(FindInk(dc, box, colour, backs), font, text, colour, *backs.begin(), format,
                        box.right - box.left);
}

} // namespace kvtest
