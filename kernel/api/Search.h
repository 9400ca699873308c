#pragma once
// Search: a search for files and folders below a start folder by name
// masks, attributes, size, dates and the deleted state. Made by
// Drive::CreateSearch (from the volume's root) or Folder::CreateSearch; the
// caller deletes it. Hits go to the kernel's Events sink as they are found
// (OnFileFound, OnFolderFound), each with a new facade the receiver owns.
#include "kernel/base/CKDateTime.h"
#include "kernel/base/CKString.h"

#include <cstdint>

class Search {
public:
    virtual ~Search() {}

    // Back to no masks and no limits.
    virtual void Clear() = 0;
    // One mask: an optional folder prefix up to the last "\" (no wildcards),
    // then a name part with "*" and "?" that need not cover the whole name
    // ("abc" finds every name containing abc, "abc*" those beginning with it).
    virtual void AddMask(const CKString& mask) = 0;
    // -1: any; else at least one attribute bit in common.
    virtual void SetAttributeMask(uint32_t mask) = 0;
    virtual void SetMinSize(int64_t bytes) = 0;
    virtual void SetMaxSize(int64_t bytes) = 0;
    virtual void SetCreatedFrom(const CKDateTime& time) = 0;
    virtual void SetCreatedTo(const CKDateTime& time) = 0;
    virtual void SetModifiedFrom(const CKDateTime& time) = 0;
    virtual void SetModifiedTo(const CKDateTime& time) = 0;
    virtual void SetAccessedFrom(const CKDateTime& time) = 0;
    virtual void SetAccessedTo(const CKDateTime& time) = 0;
    virtual void SetCaseSensitive(uint32_t flag) = 0;
    virtual void SetExistingOnly(uint32_t flag) = 0;
    virtual void SetDeletedOnly(uint32_t flag) = 0;
    // 1 when the walk completed; 0 when it was stopped or the start is no
    // folder.
    virtual uint32_t Run(uint32_t recursive) = 0;
};
