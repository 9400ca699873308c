#pragma once
// CLogRowOrder: which log line a row of the log view shows. The view lists
// the newest entry first, but an entry of several lines reads top-down:
// its heading (the line with the time and the tag) above its detail lines.
// The order follows a cache that only grows until it is cleared; the view
// tells it the count it shows and whether a position starts an entry.
#include <cstddef>
#include <functional>
#include <vector>

class CLogRowOrder {
public:
    // Whether the line at a position of the view starts an entry.
    using StartsEntry = std::function<bool(size_t position)>;

    // The position shown in row `row` of `count` rows; count when the row is
    // out of range. Positions added since the last call are looked at once;
    // a smaller count than before (a cleared cache) starts over.
    size_t PositionOfRow(size_t row, size_t count, const StartsEntry& startsEntry);
    // Forget everything (the view switched to another set of lines).
    void Reset();

private:
    std::vector<size_t> m_starts; // ascending positions that start an entry
    size_t m_scanned = 0;
};
