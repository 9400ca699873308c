/*
 * Builds and serves two list nodes, one of storage devices and one of logical drives. Populate
 * fills either list under the kernel lock and does nothing on a second call unless forced. The
 * device list populates each device as it adds it, and InsertChildItems later gives those nodes
 * their tree items. The drive list may own its nodes or merely refer to them, and a flag decides
 * whether emptying it deletes them. Path lookups pick a drive by the first part of the path and
 * leave the rest to that drive.
 */
#include "nodes/NodeLists.h"

#include "app/KernelHold.h"
#include "app/Profile.h"
#include "kernel/api/Device.h"
#include "kernel/api/Devices.h"
#include "kernel/api/Drives.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodePartition.h"

namespace {
const sNodeColumn kDeviceColumns[] = {
    {nodecolumn::kName, u"Name", 180, 0, 1},
    {nodecolumn::kReady, u"Ready", 70, 0, 1},
    {nodecolumn::kType, u"Type", 100, 0, 1},
    {nodecolumn::kTotalSize, u"Total Size", 70, 1, 1},
    {nodecolumn::kCylinders, u"Cylinders", 70, 1, 1},
    {nodecolumn::kTracksPerCylinder, u"Tracks/Cyl", 70, 1, 1},
    {nodecolumn::kSectorsPerTrack, u"Sectors/Track", 85, 1, 1},
    {nodecolumn::kBytesPerSector, u"Bytes/Sector", 80, 1, 1},
};
static_assert(sizeof kDeviceColumns / sizeof kDeviceColumns[0] == kDeviceColumnCount, "the device list's columns");

// Both lists share this one-row sheet; the key ("dvcs" or "drvs") keeps their saved states apart.
// The row shows the child count at the time of the call.
std::unique_ptr<CPropertyItem> ListProperties(CNode& node, const char16_t* key, const char16_t* row)
{
    auto root = std::make_unique<CPropertyItem>(u"Properties", node.GetDisplayName(), u"", 0);
    CPropertyItem* group = root->Add(u"General", u"", u"", 4);
    root->LoadState(&GetSettings(), key);
    group->Add(row, nodetext::Num(node.GetChildCount()));
    return root;
}
} // namespace

const sNodeColumn* DeviceColumns() { return kDeviceColumns; }

CNodeDevices::CNodeDevices(Devices* devices, CNode* parent) : CNode(parent), m_devices(devices)
{
    m_type = nodetype::kDeviceList;
    SetColumns(kDeviceColumns, kDeviceColumnCount);
}

// The device nodes go first, so none outlives the kernel list its Device came from.
CNodeDevices::~CNodeDevices()
{
    m_children.RemoveAll(true);
    delete m_devices;
}

std::u16string CNodeDevices::GetColumnText(int32_t id)
{
    return CachedOrComputed(id, [&]() -> std::u16string {
        if (id == nodecolumn::kName)
            return GetDisplayName();
        if (id == nodecolumn::kDescription)
            return GetDescription();
        return std::u16string();
    });
}

std::u16string CNodeDevices::GetDescription()
{
    std::u16string text = u"List of all data storage devices available on this machine.";
    // Only tries the lock: while a worker holds the kernel, the text comes back without the count
    // instead of making the caller wait.
    CKernelTry hold;
    if (m_devices && hold.Held())
        text += u" Number of Data Storage Devices detected: " + nodetext::Num(m_devices->GetCount());
    return text;
}

std::unique_ptr<CPropertyItem> CNodeDevices::BuildProperties()
{
    return ListProperties(*this, u"dvcs", u"# Physical Devices");
}

void CNodeDevices::Populate(bool force)
{
    CKernelHold kernel;
    if (force)
        m_populated = false;
    if (m_populated)
        return; // "Devices are already populated...": quiet
    if (!m_devices)
        throw generic_exception(u"Unable to populate devices.", kExError);
    RemoveChildItems(false);
    m_children.RemoveAll(true);
    const uint32_t n = m_devices->GetCount();
    for (uint32_t i = 0; i < n; ++i) {
        Device* device = m_devices->GetDevice(i);
        if (!device)
            continue;
        // Dynamic disks get no node. GetDevice handed the object over, so a skipped one must be
        // deleted here.
        if (device->GetMediaType() == kKindDynamicDisk) {
            delete device;
            continue;
        }
        auto* node = new CNodeDevice(device, this);
        AddChild(node, true, false);
        node->Populate(false);
    }
    // Set last: if a device's Populate throws, the flag stays false and the next call starts over
    // from an empty list.
    m_populated = true;
}

void CNodeDevices::InsertChildItems()
{
    for (int32_t i = 0; i < m_children.GetCount(); ++i) {
        auto* device = static_cast<CNodeDevice*>(m_children.GetAt(i));
        // The device's own item comes before those of its children, which hang below it.
        InsertChildItem(device, false);
        device->InsertChildItems();
        // The lock is needed just for the media type. If it is busy, a fixed disk stays unexpanded
        // and the loop goes on.
        CKernelTry hold;
        if (hold.Held() && device->GetMediaType() == kKindFixedDisk && device->GetTreeItem() && device->GetTree())
            device->GetTree()->Expand(device->GetTreeItem(), true);
    }
    if (GetTreeItem() && GetTree())
        GetTree()->Expand(GetTreeItem(), true);
}

