// The OS file wrappers for folder listings and existence tests.
#include "kernel/os/Kernel32Table.h"
#include "kernel/os/OsFiles.h"
#include "kernel/os/OsTime.h"

namespace {

constexpr uint32_t kListedAttributes = 0x1 | 0x2 | 0x4 | 0x10 | 0x20 | 0x80 | 0x100 | 0x200 | 0x400 | 0x800 | 0x1000 |
                                       0x4000;

void Fill(const WIN32_FIND_DATAW& data, sOsFindRecord& record)
{
    record.name = u"";
    record.name.AppendN(AsU16(data.cFileName), MAX_PATH, false);
    record.shortName = u"";
    record.shortName.AppendN(AsU16(data.cAlternateFileName), 14, false);
    record.attributes = data.dwFileAttributes & kListedAttributes;
    record.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    // Local time, as every time of the OS wrappers; a time that cannot be
    // converted leaves its field as it was.
    FileTimeToLocalDateTime(data.ftCreationTime, record.created);
    FileTimeToLocalDateTime(data.ftLastAccessTime, record.accessed);
    FileTimeToLocalDateTime(data.ftLastWriteTime, record.modified);
}

bool HasWildcard(const CKString& path) { return path.Find(u'*') >= 0 || path.Find(u'?') >= 0; }

} // namespace

namespace {

// The attributes of the item the path names; false when there is none.
bool FindItem(const CKString& path, DWORD& attributes)
{
    // A wildcard would make the search answer for some other item.
    if (HasWildcard(path))
        return false;
    WIN32_FIND_DATAW data;
    HANDLE search = Kernel32().FindFirstFileW(AsWide(path.c_str()), &data);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    attributes = data.dwFileAttributes;
    return true;
}

} // namespace

bool OsPathExists(const CKString& path, bool wantFolder)
{
    DWORD attributes = 0;
    return FindItem(path, attributes) && ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == wantFolder;
}

bool OsNameTaken(const CKString& path)
{
    DWORD attributes = 0;
    return FindItem(path, attributes);
}

OsHandle OsFindFirstFile(const CKString& folder, sOsFindRecord& record)
{
    CKString pattern(folder);
    if (pattern.GetLength() == 0 || pattern[pattern.GetLength() - 1u] != u'\\')
        pattern += u"\\";
    pattern += u"*.*";
    WIN32_FIND_DATAW data;
    HANDLE search = Kernel32().FindFirstFileW(AsWide(pattern.c_str()), &data);
    if (search == INVALID_HANDLE_VALUE)
        return nullptr;
    Fill(data, record);
    return search;
}

bool OsFindNextFile(OsHandle search, sOsFindRecord& record)
{
    WIN32_FIND_DATAW data;
    if (!Kernel32().FindNextFileW(search, &data))
        return false;
    Fill(data, record);
    return true;
}

void OsFindClose(OsHandle search)
{
    if (search)
        FindClose(search);
}
