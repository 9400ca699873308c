// Files, folders and their times in the host's Win32-like layer.
#include "kernel/os/posix/PosixInternal.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace posixwin {
namespace {

struct FileObject : Object {
    int fd = -1;
    bool folder = false;
    bool canRead = false;
    bool canWrite = false;
    // A regular file (known at the open): its file pointer may live here
    // alone, and its transfers go to where it points by position.
    bool regular = false;
    // Where a positioned transfer or a seek left the file pointer, not yet
    // given to the descriptor (-1: the descriptor's own position holds).
    // Set only when something uses the position: a seek per transfer would
    // double the system calls of every positioned read, and a file made,
    // sized and written from its start would need three seeks.
    std::atomic<int64_t> pendingPosition{-1};
    // The name of a file this handle made with the attributes of a new
    // file; given to NoteFreshlyClosed when the handle closes it.
    std::u16string freshName;
    ~FileObject() override
    {
        if (fd >= 0)
            close(fd);
    }
};

// The attributes a new file lacks and this layer keeps for it (in the mode
// and the extended attribute); every other bit leaves a host file as it is.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
constexpr DWORD kReadAccess = GENERIC_READ | GENERIC_ALL | FILE_READ_DATA;
constexpr DWORD kWriteAccess = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA;

// Gives the descriptor the position a positioned transfer left, before
// anything that uses or reports the position.
void SettlePosition(FileObject& f)
{
    const int64_t at = f.pendingPosition.exchange(-1);
    if (at >= 0)
        lseek(f.fd, static_cast<off_t>(at), SEEK_SET);
}

bool IsWritableMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

std::shared_ptr<FileObject> FileOf(HANDLE h)
{
    std::shared_ptr<FileObject> f = Find<FileObject>(h);
    if (!f)
        SetLastError(ERROR_INVALID_HANDLE);
    return f;
}

std::string ResolvedOrFail(LPCWSTR path, bool& ok, bool* isDriveRoot = nullptr)
{
    std::string host;
    DWORD error = 0;
    ok = ResolvePath(path, host, error, isDriveRoot);
    if (!ok)
        SetLastError(error);
    return host;
}

// The open file of a handle and its status; null with the error set.
std::shared_ptr<FileObject> FileWithStatus(HANDLE h, struct stat& st)
{
    std::shared_ptr<FileObject> f = FileOf(h);
    if (f && fstat(f->fd, &st) != 0) {
        SetLastError(ErrorFromErrno(errno));
        f.reset();
    }
    return f;
}

} // namespace
} // namespace posixwin

