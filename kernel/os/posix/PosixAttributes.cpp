// Windows attributes and file times of host objects.
#include "kernel/os/posix/PosixInternal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/xattr.h>

namespace posixwin {
namespace {

// The extended attribute where wine and Samba keep the DOS attributes that
// POSIX has no place for, as text "0x..." in hexadecimal.
const char kDosAttributes[] = "user.DOSATTRIB";
// Read-only is absent here because the mode's write bits carry it. The mask is applied on reading
// and on writing, so other bits in a stored value are ignored.
constexpr DWORD kStoredBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// The span from 1601 to 1970 in units of 100 ns: 11644473600 seconds times 10000000.
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;

DWORD StoredAttributes(const std::string& hostPath)
{
    char text[32] = {};
    // One byte is held back for the terminator. A value longer than 31 bytes makes the call fail,
    // which counts as nothing stored.
    ssize_t n = getxattr(hostPath.c_str(), kDosAttributes, text, sizeof text - 1);
    // The length test also catches -1 (no attribute, or no support for one) and a bare "0x". A
    // stored "0x6" yields hidden and system.
    if (n <= 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return 0;
    text[n] = 0;
    return static_cast<DWORD>(std::strtoul(text + 2, nullptr, 16)) & kStoredBits;
}

} // namespace

DWORD AttributesOf(const struct stat& st, const std::string& hostPath, const char* name)
{
    DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    // One write bit for anyone is enough to count as writable: 0444 is read-only, 0464 is not.
    if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
        a |= FILE_ATTRIBUTE_READONLY;
    if (name && name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
        a |= FILE_ATTRIBUTE_HIDDEN;
    return a | StoredAttributes(hostPath);
}

bool StoreAttributes(const std::string& hostPath, DWORD attributes)
{
    struct stat st;
    if (stat(hostPath.c_str(), &st) != 0)
        return Fail(ErrorFromErrno(errno, hostPath));
    mode_t mode = st.st_mode & 07777;
    // Setting read-only turns 0666 into 0444; clearing it later gives 0644, since only the owner's
    // write bit comes back.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else if (!(mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
        mode |= S_IWUSR;
    if (mode != (st.st_mode & 07777) && chmod(hostPath.c_str(), mode) != 0)
        return Fail(ErrorFromErrno(errno, hostPath));
    // Hidden and system live in the extended attribute; a file system
    // without extended attributes keeps only what the mode bits hold.
    DWORD stored = attributes & kStoredBits;
    if (stored) {
        char text[16];
        int len = std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(stored));
        setxattr(hostPath.c_str(), kDosAttributes, text, static_cast<size_t>(len), 0);
    } else {
        removexattr(hostPath.c_str(), kDosAttributes);
    }
    return true;
}

FILETIME ToFileTime(int64_t seconds, int64_t nanoseconds)
{
    int64_t v = seconds * 10000000 + nanoseconds / 100 + kUnixEpochAsFileTime;
    // Times before 1601 have no FILETIME and become zero.
    if (v < 0)
        v = 0;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(v));
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(v) >> 32);
    return ft;
}

bool FromFileTime(const FILETIME& ft, struct timespec& ts)
{
    uint64_t v = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    if (v >= 0x8000000000000000ULL)
        return false;
    int64_t rel = static_cast<int64_t>(v) - kUnixEpochAsFileTime;
    int64_t sec = rel / 10000000;
    int64_t rem = rel % 10000000;
    // Division truncates toward zero, but tv_nsec must not be negative. One tick before 1970 gives
    // sec 0 and rem -1, corrected to -1 s and 999999900 ns.
    if (rem < 0) {
        rem += 10000000;
        --sec;
    }
    ts.tv_sec = static_cast<time_t>(sec);
    ts.tv_nsec = static_cast<long>(rem * 100);
    return true;
}

FILETIME CreationTimeOf(int fd, const std::string& hostPath, const struct stat& st)
{
    struct statx sx;
    // With a descriptor the empty path makes statx ask about the descriptor itself, so GetFileTime
    // can pass an empty hostPath.
    int r = fd >= 0 ? statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) : statx(AT_FDCWD, hostPath.c_str(), 0, STATX_BTIME, &sx);
    // Success alone is not enough: the mask tells whether the file system supplied a birth time.
    // Otherwise the status change time stands in, and that moves with later changes such as chmod.
    if (r == 0 && (sx.stx_mask & STATX_BTIME))
        return ToFileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    return ToFileTime(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
}

} // namespace posixwin
