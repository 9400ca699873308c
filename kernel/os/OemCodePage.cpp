/*
 * Converts text between UTF-16 and the system's OEM code page by passing CP_OEMCP to the shared
 * code page routines.
 */
#include "kernel/base/OemCodePage.h"

#include "kernel/os/CodePageText.h"
#include "kernel/os/Kernel32Table.h"

namespace koem {

uint32_t ToWide(const char* s, uint32_t n, char16_t* out, uint32_t outCap)
{
    return codepage::ToWide(CP_OEMCP, s, n, out, outCap);
}

uint32_t ToOem(const char16_t* s, uint32_t n, char* out, uint32_t outCap)
{
    return codepage::FromWide(CP_OEMCP, s, n, out, outCap);
}

} // namespace koem
