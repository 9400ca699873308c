#include "nodes/NodeSuperScan.h"

#include "app/CommandIds.h"
#include "app/FileNames.h"
#include "app/KernelHold.h"
#include "app/ShownDeviceNames.h"
#include "app/TextFormats.h"
#include "kernel/api/Drive.h"
#include "kernel/api/RecoveryRules.h"
#include "kernel/api/Scanner.h"
#include "kernel/base/FileSignatureTypes.h"
#include "nodes/DriveNames.h"
#include "nodes/CommandContext.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeKernel.h"
#include "nodes/NodeNotify.h"
#include "nodes/NodeOrphans.h"
#include "nodes/NodeText.h"
#include "nodes/RecoverOptions.h"
#include "nodes/SameDriveRule.h"
#include "nodes/SignatureList.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <set>

using nodetext::Num;

namespace {
std::mutex g_registryLock;
// Live scanners and their scan nodes; the serials of the nodes borrowing each.
std::map<const Scanner*, CNodeSuperScan*>& Owners()
{
    static auto* owners = new std::map<const Scanner*, CNodeSuperScan*>;
    return *owners;
}
std::map<const Scanner*, std::set<uint64_t>>& Borrowers()
{
    static auto* borrowers = new std::map<const Scanner*, std::set<uint64_t>>;
    return *borrowers;
}
} // namespace

CNodeSuperScan* CNodeSuperScan::OwnerOf(const Scanner* scanner)
{
    std::lock_guard<std::mutex> hold(g_registryLock);
    auto it = Owners().find(scanner);
    return it == Owners().end() ? nullptr : it->second;
}

void CNodeSuperScan::AddBorrower(const Scanner* scanner, uint64_t serial)
{
    std::lock_guard<std::mutex> hold(g_registryLock);
    Borrowers()[scanner].insert(serial);
}

void CNodeSuperScan::RemoveBorrower(const Scanner* scanner, uint64_t serial)
{
    std::lock_guard<std::mutex> hold(g_registryLock);
    auto it = Borrowers().find(scanner);
    if (it == Borrowers().end())
        return;
    it->second.erase(serial);
    if (it->second.empty())
        Borrowers().erase(it);
}

namespace {
const sNodeColumn kDetectedColumns[] = {
    {nodecolumn::kName, u"Name", 130, 0, 1},
    {nodecolumn::kStatus, u"Status", 70, 0, 1},
    {nodecolumn::kType, u"Drive type", 100, 0, 1},
    {nodecolumn::kVolumeName, u"Volume Name", 100, 0, 1},
    {nodecolumn::kFileSystem, u"File System", 80, 1, 1},
    {nodecolumn::kTotalSize, u"Total Size", 70, 1, 1},
    {nodecolumn::kFreeSpace, u"Free Space", 70, 1, 1},
    {nodecolumn::kUsedSpace, u"Used Space", 75, 1, 1},
    {nodecolumn::kOffsetInSectors, u"First Sectors", 100, 1, 1},
    {nodecolumn::kSerialNumber, u"Serial Number", 100, 1, 1},
};
static_assert(sizeof kDetectedColumns / sizeof kDetectedColumns[0] == kDetectedColumnCount, "the found partitions' columns");
const sNodeCommand kScanCommands[] = {{ID_RESUME_SCAN, 1}, {ID_PROPERTIES, 1}, {ID_SCAN_FILTER, 1}, {ID_HEX_EDITOR, 1}};

// The report's columns, in their order.
const sNodeColumn kReportColumns[] = {
    {nodecolumn::kName, u"Name", 250, 0, 1},
    {nodecolumn::kStartedAt, u"Started at", 120, 1, 1},
    {nodecolumn::kFinishedAt, u"Finished at", 120, 1, 1},
    {nodecolumn::kStartSector, u"Start Sector", 80, 1, 1},
    {nodecolumn::kEndSector, u"End Sector", 80, 1, 1},
    {nodecolumn::kCompletedSectors, u"Completed Sectors", 110, 1, 1},
    {nodecolumn::kPartitionsDetected, u"Partitions Detected", 90, 1, 1},
    {nodecolumn::kFilesDetected, u"Files Detected", 90, 1, 1},
    {nodecolumn::kReport, u"Report", 140, 0, 1},
};

std::u16string Ascii(const char* text)
{
    std::u16string out;
    for (const char* p = text; *p; ++p)
        out += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return out;
}

std::u16string Range(int64_t first, int64_t count)
{
    return Num(first) + u" to " + Num(first + count) + u" sectors";
}
} // namespace

