/*
 * Keeps a list of node pointers with a filtered and a checked sub-list of the same type, and runs
 * filtering and checking over them. Appending only pushes; Sync later brings the index and repeat
 * count up to date for a lookup or removal, and Compact closes the null holes before a read by
 * position. Methods that change the checked list clear m_totalsValid, so CCheckedTotals sums again
 * at the next question. ApplyFilter gathers its outcome aside and hands it over through
 * SetFilterResult.
 */
#include "nodes/Nodes.h"

#include "app/ApplicationLog.h"
#include "app/AppModules.h"
#include "app/CommandIds.h"
#include "app/KernelHold.h"
#include "nodes/Node.h"
#include "nodes/NodeFile.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {
int32_t g_filterDepth = 0;
int32_t g_checkDepth = 0;

// Looked up again at each call and possibly null; the progress methods below then do nothing.
CVisualingThread* ListVisualiser() { return GetModuleVisualiser(kModuleNodeLists); }

// Keeps the nesting depth right on every way out.
struct DepthHold {
    explicit DepthHold(int32_t& d) : depth(d) { ++depth; }
    ~DepthHold() { --depth; }
    int32_t& depth;
};
} // namespace

int32_t& FilterNesting() { return g_filterDepth; }

CNodes::CNodes() = default;
CNodes::~CNodes() = default;

bool CNodes::IsAborted()
{
    CVisualingThread* v = ListVisualiser();
    return v ? v->IsAborted() : false;
}
void CNodes::BeginProgress(int32_t minimum, int32_t maximum, bool main)
{
    if (CVisualingThread* v = ListVisualiser())
        v->BeginProgress(minimum, maximum, main);
}
void CNodes::SetProgress(int32_t position, bool main)
{
    if (CVisualingThread* v = ListVisualiser())
        v->SetProgress(position, main);
}
void CNodes::Finish(const std::u16string& text, const std::u16string& key)
{
    if (CVisualingThread* v = ListVisualiser())
        v->Finish(text, key);
}
void CNodes::SetStatus(const std::u16string& title, const std::u16string& text)
{
    if (CVisualingThread* v = ListVisualiser())
        v->SetStatus(title, text);
}
void CNodes::Message(int32_t level, const std::u16string& text)
{
    if (CVisualingThread* v = ListVisualiser())
        v->Message(level, text);
}

namespace {
// Lists up to this size are searched; longer ones keep an index.
constexpr size_t kIndexFrom = 16;
} // namespace

// Covers only the places from m_synced on, so a run of appends is paid for once, at the next
// lookup. Past 16 places, holes included, the first call indexes the whole list instead.
void CNodes::Sync() const
{
    const size_t size = m_nodes.size();
    if (!m_where && size > kIndexFrom) {
        Reindex();
        return;
    }
    if (m_synced >= size)
        return;
    for (size_t i = m_synced; i < size; ++i) {
        CNode* node = m_nodes[i];
        if (!node)
            continue;
        // Insert answers false for a node the index already has. Without an index the places
        // before i are searched: A, B, A gives one repeat, at i = 2.
        const bool repeated = m_where ? !m_where->Insert(node, i)
                                      : std::find(m_nodes.begin(), m_nodes.begin() + static_cast<std::ptrdiff_t>(i),
                                                  node) != m_nodes.begin() + static_cast<std::ptrdiff_t>(i);
        if (repeated)
            ++m_repeats;
    }
    m_synced = size;
}

// Each further occurrence of a node adds one to m_repeats, so a node held three times counts 2.
void CNodes::Reindex() const
{
    if (!m_where)
        m_where = std::make_unique<CNodePositions>();
    m_where->Clear();
    m_where->Reserve(m_nodes.size());
    m_repeats = 0;
    for (size_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i] && !m_where->Insert(m_nodes[i], i))
            ++m_repeats;
    m_synced = m_nodes.size();
}

void CNodes::PushBack(CNode* node) { m_nodes.push_back(node); }

void CNodes::Compact() const
{
    if (m_holes == 0)
        return;
    // The repeats in the tail not yet looked at must be counted first: m_synced is set to the end
    // below, and without an index nothing would recount them.
    Sync();
    m_nodes.erase(std::remove(m_nodes.begin(), m_nodes.end(), nullptr), m_nodes.end());
    m_holes = 0;
    m_synced = m_nodes.size();
    if (m_where)
        Reindex();
}

