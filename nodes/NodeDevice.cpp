/*
 * Puts a device into the tree, with the partitions of its table and the volumes that scans found
 * on it as children. Populate rebuilds this list under the kernel lock: it lifts the findings out,
 * deletes the other children, reads the table anew and merges the findings back with those of the
 * kept scans. A volume is identified by its place, the pair of first sector and file system, which
 * TablePlaces, Claim and ShownFindings use to avoid listing it twice. m_scans holds plain pointers
 * to the scans, which belong to the root node or, without one, to m_unfiled. On destruction the
 * children go first, then the scans, then the device.
 */
#include "nodes/NodeDevice.h"

#include "nodes/DriveNames.h"
#include "app/CommandIds.h"
#include "app/KernelHold.h"
#include "app/Profile.h"
#include "app/ShownDeviceNames.h"
#include "kernel/api/Device.h"
#include "kernel/api/Drive.h"
#include "kernel/api/Part.h"
#include "kernel/api/Scanner.h"
#include "kernel/base/DeviceKindName.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/PartitionCodes.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodePartition.h"
#include "nodes/NodeRoot.h"
#include "nodes/NodeSuperScan.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <utility>
#include <vector>

using nodetext::Num;
using nodetext::Of;

namespace {
const sNodeCommand kDeviceCommands[] = {
    {ID_LOW_LEVEL_SCAN, 1}, {ID_SCAN_DELETED_PARTITIONS, 1}, {ID_SCAN, 1}, {ID_ADD_VIRTUAL_PARTITION, 1},
    {ID_CREATE_IMAGE, 1}, {ID_PROPERTIES, 1}, {ID_HEX_EDITOR, 1}, {ID_PARTITION_TABLE, 1},
};
}

uint32_t CNodeDevice::smartWaitMs = 1000;

// Takes ownership of the device, which the destructor deletes. A null device is accepted: it gets
// the unknown image, and the methods below answer with defaults, empty texts or an exception.
CNodeDevice::CNodeDevice(Device* device, CNode* parent) : CNode(parent), m_device(device)
{
    m_type = nodetype::kDevice;
    SetCommands(kDeviceCommands, 8);
    const uint8_t media = m_device ? m_device->GetMediaType() : kKindUnknown;
    m_image = media == kKindFloppy   ? nodeimage::kFloppy
              : media == kKindCdrom   ? nodeimage::kCdDrive
              : media == kKindUnknown ? nodeimage::kUnknown
                                      : nodeimage::kDevice;
}

CNodeDevice::~CNodeDevice()
{
    CKernelHold kernel;
    m_children.RemoveAll(true);
    // The scans after the children: found partitions read their scanners.
    // They go with the device wherever they are listed (their scanners read
    // it); one already taken out for deleting is only let go.
    const std::vector<CNodeSuperScan*> scans = std::move(m_scans);
    // From here on the loops run over the local list, so a ForgetScan call made while a scan is
    // being deleted cannot upset the iteration.
    m_scans.clear();
    // A pass of its own: every scan has let go of the device before the first one is deleted.
    for (CNodeSuperScan* scan : scans)
        scan->ForgetDevice();
    for (CNodeSuperScan* scan : scans) {
        // A scan in m_unfiled is owned by its unique_ptr there. Deleting it through its parent as
        // well would free it twice, so it is left to the clear() below.
        const bool held = std::any_of(m_unfiled.begin(), m_unfiled.end(),
                                      [scan](const auto& own) { return own.get() == scan; });
        if (!held)
            if (CNode* parent = scan->GetParent())
                parent->RemoveChild(scan, true, true);
    }
    m_unfiled.clear();
    ClearTextCache();
    delete m_device;
}

