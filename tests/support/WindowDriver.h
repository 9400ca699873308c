#pragma once
// Driving real windows from a test: find a window of this process (or of
// another) by class and caption, read texts. A test that runs a modal loop
// on its own thread answers the dialog from a second thread with these.
#ifdef _WIN32
#include <windows.h>

#include <string>
#include <vector>

namespace kvtest {

// Waits until a visible top-level window of the process with the class
// (null: any) and the caption exists; null after the timeout.
HWND WaitForWindow(const wchar_t* className, const std::wstring& caption, int timeoutMs = 30000,
                   DWORD processId = ::GetCurrentProcessId());
std::wstring WindowText(HWND wnd);
// Texts of the visible child windows of a given class (null: any), in z-order.
std::vector<std::wstring> ChildTexts(HWND parent, const wchar_t* className = nullptr);

} // namespace kvtest
#endif
