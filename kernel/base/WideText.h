#pragma once
// Kernel text is char16_t (UTF-16) on every build. Windows calls take
// wchar_t, which is 16 bits there: these casts are the one place where the
// two meet. On Linux wchar_t is 32 bits, so nothing here exists there.
#ifdef _WIN32
#include <cstddef>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wchar_t must be UTF-16");

inline const wchar_t* AsWide(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }
inline wchar_t* AsWide(char16_t* s) { return reinterpret_cast<wchar_t*>(s); }
inline const char16_t* AsU16(const wchar_t* s) { return reinterpret_cast<const char16_t*>(s); }
inline char16_t* AsU16(wchar_t* s) { return reinterpret_cast<char16_t*>(s); }
#endif