bool CNodeDevice::IsReady()
{
    if (!m_device)
        return false;
    if (m_device->GetMediaType() == kKindFloppy) {
        // A negative value means not asked yet. The drive is asked once and the answer kept as 0
        // or 1, so repeated calls from the column texts and command states do not go to the floppy
        // drive each time.
        if (m_floppyReady < 0)
            m_floppyReady = m_device->IsReady() ? 1 : 0;
        return m_floppyReady == 1;
    }
    return m_device->IsReady();
}
bool CNodeDevice::IsInitialized() { return m_device && m_device->IsInitialized(); }
uint8_t CNodeDevice::GetMediaType() { return m_device ? m_device->GetMediaType() : kKindUnknown; }
// Without a device the id is -1, as is the size from GetTotalSize, so a caller that adds up sizes
// must test for it first.
int64_t CNodeDevice::GetDeviceId() { return m_device ? m_device->GetId() : -1; }
int64_t CNodeDevice::GetTotalSize() { return m_device ? m_device->GetTotalSize() : -1; }
bool CNodeDevice::HasPartitionTable() { return m_device && m_device->HasMbr(); }
std::u16string CNodeDevice::GetSystemNameText() { return m_device ? Of(m_device->GetSystemName()) : u"undefined"; }

void CNodeDevice::GetGeometry(sNodeGeometry& g)
{
    // Throws where the small getters above return a default, because a geometry of zeros could be
    // taken for a real one.
    if (!m_device)
        throw generic_exception(u"Unable to get device geometry.", kExTrace);
    CKernelHold kernel;
    g.hasPartitionTable = m_device->HasMbr() ? 1 : 0;
    g.lbaMode = m_device->IsLbaMode() ? 1 : 0;
    // The device's own sector numbering starts at 0; a volume on it would have an offset here.
    g.firstSector = 0;
    g.totalSectors = m_device->GetTotalSectors();
    g.cylinders = static_cast<uint32_t>(m_device->GetCylinders());
    g.tracksPerCylinder = m_device->GetTracksPerCylinder();
    g.sectorsPerTrack = m_device->GetSectorsPerTrack();
    g.bytesPerSector = m_device->GetBytesPerSector();
}

std::u16string CNodeDevice::GetColumnText(int32_t id)
{
    // Compute runs when no text is cached for the column. Depopulate clears the cache, so a text
    // such as "Ready" can stay as it was until the device is read again.
    return CachedOrComputed(id, [&] { return Compute(id); });
}

std::u16string CNodeDevice::Compute(int32_t id)
{
    if (!m_device)
        return std::u16string();
    // A lambda, so the device is asked for readiness by the columns that need it and not for a
    // name or a type.
    const auto ready = [&] { return IsReady(); };
    switch (id) {
    case nodecolumn::kName: case nodecolumn::kSecondName: {
        const std::u16string kernel = Of(m_device->GetDisplayName());
        // Fetched through GetColumnText to share the cached text. The recursion ends after one
        // step, since neither the BIOS name nor the plain name asks for the display name.
        const std::u16string bios = GetColumnText(nodecolumn::kBiosName);
        if (bios.empty())
            return kernel;
        // With BIOS name B and system name S, an image reads "S (B)" and any other device "B (S)".
        // An empty BIOS name has already returned the kernel's name alone.
        const std::u16string shown = m_device->GetMediaType() == kKindImage
                                         ? GetColumnText(nodecolumn::kPlainName) + u" (" + bios + u")"
                                         : bios + u" (" + GetColumnText(nodecolumn::kPlainName) + u")";
        // The kernel's texts and the log name the device so too.
        showndevice::Remember(kernel, shown);
        return shown;
    }
    case nodecolumn::kTotalSize: return ready() ? nodetext::Size(m_device->GetTotalSize()) : std::u16string();
    case nodecolumn::kTotalSizeExact: return ready() ? nodetext::SizeExact(m_device->GetTotalSize()) : std::u16string();
    case nodecolumn::kType: return GetDeviceKindName(m_device->GetMediaType());
    case nodecolumn::kPlainName: return Of(m_device->GetSystemName());
    case nodecolumn::kReady: return ready() ? u"Ready" : u"Not Ready";
    case nodecolumn::kFreeSpace: case nodecolumn::kUnallocatedSpace:
        return ready() ? nodetext::Size(static_cast<int64_t>(m_device->GetUnallocatedSize())) : std::u16string();
    case nodecolumn::kFreeSpaceExact:
        return ready() ? nodetext::SizeExact(static_cast<int64_t>(m_device->GetUnallocatedSize())) : std::u16string();
    case nodecolumn::kSerialNumber: return Of(m_device->GetBiosSerial());
    case nodecolumn::kCylinders: return ready() ? Num(m_device->GetCylinders()) : std::u16string();
    case nodecolumn::kTracksPerCylinder: return ready() ? Num(m_device->GetTracksPerCylinder()) : std::u16string();
    case nodecolumn::kSectorsPerTrack: return ready() ? Num(m_device->GetSectorsPerTrack()) : std::u16string();
    case nodecolumn::kBytesPerSector: return ready() ? Num(m_device->GetBytesPerSector()) : std::u16string();
    case nodecolumn::kDevicePlatform: return Of(m_device->GetPlatformName());
    case nodecolumn::kBiosName: return Of(m_device->GetBiosName());
    case nodecolumn::kBiosVersion: return Of(m_device->GetBiosVersion());
    case nodecolumn::kTotalSectors: return Num(m_device->GetTotalSectors());
    default: return std::u16string();
    }
}

