#pragma once
// The volumes an operation has locked: each is unlocked once, by UnlockAll
// or, on any other way out, when the holder goes.
#include "kernel/volumes/CKDrive.h"

#include <vector>

class LockedDrives {
public:
    LockedDrives() = default;
    LockedDrives(const LockedDrives&) = delete;
    LockedDrives& operator=(const LockedDrives&) = delete;
    ~LockedDrives() { UnlockAll(); }

    void Add(CKDrive* drive) { m_drives.push_back(drive); }
    void UnlockAll()
    {
        for (CKDrive* drive : m_drives)
            drive->Unlock();
        m_drives.clear();
    }

private:
    std::vector<CKDrive*> m_drives;
};
