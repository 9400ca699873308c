// Entry records in saved drive states, and whole entry tables.
//
// Record, little-endian: size (8), created, accessed, modified (8 each, as
// CKDateTime holds them), start location (8), long-name length n (2) and n
// UTF-16 units, short-name length m (2) and m units, flags (4), own index
// (4), child count (4), folder count (4), parent index (4, -1 none), first
// child index (4, -1 not expanded, -2 expanded and empty). Drivers append
// their own fields.
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKEntry.h"
#include "kernel/volumes/CKFile.h"
#include "kernel/base/LittleEndian.h"

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFixedBytes = 8 * 5 + 2 + 2 + 4 * 6;

void PutTime(uint8_t* p, const CKDateTime& t)
{
    le::Store16(p, t.year);
    p[2] = t.month;
    p[3] = t.day;
    p[4] = t.hour;
    p[5] = t.minute;
    p[6] = t.second;
    p[7] = 0;
}

CKDateTime GetTime(const uint8_t* p)
{
    CKDateTime t;
    t.Set(le::Load16(p), p[2], p[3], p[4], p[5], p[6]);
    return t;
}

bool WriteName(CKFile& file, const CKString& name)
{
    const uint32_t n = name.GetLength();
    std::vector<uint8_t> bytes(2 + 2 * n);
    le::Store16(bytes.data(), static_cast<uint16_t>(n));
    for (uint32_t i = 0; i < n; ++i)
        le::Store16(bytes.data() + 2 + 2 * i, name[i]);
    return file.Write(bytes.data(), static_cast<uint32_t>(bytes.size())) == 0;
}

bool ReadName(CKFile& file, CKString& name)
{
    uint8_t head[2];
    if (file.Read(head, 2))
        return false;
    const uint32_t n = le::Load16(head);
    name = u"";
    if (n == 0)
        return true;
    std::vector<uint8_t> bytes(2 * n);
    if (file.Read(bytes.data(), 2 * n))
        return false;
    std::u16string text(n, u'\0');
    for (uint32_t i = 0; i < n; ++i)
        text[i] = le::Load16(bytes.data() + 2 * i);
    // A zero unit would end the name early; the saved name never holds one.
    name.AppendN(text.c_str(), n, false);
    return true;
}

} // namespace

bool CKEntry::Save(CKFile& file)
{
    uint8_t head[40];
    le::Store64(head, size);
    PutTime(head + 8, created);
    PutTime(head + 16, accessed);
    PutTime(head + 24, modified);
    le::Store64(head + 32, startLocation);
    if (file.Write(head, sizeof head) || !WriteName(file, GetName()) || !WriteName(file, GetShortName()))
        return false;
    int32_t firstChild = -1;
    if (m_expanded)
        firstChild = m_firstChild ? m_firstChild->m_ownIndex : -2;
    uint8_t tail[24];
    le::Store32(tail, flags);
    le::Store32(tail + 4, static_cast<uint32_t>(m_ownIndex));
    le::Store32(tail + 8, m_childCount);
    le::Store32(tail + 12, m_folderCount);
    le::Store32(tail + 16, static_cast<uint32_t>(m_parent ? m_parent->m_ownIndex : -1));
    le::Store32(tail + 20, static_cast<uint32_t>(firstChild));
    return file.Write(tail, sizeof tail) == 0;
}

bool CKEntry::Load(CKFile& file)
{
    uint8_t head[40];
    CKString longName, shortName;
    uint8_t tail[24];
    if (file.Read(head, sizeof head) || !ReadName(file, longName) || !ReadName(file, shortName) ||
        file.Read(tail, sizeof tail))
        return false;
    // The place held under the old start location goes first.
    ReleaseListing();
    size = le::Load64(head);
    created = GetTime(head + 8);
    accessed = GetTime(head + 16);
    modified = GetTime(head + 24);
    startLocation = le::Load64(head + 32);
    SetName(longName);
    SetShortName(shortName);
    flags = le::Load32(tail);
    m_ownIndex = static_cast<int32_t>(le::Load32(tail + 4));
    m_childCount = le::Load32(tail + 8);
    m_folderCount = le::Load32(tail + 12);
    m_savedParent = static_cast<int32_t>(le::Load32(tail + 16));
    m_savedFirstChild = static_cast<int32_t>(le::Load32(tail + 20));
    m_parent = nullptr;
    m_firstChild = nullptr;
    m_expanded = false;
    return true;
}

bool CKEntry::SaveTable(CKDrive* drive, CKFile& file)
{
    tVECTOR<CKEntry*>& table = drive->GetEntryTable();
    const uint32_t n = table.GetCount();
    uint8_t count[4];
    le::Store32(count, n);
    if (file.Write(count, 4))
        return false;
    for (uint32_t i = 0; i < n; ++i)
        if (!(*table.GetAt(i))->Save(file))
            return false;
    return true;
}

bool CKEntry::LoadTable(CKDrive* drive, CKFile& file, CKEntry* (*make)(CKDrive* drive))
{
    drive->DeleteAllEntries();
    uint8_t head[4];
    uint64_t position = 0, fileSize = 0;
    if (file.Read(head, 4) || file.GetPosition(position) || file.GetSize(fileSize))
        return false;
    const uint32_t n = le::Load32(head);
    // Every record takes at least its fixed part: a count the rest of the
    // file cannot hold is a damaged file, not a reason to allocate.
    if (n == 0 || position > fileSize || n > (fileSize - position) / kFixedBytes)
        return false;
    tVECTOR<CKEntry*>& table = drive->GetEntryTable();
    std::vector<sSavedEntryLinks> links;
    links.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        std::unique_ptr<CKEntry> entry(make(drive));
        if (!entry || !entry->Load(file)) {
            drive->DeleteAllEntries();
            return false;
        }
        CKEntry* e = entry.release();
        if (drive->AddEntry(e) < 0) { // the drive has deleted it
            drive->DeleteAllEntries();
            return false;
        }
        links.push_back({e->m_ownIndex, e->m_childCount, e->m_folderCount, e->m_savedParent, e->m_savedFirstChild,
                         e->IsFolder()});
    }
    if (!CKDrive::CheckSavedEntryLinks(links.data(), n)) {
        drive->DeleteAllEntries();
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        CKEntry* e = *table.GetAt(i);
        const sSavedEntryLinks& l = links[i];
        e->m_drive = drive;
        e->m_parent = l.parentIndex >= 0 ? *table.GetAt(static_cast<uint32_t>(l.parentIndex)) : nullptr;
        if (l.firstChildIndex == -1)
            e->ClearChildren();
        else if (l.firstChildIndex < 0 || l.childCount == 0)
            e->SetChildren(nullptr, 0, 0);
        else
            e->SetChildren(*table.GetAt(static_cast<uint32_t>(l.firstChildIndex)), l.childCount, l.folderCount);
        if (e->m_firstChild)
            e->HoldListing();
    }
    return true;
}
