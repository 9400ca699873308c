/*
 * Routes each HTML Help call to a replacement function if one is set, otherwise to the control's
 * entry point, which is looked up on first need.
 */
#include "framework/HtmlHelp.h"

#include <oleauto.h>

#include <atomic>
#include <mutex>

namespace framework {

namespace {

std::atomic<HtmlHelpProc> g_replacement{nullptr};

// The lookup runs once even when threads race for it, and a failure is kept as well: a null result
// is not tried again.
HtmlHelpProc ControlProc()
{
    static std::once_flag once;
    static HtmlHelpProc proc = nullptr;
    std::call_once(once, [] {
        // Never freed: the control's windows and threads outlive any caller.
        if (HMODULE control = ::LoadLibraryW(L"hhctrl.ocx"))
            proc = reinterpret_cast<HtmlHelpProc>(
                reinterpret_cast<void*>(::GetProcAddress(control, MAKEINTRESOURCEA(15))));
    });
    return proc;
}

} // namespace

HWND CallHtmlHelp(HWND owner, LPCWSTR file, UINT command, DWORD_PTR data)
{
    // Read once into a local, so a concurrent SetHtmlHelpProc cannot change the pointer between
    // the test and the call.
    HtmlHelpProc proc = g_replacement.load();
    if (!proc)
        proc = ControlProc();
    return proc ? proc(owner, file, command, data) : nullptr;
}

sHtmlHelpError GetHtmlHelpLastError(HWND owner, LPCWSTR file)
{
    sHHLastError record{static_cast<int>(sizeof(sHHLastError)), S_OK, nullptr};
    sHtmlHelpError error;
    error.answer = CallHtmlHelp(owner, file, kHHGetLastError, reinterpret_cast<DWORD_PTR>(&record));
    error.result = record.hr;
    if (record.description) {
        error.hasDescription = true;
        // The length comes from the BSTR itself, not from a terminator; the copy must precede the
        // free.
        error.description.assign(record.description, ::SysStringLen(record.description));
        ::SysFreeString(record.description);
    }
    return error;
}

HtmlHelpProc SetHtmlHelpProc(HtmlHelpProc proc)
{
    return g_replacement.exchange(proc);
}

} // namespace framework
