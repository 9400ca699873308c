#pragma once
// The kernel's operating-system file wrappers: files and folders on paths
// the system knows ("C:\dir\file"), reached through the Kernel32 function
// table. Each returns a 16-bit code: 0 on success, the system's error code
// on failure (0xFFFF when the system gave none or it does not fit), 0xFFFF
// for a short read or write. None throws or asks.
//
// Times: every CKDateTime here is local time, in both directions. Written
// times (OsCreateFolder, OsCloseFileSetTimes) are taken as local and stored
// as the system's UTC; read times (OsGetFileTime, the find record) are
// converted back to local. A time written is therefore listed as the same
// time, whatever the zone. Written times go through the DOS date and time:
// 2-second steps, 1980 to 2107; a time outside that range or not a real
// date is left as the system has it.
#include "kernel/base/CKDateTime.h"
#include "kernel/base/CKString.h"

#include <cstdint>

// A system file or search handle (HANDLE); null when none is open.
typedef void* OsHandle;

// One item of a folder listing. Attribute bits kept from the system:
// 0x1 read-only, 0x2 hidden, 0x4 system, 0x10 folder, 0x20 archive,
// 0x80 normal, 0x100 temporary, 0x200 sparse, 0x400 reparse point,
// 0x800 compressed, 0x1000 offline, 0x4000 encrypted.
struct sOsFindRecord {
    CKString name;
    CKString shortName; // the 8.3 alias; empty when the system keeps none
    uint32_t attributes = 0;
    uint64_t size = 0;
    CKDateTime created;
    CKDateTime accessed;
    CKDateTime modified;
};

// True when the path names a folder (wantFolder) or a file (!wantFolder).
// Paths with wildcards name nothing.
bool OsPathExists(const CKString& path, bool wantFolder);
// True when the path names a file or a folder: one question for both.
bool OsNameTaken(const CKString& path);
// Creates the folder and sets its three times. When the times cannot be
// set, the folder stays and the error is returned.
uint16_t OsCreateFolder(const CKString& path, const CKDateTime& created, const CKDateTime& accessed,
                        const CKDateTime& modified);

// Opens an existing file for reading, or reading and writing; others may
// read and write it too. On failure the handle is null.
uint16_t OsOpenFile(const CKString& path, bool readOnly, OsHandle& handle);
// Creates a new file (never an existing one: that is left untouched and an
// error returned) of the given size and closes it. When the size cannot be
// set the file is deleted again and the sizing error returned.
uint16_t OsCreateFile(const CKString& path, uint64_t size);
// OsCreateFile that keeps the new file open for reading and writing,
// positioned at its start; on failure the handle is null.
uint16_t OsCreateOpenFile(const CKString& path, uint64_t size, OsHandle& handle);
uint16_t OsDeleteFile(const CKString& path);
// Renames a file; fails when the new path exists (nothing is replaced).
uint16_t OsMoveFile(const CKString& from, const CKString& to);

// Last write time, local, in 2-second steps.
uint16_t OsGetFileTime(OsHandle handle, CKDateTime& modified);
uint16_t OsGetFileSize(OsHandle handle, uint64_t& size);
uint16_t OsSeekFile(OsHandle handle, uint64_t position);
uint16_t OsGetFilePosition(OsHandle handle, uint64_t& position);
uint16_t OsSetFileSize(OsHandle handle, uint64_t size);
uint16_t OsReadFile(OsHandle handle, uint32_t count, void* buffer);
uint16_t OsWriteFile(OsHandle handle, uint32_t count, const void* buffer);
uint16_t OsCloseFile(OsHandle handle);
// Sets the three times on the handle, closes it, then applies the
// attributes read-only, system, archive, normal, temporary, offline and
// not-content-indexed to the path; every other bit (hidden included) is
// dropped. A failed close is reported first, then a failed time setting,
// then a failed attribute setting.
uint16_t OsCloseFileSetTimes(OsHandle handle, const CKString& path, uint32_t attributes, const CKDateTime& created,
                             const CKDateTime& accessed, const CKDateTime& modified);
// Sets the three times on the handle and closes it; the attributes stay as
// the file has them. A failed close is reported first.
uint16_t OsCloseFileSetTimesOnly(OsHandle handle, const CKDateTime& created, const CKDateTime& accessed,
                                 const CKDateTime& modified);

// Lists a folder: the first item, or null when the listing cannot start or
// the folder holds nothing. The listing includes "." and ".." where the
// system gives them.
OsHandle OsFindFirstFile(const CKString& folder, sOsFindRecord& record);
// The next item; false at the end.
bool OsFindNextFile(OsHandle search, sOsFindRecord& record);
void OsFindClose(OsHandle search);
