#pragma once
// Whether a found partition can go back into the table where it lies: one
// unallocated area of the device must hold its whole range. The disk bar's
// "Recoverable" or "Denied" and the restore dialog's check are this one
// test, so the two never disagree.
#include <cstdint>
#include <vector>

namespace partview {

struct sSectorSpan {
    int64_t first = 0;
    int64_t count = 0;
};

// True when some area holds [first, end): area first <= first and area
// end >= end. An empty or negative range is held by nothing.
bool FreeAreaHolds(const std::vector<sSectorSpan>& freeAreas, int64_t first, int64_t end);

} // namespace partview
