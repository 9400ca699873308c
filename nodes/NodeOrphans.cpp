/*
 * Builds a two-level virtual folder from the scanner's finds: a node whose mask equals
 * kAllFileSignatureBits gets one child per signature bit, and each child lists the files of its
 * own kernel folder. Both levels share one class, so IsTop picks the branch in Populate, Compute
 * and FindFoundFile. Populate has to run before FindFoundFile can find anything, because the
 * lookup reads the id maps the groups fill.
 */
#include "nodes/NodeOrphans.h"

#include "app/KernelHold.h"
#include "kernel/api/File.h"
#include "kernel/api/Folder.h"
#include "kernel/api/Scanner.h"
#include "kernel/base/FileSignatureTypes.h"
#include "nodes/NodeFile.h"
#include "nodes/NodeSuperScan.h"
#include "nodes/SearchContext.h"

#include <memory>
#include <mutex>
#include <typeinfo>

using nodetext::Num;
using nodetext::Of;

namespace {
const sNodeColumn kOrphanColumns[] = {
    {nodecolumn::kName, u"Name", 250, 0, 1},
    {nodecolumn::kTotalSize, u"Files Detected", 60, 1, 1},
    {nodecolumn::kDescription, u"Description", 300, 0, 1},
};
} // namespace

CNodeOrphans::CNodeOrphans(Scanner* scanner, uint64_t typeMask, Folder* folder, CNode* parent)
    : CNodeFolder(folder, parent), m_scanner(scanner), m_mask(typeMask)
{
    m_type = nodetype::kOrphans;
    SetColumns(kOrphanColumns, 3);
    m_isRoot = false;
}

CNodeOrphans::~CNodeOrphans()
{
    // The map holds plain pointers to the child nodes, so it is emptied before the subtree goes.
    m_populated = false;
    m_byId.clear();
    DeleteSubtree();
}

bool CNodeOrphans::IsTop() const { return m_mask == kAllFileSignatureBits; }

std::u16string CNodeOrphans::GetColumnText(int32_t id)
{
    return CachedOrComputed(id, [&] { return Compute(id); });
}

std::u16string CNodeOrphans::Compute(int32_t id)
{
    const bool top = IsTop();
    const int64_t files = m_folder ? static_cast<int64_t>(m_folder->GetFileCount(true)) : 0;
    switch (id) {
    case nodecolumn::kName:
        // The top name counts files through the scanner, while a group's name counts those of its
        // folder; a missing source gives 0.
        if (top)
            return u"Files detected by signature [" +
                   Num(m_scanner ? static_cast<int64_t>(m_scanner->GetFoundFileCount()) : 0) + u"]";
        return Of(GetFileSignatureText(m_mask, SignatureText::Name)) + u" [" + Num(files) + u"]";
    case nodecolumn::kDescription: case nodecolumn::kPlainName:
        return top ? std::u16string(u"Files detected by signature")
                   : Of(GetFileSignatureText(m_mask, SignatureText::Description));
    case nodecolumn::kTotalSize: return Num(files);
    case nodecolumn::kAccessed: case nodecolumn::kCreated: case nodecolumn::kModified: case nodecolumn::kStatus:
        return u"N/A";
    case nodecolumn::kType: return u"Virtual Folder";
    case nodecolumn::kLocation: case nodecolumn::kShortPath: case nodecolumn::kFullPath: return std::u16string();
    default: return CNodeFolder::GetColumnText(id);
    }
}

void CNodeOrphans::Populate(bool force)
{
    CKernelHold kernel;
    if (force) {
        // The counters are reset because filling adds to them: a group of 5 files populated twice
        // would otherwise report 10.
        m_populated = false;
        m_byId.clear();
        DeleteSubtree();
        m_directCount = 0;
        m_subtreeCount = 0;
    }
    if (m_populated)
        return;
    if (!IsTop()) {
        PopulateGroup();
    } else if (m_scanner) {
        // Bits 0 to 62 are visited, so bit 3 gives type 8 and that type's folder. A type without
        // files still gets its group.
        for (uint32_t bit = 0; bit < 63; ++bit) {
            const uint64_t type = uint64_t{1} << bit;
            if (!(m_mask & type))
                continue;
            Folder* folder = m_scanner->GetFoundFilesFolder(type);
            auto* group = new CNodeOrphans(m_scanner, type, folder, this);
            AddChild(group, true, false);
            group->Populate(true);
            m_subtreeCount += group->GetFileCount(true);
        }
    }
    m_populated = true;
}

void CNodeOrphans::PopulateGroup()
{
    const uint32_t n = m_folder ? m_folder->GetFileCount(true) : 0;
    m_directCount += n;
    for (uint32_t i = 0; i < n; ++i) {
        File* file = m_folder->GetFile(i);
        if (!file)
            continue;
        auto* node = new CNodeFile(file, this);
        m_children.Add(node);
        // For a repeated id emplace keeps the earlier entry. The later node is still a child, but
        // FindFoundFile returns the first one.
        m_byId.emplace(node->GetId(), node);
    }
    m_subtreeCount += n;
    if (m_subtreeCount > 0)
        m_itemData.style = NormalTreeStyle();
}

CNode* CNodeOrphans::GetParentFolder()
{
    // typeid compares the exact class, so a parent of a class derived from either of these gives
    // null.
    CNode* parent = GetParent();
    if (parent && (typeid(*parent) == typeid(CNodeOrphans) || typeid(*parent) == typeid(CNodeSuperScan)))
        return parent;
    return nullptr;
}

CNode* CNodeOrphans::FindFoundFile(File* file)
{
    if (!file)
        return nullptr;
    CKernelHold kernel;
    const uint64_t id = file->GetId();
    if (!IsTop()) {
        auto it = m_byId.find(id);
        return it == m_byId.end() ? nullptr : it->second;
    }
    // The top node's own map stays empty, since only PopulateGroup fills one; the hit is looked up
    // in each group's map instead.
    for (CNode* c : m_children.Nodes())
        if (auto* group = dynamic_cast<CNodeOrphans*>(c)) {
            auto it = group->m_byId.find(id);
            if (it != group->m_byId.end())
                return it->second;
        }
    return nullptr;
}

SearchContext* CNodeOrphans::GetSearchContext()
{
    // The smart pointer frees the context if a step below throws; release then hands it to the
    // caller, who owns it.
    std::unique_ptr<SearchContext> context(CNodeFolder::GetSearchContext());
    context->name = GetDisplayName();
    context->SetNode(this);
    context->SetFolderNode(nullptr);
    return context.release();
}
