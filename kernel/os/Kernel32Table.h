#pragma once
// The kernel's Kernel32 function table. Every wide-character Kernel32
// function, and every one newer than Windows 2000, is called through it and
// never linked directly, so the executable starts on every system and a
// function the system lacks fails cleanly instead: error 1 (invalid
// function) and 0, or an invalid handle where the function returns one.
// Entries are typed from the real declarations; their order is fixed.
//
// On the host build the entries are the functions of the POSIX layer
// (kernel/posix), which carry the same names and meaning.
#include "kernel/os/Win32Api.h"

// X(name, alwaysLookedUp): the entries in table order. The first two are
// taken from the system on every platform, the others only on the NT family.
#define KERNEL32_TABLE_ENTRIES(X)                                                                                    \
    X(WideCharToMultiByte, true)                                                                                     \
    X(MultiByteToWideChar, true)                                                                                     \
    X(GetNativeSystemInfo, false)                                                                                    \
    X(GetDriveTypeW, false)                                                                                          \
    X(GetVolumeInformationW, false)                                                                                  \
    X(GetDiskFreeSpaceW, false)                                                                                      \
    X(GetDiskFreeSpaceExW, false)                                                                                    \
    X(SetVolumeLabelW, false)                                                                                        \
    X(FindFirstVolumeW, false)                                                                                       \
    X(FindNextVolumeW, false)                                                                                        \
    X(FindVolumeClose, false)                                                                                        \
    X(GetVolumeNameForVolumeMountPointW, false)                                                                      \
    X(SetVolumeMountPointW, false)                                                                                   \
    X(DeleteVolumeMountPointW, false)                                                                                \
    X(QueryDosDeviceW, false)                                                                                        \
    X(DefineDosDeviceW, false)                                                                                       \
    X(CreateDirectoryW, false)                                                                                       \
    X(CreateFileW, false)                                                                                            \
    X(GetFileSizeEx, false)                                                                                          \
    X(SetFilePointerEx, false)                                                                                       \
    X(SetFileAttributesW, false)                                                                                     \
    X(MoveFileW, false)                                                                                              \
    X(FindFirstFileW, false)                                                                                         \
    X(FindNextFileW, false)                                                                                          \
    X(DeleteFileW, false)

struct sKernel32Table {
#define KERNEL32_TABLE_MEMBER(name, always) decltype(&::name) name;
    KERNEL32_TABLE_ENTRIES(KERNEL32_TABLE_MEMBER)
#undef KERNEL32_TABLE_MEMBER
};

// The table, filled on first use for the running system; the platform
// object fills it again from its constructor with the family it detected.
const sKernel32Table& Kernel32();

// Takes each entry from Kernel32 when it is always looked up or the system
// is of the NT family and has it; every other entry gets its fallback.
void FillKernel32Table(bool windowsNt);

// The table of a system that has none of the functions: the conversions
// pass only characters below 128, everything else fails cleanly.
const sKernel32Table& Kernel32Fallbacks();
