#pragma once
// Shared by the files of the host's Win32-like layer; nothing outside
// kernel/posix includes this.
#include "kernel/os/posix/PosixWin32.h"

#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace posixwin {

// UTF-16 to the host's UTF-8 names and back. Bytes that are not UTF-8 come
// back as the units U+DC80-U+DCFF and go out again as the same bytes, so
// every host name survives a listing and a reopen.
std::string ToHostBytes(const char16_t* text, size_t count);
std::u16string FromHostBytes(const char* bytes, size_t count);
void PutUtf16(std::u16string& out, uint32_t codePoint);
// One UTF-8 sequence at s (n bytes left, n > 0): its length, 0 when invalid.
size_t DecodeUtf8(const unsigned char* s, size_t n, uint32_t& codePoint);

// A Windows path as a host path. False (and *error set to a Windows code)
// when the path cannot name anything here. *isDriveRoot tells a drive's own
// folder ("C:\") from the folders inside it.
bool ResolvePath(LPCWSTR path, std::string& hostPath, DWORD& error, bool* isDriveRoot = nullptr);
// The letters that have a folder (bit n = letter n).
DWORD DriveLetterMask();
// The file-system name and flags set for a letter; false when none are.
bool DriveVolumeFacts(char16_t letter, std::u16string& fileSystem, DWORD& flags);

// errno as the Windows code the same failure gives there. For ENOENT the
// answer depends on whether the folder above the path exists (2 or 3).
DWORD ErrorFromErrno(int err, const std::string& hostPath = std::string());
BOOL Fail(DWORD error);
// SetLastError(ErrorFromErrno(err, hostPath)), the folder looked at only
// when the error is asked for.
void SetLastErrorFromErrno(int err, const std::string& hostPath);

// Windows attributes of a host object: folder or archive, read-only when no
// write permission bit is set, hidden for names beginning with a dot, plus
// the hidden and system bits kept in the extended attribute user.DOSATTRIB
// (the form wine and Samba use).
DWORD AttributesOf(const struct stat& st, const std::string& hostPath, const char* name);
bool StoreAttributes(const std::string& hostPath, DWORD attributes);

// A file made new by CreateFileW (no attributes given) and closed has the
// attributes a new file has: no DOS attributes stored and a write bit in
// its mode. Recovery sets every written file's attributes right after the
// close, mostly to archive only; remembering the last such file until any
// path is named again (ResolvePath forgets it) spares that call its two
// system calls. TakeFreshlyClosed answers whether name is that file, and
// forgets it either way.
bool NewFilesAreWritable();
void NoteFreshlyClosed(const std::u16string& name);
void ForgetFreshlyClosed();
bool TakeFreshlyClosed(LPCWSTR name);

// The 8.3 aliases Windows would give the items of a host folder, by host
// name: "Long File Name.txt" gets "LONGFI~1.TXT", ".profile" "PROFIL~1";
// names that already are 8.3 names (in any case) get none. The numbers
// follow the folder's names in sorted order, so a folder keeps its aliases
// from one listing to the next.
std::map<std::string, std::u16string> ShortNameAliases(const std::string& hostFolder);

// Host times as Windows file times (UTC).
FILETIME ToFileTime(int64_t seconds, int64_t nanoseconds);
bool FromFileTime(const FILETIME& ft, struct timespec& ts);
// Creation time: the birth time where the host file system keeps one, else
// the change time. fd < 0 means by path.
FILETIME CreationTimeOf(int fd, const std::string& hostPath, const struct stat& st);

// Handle table: every HANDLE of this layer is a key into it, never a
// pointer, so a stale or made-up handle is refused with error 6.
struct Object {
    virtual ~Object() = default;
};

HANDLE AddObject(std::shared_ptr<Object> object);
std::shared_ptr<Object> FindObject(HANDLE handle);
std::shared_ptr<Object> RemoveObject(HANDLE handle);

template <class T> std::shared_ptr<T> Find(HANDLE handle)
{
    return std::dynamic_pointer_cast<T>(FindObject(handle));
}

} // namespace posixwin
