/*
 * Sorts finished disk scans into one group per device and gives both levels of the branch their
 * texts, properties and tree items. A scan enters through CNodeScanRes::AddScan, which finds or
 * makes the device's group and hands the scan on to it. The groups refer to device nodes they do
 * not own, so the branch has to go before the device tree does. Child lists are changed and walked
 * under the kernel lock.
 */
#include "nodes/NodeScanResults.h"

#include "app/CommandIds.h"
#include "app/KernelHold.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeSuperScan.h"

#include <mutex>

using nodetext::Num;

namespace {
// The total-size column is reused here for the number of children, which GetColumnText fills in.
const sNodeColumn kScanResColumns[] = {
    {nodecolumn::kName, u"Name", 260, 0, 1},
    {nodecolumn::kTotalSize, u"Total Scans", 70, 1, 1},
};
const sNodeColumn kScanDevColumns[] = {
    {nodecolumn::kName, u"Name", 200, 0, 1},
    {nodecolumn::kDescription, u"Details", 400, 0, 1},
};
const sNodeCommand kScanResultCommands[] = {
    {ID_PROPERTIES, 1}, {ID_REMOVE_ITEM, 1}, {ID_SAVE_SCAN_RESULT, 1}, {ID_LOAD_SCAN_RESULT, 1}};

// The identity scans are grouped by; -1 for a device node without a
// kernel device (those share one group).
int64_t IdentityOf(CNodeDevice* device) { return device ? device->GetDeviceId() : -1; }
} // namespace

// Both levels use this constructor with a fixed count, so a column table passed in must have at
// least 2 entries.
CNodeScanBranch::CNodeScanBranch(CNode* parent, const sNodeColumn* columns) : CNode(parent)
{
    m_type = nodetype::kScanResults;
    SetColumns(columns, 2);
    SetCommands(kScanResultCommands, 4);
}

CNodeScanBranch::~CNodeScanBranch()
{
    CKernelHold kernel;
    m_children.RemoveAll(true);
}

std::u16string CNodeScanBranch::GetColumnText(int32_t id)
{
    // Left out of the cache because it changes with each child added or removed.
    if (id == nodecolumn::kTotalSize)
        return Num(GetChildCount());
    std::u16string text;
    if (CachedText(id, text))
        return text;
    text = Compute(id);
    CacheText(id, text);
    return text;
}

// Each insert goes to the front, so the load command ends on top and "Properties" at the bottom.
void CNodeScanBranch::BuildContextMenu(INodeMenu& menu)
{
    menu.InsertItemFirst(ID_PROPERTIES, u"Properties");
    menu.InsertSeparatorFirst();
    menu.InsertItemFirst(ID_REMOVE_ITEM, u"Remove Scan Result");
    menu.InsertSeparatorFirst();
    menu.InsertItemFirst(ID_SAVE_SCAN_RESULT, u"Save Scan Result");
    menu.InsertItemFirst(ID_LOAD_SCAN_RESULT, u"Load Scan Result");
}

void CNodeScanBranch::InsertChildItems()
{
    CKernelHold kernel;
    for (CNode* c : m_children.Nodes()) {
        InsertChildItem(c, false);
        c->InsertChildItems();
    }
}

CNodeScanRes::CNodeScanRes(CNodeDevices* devices, CNode* parent)
    : CNodeScanBranch(parent, kScanResColumns), m_devices(devices)
{
}

std::u16string CNodeScanRes::Compute(int32_t id)
{
    switch (id) {
    case nodecolumn::kName: case nodecolumn::kPlainName: return u"Scan Results";
    case nodecolumn::kDescription: return u"Data Storage Devices scan results, sorted by devices.";
    default: return std::u16string();
    }
}

std::unique_ptr<CPropertyItem> CNodeScanRes::BuildProperties()
{
    auto root = std::make_unique<CPropertyItem>(u"Node Properties", GetDisplayName(), u"", 0);
    CPropertyItem* general = root->Add(u"General", u"", u"", 4);
    general->Add(u"Name", GetColumnText(nodecolumn::kName));
    general->Add(u"Scanned Devices", Num(GetChildCount()));
    return root;
}


