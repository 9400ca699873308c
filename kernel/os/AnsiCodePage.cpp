/*
 * Converts text between char and UTF-16 by handing the shared code page helpers CP_ACP, the
 * system's active ANSI code page.
 */
#include "kernel/base/AnsiCodePage.h"

#include "kernel/os/CodePageText.h"
#include "kernel/os/Kernel32Table.h"

namespace kansi {

uint32_t ToWide(const char* s, uint32_t n, char16_t* out, uint32_t outCap)
{
    return codepage::ToWide(CP_ACP, s, n, out, outCap);
}

uint32_t ToAnsi(const char16_t* s, uint32_t n, char* out, uint32_t outCap)
{
    return codepage::FromWide(CP_ACP, s, n, out, outCap);
}

} // namespace kansi
