#include "nodes/Nodes.h"

#include "app/AppModules.h"
#include "app/CommandIds.h"
#include "nodes/Node.h"

#include <algorithm>
#include <cmath>

namespace {
int g_filterDepth = 0;
int g_checkDepth = 0;
CFileFilter g_threadFilter;

CVisualingThread* ListVisualiser() { return GetModuleVisualiser(kModuleNodeLists); }

// Keeps the nesting depth right on every way out.
struct DepthHold {
    explicit DepthHold(int& d) : depth(d) { ++depth; }
    ~DepthHold() { --depth; }
    int& depth;
};
} // namespace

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

CNode* CNodes::GetAt(int32_t index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_nodes[static_cast<size_t>(index)];
}

bool CNodes::Contains(const CNode* node) const
{
    return std::find(m_nodes.begin(), m_nodes.end(), node) != m_nodes.end();
}

void CNodes::Add(CNode* node)
{
    if (!node)
        return;
    // The filtered list first: made now, it copies the list, which must not
    // hold the node yet.
    CNodes& filtered = GetFiltered();
    m_nodes.push_back(node);
    filtered.m_nodes.push_back(node);
    ClearTotals();
}

void CNodes::AddUnique(CNode* node)
{
    if (!node || Contains(node))
        return;
    CNodes& filtered = GetFiltered();
    CNodes& checked = GetChecked();
    if (node->MatchesFilter(m_filter) && !filtered.Contains(node))
        filtered.m_nodes.push_back(node);
    if (node->GetCheckState() != 0 && !checked.Contains(node)) {
        checked.m_nodes.push_back(node);
        ClearTotals();
    }
    m_nodes.push_back(node);
}

void CNodes::Append(const CNodes* other)
{
    if (!other || other == this)
        return;
    // A copy first: other may be one of this list's own sub-lists.
    const std::vector<CNode*> copy = other->m_nodes;
    CNodes& filtered = GetFiltered();
    for (CNode* n : copy) {
        m_nodes.push_back(n);
        filtered.m_nodes.push_back(n);
    }
    ClearTotals();
}

void CNodes::AppendUnique(const CNodes* other)
{
    if (!other || other == this)
        return;
    const std::vector<CNode*> copy = other->m_nodes;
    for (CNode* n : copy)
        AddUnique(n);
}

void CNodes::Assign(const CNodes* other)
{
    if (other == this)
        return;
    RemoveAll(false);
    if (!other)
        return;
    m_nodes = other->m_nodes;
    GetFiltered().m_nodes = other->m_nodes;
}

void CNodes::Remove(CNode* node, bool deleteNode)
{
    if (m_filtered)
        m_filtered->m_nodes.erase(std::remove(m_filtered->m_nodes.begin(), m_filtered->m_nodes.end(), node),
                                  m_filtered->m_nodes.end());
    if (m_checked)
        m_checked->m_nodes.erase(std::remove(m_checked->m_nodes.begin(), m_checked->m_nodes.end(), node),
                                 m_checked->m_nodes.end());
    auto it = std::find(m_nodes.begin(), m_nodes.end(), node);
    ClearTotals();
    if (it == m_nodes.end())
        return;
    m_nodes.erase(it);
    if (deleteNode)
        delete node;
}

void CNodes::RemoveAll(bool deleteNodes)
{
    if (m_checked)
        m_checked->m_nodes.clear();
    if (m_filtered)
        m_filtered->m_nodes.clear();
    if (deleteNodes) {
        // Last to first; each node leaves the list before it is deleted, so
        // a destructor that looks at its parent's children sees no stale one.
        while (!m_nodes.empty()) {
            CNode* n = m_nodes.back();
            m_nodes.pop_back();
            delete n;
        }
    } else {
        m_nodes.clear();
    }
    m_filter = CFileFilter();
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
        m_filtered->m_nodes = m_nodes;
    }
    return *m_filtered;
}

void CNodes::SetChecked(CNode* node, bool checked)
{
    CNodes& list = GetChecked();
    if (checked) {
        if (!list.Contains(node))
            list.m_nodes.push_back(node);
    } else {
        list.m_nodes.erase(std::remove(list.m_nodes.begin(), list.m_nodes.end(), node), list.m_nodes.end());
    }
    ClearTotals();
}

uint64_t CNodes::GetCheckedFileCount()
{
    if (m_checkedFiles == 0)
        CountChecked();
    return m_checkedFiles;
}

uint64_t CNodes::GetCheckedSize()
{
    if (m_checkedSize == 0)
        CountChecked();
    return m_checkedSize;
}

void CNodes::RebuildChecked()
{
    if (!m_filtered)
        return;
    CNodes& checked = GetChecked();
    checked.m_nodes.clear();
    ClearTotals();
    for (CNode* n : m_filtered->m_nodes)
        if (n->GetCheckState() != 0)
            checked.m_nodes.push_back(n);
}

void CNodes::CountChecked()
{
    ClearTotals();
    if (!m_checked)
        return;
    for (CNode* n : m_checked->m_nodes) {
        if (n->GetType() == nodetype::kFile) {
            // File sizes come with the file nodes; a file counts here.
            m_checkedFiles += 1;
        } else {
            m_checkedFiles += n->GetChildren().GetCheckedFileCount();
            m_checkedSize += n->GetChildren().GetCheckedSize();
        }
    }
}

