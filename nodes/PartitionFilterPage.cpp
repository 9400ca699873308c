#include "nodes/PartitionFilterPage.h"

#include "nodes/NodeKernel.h"

#include <cstdint>
#include <limits>

namespace {
constexpr uint8_t kFileSystemBits[4] = {2, 4, 8, 16};

// A signed decimal number with optional blanks before it; the digits end
// at the first other character. False on overflow.
bool ParseBound(const std::u16string& text, int64_t& value)
{
    value = 0;
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    uint64_t magnitude = 0;
    const uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - u'0');
        if (magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}
} // namespace

sFilterPageState FilterPageFromFilter(const sPartitionFilter& filter)
{
    sFilterPageState page;
    page.anyFileSystems = filter.fileSystemMask == 30;
    for (int i = 0; i < 4; ++i)
        page.fileSystems[i] = (filter.fileSystemMask & kFileSystemBits[i]) != 0;
    for (int i = 0; i < 8; ++i)
        page.qualities[i] = (filter.qualityMask & (1u << i)) != 0;
    page.anySize = filter.minimumMiB == 0 && filter.maximumMiB == 0;
    if (!page.anySize) {
        page.minimum = nodetext::Num(filter.minimumMiB);
        page.maximum = nodetext::Num(filter.maximumMiB);
    }
    return page;
}

bool ReadFilterPage(const sFilterPageState& page, sPartitionFilter& filter)
{
    uint8_t systems = 30;
    if (!page.anyFileSystems) {
        systems = 0;
        for (int i = 0; i < 4; ++i)
            if (page.fileSystems[i])
                systems |= kFileSystemBits[i];
    }
    filter.fileSystemMask = systems;
    if (systems == 0)
        return true;
    uint32_t qualities = 0;
    for (int i = 0; i < 8; ++i)
        if (page.qualities[i])
            qualities |= 1u << i;
    filter.qualityMask = qualities;
    if (qualities == 0)
        return true;
    if (page.anySize) {
        filter.minimumMiB = 0;
        filter.maximumMiB = 0;
        return true;
    }
    int64_t minimum = 0, maximum = 0;
    if (!ParseBound(page.minimum, minimum) || !ParseBound(page.maximum, maximum))
        return false;
    filter.minimumMiB = minimum;
    filter.maximumMiB = maximum;
    return true;
}
