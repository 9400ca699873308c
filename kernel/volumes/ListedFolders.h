#pragma once
// Which folders of a volume have their children listed, by start location,
// and whether the notice that the volume's entry budget is spent was given.
//
// On a sound volume no two live folders start at the same place, and two
// deleted folders that do show the very same data. A damaged or crafted
// volume can have folders point at one another's data many times over:
// two entries naming one folder, whose two entries name the next, and so
// on. That is no cycle, yet a listing of the whole tree doubles at every
// level. So a folder is listed only while no other folder of its kind
// (live, or deleted) at its start location has children listed; any other
// is shown empty, its children being those of the folder listed. A folder
// listed empty holds no place, so a damaged entry naming a folder's start
// cannot hide its children. Live and deleted folders are kept apart: a
// deleted folder whose clusters a live one reuses still shows what is left
// of its own entries.
//
// The entries claim and release their place themselves (CKEntry); the
// volume holds this record (CKDrive::GetListedFolders).
#include <cstdint>
#include <unordered_map>

class CKEntry;

class ListedFolders {
public:
    // Whether another entry than entry lists the folder at start.
    bool IsListedByOther(const CKEntry* entry, uint64_t start, bool deleted) const;
    // entry lists the folder at start, unless another entry already does:
    // whether entry now holds the place.
    bool Claim(const CKEntry* entry, uint64_t start, bool deleted);
    // entry no longer lists the folder at start (nothing when it did not).
    void Release(const CKEntry* entry, uint64_t start, bool deleted);
    // True the first time after Reset: whether the notice that the volume's
    // entry budget is spent still has to be given.
    bool TakeBudgetNotice();
    // Forgets the notice (a new mount); the places are released by their
    // entries.
    void Reset() { m_budgetNoticeGiven = false; }

private:
    std::unordered_map<uint64_t, const CKEntry*>& Places(bool deleted) { return deleted ? m_deleted : m_live; }
    const std::unordered_map<uint64_t, const CKEntry*>& Places(bool deleted) const
    {
        return deleted ? m_deleted : m_live;
    }

    std::unordered_map<uint64_t, const CKEntry*> m_live;
    std::unordered_map<uint64_t, const CKEntry*> m_deleted;
    bool m_budgetNoticeGiven = false;
};
