/*
 * Enumerates a dialog's child windows and rewrites the caption of each group box with trailing
 * blanks that make room for its last glyph. The callback measures in the control's own font and
 * leaves the arithmetic to PaddedGroupCaption. Running it again changes nothing, because a caption
 * that ends in a blank is returned as it is.
 */
#include "framework/GroupCaptions.h"

#include <algorithm>
#include <vector>

namespace framework {

namespace {

// How far the last glyph's ink may stand past its advance, in pixels: its
// overhang, and a pixel for its smoothed edge.
int LastGlyphOverhang(HDC dc, wchar_t last)
{
    int overhang = 0;
    // The ABC widths exist only for TrueType fonts; for others the call fails and the text metrics
    // alone decide. An abcC of -2 means two pixels of ink past the advance.
    ABC abc{};
    if (::GetCharABCWidthsW(dc, last, last, &abc))
        overhang = std::max(0, -abc.abcC);
    TEXTMETRICW tm{};
    if (::GetTextMetricsW(dc, &tm))
        overhang = std::max(overhang, static_cast<int>(tm.tmOverhang));
    return overhang + 1;
}

BOOL CALLBACK PadIfGroupBox(HWND child, LPARAM)
{
    wchar_t className[16] = {};
    ::GetClassNameW(child, className, 16);
    // The button type is a number in the low style bits, not a flag, so it is masked out before
    // the comparison.
    if (::lstrcmpiW(className, L"Button") != 0 ||
        (static_cast<UINT>(::GetWindowLongPtrW(child, GWL_STYLE)) & BS_TYPEMASK) != BS_GROUPBOX)
        return TRUE;
    const int length = ::GetWindowTextLengthW(child);
    if (length <= 0)
        return TRUE;
    std::vector<wchar_t> text(static_cast<size_t>(length) + 1);
    ::GetWindowTextW(child, text.data(), length + 1);
    const std::wstring caption(text.data());
    HDC dc = ::GetDC(child);
    if (!dc)
        return TRUE;
    HGDIOBJ previous = nullptr;
    // A null answer means the system font, which a fresh device context already has.
    if (auto font = reinterpret_cast<HFONT>(::SendMessageW(child, WM_GETFONT, 0, 0)))
        previous = ::SelectObject(dc, font);
    const std::wstring padded = PaddedGroupCaption(dc, caption);
    // The font belongs to the control, so it is deselected before the context is released.
    if (previous)
        ::SelectObject(dc, previous);
    ::ReleaseDC(child, dc);
    if (padded != caption)
        ::SetWindowTextW(child, padded.c_str());
    return TRUE;
}

} // namespace

std::wstring PaddedGroupCaption(HDC dc, const std::wstring& caption)
{
    if (caption.empty() || caption.back() == L' ')
        return caption;
    SIZE blank{};
    if (!::GetTextExtentPoint32W(dc, L" ", 1, &blank) || blank.cx <= 0)
        return caption + L' ';
    const int need = LastGlyphOverhang(dc, caption.back());
    // Rounds up to whole blanks: a need of 4 pixels with blanks 3 wide gives (4 + 2) / 3 = 2.
    const auto blanks = static_cast<size_t>((need + blank.cx - 1) / blank.cx);
    return caption + std::wstring(std::max<size_t>(blanks, 1), L' ');
}

void PadGroupCaptions(HWND dialog)
{
    if (dialog)
        ::EnumChildWindows(dialog, &PadIfGroupBox, 0);
}

} // namespace framework
