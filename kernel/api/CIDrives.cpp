/*
 * Answers count, mask and path lookups from the kernel's drive list, and wraps the volume at an
 * index in a new facade or returns null.
 */
#include "kernel/api/CIDrives.h"

#include "kernel/api/CIDrive.h"
#include "kernel/volumes/CKDrives.h"

#include <new>

uint32_t CIDrives::GetCount() { return m_drives->GetCount(); }

uint32_t CIDrives::GetLogicalDriveMask() { return m_drives->GetLogicalDriveMask(); }

Drive* CIDrives::GetDrive(uint32_t index)
{
    CKDrive* drive = m_drives->GetAt(index);
    return drive ? new (std::nothrow) CIDrive(drive) : nullptr;
}

int32_t CIDrives::FindIndex(const CKString& path) { return m_drives->FindIndex(path); }
