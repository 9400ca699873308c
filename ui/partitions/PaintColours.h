#pragma once
// The colour arithmetic of the bars and boxes, on colours laid out as
// COLORREF (0x00BBGGRR), in integer arithmetic per channel.
#include <cstdint>

namespace partview {

constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }
constexpr uint32_t Red(uint32_t c) { return c & 0xFF; }
constexpr uint32_t Green(uint32_t c) { return (c >> 8) & 0xFF; }
constexpr uint32_t Blue(uint32_t c) { return (c >> 16) & 0xFF; }

// Each channel c becomes c - c * percent / 100.
constexpr uint32_t Darker(uint32_t c, uint32_t percent)
{
    return Rgb(Red(c) - Red(c) * percent / 100, Green(c) - Green(c) * percent / 100, Blue(c) - Blue(c) * percent / 100);
}
// Each channel c becomes c + (255 - c) * percent / 100.
constexpr uint32_t Lighter(uint32_t c, uint32_t percent)
{
    return Rgb(Red(c) + (255 - Red(c)) * percent / 100, Green(c) + (255 - Green(c)) * percent / 100,
               Blue(c) + (255 - Blue(c)) * percent / 100);
}
// Grey of the same brightness, lifted by 30: (31 r + 60 g + 9 b) / 100 + 30.
constexpr uint32_t Greyed(uint32_t c)
{
    const uint32_t v = (31 * Red(c) + 60 * Green(c) + 9 * Blue(c)) / 100 + 30;
    const uint32_t g = v > 255 ? 255 : v;
    return Rgb(g, g, g);
}

} // namespace partview