std::u16string CNodeDevice::GetStatusText()
{
    return GetColumnText(nodecolumn::kType) + u": " + GetColumnText(nodecolumn::kPlainName) + u"  State: " +
           GetColumnText(nodecolumn::kReady);
}

void CNodeDevice::RefreshRootDrives()
{
    // A device whose topmost node is not a CNodeRoot has no drive list to refresh, and the call
    // does nothing.
    if (auto* root = dynamic_cast<CNodeRoot*>(GetRootNode()))
        root->RefreshDrives();
}

void CNodeDevice::Populate(bool force)
{
    CKernelHold kernel;
    // Forcing just clears the flag; the rebuild below is the same for a first read and a repeated
    // one.
    if (force)
        m_populated = false;
    if (m_populated)
        return; // "Device is already populated...": quiet
    if (!m_device)
        throw generic_exception(u"Unable to populate device.", kExError);
    try {
        // The findings shown keep what was read of them (their file scans
        // with folders and times) through the re-read: out of the children
        // before the others go, back once the partitions are read.
        RemoveChildItems(false);
        // Must come before Depopulate, which deletes whatever is still in m_children. The
        // unique_ptrs also free the findings if reading the table throws.
        std::vector<std::unique_ptr<CNodeDetectedDrive>> shown = TakeFindings();
        Depopulate();
        const uint32_t n = m_device->GetPartitionCount(PartFilter::Primary);
        if (n > 0) {
            SetColumns(kPartitionColumns, 12);
            for (uint32_t i = 0; i < n; ++i) {
                Part* part = m_device->GetPartition(i, PartFilter::Primary);
                // A record the kernel cannot hand out is left out: a node
                // without its Part would throw on populate and end the
                // whole device list.
                if (!part)
                    continue;
                auto* child = new CNodePartition(part, this, this, 0);
                AddChild(child, true, false);
                // Populated after it was added, so a child that throws here already belongs to the
                // list and is not leaked.
                child->Populate(false);
            }
        }
        ShowFindingsAgain(std::move(shown));
        // The findings the scan results show are read again too.
        for (const auto& scan : m_scans)
            if (scan)
                for (CNode* child : scan->GetChildren().Nodes())
                    if (auto* found = dynamic_cast<CNodeDetectedDrive*>(child))
                        found->ReadPlaceAgain();
        // Set once everything has succeeded. After an exception the flag is still false from
        // Depopulate, so the next Populate(false) starts over instead of returning early.
        m_populated = true;
    } catch (...) {
        // Children added before the exception stay in the list, so the drive list is brought into
        // line with them before the exception goes on.
        RefreshRootDrives();
        throw;
    }
    // The drive list may hold none of the deleted drive nodes: refreshed in
    // the same hold of the lock.
    RefreshRootDrives();
}

