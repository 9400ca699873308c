#pragma once
// Group box captions shown whole. The system draws a group box's caption
// into a box exactly as wide as the caption's advance widths and cuts what
// lies beyond: a last glyph whose ink reaches past its advance (a negative
// right bearing, or the smoothed edge of a stem on the last pixel) loses
// its right side ("Scan" reads "Scar"). Each caption of a dialog gets
// trailing blanks at least as wide as that overhang, measured in the
// caption's own font.
#include <windows.h>

#include <string>

namespace framework {

// The caption with the blanks its last glyph needs in that font (the
// caption as it is when it is empty or already ends in a blank).
std::wstring PaddedGroupCaption(HDC dc, const std::wstring& caption);

// Pads the captions of the dialog's group boxes.
void PadGroupCaptions(HWND dialog);

} // namespace framework
