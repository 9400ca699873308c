// Entry children: expansion into the drive's table, child access and
// search, release, subtree totals.
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKEntry.h"
#include "kernel/base/CKProgress.h"
#include "kernel/base/Events.h"
#include "kernel/base/EventsSink.h"
#include "kernel/base/KernelSort.h"

namespace {

// Warning class of the processing context's messages.
const char16_t kBudgetSpent[] =
    u"Listing of %s stopped at %d entries: more than the volume can hold, its folder structure is damaged.";

// A start location with its top bit set reads as negative and counts as none; such entries take no
// part in the claims on listed folders or in comparisons by location.
bool IsLocated(const CKEntry& e) { return static_cast<int64_t>(e.startLocation) >= 0; }

CKEntry* TableAt(tVECTOR<CKEntry*>& table, int32_t i) { return *table.GetAt(static_cast<uint32_t>(i)); }

// Folders before files, then by name.
int16_t CompareEntries(void* container, int32_t i, int32_t j)
{
    tVECTOR<CKEntry*>& table = *static_cast<tVECTOR<CKEntry*>*>(container);
    const CKEntry* a = TableAt(table, i);
    const CKEntry* b = TableAt(table, j);
    // Folders must come first: m_folderCount splits each run of children, so positions below it
    // are folders and the rest are files.
    if (a->IsFolder() != b->IsFolder())
        return a->IsFolder() ? -1 : 1;
    return static_cast<int16_t>(a->CompareName(*b));
}

// Moves only the pointers. Each entry's m_ownIndex is stale after a sort until ExpandChildren
// numbers the run again.
void SwapEntries(void* container, int32_t i, int32_t j)
{
    tVECTOR<CKEntry*>& table = *static_cast<tVECTOR<CKEntry*>*>(container);
    CKEntry* a = TableAt(table, i);
    table.SetAt(static_cast<uint32_t>(i), TableAt(table, j));
    table.SetAt(static_cast<uint32_t>(j), a);
}

bool NamesEqual(const CKString& a, const CKString& b) { return a.CompareNoCase(b.c_str(), b.GetLength()) == 0; }

} // namespace

// A null first child or a zero count both become "expanded and empty", so m_firstChild is set
// exactly when m_childCount is not zero.
void CKEntry::SetChildren(CKEntry* first, uint32_t childCount, uint32_t folderCount)
{
    m_expanded = true;
    m_firstChild = childCount ? first : nullptr;
    m_childCount = m_firstChild ? childCount : 0;
    m_folderCount = m_firstChild ? folderCount : 0;
}

// Returns the entry to "not expanded", so the next ExpandChildren reads the folder again. The
// child entries themselves stay in the table; deleting them is up to ReleaseChildren.
void CKEntry::ClearChildren()
{
    ReleaseListing();
    m_expanded = false;
    m_firstChild = nullptr;
    m_childCount = 0;
    m_folderCount = 0;
}

// Restores the rule that m_ownIndex is the entry's position in the table, which ChildAt relies on.
// Needed from the first slot whose entry has moved.
void CKEntry::RenumberEntries(CKDrive* drive, uint32_t from)
{
    tVECTOR<CKEntry*>& table = drive->GetEntryTable();
    const uint32_t n = table.GetCount();
    for (uint32_t i = from; i < n; ++i)
        (*table.GetAt(i))->m_ownIndex = static_cast<int32_t>(i);
}

CKEntry* CKEntry::ChildAt(uint32_t i) const
{
    // Entries without a drive (found files) list their children themselves.
    if (!m_firstChild || i >= m_childCount || !m_drive)
        return nullptr;
    // Children lie side by side in the table, so the first child's position is enough to reach the
    // others: with the first at 40, child 3 is in slot 43. The run may move as long as its entries
    // are renumbered.
    return *m_drive->GetEntryTable().GetAt(static_cast<uint32_t>(m_firstChild->m_ownIndex) + i);
}