// Reads m_device without a null test; callers come here after testing it or on a populated device.
// The table is read afresh on each call, so the result is a snapshot.
std::vector<CNodeDevice::sVolumePlace> CNodeDevice::TablePlaces()
{
    // What the table holds now: a finding whose volume an entry starts (the
    // entry's size may round the volume's) has been restored since.
    std::vector<sVolumePlace> places;
    const uint32_t n = m_device->GetPartitionCount(PartFilter::Used);
    for (uint32_t i = 0; i < n; ++i) {
        std::unique_ptr<Part> part(m_device->GetPartition(i, PartFilter::Used));
        // An extended entry contains other partitions and is no volume itself, so it makes no
        // place that a finding could collide with.
        if (part && part->GetFileSystem() != FsCode::Extended)
            places.emplace_back(part->GetFirstSector(), part->GetFileSystem());
    }
    return places;
}

// Succeeds when the drive exists and its place is not in held, and then records the place in
// taken. With (2048, NTFS) held, a second NTFS volume at sector 2048 is refused, but a FAT32 one
// there passes. The two lists may be the same vector, as in AddFindingsOf, where each accepted
// volume then blocks later duplicates; held is not read after the push_back.
bool CNodeDevice::Claim(Drive* drive, const std::vector<sVolumePlace>& held, std::vector<sVolumePlace>& taken)
{
    if (!drive)
        return false;
    const sVolumePlace place(drive->GetFirstSector(), drive->GetFileSystem());
    if (std::find(held.begin(), held.end(), place) != held.end())
        return false;
    taken.push_back(place);
    return true;
}

bool CNodeDevice::TableHolds(int64_t firstSector, uint8_t fileSystem)
{
    if (!m_device)
        return false;
    const std::vector<sVolumePlace> table = TablePlaces();
    // Both parts of the place must agree: an entry at the same sector with another file system
    // does not hold the volume.
    return std::find(table.begin(), table.end(), sVolumePlace(firstSector, fileSystem)) != table.end();
}

int32_t CNodeDevice::AddFindingsOf(Scanner* scanner, std::vector<sVolumePlace>& taken)
{
    if (!scanner)
        return 0;
    // The found volumes the kernel mounts for them are told by their disk
    // in the log.
    const showndevice::CMountScope disk(drivename::DeviceKernelName(this));
    int32_t added = 0;
    const uint32_t count = scanner->GetFoundPartitionCount();
    for (uint32_t i = 0; i < count; ++i) {
        // The node is built first because its constructor fetches the volume that Claim looks at.
        // A refused node is deleted by its unique_ptr, which also ends its borrowing of the
        // scanner.
        auto found = std::make_unique<CNodeDetectedDrive>(scanner, this, static_cast<int32_t>(i), false, this);
        // A volume another scan found too is shown once, as found first.
        if (!Claim(found->GetDrive(), taken, taken))
            continue;
        // Ownership passes from the unique_ptr to the child list here.
        AddChild(found.release(), true, false);
        ++added;
    }
    return added;
}

// Takes the scan findings out of the children and hands them to the caller. Virtual partitions are
// not taken, so during Populate they are deleted with the remaining children.
std::vector<std::unique_ptr<CNodeDetectedDrive>> CNodeDevice::TakeFindings()
{
    std::vector<std::unique_ptr<CNodeDetectedDrive>> taken;
    const std::vector<CNode*> children = m_children.Nodes(); // a copy: the list shrinks meanwhile
    for (CNode* child : children)
        if (auto* found = dynamic_cast<CNodeDetectedDrive*>(child); found && !found->IsVirtual()) {
            // The last argument keeps the node alive; the unique_ptr on the next line becomes its
            // owner.
            RemoveChild(found, true, false);
            taken.emplace_back(found);
        }
    return taken;
}

