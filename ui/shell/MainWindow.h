#pragma once
// The main window of the process (null while there is none): message boxes
// and file dialogs use it as their owner. The program's start-up sets it.
#include <windows.h>

extern HWND g_hMainWnd;
