// Volume facts and system information in the host's Win32-like layer. The
// volume-management functions have no host meaning and fail with error 1,
// as on a system that lacks them.
#include "kernel/os/posix/PosixInternal.h"

#include <cerrno>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace posixwin {
namespace {

// "X:\" (or "X:/", or "X:"): the host folder of that drive letter.
bool DriveRootFolder(LPCWSTR root, std::string& folder, DWORD& error, bool needSeparator)
{
    // The tests run left to right and stop at the first mismatch, so a short string is not read
    // past its terminator. Anything after the separator is refused, so "C:\dir" fails here.
    if (!root || !((root[0] >= u'A' && root[0] <= u'Z') || (root[0] >= u'a' && root[0] <= u'z')) || root[1] != u':' ||
        (root[2] && !((root[2] == u'\\' || root[2] == u'/') && !root[3])) || (needSeparator && !root[2])) {
        error = ERROR_INVALID_NAME;
        return false;
    }
    // Rebuilds the root with a backslash, so that all three accepted spellings reach ResolvePath
    // in one form.
    const char16_t drive[4] = {root[0], u':', u'\\', 0};
    bool driveRoot = false;
    return ResolvePath(drive, folder, error, &driveRoot);
}

// Copies with the terminator; size counts char16_t units, so "NTFS" needs 5. A null out means the
// caller doesn't want the text and counts as success. A buffer that is too small is left
// unwritten.
bool CopyText(const char16_t* text, LPWSTR out, DWORD size)
{
    DWORD n = 0;
    while (text[n])
        ++n;
    if (!out)
        return true;
    if (n + 1 > size)
        return false;
    for (DWORD i = 0; i <= n; ++i)
        out[i] = text[i];
    return true;
}

const char16_t* FileSystemName(const struct statfs& fs)
{
    switch (static_cast<uint64_t>(fs.f_type)) {
    case 0x5346544E: // ntfs
    case 0x7366746E: // ntfs3
        return u"NTFS";
    case 0x4D44: // msdos / vfat
        return u"FAT";
    case 0x9660:
        return u"CDFS";
    case 0x15013346:
        return u"UDF";
    default:
        return u"POSIX";
    }
}

// Shared result of the volume calls that fail with error 1. Callers that return a handle or a
// count call it for the error and then return their own failure value.
BOOL Unsupported() { return Fail(ERROR_INVALID_FUNCTION); }

} // namespace
} // namespace posixwin

using namespace posixwin;

