#include "kernel/base/CodePageText.h"

#include "kernel/os/Kernel32Table.h"

#include <memory>

static_assert(codepage::kAnsi == CP_ACP && codepage::kOem == CP_OEMCP, "the system's code page numbers");

// Both directions go through the first two entries of the Kernel32 table,
// so the kernel has one way to each code page on every build (the host's
// table answers Latin-1 for ANSI and 850 for OEM). Conversions never use
// best-fit mapping: a name that has no form in the code page must not
// silently turn into another, existing name; such characters become the
// code page's default character ('?').
namespace codepage {
namespace {

constexpr uint32_t kMaxCall = 0x7FFFFFFF;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Bytes needed for the first n units; 0 when the conversion fails.
int BytesFor(UINT page, const char16_t* s, uint32_t n, DWORD& flags)
{
    const sKernel32Table& k32 = Kernel32();
    int need = k32.WideCharToMultiByte(page, flags, AsWide(s), static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    if (need == 0 && flags != 0 && GetLastError() == ERROR_INVALID_FLAGS) {
        // Code pages that know no best-fit flag (and older systems) refuse it.
        flags = 0;
        need = k32.WideCharToMultiByte(page, flags, AsWide(s), static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    }
    return need;
}

} // namespace

uint32_t ToWide(uint32_t page, const char* s, uint32_t n, char16_t* out, uint32_t outCap)
{
    if (n == 0 || outCap == 0)
        return 0;
    if (n > kMaxCall)
        n = kMaxCall;
    const sKernel32Table& k32 = Kernel32();
    const int need = k32.MultiByteToWideChar(page, 0, s, static_cast<int>(n), nullptr, 0);
    if (need <= 0)
        return 0;
    if (static_cast<uint32_t>(need) <= outCap) {
        const int got = k32.MultiByteToWideChar(page, 0, s, static_cast<int>(n), AsWide(out), need);
        return got > 0 ? static_cast<uint32_t>(got) : 0;
    }
    // Only part of it fits: convert all, keep the leading whole characters.
    std::unique_ptr<char16_t[]> all(new char16_t[static_cast<uint32_t>(need)]);
    const int got = k32.MultiByteToWideChar(page, 0, s, static_cast<int>(n), AsWide(all.get()), need);
    if (got <= 0)
        return 0;
    uint32_t keep = static_cast<uint32_t>(got) < outCap ? static_cast<uint32_t>(got) : outCap;
    if (keep > 0 && keep < static_cast<uint32_t>(got) && IsHighSurrogate(all[keep - 1]))
        --keep;
    for (uint32_t i = 0; i < keep; ++i)
        out[i] = all[i];
    return keep;
}

uint32_t FromWide(uint32_t page, const char16_t* s, uint32_t n, char* out, uint32_t outCap)
{
    if (n == 0 || outCap == 0)
        return 0;
    if (n > kMaxCall)
        n = kMaxCall;
    DWORD flags = WC_NO_BEST_FIT_CHARS;
    int need = BytesFor(page, s, n, flags);
    if (need <= 0)
        return 0;
    if (static_cast<uint32_t>(need) > outCap) {
        // Multi-byte code page: find the longest prefix of whole characters
        // that fits (at least one byte per unit, so outCap units bound it).
        uint32_t lo = 0, hi = n < outCap ? n : outCap;
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo + 1) / 2;
            const int m = BytesFor(page, s, mid, flags);
            if (m > 0 && static_cast<uint32_t>(m) <= outCap)
                lo = mid;
            else
                hi = mid - 1;
        }
        n = lo;
        if (n > 0 && IsHighSurrogate(s[n - 1]))
            --n;
        if (n == 0)
            return 0;
        need = BytesFor(page, s, n, flags);
    }
    const int got = Kernel32().WideCharToMultiByte(page, flags, AsWide(s), static_cast<int>(n), out, need,
                                                   nullptr, nullptr);
    return got > 0 ? static_cast<uint32_t>(got) : 0;
}

} // namespace codepage
