/*
 * Reads campaign numbers from environment variables.
 */
#include "tests/support/FuzzEnv.h"

#include <cstdlib>

namespace kvtest {

uint32_t FuzzNumber(const char* variable, uint32_t fallback)
{
    const char* text = std::getenv(variable);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    // The whole text has to be a number from 1 to UINT32_MAX: 12x, 0 and 4294967296 all give the
    // fallback.
    return *end == 0 && v > 0 && v <= UINT32_MAX ? static_cast<uint32_t>(v) : fallback;
}

} // namespace kvtest
