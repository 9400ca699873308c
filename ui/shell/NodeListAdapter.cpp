/*
 * Lets list views show the node model through rows that can outlive the nodes behind them. The
 * adapter makes one CItem for a node and one CItems for a node list, and hands out plain pointers
 * to them. Rows and lists reach into the tree only when they get the kernel lock; while a worker
 * has it they answer with what they last read, or with nothing. When a node goes, Forget marks its
 * wrappers dead and sets them aside, and they are freed only when the view reports which list and
 * node it still shows.
 */
#include "ui/shell/NodeListAdapter.h"

#include "app/Profile.h"
#include "nodes/ColumnSets.h"
#include "nodes/Node.h"
#include "nodes/NodeFolder.h"
#include "nodes/NodeKernel.h"
#include "nodes/Nodes.h"
#include "ui/controls/NodeWindows.h"

#include <algorithm>
#include <atomic>

// A row standing for one node. The serial and the type are copied while the node surely exists, so
// both can still be read after it is gone.
class CNodeListAdapter::CItem : public IListNode {
public:
    CItem(CNodeListAdapter& owner, CNode* node)
        : m_owner(owner), m_node(node), m_serial(node->GetSerial()), m_type(static_cast<uint32_t>(node->GetType()))
    {
    }
    // The node while it lives; only with the kernel lock held by the caller.
    CNode* Live() const
    {
        // The dead mark is set when the node is forgotten. The lookup by serial also keeps another
        // node that later sits at the same address from passing for this one.
        if (m_dead.load())
            return nullptr;
        return livenodes::Find(m_serial) == m_node ? m_node : nullptr;
    }
    uint64_t Serial() const { return m_serial; }
    void Kill() { m_dead.store(true); }
    // How many times lists hold this row; ReleaseDeadItems keeps a dead row until this is 0.
    std::atomic<int32_t> holders{0};

    uint32_t GetType() const override { return m_type; }
    std::u16string GetColumnText(uint32_t columnId) override
    {
        CKernelTry hold;
        // Guards the text map on its own, as the map is also read when the kernel lock was not
        // obtained.
        std::lock_guard<std::mutex> guard(m_textLock);
        if (hold.Held())
            if (CNode* n = Live())
                return m_texts[columnId] = n->GetColumnText(static_cast<int32_t>(columnId));
        // Looked up with find, so that a column not read yet answers empty without adding an
        // entry.
        auto it = m_texts.find(columnId);
        return it == m_texts.end() ? std::u16string() : it->second;
    }
    int32_t GetIcon() override
    {
        // While the tree is busy or the node is gone, the icon last read is given again, or 0 if
        // there was none.
        CKernelTry hold;
        if (hold.Held())
            if (CNode* n = Live())
                m_icon = n->GetIcon();
        return m_icon;
    }
    int32_t Compare(IListNode* other, uint32_t columnId) override
    {
        auto* o = dynamic_cast<CItem*>(other);
        // A row that is not one of this adapter's kind counts as equal.
        if (!o)
            return 0;
        CKernelTry hold;
        if (hold.Held()) {
            CNode* a = Live();
            CNode* b = o->Live();
            if (a && b)
                return a->Compare(b, static_cast<int32_t>(columnId));
        }
        // A worker holds the tree: the texts last read decide.
        return nodetext::CompareNoCase(GetColumnText(columnId), o->GetColumnText(columnId));
    }
    int32_t GetCheckState() override
    {
        CKernelTry hold;
        // Negative states are stored as 0, so the view gets 0 for them.
        if (hold.Held())
            if (CNode* n = Live())
                m_check = std::max(0, n->GetCheckState());
        return m_check;
    }
    void SetCheckState(int32_t state, bool notifyParent) override
    {
        // The change is dropped without a sign when a worker holds the tree or the node is gone; a
        // caller that must know has to read the state again.
        CKernelTry hold;
        if (hold.Held())
            if (CNode* n = Live())
                n->SetCheckState(state, notifyParent);
    }
    std::u16string GetEmptyViewText() override
    {
        CKernelTry hold;
        CNode* n = hold.Held() ? Live() : nullptr;
        return n ? n->GetEmptyViewText() : std::u16string();
    }
    IListNodes* GetChildren() override
    {
        bool busy = false;
        return GetChildrenNow(busy);
    }
    // busy tells the two kinds of null apart: true means a worker holds the tree and asking later
    // may help, false means the node is gone.
    IListNodes* GetChildrenNow(bool& busy) override
    {
        CKernelTry hold;
        busy = !hold.Held();
        CNode* n = hold.Held() ? Live() : nullptr;
        // The serial ties the child list to this node, so that Forget can retire both together.
        return n ? m_owner.ItemsOf(&n->GetListedChildren(), m_serial) : nullptr;
    }
    IListNode* GetParentNode() override
    {
        CKernelTry hold;
        CNode* n = hold.Held() ? Live() : nullptr;
        if (!n)
            return nullptr;
        // A drive stands for its root folder: the row above a root folder's
        // child is the drive, above the root folder the drive's parent.
        if (CNode* drive = DriveOfRootFolder(n))
            return m_owner.Item(drive->GetParent());
        CNode* parent = n->GetParent();
        if (CNode* drive = DriveOfRootFolder(parent))
            return m_owner.Item(drive);
        return m_owner.Item(parent);
    }
    IListNode* GetRootFolderDrive() override
    {
        CKernelTry hold;
        CNode* n = hold.Held() ? Live() : nullptr;
        CNode* drive = n ? DriveOfRootFolder(n) : nullptr;
        return drive ? m_owner.Item(drive) : nullptr;
    }
    sNodeColumn* GetColumns(int32_t& count) override
    {
        count = 0;
        CKernelTry hold;
        CNode* n = hold.Held() ? Live() : nullptr;
        if (!n)
            return nullptr;
        const sNodeColumn* table = n->GetColumns(count);
        // The view gets the adapter's writable copy of the table, which for the shared sets is
        // also what SaveColumnLayout saves.
        sNodeColumn* copy = m_owner.Columns(table, count);
        if (!copy)
            count = 0;
        return copy;
    }
    void BuildContextMenu(HMENU menu) override
    {
        CKernelTry hold;
        CNode* n = hold.Held() ? Live() : nullptr;
        if (!n)
            return;
        CNodePopupMenu wrapper(menu);
        n->BuildContextMenu(wrapper);
    }

private:
    CNodeListAdapter& m_owner;
    CNode* const m_node;
    const uint64_t m_serial;
    const uint32_t m_type;
    // Set under the adapter's lock but read without it, hence atomic.
    std::atomic<bool> m_dead{false};
    std::mutex m_textLock;
    std::map<uint32_t, std::u16string> m_texts; // the texts last read
    int32_t m_icon = 0;
    int32_t m_check = 0;
};

