/*
 * Translates 64-bit scroll values to system scroll bar positions and back. Both directions scale
 * by m_range, so a range has to be set before positions: Create resets it to 0, and SetPos would
 * then clamp every value to 0.
 */
#include "framework/ScrollBar64.h"

namespace {

// Called only for ranges from kDirectLimit on, where the result is at least 65538, so dividing by
// it is safe from zero.
uint64_t Scale(uint64_t range) { return range / CScrollBar64::kMappedMax; }

} // namespace

int CScrollBar64::ToBar(uint64_t value, uint64_t range)
{
    if (value > range)
        value = range;
    if (range < kDirectLimit)
        return static_cast<int>(value);
    // Mapping loses detail: with a range of 2^31, value 100000 becomes position 1, which FromBar
    // reads back as 65538.
    const uint64_t bar = value / Scale(range);
    return bar > static_cast<uint64_t>(kMappedMax) ? kMappedMax : static_cast<int>(bar);
}

uint64_t CScrollBar64::FromBar(int position, uint64_t range)
{
    if (position <= 0)
        return 0;
    const uint64_t p = static_cast<uint64_t>(position);
    const uint64_t value = range < kDirectLimit ? p : p * Scale(range);
    return value > range ? range : value;
}

HWND CScrollBar64::Create(HWND parent, const RECT& rect, DWORD style, UINT id)
{
    m_hWnd = ::CreateWindowExW(0, L"SCROLLBAR", nullptr, WS_CHILD | style, rect.left, rect.top,
                               rect.right - rect.left, rect.bottom - rect.top, parent,
                               reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                               reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
    m_range = 0;
    return m_hWnd;
}

void CScrollBar64::SetRange(uint64_t range, bool redraw)
{
    // Read before m_range changes, because the bar's position only has meaning under the range it
    // was set with.
    const uint64_t keep = GetPos();
    m_range = range;
    if (!m_hWnd)
        return;
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_POS, 0, 0, 0, 0, 0};
    si.nMax = range < kDirectLimit ? static_cast<int>(range) : kMappedMax;
    si.nPos = ToBar(keep, range);
    ::SetScrollInfo(m_hWnd, SB_CTL, &si, redraw);
}

void CScrollBar64::SetPos(uint64_t value, bool redraw)
{
    if (!m_hWnd)
        return;
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
    si.nPos = ToBar(value, m_range);
    ::SetScrollInfo(m_hWnd, SB_CTL, &si, redraw);
}

uint64_t CScrollBar64::Read(UINT mask) const
{
    if (!m_hWnd)
        return 0;
    SCROLLINFO si{sizeof si, mask, 0, 0, 0, 0, 0};
    if (!::GetScrollInfo(m_hWnd, SB_CTL, &si))
        return 0;
    return FromBar(mask == SIF_TRACKPOS ? si.nTrackPos : si.nPos, m_range);
}
