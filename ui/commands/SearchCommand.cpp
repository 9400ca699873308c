// The search targets, the worker thread and the nodes of the hits.
#include "ui/commands/SearchCommand.h"

#include "app/AppModules.h"
#include "app/ApplicationLog.h"
#include "app/EventsMonitor.h"
#include "kernel/api/Drive.h"
#include "kernel/api/File.h"
#include "kernel/api/Folder.h"
#include "kernel/api/Search.h"
#include "nodes/Node.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeFile.h"
#include "nodes/NodeFolder.h"
#include "nodes/NodeKernel.h"
#include "nodes/NodeNotify.h"
#include "nodes/NodeOrphans.h"
#include "nodes/SearchContext.h"
#include "ui/commands/CommandRun.h"
#include "ui/commands/CommandText.h"

#include <algorithm>
#include <mutex>

namespace {
constexpr int32_t kSearchableTypes = nodetype::kDriveLike | nodetype::kFolder | nodetype::kOrphans;

std::u16string Text(const CKString& s) { return s.c_str() ? std::u16string(s.c_str()) : std::u16string(); }

CKString Kernel(const std::u16string& s) { return CKString(s.c_str()); }

// One level of a hit's folder chain.
struct sLevel {
    uint64_t id;
    std::u16string name;
};

// The entry's name, id and its folders from the volume's root down (the
// root itself left out); false when the chain does not reach a root.
bool FolderChain(Folder* parent, std::vector<sLevel>& chain)
{
    // A cycle in a damaged volume must not hold the search: no chain is
    // deeper than the deepest folder the nodes show.
    constexpr size_t kDeepest = 1u << 16;
    std::unique_ptr<Folder> at(parent);
    while (at) {
        if (at->IsRoot()) {
            std::reverse(chain.begin(), chain.end());
            return true;
        }
        if (chain.size() >= kDeepest)
            return false;
        chain.push_back({at->GetId(), Text(at->GetName())});
        at.reset(at->GetParent());
    }
    return false;
}

const sEntryInfo* InfoOf(CNode* node, bool isFolder)
{
    if (isFolder) {
        auto* folder = dynamic_cast<CNodeFolder*>(node);
        return folder && !dynamic_cast<CNodeOrphans*>(folder) ? &folder->GetInfo() : nullptr;
    }
    auto* file = dynamic_cast<CNodeFile*>(node);
    return file ? &file->GetInfo() : nullptr;
}
} // namespace

void CSearchOptions::ClearSearchContexts()
{
    m_targets.clear();
    m_recordedFiles.clear();
    m_childIndex.clear();
}

size_t CSearchOptions::RemoveSearchContextsOf(const CNode* node)
{
    size_t removed = 0;
    if (!node)
        return removed;
    for (size_t i = m_targets.size(); i-- > 0;) {
        const SearchContext& target = *m_targets[i];
        if (target.GetNode() != node && target.GetFolderNode() != node)
            continue;
        m_targets.erase(m_targets.begin() + static_cast<std::ptrdiff_t>(i));
        m_recordedFiles.erase(m_recordedFiles.begin() + static_cast<std::ptrdiff_t>(i));
        ++removed;
    }
    m_childIndex.clear();
    return removed;
}

void CSearchOptions::AddTarget(CNode* node)
{
    if (!node || !(node->GetType() & kSearchableTypes))
        return;
    std::unique_ptr<SearchContext> context(node->GetSearchContext());
    if (context)
        AddSearchContext(std::move(context));
}

void CSearchOptions::AddSearchContext(std::unique_ptr<SearchContext> context)
{
    if (!context)
        return;
    m_targets.push_back(std::move(context));
    m_recordedFiles.emplace_back();
}

void CSearchOptions::DescribeTargets(std::u16string& text)
{
    text.clear();
    for (const auto& target : m_targets)
        text += target->name + u"; ";
}

uint64_t CSearchOptions::GetFoundCount()
{
    uint64_t count = 0;
    for (const auto& target : m_targets)
        count += static_cast<uint64_t>(target->found.GetCount());
    return count;
}