const sNodeColumn* DetectedColumns() { return kDetectedColumns; }

const sNodeColumn* ScanReportColumns(int32_t& count)
{
    count = 9;
    return kReportColumns;
}

int32_t ScanPercent(int64_t processed, int64_t count)
{
    if (count <= 0 || processed <= 0)
        return 0;
    if (processed >= count)
        return 100;
    if (count <= std::numeric_limits<int64_t>::max() / 100)
        return static_cast<int32_t>((processed * 100 + count - 1) / count);
    const long double p = std::ceil(static_cast<long double>(processed) * 100.0L / static_cast<long double>(count));
    return p < 0 ? 0 : (p > 100 ? 100 : static_cast<int32_t>(p));
}

std::u16string ScanProgressText(int64_t processed, int64_t count)
{
    return Num(processed) + u" [" + Num(ScanPercent(processed, count)) + u"%]";
}

std::u16string ScanTimeText(const CKDateTime& t, int32_t kind)
{
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    const unsigned year = t.year, month = t.month, day = t.day, hour = t.hour, minute = t.minute, second = t.second;
    if (kind == 0)
        std::snprintf(buf, sizeof buf, "%02u_%02u_%02u-%02u_%02u_%02u", day, month, year % 100, hour, minute, second);
    else if (kind == 1)
        std::snprintf(buf, sizeof buf, "%02u/%02u/%04u %02u:%02u:%02u", day, month, year, hour, minute, second);
    else
        std::snprintf(buf, sizeof buf, "%02u:%02u:%02u, %02u/%s/%04u", hour, minute, second, day,
                      month >= 1 && month <= 12 ? kMonths[month - 1] : "???", year);
    return Ascii(buf);
}

CNodeSuperScan::CNodeSuperScan(Scanner* scanner, CNodeDevice* device, CNode* parent)
    : CNodeFolder(nullptr, parent), m_scanner(scanner), m_device(device)
{
    m_type = nodetype::kDiskScan;
    SetColumns(kDetectedColumns, kDetectedColumnCount);
    SetCommands(kScanCommands, 4);
    m_isRoot = true;
    if (m_scanner) {
        std::lock_guard<std::mutex> hold(g_registryLock);
        Owners()[m_scanner] = this;
    }
}

CNodeSuperScan::~CNodeSuperScan()
{
    bool borrowed = false;
    {
        CKernelHold kernel;
        if (m_device)
            m_device->ForgetScan(this);
        // The found volumes and files belong to the scanner: their nodes go
        // first, those borrowing it elsewhere too.
        m_populated = false;
        DeleteSubtree();
        std::set<uint64_t> borrowers;
        {
            std::lock_guard<std::mutex> hold(g_registryLock);
            auto it = Borrowers().find(m_scanner);
            if (it != Borrowers().end())
                borrowers = it->second;
            Owners().erase(m_scanner);
        }
        for (uint64_t serial : borrowers) {
            CNode* node = livenodes::Find(serial);
            if (!node)
                continue;
            borrowed = true;
            if (CNode* parent = node->GetParent())
                parent->RemoveChild(node, true, true);
            else
                delete node;
        }
        delete m_scanner;
        m_scanner = nullptr;
        // The volumes it found that the device's other scans found too show
        // there again, as the other scans found them.
        if (borrowed && m_device)
            for (int32_t i = 0; i < m_device->GetScanCount(); ++i)
                if (CNodeSuperScan* other = m_device->GetScan(i))
                    m_device->ShowFindings(other->GetScanner());
    }
    // The views drop the items and overlays of the nodes gone.
    if (borrowed)
        nodenotify::Send(nodenotify::kDeviceRefresh, 32, nullptr, nullptr);
}

std::u16string CNodeSuperScan::GetColumnText(int32_t id)
{
    // The figures a resume or a device scan changes are read each time.
    switch (id) {
    case nodecolumn::kCompletedSectors: return ScanProgressText(sectorsDone, sectorCount);
    case nodecolumn::kReport: return resultText;
    case nodecolumn::kPartitionsDetected: case nodecolumn::kFilesDetected:
        return CachedOrComputed(id, [&] { return Compute(id); });
    default: break;
    }
    std::u16string text;
    if (CachedText(id, text))
        return text;
    text = Compute(id);
    CacheText(id, text);
    return text;
}

