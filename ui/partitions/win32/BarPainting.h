#pragma once
// What the disk bars, partition boxes and overlays share when they paint:
// a solid fill, the stripes of bitmap 201 and the state-text painters.
// Everything is made once per process and kept.
#include "ui/controls/TextPainter.h"

#include <windows.h>

namespace partview {

void FillSolid(HDC dc, const RECT& rect, COLORREF colour);
// The diagonal stripes; null when the bitmap cannot be loaded.
HBRUSH StripeBrush();
// "tahoma" 10 in grey: the bar's state text and a box's "Processing... ".
CTextPainter& StateTextPainter();
// "tahoma" 10 in light grey: an overlay's texts.
CTextPainter& OverlayTextPainter();
// "tahoma" 11 bold: a box's name label; the dialog face: its details.
CTextPainter& BoxNamePainter();
CTextPainter& BoxDetailsPainter();
// The thread's off-screen drawing surface of at least the size (its state
// reset for each use), or null.
HDC PaintBuffer(int width, int height);
// Paints through an off-screen bitmap of the client size: `paint` draws
// into it at client coordinates; the result goes to the DC in one BitBlt.
template <class F>
void PaintBuffered(HWND wnd, HDC target, F paint);

} // namespace partview

#include "framework/Gdi.h"

template <class F>
void partview::PaintBuffered(HWND wnd, HDC target, F paint)
{
    RECT c;
    ::GetClientRect(wnd, &c);
    if (c.right <= 0 || c.bottom <= 0)
        return;
    // One buffer for every window of the thread, grown as needed: hundreds
    // of boxes paint through it without a bitmap each.
    HDC buffer = PaintBuffer(c.right, c.bottom);
    if (!buffer)
        return;
    paint(buffer, c);
    ::BitBlt(target, 0, 0, c.right, c.bottom, buffer, 0, 0, SRCCOPY);
}
