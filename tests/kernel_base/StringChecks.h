#pragma once
// Helpers shared by the kernel string tests.
#include "kernel/base/CKString.h"

#include <gtest/gtest.h>

#include <string>

namespace kvtest {

inline std::u16string Text(const CKString& s) { return std::u16string(s.c_str(), s.GetLength()); }

// For failure messages: the text with every unit outside printable ASCII as '~'.
inline std::string Shown(const char16_t* s)
{
    std::string r;
    for (; s != nullptr && *s != 0; ++s)
        r += (*s >= 0x20 && *s < 0x7F) ? static_cast<char>(*s) : '~';
    return r;
}

// The rules every caller may rely on after any public operation.
inline void ExpectSound(const CKString& s)
{
    EXPECT_LE(s.GetLength(), CKString::kMaxLength);
    EXPECT_GT(s.GetCapacity(), s.GetLength());
    EXPECT_EQ(s.GetCapacity() % 16, 0);
    EXPECT_EQ(s.c_str()[s.GetLength()], 0);
}

} // namespace kvtest
