#pragma once
// WCL::CLabelCtrl: a text label with its own colours, DrawText format,
// optional font (a text painter), transparent background and optional
// raised edge. It greys its text when disabled and reports its text size.
#include "framework/WindowImpl.h"
#include "ui/controls/ControlDraw.h"
#include "ui/controls/TextPainter.h"

#include <memory>
#include <string>

namespace WCL {

class CLabelCtrl : public CWindowImpl<CLabelCtrl>, public CControlDraw<CLabelCtrl> {
public:
    DECLARE_WND_SUPERCLASS(L"KorvelisLabel", L"STATIC")
    static DWORD GetWndStyle(DWORD style)
    {
        return style ? style : WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    }

    // The message every setter sends to the parent after a change.
    static constexpr UINT kChangedMessage = WM_USER + 100;
    static constexpr UINT kDefaultFormat = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
    static constexpr uint32_t kMeasureText = 0xFFFFFFFF;

    CLabelCtrl();
    ~CLabelCtrl() override;

    HWND Create(HWND parent, const RECT& rect, const std::wstring& text, COLORREF textColour, bool transparent);

    void SetText(const std::wstring& text);
    void SetFormat(UINT format);
    void SetFont(const std::wstring& face, int size, bool bold);
    void SetTextColour(COLORREF c);
    void SetBackColour(COLORREF c);
    void SetRaisedEdge(bool raised);
    // A fixed size (width in the low 16 bits, height in the high 16 bits)
    // that GetTextExtent reports instead of measuring; kMeasureText measures.
    void SetFixedSize(uint32_t packedSize);

    const std::wstring& GetText() const { return m_text; }
    UINT GetFormat() const { return m_format; }
    const CTextPainter* GetPainter() const { return m_painter.get(); }
    CSize GetTextExtent();
    int GetTextWidth() { return GetTextExtent().cx; }
    // Height of the text laid out at the given width in the label's format and font.
    int MeasureTextHeight(int width);

    // Paints the label into any device context, at the label's client size.
    void DoPaint(HDC dc);
    // The colour the text is drawn in (greyed 40 % towards white when disabled).
    COLORREF EffectiveTextColour() const;

    BEGIN_MSG_MAP(CLabelCtrl)
        CHAIN_MSG_MAP(CControlDraw<CLabelCtrl>)
    END_MSG_MAP()

private:
    void Changed();

    std::wstring m_text;
    UINT m_format = kDefaultFormat;
    uint32_t m_fixedSize = kMeasureText;
    std::unique_ptr<CTextPainter> m_painter;
    COLORREF m_textColour;
    COLORREF m_backColour;
    bool m_transparent = false;
    bool m_raisedEdge = false;
};

} // namespace WCL
