/*
 * Paints a caption in the left half and a value in the right half, inside the border lines that
 * the flags choose. The setters store their values and call Repaint, while DoPaint reads that
 * state afresh, so nothing drawn is kept between paints. Texts come first and the frame after
 * them, with the shadow last.
 */
#include "ui/controls/PropertyLabel.h"

namespace WCL {
namespace {

// A disabled label's colours: one grey level from the colour's brightness.
COLORREF Greyed(COLORREF c)
{
    // Red, green and blue weigh 31, 60 and 9 percent, then 30 is added: pure red gives 7905 / 100
    // = 79, so level 109, and black gives 30.
    int level = ((31 * GetRValue(c) + 60 * GetGValue(c) + 9 * GetBValue(c)) / 100 + 30) & 0xFF;
    return RGB(level, level, level);
}

// A 1-pixel line from one point up to (not including) the other.
void Line(HDC dc, int x1, int y1, int x2, int y2)
{
    ::MoveToEx(dc, x1, y1, nullptr);
    ::LineTo(dc, x2, y2);
}

} // namespace

// The value and line colours copy m_captionColour, which works because it is declared before them
// in the class.
CPropertyLabel::CPropertyLabel()
    : m_captionColour(::GetSysColor(COLOR_BTNTEXT)), m_valueColour(m_captionColour), m_lineColour(m_captionColour)
{
}

// The window is destroyed in the destructor's body, while the texts and colours that DoPaint reads
// still exist.
CPropertyLabel::~CPropertyLabel()
{
    if (CPropertyLabelBase::IsWindow())
        CPropertyLabelBase::DestroyWindow();
}

HWND CPropertyLabel::Create(HWND parent, const RECT& rect)
{
    return CPropertyLabelBase::Create(parent, &rect, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
}

void CPropertyLabel::SetBorders(uint32_t flags)
{
    m_borders = flags;
    Repaint();
}

void CPropertyLabel::SetColours(COLORREF caption, COLORREF value, COLORREF line)
{
    m_captionColour = caption;
    m_valueColour = value;
    m_lineColour = line;
    Repaint();
}

void CPropertyLabel::SetTexts(const std::wstring& caption, const std::wstring& value)
{
    m_caption = caption;
    m_value = value;
    Repaint();
}

void CPropertyLabel::SetPainters(std::unique_ptr<CTextPainter> caption, std::unique_ptr<CTextPainter> value)
{
    m_captionPainter = std::move(caption);
    m_valuePainter = std::move(value);
    Repaint();
}

void CPropertyLabel::Repaint()
{
    RedrawInParent(*this);
}

void CPropertyLabel::DoPaint(HDC dc)
{
    const CRect client = GetClientRect();
    COLORREF caption = m_captionColour, value = m_valueColour, line = m_lineColour;
    if (!IsWindowEnabled()) {
        caption = Greyed(caption);
        value = Greyed(value);
        line = Greyed(line);
    }
    CSaveDC saved(dc);

    // The painters act here just as a switch: the drawing below uses the stock GUI font and does
    // not call them.
    if (m_captionPainter && m_valuePainter) {
        ::SetBkMode(dc, TRANSPARENT);
        ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
        const UINT format = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
        CRect left(client.left, client.top, client.left + client.Width() / 2, client.bottom);
        CRect right(left.right, client.top, client.right, client.bottom);
        ::SetTextColor(dc, caption);
        ::DrawTextW(dc, m_caption.c_str(), static_cast<int>(m_caption.size()), &left, format);
        ::SetTextColor(dc, value);
        ::DrawTextW(dc, m_value.c_str(), static_cast<int>(m_value.size()), &right, format);
    }

    // Space kept free at the right and bottom. In a 100 by 20 area the right line is at x = 98 and
    // the bottom line at y = 18; with the shadow they move to 97 and 17.
    const int w = (m_borders & kShadow) ? 2 : 1;
    const int l = client.left, t = client.top, r = client.right, b = client.bottom;
    {
        CPen pen(::CreatePen(PS_SOLID, 1, line));
        CSelectObject selected(dc, pen);
        if (m_borders & kTop)
            Line(dc, l, t, r - w, t);
        // LineTo leaves out its end point, so the lower right corner pixel comes from the bottom
        // line.
        if (m_borders & kRight)
            Line(dc, r - w - 1, t, r - w - 1, b - w - 1);
        if (m_borders & kBottom)
            Line(dc, l, b - w - 1, r - w, b - w - 1);
        if (m_borders & kLeft)
            Line(dc, l, t, l, b - w - 1);
    }
    if (m_borders & kShadow) {
        // The shadow on the right and at the bottom: dark grey, then a 30 %
        // lighter line one pixel further out.
        const COLORREF dark = RGB(0x4C, 0x4C, 0x4C);
        for (int step = 0; step < 2; ++step) {
            CPen pen(::CreatePen(PS_SOLID, 1, step == 0 ? dark : LighterColour(dark, 30)));
            CSelectObject selected(dc, pen);
            // In the same 100 by 20 area the dark line runs along x = 98 and y = 18, the lighter
            // one along x = 99 and y = 19. Each starts one pixel further in than the one before,
            // which gives the offset look.
            const int x = r - w + step, y = b - w + step;
            ::MoveToEx(dc, x, t + w - 1 + step, nullptr);
            ::LineTo(dc, x, y);
            ::LineTo(dc, l + w - 1 + step, y);
        }
    }
}

} // namespace WCL
