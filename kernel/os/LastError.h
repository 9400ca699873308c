#pragma once
// The system's last error as the kernel's 16-bit error code: the code itself
// when it fits, 0xFFFF otherwise.
#include "kernel/base/ErrorCodes.h"
#include "kernel/os/Win32Api.h"

#include <cstdint>

inline uint16_t GetLastError16()
{
    const DWORD error = GetLastError();
    return error < 0x10000 ? static_cast<uint16_t>(error) : kGeneralFailure;
}

// The code of a call that failed: as GetLastError16, but never 0, so a
// failure the system gave no code for cannot read as success.
inline uint16_t GetFailure16()
{
    const uint16_t error = GetLastError16();
    return error ? error : kGeneralFailure;
}