using namespace posixwin;

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD /*share*/, LPSECURITY_ATTRIBUTES /*security*/, DWORD creation,
                   DWORD flagsAndAttributes, HANDLE /*templateFile*/)
{
    bool ok = false;
    std::string host = ResolvedOrFail(name, ok);
    if (!ok)
        return INVALID_HANDLE_VALUE;
    if (creation < CREATE_NEW || creation > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const bool wantRead = (access & kReadAccess) != 0;
    const bool wantWrite = (access & kWriteAccess) != 0;

    // A new name needs no look first: the exclusive open itself fails on
    // anything already there.
    struct stat st;
    const bool existed = creation != CREATE_NEW && stat(host.c_str(), &st) == 0;
    auto f = std::make_shared<FileObject>();
    if (existed && creation == CREATE_NEW) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    if (existed && S_ISDIR(st.st_mode)) {
        // Folders open only with backup semantics, and only to reach their
        // times and attributes.
        if (!(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) || creation == CREATE_ALWAYS ||
            creation == TRUNCATE_EXISTING) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        f->fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        f->folder = true;
    } else {
        // A read-only file refuses writing, also to a user whom POSIX lets
        // through (root).
        if (existed && wantWrite && !IsWritableMode(st.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        if (creation == TRUNCATE_EXISTING && !wantWrite) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        int flags = O_CLOEXEC | (wantWrite ? (wantRead ? O_RDWR : O_WRONLY) : O_RDONLY);
        if (creation == CREATE_NEW)
            flags |= O_CREAT | O_EXCL;
        else if (creation == CREATE_ALWAYS)
            flags |= O_CREAT | O_TRUNC;
        else if (creation == OPEN_ALWAYS)
            flags |= O_CREAT;
        else if (creation == TRUNCATE_EXISTING)
            flags |= O_TRUNC;
        f->fd = open(host.c_str(), flags, 0666);
        f->canRead = wantRead;
        f->canWrite = wantWrite;
        // Only a new name was made here by the open; else the look above
        // told what it is.
        f->regular = existed ? S_ISREG(st.st_mode) : (flags & O_CREAT) != 0;
    }
    if (f->fd < 0) {
        SetLastError(errno == EEXIST && creation == CREATE_NEW ? ERROR_FILE_EXISTS : ErrorFromErrno(errno, host));
        return INVALID_HANDLE_VALUE;
    }
    if (!existed && (flagsAndAttributes & kKeptAttributes))
        StoreAttributes(host, flagsAndAttributes & kKeptAttributes);
    else if (creation == CREATE_NEW && NewFilesAreWritable())
        f->freshName = name;
    SetLastError(existed && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return AddObject(f);
}

namespace {

// Reads or writes count bytes, at the OVERLAPPED offset when one is given
// (pread/pwrite: the handle's shared position is not used, so threads on
// one handle never land at each other's offsets), else at the position.
BOOL Transfer(HANDLE file, char* buffer, DWORD count, LPDWORD transferred, LPOVERLAPPED overlapped, bool write)
{
    if (transferred)
        *transferred = 0;
    std::shared_ptr<FileObject> f = FileOf(file);
    if (!f)
        return FALSE;
    if (f->folder)
        return Fail(ERROR_INVALID_FUNCTION);
    if (!(write ? f->canWrite : f->canRead))
        return Fail(ERROR_ACCESS_DENIED);
    // A regular file's pointer left here is used where it stands and stays
    // here: no seek to give it to the descriptor first.
    const bool positioned = overlapped != nullptr || (f->regular && f->pendingPosition.load() >= 0);
    off_t start = 0;
    if (overlapped)
        start = static_cast<off_t>((static_cast<uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset);
    else if (positioned)
        start = static_cast<off_t>(f->pendingPosition.load());
    else
        SettlePosition(*f);
    DWORD done = 0;
    while (done < count) {
        ssize_t n;
        if (write)
            n = positioned ? pwrite(f->fd, buffer + done, count - done, start + done)
                           : ::write(f->fd, buffer + done, count - done);
        else
            n = positioned ? pread(f->fd, buffer + done, count - done, start + done)
                           : ::read(f->fd, buffer + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n == 0 && write)) {
            if (transferred)
                *transferred = done;
            if (positioned && !overlapped)
                f->pendingPosition.store(static_cast<int64_t>(start + done));
            return Fail(n < 0 ? ErrorFromErrno(errno) : ERROR_DISK_FULL);
        }
        if (n == 0)
            break; // end of file
        done += static_cast<DWORD>(n);
    }
    if (transferred)
        *transferred = done;
    if (positioned && !overlapped)
        f->pendingPosition.store(static_cast<int64_t>(start + done));
    if (overlapped) {
        overlapped->Internal = 0;
        overlapped->InternalHigh = done;
        // As on Windows, a positioned transfer on a synchronous handle leaves
        // the file pointer behind the data; nothing may rely on it while
        // other threads use the same handle.
        f->pendingPosition.store(static_cast<int64_t>(start + done));
        if (!write && done == 0 && count > 0)
            return Fail(ERROR_HANDLE_EOF);
    }
    return TRUE;
}

} // namespace

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD bytesRead, LPOVERLAPPED overlapped)
{
    return Transfer(file, static_cast<char*>(buffer), toRead, bytesRead, overlapped, false);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped)
{
    // Transfer only reads from the buffer when writing.
    return Transfer(file, static_cast<char*>(const_cast<void*>(buffer)), toWrite, written, overlapped, true);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method)
{
    std::shared_ptr<FileObject> f = FileOf(file);
    if (!f)
        return FALSE;
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
    if (whence < 0)
        return Fail(ERROR_INVALID_PARAMETER);
    // A new position from the start or end replaces any left behind.
    int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = f->regular ? f->pendingPosition.load() : -1;
        if (base < 0) {
            SettlePosition(*f);
            base = lseek(f->fd, 0, SEEK_CUR);
        }
    } else if (whence == SEEK_END) {
        struct stat st;
        base = fstat(f->fd, &st) == 0 ? st.st_size : -1;
    }
    if (base < 0)
        return Fail(ErrorFromErrno(errno));
    // Overflow-safe: a target below zero is the Windows negative-seek error.
    int64_t target;
    if (__builtin_add_overflow(base, distance.QuadPart, &target) || target < 0)
        return Fail(ERROR_NEGATIVE_SEEK);
    if (f->regular) {
        // Any place in a regular file is a place for its pointer: kept here
        // until something needs the descriptor's.
        f->pendingPosition.store(target);
        if (newPosition)
            newPosition->QuadPart = target;
        return TRUE;
    }
    f->pendingPosition.store(-1);
    off_t r = lseek(f->fd, static_cast<off_t>(target), SEEK_SET);
    if (r < 0)
        return Fail(ErrorFromErrno(errno));
    if (newPosition)
        newPosition->QuadPart = r;
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size)
{
    struct stat st;
    std::shared_ptr<FileObject> f = FileWithStatus(file, st);
    if (!f)
        return FALSE;
    if (S_ISBLK(st.st_mode)) {
        // A block device's size is where its end lies; the position is put
        // back for callers that use it.
        SettlePosition(*f);
        const off_t at = lseek(f->fd, 0, SEEK_CUR);
        const off_t end = lseek(f->fd, 0, SEEK_END);
        if (at >= 0)
            lseek(f->fd, at, SEEK_SET);
        if (end < 0)
            return Fail(ErrorFromErrno(errno));
        size->QuadPart = end;
        return TRUE;
    }
    size->QuadPart = S_ISDIR(st.st_mode) ? 0 : st.st_size;
    return TRUE;
}

BOOL SetEndOfFile(HANDLE file)
{
    std::shared_ptr<FileObject> f = FileOf(file);
    if (!f)
        return FALSE;
    if (!f->canWrite)
        return Fail(ERROR_ACCESS_DENIED);
    off_t pos = f->regular ? static_cast<off_t>(f->pendingPosition.load()) : -1;
    if (pos < 0) {
        SettlePosition(*f);
        pos = lseek(f->fd, 0, SEEK_CUR);
    }
    if (pos < 0 || ftruncate(f->fd, pos) != 0)
        return Fail(ErrorFromErrno(errno));
    return TRUE;
}

BOOL CloseHandle(HANDLE object)
{
    if (!Find<FileObject>(object))
        return Fail(ERROR_INVALID_HANDLE);
    std::shared_ptr<Object> o = RemoveObject(object);
    if (!o)
        return Fail(ERROR_INVALID_HANDLE);
    auto f = std::static_pointer_cast<FileObject>(std::move(o));
    // The descriptor goes now unless another thread is still inside a call
    // on this handle; then it goes when that call returns.
    if (f.use_count() == 1 && f->fd >= 0) {
        int fd = f->fd;
        f->fd = -1;
        if (close(fd) != 0 && errno != EINTR)
            return Fail(ErrorFromErrno(errno));
        if (!f->freshName.empty())
            NoteFreshlyClosed(f->freshName);
    }
    return TRUE;
}

BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite)
{
    struct stat st;
    std::shared_ptr<FileObject> f = FileWithStatus(file, st);
    if (!f)
        return FALSE;
    if (creation)
        *creation = CreationTimeOf(f->fd, std::string(), st);
    if (lastAccess)
        *lastAccess = ToFileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    if (lastWrite)
        *lastWrite = ToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite)
{
    std::shared_ptr<FileObject> f = FileOf(file);
    if (!f)
        return FALSE;
    // POSIX keeps no settable creation time; it is accepted and left as the
    // host has it. A zero time means "leave unchanged", as on Windows.
    (void)creation;
    struct timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    const FILETIME* given[2] = {lastAccess, lastWrite};
    for (int i = 0; i < 2; ++i) {
        if (!given[i] || (given[i]->dwLowDateTime == 0 && given[i]->dwHighDateTime == 0))
            continue;
        if (!FromFileTime(*given[i], times[i]))
            return Fail(ERROR_INVALID_PARAMETER);
    }
    if (futimens(f->fd, times) != 0)
        return Fail(ErrorFromErrno(errno));
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES /*security*/)
{
    bool ok = false;
    std::string host = ResolvedOrFail(path, ok);
    if (!ok)
        return FALSE;
    if (mkdir(host.c_str(), 0777) != 0)
        return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(errno, host));
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR path)
{
    bool ok = false;
    std::string host = ResolvedOrFail(path, ok);
    if (!ok)
        return FALSE;
    struct stat st;
    if (lstat(host.c_str(), &st) != 0)
        return Fail(ErrorFromErrno(errno, host));
    // Folders are not files, and read-only files are protected, as on Windows.
    if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && !IsWritableMode(st.st_mode)))
        return Fail(ERROR_ACCESS_DENIED);
    if (unlink(host.c_str()) != 0)
        return Fail(ErrorFromErrno(errno, host));
    return TRUE;
}