void CSearchOptions::BeginProgress(int32_t minimum, int32_t maximum, bool single)
{
    nodenotify::Send(nodenotify::kSearchDone, 0x100, nullptr, nullptr);
    nodenotify::Send(nodenotify::kOpenInHexEditor, 0x10, nullptr, nullptr);
    CCommandOptions::BeginProgress(minimum, maximum, single);
}

platform::ThreadHandle CSearchOptions::Start() { return StartThread(&CSearchOptions::SearchThreadProc, this); }

uint32_t CSearchOptions::SearchThreadProc(void* options)
{
    return options ? static_cast<CSearchOptions*>(options)->Run() : 1;
}

uint32_t CSearchOptions::Run() noexcept
{
    return RunCommandFrame(*this, dynamic_cast<CEventsMonitor*>(GetEvents()), u"Unknown error occurred while searching.",
                           kExRetryable, eEndReport::kOnCommand, [this]() -> uint32_t {
        if (m_targets.empty())
            throw generic_exception(u"No search context elements!", kExStopped);
        PrepareMasks();
        BeginProgress(0, static_cast<int32_t>(m_targets.size()), false);
        std::u16string report;
        Describe(report);
        Message(kLogDebug, report);
        uint32_t result = 0;
        int32_t done = 0;
        for (size_t i = 0; i < m_targets.size(); ++i) {
            try {
                if (IsAborted())
                    throw generic_exception(u"Search terminated by user!", kExStopped);
                m_targets[i]->found.RemoveAll(false);
                m_recordedFiles[i].clear();
                if (!m_targets[i]->search)
                    continue;
                SearchTarget(i);
                SetProgress(++done, false);
            } catch (const generic_exception& e) {
                result = 2;
                ReportException(e);
                if (e.Kind() == kExStopped)
                    break;
                SetProgress(++done, false);
            }
        }
        if (result == 0)
            Finish(u"Search has been completed. [Total " + commandtext::Decimal(static_cast<int64_t>(GetFoundCount())) +
                       u" items found].\nReview search results and repeat Search with another options if necessary.",
                   u"msg_search");
        return result;
    });
}

void CSearchOptions::SearchTarget(size_t index)
{
    SearchContext& target = *m_targets[index];
    // The kernel's folders and the node tree the hits are looked up in stay
    // as they are while the kernel lock is held: a populate or a refresh
    // waits for the end of this target.
    std::lock_guard<std::recursive_mutex> kernel(KernelLock());
    Search& search = *target.search;
    search.Clear();
    for (const std::u16string& mask : maskList)
        search.AddMask(Kernel(mask));
    search.SetExistingOnly(existingOnly);
    search.SetDeletedOnly(deletedOnly);
    search.SetCaseSensitive(caseSensitive);
    search.SetMinSize(minSize);
    search.SetMaxSize(maxSize);
    search.SetAttributeMask(attributeMask);
    // The open range ("Any") leaves the kernel's own, which begins at year
    // 0: entries dated before 1970 (or not dated at all) are found too.
    if (HasDateRange()) {
        switch (dateType) {
        case 0:
            search.SetAccessedFrom(dateFrom);
            search.SetAccessedTo(dateTo);
            break;
        case 1:
            search.SetCreatedFrom(dateFrom);
            search.SetCreatedTo(dateTo);
            break;
        case 2:
            search.SetModifiedFrom(dateFrom);
            search.SetModifiedTo(dateTo);
            break;
        default:
            break;
        }
    }
    // The children of the folders looked into are indexed for this run
    // only: the tree may change once the kernel lock is left.
    m_childIndex.clear();
    m_indexing = true;
    struct sDropIndex {
        CSearchOptions* self;
        ~sDropIndex()
        {
            self->m_indexing = false;
            self->m_childIndex.clear();
        }
    } drop{this};
    search.Run(target.value != -1 ? target.value != 0 : recursive);
}

CNode* CSearchOptions::FindResultFileNode(File* file, bool add) { return FindResultNode(file, false, add); }

