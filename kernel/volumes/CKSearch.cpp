/*
 * Walks the tree below a start folder depth first, tests each child against the criteria and
 * counts and reports the matches. Run prepares the date ranges, total and progress task, then
 * SearchFolder and WalkList call each other down the tree, sharing one done and one found counter
 * by reference. A false return from either means the user stopped, and it unwinds every level at
 * once. AddMask brings masks into the form MatchNameMask relies on, and MatchEntry compares them
 * through folded copies that it rebuilds when they are out of date. Criteria and masks are
 * therefore set before Run.
 */
#include "kernel/volumes/CKSearch.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/Events.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKEntry.h"

#include <cstdint>
#include <new>
#include <string>

namespace {

// Message indexes of the general table.

// Progress goes out for entries 0, 16, 32, ... of each list.
constexpr uint32_t kReportEvery = 16;

// Works on a copy, so the caller's text keeps its case. Names, paths and masks must all pass
// through here with the same flag, or the comparisons in MatchEntry mix cases.
CKString Folded(const CKString& text, bool caseSensitive)
{
    CKString folded(text);
    if (!caseSensitive)
        folded.MakeUpper();
    return folded;
}

// Whether segment (length n, "?" for any unit) stands at text[at].
bool SegmentAt(const char16_t* text, uint32_t at, const char16_t* segment, uint32_t n)
{
    // There is no bounds check here: the caller must ensure that at + n lies within the text.
    for (uint32_t i = 0; i < n; ++i) {
        if (segment[i] != u'?' && segment[i] != text[at + i])
            return false;
    }
    return true;
}

// A range of whole days (both ends at midnight) takes in the last day.
void WholeDays(const CKDateTime& from, CKDateTime& to)
{
    // From 5 May 00:00:00 to 5 May 00:00:00 becomes the whole of 5 May, ending at 23:59:59. If
    // either end carries a time of day, the range is taken exactly as given. A second call changes
    // nothing, as the end is no longer at midnight.
    const bool midnight = from.hour == 0 && from.minute == 0 && from.second == 0 && to.hour == 0 &&
                          to.minute == 0 && to.second == 0;
    if (midnight) {
        to.hour = 23;
        to.minute = 59;
        to.second = 59;
    }
}

bool Outside(const CKDateTime& value, const CKDateTime& from, const CKDateTime& to)
{
    return value.IsEarlier(from) || value.IsLater(to);
}

} // namespace

bool MatchNameMask(const CKString& name, const CKString& mask)
{
    const char16_t* text = name.c_str();
    const uint32_t textLength = name.GetLength();
    const char16_t* m = mask.c_str();
    const uint32_t maskLength = mask.GetLength();

    uint32_t rest = 0; // where the unmatched rest of the name begins
    uint32_t pos = 0;  // where the unused rest of the mask begins
    // A mask that does not start with "*" ties its first segment to the start of the name, so that
    // segment is tried at position 0 alone.
    if (maskLength > 0 && m[0] != u'*') {
        uint32_t prefix = 0;
        while (prefix < maskLength && m[prefix] != u'*')
            ++prefix;
        if (textLength < prefix || !SegmentAt(text, 0, m, prefix))
            return false;
        rest = prefix;
        pos = prefix;
    }
    if (pos < maskLength && m[pos] == u'*')
        ++pos;
    // Taking the lowest position is enough because the last segment is not tied to the name's end:
    // an earlier hit leaves more text for the segments that follow. With "A*B*" and "AXBC", the
    // prefix sets rest to 1, "B" is found at 2, rest becomes 3 and the mask is used up. An empty
    // segment, as between two stars, matches at once.
    while (pos < maskLength) {
        uint32_t end = pos;
        while (end < maskLength && m[end] != u'*')
            ++end;
        const uint32_t n = end - pos;
        bool found = false;
        for (uint32_t at = rest; at + n <= textLength; ++at) {
            if (SegmentAt(text, at, m + pos, n)) {
                rest = at + n;
                found = true;
                break;
            }
        }
        if (!found)
            return false;
        pos = end < maskLength ? end + 1 : end;
    }
    return true;
}

CKSearch* CKSearch::CKSearchForDrive(CKDrive* drive)
{
    CKEntry* root = drive ? drive->GetEntry(0) : nullptr;
    // Null comes back for a missing drive, a missing root entry or a failed allocation. Otherwise
    // the caller owns the new object.
    return root ? new (std::nothrow) CKSearch(root) : nullptr;
}

