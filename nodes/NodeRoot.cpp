/*
 * Builds and tears down the top of the node tree and answers questions about the machine. Populate
 * takes the devices from the kernel root, hangs the device list below this node, then gathers the
 * drive nodes found there into a second list that only borrows them. Finished scans go into a
 * branch made when the first one arrives. Scans and the drive list both point into the device
 * tree, so both are emptied before the devices are deleted. Code that changes the tree does so
 * under the kernel lock.
 */
#include "nodes/NodeRoot.h"

#include "app/CommandIds.h"
#include "app/KernelHold.h"
#include "app/Profile.h"
#include "app/SystemInfo.h"
#include "kernel/api/Root.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeScanResults.h"
#include "nodes/NodeSuperScan.h"

using nodetext::Num;

namespace {
const sNodeColumn kRootColumns[] = {
    {nodecolumn::kName, u"Group", 160, 0, 1},
    {nodecolumn::kDescription, u"Description", 700, 0, 1},
};
const sNodeCommand kRootCommands[] = {
    {ID_PROPERTIES, 1}, {ID_LOAD_SCAN_RESULT, 1}, {ID_SAVE_SESSION, 1}, {ID_LOAD_SESSION, 1},
};
} // namespace

bool SystemNameText(int32_t column, std::u16string& text); // in the platform part
bool SystemInternetState(std::u16string& text);

CNodeRoot::NameSource CNodeRoot::nameSource = nullptr;
CNodeRoot::InternetSource CNodeRoot::internetSource = nullptr;

CNodeRoot::CNodeRoot(std::u16string hostName, Root* kernel)
    : CNode(nullptr), m_hostName(std::move(hostName)), m_kernel(kernel)
{
    m_type = nodetype::kRoot;
    // The counts here and in the next call must follow the tables above: 2 columns and 4 commands.
    // A row added to a table without raising its count is not passed on.
    SetColumns(kRootColumns, 2);
    SetCommands(kRootCommands, 4);
}

CNodeRoot::~CNodeRoot()
{
    // Held until the destructor ends, because the tree goes in several steps and is not whole in
    // between.
    CKernelHold kernel;
    // Scans hold scanners and found volumes of the devices: they go first.
    if (m_scanResults)
        CNode::RemoveChild(m_scanResults, false, true);
    m_scanResults = nullptr;
    // The drive list only forgets its nodes; empty it before the tree goes.
    if (m_drives)
        m_drives->Depopulate();
    // This also deletes the device list. m_devices is a second pointer to that child, so it is
    // cleared and not deleted again.
    m_children.RemoveAll(true);
    m_devices = nullptr;
    m_scanResults = nullptr;
    // The drive list is not among the children, so RemoveAll does not reach it and it needs its
    // own delete.
    delete m_drives;
    m_drives = nullptr;
}

std::u16string CNodeRoot::GetColumnText(int32_t id)
{
    std::u16string text;
    if (CachedText(id, text))
        return text;
    text = Compute(id); // no kernel call: nothing to wait for
    CacheText(id, text);
    return text;
}

std::u16string CNodeRoot::Compute(int32_t id)
{
    const SystemInfo& info = GetSystemInfo();
    std::u16string text;
    switch (id) {
    case nodecolumn::kName: return u"My Computer";
    case nodecolumn::kComputerName: case nodecolumn::kUserName:
        // A source that is set replaces the system call. When either one fails the text is
        // cleared, so a partly filled name is never returned.
        if (!(nameSource ? nameSource(id, text) : SystemNameText(id, text)))
            text.clear();
        return text;
    case nodecolumn::kOperatingSystem: return info.GetEditionName();
    case nodecolumn::kBuild:
        // Major 10, minor 0 and build 19045 give "10.0.19045".
        return Num(info.GetMajorVersion()) + u"." + Num(info.GetMinorVersion()) + u"." + Num(info.GetBuildNumber());
    case nodecolumn::kSystemPlatform: return info.Is64Bit() ? u"64-bit" : u"32-bit";
    case nodecolumn::kServicePack: return info.GetServicePack();
    case nodecolumn::kProcessorCount: return Num(static_cast<uint32_t>(info.GetProcessorCount()));
    case nodecolumn::kProcessorType: return info.GetProcessorTypeText();
    default: return std::u16string();
    }
}