// The rows of one node list. The row vector is kept from call to call and brought up to date by
// Refresh, which ItemsOf runs each time the list is asked for.
class CNodeListAdapter::CItems : public IListNodes {
public:
    CItems(CNodeListAdapter& owner, CNodes* list, uint64_t ownerSerial)
        : m_owner(owner), m_list(list), m_ownerSerial(ownerSerial)
    {
    }
    // Gives back the counts on its rows, so those rows must still exist when a list is destroyed.
    ~CItems() override { Hold(false); }
    void Kill() { m_dead.store(true); }
    uint64_t OwnerSerial() const { return m_ownerSerial; }

    // Takes the list's filtered nodes again when they are no longer those
    // held (in any order: a sort only reorders them); not while a worker
    // holds the kernel lock, nor once the list's node is gone.
    void Refresh()
    {
        CKernelTry hold;
        if (!hold.Held() || !Alive())
            return;
        // Both sides are compared as sorted copies: held A, B, C against C, A, B is no change, and
        // the order the view made stays. A dead row gives null, which makes the sides differ and
        // the rows be taken anew.
        const std::vector<CNode*>& now = List()->GetFiltered().Nodes();
        std::vector<CNode*> held;
        held.reserve(m_items.size());
        for (IListNode* item : m_items)
            held.push_back(static_cast<CItem*>(item)->Live());
        std::vector<CNode*> a = now, b = held;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        // Without m_taken a list that is empty at first would count as unchanged, and its sort key
        // would not be reset.
        if (a == b && m_taken)
            return;
        m_taken = true;
        // Counts are given back for the old rows before the vector is emptied and taken for the
        // new ones after it is filled. A dead row that falls to 0 here is not freed yet;
        // ReleaseDeadItems does that.
        Hold(false);
        m_items.clear();
        m_items.reserve(now.size());
        for (CNode* node : now)
            if (IListNode* item = m_owner.Item(node))
                m_items.push_back(item);
        Hold(true);
        List()->sortKey = 0; // new content: sorted again when shown
    }

