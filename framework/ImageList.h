#pragma once
// An owned image list (destroyed with the object), made from a bitmap
// resource whose images stand side by side, with one colour as the mask.
#include <windows.h>
#include <commctrl.h>

#include <utility>

class CImageList {
public:
    CImageList() = default;
    ~CImageList() { Destroy(); }
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    // cx: the width of one image; the height is the bitmap's. False when the
    // bitmap is missing or the list cannot be made.
    bool CreateFromBitmap(UINT bitmapId, int cx, COLORREF mask, bool masked16 = false);
    void Destroy()
    {
        if (m_list)
            ::ImageList_Destroy(m_list);
        m_list = nullptr;
    }
    HIMAGELIST Detach() { return std::exchange(m_list, nullptr); }
    HIMAGELIST Get() const { return m_list; }
    operator HIMAGELIST() const { return m_list; }
    int GetImageCount() const { return m_list ? ::ImageList_GetImageCount(m_list) : 0; }

private:
    HIMAGELIST m_list = nullptr;
};