void CNodes::ClearList()
{
    m_nodes.clear();
    m_holes = 0;
    m_where.reset();
    m_repeats = 0;
    m_synced = 0;
}

const std::vector<CNode*>& CNodes::Nodes() const
{
    Compact();
    return m_nodes;
}

// GetCount leaves the holes out, so index refers to the closed-up list: with A, null, C the count
// is 2, and index 1 gives C only after Compact.
CNode* CNodes::GetAt(int32_t index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    Compact();
    return m_nodes[static_cast<size_t>(index)];
}

// Null is refused early because a search for it would find a hole.
bool CNodes::Contains(const CNode* node) const
{
    if (!node)
        return false;
    Sync();
    if (m_where)
        return m_where->Contains(node);
    return std::find(m_nodes.begin(), m_nodes.end(), node) != m_nodes.end();
}

void CNodes::Add(CNode* node)
{
    if (!node)
        return;
    // The filtered list first: made now, it copies the list, which must not
    // hold the node yet.
    CNodes& filtered = GetFiltered();
    PushBack(node);
    filtered.PushBack(node);
    ClearTotals();
}

// A node already in the list is left alone, even when the sub-lists lack it. A new one enters the
// filtered list only if it passes the current filter.
void CNodes::AddUnique(CNode* node)
{
    if (!node || Contains(node))
        return;
    // Fetched before the PushBack below: a filtered list made afterwards would copy the node in
    // even if the filter rejects it.
    CNodes& filtered = GetFiltered();
    CNodes& checked = GetChecked();
    if (node->MatchesFilter(m_filter) && !filtered.Contains(node))
        filtered.PushBack(node);
    if (node->GetCheckState() != 0 && !checked.Contains(node)) {
        checked.PushBack(node);
        ClearTotals();
    }
    PushBack(node);
}

void CNodes::Append(const CNodes* other)
{
    if (!other || other == this)
        return;
    // A copy first: other may be one of this list's own sub-lists.
    const std::vector<CNode*> copy = other->Nodes();
    CNodes& filtered = GetFiltered();
    for (CNode* n : copy) {
        PushBack(n);
        filtered.PushBack(n);
    }
    ClearTotals();
}

void CNodes::AppendUnique(const CNodes* other)
{
    if (!other || other == this)
        return;
    const std::vector<CNode*> copy = other->Nodes();
    for (CNode* n : copy)
        AddUnique(n);
}

void CNodes::Assign(const CNodes* other)
{
    if (other == this)
        return;
    // Also puts the filter back to the default, which fits the unfiltered copy made below. It
    // comes before the null test, so assigning null empties the list.
    RemoveAll(false);
    if (!other)
        return;
    const std::vector<CNode*> copy = other->Nodes();
    CNodes& filtered = GetFiltered();
    for (CNode* n : copy) {
        PushBack(n);
        filtered.PushBack(n);
    }
}

// Leaves a null in the node's place instead of erasing, so the other positions in the index stay
// valid. With an index and no repeats the place is looked up directly; otherwise the list is
// searched. Holes are closed once there are more than 16 and they fill over half the list: of 40
// places, the 21st hole does it.
bool CNodes::TakeOut(CNode* node)
{
    if (!node)
        return false;
    Sync();
    if (m_where && m_repeats == 0) {
        const size_t* at = m_where->Find(node);
        if (!at)
            return false;
        m_nodes[*at] = nullptr;
        m_where->Erase(node);
        ++m_holes;
    } else {
        auto it = std::find(m_nodes.begin(), m_nodes.end(), node);
        if (it == m_nodes.end())
            return false;
        *it = nullptr;
        ++m_holes;
        if (m_where) {
            // Held more than once: where it stands now is looked up again.
            m_where->Erase(node);
            for (size_t i = 0; i < m_nodes.size(); ++i)
                if (m_nodes[i] == node) {
                    m_where->Insert(node, i);
                    --m_repeats;
                    break;
                }
        } else if (std::find(m_nodes.begin(), m_nodes.end(), node) != m_nodes.end()) {
            --m_repeats;
        }
    }
    // Many holes: close them now, so the list never grows with removals.
    if (m_holes > kIndexFrom && m_holes * 2 > m_nodes.size())
        Compact();
    return true;
}

