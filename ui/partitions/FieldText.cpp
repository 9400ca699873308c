/*
 * Reads typed digits into a number and tests it against a field's width; a refused number leaves
 * the output untouched.
 */
#include "ui/partitions/FieldText.h"

bool ParseDecimalText(const std::string& text, uint64_t& value)
{
    const size_t end = text.size() < 64 ? text.size() : 64;
    size_t i = 0;
    while (i < end && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    uint64_t v = 0;
    for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i) {
        const unsigned d = static_cast<unsigned>(text[i] - '0');
        // Tested before multiplying: after 1844674407370955161 a 5 still fits, a 6 does not.
        if (v > (UINT64_MAX - d) / 10)
            return false;
        v = v * 10 + d;
    }
    value = v;
    return true;
}

bool FitsWidth(uint64_t value, int32_t bytes)
{
    if (bytes >= 8)
        return true;
    if (bytes <= 0)
        return value == 0;
    return value <= (UINT64_C(1) << (8 * bytes)) - 1;
}
