#include "kernel/volumes/CKDrives.h"

#include "kernel/volumes/CKDrive.h"
#include "kernel/os/DeviceApi.h"

namespace {

CKDrives* g_drives = nullptr;

// Letter first (255 last), then the system volume record (none last).
bool Before(const CKDrive* a, const CKDrive* b)
{
    if (a->GetLetterIndex() != b->GetLetterIndex())
        return a->GetLetterIndex() < b->GetLetterIndex();
    const uint32_t ra = static_cast<uint32_t>(a->GetOsVolumeIndex());
    const uint32_t rb = static_cast<uint32_t>(b->GetOsVolumeIndex());
    return ra < rb; // -1 becomes the largest
}

} // namespace

CKDrives::~CKDrives() { Clear(); }

void CKDrives::Clear()
{
    // Take each volume out before deleting it: nothing deleted here may be
    // found in the list by code its destructor runs.
    while (m_drives.GetCount() > 0) {
        CKDrive* drive = m_drives.RemoveLast();
        if (!drive->GetPartition())
            delete drive;
    }
    m_drives.RemoveAll();
}

uint32_t CKDrives::GetLogicalDriveMask() const { return DeviceApi().GetLogicalDrives(); }

bool CKDrives::Add(CKDrive* drive)
{
    if (!drive || !m_drives.Add(drive))
        return false;
    Sort();
    return true;
}

void CKDrives::Remove(CKDrive* drive)
{
    for (uint32_t i = 0; i < m_drives.GetCount(); ++i)
        if (*m_drives.GetAt(i) == drive) {
            m_drives.RemoveAt(i);
            return;
        }
}

CKDrive* CKDrives::GetAt(uint32_t index) const { return index < m_drives.GetCount() ? *m_drives.GetAt(index) : nullptr; }

void CKDrives::Sort()
{
    // Insertion sort: the list is short and nearly sorted after each Add.
    const uint32_t n = m_drives.GetCount();
    for (uint32_t i = 1; i < n; ++i) {
        CKDrive* d = *m_drives.GetAt(i);
        uint32_t j = i;
        while (j > 0 && Before(d, *m_drives.GetAt(j - 1))) {
            m_drives.SetAt(j, *m_drives.GetAt(j - 1));
            --j;
        }
        m_drives.SetAt(j, d);
    }
}

CKDrives* GetKernelDrives() { return g_drives; }

void SetKernelDrives(CKDrives* drives) { g_drives = drives; }
