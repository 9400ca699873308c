#pragma once
// Driving real windows from a test: find a window of this process (or of
// another) by class and caption, read texts. A test that runs a modal loop
// on its own thread answers the dialog from a second thread with these.
#ifdef _WIN32
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace kvtest {

// How long a test waits for what it expects of a window. Generous: under
// wine on a loaded two-core machine a window can take long to come, and a
// wait that succeeds ends as soon as its condition holds.
constexpr int kWindowTimeoutMs = 120000;

// Checks the condition until it holds (true) or the timeout passes (false).
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kWindowTimeoutMs);

// A visible top-level window of the process with the class (null: any) and
// the caption; null when there is none now.
HWND FindWindowNow(const wchar_t* className, const std::wstring& caption,
                   DWORD processId = ::GetCurrentProcessId());
// Waits until such a window exists; null after the timeout.
HWND WaitForWindow(const wchar_t* className, const std::wstring& caption, int timeoutMs = kWindowTimeoutMs,
                   DWORD processId = ::GetCurrentProcessId());
// Waits for a visible top-level window of this process whose caption
// contains the text (at its start when `atStart`); null after the timeout.
HWND WaitForCaption(const std::wstring& text, bool atStart = true, int timeoutMs = kWindowTimeoutMs);
// The control that has the keyboard focus in the thread of a window; null
// when that thread has none.
HWND FocusOfThread(HWND wnd);
std::wstring WindowText(HWND wnd);
// A control's text as the user reads it: the '&' marking the mnemonic left
// out ("&&" shows one '&'), no blanks at its end.
std::wstring ShownText(const std::wstring& text);
// The visible button (push button, check box or radio button; at any depth
// below the window, nested pages included) whose shown text is the text;
// null when there is none, or more than one.
HWND FindButton(HWND window, const std::wstring& text);
// Clicks the window's button with that shown text as a user does (the
// button's own click, BM_CLICK, posted: the button takes the focus and tells
// its dialog). False, with a test failure naming the buttons the window
// shows, when no such button is visible and enabled.
bool ClickDialogButton(HWND window, const std::wstring& text);
// Presses a key (down, then up) in the control that has the keyboard focus
// in the window's thread, as Enter or Esc typed by the user; false, with a
// test failure, when that thread has no focus.
bool PressKeyInFocus(HWND window, UINT key);
// Texts of the visible child windows of a given class (null: any), in z-order.
std::vector<std::wstring> ChildTexts(HWND parent, const wchar_t* className = nullptr);
// Takes a screenshot of the window's place on the screen (import) into the
// PNG file and answers how many colours it holds; -1 when no picture came.
int ScreenshotColours(HWND wnd, const std::string& pngPath);
// Moves the mouse pointer to the screen's bottom-right corner, where no
// tested window lies. Menus follow the mouse: a pointer left where a popup
// opens selects (and opens) the item under it, and the keys a test sends
// then walk from there.
void ParkPointer();

} // namespace kvtest
#endif
