#pragma once
// Folder and computer pickers. BrowseForFolder uses the shell's folder
// browser, or on WinPE (where that browser is not usable) the open-file
// dialog turned into a folder picker. Both may be called from any thread:
// the thread that shows the picker gets COM and the picker's hook.
#include <windows.h>

#include <string>

// 1 when a folder was chosen (folder then holds its path), 2 when cancelled
// (folder unchanged).
int BrowseForFolder(const std::wstring& title, std::wstring& folder, HWND owner);
// The shell's browser over the network neighbourhood: 1 with the chosen
// computer's name, 2 when cancelled.
int BrowseForComputer(std::wstring& name, HWND owner);

namespace folderbrowser {
// The WinPE picker's choice for the selected list item's text (empty text:
// nothing selected) in the dialog's current folder, or empty when the item
// is left to the dialog. Longer than a path may be: "Invalid location".
std::wstring ChoosePath(const std::wstring& currentFolder, const std::wstring& itemText, bool itemSelected);
constexpr size_t kMaxPath = 260;
} // namespace folderbrowser
