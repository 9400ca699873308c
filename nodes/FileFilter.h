#pragma once
// CFileFilter: which files and folders a view shows -- a name mask, the two
// flags that keep only deleted or only existing entries, whether subfolders
// are filtered too, and the number of files the run that used it found.
// Copied by value everywhere; one default instance, never changed, is what
// every node list starts with.
#include <cstdint>
#include <string>

struct CFileFilter {
    std::u16string mask;       // MatchWildcard syntax; empty: every name
    bool deletedOnly = false;  // only deleted entries match
    bool existingOnly = false; // only entries not deleted match
    bool recursive = true;     // subfolders are filtered too
    int64_t foundCount = 0;    // files found by the run that used this record

    // "'mask'; " when there is a mask, then "Existing files only; ",
    // "Deleted files only; " or "All files; ", then "Recursive; ".
    std::u16string Describe() const;
    // Masks compared exactly (case counts), then the three flags; the found
    // count is never compared.
    bool operator==(const CFileFilter& other) const;
    bool operator!=(const CFileFilter& other) const { return !(*this == other); }
    // Differs from the default filter.
    bool IsActive() const;
    // The deleted and existing flags and the mask against one entry.
    bool Matches(const std::u16string& name, bool deleted) const;
};

// The shared default: empty mask, neither flag, recursive, count 0.
const CFileFilter& DefaultFileFilter();