void CKEntry::SortNewRun(uint32_t first, uint32_t count)
{
    // QuickSort takes an inclusive last index: 5 entries from 40 are sorted as 40 to 44. A count
    // of 0 would put the last index before the first.
    if (count > 1)
        QuickSort(&m_drive->GetEntryTable(), static_cast<int32_t>(first), static_cast<int32_t>(first + count - 1),
                  true, CompareEntries, SwapEntries);
}

// Needs a drive; ExpandChildren tests for one first. The budget is compared with the table as it
// stands before the read, so a single listing can still carry the table past it.
bool CKEntry::MayList()
{
    ListedFolders& listed = m_drive->GetListedFolders();
    if (IsLocated(*this) && listed.IsListedByOther(this, startLocation, IsDeleted()))
        return false;
    const uint32_t entries = m_drive->GetEntryCount();
    if (entries >= m_drive->GetEntryBudget()) {
        if (listed.TakeBudgetNotice()) {
            CKString text(kBudgetSpent);
            text.FormatStr(m_drive->GetDisplayName());
            text.FormatDec(entries);
            // A damaged structure met while reading: shown as unreadable sectors are.
            GetKernelProgress().Message(MessageClass::BadSectorsRead, text);
        }
        return false;
    }
    return true;
}

void CKEntry::HoldListing()
{
    // The result of the claim is kept in m_listing, so that ReleaseListing gives back only what
    // this entry holds.
    if (m_drive && IsLocated(*this))
        m_listing = m_drive->GetListedFolders().Claim(this, startLocation, IsDeleted());
}

void CKEntry::ReleaseListing()
{
    // The claim is given back under the current start location and deleted state, so this must run
    // before either of them changes, as Load does.
    if (m_listing && m_drive)
        m_drive->GetListedFolders().Release(this, startLocation, IsDeleted());
    m_listing = false;
}

bool CKEntry::RepeatsAncestor() const
{
    const bool located = IsLocated(*this);
    uint32_t depth = 0;
    for (const CKEntry* up = m_parent; up; up = up->m_parent) {
        // The depth limit also ends the walk if the parent links themselves form a loop. For an
        // entry without a location it is the only test.
        if (++depth > kMaxFolderDepth)
            return true;
        if (located && up->m_drive == m_drive && up->startLocation == startLocation)
            return true;
    }
    return false;
}

