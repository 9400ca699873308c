#pragma once
// CKHandleXXX: the data of a file of an OS-listed volume, read through the
// system by its full path. The file is opened at the first read and closed
// with the handle.
#include "kernel/volumes/CKHandle.h"
#include "kernel/base/CKString.h"
#include "kernel/os/OsFiles.h"

class CKHandleXXX : public CKHandle {
public:
    CKHandleXXX(CKDrive* drive, uint64_t length, const CKString& path) : CKHandle(drive, length), m_path(path) {}
    ~CKHandleXXX() override;

    // count bytes from offset: the open, seek or read error as the system
    // gives it; 0xFFFF when fewer bytes came.
    uint16_t Read(uint64_t offset, uint32_t count, void* buffer) override;

private:
    CKString m_path;
    OsHandle m_file = nullptr;
};
