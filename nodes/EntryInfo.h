#pragma once
// sEntryInfo: what a file or folder node copies once from its kernel entry
// when it is built (never refreshed): identity, sizes, attributes and the
// driver's state byte, the deleted flag, names and the three date-times.
// Without a kernel object every field stays zero or empty.
#include "kernel/base/CKDateTime.h"

#include <cstdint>
#include <memory>
#include <string>

class File;
class Folder;

struct sEntryInfo {
    uint64_t id = 0;
    int64_t size = 0;
    int64_t allocatedSize = 0;
    uint64_t parentId = 0;
    uint32_t attributes = 0; // the entry flags' low 24 bits
    uint8_t state = 0;       // problem bits set by the file-system driver
    bool deleted = false;
    bool noDrive = false; // the kernel gave no drive for the entry
    std::u16string name;
    // The containing folder's path, ending with a backslash; siblings share
    // one copy.
    std::shared_ptr<const std::u16string> parentPath;
    CKDateTime created, modified, accessed;

    // parent: the path the containing folder node already holds (null:
    // asked from the kernel).
    void SetFromFile(File* file, const std::shared_ptr<const std::u16string>& parent);
    void SetFromFolder(Folder* folder, const std::shared_ptr<const std::u16string>& parent);

    const std::u16string& ParentPath() const;
    // The text after the name's last "." (no dot: empty).
    std::u16string Extension() const;
    // A deleted entry the driver found nothing wrong with, or only a bad
    // name or date (state 0, 2 or 4).
    bool Recoverable() const { return state == 0 || state == 2 || state == 4; }
};
