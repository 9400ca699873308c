#pragma once
// Drives: the kernel's public interface for its list of mounted volumes,
// sorted by drive letter (unlettered volumes last). Implemented by CIDrives
// (kernel/api/CIDrives.h).
//
// Ownership and validity as in kernel/api/KernelInterfaces.h: the list is
// rebuilt by Devices::Refresh and Root::Open.
//
// The order of the operations is fixed: the virtual destructor, then the 4
// operations below, 5 slots in all.
#include "kernel/base/CKString.h"

#include <cstdint>

class Drive;

class Drives {
public:
    virtual ~Drives() {}

    virtual uint32_t GetCount() = 0;
    // The operating system's logical-drive mask now (bit 0 = A:).
    virtual uint32_t GetLogicalDriveMask() = 0;
    // A new Drive over the index-th volume, or null.
    virtual Drive* GetDrive(uint32_t index) = 0;
    // Index of the volume whose name is the path's part before the first
    // backslash ("c:\Windows" finds C:); -1 when none.
    virtual int32_t FindIndex(const CKString& path) = 0;
};
