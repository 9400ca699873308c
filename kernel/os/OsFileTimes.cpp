// The OS file wrappers that write or read times.
#include "kernel/os/Kernel32Table.h"
#include "kernel/os/LastError.h"
#include "kernel/os/OsFiles.h"
#include "kernel/os/OsTime.h"

namespace {

// The three times as the system takes them; a time that cannot be converted
// stays null, so the system leaves that time as it is.
struct FileTimes {
    FILETIME values[3];
    // These point into this object's own values, so a copied FileTimes would still refer to the
    // original.
    const FILETIME* given[3] = {nullptr, nullptr, nullptr};

    FileTimes(const CKDateTime& created, const CKDateTime& accessed, const CKDateTime& modified)
    {
        const CKDateTime* times[3] = {&created, &accessed, &modified};
        for (int i = 0; i < 3; ++i)
            if (LocalDateTimeToFileTime(*times[i], values[i]))
                given[i] = &values[i];
    }

    bool ApplyTo(HANDLE handle) const { return SetFileTime(handle, given[0], given[1], given[2]) != FALSE; }
};

// The attributes a closed file may receive; hidden is never set this way.
constexpr uint32_t kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                         FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

} // namespace

uint16_t OsCreateFolder(const CKString& path, const CKDateTime& created, const CKDateTime& accessed,
                        const CKDateTime& modified)
{
    const sKernel32Table& k32 = Kernel32();
    // An existing folder fails here, before its times could be touched.
    if (!k32.CreateDirectoryW(AsWide(path.c_str()), nullptr))
        return GetFailure16();
    // Windows gives out a handle to a folder only with FILE_FLAG_BACKUP_SEMANTICS; write access is
    // needed to set the times.
    HANDLE folder = k32.CreateFileW(AsWide(path.c_str()), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return GetFailure16();
    const bool timesSet = FileTimes(created, accessed, modified).ApplyTo(folder);
    // The code is fetched before CloseHandle, which could change the last error.
    const uint16_t timeError = timesSet ? 0 : GetFailure16();
    if (!CloseHandle(folder))
        return GetFailure16();
    return timeError;
}

uint16_t OsGetFileTime(OsHandle handle, CKDateTime& modified)
{
    FILETIME lastWrite, local;
    WORD date = 0, time = 0;
    // The chain stops at the first failing step and leaves modified untouched. The last step fails
    // for years DOS dates cannot hold, such as those before 1980.
    if (!GetFileTime(handle, nullptr, nullptr, &lastWrite) || !FileTimeToLocalFileTime(&lastWrite, &local) ||
        !FileTimeToDosDateTime(&local, &date, &time))
        return GetFailure16();
    // Date in the high 16 bits, time in the low: 2024-03-05 10:20:30 gives 0x5865 and 0x528F,
    // together 0x5865528F.
    modified.FromDosDateTime((static_cast<uint32_t>(date) << 16) | time);
    return 0;
}

// The handle is given to CloseHandle on every path, so the caller must not use or close it
// afterwards, even on an error.
uint16_t OsCloseFileSetTimes(OsHandle handle, const CKString& path, uint32_t attributes, const CKDateTime& created,
                             const CKDateTime& accessed, const CKDateTime& modified)
{
    const bool timesSet = FileTimes(created, accessed, modified).ApplyTo(handle);
    const uint16_t timeError = timesSet ? 0 : GetFailure16();
    if (!CloseHandle(handle))
        return GetFailure16();
    // A time failure ends the call with the file closed and its attributes unchanged.
    if (timeError)
        return timeError;
    // Goes by path, so the path must name the file the handle belonged to. Attributes 0x23
    // (read-only, hidden, archive) are applied as 0x21.
    if (!Kernel32().SetFileAttributesW(AsWide(path.c_str()), attributes & kSettableAttributes))
        return GetFailure16();
    return 0;
}

// Needs no path, since the times go through the handle. As above, the handle is used up whatever
// is returned.
uint16_t OsCloseFileSetTimesOnly(OsHandle handle, const CKDateTime& created, const CKDateTime& accessed,
                                 const CKDateTime& modified)
{
    const bool timesSet = FileTimes(created, accessed, modified).ApplyTo(handle);
    const uint16_t timeError = timesSet ? 0 : GetFailure16();
    if (!CloseHandle(handle))
        return GetFailure16();
    return timeError;
}
