#pragma once
// Dialog data exchange: copies between a dialog's controls and the fields
// that hold their values. save = true reads the controls into the fields,
// false shows the fields in the controls.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ddx {

void Check(HWND dialog, int id, bool& value, bool save);
// A radio group of ids in order: value is the index of the checked one (-1
// none); a value outside the group checks none.
void Radio(HWND dialog, const std::vector<int>& ids, int& value, bool save);
void Text(HWND dialog, int id, std::wstring& value, bool save);
// False when saving a text that is empty, not a number or outside int32
// (value is then left alone).
bool Int(HWND dialog, int id, int32_t& value, bool save);
// The selected entry's text of a combo box (empty when none); showing
// selects the entry equal to the text, or none.
void ComboText(HWND dialog, int id, std::wstring& value, bool save);

} // namespace ddx
