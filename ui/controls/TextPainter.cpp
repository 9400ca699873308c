/*
 * Builds a GDI font from a face, size and style, and draws or measures text with it in a caller's
 * device context. The constructor creates the font, and each drawing or measuring call selects it
 * just for its own duration; DrawText also puts back the colours and background mode it changed.
 */
#include "ui/controls/TextPainter.h"

CTextPainter::CTextPainter(const std::wstring& face, int size, COLORREF textColour, COLORREF backColour, bool bold,
                           bool italic, bool underline)
    : m_backColour(backColour), m_textColour(textColour), m_face(face), m_bold(bold), m_underline(underline),
      m_italic(italic), m_size(size)
{
    CreateFont();
}

void CTextPainter::CreateFont()
{
    LOGFONTW lf{};
    // Negative asks for character height instead of cell height: size 12 gives -12.
    lf.lfHeight = -m_size;
    lf.lfWeight = m_bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = m_italic;
    lf.lfUnderline = m_underline;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfPitchAndFamily = FIXED_PITCH;
    // At most 31 characters are copied; the zeroed structure supplies the terminator.
    m_face.copy(lf.lfFaceName, LF_FACESIZE - 1);
    m_font.Reset(::CreateFontIndirectW(&lf));
}

void CTextPainter::DrawText(HDC dc, const std::wstring& text, const RECT& rect, UINT format, bool transparent) const
{
    if (!dc)
        return;
    COLORREF oldText = ::SetTextColor(dc, m_textColour);
    int oldMode = 0;
    COLORREF oldBack = CLR_INVALID;
    if (transparent)
        oldMode = ::SetBkMode(dc, TRANSPARENT);
    else
        oldBack = ::SetBkColor(dc, m_backColour);
    {
        CSelectObject font(dc, m_font);
        // A copy, since DrawTextW takes a rectangle it may change.
        RECT r = rect;
        ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
    }
    if (transparent)
        ::SetBkMode(dc, oldMode);
    else
        ::SetBkColor(dc, oldBack);
    ::SetTextColor(dc, oldText);
}

CSize CTextPainter::GetTextExtent(HDC dc, const std::wstring& text) const
{
    CSize size;
    if (!dc)
        return size;
    CSelectObject font(dc, m_font);
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size;
}

int CTextPainter::MeasureTextHeight(HDC dc, const std::wstring& text, int width, UINT format) const
{
    if (!dc)
        return 0;
    CSelectObject font(dc, m_font);
    // DT_CALCRECT draws nothing and adjusts this rectangle, whose bottom then gives the height.
    RECT r{0, 0, width, 0};
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format | DT_CALCRECT);
    return r.bottom - r.top;
}