CKSearch::CKSearch(CKEntry* start) : m_start(start) { Reset(); }

// The start folder and the hit receiver are kept, so a reset search can run again from the same
// place with new criteria.
void CKSearch::Reset()
{
    m_folderMasks.clear();
    m_nameMasks.clear();
    m_foldedFolderMasks.clear();
    m_foldedNameMasks.clear();
    attributeMask = 0xFFFFFFFFu;
    minSize = 0;
    maxSize = INT64_MAX;
    createdFrom.Clear();
    createdTo.SetMax();
    accessedFrom.Clear();
    accessedTo.SetMax();
    modifiedFrom.Clear();
    modifiedTo.SetMax();
    caseSensitive = 0;
    existingOnly = 0;
    deletedOnly = 0;
}

void CKSearch::AddMask(const CKString& text)
{
    const char16_t* s = text.c_str();
    const uint32_t length = text.GetLength();
    uint32_t split = 0; // just after the last "\"
    for (uint32_t i = 0; i < length; ++i) {
        if (s[i] == u'\\')
            split = i + 1;
    }
    CKString folder(text);
    folder.SetLength(static_cast<uint16_t>(split));
    std::u16string name(s + split, s + length);

    // Text ending in "\" has no name part, so any name below that folder matches.
    if (name.empty()) {
        name = u"*";
    } else {
        if (name == u"*")
            name = u"**";
        // Remembers a mask tied to the name's start. "abc*" stays "abc*", while "abc", "*abc" and
        // "*abc*" all become "*abc*", which finds the text anywhere in the name.
        bool open = false;
        if (name.back() == u'*') {
            name.pop_back();
            open = true;
        }
        if (!name.empty() && name.front() == u'*') {
            name.erase(0, 1);
            open = false;
        }
        name += u'*';
        if (!open)
            name.insert(name.begin(), u'*');
        if (name == u"**")
            name = u"*";
    }
    // The two lists run in parallel: entry i of one belongs to entry i of the other. Clearing the
    // folded copies makes their count differ from the stored masks, which is how MatchEntry
    // notices that it must fold again.
    m_folderMasks.push_back(folder);
    m_nameMasks.push_back(CKString(name.c_str()));
    m_foldedNameMasks.clear();
    m_foldedFolderMasks.clear();
}

bool CKSearch::MatchEntry(bool folder, CKEntry* entry)
{
    if (!entry)
        return false;
    const bool deleted = entry->IsDeleted();
    if ((existingOnly && deleted) || (deletedOnly && !deleted))
        return false;
    // One shared attribute bit is enough to pass. The deleted state is masked out because the two
    // flags above decide it, and an entry without attributes fails any mask but the default.
    if (attributeMask != 0xFFFFFFFFu) {
        const uint32_t attributes = entry->flags & ~EntryFlag::Deleted & EntryFlag::Attributes;
        if ((attributes & attributeMask) == 0)
            return false;
    }
    // Folders are not measured: any minimum size excludes them, while the maximum has no effect on
    // them.
    if (folder) {
        if (minSize != 0)
            return false;
    } else {
        // Sizes above the signed range count as the largest there is.
        const int64_t size = entry->size > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX
                                                                              : static_cast<int64_t>(entry->size);
        if (size < minSize || size > maxSize)
            return false;
    }
    if (Outside(entry->created, createdFrom, createdTo) || Outside(entry->modified, modifiedFrom, modifiedTo) ||
        Outside(entry->accessed, accessedFrom, accessedTo))
        return false;
    if (m_nameMasks.empty())
        return true;

    const bool exact = caseSensitive != 0;
    // The copies survive from entry to entry, and changing caseSensitive between calls is caught
    // by comparing it with the flag they were made with.
    if (m_foldedNameMasks.size() != m_nameMasks.size() || m_foldedExact != exact)
        FoldMasks();
    const CKString name = Folded(entry->GetName(), exact);
    const CKString path = Folded(entry->GetParentPath(), exact);
    for (size_t i = 0; i < m_foldedNameMasks.size(); ++i) {
        if (!MatchNameMask(name, m_foldedNameMasks[i]))
            continue;
        const CKString& folderMask = m_foldedFolderMasks[i];
        if (folderMask.IsEmpty())
            return true;
        // The folder mask is a plain prefix, so "\A\" also takes in entries whose path is "\A\B\".
        // A "?" has no special meaning here, unlike in the name mask.
        const uint32_t n = folderMask.GetLength();
        if (path.GetLength() >= n && std::char_traits<char16_t>::compare(path.c_str(), folderMask.c_str(), n) == 0)
            return true;
    }
    return false;
}

