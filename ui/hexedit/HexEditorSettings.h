#pragma once
// The [hexeditor] keys of the editor window and the data inspector, with the
// values a hostile or damaged settings file is brought back to.
#include <cstdint>

namespace hexsettings {
constexpr const char16_t* kSection = u"hexeditor";
constexpr int32_t kDefaultFontSize = 12;

// The five text sizes of the editor's commands 44201 .. 44205, largest first.
constexpr int32_t kFontSizes[5] = {18, 14, 12, 10, 8};
// A stored font_size when it is one of the five, else the default.
int32_t SanitizeFontSize(int64_t size);
// The index of a size among the five; -1 when it is none of them.
int32_t FontSizeIndex(int64_t size);

// A window's stored left and top edge, kept only when a window of that
// size placed there shows at least a corner strip on the screen area given
// (the union of the monitors); otherwise the fallback.
struct sPlace {
    int32_t x;
    int32_t y;
};
sPlace SanitizePlace(int64_t x, int64_t y, int32_t width, int32_t height, int32_t screenLeft, int32_t screenTop,
                     int32_t screenRight, int32_t screenBottom, sPlace fallback);
// A window of the size at the place, moved the least so that it lies whole
// inside the area (the work area: the screen without the task bar); a
// window larger than the area keeps its left or top edge on the area's.
sPlace FitInside(sPlace place, int32_t width, int32_t height, int32_t areaLeft, int32_t areaTop, int32_t areaRight,
                 int32_t areaBottom);
} // namespace hexsettings
