#pragma once
// CKFile: the kernel's one file object. A path names either an ordinary
// operating-system file ("C:\dir\file", "\\server\share\file") or a file
// inside a volume the kernel mounts itself, named with the kernel drive's
// name ("1:\dir\file"). Operating-system paths go to the OS file wrappers
// (kernel/os/OsFiles.h); a kernel path of a volume the system knows by a
// volume name is rewritten to that name; every other kernel path goes to
// its drive's path-based file interface (writing) or to the data handle of
// its entry (reading).
//
// Every operation returns a 16-bit code: 0 success; 6 no file open; 5 a
// kernel file opened for reading was asked to write or resize, or kernel
// paths are disabled; 2 a kernel path names nothing (or kernel paths are
// disabled at open); 15 no kernel drive owns the path; 38 ReadLine at the
// end; 13 ReadLine met a bad byte or an overlong line; 0xFFFF a short read
// or write; other codes come from the system or the kernel drive.
//
// A CKFile belongs to one thread. Nothing here throws.
#include "kernel/base/CKDateTime.h"
#include "kernel/base/CKString.h"

#include <cstdint>
#include <memory>

class CKDrive;

class CKFile {
public:
    CKFile();
    ~CKFile();
    CKFile(const CKFile&) = delete;
    CKFile& operator=(const CKFile&) = delete;

    // Opens an existing file. An OS file opened for writing on a volume
    // that is also a kernel drive keeps that drive in write mode until
    // Close.
    uint16_t Open(const CKString& path, bool readOnly);
    // Creates a new file (never an existing one: that is left untouched)
    // and opens it for reading and writing. size < 0: no size given (empty,
    // and for an OS file no times or attributes at Close); otherwise the
    // attributes and the three times are applied when the file is closed.
    uint16_t CreateEx(const CKString& path, int64_t size, uint32_t attributes, const CKDateTime& created,
                      const CKDateTime& accessed, const CKDateTime& modified);
    // CreateEx with no size, attributes 0 and the current time.
    uint16_t Create(const CKString& path);
    // Always leaves the file closed; returns the close error (6 when none
    // was open).
    uint16_t Close();

    bool IsOpen() const;
    // The raw handle: the system's, the kernel drive's or the CKHandle.
    void* GetHandle() const;

    uint16_t Read(void* buffer, uint32_t count);
    uint16_t Write(const void* data, uint32_t count);
    // The text in the ANSI code page, without a terminator.
    uint16_t WriteString(const CKString& text);
    uint16_t Seek(uint64_t position);
    uint16_t GetPosition(uint64_t& position);
    uint16_t GetSize(uint64_t& size);
    uint16_t SetSize(uint64_t size);
    // Position at or past the size; true when either cannot be read.
    bool IsEof();
    // OS file: last write time (local). Kernel file: the drive's answer, or
    // for one opened for reading, its entry's creation time. Closed: the
    // time the object was made.
    CKDateTime GetTime();
    // Reads a line of bytes (tab, LF, CR and 0x20-0xFF, each taken as the
    // character of the same value) up to CR LF, which is removed. 38 at the
    // end of the file (the line read so far is kept), 13 for another byte
    // or a line longer than kMaxLine characters.
    uint16_t ReadLine(CKString& line);

    static constexpr uint32_t kMaxLine = 4096;

    // Splits a path into its kernel form and OS form (a lower-case drive
    // letter upper-cased); true when the OS form is to be used: a path
    // "X:\..." or "\\...", or a kernel path whose drive the system knows by
    // a volume name (the OS form is then that name + the rest of the path).
    static bool ResolvePath(const CKString& path, CKString& kernelForm, CKString& osForm);
    // While set, every operation refuses kernel paths. Global.
    static void DisableKernelPaths(bool disable);
    static bool KernelPathsDisabled();

    struct State;

private:
    std::unique_ptr<State> m_state;
};

// The kernel drive whose name is the path's first component ("C:", "1:"),
// or null.
CKDrive* FindDriveOfPath(const CKString& path);

// The kernel's free file functions, with CKFile's path rules.
bool FileExists(const CKString& path);
bool FolderExists(const CKString& path);
// FileExists || FolderExists, asked of the system once.
bool NameTaken(const CKString& path);
uint16_t RemoveFile(const CKString& path);
// An OS folder gets the three times, not the attributes; a kernel folder
// gets both.
uint16_t CreateFolder(const CKString& path, uint32_t attributes, const CKDateTime& created,
                      const CKDateTime& accessed, const CKDateTime& modified);
// Writes a whole file, new or replacing an old one, so that a failure never
// costs the old contents. An OS path goes to OsWriteFileReplacing
// (kernel/os/OsFileReplace.h) with a kernel drive the path names kept in write
// mode. A kernel path's drive cannot rename: the bytes go to a fresh sibling
// file ("<path>.~N") first, and only once that is complete is the old file
// deleted and the new one written in its place; the sibling is removed
// after that, or kept with the new contents when that last write fails.
uint16_t WriteWholeFile(const CKString& path, const void* data, uint32_t size);
