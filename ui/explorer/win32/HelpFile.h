#pragma once
// The program's help file, "Revenna.chm" beside the executable, as the
// help windows hand it to the HTML Help control.
#include <windows.h>

#include <cstdint>
#include <string>

// The file with a window type of it ("main_win", "win_dynamic"):
// "<folder>\Revenna.chm><type>"; empty when the executable's folder cannot
// be found.
std::wstring HelpFilePath(const wchar_t* windowType);

// The bare file name: the control's last-error query names it so.
constexpr const wchar_t* kHelpFileName = L"Revenna.chm";

// Logs the control's error text as "<prefix><code as %08X>\n<description>"
// (an item failure: written to the log, never a box).
void LogHelpError(const std::wstring& prefix, HRESULT result, const std::wstring& description);

// Opens a topic of the file in its "main_win" window (the contents for
// topic 0) on behalf of the owner; the help window, or null after the
// control's error was logged.
HWND ShowMainHelpTopic(HWND owner, uint32_t topic);
