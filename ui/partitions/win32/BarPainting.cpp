#include "ui/partitions/win32/BarPainting.h"

#include "framework/PatternBrush.h"
#include "ui/partitions/PartitionsResource.h"

namespace partview {

void FillSolid(HDC dc, const RECT& rect, COLORREF colour)
{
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

CTextPainter& OverlayTextPainter()
{
    static auto* painter = new CTextPainter(L"tahoma", 10, RGB(180, 180, 180), RGB(240, 240, 240));
    return *painter;
}

} // namespace partview
