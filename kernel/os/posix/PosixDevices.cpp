// Device control, drive letters, the error mode and sleeping in the host's
// Win32-like layer. The host has no raw devices; a device map stands in
// for them above this layer.
#include "kernel/os/posix/PosixInternal.h"

#include <atomic>
#include <cerrno>
#include <ctime>

using namespace posixwin;

BOOL DeviceIoControl(HANDLE device, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD returned, LPOVERLAPPED)
{
    if (returned)
        *returned = 0;
    if (!FindObject(device))
        return Fail(ERROR_INVALID_HANDLE);
    // Files and folders answer no control code, as on Windows.
    return Fail(ERROR_INVALID_FUNCTION);
}

DWORD GetLogicalDrives() { return DriveLetterMask(); }

UINT SetErrorMode(UINT mode)
{
    static std::atomic<UINT> current{0};
    return current.exchange(mode);
}

void Sleep(DWORD milliseconds)
{
    struct timespec left;
    left.tv_sec = milliseconds / 1000;
    left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