CNode* CSearchOptions::FindResultFolderNode(Folder* folder, bool add) { return FindResultNode(folder, true, add); }

CNode* CSearchOptions::FindResultNode(void* object, bool isFolder, bool add)
{
    if (!object)
        return nullptr;
    std::lock_guard<std::recursive_mutex> kernel(KernelLock());
    for (size_t i = 0; i < m_targets.size(); ++i) {
        SearchContext& target = *m_targets[i];
        CNode* node = target.GetNode();
        if (!node)
            continue;
        CNode* candidate = nullptr;
        if (auto* orphans = dynamic_cast<CNodeOrphans*>(node)) {
            if (!isFolder) {
                auto* file = static_cast<File*>(object);
                candidate = orphans->FindFoundFile(file);
                const sEntryInfo* info = InfoOf(candidate, false);
                if (!info || info->name != Text(file->GetName()))
                    candidate = nullptr;
            }
        } else if (auto* drive = dynamic_cast<CNodeDrive*>(node)) {
            std::unique_ptr<Drive> hitDrive(isFolder ? static_cast<Folder*>(object)->GetDrive()
                                                     : static_cast<File*>(object)->GetDrive());
            if (hitDrive && hitDrive->GetId() == drive->GetDriveId())
                candidate = FindInTree(drive, object, isFolder);
        }
        if (!candidate)
            continue;
        if (add) {
            // A file reported twice is recorded once; folders as reported.
            if (isFolder)
                target.found.Add(candidate);
            else if (m_recordedFiles[i].insert(candidate).second)
                target.found.Add(candidate);
        }
        return candidate;
    }
    return nullptr;
}

CNode* CSearchOptions::FindInTree(CNode* driveNode, void* object, bool isFolder)
{
    auto* drive = static_cast<CNodeDrive*>(driveNode);
    CNodeFolder* folder = drive->GetRootFolder();
    if (!folder)
        return nullptr;
    uint64_t id = 0;
    std::u16string name;
    Folder* parent = nullptr;
    if (isFolder) {
        auto* hit = static_cast<Folder*>(object);
        if (hit->IsRoot())
            return folder;
        id = hit->GetId();
        name = Text(hit->GetName());
        parent = hit->GetParent();
    } else {
        auto* hit = static_cast<File*>(object);
        id = hit->GetId();
        name = Text(hit->GetName());
        parent = hit->GetParent();
    }
    std::vector<sLevel> chain;
    if (!FolderChain(parent, chain))
        return nullptr;
    for (const sLevel& level : chain) {
        folder = dynamic_cast<CNodeFolder*>(ChildByEntry(folder, level.id, level.name, true));
        if (!folder)
            return nullptr;
    }
    return ChildByEntry(folder, id, name, isFolder);
}

CNode* CSearchOptions::ChildByEntry(CNodeFolder* folder, uint64_t id, const std::u16string& name, bool isFolder)
{
    if (!m_indexing) {
        for (CNode* child : folder->CNode::GetChildren().Nodes()) {
            const sEntryInfo* info = child ? InfoOf(child, isFolder) : nullptr;
            if (info && info->id == id && info->name == name)
                return child;
        }
        return nullptr;
    }
    auto it = m_childIndex.find(folder);
    if (it == m_childIndex.end()) {
        std::unordered_multimap<uint64_t, CNode*> index;
        const auto& children = folder->CNode::GetChildren().Nodes();
        index.reserve(children.size());
        for (CNode* child : children) {
            if (!child)
                continue;
            if (const sEntryInfo* info = InfoOf(child, dynamic_cast<CNodeFolder*>(child) != nullptr))
                index.emplace(info->id, child);
        }
        it = m_childIndex.emplace(folder, std::move(index)).first;
    }
    auto range = it->second.equal_range(id);
    for (auto at = range.first; at != range.second; ++at) {
        const sEntryInfo* info = InfoOf(at->second, isFolder);
        if (info && info->name == name)
            return at->second;
    }
    return nullptr;
}
