/*
 * Finds the highest set bit by shifting, and uses it to snap a value onto a power of two within a
 * clamped exponent range.
 */
#include "kernel/base/PowerOfTwo.h"

uint32_t GetHighestSetBit(uint32_t v)
{
    uint32_t bit = 0;
    while (v > 1) {
        v >>= 1;
        ++bit;
    }
    return bit;
}

bool NormalizePowerOfTwo(uint32_t& value, int8_t minExp, int8_t maxExp, int8_t defaultExp, bool round)
{
    // Exponents above 31 would not fit in the value.
    const int lowExp = minExp < 0 ? 0 : (minExp > 31 ? 31 : minExp);
    int highExp = maxExp > 31 ? 31 : maxExp;
    if (highExp < lowExp)
        highExp = lowExp;
    const int defExp = defaultExp < lowExp ? lowExp : (defaultExp > highExp ? highExp : defaultExp);
    const uint32_t lo = 1u << lowExp;
    const uint32_t hi = 1u << highExp;
    const uint32_t def = 1u << defExp;

    if (value < lo) {
        value = round ? lo : def;
        return true;
    }
    if (value > hi) {
        value = round ? hi : def;
        return true;
    }
    const uint32_t e = GetHighestSetBit(value);
    const uint32_t b = 1u << e;
    if (value == b)
        return false;
    if (!round) {
        value = def;
    } else if (static_cast<int>(e) == highExp) {
        value = b;
    } else {
        // Here e is below highExp, so at most 30, and the shift cannot overflow. For 3000, b is
        // 2048 and above is 4096: the distances 952 and 1096 give 2048, while 3072 is a tie and
        // goes up.
        const uint32_t above = b << 1;
        value = (value - b < above - value) ? b : above;
    }
    return true;
}
