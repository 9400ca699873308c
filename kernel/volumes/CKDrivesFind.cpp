// Finding drives and entries of the drive list by path.
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKDrives.h"
#include "kernel/volumes/CKEntry.h"

namespace {

// The path's part before the first backslash, upper-cased.
CKString FirstComponent(const CKString& path)
{
    CKString first(path);
    // Without a backslash the whole path is kept, so "c:" and "c:\dir" both come out as "C:".
    const int32_t slash = first.Find(u'\\');
    if (slash >= 0)
        first.SetLength(static_cast<uint32_t>(slash));
    first.MakeUpper();
    return first;
}

} // namespace

int32_t CKDrives::FindIndex(const CKString& path) const
{
    const CKString first = FirstComponent(path);
    // An empty path or one that starts with a backslash has no drive part; without this test it
    // would match a drive whose name is empty.
    if (first.IsEmpty())
        return -1;
    for (uint32_t i = 0; i < m_drives.GetCount(); ++i) {
        CKString name = (*m_drives.GetAt(i))->GetName();
        name.MakeUpper();
        if (name.IsEqual(first.c_str()))
            return static_cast<int32_t>(i);
    }
    return -1;
}

CKDrive* CKDrives::FindByPath(const CKString& path) const
{
    const int32_t i = FindIndex(path);
    return i < 0 ? nullptr : *m_drives.GetAt(static_cast<uint32_t>(i));
}

CKEntry* CKDrives::FindEntry(const CKString& path, bool includeDeleted) const
{
    for (uint32_t i = 0; i < m_drives.GetCount(); ++i) {
        CKDrive* drive = *m_drives.GetAt(i);
        const CKString name = drive->GetName();
        // An empty name is a prefix of every path, so an unnamed drive would otherwise capture the
        // search.
        if (name.IsEmpty() || !path.StartsWithNoCase(name.c_str()))
            continue;
        CKString rest(path);
        // Skips the name and the backslash after it: with "C:", the path "C:\dir\a.txt" is read
        // from position 3, leaving "dir\a.txt".
        rest.Mid(static_cast<uint16_t>(name.GetLength() + 1), 0xFFFF);
        // The first matching drive decides; a null from it does not continue the search.
        return FindEntryOnDrive(drive, rest, includeDeleted);
    }
    return nullptr;
}