void CNodeDevice::ShowFindingsAgain(std::vector<std::unique_ptr<CNodeDetectedDrive>> shown)
{
    // A finding whose volume an entry of the table now starts was restored
    // (or made again) since: it goes. The others come back as they were,
    // their folders too; then whatever no finding shown holds yet.
    const showndevice::CMountScope disk(drivename::DeviceKernelName(this));
    const std::vector<sVolumePlace> table = TablePlaces();
    // Kept apart from table, since the findings coming back are tested against the table alone.
    // Say the table holds (63, NTFS): a finding there is dropped, while one at (2048, FAT32)
    // returns and joins taken, so AddFindingsOf does not make a second node for it.
    std::vector<sVolumePlace> taken = table;
    for (auto& found : shown) {
        // A refused finding stays in shown and is deleted when that vector goes out of scope.
        if (!Claim(found->GetDrive(), table, taken))
            continue;
        found->ReadPlaceAgain();
        CNodeDetectedDrive* back = found.release();
        AddChild(back, true, false);
        back->InsertChildItems();
    }
    for (const auto& scan : m_scans)
        AddFindingsOf(scan ? scan->GetScanner() : nullptr, taken);
}

int32_t CNodeDevice::ShowFindings(Scanner* scanner)
{
    CKernelHold kernel;
    // Unpopulated, the device shows every scan's findings when it is.
    if (!m_populated || !m_device)
        return 0;
    // A finding at a partition of the table stays out, as a re-read leaves
    // it out: it is listed as found again once that entry is deleted.
    std::vector<sVolumePlace> taken = TablePlaces();
    // Counts virtual partitions too, so a finding at the place of one already shown is not added.
    for (const auto& shown : ShownFindings())
        taken.push_back(shown.first);
    return AddFindingsOf(scanner, taken);
}

// Pairs each detected node that has a volume with its place, virtual ones included. The pointers
// are borrowed from m_children and go stale as soon as a child is deleted, so use the list before
// changing the children.
std::vector<std::pair<CNodeDevice::sVolumePlace, CNodeDetectedDrive*>> CNodeDevice::ShownFindings()
{
    std::vector<std::pair<sVolumePlace, CNodeDetectedDrive*>> shown;
    for (CNode* child : m_children.Nodes())
        if (auto* found = dynamic_cast<CNodeDetectedDrive*>(child))
            if (Drive* drive = found->GetDrive())
                shown.emplace_back(sVolumePlace(drive->GetFirstSector(), drive->GetFileSystem()), found);
    return shown;
}

CNodeDetectedDrive* CNodeDevice::FirstFindingShown(Scanner* scanner)
{
    CKernelHold kernel;
    // Only a scan the device keeps: a scanner gone with its scan is not read.
    if (!scanner || std::none_of(m_scans.begin(), m_scans.end(),
                                 [scanner](CNodeSuperScan* scan) { return scan && scan->GetScanner() == scanner; }))
        return nullptr;
    const auto shown = ShownFindings();
    const uint32_t count = scanner->GetFoundPartitionCount();
    // Goes by the scanner's order, not the order in the tree, so the result is the first of this
    // scan's findings that the device shows.
    for (uint32_t i = 0; i < count; ++i) {
        // A temporary node made to read the place of finding i. It names this device as parent but
        // is never added to the children; its destructor ends the borrowing that its constructor
        // began.
        CNodeDetectedDrive probe(scanner, this, static_cast<int32_t>(i), false, this);
        Drive* drive = probe.GetDrive();
        if (!drive)
            continue;
        const sVolumePlace place(drive->GetFirstSector(), drive->GetFileSystem());
        for (const auto& [at, found] : shown)
            if (at == place)
                return found;
    }
    return nullptr;
}

