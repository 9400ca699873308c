/*
 * Draws a text label from its own stored text, format and colours, with a text painter once
 * SetFont has made one and the stock GUI font before that. Setters store their value and go
 * through Changed, which tells the parent and then repaints a visible label. Measuring makes the
 * same choice of font as painting, so that sizes fit what is drawn.
 */
#include "ui/controls/LabelCtrl.h"

namespace WCL {

CLabelCtrl::CLabelCtrl() : m_textColour(::GetSysColor(COLOR_BTNTEXT)), m_backColour(::GetSysColor(COLOR_BTNFACE)) {}

CLabelCtrl::~CLabelCtrl()
{
    if (IsWindow())
        DestroyWindow();
}

HWND CLabelCtrl::Create(HWND parent, const RECT& rect, const std::wstring& text, COLORREF textColour, bool transparent)
{
    m_text = text;
    m_textColour = textColour;
    m_transparent = transparent;
    return CWindowImpl<CLabelCtrl>::Create(parent, &rect, text.c_str(), 0, transparent ? WS_EX_TRANSPARENT : 0);
}

void CLabelCtrl::Changed()
{
    if (!IsWindow())
        return;
    // Sending returns only after the parent has handled the change, so any new layout it makes
    // there is in place before the repaint.
    if (HWND parent = GetParent())
        ::SendMessageW(parent, kChangedMessage, 0, 0);
    // A label not shown yet is painted when it is shown: labels set up
    // before their window appears cost no repaint of the top window.
    if (IsWindowVisible())
        Repaint();
}

void CLabelCtrl::SetText(const std::wstring& text)
{
    m_text = text;
    Changed();
}

void CLabelCtrl::SetFormat(UINT format)
{
    m_format = format;
    Changed();
}

void CLabelCtrl::SetFont(const std::wstring& face, int size, bool bold)
{
    // The colours given here are only a start: DoPaint sets the current ones before each draw, so
    // the colour setters need not rebuild the painter.
    m_painter = std::make_unique<CTextPainter>(face, size, m_textColour, m_backColour, bold);
    Changed();
}

void CLabelCtrl::SetTextColour(COLORREF c)
{
    m_textColour = c;
    Changed();
}

void CLabelCtrl::SetBackColour(COLORREF c)
{
    m_backColour = c;
    Changed();
}

void CLabelCtrl::SetRaisedEdge(bool raised)
{
    m_raisedEdge = raised;
    Changed();
}

void CLabelCtrl::SetFixedSize(uint32_t packedSize)
{
    m_fixedSize = packedSize;
    Changed();
}

CSize CLabelCtrl::GetTextExtent()
{
    // For example, 0x00140064 gives a width of 100 and a height of 20.
    if (m_fixedSize != kMeasureText)
        return CSize(static_cast<int>(m_fixedSize & 0xFFFF), static_cast<int>(m_fixedSize >> 16));
    CClientDC dc(m_hWnd);
    if (m_painter)
        return m_painter->GetTextExtent(dc, m_text);
    CSize size;
    CSelectObject font(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    ::GetTextExtentPoint32W(dc, m_text.c_str(), static_cast<int>(m_text.size()), &size);
    return size;
}

int CLabelCtrl::MeasureTextHeight(int width)
{
    CClientDC dc(m_hWnd);
    if (m_painter)
        return m_painter->MeasureTextHeight(dc, m_text, width, m_format);
    CSelectObject font(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    // DT_CALCRECT draws nothing and moves the bottom to fit the text; with DT_SINGLELINE in the
    // format the result is one line's height whatever the width.
    RECT r{0, 0, width, 0};
    ::DrawTextW(dc, m_text.c_str(), static_cast<int>(m_text.size()), &r, m_format | DT_CALCRECT);
    return r.bottom - r.top;
}

COLORREF CLabelCtrl::EffectiveTextColour() const
{
    // Without a window the label counts as enabled.
    if (!m_hWnd || ::IsWindowEnabled(m_hWnd))
        return m_textColour;
    return LighterColour(m_textColour, 40);
}

void CLabelCtrl::DoPaint(HDC dc)
{
    CRect rect = GetClientRect();
    COLORREF colour = EffectiveTextColour();
    // The background mode, font and text colour change below, and the caller's device context must
    // get its own state back.
    CSaveDC saved(dc);
    if (!m_transparent) {
        CBrush back(::CreateSolidBrush(m_backColour));
        ::FillRect(dc, &rect, back);
    }
    ::SetBkMode(dc, TRANSPARENT);
    if (m_painter) {
        m_painter->SetTextColour(colour);
        m_painter->SetBackColour(m_backColour);
        m_painter->DrawText(dc, m_text, rect, m_format, true);
    } else {
        CSelectObject font(dc, ::GetStockObject(DEFAULT_GUI_FONT));
        ::SetTextColor(dc, colour);
        ::DrawTextW(dc, m_text.c_str(), static_cast<int>(m_text.size()), &rect, m_format);
    }
    if (m_raisedEdge)
        ::DrawEdge(dc, &rect, BDR_RAISEDOUTER, BF_FLAT | BF_RECT);
}

} // namespace WCL
