/*
 * Paints a grey sunken field, a raised bar as wide as the used share and the caption on top; bar
 * and caption take their value from the same ratio.
 */
#include "ui/controls/DiskUsageCtrl.h"

#include "ui/controls/TextPainter.h"

CDiskUsageCtrl::CDiskUsageCtrl(uint64_t total, uint64_t used, const std::wstring& label, COLORREF barColour)
    : m_total(total), m_used(used), m_barColour(barColour), m_label(label)
{
}

CDiskUsageCtrl::~CDiskUsageCtrl()
{
    // The window sends its messages to this object, so it must not outlive it.
    if (IsWindow())
        DestroyWindow();
}

// A total of 0 shows an empty bar at 0 %.
float CDiskUsageCtrl::Ratio() const
{
    return m_total ? static_cast<float>(m_used) / static_cast<float>(m_total) : 0.0f;
}

int CDiskUsageCtrl::GetPercent() const
{
    // The cast cuts the fraction off: 1 used of 3 gives 33.3 and so 33.
    return static_cast<int>(Ratio() * 100);
}

std::wstring CDiskUsageCtrl::GetCaption() const
{
    return m_label + std::to_wstring(GetPercent()) + L"%";
}

LRESULT CDiskUsageCtrl::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    CPaintDC dc(m_hWnd);
    DoPaint(dc);
    return 0;
}

void CDiskUsageCtrl::DoPaint(HDC dc)
{
    CRect client = GetClientRect();
    {
        CBrush grey(::CreateSolidBrush(RGB(180, 180, 180)));
        ::FillRect(dc, &client, grey);
    }
    ::DrawEdge(dc, &client, BDR_SUNKENINNER, BF_RECT);

    CRect bar = client;
    bar.DeflateRect(1, 1);
    // For a client width of 200 and a ratio of 0.25 the right edge is 50 and the bar, starting at
    // 1, is 49 wide. A bar of 5 pixels or less is not drawn.
    bar.right = static_cast<int>(static_cast<float>(client.Width()) * Ratio());
    if (bar.Width() > 5) {
        CBrush brush(::CreateSolidBrush(m_barColour));
        ::FillRect(dc, &bar, brush);
        ::DrawEdge(dc, &bar, BDR_RAISEDOUTER, BF_RECT);
    }

    CRect text = client;
    text.DeflateRect(15, 0);
    CTextPainter painter(L"tahoma", 10, RGB(240, 240, 240), RGB(180, 180, 180));
    painter.DrawText(dc, GetCaption(), text, DT_SINGLELINE | DT_VCENTER, true);
}