CNode* CNodeDevice::NodeShowing(int64_t firstSector, uint8_t fileSystem)
{
    // The caller must hold the kernel lock, as the volumes are read below without taking it. The
    // check disappears in builds that define NDEBUG.
    assert(KernelLockHeldHere());
    const sVolumePlace place(firstSector, fileSystem);
    for (const auto& [at, found] : ShownFindings())
        if (at == place)
            return found;
    // The table's volumes: the drives below the partitions (a logical
    // drive's partition lies below its extended one), never their folders.
    std::vector<CNode*> pending(m_children.Nodes().begin(), m_children.Nodes().end());
    // Walks the partitions with an explicit stack: children of a partition node are pushed, a
    // drive is compared and not entered, and other kinds of node are passed over.
    while (!pending.empty()) {
        CNode* node = pending.back();
        pending.pop_back();
        // These were compared in the loop above. The test has to precede the CNodeDrive one,
        // because a detected drive is a CNodeDrive too.
        if (dynamic_cast<CNodeDetectedDrive*>(node))
            continue;
        if (auto* drive = dynamic_cast<CNodeDrive*>(node)) {
            if (Drive* kernel = drive->GetDrive();
                kernel && sVolumePlace(kernel->GetFirstSector(), kernel->GetFileSystem()) == place)
                return drive;
            continue;
        }
        if (dynamic_cast<CNodePartition*>(node))
            for (CNode* child : node->GetChildren().Nodes())
                pending.push_back(child);
    }
    return nullptr;
}

// Registers the scan, populates it and gives it to its owner: the root node if the device hangs
// below one, otherwise m_unfiled. The returned pointer is borrowed, and m_scans keeps the same
// plain pointer until ForgetScan removes it.
CNodeSuperScan* CNodeDevice::KeepScan(std::unique_ptr<CNodeSuperScan> scan)
{
    CKernelHold kernel;
    CNodeSuperScan* kept = scan.get();
    // Comes before Populate, so the scan already knows that its findings are listed on the device
    // when it fills itself.
    kept->KeepFindingsOnDevice();
    m_scans.push_back(kept);
    kept->Populate(true);
    if (auto* root = dynamic_cast<CNodeRoot*>(GetRootNode()))
        root->AddScan(std::move(scan));
    else
        m_unfiled.push_back(std::move(scan));
    return kept;
}

// Drops the scan from both lists without deleting it, so deletion remains with the caller. A scan
// that is in neither list changes nothing.
void CNodeDevice::ForgetScan(CNodeSuperScan* scan)
{
    CKernelHold kernel;
    m_scans.erase(std::remove(m_scans.begin(), m_scans.end(), scan), m_scans.end());
    for (auto& own : m_unfiled)
        if (own.get() == scan)
            own.release();
    m_unfiled.erase(std::remove(m_unfiled.begin(), m_unfiled.end(), nullptr), m_unfiled.end());
}

// Returns null when nothing was added, either for a null scan or for one already kept; the
// duplicate is deleted with the parameter. All five values must agree, so the same range scanned
// with another signature mask counts as a new scan.
CNodeSuperScan* CNodeDevice::AdoptScan(std::unique_ptr<CNodeSuperScan> scan)
{
    if (!scan)
        return nullptr;
    CKernelHold kernel;
    // The same scan (a file opened twice): same start, range and masks.
    for (CNodeSuperScan* kept : m_scans)
        if (kept && kept->GetDisplayName() == scan->GetDisplayName() && kept->firstSector == scan->firstSector &&
            kept->sectorCount == scan->sectorCount && kept->fileSystemMask == scan->fileSystemMask &&
            kept->signatureMask == scan->signatureMask)
            return nullptr;
    CNodeSuperScan* kept = KeepScan(std::move(scan));
    // KeepScan has already put the scan into m_scans, so Populate lists its findings along with
    // the rest and returning here avoids adding them again.
    if (!m_populated) {
        Populate(false);
        return kept;
    }
    // Populated, the device shows the scan's findings with all the others,
    // as a re-read shows them: a finding that an entry of the table now
    // holds was restored since the scan, and stays out.
    std::vector<sVolumePlace> taken = TablePlaces();
    for (const auto& shown : ShownFindings())
        taken.push_back(shown.first);
    AddFindingsOf(kept->GetScanner(), taken);
    return kept;
}