bool CNodes::IsFileList() const
{
    if (m_nodes.empty())
        return false;
    const int32_t t = m_nodes.front()->GetType();
    return t == nodetype::kFile || t == nodetype::kFolder;
}

std::u16string CNodes::GetSummaryText() const { return nodetext::Num(GetCount()) + u" items selected"; }

void CNodes::BuildContextMenu(INodeMenu& menu)
{
    if (GetCount() == 1)
        m_nodes.front()->BuildContextMenu(menu);
}

void CNodes::UpdateUI(CUpdateUIBase& ui)
{
    DisableNodeCommands(ui);
    if (GetCount() == 1)
        m_nodes.front()->UpdateUI(ui);
    for (CNode* n : m_nodes)
        if (n->GetType() != nodetype::kFile && n->GetType() != nodetype::kFolder)
            return;
    ui.UIEnable(m_nodes.empty() ? ID_SCAN : ID_RECOVER, true);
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

int64_t CNodes::ApplyFilter(CFileFilter& filter)
{
    std::lock_guard<std::recursive_mutex> kernel(KernelLock());
    m_filter = filter;
    m_filter.found = 0;
    int64_t count = 0;
    DepthHold depth(g_filterDepth);
    CNodes& filtered = GetFiltered();
    m_subfolderMatch = false;
    try {
        filtered.m_nodes.clear();
        if (m_nodes.empty())
            return 0;
        const double step = 100.0 / static_cast<double>(m_nodes.size());
        int32_t last = 0;
        if (g_filterDepth == 1) {
            Message(5, u"Applying file filter:\n    " + m_filter.Describe());
            BeginProgress(0, 100, !m_filter.recursive);
        } else if (g_filterDepth == 2) {
            BeginProgress(0, 100, true);
        }
        for (size_t i = 0; i < m_nodes.size(); ++i) {
            if (IsAborted())
                throw generic_exception(u"File Filtering terminated by user", kExStopped);
            CNode* node = m_nodes[i];
            const int32_t position = static_cast<int32_t>(std::floor(static_cast<double>(i) * step));
            if (position != last) {
                if (g_filterDepth == 1)
                    SetProgress(position, !m_filter.recursive);
                else if (g_filterDepth == 2)
                    SetProgress(position, true);
                last = position;
            }
            const bool match = node->MatchesFilter(m_filter);
            int64_t sub = 0;
            if (m_filter.recursive && node->GetType() == nodetype::kFolder) {
                sub = node->ApplyFilter(m_filter);
                if (sub != 0 || match) {
                    m_subfolderMatch = true;
                    if (CNode* parent = node->GetParent())
                        parent->InsertChildItem(node, true);
                    node->RefreshTreeItem();
                } else {
                    node->RemoveTreeItem();
                }
            }
            if (match || sub > 0) {
                filtered.m_nodes.push_back(node);
                if (node->GetType() != nodetype::kFolder)
                    ++count;
            }
        }
        m_filter.found += count;
        filter.found += m_filter.found;
        if (g_filterDepth == 1)
            Finish(u"", u"");
    } catch (...) {
        // A stopped or failed filter keeps what it found so far.
    }
    return count;
}

platform::ThreadHandle CNodes::StartFilterThread(const CFileFilter& filter)
{
    g_threadFilter = filter;
    return StartWorker(&CNodes::FilterThreadProc, this);
}

uint32_t CNodes::FilterThreadProc(void* arg)
{
    auto* list = static_cast<CNodes*>(arg);
    if (!list)
        return 2;
    try {
        g_filterDepth = 0;
        list->ApplyFilter(g_threadFilter);
        list->Finish(u"Filtering has been completed. Found " + nodetext::Num(g_threadFilter.found) + u" items.",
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

void CNodes::SetCheckState(int32_t state, bool notifyParents)
{
    CNodes& checked = GetChecked();
    CNodes& filtered = GetFiltered();
    checked.m_nodes.clear();
    ClearTotals();
    const size_t n = filtered.m_nodes.size();
    if (n == 0)
        return;
    DepthHold depth(g_checkDepth);
    const bool outer = g_checkDepth == 1;
    const double step = 100.0 / static_cast<double>(n);
    int32_t last = -1;
    if (outer) {
        Message(5, u"Setting check state for Files and Folders...");
        BeginProgress(0, 100, true);
    }
    const std::vector<CNode*> nodes = filtered.m_nodes;
    for (size_t i = 0; i < nodes.size(); ++i) {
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
            checked.m_nodes.push_back(node);
        if (node->GetTreeItem() && node->GetTree() && node->GetTree()->IsWindow())
            node->GetTree()->InvalidateItem(node->GetTreeItem());
    }
    if (outer)
        Finish(u"", u"");
}

int32_t CNodes::GetCheckState()
{
    CNodes& checked = GetChecked();
    CNodes& filtered = GetFiltered();
    if (checked.GetCount() == 0)
        return 0;
    return checked.GetCount() == filtered.GetCount() ? 1 : 2;
}
