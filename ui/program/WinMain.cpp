// The process entry: platform and framework first, then the run, then the
// platform again.
#include "framework/AppModule.h"
#include "ui/program/Startup.h"
#include "ui/shell/AppLogWindow.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

namespace {
// The framework's type-library identifier.
const GUID kLibId = {0x44EC0535, 0x400F, 0x11D0, {0x9D, 0xCD, 0x00, 0xA0, 0xC9, 0x03, 0x91, 0xD3}};
} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int showCommand)
{
    ::CoInitialize(nullptr);
    // Loads the window procedure entry before any window exists.
    ::DefWindowProcW(nullptr, 0, 0, 0);

    INITCOMMONCONTROLSEX icc{};
    icc.dwSize = sizeof icc;
    icc.dwICC = ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_DATE_CLASSES | ICC_USEREX_CLASSES | ICC_COOL_CLASSES;
    ::InitCommonControlsEx(&icc);

    g_Module.Init(instance, &kLibId);
    // The log window's log is the log of the run, from its first line.
    SetAppLog(&GetAppLogWindow());
    int result = RunApplication(commandLine, showCommand);
    g_Module.Term();
    ::CoUninitialize();
    return result;
}
