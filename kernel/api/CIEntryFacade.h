#pragma once
// What the Folder and File facades share: the operations both interfaces
// answer the same way from their entry. The facade points to its entry and
// owns nothing of it.
#include "kernel/api/CIDrive.h"
#include "kernel/volumes/CKEntry.h"

#include <new>

template <class Interface>
class CIEntryFacade : public Interface {
public:
    explicit CIEntryFacade(CKEntry* entry) : m_entry(entry) {}

    CKEntry* GetEntry() const { return m_entry; }

    uint64_t GetId() override { return m_entry->GetId(); }
    CKString GetName() override { return m_entry->GetName(); }
    CKString GetParentPath() override { return m_entry->GetParentPath(); }
    CKString GetPath() override { return m_entry->GetPath(); }
    CKString GetExtension() override { return m_entry->GetExtension(); }
    uint64_t GetAllocatedSize() override { return m_entry->GetAllocatedSize(0); }
    uint32_t GetAttributes() override { return m_entry->flags & 0xFFFFFF; }
    CKDateTime GetCreationTime() override { return m_entry->created; }
    CKDateTime GetModificationTime() override { return m_entry->modified; }
    CKDateTime GetAccessTime() override { return m_entry->accessed; }
    bool IsDeleted() override { return m_entry->IsDeleted(); }
    uint8_t GetState() override { return m_entry->GetState(); }
    CKString GetSameLocationPath() override { return m_entry->GetSameLocationPath(); }
    uint64_t GetParentId() override { return m_entry->GetParentId(); }
    // A new Drive over the entry's volume; null without one.
    Drive* GetDrive() override
    {
        CKDrive* drive = m_entry->GetDrive();
        return drive ? new (std::nothrow) CIDrive(drive) : nullptr;
    }

protected:
    CKEntry* m_entry;
};
