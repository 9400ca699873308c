#pragma once
// WCL::CPropertyLabel: a caption and a value side by side, framed by the
// border lines chosen with flags and an optional shadow.
#include "framework/WindowImpl.h"
#include "ui/controls/ControlDraw.h"
#include "ui/controls/TextPainter.h"

#include <memory>
#include <string>

namespace WCL {

class CPropertyLabelBase : public CWindowImpl<CPropertyLabelBase> {
public:
    DECLARE_WND_SUPERCLASS(L"KorvelisPropertyLabel", L"STATIC")
};

class CPropertyLabel : public CPropertyLabelBase, public CControlDraw<CPropertyLabel> {
public:
    enum eBorders : uint32_t {
        kTop = 0x1,
        kBottom = 0x2,
        kLeft = 0x4,
        kRight = 0x8,
        kShadow = 0x10,
    };

    CPropertyLabel();
    ~CPropertyLabel() override;

    HWND Create(HWND parent, const RECT& rect);

    void SetBorders(uint32_t flags);
    void SetColours(COLORREF caption, COLORREF value, COLORREF line);
    void SetTexts(const std::wstring& caption, const std::wstring& value);
    // The texts are drawn only when both painter slots are filled.
    void SetPainters(std::unique_ptr<CTextPainter> caption, std::unique_ptr<CTextPainter> value);

    // Redraws the control's area in its parent window.
    void Repaint() override;
    void DoPaint(HDC dc);

    BEGIN_MSG_MAP(CPropertyLabel)
        CHAIN_MSG_MAP(CControlDraw<CPropertyLabel>)
    END_MSG_MAP()

private:
    uint32_t m_borders = 0;
    COLORREF m_captionColour;
    COLORREF m_valueColour;
    COLORREF m_lineColour;
    std::unique_ptr<CTextPainter> m_captionPainter;
    std::unique_ptr<CTextPainter> m_valuePainter;
    std::wstring m_caption;
    std::wstring m_value;
};

} // namespace WCL
