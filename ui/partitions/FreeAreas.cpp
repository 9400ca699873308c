#include "ui/partitions/FreeAreas.h"

namespace partview {

bool FreeAreaHolds(const std::vector<sSectorSpan>& freeAreas, int64_t first, int64_t end)
{
    if (first < 0 || end <= first)
        return false;
    for (const sSectorSpan& a : freeAreas) {
        if (a.first < 0 || a.count <= 0 || a.first > first)
            continue;
        // a.first <= first < end: compare the lengths, nothing is added.
        if (a.count >= end - a.first)
            return true;
    }
    return false;
}

} // namespace partview