// Compares device identities and not node pointers, so two nodes for the same device lead to one
// group. A null device counts as -1 and finds the group kept for scans without a device.
CNodeScanDev* CNodeScanRes::FindDevice(CNodeDevice* device)
{
    CKernelHold kernel;
    const int64_t id = IdentityOf(device);
    for (CNode* c : m_children.Nodes())
        if (auto* d = dynamic_cast<CNodeScanDev*>(c); d && IdentityOf(d->GetDevice()) == id)
            return d;
    return nullptr;
}

CNodeScanDev* CNodeScanRes::AddScan(CNodeSuperScan* scan)
{
    if (!scan)
        return nullptr;
    // Child lists change here while views may walk them: under the lock.
    CKernelHold kernel;
    CNodeScanDev* device = FindDevice(scan->GetDeviceNode());
    if (!device) {
        device = new CNodeScanDev(scan->GetDeviceNode(), this);
        // The group joins the branch before it gets the scan, because its AddScan works with the
        // tree it is shown in.
        AddChild(device, true, false);
    }
    device->AddScan(scan);
    m_populated = true;
    return device;
}

// The vector is a copy, but the scans in it still belong to the tree. The pointers are good only
// until a scan is removed.
std::vector<CNodeSuperScan*> CNodeScanRes::GetScans()
{
    CKernelHold kernel;
    std::vector<CNodeSuperScan*> scans;
    for (CNode* d : m_children.Nodes())
        for (CNode* s : d->GetChildren().Nodes())
            if (auto* scan = dynamic_cast<CNodeSuperScan*>(s))
                scans.push_back(scan);
    return scans;
}

CNodeScanDev::CNodeScanDev(CNodeDevice* device, CNode* parent)
    : CNodeScanBranch(parent, kScanDevColumns), m_device(device)
{
}

std::u16string CNodeScanDev::Compute(int32_t id)
{
    switch (id) {
    // A device shown as "Disk 1" gives "Disk 1 Scan Results".
    case nodecolumn::kName: return (m_device ? m_device->GetDisplayName() : std::u16string()) + u" Scan Results";
    case nodecolumn::kPlainName: return u"Disk Scan Results";
    default: return std::u16string();
    }
}

std::unique_ptr<CPropertyItem> CNodeScanDev::BuildProperties()
{
    auto root = std::make_unique<CPropertyItem>(u"Node Properties", GetDisplayName(), u"", 0);
    CPropertyItem* general = root->Add(u"General", u"", u"", 4);
    general->Add(u"Name", GetColumnText(nodecolumn::kName));
    general->Add(u"Scans total", GetColumnText(nodecolumn::kTotalSize));
    return root;
}


// Force repeats the work of this level only: the scans below are still asked to populate without
// force, so it is not handed down to them.
void CNodeScanDev::Populate(bool force)
{
    CKernelHold kernel;
    if (m_populated && !force)
        return;
    for (CNode* c : m_children.Nodes()) {
        InsertChildItem(c, false);
        c->Populate(false);
    }
    m_populated = true;
}

void CNodeScanDev::AddScan(CNodeSuperScan* scan)
{
    if (!scan)
        return;
    CKernelHold kernel;
    scan->SetParent(this);
    INodeTree* tree = GetTree();
    // Collapses the scans already listed, so only the new one can stand open. Without a tree, or
    // for a scan that has no item, there is nothing to collapse.
    for (CNode* c : m_children.Nodes())
        if (tree && c->GetTreeItem())
            tree->Expand(c->GetTreeItem(), false);
    // The scan needs its own item before its children can get theirs, so this comes before the two
    // calls below.
    AddChild(scan, true, false);
    scan->Populate(false);
    // A scan populated before it came here has children without items.
    scan->InsertChildItems();
    m_populated = true;
}

// The match is exact, including case. If two scans have the same name, the older one is returned,
// since new scans are added at the end.
CNodeSuperScan* CNodeScanDev::FindScanByName(const std::u16string& name)
{
    CKernelHold kernel;
    for (CNode* c : m_children.Nodes())
        if (auto* scan = dynamic_cast<CNodeSuperScan*>(c); scan && scan->GetDisplayName() == name)
            return scan;
    return nullptr;
}