// Empties the device but leaves the scans in place, so a later Populate can list their findings
// again. Findings still among the children are deleted as well; Populate takes them out
// beforehand.
void CNodeDevice::Depopulate()
{
    CKernelHold kernel;
    m_populated = false;
    ClearTextCache();
    // The tree items go before the nodes they stand for, so none is left pointing to a deleted
    // node.
    RemoveChildItems(false);
    m_children.RemoveAll(true);
    RefreshRootDrives();
}

void CNodeDevice::InsertChildItems()
{
    for (int32_t i = 0; i < m_children.GetCount(); ++i) {
        CNode* c = m_children.GetAt(i);
        InsertChildItem(c, false);
        c->InsertChildItems();
        // Expanded after its own children have their items, since an item without children has
        // nothing to open.
        if (c->GetTreeItem() && c->GetTree())
            c->GetTree()->Expand(c->GetTreeItem(), true);
    }
}

int32_t CNodeDevice::Compare(CNode* other, int32_t column)
{
    if (!other)
        return 1;
    auto* o = dynamic_cast<CNodeDevice*>(other);
    if (!o)
        return CNode::Compare(other, column);
    if (column == nodecolumn::kName)
        column = 23;
    CKernelTry hold;
    // Sizes and counts are compared as numbers, because as text "10" would sort before "9". The
    // other columns leave the switch and are compared by their texts.
    if (hold.Held() && m_device && o->m_device) {
        using nodetext::CompareNum;
        Device* a = m_device;
        Device* b = o->m_device;
        switch (column) {
        case nodecolumn::kTotalSize: return CompareNum(a->GetTotalSize(), b->GetTotalSize());
        case nodecolumn::kFreeSpace: case nodecolumn::kUnallocatedSpace:
            return CompareNum(a->GetUnallocatedSize(), b->GetUnallocatedSize());
        case nodecolumn::kCylinders: return CompareNum(a->GetCylinders(), b->GetCylinders());
        case nodecolumn::kTracksPerCylinder: return CompareNum(a->GetTracksPerCylinder(), b->GetTracksPerCylinder());
        case nodecolumn::kSectorsPerTrack: return CompareNum(a->GetSectorsPerTrack(), b->GetSectorsPerTrack());
        case nodecolumn::kBytesPerSector: return CompareNum(a->GetBytesPerSector(), b->GetBytesPerSector());
        case nodecolumn::kTotalSectors: return CompareNum(a->GetTotalSectors(), b->GetTotalSectors());
        default: break;
        }
    }
    return nodetext::CompareNoCase(GetColumnText(column), o->GetColumnText(column));
}

void CNodeDevice::GetCheckTotals(sCheckTotals& totals) { AddChildrenCheckTotals(totals); }

void CNodeDevice::CollectChecked(CMultiContext* target) { CollectChildrenChecked(target); }

void CNodeDevice::UpdateUI(CUpdateUIBase& ui)
{
    ResetCommandStates(ui);
    ApplyOwnCommands(ui);
    CKernelTry hold;
    const bool known = hold.Held() && m_device;
    // Without the lock, known is false and IsReady is not called, so the window does not touch a
    // device that a worker is using.
    if (!known || !IsReady())
        for (const sNodeCommand& c : kDeviceCommands)
            ui.UIEnable(static_cast<uint32_t>(c.command), false);
    if (!known || !m_device->HasMbr())
        ui.UIEnable(ID_PARTITION_TABLE, false);
    // Has to come last: the loop above switches off the whole command table, Properties included,
    // and Properties must stay available for a device that is not ready.
    ui.UIEnable(ID_PROPERTIES, true);
    ui.UIUpdateToolBar(true);
}

