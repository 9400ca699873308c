#pragma once
// Where the program's windows lie on the screen, as the runs check them:
// one rectangle inside another, the program's uppermost window at a point,
// the screen's pixels in a rectangle, how many of them have a colour and
// which colour most of them have.
#include "tests/support/DrawnText.h"
#include "tests/support/TestEnv.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

// The text shows whole in a rectangle of the screen, drawn with the font in
// its colour over one of the back colours (the first is the one it is
// compared over, kvtest::InkShowsText); the picture is kept at `path`.
// Clipped, cut short with "...", or missing text falls short.
inline ::testing::AssertionResult ShowsWholeOnScreen(const RECT& r, HFONT font, const std::wstring& text,
                                                     COLORREF colour, const std::vector<COLORREF>& backs,
                                                     const std::string& path, UINT format = 0)
{
    const kvtest::Ink found = InkOf(ScreenPixels(r, path), colour, backs);
    if (found.pixels < 0)
        return ::testing::AssertionFailure() << "no picture of the screen at " << path;
    return kvtest::InkShowsText(found, font, text, colour, backs.front(), format, r.right - r.left)
           << " (see " << path << ")";
}

// The font the program's dialogs draw their controls in, as their
// templates name it ("MS Shell Dlg", 8 points), made here the same way:
// whichever face the machine gives that name, it is this one.
inline HFONT DialogFont()
{
    static HFONT font = [] {
        HDC screen = ::GetDC(nullptr);
        const int height = -::MulDiv(8, ::GetDeviceCaps(screen, LOGPIXELSY), 72);
        ::ReleaseDC(nullptr, screen);
        return ::CreateFontW(height, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Shell Dlg");
    }();
    return font;
}

// The font a tree view draws its items in when it is given none: the
// system's icon title font.
inline HFONT TreeViewFont()
{
    static HFONT font = [] {
        LOGFONTW logFont{};
        ::SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof logFont, &logFont, 0);
        return ::CreateFontIndirectW(&logFont);
    }();
    return font;
}

// How many pixel columns of background lie between a group box caption's
// text and its box's line going on to the right of it, in a picture of the
// caption's strip (-1: no text or no line there). The line is what first
// stands out from the strip's background (its commonest colour) right of
// the text, whatever colours the system draws the box in. A caption whose
// last stroke meets the line reads as another letter ("Scan" as "Scar").
inline int CaptionGap(const std::string& ppm, COLORREF text)
{
    const PpmLayout layout = ReadPpmLayout(ppm);
    const COLORREF back = CommonestColour(ppm);
    const kvtest::Ink ink = InkOf(ppm, text, {back});
    if (layout.width == 0 || ink.pixels <= 0)
        return -1;
    const auto standsOut = [&](COLORREF p) {
        const int d = std::abs(int(GetRValue(p)) - GetRValue(back)) + std::abs(int(GetGValue(p)) - GetGValue(back)) +
                      std::abs(int(GetBValue(p)) - GetBValue(back));
        return d >= 3 * 24;
    };
    for (int x = ink.box.right; x < layout.width; ++x)
        for (int y = 0; y < layout.height; ++y)
            if (standsOut(PpmPixel(ppm, layout, static_cast<size_t>(y) * static_cast<size_t>(layout.width) + x)))
                return x - ink.box.right;
    return -1;
}

