/*
 * Keeps the record of inserted text in step with a string's edits: a fill shifts the later ranges
 * and adds its own, a removal shrinks or drops ranges, and an append adds another text's ranges at
 * the end.
 */
#include "kernel/base/CKStringFills.h"

void CKStringFills::Replace(uint32_t at, uint32_t removed, uint32_t added)
{
    size_t pos = 0;
    while (pos < m_ranges.size() && m_ranges[pos].end <= at)
        ++pos;
    // Replacing 2 units at 4 with 5 turns a later {10, 13} into {13, 16} and puts {4, 9} before
    // it.
    for (size_t i = pos; i < m_ranges.size(); ++i) {
        m_ranges[i].start = m_ranges[i].start - removed + added;
        m_ranges[i].end = m_ranges[i].end - removed + added;
    }
    if (added > 0)
        m_ranges.insert(m_ranges.begin() + static_cast<std::ptrdiff_t>(pos), Range{at, at + added});
}

void CKStringFills::Erase(uint32_t from, uint32_t to)
{
    if (to <= from)
        return;
    const uint32_t gone = to - from;
    // Erasing [3, 6) maps {2, 8} to {2, 5}, and {4, 5} to the empty {3, 3}, which is dropped.
    auto map = [&](uint32_t x) { return x < from ? x : (x < to ? from : x - gone); };
    size_t kept = 0;
    for (const Range& r : m_ranges) {
        const Range m{map(r.start), map(r.end)};
        if (m.start < m.end)
            m_ranges[kept++] = m;
    }
    m_ranges.resize(kept);
}

void CKStringFills::Append(const CKStringFills& other, uint32_t offset)
{
    // The ranges stay sorted only if offset is not before the end of the last range held here.
    for (const Range& r : other.m_ranges)
        m_ranges.push_back(Range{r.start + offset, r.end + offset});
}
