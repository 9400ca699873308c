/*
 * Makes names read from a disk usable as one path component. Characters are replaced one for one
 * first, and the device-name test then runs on the result. JoinRecoveryPath cleans only the name
 * and takes the folder as it is.
 */
#include "kernel/volumes/RecoveryNames.h"

#include "kernel/base/AsciiChars.h"

#include <string>

namespace {

bool IsForbidden(char16_t c)
{
    if (c < 0x20)
        return true;
    switch (c) {
    case u'\\': case u'/': case u':': case u'*': case u'?': case u'"': case u'<': case u'>': case u'|':
        return true;
    default:
        return false;
    }
}

bool IsDeviceDigit(char16_t c) { return (c >= u'1' && c <= u'9') || c == 0xB9 || c == 0xB2 || c == 0xB3; }

// The part before the first dot, without trailing blanks, names a device.
bool IsDeviceName(const CKString& name)
{
    uint32_t n = 0;
    while (n < name.GetLength() && name[n] != u'.')
        ++n;
    // Blanks before the dot are ignored, so "con .txt" still counts as CON.
    while (n > 0 && name[n - 1] == u' ')
        --n;
    char16_t base[8] = {};
    // Seven characters, the length of CONOUT$, is the longest device name, which also keeps the
    // copy within base.
    if (n < 3 || n > 7)
        return false;
    for (uint32_t i = 0; i < n; ++i)
        base[i] = UpperAscii(name[i]);
    const std::u16string stem(base, n);
    if (stem == u"CON" || stem == u"PRN" || stem == u"AUX" || stem == u"NUL" || stem == u"CONIN$" ||
        stem == u"CONOUT$")
        return true;
    return n == 4 && (stem.compare(0, 3, u"COM") == 0 || stem.compare(0, 3, u"LPT") == 0) && IsDeviceDigit(base[3]);
}

} // namespace

CKString SafeRecoveryName(const CKString& name)
{
    CKString safe(name);
    const uint32_t n = safe.GetLength();
    if (n == 0)
        return CKString(u"_");
    for (uint32_t i = 0; i < n; ++i)
        if (IsForbidden(safe[i]))
            safe.SetAt(i, u'_');
    // Runs backwards to the first other character: "a. ." becomes "a___".
    for (uint32_t i = n; i > 0 && (safe[i - 1] == u'.' || safe[i - 1] == u' '); --i)
        safe.SetAt(i - 1, u'_');
    // Tested after the replacements, so "con." is already "con_" and gets no prefix.
    if (IsDeviceName(safe))
        safe = u"_" + safe;
    return safe;
}

CKString JoinRecoveryPath(const CKString& folder, const CKString& name)
{
    CKString path(folder);
    if (path.IsEmpty() || path[path.GetLength() - 1] != u'\\')
        path += u"\\";
    return path + SafeRecoveryName(name);
}
