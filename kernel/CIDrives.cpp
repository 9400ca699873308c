/*
 * Forwards drive-list queries to m_drives and wraps a found drive in a new CIDrive.
 */
#include "kernel/CIDrives.h"

#include "kernel/CIDrive.h"
#include "kernel/CKDrives.h"

#include <new>

uint32_t CIDrives::GetCount() { return m_drives->GetCount(); }

uint32_t CIDrives::GetLogicalDriveMask() { return m_drives->GetLogicalDriveMask(); }

Drive* CIDrives::GetDrive(uint32_t index)
{
    CKDrive* drive = m_drives->GetAt(index);
    // Null also results when memory for the wrapper runs out.
    return drive ? new (std::nothrow) CIDrive(drive) : nullptr;
}

int32_t CIDrives::FindIndex(const CKString& path) { return m_drives->FindIndex(path); }
