// A file filter over a folder's subtree, in the caller's thread or in a
// worker of its own. The run first tests every node (and may be stopped),
// then takes the outcome into the lists bottom-up: a run that was stopped
// or failed leaves every list as it was.
#include "nodes/NodeFolder.h"

#include "app/ApplicationLog.h"
#include "app/KernelHold.h"
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {
struct sNesting {
    sNesting() { ++FilterNesting(); }
    ~sNesting() { --FilterNesting(); }
};

// What the first pass learnt of one folder.
struct sFiltered {
    CNodeFolder* folder;
    size_t parent;           // index of the parent's record; SIZE_MAX for the top
    size_t index;            // place among the parent's children
    std::vector<char> match; // per child, in list order
    int64_t found = 0;       // files kept in the whole subtree (second pass)
    // The found counts of the child folders walked (second pass).
    std::unordered_map<const CNode*, int64_t> below;
};

// The worker's argument: the folder by its serial and the run's own filter.
struct sFolderFilterJob {
    uint64_t serial;
    CFileFilter filter;
    std::unique_ptr<livenodes::WorkerMark> mark;
};

CNodeFolder* AsWalkedFolder(CNode* node) { return dynamic_cast<CNodeFolder*>(node); }
} // namespace

int64_t CNodeFolder::ApplyFilter(CFileFilter& filter)
{
    CKernelHold kernel;
    if (!m_populated)
        Populate(false);
    sNesting nesting;
    const bool report = FilterNesting() == 1;
    CFileFilter own = filter;
    own.foundCount = 0;

    // First pass: every node of the subtree is tested, nothing is changed.
    std::vector<sFiltered> records;
    std::vector<size_t> stack;
    records.push_back({this, SIZE_MAX, 0, {}, 0, {}});
    stack.push_back(0);
    const std::vector<CNode*>& top = m_children.Nodes();
    const double step = top.empty() ? 0.0 : 100.0 / static_cast<double>(top.size());
    int32_t last = -1;
    if (report) {
        Message(kLogInfo, u"Applying file filter:\n    " + own.Describe());
        BeginProgress(0, 100, !own.recursive);
    }
    while (!stack.empty()) {
        const size_t at = stack.back();
        stack.pop_back();
        CNodeFolder* folder = records[at].folder;
        if (report && records[at].parent == 0) {
            // A child of the top folder begins: the top bar moves.
            const int32_t position =
                static_cast<int32_t>(std::floor(static_cast<double>(records[at].index) * step));
            if (position != last) {
                SetProgress(position, !own.recursive);
                last = position;
            }
        }
        if (folder != this && !folder->m_populated)
            folder->Populate(false);
        const std::vector<CNode*>& children = folder->m_children.Nodes();
        std::vector<char> match(children.size(), 0);
        std::vector<size_t> below;
        for (size_t i = 0; i < children.size(); ++i) {
            if (IsAborted())
                throw generic_exception(u"File Filtering terminated by user", kExStopped);
            CNode* c = children[i];
            match[i] = c->MatchesFilter(own) ? 1 : 0;
            if (own.recursive)
                if (CNodeFolder* sub = AsWalkedFolder(c)) {
                    records.push_back({sub, at, i, {}, 0, {}});
                    below.push_back(records.size() - 1);
                }
        }
        records[at].match = std::move(match);
        // The first subfolder on top.
        for (auto it = below.rbegin(); it != below.rend(); ++it)
            stack.push_back(*it);
    }

    // Second pass, children before their parents: the lists take the
    // outcome. Folders come after their parents in the records.
    for (size_t r = records.size(); r > 0; --r) {
        sFiltered& rec = records[r - 1];
        CNodeFolder* folder = rec.folder;
        const std::vector<CNode*> children = folder->m_children.Nodes();
        const std::unordered_map<const CNode*, int64_t>& subFound = rec.below;
        std::vector<CNode*> kept;
        int64_t count = 0, below = 0;
        bool subfolderMatch = false;
        for (size_t i = 0; i < children.size(); ++i) {
            CNode* c = children[i];
            const bool match = i < rec.match.size() && rec.match[i];
            int64_t sub = 0;
            auto it = subFound.find(c);
            const bool walked = it != subFound.end();
            if (walked) {
                sub = it->second;
                below += sub;
                if (sub != 0 || match) {
                    subfolderMatch = true;
                    if (auto* f = AsWalkedFolder(c); f && !f->IsRoot())
                        folder->InsertChildItem(c, true);
                } else {
                    c->RemoveTreeItem();
                }
            }
            if (match || sub > 0) {
                kept.push_back(c);
                if (!AsWalkedFolder(c) && c->GetType() != nodetype::kFolder)
                    ++count;
            }
        }
        rec.found = count + below;
        if (rec.parent != SIZE_MAX)
            records[rec.parent].below[folder] = rec.found;
        CFileFilter applied = own;
        applied.foundCount = rec.found;
        folder->m_children.SetFilterResult(applied, std::move(kept), subfolderMatch);
        folder->m_directCount = static_cast<uint64_t>(count);
        folder->m_subtreeCount = static_cast<uint64_t>(rec.found);
        // The Name carries the filter now.
        folder->RefreshTreeItem();
        folder->ClearTextCache();
    }
    if (report)
        Finish(u"", u"");
    const int64_t found = records.front().found;
    filter.foundCount += found;
    return found;
}