void CKSearch::FoldMasks()
{
    m_foldedExact = caseSensitive != 0;
    m_foldedNameMasks.clear();
    m_foldedFolderMasks.clear();
    for (size_t i = 0; i < m_nameMasks.size(); ++i) {
        m_foldedNameMasks.push_back(Folded(m_nameMasks[i], m_foldedExact));
        m_foldedFolderMasks.push_back(Folded(m_folderMasks[i], m_foldedExact));
    }
}

// The receiver is called in the middle of the walk, and WalkList goes on using the entry and its
// parent's list afterwards, so OnHit must not remove them.
void CKSearch::Hit(CKEntry* entry, bool folder)
{
    if (!m_hits || !m_hits->IsListening())
        return;
    CKProgress& progress = GetKernelProgress();
    progress.Pause();
    m_hits->OnHit(entry, folder);
    progress.Resume();
}

bool CKSearch::WalkList(bool recursive, bool folders, CKEntry* folder, const CKString& text, uint64_t total,
                        uint64_t& done, uint32_t& found)
{
    CKProgress& progress = GetKernelProgress();
    const uint32_t count = folder->GetChildCount(folders, true);
    for (uint32_t i = 0; i < count; ++i) {
        CKEntry* child = folder->GetChild(folders, i);
        if (child) {
            // Matching and descending are decided separately: a folder that fails the criteria,
            // for instance because of a minimum size, is still searched for matching contents.
            if (MatchEntry(folders, child)) {
                ++found;
                Hit(child, folders);
            }
            // Never into a folder whose data is an ancestor's: a damaged
            // volume can make folders name each other without end.
            if (folders && recursive && !(existingOnly && child->IsDeleted()) && !child->RepeatsAncestor()) {
                if (!SearchFolder(recursive, child, total, done, found))
                    return false;
            }
        }
        // A true result from Update is the request to stop. Hits counted before it stay in found.
        if (i % kReportEvery == 0 && progress.Update(total, done, total, done, text))
            return false;
        // Empty slots in the list count as well, so that progress keeps step with the child count.
        ++done;
    }
    return true;
}

bool CKSearch::SearchFolder(bool recursive, CKEntry* folder, uint64_t total, uint64_t& done, uint32_t& found)
{
    CKString text(GetKernelMessage(KernelMsg::Searching));
    text.FormatStr(folder->GetPath());
    // The && keeps a stop during the files from starting on the folders.
    return WalkList(recursive, false, folder, text, total, done, found) &&
           WalkList(recursive, true, folder, text, total, done, found);
}

uint32_t CKSearch::Run(bool recursive)
{
    // This changes the criteria fields themselves, so the widened ends remain after the run.
    // MatchEntry called without a prior Run sees the ranges as they were set.
    WholeDays(createdFrom, createdTo);
    WholeDays(modifiedFrom, modifiedTo);
    WholeDays(accessedFrom, accessedTo);
    // Leaving before Begin means there is no task to end; past that point each path reaches End.
    if (!m_start || !m_start->IsFolder())
        return 0;

    uint64_t total = 0;
    if (recursive) {
        total = m_start->GetTotalItemCount();
    } else {
        // Widening the first count makes the addition 64-bit, so two large counts cannot wrap.
        total = static_cast<uint64_t>(m_start->GetChildCount(true, true)) + m_start->GetChildCount(false, true);
    }
    CKProgress& progress = GetKernelProgress();
    CKString title(GetKernelMessage(KernelMsg::SearchStarted));
    title.FormatStr(m_start->GetPath());
    progress.Begin(TaskKind::Search, title, CKString());

    uint64_t done = 0;
    uint32_t found = 0;
    const bool completed = SearchFolder(recursive, m_start, total, done, found);

    CKString end(GetKernelMessage(KernelMsg::SearchDone));
    // The closing message may hold a "~" for the outcome: "Search ~." becomes "Search completed."
    // or "Search stopped.". A message without one is used as it is.
    const int32_t tilde = end.Find(u'~');
    if (tilde >= 0) {
        CKString head(end);
        head.SetLength(static_cast<uint16_t>(tilde));
        CKString tail(end.c_str() + tilde + 1);
        end = head + (completed ? u"completed" : u"stopped") + tail;
    }
    end.FormatCount(found);
    progress.End(end);
    return completed ? 1 : 0;
}