// Every caption of a dialog (statics, buttons, check boxes, group boxes)
// fits its control in the dialog's font, measured as the controls lay text
// out, and each shown on one line in black shows whole on the screen (its
// ink there is that of the text drawn alone, kvtest::InkShowsText); a group
// box's caption stands clear of its box's line. The failures name the
// captions; pictures go to `shots` + a number + ".ppm".
inline ::testing::AssertionResult CaptionsShowWhole(HWND dialog, const std::string& shots)
{
    struct sCaption {
        HWND wnd;
        std::wstring text;
    };
    std::vector<sCaption> captions;
    ::EnumChildWindows(
        dialog,
        [](HWND child, LPARAM all) -> BOOL {
            wchar_t className[16] = {};
            ::GetClassNameW(child, className, 16);
            if (::IsWindowVisible(child) &&
                (::lstrcmpiW(className, L"Button") == 0 || ::lstrcmpiW(className, L"Static") == 0)) {
                wchar_t text[512] = {};
                ::GetWindowTextW(child, text, 512);
                std::wstring caption = text;
                while (!caption.empty() && caption.back() == L' ')
                    caption.pop_back();
                if (!caption.empty())
                    reinterpret_cast<std::vector<sCaption>*>(all)->push_back({child, caption});
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&captions));
    HFONT font = DialogFont();
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ previous = ::SelectObject(dc, font);
    TEXTMETRICW tm{};
    ::GetTextMetricsW(dc, &tm);
    // The room a check box or radio button leaves its text.
    const int box = ::GetSystemMetrics(SM_CXMENUCHECK) + 6;
    std::string failures;
    int shot = 0;
    for (const sCaption& c : captions) {
        RECT r{};
        ::GetWindowRect(c.wnd, &r);
        const LONG style = ::GetWindowLongW(c.wnd, GWL_STYLE);
        const bool button = e2e::HasClass(c.wnd, L"Button");
        const UINT type = static_cast<UINT>(style) & (button ? BS_TYPEMASK : SS_TYPEMASK);
        const bool group = button && type == BS_GROUPBOX;
        const bool push = button && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
        const bool multiline = button ? (style & BS_MULTILINE) != 0 : true;
        // The text's room in the control, as it lays the text out.
        RECT room = r;
        if (group) {
            room.left += 7;
            room.right -= 7;
            room.bottom = room.top + tm.tmHeight + 2;
        } else if (push) {
            ::InflateRect(&room, -3, -3);
        } else if (button) {
            room.left += box;
        }
        RECT laid{0, 0, room.right - room.left, 0};
        ::DrawTextW(dc, c.text.c_str(), static_cast<int>(c.text.size()), &laid,
                    DT_CALCRECT | DT_NOPREFIX | (multiline ? DT_WORDBREAK : DT_SINGLELINE));
        std::string name;
        for (wchar_t ch : c.text)
            name += ch < 0x80 ? static_cast<char>(ch) : '?';
        if (laid.right > room.right - room.left || laid.bottom > room.bottom - room.top) {
            failures += "\"" + name + "\" needs " + std::to_string(laid.right) + " x " + std::to_string(laid.bottom) +
                        ", has " + std::to_string(room.right - room.left) + " x " +
                        std::to_string(room.bottom - room.top) + "; ";
            continue;
        }
        // Ink: the captions drawn in black on one line.
        SIZE extent{};
        ::GetTextExtentPoint32W(dc, c.text.c_str(), static_cast<int>(c.text.size()), &extent);
        if (!::IsWindowEnabled(c.wnd) || (type != SS_LEFT && !button) || extent.cx > room.right - room.left ||
            (!group && !push && !button && c.text.find(L'\n') != std::wstring::npos))
            continue;
        if (push)
            ::InflateRect(&room, 0, 1); // the focus rectangle's dots stay outside
        const std::string path = shots + std::to_string(++shot) + ".ppm";
        const ::testing::AssertionResult whole =
            ShowsWholeOnScreen(room, font, c.text, ::GetSysColor(COLOR_BTNTEXT), {::GetSysColor(COLOR_BTNFACE)}, path);
        if (!whole)
            failures += std::string(whole.message()) + "; ";
        else if (group && CaptionGap(kvtest::ReadFileBytes(path), ::GetSysColor(COLOR_BTNTEXT)) < 2)
            failures += "\"" + name + "\" runs into its box's line (see " + path + "); ";
    }
    ::SelectObject(dc, previous);
    ::DeleteDC(dc);
    if (captions.empty())
        return ::testing::AssertionFailure() << "the dialog shows no captions";
    if (!failures.empty())
        return ::testing::AssertionFailure() << failures;
    return ::testing::AssertionSuccess();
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

// One item of a popup menu as the screen shows it: its text's ink, whether
// a check mark stands before the text, and whether it is the item lit.
struct sMenuRow {
    kvtest::Ink text;
    bool checked = false;
    bool lit = false;
};

// The items of a shown popup menu window of `count` items of one height
// (no separators), read from the screen: another process cannot read a
// menu's texts. An item is drawn in the menu's colours, or lit in the
// highlight colours (the colour most of its row shows tells which); a
// check mark is ink left of where the items' texts begin (every text
// begins at one place). The rows' pixels, the menu's frame left out, are
// kept at `stem` + N + ".ppm".
inline std::vector<sMenuRow> PopupMenuRows(HWND popup, int count, const std::string& stem)
{
    std::vector<sMenuRow> rows;
    RECT client{};
    if (count <= 0 || !::GetClientRect(popup, &client))
        return rows;
    POINT origin{0, 0};
    ::ClientToScreen(popup, &origin);
    constexpr int kFrame = 3;
    const int height = static_cast<int>(client.bottom) / count;
    const COLORREF highlights[] = {::GetSysColor(COLOR_HIGHLIGHT), ::GetSysColor(COLOR_MENUHILIGHT)};
    std::vector<std::vector<int>> inkColumns; // per row: ink pixels per column
    long textLeft = 0;
    for (int i = 0; i < count; ++i) {
        const RECT r{origin.x + kFrame, origin.y + i * height, origin.x + client.right - kFrame,
                     origin.y + (i + 1) * height};
        const std::string ppm = ScreenPixels(r, stem + std::to_string(i) + ".ppm");
        const PpmLayout layout = ReadPpmLayout(ppm);
        const COLORREF back = CommonestColour(ppm);
        sMenuRow row;
        for (COLORREF h : highlights)
            row.lit = row.lit || back == (h & 0xFFFFFF);
        const COLORREF text = ::GetSysColor(row.lit ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
        // Only where the row's colour shows in its line and column: the
        // menu's frame and the menu's own colour beside a lit band are no
        // ink.
        const size_t width = static_cast<size_t>(layout.width);
        std::vector<bool> lines(static_cast<size_t>(layout.height), false), backed(width, false);
        for (size_t p = 0; p < layout.Pixels(); ++p)
            if (PpmPixel(ppm, layout, p) == back)
                lines[p / width] = backed[p % width] = true;
        std::vector<int> columns(width, 0);
        for (size_t p = 0; p < layout.Pixels(); ++p)
            if (lines[p / width] && backed[p % width] && kvtest::InkOver(PpmPixel(ppm, layout, p), text, back))
                ++columns[p % width];
        for (size_t x = 0; x < columns.size(); ++x)
            if (columns[x] > 0) {
                textLeft = std::max(textLeft, static_cast<long>(x));
                break;
            }
        inkColumns.push_back(columns);
        rows.push_back(row);
    }
    // The text begins where the rows without a check mark begin: the
    // rightmost of the rows' first ink (one row at most is checked).
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::vector<int>& columns = inkColumns[i];
        kvtest::Ink& ink = rows[i].text;
        for (size_t x = 0; x < columns.size(); ++x) {
            if (columns[x] == 0)
                continue;
            if (static_cast<long>(x) + 2 < textLeft) {
                rows[i].checked = true;
                continue;
            }
            if (ink.pixels == 0)
                ink.box = RECT{static_cast<long>(x), 0, static_cast<long>(x) + 1, height};
            ink.box.right = static_cast<long>(x) + 1;
            ink.pixels += columns[x];
        }
    }
    return rows;
}

// Whether a popup menu's item shows the text: its ink about as much and as
// wide as the text's drawn alone in the menus' font.
inline bool MenuRowShows(const sMenuRow& row, const std::wstring& text)
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    HFONT font = ::CreateFontIndirectW(&metrics.lfMenuFont);
    const kvtest::Ink wanted =
        kvtest::ReferenceInk(font, text, ::GetSysColor(COLOR_MENUTEXT), ::GetSysColor(COLOR_MENU));
    ::DeleteObject(font);
    return wanted.pixels > 0 && row.text.pixels * 5 >= wanted.pixels * 4 && row.text.pixels * 5 <= wanted.pixels * 6 &&
           row.text.Width() >= wanted.Width() - 2 && row.text.Width() <= wanted.Width() + 2;
}

} // namespace e2e