std::unique_ptr<CPropertyItem> CNodeRoot::BuildProperties()
{
    auto root = std::make_unique<CPropertyItem>(u"Properties", GetDisplayName(), u"", 0);
    CPropertyItem* general = root->Add(u"General", u"", u"", 4);
    CPropertyItem* network = root->Add(u"Network", u"", u"", 4);
    CPropertyItem* version = root->Add(u"Version", u"", u"", 4);
    root->LoadState(&GetSettings(), u"root");
    // The rows read through GetColumnText, so they share the cached texts with the columns and
    // with the property page.
    general->Add(u"Operating System", GetColumnText(nodecolumn::kOperatingSystem));
    general->Add(u"Build", GetColumnText(nodecolumn::kBuild));
    general->Add(u"Platform", GetColumnText(nodecolumn::kSystemPlatform));
    general->Add(u"Version (Service Pack)", GetColumnText(nodecolumn::kServicePack));
    general->Add(u"Number of Processors", GetColumnText(nodecolumn::kProcessorCount));
    general->Add(u"Processor type", GetColumnText(nodecolumn::kProcessorType));
    network->Add(u"Computer Name", GetColumnText(nodecolumn::kComputerName));
    network->Add(u"User", GetColumnText(nodecolumn::kUserName));
    std::u16string connection;
    const bool online = internetSource ? internetSource(connection) : SystemInternetState(connection);
    // The row says how the system reaches the network, as the system tells
    // it: the program itself has no web help and no update service.
    std::u16string shown = connection;
    // Only the shown text loses its trailing spaces: "LAN  " is shown as "LAN", while the row's
    // third text keeps the system's wording unchanged.
    while (!shown.empty() && shown.back() == u' ')
        shown.pop_back();
    // A connection without a name, or one made of spaces only, still needs a visible value.
    if (online && shown.empty())
        shown = u"Connected";
    network->Add(u"Internet", online ? shown : u"No network", connection, online ? 1 : 2);
    version->Add(u"Version", u"1.4.005");
    version->Add(u"Update availability", u"No recent requests for new version updates");
    return root;
}

void CNodeRoot::AddPropertyPages(INodePropertySheet& sheet) { sheet.AddPage(10661, u"General", this); }

// Appends pairs of control id and text for the one page that AddPropertyPages registers. Another
// dialog id leaves the vector as it was, so the two places must use the same number.
void CNodeRoot::GetPageTexts(uint32_t dialogId, std::vector<std::pair<int32_t, std::u16string>>& controls)
{
    if (dialogId != 10661)
        return;
    controls.emplace_back(1280, GetColumnText(nodecolumn::kOperatingSystem));
    controls.emplace_back(1067, GetColumnText(nodecolumn::kBuild));
    controls.emplace_back(1184, GetColumnText(nodecolumn::kServicePack));
    controls.emplace_back(1186, GetColumnText(nodecolumn::kUserName));
    controls.emplace_back(1185, GetColumnText(nodecolumn::kComputerName));
    controls.emplace_back(1187, GetColumnText(nodecolumn::kProcessorType));
}

// Rebuilds the whole tree below the root. A second call without force returns at once; with force
// the old scans, devices and drive list are dropped first, so scan results not saved by then are
// lost.
void CNodeRoot::Populate(bool force)
{
    CKernelHold kernel;
    if (force)
        m_populated = false;
    if (m_populated)
        return; // "ROOT already populated...": quiet
    if (m_drives)
        m_drives->Depopulate();
    // The tree items go while their nodes still exist; the nodes themselves are deleted in the
    // steps after this.
    RemoveChildItems(false);
    // Scans hold scanners and found volumes of the devices: they go first.
    if (m_scanResults)
        CNode::RemoveChild(m_scanResults, false, true);
    m_scanResults = nullptr;
    m_children.RemoveAll(true);
    m_devices = nullptr;
    delete m_drives;
    m_drives = nullptr;
    // The old tree is gone by now and m_populated is false, so after this throw the root stays
    // empty and a later call tries again.
    if (!m_kernel)
        throw generic_exception(u"Unable to populate devices.", kExError);
    m_devices = new CNodeDevices(m_kernel->GetDevices(), this);
    AddChild(m_devices, true, false);
    m_devices->Populate(false);
    m_drives = new CNodeDrives(m_kernel->GetDrives(), this);
    // Must come after the devices are populated, because the drive list is filled by walking their
    // children.
    RefreshDrives();
    m_populated = true;
}

// Each insert goes to the front, so the code reads from the bottom of the menu up: "Open" ends on
// top and "Properties" last. Inside "Open", "Session..." stands above "Scan Result...".
void CNodeRoot::BuildContextMenu(INodeMenu& menu)
{
    menu.InsertItemFirst(ID_PROPERTIES, u"Properties");
    menu.InsertSeparatorFirst();
    menu.InsertItemFirst(ID_SAVE_HARDWARE_INFO, u"Save Hardware Info As...");
    menu.InsertItemFirst(ID_SAVE_SESSION, u"Save Session As...");
    menu.InsertSeparatorFirst();
    INodeMenu& open = menu.InsertSubMenuFirst(u"Open");
    open.InsertItemFirst(ID_LOAD_SCAN_RESULT, u"Scan Result...");
    open.InsertItemFirst(ID_LOAD_SESSION, u"Session...");
}

