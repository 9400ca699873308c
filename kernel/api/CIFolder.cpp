/*
 * Gives callers a folder's children, totals, recovery and search by asking its entry. Folders and
 * files share the same child methods of the entry, where a flag of true selects folders and false
 * selects files, so each kind has its own index range.
 */
#include "kernel/api/CIFolder.h"

#include "kernel/api/CIFile.h"
#include "kernel/api/CISearch.h"

#include <new>

uint64_t CIFolder::GetSize() { return m_entry->GetTotalSize(true); }

Folder* CIFolder::GetParent()
{
    CKEntry* parent = m_entry->GetParent();
    return parent ? new CIFolder(parent) : nullptr;
}

uint8_t CIFolder::Recover(const CKString& target, bool skipExisting, bool skipDeleted)
{
    // As in CIFile, -1 stands for the entry as a whole, but here the caller chooses both skip
    // flags.
    return m_entry->Recover(-1, target, skipExisting, skipDeleted);
}

uint32_t CIFolder::GetFolderCount(bool includeDeleted) { return m_entry->GetChildCount(true, includeDeleted); }

Folder* CIFolder::GetFolder(uint32_t index)
{
    CKEntry* child = m_entry->GetChild(true, index);
    return child ? new CIFolder(child) : nullptr;
}

// The last flag is fixed at false, whereas the count methods let the caller set theirs.
int32_t CIFolder::FindFolder(const CKString& name) { return m_entry->GetChildIndex(name, true, false); }

uint32_t CIFolder::GetFileCount(bool includeDeleted) { return m_entry->GetChildCount(false, includeDeleted); }

File* CIFolder::GetFile(uint32_t index)
{
    CKEntry* child = m_entry->GetChild(false, index);
    return child ? new CIFile(child) : nullptr;
}

int32_t CIFolder::FindFile(const CKString& name) { return m_entry->GetChildIndex(name, false, false); }

uint32_t CIFolder::GetTotalItemCount() { return m_entry->GetTotalItemCount(); }

void CIFolder::ReleaseChildren() { m_entry->ReleaseChildren(); }

Search* CIFolder::CreateSearch()
{
    CKSearch* engine = new (std::nothrow) CKSearch(m_entry);
    if (!engine)
        return nullptr;
    // The engine is freed here if no facade could be made to take it.
    Search* search = new (std::nothrow) CISearch(engine);
    if (!search)
        delete engine;
    return search;
}

uint64_t CIFolder::GetTotalSize(bool all) { return m_entry->GetTotalSize(all); }

bool CIFolder::IsRoot() { return m_entry->GetOwnIndex() == 0; }
