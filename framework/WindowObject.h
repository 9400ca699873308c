#pragma once
// How a window finds its C++ object, without code written at run time: the
// object's address is kept in a window property of the window itself, set
// on the window's first message and removed on its last (WM_NCDESTROY).
// A window created by our code gets its first message before CreateWindowEx
// returns, so the object being created is handed over through a per-thread
// slot that the first message of the new window takes.
#include <windows.h>

namespace framework::detail {

enum class SlotKind { Window, Dialog };

// The object whose window is being created on this thread.
void SetCreatingObject(void* object, SlotKind kind);
// Takes the object of the slot when it is of the given kind (null otherwise).
void* TakeCreatingObject(SlotKind kind);
// Empties the slot when it still holds this object (creation failed early).
void ClearCreatingObject(void* object);

bool AttachObject(HWND wnd, void* object);
void* ObjectOf(HWND wnd);
void DetachObject(HWND wnd);

// The parent's part of notification reflection (see REFLECT_NOTIFICATIONS).
LRESULT ReflectNotifications(HWND parent, UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
// The default answer of a child to a reflected message.
BOOL DefaultReflectionHandler(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

} // namespace framework::detail
