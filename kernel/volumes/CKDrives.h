#pragma once
// CKDrives: the kernel's flat list of mounted volumes, kept sorted by drive
// letter (unlettered last) and, among equal letters, by the system volume
// record they were matched to (none last). A volume of a partition is owned
// by the partition, which removes it from the list when it deletes it; a
// volume without a partition (one the operating system lists on no device
// the kernel knows) is owned by the list.
#include "kernel/base/CKString.h"
#include "kernel/base/tVECTOR.h"

#include <cstdint>

class CKDrive;
class CKEntry;

class CKDrives {
public:
    CKDrives() = default;
    // Clear.
    ~CKDrives();
    CKDrives(const CKDrives&) = delete;
    CKDrives& operator=(const CKDrives&) = delete;

    // Empties the list and deletes the volumes it owns (those without a
    // partition); volumes of partitions stay with their partitions.
    void Clear();
    // The operating system's logical-drive mask now (bit 0 = A:).
    uint32_t GetLogicalDriveMask() const;

    // Appends and re-sorts; false (nothing changed) when memory ran out.
    bool Add(CKDrive* drive);
    // Removes the first entry equal to the pointer; the drive is not deleted.
    void Remove(CKDrive* drive);
    uint32_t GetCount() const { return m_drives.GetCount(); }
    // Null past the end.
    CKDrive* GetAt(uint32_t index) const;
    void Sort();

    // Index of the drive whose name ("C:", "1:") equals the path's part
    // before the first backslash, without regard to case; -1 when none.
    int32_t FindIndex(const CKString& path) const;
    CKDrive* FindByPath(const CKString& path) const;
    // The entry a full kernel path names ("C:\folder\file.txt"; a drive
    // name alone: its root), or null. Components match folder children
    // first, then file children, without regard to case; deleted children
    // only with includeDeleted.
    CKEntry* FindEntry(const CKString& path, bool includeDeleted) const;

private:
    tVECTOR<CKDrive*> m_drives;
};

// The kernel's drive list: null until the kernel root installs one. Volumes
// made while there is none are simply not listed.
CKDrives* GetKernelDrives();
void SetKernelDrives(CKDrives* drives);
