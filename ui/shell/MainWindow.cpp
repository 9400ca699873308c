#include "ui/shell/MainWindow.h"

HWND g_hMainWnd = nullptr;