BOOL MoveFileW(LPCWSTR from, LPCWSTR to)
{
    bool ok = false;
    std::string src = ResolvedOrFail(from, ok);
    if (!ok)
        return FALSE;
    std::string dst = ResolvedOrFail(to, ok);
    if (!ok)
        return FALSE;
    struct stat st;
    if (lstat(src.c_str(), &st) != 0)
        return Fail(ErrorFromErrno(errno, src));
    if (lstat(dst.c_str(), &st) == 0)
        return Fail(ERROR_ALREADY_EXISTS);
    if (rename(src.c_str(), dst.c_str()) != 0)
        return Fail(ErrorFromErrno(errno, dst));
    return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR path)
{
    bool ok = false;
    bool root = false;
    std::string host = ResolvedOrFail(path, ok, &root);
    if (!ok)
        return INVALID_FILE_ATTRIBUTES;
    // A link answers for what it points to; a dangling one for itself.
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) {
        SetLastErrorFromErrno(errno, host);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat target;
    if (S_ISLNK(st.st_mode) && stat(host.c_str(), &target) == 0)
        st = target;
    size_t slash = host.find_last_of('/');
    const char* name = root ? "" : host.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    return AttributesOf(st, host, name);
}

BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes)
{
    // Nothing to change on a file just made and closed, unless it is to be
    // read-only, hidden or system.
    if (!(attributes & kKeptAttributes) && TakeFreshlyClosed(path))
        return TRUE;
    bool ok = false;
    std::string host = ResolvedOrFail(path, ok);
    if (!ok)
        return FALSE;
    return StoreAttributes(host, attributes) ? TRUE : FALSE;
}
