#pragma once
// Folder: the kernel's public interface for one folder of a volume. The user
// interface reaches every folder only through it. Every getter that returns
// a Folder, File, Drive or Search returns a new object the caller deletes.
// A Folder stays valid only as long as the entry behind it: releasing its
// parent's children or remounting the volume ends it.
//
// The order of the operations is fixed: the virtual destructor, then the 29
// operations below, 30 slots in all.
#include "kernel/base/CKDateTime.h"
#include "kernel/base/CKString.h"
#include "kernel/base/EntryFlags.h"

#include <cstdint>

class Drive;
class File;
class Search;

class Folder {
public:
    virtual ~Folder() {}

    virtual uint64_t GetId() = 0;
    virtual CKString GetName() = 0;
    // Ends with "\".
    virtual CKString GetParentPath() = 0;
    virtual CKString GetPath() = 0;
    virtual CKString GetExtension() = 0;
    // All files below, deleted ones included.
    virtual uint64_t GetSize() = 0;
    virtual uint64_t GetAllocatedSize() = 0;
    // The file system's attributes and the state byte (flags & 0xFFFFFF;
    // EntryFlag, kernel/base/EntryFlags.h).
    virtual uint32_t GetAttributes() = 0;
    virtual CKDateTime GetCreationTime() = 0;
    virtual CKDateTime GetModificationTime() = 0;
    virtual CKDateTime GetAccessTime() = 0;
    virtual bool IsDeleted() = 0;
    // The driver's state byte.
    virtual uint8_t GetState() = 0;
    virtual CKString GetSameLocationPath() = 0;
    // Null at the root.
    virtual Folder* GetParent() = 0;
    virtual uint64_t GetParentId() = 0;
    // A new Drive over the folder's volume; null without one.
    virtual Drive* GetDrive() = 0;
    // Copies the folder tree to target (the folder to create); the recovery
    // result flags (RecoverResult: 1 stopped, 2 a folder not created, 4 a file not created,
    // 8 a read error, 16 a write error).
    virtual uint8_t Recover(const CKString& target, bool skipExisting, bool skipDeleted) = 0;
    virtual uint32_t GetFolderCount(bool includeDeleted) = 0;
    // Numbering counts deleted subfolders too.
    virtual Folder* GetFolder(uint32_t index) = 0;
    // Index of the subfolder of that name (not deleted), usable with
    // GetFolder; -1 when absent.
    virtual int32_t FindFolder(const CKString& name) = 0;
    virtual uint32_t GetFileCount(bool includeDeleted) = 0;
    virtual File* GetFile(uint32_t index) = 0;
    virtual int32_t FindFile(const CKString& name) = 0;
    virtual uint32_t GetTotalItemCount() = 0;
    virtual void ReleaseChildren() = 0;
    // Null while no search engine exists.
    virtual Search* CreateSearch() = 0;
    // All files below (all) or those not deleted.
    virtual uint64_t GetTotalSize(bool all) = 0;
    virtual bool IsRoot() = 0;
};
