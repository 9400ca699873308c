/*
 * Registers a window class on first request and answers later ones from the stored atom, under a
 * lock shared by the records. A superclass starts as a copy of its base, whose procedure is handed
 * back for default processing; otherwise that is DefWindowProcW.
 */
#include "framework/WindowImpl.h"

#include <cstdio>

ATOM CWndClassInfo::Register(WNDPROC startProc, WNDPROC* defaultProc)
{
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    if (atom) {
        *defaultProc = superProc ? superProc : ::DefWindowProcW;
        return atom;
    }

    HINSTANCE instance = g_Module.GetModuleInstance();
    WNDCLASSEXW cls = wc;
    cls.cbSize = sizeof cls;
    if (superclassOf) {
        WNDCLASSEXW base{};
        base.cbSize = sizeof base;
        // System classes are looked up first, then those of this module.
        if (!::GetClassInfoExW(nullptr, superclassOf, &base) && !::GetClassInfoExW(instance, superclassOf, &base))
            return 0;
        superProc = base.lpfnWndProc;
        LPCWSTR name = wc.lpszClassName;
        // The copy brings the base's name along, so our own name has to be put back after it.
        cls = base;
        cls.cbSize = sizeof cls;
        cls.lpszClassName = name;
        cls.style &= ~CS_GLOBALCLASS;
    }
    // A class without a name gets one made from the address of its record,
    // unique within the process.
    static wchar_t generated[64][32];
    static int generatedCount = 0;
    if (!cls.lpszClassName) {
        // The names live in static storage, so at most 64 unnamed classes can be registered.
        if (generatedCount >= 64)
            return 0;
        wchar_t* name = generated[generatedCount++];
        swprintf(name, 32, L"Korvelis:%p", static_cast<void*>(this));
        cls.lpszClassName = name;
    }
    cls.lpfnWndProc = startProc;
    cls.hInstance = instance;
    if (cursor && !cls.hCursor)
        cls.hCursor = ::LoadCursorW(nullptr, cursor);

    atom = ::RegisterClassExW(&cls);
    if (!atom && ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS) {
        WNDCLASSEXW existing{};
        existing.cbSize = sizeof existing;
        atom = static_cast<ATOM>(::GetClassInfoExW(instance, cls.lpszClassName, &existing));
    }
    *defaultProc = superProc ? superProc : ::DefWindowProcW;
    return atom;
}
