#pragma once
// A font with its text and back colours that draws and measures text; the
// program's labels, lists and bars use one whenever they draw in a face of
// their own (such as "tahoma").
#include "framework/Gdi.h"
#include "framework/Geometry.h"

#include <windows.h>

#include <string>

class CTextPainter {
public:
    CTextPainter(const std::wstring& face, int size, COLORREF textColour, COLORREF backColour, bool bold = false,
                 bool italic = false, bool underline = false);
    virtual ~CTextPainter() = default;
    CTextPainter(const CTextPainter&) = delete;
    CTextPainter& operator=(const CTextPainter&) = delete;

    // (Re)creates the font from the face, size (character height in pixels)
    // and style.
    void CreateFont();

    // Nothing without a device context. Transparent: the background is left
    // as it is; otherwise text cells are filled with the back colour.
    void DrawText(HDC dc, const std::wstring& text, const RECT& rect, UINT format, bool transparent) const;
    CSize GetTextExtent(HDC dc, const std::wstring& text) const;
    // Height of the text laid out at the given width with the format.
    int MeasureTextHeight(HDC dc, const std::wstring& text, int width, UINT format) const;

    void SetTextColour(COLORREF c) { m_textColour = c; }
    void SetBackColour(COLORREF c) { m_backColour = c; }
    COLORREF GetTextColour() const { return m_textColour; }
    COLORREF GetBackColour() const { return m_backColour; }
    HFONT GetFont() const { return m_font; }
    int GetSize() const { return m_size; }

private:
    CFont m_font;
    COLORREF m_backColour;
    COLORREF m_textColour;
    std::wstring m_face;
    bool m_bold;
    bool m_underline;
    bool m_italic;
    int m_size;
};