    // This is the vector itself, so a caller may reorder it in place. Adding or removing rows in
    // it would upset the counts kept by Hold.
    std::vector<IListNode*>& GetFiltered() override { return m_items; }
    bool GetSortState(uint32_t& key, bool& ascending) override
    {
        CKernelTry hold;
        if (!hold.Held() || !Alive())
            return false;
        const CNodes* list = List();
        // The sort state is kept in the model's list, not in this wrapper; key 0 means not sorted.
        key = static_cast<uint32_t>(list->sortKey);
        ascending = list->sortAscending;
        return list->sortKey != 0;
    }
    void SetSortState(uint32_t key, bool ascending) override
    {
        CKernelTry hold;
        if (!hold.Held() || !Alive())
            return;
        CNodes* list = List();
        list->sortKey = static_cast<int32_t>(key);
        list->sortAscending = ascending;
    }
    void SetChecked(IListNode* node, bool checked) override
    {
        CKernelTry hold;
        if (!hold.Held() || !Alive())
            return;
        // A dead or foreign row gives no node and is passed over.
        if (CNode* n = NodeOf(node))
            List()->SetChecked(n, checked);
    }
    bool HasChecked() override
    {
        CKernelTry hold;
        return hold.Held() && Alive() && List()->GetCheckedCount() > 0;
    }
    bool AllChecked() override
    {
        // True for an empty list. While the tree is busy the rows answer with the check states
        // last read.
        return std::all_of(m_items.begin(), m_items.end(), [](IListNode* n) { return n->GetCheckState() == 1; });
    }
    void SetCheckState(int32_t state, bool notifyParents) override
    {
        CKernelTry hold;
        if (hold.Held() && Alive())
            List()->SetCheckState(state, notifyParents);
    }
    bool IsFileList() override
    {
        CKernelTry hold;
        return hold.Held() && Alive() && List()->IsFileList();
    }
    void ReleaseDeadRows(IListNode* shownNode) override { m_owner.ReleaseDeadItems(this, shownNode); }

private:
    // With serial 0 there is no owner node to look up, and only the dead mark counts.
    bool Alive() const { return !m_dead.load() && (m_ownerSerial == 0 || livenodes::Find(m_ownerSerial)); }
    // The list, with the kernel lock held; a node that lists rows of other
    // nodes reads them into it again first, so no row of a node gone since
    // is touched.
    CNodes* List() const
    {
        if (CNode* owner = m_ownerSerial == 0 ? nullptr : livenodes::Find(m_ownerSerial))
            owner->GetListedChildren();
        return m_list;
    }
    // Adds or takes one hold for each row in the vector; calls must come in pairs around a change
    // of m_items.
    void Hold(bool on)
    {
        for (IListNode* item : m_items)
            static_cast<CItem*>(item)->holders += on ? 1 : -1;
    }

    CNodeListAdapter& m_owner;
    CNodes* const m_list;
    const uint64_t m_ownerSerial;
    std::atomic<bool> m_dead{false};
    std::vector<IListNode*> m_items;
    bool m_taken = false;
};

CNodeListAdapter::CNodeListAdapter()
{
    // The shared sets are copied up front, because LoadColumnLayout and SaveColumnLayout pass
    // set.count entries of these copies on without checking their size.
    for (const sSharedColumnSet& set : SharedColumnSets())
        m_columns[set.table].assign(set.table, set.table + set.count);
    livenodes::AddForgetHook(&CNodeListAdapter::Forget, this);
}

CNodeListAdapter::~CNodeListAdapter()
{
    // Unhooked first, since Forget works on the very containers that are emptied next.
    livenodes::RemoveForgetHook(&CNodeListAdapter::Forget, this);
    // Lists first: they count the items they hold.
    m_lists.clear();
    m_deadLists.clear();
}

