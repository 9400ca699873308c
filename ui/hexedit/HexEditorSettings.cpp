/*
 * Brings stored font sizes and window positions back to usable values. The functions keep no
 * state, and each one answers odd input with a default, a fallback or the nearest fitting
 * position.
 */
#include "ui/hexedit/HexEditorSettings.h"

namespace hexsettings {

int32_t FontSizeIndex(int64_t size)
{
    for (int32_t i = 0; i < 5; ++i)
        if (kFontSizes[i] == size)
            return i;
    return -1;
}

int32_t SanitizeFontSize(int64_t size)
{
    // The comparison is made in 64 bits, so the cast sees just one of the five sizes and cannot
    // cut a large number down to a valid one.
    return FontSizeIndex(size) >= 0 ? static_cast<int32_t>(size) : kDefaultFontSize;
}

sPlace SanitizePlace(int64_t x, int64_t y, int32_t width, int32_t height, int32_t screenLeft, int32_t screenTop,
                     int32_t screenRight, int32_t screenBottom, sPlace fallback)
{
    // At least this much of the caption must be on the screen to grab it.
    constexpr int64_t kVisible = 32;
    if (width < 0)
        width = 0;
    if (height < 0)
        height = 0;
    // An 800 wide window on a screen starting at 0 is kept at x = -768, where 32 pixels still
    // show, and falls back at -769. Vertically the top edge itself must be on the screen, since
    // the caption is there.
    const bool horizontal = x + width >= screenLeft + kVisible && x <= screenRight - kVisible;
    const bool vertical = y >= screenTop && y <= screenBottom - kVisible;
    if (horizontal && vertical)
        return {static_cast<int32_t>(x), static_cast<int32_t>(y)};
    return fallback;
}

sPlace FitInside(sPlace place, int32_t width, int32_t height, int32_t areaLeft, int32_t areaTop, int32_t areaRight,
                 int32_t areaBottom)
{
    auto fit = [](int64_t at, int64_t size, int64_t low, int64_t high) {
        // The high edge comes first so that the low edge wins when both cannot hold. In an area 0
        // .. 1000, size 300 at 900 moves to 700, while size 1200 at 50 goes to -200 and then to 0.
        if (at + size > high)
            at = high - size;
        if (at < low)
            at = low;
        return static_cast<int32_t>(at);
    };
    return {fit(place.x, width < 0 ? 0 : width, areaLeft, areaRight),
            fit(place.y, height < 0 ? 0 : height, areaTop, areaBottom)};
}

} // namespace hexsettings