std::u16string CNodeSuperScan::Compute(int32_t id)
{
    switch (id) {
    case nodecolumn::kName: return u"Disk Scan [" + ScanTimeText(startTime, 0) + u"]";
    case nodecolumn::kPlainName: return u"Disk Scan";
    case nodecolumn::kStartedAt: return ScanTimeText(startTime, 1);
    case nodecolumn::kFinishedAt: return ScanTimeText(finishTime, 1);
    case nodecolumn::kStartSector: return Num(firstSector);
    case nodecolumn::kEndSector: return Num(firstSector + sectorCount);
    case nodecolumn::kPartitionsDetected:
        return Num(m_scanner ? static_cast<int64_t>(m_scanner->GetFoundPartitionCount()) : 0);
    case nodecolumn::kFilesDetected: return Num(m_scanner ? static_cast<int64_t>(m_scanner->GetFoundFileCount()) : 0);
    default: return std::u16string();
    }
}

std::u16string CNodeSuperScan::GetDetails()
{
    std::u16string text = u"Scan report:\n";
    for (int32_t i = 0; i < 9; ++i) {
        const std::u16string value = GetColumnText(kReportColumns[i].id);
        if (value.empty())
            continue;
        text += std::u16string(kReportColumns[i].header) + u": " + value + u"; ";
        if (i == 0 || i == 5)
            text += u"\n  ";
    }
    text += u"\n \n  Detected Partition(s) Info:\n";
    return text + FindingDetails();
}

std::u16string CNodeSuperScan::FindingDetails()
{
    std::u16string text;
    CKernelHold kernel;
    if (!m_findingsOnDevice) {
        // Numbered among the partitions listed, from 1: the found-files
        // folder before them is no partition.
        int64_t number = 0;
        for (CNode* child : m_children.Nodes())
            if (child->GetType() == nodetype::kDetected)
                text += u"    " + Num(++number) + u") " + child->GetDetails() + u"\n";
        return text;
    }
    // Found partitions shown under the device: each as the scan found it.
    const uint32_t n = m_scanner ? m_scanner->GetFoundPartitionCount() : 0;
    for (uint32_t i = 0; i < n; ++i) {
        CNodeDetectedDrive found(m_scanner, m_device, static_cast<int32_t>(i), false, this);
        text += u"    " + Num(static_cast<int64_t>(i + 1)) + u") " + found.GetDetails() + u"\n";
    }
    return text;
}

std::unique_ptr<CPropertyItem> CNodeSuperScan::BuildProperties()
{
    auto root = std::make_unique<CPropertyItem>(u"Node Properties", GetDisplayName(), u"", 0);
    CPropertyItem* general = root->Add(u"General", u"", u"", 4);
    CPropertyItem* settings = root->Add(u"Scan Settings", u"", u"", 4);
    CPropertyItem* results = root->Add(u"Scan Results", u"", u"", 4);
    general->Add(u"Name", GetColumnText(nodecolumn::kName));
    settings->Add(u"Scanned device", m_device ? m_device->GetColumnText(nodecolumn::kName) : std::u16string());
    settings->Add(u"Scan range", Range(firstSector, sectorCount));
    std::u16string systems;
    FormatFileSystemFlags(fileSystemMask, systems);
    settings->Add(u"File systems", systems);
    settings->Add(u"File Signatures", FormatSignatureList(signatureMask, 0));
    results->Add(u"Scan started at", ScanTimeText(startTime, 2));
    results->Add(u"Scan ended at", ScanTimeText(finishTime, 2));
    results->Add(u"Sectors scanned", GetColumnText(nodecolumn::kCompletedSectors));
    results->Add(u"Scan Report", resultText);
    if (completed)
        results->Add(u"Scan Status", u"Scan Completed");
    else
        results->Add(u"Scan Status", u"Scan is not completed", u"Resume scan to complete scan of selected area", 2);
    results->Add(u"Partitions detected", GetColumnText(nodecolumn::kPartitionsDetected));
    results->Add(u"Unlinked files detected", GetColumnText(nodecolumn::kFilesDetected));
    return root;
}

void CNodeSuperScan::AddPropertyPages(INodePropertySheet& sheet)
{
    sheet.AddPage(10645, u"General", this);
    AddFilterPage(sheet);
}

void CNodeSuperScan::AddFilterPage(INodePropertySheet& sheet)
{
    sheet.AddPage(10667, u"Filter Detected Partitions", this);
}