// The sub-lists drop every occurrence, the list itself only the first. A node that is not in the
// list is not deleted, whatever deleteNode says.
void CNodes::Remove(CNode* node, bool deleteNode)
{
    if (m_filtered)
        while (m_filtered->TakeOut(node)) {
        }
    if (m_checked)
        while (m_checked->TakeOut(node)) {
        }
    ClearTotals();
    if (!TakeOut(node))
        return;
    if (deleteNode)
        delete node;
}

void CNodes::RemoveAll(bool deleteNodes)
{
    if (m_checked)
        m_checked->ClearList();
    if (m_filtered)
        m_filtered->ClearList();
    std::vector<CNode*> nodes;
    nodes.swap(m_nodes);
    ClearList();
    if (deleteNodes) {
        // Last to first; the list is empty before the first one goes, so a
        // destructor that looks at its parent's children sees no stale one.
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            delete *it;
    }
    m_filter = DefaultFileFilter();
    ClearTotals();
}

CNodes& CNodes::GetChecked()
{
    if (!m_checked)
        m_checked = std::make_unique<CNodes>();
    return *m_checked;
}

CNodes& CNodes::GetFiltered()
{
    if (!m_filtered) {
        m_filtered = std::make_unique<CNodes>();
        // Starts as a copy of the whole list: until a filter has run, every node counts as passed.
        for (CNode* n : Nodes())
            m_filtered->PushBack(n);
    }
    return *m_filtered;
}

void CNodes::SetChecked(CNode* node, bool checked)
{
    CNodes& list = GetChecked();
    if (checked) {
        if (!list.Contains(node))
            list.PushBack(node);
    } else {
        list.TakeOut(node);
    }
    ClearTotals();
}

void CNodes::MarkAll(bool checked)
{
    CNodes& list = GetChecked();
    list.ClearList();
    if (checked)
        for (CNode* n : GetFiltered().Nodes())
            list.PushBack(n);
    ClearTotals();
}

uint64_t CNodes::GetCheckedFileCount()
{
    if (!m_totalsValid)
        CountChecked();
    return m_checkedFiles;
}

uint64_t CNodes::GetCheckedSize()
{
    if (!m_totalsValid)
        CountChecked();
    return m_checkedSize;
}

// Takes the states from the nodes, so partly checked ones enter too. Without a filtered list the
// checked list stays as it is.
void CNodes::RebuildChecked()
{
    if (!m_filtered)
        return;
    CNodes& checked = GetChecked();
    checked.ClearList();
    ClearTotals();
    for (CNode* n : m_filtered->Nodes())
        if (n->GetCheckState() != 0)
            checked.PushBack(n);
}

// The totals of checked lists below one another, counted with a stack of
// their own (a folder tree can be deep): a list is summed once the lists of
// its checked folders are.
class CCheckedTotals {
public:
    // A list waits on the stack while the uncounted lists of its checked folders are pushed above
    // it. Say top has a checked file of 10 bytes and a checked folder with checked files of 100
    // and 50: the folder's list is pushed and sums to 2 files and 150 bytes, then top gets 3 files
    // and 160 bytes.
    static void Count(CNodes& top)
    {
        std::vector<CNodes*> stack{&top};
        while (!stack.empty()) {
            CNodes* list = stack.back();
            if (list->m_totalsValid) {
                stack.pop_back();
                continue;
            }
            bool waiting = false;
            if (list->m_checked)
                for (CNode* n : list->m_checked->Nodes()) {
                    if (n->GetType() == nodetype::kFile)
                        continue;
                    CNodes& below = n->GetChildren();
                    // A node whose children list is this very list would otherwise be waited for
                    // without end.
                    if (&below != list && !below.m_totalsValid) {
                        stack.push_back(&below);
                        waiting = true;
                    }
                }
            if (waiting)
                continue;
            list->m_checkedFiles = 0;
            list->m_checkedSize = 0;
            if (list->m_checked)
                for (CNode* n : list->m_checked->Nodes()) {
                    if (n->GetType() == nodetype::kFile) {
                        auto* file = dynamic_cast<CNodeFile*>(n);
                        list->m_checkedFiles += 1;
                        list->m_checkedSize += file ? static_cast<uint64_t>(file->GetSize()) : 0;
                    } else {
                        CNodes& below = n->GetChildren();
                        if (&below == list)
                            continue;
                        list->m_checkedFiles += below.m_checkedFiles;
                        list->m_checkedSize += below.m_checkedSize;
                    }
                }
            list->m_totalsValid = true;
            stack.pop_back();
        }
    }
};

