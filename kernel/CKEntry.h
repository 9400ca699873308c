#pragma once
// CKEntry: one directory entry of a mounted volume (file or folder, existing
// or deleted). Held in its drive's flat entry table (kernel/CKDrive.h), which
// owns it and deletes it through the virtual destructor.
//
// Placeholder: only what the drive needs of an entry. The entry class itself
// (names, paths, children, saving, recovery) replaces this declaration.
class CKEntry {
public:
    virtual ~CKEntry() {}
};