void CNodeSuperScan::GetPageTexts(uint32_t dialogId, std::vector<std::pair<int32_t, std::u16string>>& controls)
{
    if (dialogId != 10645)
        return;
    controls.emplace_back(1066, GetColumnText(nodecolumn::kName));
    controls.emplace_back(1067, u"Disk Scan Results");
    controls.emplace_back(1103, m_device ? m_device->GetColumnText(nodecolumn::kName) : std::u16string());
    controls.emplace_back(1104, Range(firstSector, sectorCount));
    controls.emplace_back(1105, ScanTimeText(startTime, 2));
    controls.emplace_back(1106, ScanTimeText(finishTime, 2));
    controls.emplace_back(1108, GetColumnText(nodecolumn::kCompletedSectors));
    controls.emplace_back(1107, resultText);
    controls.emplace_back(1075, GetColumnText(nodecolumn::kPartitionsDetected));
    controls.emplace_back(1076, GetColumnText(nodecolumn::kFilesDetected));
    controls.emplace_back(1269, FormatSignatureList(signatureMask, 0));
    // The scanned file systems as check boxes: FAT12, FAT16, FAT32, NTFS.
    const std::pair<int32_t, uint8_t> boxes[] = {{1092, 2}, {1091, 4}, {1090, 8}, {1089, 16}};
    for (const auto& [id, bit] : boxes)
        controls.emplace_back(id, (fileSystemMask & bit) ? u"1" : u"0");
}

void CNodeSuperScan::UpdateUI(CUpdateUIBase& ui)
{
    ResetCommandStates(ui);
    ApplyOwnCommands(ui);
    ui.UIEnable(ID_RESUME_SCAN, !completed);
    // The found partitions of a device view's scan are its device's: no
    // list of its own to filter.
    if (m_findingsOnDevice)
        ui.UIEnable(ID_SCAN_FILTER, false);
    ui.UIUpdateToolBar(true);
}

void CNodeSuperScan::BuildContextMenu(INodeMenu& menu)
{
    menu.InsertItemFirst(ID_PROPERTIES, u"Properties");
    menu.InsertSeparatorFirst();
    menu.InsertItemFirst(ID_REMOVE_ITEM, u"Remove Scan Result");
    menu.InsertSeparatorFirst();
    menu.InsertItemFirst(ID_SAVE_SCAN_RESULT, u"Save Scan Result");
    if (!m_findingsOnDevice)
        menu.InsertItemFirst(ID_SCAN_FILTER, u"Filter...");
    if (!completed) {
        menu.InsertSeparatorFirst();
        menu.InsertItemFirst(ID_RESUME_SCAN, u"Resume Scan");
    }
}

bool CNodeSuperScan::HasChildren() { return !m_populated || GetChildCount() != 0; }

CNode* CNodeSuperScan::GetFoundFiles()
{
    CKernelHold kernel;
    for (CNode* c : m_children.Nodes())
        if (c->GetType() == nodetype::kOrphans)
            return c;
    return nullptr;
}

void CNodeSuperScan::Depopulate()
{
    CKernelHold kernel;
    m_populated = false;
    ClearTextCache();
    RemoveChildItems(false);
    m_listed.RemoveAll(false);
    m_foundPlaces.clear();
    DeleteSubtree();
    m_directCount = 0;
    m_subtreeCount = 0;
    m_partial.reset();
}

void CNodeSuperScan::Populate(bool force)
{
    CNode* announced = nullptr;
    {
        // Views walk these children: the list changes under the lock.
        CKernelHold kernel;
        if (m_populated && !force)
            return;
        // The found volumes the kernel mounts for them are told by their
        // disk in the log.
        const showndevice::CMountScope disk(drivename::DeviceKernelName(m_device));
        Depopulate();
        if (!m_scanner) {
            m_populated = true;
            return;
        }
        CNode* files = nullptr;
        if (signatureMask != 0) {
            Folder* folder = m_scanner->GetFoundFilesFolder(kAllFileSignatureBits);
            auto* orphans = new CNodeOrphans(m_scanner, kAllFileSignatureBits, folder, this);
            AddChild(orphans, true, false);
            orphans->Populate(true);
            files = orphans;
        }
        // A device view's scan shows its found partitions under the device
        // and lists them by their places.
        m_foundPlaces.clear();
        const uint32_t n = m_scanner->GetFoundPartitionCount();
        for (uint32_t i = 0; i < n; ++i) {
            auto found = std::make_unique<CNodeDetectedDrive>(m_scanner, m_device, static_cast<int32_t>(i), false, this);
            if (!found->MatchesPartitionFilter(m_filter))
                continue;
            if (!m_findingsOnDevice) {
                m_children.Add(found.release());
            } else if (Drive* drive = found->GetDrive()) {
                const sFoundPlace place(drive->GetFirstSector(), drive->GetFileSystem());
                if (std::find(m_foundPlaces.begin(), m_foundPlaces.end(), place) == m_foundPlaces.end())
                    m_foundPlaces.push_back(place);
            }
        }
        InsertChildItems();
        m_populated = true;
        scanned = true;
        if (INodeTree* tree = GetTree(); tree && GetTreeItem()) {
            tree->Expand(GetTreeItem(), true);
            tree->EnsureVisible(GetTreeItem());
            announced = files ? files : this;
        }
    }
    if (announced) {
        nodenotify::Send(nodenotify::kNodeSelected, 2, announced, nullptr);
        nodenotify::Send(nodenotify::kNodeOpen, 2, announced, nullptr);
    }
}

