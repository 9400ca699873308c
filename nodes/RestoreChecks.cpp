#include "nodes/RestoreChecks.h"

#include <limits>

namespace restorecheck {

std::optional<int64_t> ParseSectors(const std::u16string& text)
{
    size_t at = 0, end = text.size();
    while (at < end && text[at] == u' ')
        ++at;
    while (end > at && text[end - 1] == u' ')
        --end;
    if (at == end)
        return std::nullopt;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (; at < end; ++at) {
        const char16_t c = text[at];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int64_t digit = c - u'0';
        if (value > (kMax - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

bool RangeInside(int64_t first, int64_t count, int64_t areaFirst, int64_t areaCount)
{
    if (first < 0 || count <= 0 || areaFirst < 0 || areaCount <= 0 || first < areaFirst)
        return false;
    const int64_t offset = first - areaFirst;
    return offset < areaCount && count <= areaCount - offset;
}

bool ContainerHolds(int64_t first, int64_t count, int64_t partFirst, int64_t partCount, uint32_t sectorsPerTrack)
{
    if (first < 0 || count <= 0 || partFirst < 0 || partCount <= 0)
        return false;
    const int64_t track = sectorsPerTrack == 0 ? 1 : sectorsPerTrack;
    if (partFirst < track || first > partFirst - track)
        return false;
    const int64_t lead = partFirst - first;
    return lead < count && partCount <= count - lead;
}

int64_t RoundToTracks(int64_t first, int64_t count, uint32_t sectorsPerTrack, int64_t areaFirst, int64_t areaCount)
{
    if (count <= 0)
        return 0;
    if (sectorsPerTrack == 0)
        return count;
    const int64_t track = sectorsPerTrack;
    const int64_t down = count / track * track;
    if (down == count)
        return count;
    if (down > std::numeric_limits<int64_t>::max() - track)
        return down;
    const int64_t up = down + track;
    // Rounded up past the free area it lies in: rounded down instead.
    if (RangeInside(first, count, areaFirst, areaCount) && !RangeInside(first, up, areaFirst, areaCount))
        return down;
    return up;
}

} // namespace restorecheck
