#pragma once
// CKFile: the kernel's file. Everything the kernel reads from or writes to a
// file (scan data, backups, image chunks ...) goes through it.
//
// This form serves operating-system paths (a drive letter, a colon and a
// backslash, or a network path); paths of volumes that only the kernel
// mounts ("1:\folder\file") are answered 15 (invalid drive) until the drive
// list resolves them. Errors are returned, never thrown: 0 success, 6 when
// no file is open, 0xFFFF for a short read or write, else the system's code.
#include "kernel/CKDateTime.h"
#include "kernel/CKString.h"
#include "kernel/OsFiles.h"

#include <cstdint>

class CKFile {
public:
    CKFile() = default;
    ~CKFile() { Close(); }
    CKFile(const CKFile&) = delete;
    CKFile& operator=(const CKFile&) = delete;

    // True (and the path with an upper-case drive letter) for a path the
    // operating system serves.
    static bool ResolvePath(const CKString& path, CKString& osForm);

    uint16_t Open(const CKString& path, bool readOnly);
    // A new file of size bytes (negative: empty), opened for reading and
    // writing; an existing file is left untouched and refused.
    uint16_t CreateEx(const CKString& path, int64_t size);
    uint16_t Create(const CKString& path) { return CreateEx(path, -1); }
    uint16_t Close();
    bool IsOpen() const { return m_handle != nullptr; }

    uint16_t Read(void* buffer, uint16_t n);
    uint16_t Write(const void* buffer, uint16_t n);
    uint16_t Seek(uint64_t position);
    uint16_t GetPosition(uint64_t& position);
    uint16_t GetSize(uint64_t& size);
    uint16_t SetSize(uint64_t size);
    // Position at or past the size; true when either cannot be told.
    bool IsEof();

private:
    OsHandle m_handle = nullptr;
};
