#pragma once
// The HTML Help control's one entry: HtmlHelpW, ordinal 15 of hhctrl.ocx,
// loaded on the first call and kept for the rest of the run (the help
// windows it makes live on their own). When the control cannot be loaded
// every call answers null. Tests put a function of their own in its place.
#include <windows.h>
#include <wtypes.h> // BSTR

#include <string>

namespace framework {

// Command numbers of the HTML Help interface.
enum eHtmlHelpCommand : UINT {
    kHHDisplayToc = 0x0001,
    kHHHelpContext = 0x000F,
    kHHGetLastError = 0x0014,
};

// The record of kHHGetLastError; the control allocates the description.
struct sHHLastError {
    int cbStruct;
    HRESULT hr;
    BSTR description;
};

using HtmlHelpProc = HWND(WINAPI*)(HWND owner, LPCWSTR file, UINT command, DWORD_PTR data);

// HTML Help (owner, file, command, data); null when the control is missing.
HWND CallHtmlHelp(HWND owner, LPCWSTR file, UINT command, DWORD_PTR data);

// What kHHGetLastError gave: the call's answer, the result code and the
// description (copied, the control's string freed).
struct sHtmlHelpError {
    HWND answer = nullptr;
    HRESULT result = S_OK;
    bool hasDescription = false;
    std::wstring description;
};
sHtmlHelpError GetHtmlHelpLastError(HWND owner, LPCWSTR file);

// Tests: the function called instead of the control's (null: the control's
// again). Returns the previous replacement.
HtmlHelpProc SetHtmlHelpProc(HtmlHelpProc proc);

} // namespace framework
