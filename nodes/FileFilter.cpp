/*
 * Tests an entry's name and deleted flag against a filter, and puts the filter into words.
 * IsActive compares with the shared default, so a changed foundCount alone does not make a filter
 * active.
 */
#include "nodes/FileFilter.h"

#include "app/Wildcard.h"

std::u16string CFileFilter::Describe() const
{
    std::u16string text;
    if (!mask.empty())
        text += u"'" + mask + u"'; ";
    if (existingOnly)
        text += u"Existing files only; ";
    else if (deletedOnly)
        text += u"Deleted files only; ";
    else
        text += u"All files; ";
    if (recursive)
        text += u"Recursive; ";
    return text;
}

bool CFileFilter::operator==(const CFileFilter& other) const
{
    return mask == other.mask && deletedOnly == other.deletedOnly && existingOnly == other.existingOnly &&
           recursive == other.recursive;
}

bool CFileFilter::IsActive() const { return *this != DefaultFileFilter(); }

bool CFileFilter::Matches(const std::u16string& name, bool deleted) const
{
    if (deletedOnly && !deleted)
        return false;
    if (existingOnly && deleted)
        return false;
    return mask.empty() || MatchWildcard(name, mask);
}

const CFileFilter& DefaultFileFilter()
{
    // Built on the first call and kept until the program ends, so the returned reference can be
    // held.
    static const CFileFilter filter;
    return filter;
}
