#pragma once
// The Windows API as the kernel's OS layer sees it: the real <windows.h> on
// Windows, our own POSIX-backed declarations with the same names, types and
// meaning on the host build. AsWide/AsU16 turn kernel text (char16_t) into
// the API's wide text on both.
#ifdef _WIN32
#include <windows.h>

#include "kernel/base/WideText.h"
#else
#include "kernel/os/posix/PosixWin32.h"

// The host's WCHAR is char16_t already.
inline const WCHAR* AsWide(const char16_t* s) { return s; }
inline WCHAR* AsWide(char16_t* s) { return s; }
inline const char16_t* AsU16(const WCHAR* s) { return s; }
inline char16_t* AsU16(WCHAR* s) { return s; }
#endif
