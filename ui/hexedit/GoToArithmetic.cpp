/*
 * Turns typed decimal text and cylinder/head/sector places into unit numbers, and supplies the
 * cluster test and range label for the dialog. The functions share no state. Parsing and
 * conversion report failure as an empty optional, which CanGo refuses; the upper bound is checked
 * there too, since ParseNumber knows nothing of the drive.
 */
#include "ui/hexedit/GoToArithmetic.h"

#include <cstdio>

namespace gotodlg {

std::optional<int64_t> ParseNumber(const std::u16string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    // Nineteen digits reach at most 9999999999999999999, below 2^64, so the loop cannot wrap.
    // Leading zeros count towards the 19.
    if (begin == end || end - begin > 19)
        return std::nullopt;
    uint64_t value = 0;
    for (size_t i = begin; i < end; ++i) {
        const char16_t c = text[i];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - u'0');
    }
    if (value > static_cast<uint64_t>(INT64_MAX))
        return std::nullopt;
    return static_cast<int64_t>(value);
}

std::optional<int64_t> ChsToUnit(int64_t cylinder, int64_t head, int64_t sector, uint32_t heads,
                                 uint32_t sectorsPerTrack)
{
    if (cylinder < 0 || head < 0 || sector < 1 || heads == 0 || sectorsPerTrack == 0)
        return std::nullopt;
    if (head >= static_cast<int64_t>(heads) || sector > static_cast<int64_t>(sectorsPerTrack))
        return std::nullopt;
    // Overflow-checked: (c x heads + h) x spt + s - 1.
    int64_t track = 0;
    int64_t unit = 0;
    // With 255 heads and 63 sectors per track, cylinder 1, head 2, sector 3 gives (255 + 2) x 63 +
    // 2 = 16193.
    if (__builtin_mul_overflow(cylinder, static_cast<int64_t>(heads), &track) ||
        __builtin_add_overflow(track, head, &track) ||
        __builtin_mul_overflow(track, static_cast<int64_t>(sectorsPerTrack), &unit) ||
        __builtin_add_overflow(unit, sector - 1, &unit))
        return std::nullopt;
    return unit;
}

bool IsClusterInRange(uint64_t cluster, uint64_t lastCluster, bool fat)
{
    return cluster <= lastCluster && (!fat || cluster >= 2);
}

std::u16string RangeText(int64_t first, int64_t last)
{
    char text[64];
    std::snprintf(text, sizeof text, " %lld - %lld", static_cast<long long>(first), static_cast<long long>(last));
    std::u16string out;
    for (const char* c = text; *c; ++c)
        out += static_cast<char16_t>(*c);
    return out;
}

} // namespace gotodlg