// Reads the folder once, optionally goes down the subtree, then adds up the totals asked for.
// Totals are added to, never reset, because the same pointers are passed down the recursion:
// callers must start them at zero. False means the entry is not a folder; true is also returned
// after a stop or a refused listing, when the children or totals may be incomplete.
bool CKEntry::ExpandChildren(bool* stop, bool recursive, uint32_t* entryCount, uint64_t* totalSize,
                             uint64_t* existingSize, uint64_t* allocatedSize, bool* hasExisting, bool* hasDeleted)
{
    bool localStop = false;
    if (!stop)
        stop = &localStop;
    if (GetKernelProgress().IsCancelled())
        *stop = true;
    if (*stop)
        return true;
    if (!IsFolder())
        return false;
    // An empty folder is marked expanded and is not read again. After a refusal by MayList the
    // flag stays false, so a later call tries again.
    if (!m_expanded) {
        Events* sink = GetKernelEvents();
        if (!m_drive) {
            SetChildren(nullptr, 0, 0);
        } else if (!MayList()) {
            // Listed elsewhere, or the volume's budget is spent: no children
            // for now.
        } else {
            tVECTOR<CKEntry*>& table = m_drive->GetEntryTable();
            // The children are whatever ExpandFolder appends to the table: with 120 entries before
            // and 135 after, they are the 15 in slots 120 to 134.
            const uint32_t before = table.GetCount();
            if (sink)
                sink->BeginFolderRead(GetPath());
            m_drive->ExpandFolder(m_ownIndex);
            const uint32_t after = table.GetCount();
            if (after <= before) {
                SetChildren(nullptr, 0, 0);
            } else {
                // Sorting comes before the numbering below and before the first child is taken,
                // since both depend on the final order.
                SortNewRun(before, after - before);
                uint32_t folders = 0;
                for (uint32_t i = before; i < after; ++i) {
                    CKEntry* child = *table.GetAt(i);
                    child->ClearChildren();
                    child->m_parent = this;
                    child->m_ownIndex = static_cast<int32_t>(i);
                    folders += child->IsFolder() ? 1 : 0;
                }
                SetChildren(*table.GetAt(before), after - before, folders);
                // Claimed before the recursion below, so that MayList can already see this folder
                // as listed when it is asked about deeper ones.
                HoldListing();
            }
            if (sink)
                sink->EndFolderRead();
        }
    }
    if (recursive) {
        // Listings made by the recursion are appended behind this run, so its positions stay valid
        // while the table grows.
        for (uint32_t i = 0; i < m_folderCount && !*stop; ++i) {
            CKEntry* child = ChildAt(i);
            if (child && child->IsFolder() && !child->RepeatsAncestor())
                child->ExpandChildren(stop, true, entryCount, totalSize, existingSize, allocatedSize, hasExisting,
                                      hasDeleted);
        }
    }
    // Counts files and folders directly below this entry; the recursion has already added those
    // further down.
    if (entryCount)
        *entryCount += m_childCount;
    // Child access (GetChild and the searches) asks for no totals: it must
    // not walk the children each time.
    if (!totalSize && !existingSize && !allocatedSize && !hasExisting && !hasDeleted)
        return true;
    for (uint32_t i = 0; i < m_childCount; ++i) {
        const CKEntry* child = ChildAt(i);
        // Folders add nothing of their own: in a recursive call the files inside them have been
        // added already.
        if (!child || child->IsFolder())
            continue;
        if (totalSize)
            *totalSize += child->size;
        // Deleted files count in totalSize but not in the existing or allocated sizes: 5000 bytes
        // existing and 3000 deleted give a total of 8000 and an existing size of 5000.
        if (child->IsDeleted()) {
            if (hasDeleted)
                *hasDeleted = true;
            continue;
        }
        if (existingSize)
            *existingSize += child->size;
        if (allocatedSize)
            *allocatedSize += child->RoundUpToClusters(child->size);
        if (hasExisting)
            *hasExisting = true;
    }
    return true;
}

