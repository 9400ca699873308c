/*
 * Shows an icon beside a text label, drawing the icon itself and leaving the text to a child label
 * window. Creation runs OnCreate, which builds and formats the label, and each resize places it
 * right of the icon. The two image lists are shared by all instances and chosen at paint time, so
 * a replaced list shows at the next repaint.
 */
#include "ui/controls/IconedLabelCtrl.h"

namespace {

struct SharedLists {
    HIMAGELIST preferred = nullptr;
    HIMAGELIST fallback = nullptr;
};

SharedLists& Lists()
{
    static SharedLists lists;
    return lists;
}

// The check for the same handle keeps a repeated set from destroying the list it is about to
// store.
void Replace(HIMAGELIST& slot, HIMAGELIST list)
{
    if (slot && slot != list)
        ::ImageList_Destroy(slot);
    slot = list;
}

} // namespace

CIconedLabelCtrl::~CIconedLabelCtrl()
{
    if (IsWindow())
        DestroyWindow();
}

HWND CIconedLabelCtrl::Create(HWND parent, const RECT& rect, const std::wstring& text, int image,
                              bool usePreferredList)
{
    HWND wnd = CWindowImpl<CIconedLabelCtrl>::Create(parent, &rect, nullptr,
                                                     WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                                     WS_EX_TRANSPARENT);
    m_image = image;
    m_usePreferredList = usePreferredList;
    // WM_CREATE has run inside Create, so the label window already exists and can take the text.
    if (wnd)
        m_label.SetText(text);
    return wnd;
}

void CIconedLabelCtrl::SetImage(int image, bool usePreferredList)
{
    m_image = image;
    m_usePreferredList = usePreferredList;
    WCL::RedrawInParent(*this);
}

LRESULT CIconedLabelCtrl::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    if (!m_label.Create(m_hWnd, CRect(), L"", RGB(0, 0, 0), true))
        return -1;
    m_label.SetFont(L"tahoma", 11, false);
    m_label.SetFormat(DT_WORDBREAK | DT_END_ELLIPSIS);
    return 0;
}

LRESULT CIconedLabelCtrl::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    CRect r = GetClientRect();
    // The 16-pixel icon covers x 0 to 15, which leaves a 4-pixel gap before the text.
    r.left += 20;
    m_label.MoveWindow(r);
    return 0;
}

LRESULT CIconedLabelCtrl::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    CPaintDC dc(m_hWnd);
    DoPaint(dc);
    return 0;
}

void CIconedLabelCtrl::DoPaint(HDC dc)
{
    // A control that asks for the preferred list still gets the fallback while none is set.
    HIMAGELIST list = Lists().preferred && m_usePreferredList ? Lists().preferred : Lists().fallback;
    if (list)
        ::ImageList_Draw(list, m_image, dc, 0, 0, ILD_NORMAL);
}

HIMAGELIST CIconedLabelCtrl::GetPreferredList()
{
    return Lists().preferred;
}

void CIconedLabelCtrl::SetPreferredList(HIMAGELIST list)
{
    Replace(Lists().preferred, list);
}

HIMAGELIST CIconedLabelCtrl::GetFallbackList()
{
    return Lists().fallback;
}

void CIconedLabelCtrl::SetFallbackList(HIMAGELIST list)
{
    Replace(Lists().fallback, list);
}

bool CIconedLabelCtrl::LoadFallbackList(UINT bitmapId)
{
    if (Lists().fallback)
        return true;
    // A failed load leaves the slot null, so a later call tries again.
    Lists().fallback = ::ImageList_LoadImageW(g_Module.GetResourceInstance(), MAKEINTRESOURCEW(bitmapId), 16, 0,
                                              RGB(255, 0, 255), IMAGE_BITMAP, LR_CREATEDIBSECTION);
    return Lists().fallback != nullptr;
}