// Called for a node that goes. The wrappers are moved aside, not destroyed, as a view may still
// hold plain pointers to them; taking them out of the maps lets a later node at the same address
// get a fresh row.
void CNodeListAdapter::Forget(void* self, const CNode* node, uint64_t serial)
{
    auto* adapter = static_cast<CNodeListAdapter*>(self);
    std::lock_guard<std::mutex> guard(adapter->m_lock);
    auto item = adapter->m_items.find(node);
    // The map goes by address, so the serial confirms that the entry belongs to this node.
    if (item != adapter->m_items.end() && item->second->Serial() == serial) {
        item->second->Kill();
        adapter->m_deadItems.push_back(std::move(item->second));
        adapter->m_items.erase(item);
    }
    // The node's child list is found by the owner's serial; the list pointer serves as a key only
    // and is not followed.
    auto owned = adapter->m_listOfOwner.find(serial);
    if (owned != adapter->m_listOfOwner.end()) {
        auto list = adapter->m_lists.find(owned->second);
        if (list != adapter->m_lists.end() && list->second->OwnerSerial() == serial) {
            list->second->Kill();
            adapter->m_deadLists.push_back(std::move(list->second));
            adapter->m_lists.erase(list);
        }
        adapter->m_listOfOwner.erase(owned);
    }
}

// Frees the wrappers set aside by Forget, except the shown list, the rows still held by a list,
// and the shown node. The caller must have no other pointers to dead wrappers left.
void CNodeListAdapter::ReleaseDeadItems(const IListNodes* shown, const IListNode* shownNode)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto keep = std::stable_partition(m_deadLists.begin(), m_deadLists.end(),
                                      [shown](const std::unique_ptr<CItems>& l) { return l.get() == shown; });
    // Lists go before rows, because destroying a list lowers the counts of its rows: a dead row
    // held just by a dead list drops from 1 to 0 here and is freed below in the same call.
    m_deadLists.erase(keep, m_deadLists.end());
    m_deadItems.erase(std::remove_if(m_deadItems.begin(), m_deadItems.end(),
                                     [shownNode](const std::unique_ptr<CItem>& i) {
                                         return i->holders.load() == 0 && i.get() != shownNode;
                                     }),
                      m_deadItems.end());
}

IListNode* CNodeListAdapter::Item(CNode* node)
{
    if (!node)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    // A node keeps the same row object until it is forgotten, so views may compare rows by
    // pointer.
    std::unique_ptr<CItem>& item = m_items[node];
    if (!item)
        item = std::make_unique<CItem>(*this, node);
    return item.get();
}

IListNodes* CNodeListAdapter::Items(CNodes* list) { return ItemsOf(list, 0); }

IListNodes* CNodeListAdapter::ItemsOf(CNodes* list, uint64_t ownerSerial)
{
    if (!list)
        return nullptr;
    CItems* items = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::unique_ptr<CItems>& slot = m_lists[list];
        if (!slot) {
            // The owner's serial counts only when the wrapper is first made; later calls for the
            // same list get the existing one.
            slot = std::make_unique<CItems>(*this, list, ownerSerial);
            if (ownerSerial)
                m_listOfOwner[ownerSerial] = list;
        }
        items = slot.get();
    }
    // Outside the lock on purpose: Refresh calls Item, which takes m_lock again, and a std::mutex
    // locked twice by one thread would hang.
    items->Refresh();
    return items;
}

// Needs the kernel lock held by the caller, as Live does. Null for a row that is dead or not of
// this adapter's kind.
CNode* CNodeListAdapter::NodeOf(IListNode* item)
{
    auto* own = dynamic_cast<CItem*>(item);
    return own ? own->Live() : nullptr;
}

sNodeColumn* CNodeListAdapter::Columns(const sNodeColumn* table, int32_t count)
{
    if (!table || count <= 0)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    // A copy is filled once and not resized afterwards, so the pointer a view was given stays
    // good.
    std::vector<sNodeColumn>& copy = m_columns[table];
    if (copy.empty())
        copy.assign(table, table + count);
    // A table asked for with another count than its copy has (a kept
    // set's, made at once) gets no copy: its rows would be read past.
    return static_cast<int32_t>(copy.size()) == count ? copy.data() : nullptr;
}

void CNodeListAdapter::LoadColumnLayout(CProfile& settings)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (const sSharedColumnSet& set : SharedColumnSets())
        LoadColumnsState(settings, set.key, m_columns[set.table].data(), set.count);
}

void CNodeListAdapter::SaveColumnLayout(CProfile& settings)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Only the shared sets are saved; tables copied on demand in Columns last as long as the
    // adapter.
    for (const sSharedColumnSet& set : SharedColumnSets())
        SaveColumnsState(settings, set.key, m_columns[set.table].data(), set.count);
}