UINT GetDriveTypeW(LPCWSTR root)
{
    // A null root is answered without any lookup. For other roots the error from DriveRootFolder
    // is dropped, since the return value alone carries the answer.
    if (!root)
        return DRIVE_FIXED;
    std::string folder;
    DWORD error = 0;
    struct stat st;
    if (!DriveRootFolder(root, folder, error, false) || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return DRIVE_NO_ROOT_DIR;
    return DRIVE_FIXED;
}

// The root must end in a separator here, unlike in GetDriveTypeW, so "C:" fails with
// ERROR_INVALID_NAME, and so does a null root. Each output pointer may be null.
BOOL GetVolumeInformationW(LPCWSTR root, LPWSTR label, DWORD labelSize, LPDWORD serial, LPDWORD maxComponent,
                           LPDWORD flags, LPWSTR fileSystem, DWORD fileSystemSize)
{
    std::string folder;
    DWORD error = 0;
    if (!DriveRootFolder(root, folder, error, true))
        return Fail(error);
    struct statfs fs;
    struct stat st;
    if (statfs(folder.c_str(), &fs) != 0 || stat(folder.c_str(), &st) != 0)
        return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    // Facts set for the drive letter take the place of both the host's file-system name and the
    // default flags, so the two always come from the same source.
    std::u16string setName;
    DWORD setFlags = 0;
    const bool set = DriveVolumeFacts(root[0], setName, setFlags);
    // The label is always empty, yet a non-null label buffer still needs room for the terminator.
    // The label may already be written when the file-system name turns out not to fit.
    if (!CopyText(u"", label, labelSize) ||
        !CopyText(set ? setName.c_str() : FileSystemName(fs), fileSystem, fileSystemSize))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    // Folds the upper half of the device number into the lower, so both halves affect the 32-bit
    // serial.
    if (serial)
        *serial = static_cast<DWORD>(st.st_dev ^ (st.st_dev >> 32));
    if (maxComponent)
        *maxComponent = static_cast<DWORD>(fs.f_namelen);
    if (flags)
        *flags = set ? setFlags : FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
    return TRUE;
}

BOOL GetDiskFreeSpaceW(LPCWSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector, LPDWORD freeClusters,
                       LPDWORD totalClusters)
{
    // A null root means the current folder. A root that is given must end in a separator.
    std::string folder = ".";
    DWORD error = 0;
    if (root && !DriveRootFolder(root, folder, error, true))
        return Fail(error);
    struct statvfs vs;
    if (statvfs(folder.c_str(), &vs) != 0)
        return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    // Sectors are reported as 512 bytes whatever the host uses, and the fragment size becomes the
    // cluster. A 4096-byte fragment gives 8 sectors per cluster, and one below 512 gives 1.
    const uint64_t perCluster = vs.f_frsize >= 512 ? vs.f_frsize / 512 : 1;
    const uint64_t clusterBytes = perCluster * 512;
    // Counts that don't fit a DWORD stick at the maximum instead of wrapping to a small number.
    // With 4096-byte clusters that happens from 16 TiB.
    auto clamp = [](uint64_t v) { return static_cast<DWORD>(v > 0xFFFFFFFFu ? 0xFFFFFFFFu : v); };
    if (sectorsPerCluster)
        *sectorsPerCluster = static_cast<DWORD>(perCluster);
    if (bytesPerSector)
        *bytesPerSector = 512;
    // Goes through bytes, because fragment and cluster differ in size when the fragment is smaller
    // than 512 bytes.
    if (freeClusters)
        *freeClusters = clamp(static_cast<uint64_t>(vs.f_bavail) * vs.f_frsize / clusterBytes);
    if (totalClusters)
        *totalClusters = clamp(static_cast<uint64_t>(vs.f_blocks) * vs.f_frsize / clusterBytes);
    return TRUE;
}

// Takes a path through ResolvePath, not just a drive root, and reports 64-bit byte counts without
// clamping.
BOOL GetDiskFreeSpaceExW(LPCWSTR path, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total, PULARGE_INTEGER totalFree)
{
    std::string folder = ".";
    DWORD error = 0;
    if (path && !ResolvePath(path, folder, error))
        return Fail(error);
    struct statvfs vs;
    if (statvfs(folder.c_str(), &vs) != 0)
        return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    // f_bavail leaves out blocks reserved for privileged users, while totalFree below uses
    // f_bfree, which includes them. The two can therefore differ.
    if (freeToCaller)
        freeToCaller->QuadPart = static_cast<uint64_t>(vs.f_bavail) * vs.f_frsize;
    if (total)
        total->QuadPart = static_cast<uint64_t>(vs.f_blocks) * vs.f_frsize;
    if (totalFree)
        totalFree->QuadPart = static_cast<uint64_t>(vs.f_bfree) * vs.f_frsize;
    return TRUE;
}

BOOL SetVolumeLabelW(LPCWSTR, LPCWSTR) { return Unsupported(); }

HANDLE FindFirstVolumeW(LPWSTR, DWORD)
{
    // Failure must be INVALID_HANDLE_VALUE here, as a FALSE would read as a null handle.
    Unsupported();
    return INVALID_HANDLE_VALUE;
}

BOOL FindNextVolumeW(HANDLE, LPWSTR, DWORD) { return Unsupported(); }
BOOL FindVolumeClose(HANDLE) { return Unsupported(); }
BOOL GetVolumeNameForVolumeMountPointW(LPCWSTR, LPWSTR, DWORD) { return Unsupported(); }
BOOL SetVolumeMountPointW(LPCWSTR, LPCWSTR) { return Unsupported(); }
BOOL DeleteVolumeMountPointW(LPCWSTR) { return Unsupported(); }

DWORD QueryDosDeviceW(LPCWSTR, LPWSTR, DWORD)
{
    Unsupported();
    return 0;
}

BOOL DefineDosDeviceW(DWORD, LPCWSTR, LPCWSTR) { return Unsupported(); }

void GetSystemInfo(LPSYSTEM_INFO info)
{
    *info = SYSTEM_INFO();
#if defined(__x86_64__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    info->dwProcessorType = 8664;
#elif defined(__i386__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    info->dwProcessorType = 586;
#else
    info->wProcessorArchitecture = 0xFFFF; // unknown
#endif
    // sysconf returns -1 on failure, hence the fallbacks to 4096 bytes and one processor below.
    long page = sysconf(_SC_PAGESIZE);
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
    info->dwNumberOfProcessors = cpus > 0 ? static_cast<DWORD>(cpus) : 1;
    // One bit per processor, so 8 give 0xFF. Shifting by the full width of the type is undefined,
    // so that many processors or more take the all-ones branch.
    info->dwActiveProcessorMask = info->dwNumberOfProcessors >= 8 * sizeof(DWORD_PTR)
                                      ? ~static_cast<DWORD_PTR>(0)
                                      : (static_cast<DWORD_PTR>(1) << info->dwNumberOfProcessors) - 1;
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x10000));
    // Clears the top bit and the low 16 bits, which gives 0x7FFF0000 with 32-bit pointers.
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(~static_cast<uintptr_t>(0) >> 17 << 16);
    info->dwAllocationGranularity = 65536;
    info->wProcessorLevel = 6;
}

void GetNativeSystemInfo(LPSYSTEM_INFO info) { GetSystemInfo(info); }
