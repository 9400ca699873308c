// The search targets, the worker thread and the nodes of the hits.
#include "ui/commands/SearchCommand.h"

#include "app/AppModules.h"
#include "app/ApplicationLog.h"
#include "app/EventsMonitor.h"
#include "app/KernelHold.h"
#include "app/ShownVolumeNames.h"
#include "kernel/api/Drive.h"
#include "kernel/api/File.h"
#include "kernel/api/Folder.h"
#include "kernel/api/Search.h"
#include "nodes/DriveNames.h"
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
#include <string_view>

namespace {
constexpr int32_t kSearchableTypes = nodetype::kDriveLike | nodetype::kFolder | nodetype::kOrphans;

CKString Kernel(const std::u16string& s) { return CKString(s.c_str()); }

// A kernel text up to its first null, as the nodes take their names.
std::u16string_view View(const CKString& s) { return s.c_str() ? std::u16string_view(s.c_str()) : std::u16string_view(); }

// Equal names, compared in place.
bool SameName(const CKString& a, const std::u16string& b) { return View(a) == b; }

// The hit's folders from its parent up to the one below the volume's root
// (the root left out), written over chain's old levels so their storage is
// reused; false when the chain does not reach a root.
bool FolderChain(Folder* parent, std::vector<CSearchOptions::sLevel>& chain)
{
    // A cycle in a damaged volume must not hold the search: no chain is
    // deeper than the deepest folder the nodes show.
    constexpr size_t kDeepest = 1u << 16;
    size_t depth = 0;
    std::unique_ptr<Folder> at(parent);
    while (at) {
        if (at->IsRoot()) {
            chain.resize(depth);
            return true;
        }
        if (depth >= kDeepest)
            return false;
        if (depth == chain.size())
            chain.emplace_back();
        CSearchOptions::sLevel& level = chain[depth++];
        level.id = at->GetId();
        const CKString name = at->GetName();
        level.name.assign(View(name));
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
    DropIndex();
}

void CSearchOptions::DropIndex()
{
    m_childIndex.clear();
    m_lastIndexFolder = nullptr;
    m_lastIndex = nullptr;
    m_lastChain.clear();
    m_lastRoot = nullptr;
    m_lastFolder = nullptr;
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
        ++removed;
    }
    DropIndex();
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
                       u" items found].\nReview search results and repeat Search with other options if necessary.",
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
    CKernelHold kernel;
    // The kernel's texts of this target name its volume as the search's
    // own texts do.
    CNodeDrive* drive = drivename::DriveNodeOf(target.GetNode());
    const shownvolume::CNameScope named(drive ? drive->GetName() : std::u16string(), drivename::TextName(drive));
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
    DropIndex();
    m_indexing = true;
    m_running = index;
    struct sDropIndex {
        CSearchOptions* self;
        ~sDropIndex()
        {
            self->m_indexing = false;
            self->m_running = static_cast<size_t>(-1);
            self->DropIndex();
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
    CKernelHold kernel;
    // The hit's volume, asked once for all the targets.
    std::unique_ptr<Drive> hitDrive;
    bool driveAsked = false;
    for (size_t i = 0; i < m_targets.size(); ++i) {
        SearchContext& target = *m_targets[i];
        CNode* node = target.GetNode();
        if (!node)
            continue;
        CNode* candidate = nullptr;
        bool* recorded = nullptr;
        if (auto* orphans = dynamic_cast<CNodeOrphans*>(node)) {
            if (!isFolder) {
                auto* file = static_cast<File*>(object);
                candidate = orphans->FindFoundFile(file);
                const sEntryInfo* info = InfoOf(candidate, false);
                if (!info || !SameName(file->GetName(), info->name))
                    candidate = nullptr;
            }
        } else if (auto* drive = dynamic_cast<CNodeDrive*>(node)) {
            if (!driveAsked) {
                hitDrive.reset(isFolder ? static_cast<Folder*>(object)->GetDrive()
                                        : static_cast<File*>(object)->GetDrive());
                driveAsked = true;
            }
            if (hitDrive && hitDrive->GetId() == drive->GetDriveId())
                candidate = FindInTree(drive, object, isFolder, &recorded);
        }
        if (!candidate)
            continue;
        if (!add || isFolder) {
            // Folders are recorded as reported.
            if (add)
                target.found.Add(candidate);
            return candidate;
        }
        // A file reported twice is recorded once. The running target's list
        // was emptied when its run began, so the node's own flag answers for
        // it without the list's index; other lists are asked.
        if (recorded && i == m_running) {
            if (!*recorded) {
                *recorded = true;
                target.found.Add(candidate);
            }
        } else if (!target.found.Contains(candidate)) {
            target.found.Add(candidate);
        }
        return candidate;
    }
    return nullptr;
}

CNode* CSearchOptions::FindInTree(CNode* driveNode, void* object, bool isFolder, bool** mark)
{
    auto* drive = static_cast<CNodeDrive*>(driveNode);
    CNodeFolder* root = drive->GetRootFolder();
    if (!root)
        return nullptr;
    uint64_t id = 0;
    CKString name;
    Folder* parent = nullptr;
    if (isFolder) {
        auto* hit = static_cast<Folder*>(object);
        if (hit->IsRoot())
            return root;
        id = hit->GetId();
        name = hit->GetName();
        parent = hit->GetParent();
    } else {
        auto* hit = static_cast<File*>(object);
        id = hit->GetId();
        name = hit->GetName();
        parent = hit->GetParent();
    }
    if (!FolderChain(parent, m_chain))
        return nullptr;
    // Hits come folder by folder: the folder node of the last chain is
    // taken again while the chain (every level's id and name) is the same.
    CNodeFolder* folder = nullptr;
    if (m_indexing && m_lastRoot == root && m_chain == m_lastChain) {
        folder = m_lastFolder;
    } else {
        folder = root;
        for (auto level = m_chain.rbegin(); folder && level != m_chain.rend(); ++level)
            folder = dynamic_cast<CNodeFolder*>(ChildByEntry(folder, level->id, level->name, true));
        if (m_indexing) {
            m_lastChain.swap(m_chain);
            m_lastRoot = root;
            m_lastFolder = folder;
        }
    }
    if (!folder)
        return nullptr;
    return ChildByEntry(folder, id, name, isFolder, mark);
}

CNode* CSearchOptions::ChildByEntry(CNodeFolder* folder, uint64_t id, const std::u16string& name, bool isFolder)
{
    return ChildByEntry(folder, id, isFolder, [&name](const std::u16string& own) { return own == name; }, nullptr);
}

CNode* CSearchOptions::ChildByEntry(CNodeFolder* folder, uint64_t id, const CKString& name, bool isFolder, bool** mark)
{
    return ChildByEntry(folder, id, isFolder, [&name](const std::u16string& own) { return SameName(name, own); }, mark);
}

template <class SameName>
CNode* CSearchOptions::ChildByEntry(CNodeFolder* folder, uint64_t id, bool isFolder, const SameName& same, bool** mark)
{
    if (!m_indexing) {
        for (CNode* child : folder->CNode::GetChildren().Nodes()) {
            const sEntryInfo* info = child ? InfoOf(child, isFolder) : nullptr;
            if (info && info->id == id && same(info->name))
                return child;
        }
        return nullptr;
    }
    if (folder != m_lastIndexFolder) {
        auto it = m_childIndex.find(folder);
        if (it == m_childIndex.end()) {
            std::vector<sChild> index;
            const auto& children = folder->CNode::GetChildren().Nodes();
            index.reserve(children.size());
            for (CNode* child : children) {
                if (!child)
                    continue;
                const bool childIsFolder = dynamic_cast<CNodeFolder*>(child) != nullptr;
                if (const sEntryInfo* info = InfoOf(child, childIsFolder))
                    index.push_back({info->id, child, info, childIsFolder, false});
            }
            // By id, children of one id in their list order.
            std::stable_sort(index.begin(), index.end(),
                             [](const sChild& a, const sChild& b) { return a.id < b.id; });
            it = m_childIndex.emplace(folder, std::move(index)).first;
        }
        m_lastIndexFolder = folder;
        m_lastIndex = &it->second;
    }
    auto at = std::lower_bound(m_lastIndex->begin(), m_lastIndex->end(), id,
                               [](const sChild& child, uint64_t key) { return child.id < key; });
    for (; at != m_lastIndex->end() && at->id == id; ++at) {
        if (at->isFolder == isFolder && same(at->info->name)) {
            if (mark)
                *mark = &at->recorded;
            return at->node;
        }
    }
    return nullptr;
}
