#pragma once
// The application core keeps text as UTF-16 std::u16string; window code
// talks to Windows in wchar_t, which is the same UTF-16 there.
#include "kernel/base/WideText.h"

#include <string>

inline std::wstring ToWide(const std::u16string& s)
{
    return std::wstring(AsWide(s.c_str()), s.size());
}

inline std::u16string ToU16(const std::wstring& s)
{
    return std::u16string(AsU16(s.c_str()), s.size());
}
