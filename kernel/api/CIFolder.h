/*
 * Adds to the shared entry operations what a folder alone offers: counting, finding and opening
 * children, totals, and a search that starts at this folder.
 */
#pragma once
// CIFolder: the Folder facade over one CKEntry.
#include "kernel/api/CIEntryFacade.h"
#include "kernel/api/Folder.h"

class CIFolder : public CIEntryFacade<Folder> {
public:
    explicit CIFolder(CKEntry* entry) : CIEntryFacade<Folder>(entry) {}

    uint64_t GetSize() override;
    Folder* GetParent() override;
    uint8_t Recover(const CKString& target, bool skipExisting, bool skipDeleted) override;
    uint32_t GetFolderCount(bool includeDeleted) override;
    // Null if there is no child folder at this index; otherwise a new facade on each call, even
    // for the same child.
    Folder* GetFolder(uint32_t index) override;
    int32_t FindFolder(const CKString& name) override;
    uint32_t GetFileCount(bool includeDeleted) override;
    File* GetFile(uint32_t index) override;
    int32_t FindFile(const CKString& name) override;
    uint32_t GetTotalItemCount() override;
    void ReleaseChildren() override;
    Search* CreateSearch() override;
    uint64_t GetTotalSize(bool all) override;
    bool IsRoot() override;
};
