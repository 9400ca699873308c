/*
 * Keeps one owning entry per start location, in separate maps for live and deleted folders, so
 * that competing entries cannot both list the same children.
 */
#include "kernel/volumes/ListedFolders.h"

bool ListedFolders::IsListedByOther(const CKEntry* entry, uint64_t start, bool deleted) const
{
    const auto& places = Places(deleted);
    const auto found = places.find(start);
    return found != places.end() && found->second != entry;
}

bool ListedFolders::Claim(const CKEntry* entry, uint64_t start, bool deleted)
{
    // emplace leaves an existing owner in place, so a repeated claim by that owner still succeeds.
    const auto placed = Places(deleted).emplace(start, entry);
    return placed.first->second == entry;
}

void ListedFolders::Release(const CKEntry* entry, uint64_t start, bool deleted)
{
    auto& places = Places(deleted);
    const auto found = places.find(start);
    if (found != places.end() && found->second == entry)
        places.erase(found);
}

bool ListedFolders::TakeBudgetNotice()
{
    if (m_budgetNoticeGiven)
        return false;
    m_budgetNoticeGiven = true;
    return true;
}
