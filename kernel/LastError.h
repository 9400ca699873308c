#pragma once
// The system's last error as the kernel's 16-bit error code: the code itself
// when it fits, 0xFFFF otherwise.
#include "kernel/Win32Api.h"

#include <cstdint>

inline uint16_t GetLastError16()
{
    const DWORD error = GetLastError();
    return error < 0x10000 ? static_cast<uint16_t>(error) : static_cast<uint16_t>(0xFFFF);
}
