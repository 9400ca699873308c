// Last error and errno translation of the host's Win32-like layer.
#include "kernel/os/posix/PosixInternal.h"

#include <cerrno>

namespace {
thread_local DWORD lastError = 0;
// A missing item whose folder has not been looked at yet: whether that is
// error 2 or 3 is settled when the error is asked for. Most callers only
// want to know that the item is not there, and save that look.
thread_local std::string missingItem;
} // namespace

DWORD GetLastError()
{
    if (!missingItem.empty()) {
        lastError = posixwin::ErrorFromErrno(ENOENT, missingItem);
        missingItem.clear();
    }
    return lastError;
}

void SetLastError(DWORD error)
{
    missingItem.clear();
    lastError = error;
}

namespace posixwin {

BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

void SetLastErrorFromErrno(int err, const std::string& hostPath)
{
    if (err != ENOENT || hostPath.empty()) {
        SetLastError(ErrorFromErrno(err, hostPath));
        return;
    }
    lastError = ERROR_FILE_NOT_FOUND;
    missingItem.assign(hostPath);
}

DWORD ErrorFromErrno(int err, const std::string& hostPath)
{
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT: {
        // Windows tells a missing file in an existing folder (2) from a
        // missing folder on the way (3).
        if (hostPath.empty())
            return ERROR_FILE_NOT_FOUND;
        size_t slash = hostPath.find_last_of('/');
        std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : hostPath.substr(0, slash));
        struct stat st;
        if (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return ERROR_FILE_NOT_FOUND;
        return ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
    case ETXTBSY:
        return ERROR_BUSY;
    case EIO:
        return ERROR_IO_DEVICE;
    case ENOTSUP:
        return ERROR_NOT_SUPPORTED;
    case EINVAL:
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

} // namespace posixwin