CNodes& CNodeSuperScan::GetListedChildren()
{
    if (!m_findingsOnDevice)
        return m_children;
    CKernelHold kernel;
    // Its own children (the found files), then the rows that show what it
    // found: the device's, read now, as they come and go with its table.
    std::vector<CNode*> rows = m_children.Nodes();
    for (const sFoundPlace& place : m_foundPlaces)
        if (CNode* shown = m_device ? m_device->NodeShowing(place.first, place.second) : nullptr)
            if (std::find(rows.begin(), rows.end(), shown) == rows.end())
                rows.push_back(shown);
    // Taken again only when they differ: the list keeps its checked rows.
    if (rows != m_listed.Nodes()) {
        m_listed.RemoveAll(false);
        for (CNode* row : rows)
            m_listed.Add(row);
    }
    return m_listed;
}

void CNodeSuperScan::InsertChildItems()
{
    CKernelHold kernel;
    // The found files first, with their groups.
    for (CNode* c : m_children.Nodes())
        if (c->GetType() == nodetype::kOrphans) {
            InsertChildItem(c, false);
            for (CNode* group : c->GetChildren().Nodes())
                c->InsertChildItem(group, false);
        }
    // Then the found partitions by quality, best first; within a rank as
    // found. Ranks outside 1-8 come last.
    for (int32_t rank = 8; rank >= 0; --rank)
        for (CNode* c : m_children.Nodes())
            if (auto* d = dynamic_cast<CNodeDetectedDrive*>(c)) {
                const int32_t q = d->GetQuality() >= 1 && d->GetQuality() <= 8 ? d->GetQuality() : 0;
                if (q == rank) {
                    InsertChildItem(d, false);
                    // A finding whose files were read shows its folders.
                    d->InsertChildItems();
                }
            }
}

bool CNodeSuperScan::ApplyPartitionFilter(const sPartitionFilter& filter)
{
    if (!filter.IsValid())
        return false;
    if (filter == m_filter)
        return true;
    m_filter = filter;
    Populate(true);
    return true;
}

void CNodeSuperScan::SetCheckState(int32_t state, bool notify)
{
    CKernelHold kernel;
    for (CNode* c : m_children.Nodes())
        c->SetCheckState(state, notify);
}

void CNodeSuperScan::GetCheckTotals(sCheckTotals& totals)
{
    CKernelHold kernel;
    for (CNode* c : m_children.Nodes()) {
        if (c->GetType() == nodetype::kOrphans) {
            sCheckTotals own;
            c->GetCheckTotals(own);
            totals.Add(own);
        } else {
            c->GetCheckTotals(totals);
        }
    }
}

void CNodeSuperScan::CollectChecked(CMultiContext* target)
{
    if (!target)
        return;
    CKernelHold kernel;
    for (CNode* c : m_children.Nodes()) {
        if (c->GetType() == nodetype::kOrphans) {
            sCheckTotals own;
            c->GetCheckTotals(own);
            if (own.state != 0)
                target->AddTarget(c);
        } else {
            c->CollectChecked(target);
        }
    }
}

void CNodeSuperScan::Recover(sRecoverOptions* options)
{
    if (!options)
        return;
    sRecoverOptions& o = *options;
    CKernelHold kernel;
    std::u16string folder = o.destination;
    AddTrailingBackslash(folder);
    // Asked before its folder is made on a volume over the scanned sectors
    // (the children ask too).
    if (m_device && sectorCount > 0 &&
        recoveryrules::IsOnDeviceRange(CKString(folder.c_str()), m_device->GetDeviceId(), firstSector, sectorCount))
        ConfirmSameDrive(this, o, GetName(), true);
    folder += GetName();
    CreateFolderChain(folder);
    const std::u16string saved = o.destination;
    o.destination = folder;
    try {
        const std::vector<CNode*> children = m_children.Nodes();
        for (CNode* c : children)
            c->Recover(&o);
    } catch (...) {
        o.destination = saved;
        throw;
    }
    o.destination = saved;
}
