/*
 * Loads a bitmap resource and cuts it into a masked image list, replacing the list held before;
 * after a failure the object is empty.
 */
#include "framework/ImageList.h"

#include "framework/AppModule.h"
#include "framework/Gdi.h"

bool CImageList::CreateFromBitmap(UINT bitmapId, int cx, COLORREF mask, bool masked16)
{
    Destroy();
    if (cx <= 0)
        return false;
    CBitmap bitmap(static_cast<HBITMAP>(::LoadImageW(g_Module.GetResourceInstance(), MAKEINTRESOURCEW(bitmapId),
                                                     IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    if (bitmap.IsNull())
        return false;
    BITMAP info{};
    if (!::GetObjectW(bitmap, sizeof info, &info) || info.bmWidth < cx || info.bmHeight <= 0)
        return false;
    UINT flags = ILC_MASK | (masked16 ? ILC_COLOR4 : ILC_COLOR24);
    // Only whole images count: a bitmap 100 wide with cx 16 gives 6.
    int count = info.bmWidth / cx;
    m_list = ::ImageList_Create(cx, info.bmHeight, flags, count, 0);
    if (!m_list)
        return false;
    // The list copies the pixels, so CBitmap can delete the bitmap on return.
    if (::ImageList_AddMasked(m_list, bitmap, mask) < 0) {
        Destroy();
        return false;
    }
    return true;
}
