#include "ui/shell/NodeListAdapter.h"

#include "app/Profile.h"
#include "nodes/Node.h"
#include "nodes/NodePartition.h"
#include "nodes/Nodes.h"
#include "ui/controls/NodeWindows.h"

#include <algorithm>

class CNodeListAdapter::CItem : public IListNode {
public:
    CItem(CNodeListAdapter& owner, CNode* node) : m_owner(owner), m_node(node) {}
    CNode* Node() const { return m_node; }

    uint32_t GetType() const override { return static_cast<uint32_t>(m_node->GetType()); }
    std::u16string GetColumnText(uint32_t columnId) override
    {
        return m_node->GetColumnText(static_cast<int32_t>(columnId));
    }
    int32_t GetIcon() override { return m_node->GetIcon(); }
    int32_t Compare(IListNode* other, uint32_t columnId) override
    {
        CNode* node = NodeOf(other);
        return node ? m_node->Compare(node, static_cast<int32_t>(columnId)) : 0;
    }
    int32_t GetCheckState() override { return std::max(0, m_node->GetCheckState()); }
    void SetCheckState(int32_t state, bool notifyParent) override { m_node->SetCheckState(state, notifyParent); }
    std::u16string GetEmptyViewText() override { return m_node->GetEmptyViewText(); }
    IListNodes* GetChildren() override { return m_owner.Items(&m_node->GetChildren()); }
    IListNode* GetParentNode() override { return m_owner.Item(m_node->GetParent()); }
    sNodeColumn* GetColumns(int32_t& count) override
    {
        const sNodeColumn* table = m_node->GetColumns(count);
        sNodeColumn* copy = m_owner.Columns(table, count, ColumnsKey(m_node, table));
        if (!copy)
            count = 0;
        return copy;
    }
    void BuildContextMenu(HMENU menu) override
    {
        CNodePopupMenu wrapper(menu);
        m_node->BuildContextMenu(wrapper);
    }

private:
    CNodeListAdapter& m_owner;
    CNode* m_node;
};

class CNodeListAdapter::CItems : public IListNodes {
public:
    explicit CItems(CNodes* list) : m_list(list) {}

    // Takes the list's filtered nodes again when they are no longer those
    // held (in any order: a sort only reorders them).
    void Refresh(CNodeListAdapter& owner)
    {
        CNodes& filtered = m_list->GetFiltered();
        std::vector<CNode*> now;
        now.reserve(static_cast<size_t>(filtered.GetCount()));
        for (int32_t i = 0; i < filtered.GetCount(); ++i)
            now.push_back(filtered.GetAt(i));
        std::vector<CNode*> held;
        held.reserve(m_items.size());
        for (IListNode* item : m_items)
            held.push_back(NodeOf(item));
        std::vector<CNode*> a = now, b = held;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        if (a == b && m_taken)
            return;
        m_taken = true;
        m_items.clear();
        for (CNode* node : now)
            if (IListNode* item = owner.Item(node))
                m_items.push_back(item);
        m_list->sortKey = 0; // new content: sorted again when shown
    }

    std::vector<IListNode*>& GetFiltered() override { return m_items; }
    bool GetSortState(uint32_t& key, bool& ascending) override
    {
        key = static_cast<uint32_t>(m_list->sortKey);
        ascending = m_list->sortAscending;
        return m_list->sortKey != 0;
    }
    void SetSortState(uint32_t key, bool ascending) override
    {
        m_list->sortKey = static_cast<int32_t>(key);
        m_list->sortAscending = ascending;
    }
    void SetChecked(IListNode* node, bool checked) override
    {
        if (CNode* n = NodeOf(node))
            m_list->SetChecked(n, checked);
    }
    bool HasChecked() override { return m_list->GetCheckedCount() > 0; }
    bool AllChecked() override
    {
        return std::all_of(m_items.begin(), m_items.end(), [](IListNode* n) { return n->GetCheckState() == 1; });
    }
    void SetCheckState(int32_t state, bool notifyParents) override { m_list->SetCheckState(state, notifyParents); }
    bool IsFileList() override { return m_list->IsFileList(); }

private:
    CNodes* m_list;
    std::vector<IListNode*> m_items;
    bool m_taken = false;
};

CNodeListAdapter::CNodeListAdapter() = default;
CNodeListAdapter::~CNodeListAdapter() = default;

IListNode* CNodeListAdapter::Item(CNode* node)
{
    if (!node)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    std::unique_ptr<CItem>& item = m_items[node];
    if (!item)
        item = std::make_unique<CItem>(*this, node);
    return item.get();
}

IListNodes* CNodeListAdapter::Items(CNodes* list)
{
    if (!list)
        return nullptr;
    CItems* items = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::unique_ptr<CItems>& slot = m_lists[list];
        if (!slot)
            slot = std::make_unique<CItems>(list);
        items = slot.get();
    }
    items->Refresh(*this);
    return items;
}

CNode* CNodeListAdapter::NodeOf(IListNode* item)
{
    auto* own = dynamic_cast<CItem*>(item);
    return own ? own->Node() : nullptr;
}

sNodeColumn* CNodeListAdapter::Columns(const sNodeColumn* table, int32_t count, const std::u16string& key)
{
    if (!table || count <= 0)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    sKindColumns& kind = m_columns[table];
    if (kind.columns.empty()) {
        kind.columns.assign(table, table + count);
        kind.key = key;
        if (!key.empty())
            LoadColumnsState(GetSettings(), key, kind.columns.data(), count);
    }
    return kind.columns.data();
}

void CNodeListAdapter::SaveColumnLayout(CProfile& settings)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& entry : m_columns)
        if (!entry.second.key.empty())
            SaveColumnsState(settings, entry.second.key, entry.second.columns.data(),
                             static_cast<int32_t>(entry.second.columns.size()));
}

std::u16string CNodeListAdapter::ColumnsKey(CNode* node, const sNodeColumn* table)
{
    if (table == kDriveColumns)
        return u"col_drv";
    if (table == kPartitionColumns)
        return u"col_prt";
    const int32_t type = node ? node->GetType() : 0;
    if (type & nodetype::kDeviceList)
        return u"col_dev";
    if (type & nodetype::kDriveList)
        return u"col_drv";
    if (type & (nodetype::kFolder | nodetype::kDriveLike))
        return u"col_fld";
    return std::u16string();
}
