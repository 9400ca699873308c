#pragma once
// The main window of the process (null while there is none): message boxes
// and file dialogs use it as their owner. The program's start-up sets it.
#include <windows.h>

extern HWND g_hMainWnd;

// The window a box or dialog the program raises now is owned by: the given
// window (its top-level window for a child), else the main window, else the
// calling thread's active window. A window that a modal dialog of its own
// has disabled hands over to the topmost enabled window it owns (that
// dialog, or a box over it), from whichever thread the box is raised: a box
// owned by a disabled window would leave that dialog behind it, and it
// would enable the window under the dialog again when it closes.
HWND PromptOwner(HWND given = nullptr);
