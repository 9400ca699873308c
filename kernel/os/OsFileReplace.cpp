/*
 * Replaces a file's contents by way of sibling names, so the path changes only by renames.
 * OsWriteFileReplacing has CreateSibling claim a name, WriteAll fill it and MoveToSibling park the
 * old file, then renames the new one into place. The order matters, because OsMoveFile does not
 * overwrite.
 */
#include "kernel/os/OsFileReplace.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/os/OsFiles.h"

namespace {


// Only these two codes mean "try the next name"; any other error ends the search at once.
bool IsTaken(uint16_t error) { return error == kFileExists || error == kAlreadyExists; }

// Creates a new empty sibling file and returns its name; never opens or
// replaces an existing item.
uint16_t CreateSibling(const CKString& path, CKString& name)
{
    for (uint32_t n = 0; n < kReplaceSiblingNames; ++n) {
        name = ReplaceSiblingName(path, n);
        const uint16_t error = OsCreateFile(name, 0);
        if (!IsTaken(error))
            return error;
    }
    return kFileExists;
}

// Moves a file to a free sibling name.
uint16_t MoveToSibling(const CKString& path, CKString& name)
{
    for (uint32_t n = 0; n < kReplaceSiblingNames; ++n) {
        name = ReplaceSiblingName(path, n);
        // Checks for files and folders alike. The new file usually holds ".~0", so the old one
        // goes to ".~1"; a name taken after this check still shows up as a move error.
        if (OsPathExists(name, false) || OsPathExists(name, true))
            continue;
        const uint16_t error = OsMoveFile(path, name);
        if (!IsTaken(error))
            return error;
    }
    return kFileExists;
}

uint16_t WriteAll(const CKString& name, const void* data, uint32_t size)
{
    OsHandle handle = nullptr;
    uint16_t error = OsOpenFile(name, false, handle);
    if (error)
        return error;
    // Empty contents skip the write, so data may then be null. The handle is closed even after a
    // failed write, whose error takes precedence.
    error = size ? OsWriteFile(handle, size, data) : 0;
    const uint16_t closeError = OsCloseFile(handle);
    return error ? error : closeError;
}

} // namespace

CKString ReplaceSiblingName(const CKString& path, uint32_t n)
{
    CKString name = path + u".~%d";
    name.FormatDec(n);
    return name;
}

uint16_t OsWriteFileReplacing(const CKString& path, const void* data, uint32_t size)
{
    CKString fresh;
    uint16_t error = CreateSibling(path, fresh);
    if (error)
        return error;
    error = WriteAll(fresh, data, size);
    if (error) {
        OsDeleteFile(fresh);
        return error;
    }
    CKString old;
    // A folder at the path does not count as an old file; the final move then fails and the new
    // file is removed.
    const bool hadOld = OsPathExists(path, false);
    if (hadOld) {
        error = MoveToSibling(path, old);
        if (error) {
            OsDeleteFile(fresh);
            return error;
        }
    }
    error = OsMoveFile(fresh, path);
    if (error) {
        // The failed move left the path free, so the old file can return to it. The caller still
        // gets the move's error.
        if (hadOld)
            OsMoveFile(old, path);
        OsDeleteFile(fresh);
        return error;
    }
    if (hadOld)
        OsDeleteFile(old); // a leftover here costs nothing: the new file is in place
    return 0;
}
