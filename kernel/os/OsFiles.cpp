// The OS file wrappers for opening, reading, writing and sizing files.
#include "kernel/os/OsFiles.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/os/Kernel32Table.h"
#include "kernel/os/LastError.h"

namespace {

// Delete sharing is left out, so while such a handle is open the file cannot be deleted or
// renamed.
constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

} // namespace

uint16_t OsOpenFile(const CKString& path, bool readOnly, OsHandle& handle)
{
    HANDLE h = Kernel32().CreateFileW(AsWide(path.c_str()), readOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE,
                                      kShareReadWrite, nullptr, OPEN_EXISTING, 0, nullptr);
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, which is not null; it is turned into
    // null here, the wrappers' mark for no open file.
    if (h == INVALID_HANDLE_VALUE) {
        handle = nullptr;
        return GetFailure16();
    }
    handle = h;
    return 0;
}

uint16_t OsCreateOpenFile(const CKString& path, uint64_t size, OsHandle& handle)
{
    handle = nullptr;
    const sKernel32Table& k32 = Kernel32();
    // CREATE_NEW makes the existence check and the creation one step, so two callers cannot both
    // create the same name.
    HANDLE h = k32.CreateFileW(AsWide(path.c_str()), GENERIC_READ | GENERIC_WRITE, kShareReadWrite, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetFailure16();
    uint16_t sizeError = 0;
    // Sizing leaves the position at the new end, hence the seek back to 0. Size 0 needs neither
    // call.
    if (size && (sizeError = OsSetFileSize(h, size)) == 0)
        sizeError = OsSeekFile(h, 0);
    if (sizeError) {
        // A file that cannot have its size must not stay behind half made.
        CloseHandle(h);
        // Must follow the close, because the open handle does not share deletion. sizeError was
        // saved earlier, so these calls cannot alter the reported code.
        k32.DeleteFileW(AsWide(path.c_str()));
        return sizeError;
    }
    handle = h;
    return 0;
}

uint16_t OsCreateFile(const CKString& path, uint64_t size)
{
    OsHandle handle = nullptr;
    if (const uint16_t error = OsCreateOpenFile(path, size, handle))
        return error;
    return OsCloseFile(handle);
}

uint16_t OsDeleteFile(const CKString& path)
{
    return Kernel32().DeleteFileW(AsWide(path.c_str())) ? 0 : GetFailure16();
}

uint16_t OsMoveFile(const CKString& from, const CKString& to)
{
    return Kernel32().MoveFileW(AsWide(from.c_str()), AsWide(to.c_str())) ? 0 : GetFailure16();
}

uint16_t OsGetFileSize(OsHandle handle, uint64_t& size)
{
    LARGE_INTEGER value;
    if (!Kernel32().GetFileSizeEx(handle, &value))
        return GetFailure16();
    size = static_cast<uint64_t>(value.QuadPart);
    return 0;
}

uint16_t OsSeekFile(OsHandle handle, uint64_t position)
{
    LARGE_INTEGER distance;
    // The system's offset is signed, so positions must stay below 2^63.
    distance.QuadPart = static_cast<LONGLONG>(position);
    return Kernel32().SetFilePointerEx(handle, distance, nullptr, FILE_BEGIN) ? 0 : GetFailure16();
}

uint16_t OsGetFilePosition(OsHandle handle, uint64_t& position)
{
    LARGE_INTEGER zero, now;
    zero.QuadPart = 0;
    // Moving by zero from the current position changes nothing and reports where it is.
    if (!Kernel32().SetFilePointerEx(handle, zero, &now, FILE_CURRENT))
        return GetFailure16();
    position = static_cast<uint64_t>(now.QuadPart);
    return 0;
}

uint16_t OsSetFileSize(OsHandle handle, uint64_t size)
{
    // SetEndOfFile cuts or extends the file at the current position, so the seek comes first. The
    // position stays at the new end: after sizing to 10 it is 10.
    if (const uint16_t error = OsSeekFile(handle, size))
        return error;
    return SetEndOfFile(handle) ? 0 : GetFailure16();
}

uint16_t OsReadFile(OsHandle handle, uint32_t count, void* buffer)
{
    DWORD done = 0;
    if (!ReadFile(handle, buffer, count, &done, nullptr))
        return GetFailure16();
    // Reaching the end is not an error to ReadFile. Asking for 100 bytes with 60 left gives done =
    // 60 and so kGeneralFailure, though the 60 bytes are in the buffer and the position has moved.
    return done == count ? 0 : kGeneralFailure;
}

uint16_t OsWriteFile(OsHandle handle, uint32_t count, const void* buffer)
{
    DWORD done = 0;
    if (!WriteFile(handle, buffer, count, &done, nullptr))
        return GetFailure16();
    // A write that succeeds but stores fewer bytes than asked also counts as a failure.
    return done == count ? 0 : kGeneralFailure;
}

uint16_t OsCloseFile(OsHandle handle) { return CloseHandle(handle) ? 0 : GetFailure16(); }
