#pragma once
// CIDrives: the Drives facade over the kernel's drive list. It never owns
// the list; deleting it frees only the facade.
#include "kernel/api/Drives.h"

class CKDrives;

class CIDrives : public Drives {
public:
    explicit CIDrives(CKDrives* drives) : m_drives(drives) {}

    uint32_t GetCount() override;
    uint32_t GetLogicalDriveMask() override;
    Drive* GetDrive(uint32_t index) override;
    int32_t FindIndex(const CKString& path) override;

private:
    CKDrives* const m_drives;
};
