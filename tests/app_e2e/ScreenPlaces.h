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

// How many pixels of a PPM picture have exactly that colour (-1: no picture).
inline int CountColour(const std::string& ppm, COLORREF colour)
{
    std::istringstream in(ppm);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    if (magic != "P6" || maxValue != 255 || width <= 0 || height <= 0)
        return -1;
    const size_t at = static_cast<size_t>(in.tellg()) + 1;
    const size_t size = static_cast<size_t>(width) * height * 3;
    if (ppm.size() < at + size)
        return -1;
    int n = 0;
    for (size_t i = at; i < at + size; i += 3)
        if (static_cast<unsigned char>(ppm[i]) == GetRValue(colour) &&
            static_cast<unsigned char>(ppm[i + 1]) == GetGValue(colour) &&
            static_cast<unsigned char>(ppm[i + 2]) == GetBValue(colour))
            ++n;
    return n;
}

// The ink of a text colour in a PPM picture: its pixels nearer that colour
// than every colour it is drawn over (see DrawnText.h); -1 pixels: no picture.
inline kvtest::Ink InkOf(const std::string& ppm, COLORREF colour, const std::vector<COLORREF>& backs)
{
    std::istringstream in(ppm);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    kvtest::Ink none;
    none.pixels = -1;
    if (magic != "P6" || maxValue != 255 || width <= 0 || height <= 0)
        return none;
    const size_t at = static_cast<size_t>(in.tellg()) + 1;
    if (ppm.size() < at + static_cast<size_t>(width) * height * 3)
        return none;
    const auto pixel = [&](int x, int y) {
        const size_t i = at + (static_cast<size_t>(y) * width + x) * 3;
        return RGB(static_cast<unsigned char>(ppm[i]), static_cast<unsigned char>(ppm[i + 1]),
                   static_cast<unsigned char>(ppm[i + 2]));
    };
    return kvtest::FindInk(pixel, RECT{0, 0, width, height}, colour, backs);
}

// The colour most pixels of a PPM picture have (CLR_INVALID: no picture):
// the background a text in it is drawn over.
inline COLORREF CommonestColour(const std::string& ppm)
{
    std::istringstream in(ppm);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    if (magic != "P6" || maxValue != 255 || width <= 0 || height <= 0)
        return CLR_INVALID;
    const size_t at = static_cast<size_t>(in.tellg()) + 1;
    const size_t count = static_cast<size_t>(width) * height;
    if (ppm.size() < at + count * 3)
        return CLR_INVALID;
    std::map<COLORREF, size_t> seen;
    for (size_t i = 0; i < count; ++i)
        ++seen[RGB(static_cast<unsigned char>(ppm[at + i * 3]), static_cast<unsigned char>(ppm[at + i * 3 + 1]),
                   static_cast<unsigned char>(ppm[at + i * 3 + 2]))];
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
