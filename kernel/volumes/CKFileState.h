#pragma once
// CKFile's state, shared by the files that implement it.
#include "kernel/volumes/CKFile.h"
#include "kernel/volumes/CKHandle.h"

#include <memory>

struct CKFile::State {
    enum Kind : uint8_t { kClosed, kOs, kKernelWrite, kKernelRead };

    // The attributes and times an OS file made by CreateEx receives when it
    // is closed.
    struct PendingClose {
        CKString path;
        uint32_t attributes = 0;
        CKDateTime created;
        CKDateTime accessed;
        CKDateTime modified;
    };

    Kind kind = kClosed;
    // The system's handle or the kernel drive's file handle.
    void* handle = nullptr;
    // The entry's data stream of a kernel file opened for reading.
    std::unique_ptr<CKHandle> entryHandle;
    std::unique_ptr<PendingClose> pending;
    // The drive kept in write mode until Close.
    CKDrive* batchDrive = nullptr;
    // The drive whose path-based file interface serves a kernel write file.
    CKDrive* fileInterface = nullptr;
    // Read position of a kernel file opened for reading.
    uint64_t position = 0;
    CKDateTime time;
};

// Keeps a kernel drive in write mode for one scope (nothing without drive).
class CKFileWriteBatch {
public:
    explicit CKFileWriteBatch(CKDrive* drive);
    ~CKFileWriteBatch();
    CKFileWriteBatch(const CKFileWriteBatch&) = delete;
    CKFileWriteBatch& operator=(const CKFileWriteBatch&) = delete;

private:
    CKDrive* m_drive;
};