// Clears the flag first, as Count would skip a valid top; lists below that are still valid are
// reused.
void CNodes::CountChecked()
{
    m_totalsValid = false;
    CCheckedTotals::Count(*this);
}

bool CNodes::IsFileList() const
{
    if (GetCount() == 0)
        return false;
    const int32_t t = GetAt(0)->GetType();
    return t == nodetype::kFile || t == nodetype::kFolder;
}

std::u16string CNodes::GetSummaryText() const { return nodetext::Num(GetCount()) + u" items selected"; }

void CNodes::BuildContextMenu(INodeMenu& menu)
{
    if (GetCount() == 1)
        GetAt(0)->BuildContextMenu(menu);
}

void CNodes::UpdateUI(CUpdateUIBase& ui)
{
    DisableNodeCommands(ui);
    if (GetCount() == 1)
        GetAt(0)->UpdateUI(ui);
    for (CNode* n : Nodes())
        if (n->GetType() != nodetype::kFile && n->GetType() != nodetype::kFolder)
            return;
    // Reached only when all nodes are files or folders, or there are none: an empty list enables
    // ID_SCAN, any other ID_RECOVER.
    ui.UIEnable(GetCount() == 0 ? ID_SCAN : ID_RECOVER, true);
    ui.UIUpdateToolBar(true);
}

std::unique_ptr<CPropertyItem> CNodes::BuildProperties()
{
    auto root = std::make_unique<CPropertyItem>(u"Properties", u"Multiple selection", u"", 0);
    CPropertyItem* group = root->Add(u"Multiple selection", u"", u"", 4);
    group->Add(u"Count", nodetext::Num(GetCount()));
    if (m_checked)
        group->Add(u"Checked", nodetext::Num(m_checked->GetCount()));
    if (m_filtered)
        group->Add(u"Filtered", nodetext::Num(m_filtered->GetCount()));
    return root;
}

// kept must hold no null: the cleared list has a hole count of 0 and would treat it as a node.
void CNodes::SetFilterResult(const CFileFilter& filter, std::vector<CNode*> kept, bool subfolderMatch)
{
    m_filter = filter;
    m_subfolderMatch = subfolderMatch;
    CNodes& filtered = GetFiltered();
    filtered.ClearList();
    filtered.m_nodes.swap(kept);
    ClearTotals();
}

// Tests the whole list, not the last filtered one, so a new filter can bring nodes back. Returns
// the non-folder nodes kept at this level, while filter.foundCount also grows by what the folders
// below added: with 3 files kept here and 5 from a subfolder it returns 3 and adds 8.
int64_t CNodes::ApplyFilter(CFileFilter& filter)
{
    CKernelHold kernel;
    CFileFilter own = filter;
    own.foundCount = 0;
    DepthHold depth(g_filterDepth);
    const std::vector<CNode*> nodes = Nodes();
    std::vector<CNode*> kept;
    bool subfolderMatch = false;
    int64_t count = 0;
    if (!nodes.empty()) {
        const double step = 100.0 / static_cast<double>(nodes.size());
        int32_t last = 0;
        const bool report = g_filterDepth == 1;
        if (report) {
            Message(kLogInfo, u"Applying file filter:\n    " + own.Describe());
            BeginProgress(0, 100, !own.recursive);
        }
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (IsAborted())
                throw generic_exception(u"File Filtering terminated by user", kExStopped);
            CNode* node = nodes[i];
            // Whole percent: with 250 nodes the step is 0.4, so i = 6 gives 2.4 and is shown as 2.
            const int32_t position = static_cast<int32_t>(std::floor(static_cast<double>(i) * step));
            if (report && position != last) {
                SetProgress(position, !own.recursive);
                last = position;
            }
            const bool match = node->MatchesFilter(own);
            int64_t sub = 0;
            if (own.recursive && node->GetType() == nodetype::kFolder) {
                // The folder filters its whole subtree itself, adding to the count.
                sub = node->ApplyFilter(own);
                if (sub != 0 || match)
                    subfolderMatch = true;
            }
            // A folder that fails the filter itself is kept if something was found below it, but
            // folders are not counted.
            if (match || sub > 0) {
                kept.push_back(node);
                if (node->GetType() != nodetype::kFolder)
                    ++count;
            }
        }
        if (report) {
            // Each node was counted as it began: the last one done, all are.
            if (last != 100)
                SetProgress(100, !own.recursive);
            Finish(u"", u"");
        }
    }
    own.foundCount += count;
    // Reached only when nothing was thrown, so after a stop this list still has its former filter
    // and filtered nodes.
    SetFilterResult(own, std::move(kept), subfolderMatch);
    filter.foundCount += own.foundCount;
    return count;
}