void CNodeDevice::BuildContextMenu(INodeMenu& menu)
{
    CKernelTry hold;
    // With the lock busy the kind counts as unknown: the menu then has no Remove entry but still
    // offers virtual partitions and the scan for deleted ones.
    const uint8_t media = hold.Held() ? GetMediaType() : kKindUnknown;
    // Each entry goes in at the top, so the code reads from the bottom of the menu upwards:
    // Properties ends up last and the Scan submenu first.
    menu.InsertItemFirst(ID_PROPERTIES, u"Properties");
    menu.InsertSeparatorFirst();
    if (media == kKindDynamicRaid) {
        menu.InsertItemFirst(ID_REMOVE_ITEM, u"Remove RAID Assembly");
        menu.InsertSeparatorFirst();
    }
    if (media == kKindImage) {
        menu.InsertItemFirst(ID_REMOVE_ITEM, u"Remove Disk Image");
        menu.InsertSeparatorFirst();
    }
    if (media != kKindCdrom) {
        menu.InsertItemFirst(ID_ADD_VIRTUAL_PARTITION, u"Add Virtual Partition...");
        menu.InsertSeparatorFirst();
    }
    menu.InsertItemFirst(ID_PARTITION_TABLE, u"Partition Table...");
    menu.InsertItemFirst(ID_HEX_EDITOR, u"Open in Hex Editor");
    menu.InsertItemFirst(ID_CREATE_IMAGE, u"Create Raw Disk Image");
    menu.InsertSeparatorFirst();
    INodeMenu& scan = menu.InsertSubMenuFirst(u"Scan");
    scan.InsertItemFirst(ID_LOW_LEVEL_SCAN, u"Low Level");
    if (media != kKindCdrom)
        scan.InsertItemFirst(ID_SCAN_DELETED_PARTITIONS, u"Deleted Partitions");
}

void CNodeDevice::AddPropertyPages(INodePropertySheet& sheet)
{
    sheet.AddPage(10657, u"General", this);
    sheet.AddPage(10658, u"Volumes", this);
}

// Fills the two pages added above, matched by dialog id, as pairs of control id and text. Any
// other id leaves the list unchanged.
void CNodeDevice::GetPageTexts(uint32_t dialogId, std::vector<std::pair<int32_t, std::u16string>>& controls)
{
    if (dialogId == 10657) {
        controls.emplace_back(1066, GetColumnText(nodecolumn::kName));
        controls.emplace_back(1067, GetColumnText(nodecolumn::kType));
        controls.emplace_back(1163, GetColumnText(nodecolumn::kBiosName));
        controls.emplace_back(1164, GetColumnText(nodecolumn::kSerialNumber));
        controls.emplace_back(1166, GetColumnText(nodecolumn::kBiosVersion));
        controls.emplace_back(1120, GetColumnText(nodecolumn::kReady));
        controls.emplace_back(1216, GetColumnText(nodecolumn::kTotalSizeExact));
        controls.emplace_back(1165, GetColumnText(nodecolumn::kFreeSpaceExact));
    } else if (dialogId == 10658) {
        controls.emplace_back(1066, GetColumnText(nodecolumn::kPlainName));
        controls.emplace_back(1067, GetColumnText(nodecolumn::kType));
    }
}

// Lists the volumes by asking the kernel's device and not the child nodes, so it also works before
// the device is populated. The list is empty when the lock is busy or there is no device.
std::vector<std::pair<std::u16string, std::u16string>> CNodeDevice::GetVolumeRows()
{
    std::vector<std::pair<std::u16string, std::u16string>> rows;
    CKernelTry hold;
    if (!hold.Held() || !m_device)
        return rows;
    const uint32_t n = m_device->GetDriveCount();
    for (uint32_t i = 0; i < n; ++i) {
        // The drive object belongs to the caller; the unique_ptr frees it after its name and size
        // are copied, and a null one is skipped.
        std::unique_ptr<Drive> drive(m_device->GetDrive(i));
        if (drive)
            rows.emplace_back(drivename::DisplayName(*drive),
                              nodetext::Size(static_cast<int64_t>(drive->GetTotalSize())));
    }
    return rows;
}
