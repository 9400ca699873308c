#pragma once
// CScrollBar64: a scroll-bar control over a 64-bit range. A system scroll
// bar counts in 32 bits (and WM_VSCROLL's own position field in 16), so a
// range from 2^31 on is mapped onto the bar's 0 .. 32767: a value v stands
// at v / (range / 32767), and a bar position p means p x (range / 32767).
// Below 2^31 the bar's range is the range itself and positions are values.
//
// Thumb positions are read with GetScrollInfo (SIF_TRACKPOS), never from
// the message's 16-bit field.
#include <windows.h>

#include <cstdint>

class CScrollBar64 {
public:
    // Ranges from this value on are mapped onto 0 .. kMappedMax.
    static constexpr uint64_t kDirectLimit = 0x80000000ull;
    static constexpr int kMappedMax = 32767;

    // The bar position of a value, and the value of a bar position.
    static int ToBar(uint64_t value, uint64_t range);
    static uint64_t FromBar(int position, uint64_t range);

    // A child scroll bar (SBS_VERT or SBS_HORZ in style) of the parent.
    HWND Create(HWND parent, const RECT& rect, DWORD style, UINT id);
    void Attach(HWND bar) { m_hWnd = bar; }
    HWND Handle() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The values run 0 .. range; the position is kept inside.
    void SetRange(uint64_t range, bool redraw = true);
    uint64_t GetRange() const { return m_range; }
    void SetPos(uint64_t value, bool redraw = true);
    // The value where the bar stands now, and where the user drags its thumb.
    uint64_t GetPos() const { return Read(SIF_POS); }
    uint64_t GetTrackPos() const { return Read(SIF_TRACKPOS); }

private:
    uint64_t Read(UINT mask) const;

    HWND m_hWnd = nullptr;
    uint64_t m_range = 0;
};