// Clears the root's own pointers to the branch or the device list before the base class removes
// the child, since the base may delete it and the pointers would then dangle.
void CNodeRoot::RemoveChild(CNode* child, bool removeItem, bool deleteNode)
{
    if (child && child == m_scanResults)
        m_scanResults = nullptr;
    if (child && child == m_devices) {
        // The drive list borrows nodes from the device tree, so it must let go of them before that
        // tree goes.
        if (m_drives)
            m_drives->Depopulate();
        m_devices = nullptr;
    }
    CNode::RemoveChild(child, removeItem, deleteNode);
}

void CNodeRoot::InsertChildItems()
{
    // Each branch gets its own item before its children, which hang below that item. Devices come
    // first, scan results after them.
    if (m_devices) {
        InsertChildItem(m_devices, false);
        m_devices->InsertChildItems();
    }
    if (m_scanResults) {
        InsertChildItem(m_scanResults, false);
        m_scanResults->InsertChildItems();
    }
    if (GetTreeItem() && GetTree())
        GetTree()->Expand(GetTreeItem(), true);
}

void CNodeRoot::GetCheckTotals(sCheckTotals& totals) { AddChildrenCheckTotals(totals); }

void CNodeRoot::CollectChecked(CMultiContext* target) { CollectChildrenChecked(target); }

// Walks the tree depth first and adds each drive-like node to the list. It does not look below
// such a node, so a drive inside a drive is not collected. For a device with two partitions, the
// device is entered and the two partitions are added.
void CNodeRoot::CollectDrives(CNode* node, CNode* driveList)
{
    if (!node || !driveList)
        return;
    CNodes& children = node->GetChildren();
    for (int32_t i = 0; i < children.GetCount(); ++i) {
        CNode* child = children.GetAt(i);
        if (child->GetType() & nodetype::kDriveLike)
            driveList->AddChild(child, false, true);
        else
            CollectDrives(child, driveList);
    }
}

// Emptied before it is filled, or a second refresh would list the drives twice. Without a device
// list it stays empty. Callers such as Populate already hold the kernel lock, so the lock must
// allow the same thread to take it again.
void CNodeRoot::RefreshDrives()
{
    CKernelHold kernel;
    if (!m_drives)
        return;
    m_drives->Depopulate();
    CollectDrives(m_devices, m_drives);
}

bool CNodeRoot::HasScanResults()
{
    if (m_scanResults)
        return true;
    // Asked on the user-interface thread, which never waits for the kernel
    // lock: while a worker holds it, the answer is the cautious one (the
    // caller then warns that results may be lost).
    CKernelTry hold;
    if (!hold.Held())
        return true;
    // A device scan's findings stay under its device.
    for (int32_t i = 0; m_devices && i < m_devices->GetChildCount(); ++i)
        if (auto* device = dynamic_cast<CNodeDevice*>(m_devices->GetChild(i)); device && device->GetScanCount() > 0)
            return true;
    // A drive can have been found since the last refresh, so the list is gathered anew before its
    // scanned marks are read.
    RefreshDrives();
    if (!m_drives)
        return false;
    for (int32_t i = 0; i < m_drives->GetChildCount(); ++i)
        if (auto* drive = dynamic_cast<CNodeDrive*>(m_drives->GetChild(i)); drive && drive->scanned)
            return true;
    return false;
}

CNodeSuperScan* CNodeRoot::AddScan(std::unique_ptr<CNodeSuperScan> scan)
{
    if (!scan)
        return nullptr;
    CKernelHold kernel;
    if (!m_scanResults) {
        // Made while the unique_ptr still owns the scan, so the scan is freed if this step throws.
        m_scanResults = new CNodeScanRes(m_devices, this);
        AddChild(m_scanResults, true, false);
    }
    CNodeSuperScan* kept = scan.release();
    m_scanResults->AddScan(kept);
    return kept;
}

int32_t CNodeRoot::GetScanCount()
{
    return m_scanResults ? static_cast<int32_t>(m_scanResults->GetScans().size()) : 0;
}

// Counts from 0 over a list gathered anew on each call. An index taken from an earlier
// GetScanCount may be out of range after a removal, and the answer is then null.
CNodeSuperScan* CNodeRoot::GetScan(int32_t i)
{
    if (!m_scanResults || i < 0)
        return nullptr;
    const std::vector<CNodeSuperScan*> scans = m_scanResults->GetScans();
    return static_cast<size_t>(i) < scans.size() ? scans[static_cast<size_t>(i)] : nullptr;
}