void CNodeDevices::GetCheckTotals(sCheckTotals& totals) { AddChildrenCheckTotals(totals); }

void CNodeDevices::CollectChecked(CMultiContext* target) { CollectChildrenChecked(target); }

CNode* CNodeDevices::FindDevice(int64_t identity)
{
    if (!m_populated || !m_devices)
        return nullptr;
    for (int32_t i = 0; i < m_children.GetCount(); ++i) {
        auto* device = static_cast<CNodeDevice*>(m_children.GetAt(i));
        if (device->GetDeviceId() == identity)
            return device;
    }
    return nullptr;
}

CNodeDrives::CNodeDrives(Drives* drives, CNode* parent) : CNode(parent), m_drives(drives)
{
    m_type = nodetype::kDriveList;
    SetColumns(kDriveColumns, 12);
}

CNodeDrives::~CNodeDrives()
{
    m_children.RemoveAll(m_ownsChildren);
    delete m_drives;
}

std::u16string CNodeDrives::GetColumnText(int32_t id)
{
    return CachedOrComputed(id, [&]() -> std::u16string {
        if (id == nodecolumn::kName)
            return GetDisplayName();
        if (id == nodecolumn::kDescription)
            return GetDescription();
        return std::u16string();
    });
}

std::u16string CNodeDrives::GetDescription()
{
    return u"List of all drives available on this machine. Use Simple or Advanced scans to find deleted Files or "
           u"Folders.";
}

std::unique_ptr<CPropertyItem> CNodeDrives::BuildProperties()
{
    return ListProperties(*this, u"drvs", u"# Logical Drives");
}

void CNodeDrives::Populate(bool force)
{
    CKernelHold kernel;
    if (force)
        m_populated = false;
    if (m_populated)
        return; // "Drives already populated...": quiet
    if (!m_drives)
        throw generic_exception(u"Unable to populate drives.", kExError);
    // Only the nodes this list made itself are its to delete; drive nodes
    // gathered from the device tree belong to their partitions.
    m_children.RemoveAll(m_ownsChildren);
    // Set only after the old children have gone: set earlier, it would make the RemoveAll above
    // delete drive nodes that belong to partitions.
    m_ownsChildren = true;
    const uint32_t n = m_drives->GetCount();
    for (uint32_t i = 0; i < n; ++i)
        AddChild(new CNodeDrive(m_drives->GetDrive(i), this), true, false);
    m_populated = true;
}

// Nodes made by Populate are deleted here, gathered ones are just dropped. The list then counts as
// not owning, so drive nodes added from elsewhere will not be deleted with it.
void CNodeDrives::Depopulate()
{
    // Forgets the drive nodes without deleting them.
    m_children.RemoveAll(m_ownsChildren);
    m_ownsChildren = false;
}

void CNodeDrives::GetCheckTotals(sCheckTotals& totals)
{
    // Cleared first, so whatever the caller left in totals is not added in.
    totals = sCheckTotals();
    for (int32_t i = 0; i < m_children.GetCount(); ++i) {
        sCheckTotals one;
        m_children.GetAt(i)->GetCheckTotals(one);
        totals.Add(one);
    }
}

// Splits at the first backslash: "c:\dir\a.txt" gives name "c:" and rest "dir\a.txt", while "c:"
// alone leaves rest empty. Case is ignored, so a drive named "C:" matches. Drives that are not
// ready or not scanned are passed over, and a path starting with a backslash has no name and finds
// nothing.
CNodeDrive* CNodeDrives::DriveOfPath(const std::u16string& path, std::u16string& rest)
{
    const size_t slash = path.find(u'\\');
    const std::u16string name = path.substr(0, slash);
    rest = slash == std::u16string::npos ? std::u16string() : path.substr(slash + 1);
    if (name.empty())
        return nullptr;
    for (CNode* n : m_children.Nodes()) {
        auto* drive = dynamic_cast<CNodeDrive*>(n);
        if (drive && drive->IsReady() && drive->scanned && nodetext::CompareNoCase(drive->GetName(), name) == 0)
            return drive;
    }
    return nullptr;
}

CNode* CNodeDrives::FindNode(const std::u16string& path)
{
    // Held across both steps, the choice of the drive and the drive's own search.
    CKernelHold kernel;
    std::u16string rest;
    CNodeDrive* drive = DriveOfPath(path, rest);
    return drive ? drive->FindNode(rest) : nullptr;
}

CNode* CNodeDrives::FindFolder(const std::u16string& path)
{
    CKernelHold kernel;
    std::u16string rest;
    CNodeDrive* drive = DriveOfPath(path, rest);
    return drive ? drive->FindFolder(rest) : nullptr;
}
