#include "app/LogRowOrder.h"

#include <algorithm>

void CLogRowOrder::Reset()
{
    m_starts.clear();
    m_scanned = 0;
}

size_t CLogRowOrder::PositionOfRow(size_t row, size_t count, const StartsEntry& startsEntry)
{
    if (count < m_scanned)
        Reset();
    for (; m_scanned < count; ++m_scanned)
        if (m_scanned == 0 || m_starts.empty() || startsEntry(m_scanned))
            m_starts.push_back(m_scanned);
    if (row >= count)
        return count;
    // Rows run from the newest entry down; inside an entry its lines keep
    // their order. The row mirrors position q = count - row - 1 inside the
    // entry that holds q.
    const size_t mirrored = count - row - 1;
    auto next = std::upper_bound(m_starts.begin(), m_starts.end(), mirrored);
    const size_t start = *(next - 1);
    const size_t end = next == m_starts.end() ? count : *next;
    return start + (end - 1 - mirrored);
}