namespace {
// A filter worker's argument: the list and its own copy of the filter.
struct sListFilterJob {
    CNodes* list;
    CFileFilter filter;
};
} // namespace

// The worker keeps a raw pointer to this list, which must outlive it. The job belongs to the
// worker once started and is deleted here only if the start fails; a null result means no memory
// or no thread.
platform::ThreadHandle CNodes::StartFilterThread(const CFileFilter& filter)
{
    auto* job = new (std::nothrow) sListFilterJob{this, filter};
    if (!job)
        return nullptr;
    job->filter.foundCount = 0;
    platform::ThreadHandle thread = StartWorker(&CNodes::FilterThreadProc, job);
    if (!thread)
        delete job;
    return thread;
}

// Returns 0 when done, 2 for a missing list or a generic_exception, a user stop included, and 1
// for any other exception.
uint32_t CNodes::FilterThreadProc(void* arg)
{
    std::unique_ptr<sListFilterJob> job(static_cast<sListFilterJob*>(arg));
    CNodes* list = job ? job->list : nullptr;
    if (!list)
        return 2;
    try {
        g_filterDepth = 0;
        list->ApplyFilter(job->filter);
        list->Finish(u"Filtering has been completed. Found " + nodetext::Num(job->filter.foundCount) + u" items.",
                     u"");
    } catch (const generic_exception& e) {
        list->ReportException(e);
        return 2;
    } catch (...) {
        list->ReportException(generic_exception(u"Unknown error while processing File Filter", kExTrace));
        return 1;
    }
    return 0;
}

// Acts on the filtered nodes only. The checked list is emptied first and refilled only for state
// 1. A stop throws midway and leaves the nodes already set as they are.
void CNodes::SetCheckState(int32_t state, bool notifyParents)
{
    CNodes& checked = GetChecked();
    CNodes& filtered = GetFiltered();
    checked.ClearList();
    ClearTotals();
    const std::vector<CNode*> nodes = filtered.Nodes();
    const size_t n = nodes.size();
    if (n == 0)
        return;
    DepthHold depth(g_checkDepth);
    const bool outer = g_checkDepth == 1;
    const double step = 100.0 / static_cast<double>(n);
    int32_t last = -1;
    if (outer) {
        Message(kLogInfo, u"Setting check state for Files and Folders...");
        BeginProgress(0, 100, true);
    }
    for (size_t i = 0; i < n; ++i) {
        if (IsAborted())
            throw generic_exception(u"Checking Files and Folders terminated by user", kExStopped);
        if (outer) {
            const int32_t position = static_cast<int32_t>(std::floor(static_cast<double>(i) * step));
            if (position != last) {
                SetProgress(position, true);
                last = position;
            }
        }
        CNode* node = nodes[i];
        node->SetCheckState(state, false);
        if (notifyParents && node->GetParent())
            node->GetParent()->OnChildCheckChanged(node, state);
        if (state == 1 && !checked.Contains(node))
            checked.PushBack(node);
        if (node->GetTreeItem() && node->GetTree() && node->GetTree()->IsWindow())
            node->GetTree()->InvalidateItem(node->GetTreeItem());
    }
    // Cleared again, as totals asked for during the loop would have been cached half done.
    ClearTotals();
    if (outer)
        Finish(u"", u"");
}

// Compares counts only: 5 of 5 gives 1, 3 of 5 gives 2, and nothing checked gives 0, also for an
// empty list.
int32_t CNodes::GetCheckState()
{
    CNodes& checked = GetChecked();
    CNodes& filtered = GetFiltered();
    if (checked.GetCount() == 0)
        return 0;
    return checked.GetCount() == filtered.GetCount() ? 1 : 2;
}
