// The host build has no shell: sizes in the shell's style, no associations,
// no themes.
#include "app/ExternalLib.h"

#include "app/TextConvert.h"

#include <cinttypes>
#include <cstdio>

CExternalLib::CExternalLib() = default;
CExternalLib::~CExternalLib() = default;

void CExternalLib::FormatByteSize(int64_t bytes, std::u16string& text, bool force) const
{
    text.clear();
    // Zero gives an empty text, or "0 bytes" when forced.
    if (bytes == 0 && !force)
        return;
    static const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    char buf[64];
    if (bytes < 1024) {
        std::snprintf(buf, sizeof buf, "%" PRId64 " bytes", bytes);
    } else {
        double v = static_cast<double>(bytes) / 1024.0;
        int unit = 0;
        // The limit of 5 keeps the index inside the six units. 1536 bytes need no turn and give
        // "1.50 KB"; 1048576 start at 1024.0 and take one turn to "1.00 MB".
        while (v >= 1024.0 && unit < 5) {
            v /= 1024.0;
            ++unit;
        }
        std::snprintf(buf, sizeof buf, "%.2f %s", v, kUnits[unit]);
    }
    text = U16FromAscii(buf);
}

int32_t CExternalLib::QueryAssociation(uint32_t, const std::u16string&, char16_t*, uint32_t*) const
{
    // Negative, so it reads as a failed HRESULT; the buffer and length stay untouched.
    return -1;
}

void FormatTimeInterval(uint32_t milliseconds, std::u16string& text)
{
    char buf[32];
    // Whole seconds, rounded down: 1999 ms give "1 sec".
    std::snprintf(buf, sizeof buf, "%u sec", milliseconds / 1000);
    text = U16FromAscii(buf);
}
