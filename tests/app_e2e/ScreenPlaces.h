#pragma once
// Where the program's windows lie on the screen, as the runs check them:
// one rectangle inside another, the program's uppermost window at a point,
// the screen's pixels in a rectangle, how many of them have a colour and
// which colour most of them have.
#include "tests/support/DrawnText.h"
#include "tests/support/TestEnv.h"

#include <windows.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

namespace e2e {

// The screen's pixels in a rectangle (a PPM file's bytes; empty when
// they could not be read).
inline std::string ScreenPixels(const RECT& r, const std::string& path)
{
    char geometry[64];
    std::snprintf(geometry, sizeof geometry, "%ldx%ld+%ld+%ld", r.right - r.left, r.bottom - r.top, r.left, r.top);
    if (kvtest::RunTool("import -window root -crop " + std::string(geometry) + " +repage -depth 8 " +
                        kvtest::ShellQuote("ppm:" + path)) != 0)
        return "";
    return kvtest::ReadFileBytes(path);
}

// A PPM picture's size and where its pixels start in its bytes; no pixels
// (width 0) unless the bytes hold a whole 8-bit P6 picture.
struct PpmLayout {
    int width = 0;
    int height = 0;
    size_t at = 0;
    size_t Pixels() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
};

inline PpmLayout ReadPpmLayout(const std::string& ppm)
{
    std::istringstream in(ppm);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    if (magic != "P6" || maxValue != 255 || width <= 0 || height <= 0)
        return {};
    PpmLayout layout{width, height, static_cast<size_t>(in.tellg()) + 1};
    return ppm.size() < layout.at + layout.Pixels() * 3 ? PpmLayout{} : layout;
}

// The colour of the picture's pixel at an index (rows one after another).
inline COLORREF PpmPixel(const std::string& ppm, const PpmLayout& layout, size_t index)
{
    const size_t i = layout.at + index * 3;
    return RGB(static_cast<unsigned char>(ppm[i]), static_cast<unsigned char>(ppm[i + 1]),
               static_cast<unsigned char>(ppm[i + 2]));
}

// How many pixels of a PPM picture have exactly that colour (-1: no picture).
inline int CountColour(const std::string& ppm, COLORREF colour)
{
    const PpmLayout layout = ReadPpmLayout(ppm);
    if (layout.width == 0)
        return -1;
    int n = 0;
    for (size_t i = 0; i < layout.Pixels(); ++i)
        if (PpmPixel(ppm, layout, i) == (colour & 0xFFFFFF))
            ++n;
    return n;
}

// The ink of a text colour in a PPM picture: its pixels nearer that colour
// than every colour it is drawn over (see DrawnText.h); -1 pixels: no picture.
inline kvtest::Ink InkOf(const std::string& ppm, COLORREF colour, const std::vector<COLORREF>& backs)
{
    const PpmLayout layout = ReadPpmLayout(ppm);
    if (layout.width == 0) {
        kvtest::Ink none;
        none.pixels = -1;
        return none;
    }
    const auto pixel = [&](int x, int y) {
        return PpmPixel(ppm, layout, static_cast<size_t>(y) * static_cast<size_t>(layout.width) + x);
    };
    return kvtest::FindInk(pixel, RECT{0, 0, layout.width, layout.height}, colour, backs);
}

// The colour most pixels of a PPM picture have (CLR_INVALID: no picture):
// the background a text in it is drawn over.
inline COLORREF CommonestColour(const std::string& ppm)
{
    const PpmLayout layout = ReadPpmLayout(ppm);
    std::map<COLORREF, size_t> seen;
    for (size_t i = 0; i < layout.Pixels(); ++i)
        ++seen[PpmPixel(ppm, layout, i)];
    COLORREF commonest = CLR_INVALID;
    size_t most = 0;
    for (const auto& [colour, n] : seen)
        if (n > most) {
            most = n;
            commonest = colour;
        }
    return commonest;
}

// The ink of a text colour in a window as the screen shows it, over the
// colour most of the window shows (-1: no picture, kept at `path`). Text
// painted over, or never painted, shows none, whatever font it is drawn in.
inline int WindowInk(HWND wnd, COLORREF text, const std::string& path)
{
    RECT r{};
    ::GetWindowRect(wnd, &r);
    const std::string ppm = ScreenPixels(r, path);
    const COLORREF back = CommonestColour(ppm);
    if (back == CLR_INVALID)
        return -1;
    return InkOf(ppm, text, {back}).pixels;
}

inline bool Holds(const RECT& outer, const RECT& inner)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

inline std::string RectText(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " - " + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// The program's shown top-level window that is uppermost at the centre of
// the rectangle (windows of other programs left out).
inline HWND TopWindowAt(DWORD processId, const RECT& r)
{
    struct Search {
        DWORD processId;
        POINT centre;
        HWND found;
    } search{processId, {(r.left + r.right) / 2, (r.top + r.bottom) / 2}, nullptr};
    // Top-level windows come top first.
    ::EnumWindows(
        [](HWND wnd, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            DWORD pid = 0;
            ::GetWindowThreadProcessId(wnd, &pid);
            RECT at{};
            if (pid != s->processId || !::IsWindowVisible(wnd) || !::GetWindowRect(wnd, &at) ||
                !::PtInRect(&at, s->centre))
                return TRUE;
            s->found = wnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace e2e
