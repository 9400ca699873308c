/*
 * Drawing helpers shared by many windows: painters and the stripe brush are made at first use and
 * kept, while the off-screen buffer belongs to its thread and only grows.
 */
#include "ui/partitions/win32/BarPainting.h"

#include "framework/PatternBrush.h"
#include "ui/partitions/PartitionsResource.h"

#include <algorithm>
#include <memory>

namespace partview {

void FillSolid(HDC dc, const RECT& rect, COLORREF colour)
{
    // Opaque text output without any text fills the rectangle with the background colour, so no
    // brush has to be made.
    const COLORREF old = ::SetBkColor(dc, colour);
    ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
    ::SetBkColor(dc, old);
}

HBRUSH StripeBrush()
{
    // Kept for the life of the process, as the module's resources are.
    static HBRUSH brush = LoadPatternBrush(IDB_PARTITION_STRIPES).Detach();
    return brush;
}

CTextPainter& StateTextPainter()
{
    static auto* painter = new CTextPainter(L"tahoma", 10, RGB(128, 128, 128), RGB(240, 240, 240));
    return *painter;
}

CTextPainter& BoxNamePainter()
{
    static auto* painter = new CTextPainter(L"tahoma", 11, RGB(0, 0, 140), RGB(240, 240, 240), true);
    return *painter;
}

CTextPainter& BoxDetailsPainter()
{
    static auto* painter = new CTextPainter(L"MS Shell Dlg", 11, RGB(0, 0, 0), RGB(240, 240, 240));
    return *painter;
}

HDC PaintBuffer(int width, int height)
{
    // The user-interface thread's buffer; painting never happens elsewhere.
    static thread_local std::unique_ptr<CMemoryDC> buffer;
    // Each side grows by itself: a 300x40 buffer asked for 100x60 becomes 300x60. Growing replaces
    // the DC, so one returned earlier must not be used again.
    if (!buffer || buffer->Width() < width || buffer->Height() < height) {
        const int w = buffer ? std::max(buffer->Width(), width) : width;
        const int h = buffer ? std::max(buffer->Height(), height) : height;
        buffer = std::make_unique<CMemoryDC>(w, h);
    }
    // Only the origins are reset. The old pixels remain, and the caller has to paint the whole
    // area it copies out.
    HDC dc = *buffer;
    ::SetViewportOrgEx(dc, 0, 0, nullptr);
    ::SetBrushOrgEx(dc, 0, 0, nullptr);
    return dc;
}

CTextPainter& OverlayTextPainter()
{
    static auto* painter = new CTextPainter(L"tahoma", 10, RGB(180, 180, 180), RGB(240, 240, 240));
    return *painter;
}

} // namespace partview