platform::ThreadHandle CNodeFolder::StartFilter(const CFileFilter& filter)
{
    auto* job = new (std::nothrow) sFolderFilterJob{GetSerial(), filter, nullptr};
    if (!job)
        return nullptr;
    job->filter.foundCount = 0;
    job->mark.reset(new (std::nothrow) livenodes::WorkerMark);
    platform::ThreadHandle thread = StartWorker(&CNodeFolder::FilterThreadProc, job);
    if (!thread)
        delete job;
    return thread;
}

uint32_t CNodeFolder::FilterThreadProc(void* arg)
{
    std::unique_ptr<sFolderFilterJob> job(static_cast<sFolderFilterJob*>(arg));
    std::unique_ptr<livenodes::WorkerMark> mark = job ? std::move(job->mark) : nullptr;
    CKernelHold kernel;
    // The folder may have gone while the worker waited for the lock.
    auto* node = job ? dynamic_cast<CNodeFolder*>(livenodes::Find(job->serial)) : nullptr;
    if (!node) {
        CNodes none;
        none.ReportException(generic_exception(u"Invalid folder to apply file filter", kExTrace));
        return 2;
    }
    TreeItem item = node->GetTreeItem();
    INodeTree* tree = node->GetTree();
    const bool inTree = item && tree && tree->IsWindow();
    struct sUnlock {
        INodeTree* tree;
        ~sUnlock()
        {
            if (tree)
                tree->LockUpdates(false);
        }
    } unlock{nullptr};
    try {
        if (inTree) {
            tree->Expand(item, false);
            tree->LockUpdates(true);
            unlock.tree = tree;
        }
        node->Message(kLogInfo, u"Filtering '" + node->GetDisplayName() + u"'...");
        FilterNesting() = 0;
        node->ApplyFilter(job->filter);
        node->RefreshTreeItem();
        if (inTree) {
            tree->Expand(item, true);
            tree->EnsureVisible(item);
        }
        node->Finish(u"Filtering has been completed. Found " + nodetext::Num(job->filter.foundCount) + u" items.",
                     u"");
    } catch (const generic_exception& e) {
        node->ReportException(e);
        return 2;
    } catch (...) {
        node->ReportException(generic_exception(u"Unknown error while processing File Filter", kExTrace));
        return 1;
    }
    return 0;
}

void CNodeFolder::InsertFilteredFolderItems()
{
    std::vector<CNodeFolder*> stack{this};
    while (!stack.empty()) {
        CNodeFolder* f = stack.back();
        stack.pop_back();
        const std::vector<CNode*>& kept = f->m_children.GetFiltered().Nodes();
        for (auto it = kept.rbegin(); it != kept.rend(); ++it)
            if (auto* sub = AsWalkedFolder(*it)) {
                f->InsertChildItem(sub, true);
                stack.push_back(sub);
            }
    }
}
