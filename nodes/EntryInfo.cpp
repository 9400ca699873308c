/*
 * Copies the properties of a kernel file or folder into a plain record that can be read without
 * the kernel object. Both setters reset the record and pass through one template, and entries of
 * one folder can share a single parent path string.
 */
#include "nodes/EntryInfo.h"

#include "kernel/api/Drive.h"
#include "kernel/api/File.h"
#include "kernel/api/Folder.h"
#include "nodes/NodeKernel.h"

#include <memory>

namespace {
std::shared_ptr<const std::u16string> PathOrShared(const std::shared_ptr<const std::u16string>& given,
                                                   const CKString& own)
{
    if (given)
        return given;
    return std::make_shared<const std::u16string>(nodetext::Of(own));
}

template <class Entry> void Fill(sEntryInfo& info, Entry* e, const std::shared_ptr<const std::u16string>& parent)
{
    info.id = e->GetId();
    info.size = static_cast<int64_t>(e->GetSize());
    info.allocatedSize = static_cast<int64_t>(e->GetAllocatedSize());
    info.parentId = e->GetParentId();
    // Keeps the low 24 bits and drops the top 8.
    info.attributes = e->GetAttributes() & 0xFFFFFF;
    info.state = e->GetState();
    info.deleted = e->IsDeleted();
    // The drive object is owned here and serves only to learn whether the entry has one.
    std::unique_ptr<Drive> drive(e->GetDrive());
    info.noDrive = !drive;
    info.name = nodetext::Of(e->GetName());
    // The entry is asked for its path only when the caller gave none.
    info.parentPath = PathOrShared(parent, parent ? CKString() : e->GetParentPath());
    info.created = e->GetCreationTime();
    info.modified = e->GetModificationTime();
    info.accessed = e->GetAccessTime();
}
} // namespace

void sEntryInfo::SetFromFile(File* file, const std::shared_ptr<const std::u16string>& parent)
{
    *this = sEntryInfo();
    // A null entry leaves the record at its defaults.
    if (file)
        Fill(*this, file, parent);
}

void sEntryInfo::SetFromFolder(Folder* folder, const std::shared_ptr<const std::u16string>& parent)
{
    *this = sEntryInfo();
    if (folder)
        Fill(*this, folder, parent);
}

const std::u16string& sEntryInfo::ParentPath() const
{
    // Static, so the returned reference stays valid when there is no path.
    static const std::u16string empty;
    return parentPath ? *parentPath : empty;
}

std::u16string sEntryInfo::Extension() const
{
    // The last dot counts: "a.tar.gz" gives "gz", ".profile" gives "profile", and "name." gives
    // the empty text.
    const size_t dot = name.rfind(u'.');
    return dot == std::u16string::npos ? std::u16string() : name.substr(dot + 1);
}
