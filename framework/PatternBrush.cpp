#include "framework/PatternBrush.h"

#include "framework/AppModule.h"

CBrush LoadPatternBrush(UINT bitmapId)
{
    CBitmap pattern(static_cast<HBITMAP>(::LoadImageW(g_Module.GetResourceInstance(), MAKEINTRESOURCEW(bitmapId),
                                                      IMAGE_BITMAP, 0, 0, 0)));
    if (pattern.IsNull())
        return CBrush();
    // The brush keeps its own copy of the pattern.
    return CBrush(::CreatePatternBrush(pattern));
}