CKEntry* CKEntry::GetChild(bool folder, uint32_t index)
{
    if (!ExpandChildren(nullptr, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
        return nullptr;
    const uint32_t count = folder ? m_folderCount : m_childCount - m_folderCount;
    if (index >= count)
        return nullptr;
    // The index counts within one kind. With 3 folders and 5 files, file 2 is at position 5 of the
    // run.
    return ChildAt(folder ? index : m_folderCount + index);
}

CKEntry* CKEntry::FindChild(const CKString& name, bool includeDeleted)
{
    if (!ExpandChildren(nullptr, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
        return nullptr;
    // Folders are met first, so a folder wins over a file of the same name.
    for (uint32_t i = 0; i < m_childCount; ++i) {
        CKEntry* child = ChildAt(i);
        if (child && (includeDeleted || !child->IsDeleted()) && NamesEqual(child->GetName(), name))
            return child;
    }
    return nullptr;
}

// The result counts within the chosen kind, as GetChild expects when given the same folder flag;
// -1 means not found.
int32_t CKEntry::GetChildIndex(const CKString& name, bool folder, bool includeDeleted)
{
    if (!ExpandChildren(nullptr, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
        return -1;
    const uint32_t first = folder ? 0 : m_folderCount;
    const uint32_t count = folder ? m_folderCount : m_childCount - m_folderCount;
    for (uint32_t i = 0; i < count; ++i) {
        const CKEntry* child = ChildAt(first + i);
        if (child && (includeDeleted || !child->IsDeleted()) && NamesEqual(child->GetName(), name))
            return static_cast<int32_t>(i);
    }
    return -1;
}

void CKEntry::ReleaseChildren()
{
    if (m_childCount == 0 || !m_firstChild)
        return;
    // Works from the bottom up: each subfolder removes its own run from the table before this run
    // is deleted.
    for (uint32_t i = 0; i < m_folderCount; ++i)
        if (CKEntry* child = ChildAt(i))
            child->ReleaseChildren();
    // The run's place after the releases below it (they may have moved it).
    tVECTOR<CKEntry*>& table = m_drive->GetEntryTable();
    // Must be read before the deletions, because the first child is itself one of the entries
    // deleted.
    const uint32_t first = static_cast<uint32_t>(m_firstChild->m_ownIndex);
    const uint32_t count = table.GetCount();
    // Cuts the run off at the end of the table, so the loops below stay within it.
    const uint32_t n = first + m_childCount <= count ? m_childCount : count - first;
    for (uint32_t i = first; i < first + n; ++i)
        delete *table.GetAt(i);
    // Closes the gap: with 100 entries and 5 deleted from slot 40, slot 45 moves to 40 and slot 99
    // to 94, leaving 95.
    for (uint32_t i = first + n; i < count; ++i)
        table.SetAt(i - n, *table.GetAt(i));
    table.SetSize(count - n);
    ClearChildren();
    // The entries behind the gap have moved; until they are renumbered, ChildAt would find the
    // wrong children for their parents.
    RenumberEntries(m_drive, first);
}

uint32_t CKEntry::GetChildCount(bool folder, bool includeDeleted)
{
    if (!ExpandChildren(nullptr, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
        return 0;
    const uint32_t first = folder ? 0 : m_folderCount;
    const uint32_t count = folder ? m_folderCount : m_childCount - m_folderCount;
    if (includeDeleted)
        return count;
    uint32_t live = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const CKEntry* child = ChildAt(first + i);
        live += child && !child->IsDeleted() ? 1 : 0;
    }
    return live;
}

uint32_t CKEntry::GetTotalItemCount()
{
    uint32_t count = 0;
    bool stop = false;
    // Expands the whole subtree into the table as a side effect. The entry itself is not counted,
    // and a file gives 0.
    ExpandChildren(&stop, true, &count, nullptr, nullptr, nullptr, nullptr, nullptr);
    return count;
}

uint64_t CKEntry::GetTotalSize(bool all)
{
    uint64_t total = 0, existing = 0;
    bool stop = false;
    ExpandChildren(&stop, true, nullptr, &total, &existing, nullptr, nullptr, nullptr);
    return all ? total : existing;
}

CKString CKEntry::GetSameLocationPath()
{
    if (!m_drive || !IsLocated(*this))
        return CKString();
    CKEntry* root = m_drive->GetEntry(0);
    if (root) {
        bool stop = false;
        // The search below sees only entries already in the table, so the whole tree is expanded
        // first, as far as MayList and cancelling allow.
        root->ExpandChildren(&stop, true, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    tVECTOR<CKEntry*>& table = m_drive->GetEntryTable();
    const uint32_t n = table.GetCount();
    for (uint32_t i = 0; i < n; ++i) {
        CKEntry* other = *table.GetAt(i);
        if (other != this && !other->IsDeleted() && other->startLocation == startLocation)
            return other->GetPath();
    }
    return CKString();
}

// Walks down from entry 0, one component at a time. An empty path, or one of backslashes alone,
// gives entry 0 itself; a missing component gives null.
CKEntry* FindEntryOnDrive(CKDrive* drive, const CKString& relativePath, bool includeDeleted)
{
    CKEntry* current = drive ? drive->GetEntry(0) : nullptr;
    const uint32_t n = relativePath.GetLength();
    uint32_t i = 0;
    while (current && i < n) {
        uint32_t end = i;
        while (end < n && relativePath[end] != u'\\')
            ++end;
        CKString component(relativePath);
        component.Mid(static_cast<uint16_t>(i), static_cast<uint16_t>(end - i));
        // Steps over the separator. For "Docs\a.txt" the first component is units 0 to 3 and the
        // next starts at 5; doubled or trailing backslashes give empty components, which are
        // skipped.
        i = end + 1;
        if (component.IsEmpty())
            continue;
        CKEntry* next = nullptr;
        for (bool folder : {true, false}) {
            // Folders are tried first; once one is found, the -1 keeps the file pass from
            // replacing it.
            const int32_t index = next ? -1 : current->GetChildIndex(component, folder, includeDeleted);
            if (index >= 0)
                next = current->GetChild(folder, static_cast<uint32_t>(index));
        }
        current = next;
    }
    return current;
}
