/*
 * Prints, compares and creates 16-byte GUIDs in their on-disk form.
 */
#include "kernel/devices/GptGuid.h"

#include "kernel/base/KernelRandom.h"

#include <cstring>

void FormatGuid(const uint8_t* g, char (&out)[37])
{
    // Byte order of the text: the first three groups are stored backwards.
    static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    static const char digits[] = "0123456789ABCDEF";
    int at = 0;
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits; with the
        // terminator they fill all 37 characters.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out[at++] = '-';
        const uint8_t b = g[order[i]];
        out[at++] = digits[b >> 4];
        out[at++] = digits[b & 15];
    }
    out[at] = 0;
}

bool SameGuid(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 16) == 0; }

void FillRandomGuid(uint8_t* out) { FillPattern(out, 16, 0, 0); }
