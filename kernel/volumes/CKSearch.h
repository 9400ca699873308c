#pragma once
// CKSearch: the search engine behind the Search interface. It walks the
// entry tree below a start folder (files before folders in each folder, a
// folder before its contents, the start folder itself never tested) and
// hands every entry that matches the criteria to its hit receiver at once.
// Progress and cancellation go through the kernel's processing context,
// every 16 entries of each list.
//
// Name masks are stored normalised: every name mask ends with "*", so no
// mask ties the end of a name; a "?" stands for any one character. A folder
// mask (the text up to the last "\") must begin the entry's folder path.
// Upper-casing for the case-blind match folds ASCII letters only.
#include "kernel/base/CKDateTime.h"
#include "kernel/base/CKString.h"

#include <cstdint>
#include <vector>

class CKDrive;
class CKEntry;

// Receives the hits; the engine pauses the task clock around each call.
class CKSearchHits {
public:
    virtual ~CKSearchHits() {}
    virtual void OnHit(CKEntry* entry, bool folder) = 0;
    // Whether anybody listens: without a receiver hits are only counted.
    virtual bool IsListening() = 0;
};

class CKSearch {
public:
    // Start at the volume's root (entry 0; an empty table is scanned first).
    static CKSearch* CKSearchForDrive(CKDrive* drive);
    explicit CKSearch(CKEntry* start);

    void Reset();
    void AddMask(const CKString& text);
    // Completed: 1; stopped, or the start is no folder: 0.
    uint32_t Run(bool recursive);
    bool MatchEntry(bool folder, CKEntry* entry);

    void SetHits(CKSearchHits* hits) { m_hits = hits; }
    CKEntry* GetStart() const { return m_start; }

    // Criteria (defaults from Reset).
    uint32_t attributeMask = 0xFFFFFFFFu;
    int64_t minSize = 0;
    int64_t maxSize = INT64_MAX;
    CKDateTime createdFrom, createdTo;
    CKDateTime accessedFrom, accessedTo;
    CKDateTime modifiedFrom, modifiedTo;
    uint32_t caseSensitive = 0;
    uint32_t existingOnly = 0;
    uint32_t deletedOnly = 0;

    // The stored mask pairs, for tests.
    const std::vector<CKString>& FolderMasks() const { return m_folderMasks; }
    const std::vector<CKString>& NameMasks() const { return m_nameMasks; }

private:
    bool SearchFolder(bool recursive, CKEntry* folder, uint64_t total, uint64_t& done, uint32_t& found);
    bool WalkList(bool recursive, bool folders, CKEntry* folder, const CKString& text, uint64_t total,
                  uint64_t& done, uint32_t& found);
    void Hit(CKEntry* entry, bool folder);
    // The masks as the match compares them (upper case unless the search is
    // case-sensitive), made once per run rather than once per entry.
    void FoldMasks();

    CKEntry* m_start;
    CKSearchHits* m_hits = nullptr;
    std::vector<CKString> m_folderMasks;
    std::vector<CKString> m_nameMasks;
    std::vector<CKString> m_foldedFolderMasks;
    std::vector<CKString> m_foldedNameMasks;
    bool m_foldedExact = false;
};

// Whether name matches a stored name mask: a prefix before the first "*"
// must begin the name, then every "*"-separated segment is found in the
// rest, each after the previous one, at its lowest position ("?" matches
// any one character). Both texts already folded as the search wants.
bool MatchNameMask(const CKString& name, const CKString& mask);
