#pragma once
// CNodeSuperScan: one low-level disk scan. It owns the scanner that ran
// it, keeps the scan record, and shows what the scan found: the files
// recognised by signature (one found-files folder) and the found
// partitions that pass its partition filter, best quality first.
//
// Found-partition nodes made elsewhere with the scanner (the partition
// view's tree adds them under the scanned device) borrow it: they are
// deleted before the scanner, when this node goes, and the views are told
// (a device refresh without a device: drop what names a node that is gone).
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeFolder.h"

#include <cstdint>
#include <utility>
#include <vector>

class Scanner;
class CNodeDevice;
namespace scanfile {
struct sSessionHeader;
}

// What a device scan is asked for: the fields of the device-scan options
// that the device node reads.
struct sScanDeviceOptions {
    uint8_t scanType = 0;
    uint8_t area = 0; // 1: unallocated areas only
    int64_t firstSector = 0;
    int64_t endSector = 0;
    uint8_t fileSystemMask = FsCode::Fat12 | FsCode::Fat16 | FsCode::Fat32 | FsCode::Ntfs;
    uint64_t signatureMask = 0;
    uint8_t ignoreErrors = 0;
};

class CNodeSuperScan : public CNodeFolder, public IScannable, public IScanPersistance {
public:
    CNodeSuperScan(Scanner* scanner, CNodeDevice* device, CNode* parent);
    ~CNodeSuperScan() override;

    std::u16string GetName() override { return GetColumnText(nodecolumn::kPlainName); }
    std::u16string GetDisplayName() override { return GetColumnText(nodecolumn::kName); }
    std::u16string GetColumnText(int32_t id) override;
    std::u16string GetStatusText() override { return GetColumnText(nodecolumn::kName); }
    // The text report: the scan's figures, then each found partition.
    std::u16string GetDetails() override;
    std::unique_ptr<CPropertyItem> BuildProperties() override;
    void AddPropertyPages(INodePropertySheet& sheet) override;
    void GetPageTexts(uint32_t dialogId, std::vector<std::pair<int32_t, std::u16string>>& controls) override;
    platform::ThreadHandle ResumeScan() override;
    // Builds the found-files folder and the found partitions that pass
    // the filter.
    void Populate(bool force) override;
    void Recover(sRecoverOptions* options) override;
    int32_t GetIcon() override { return completed ? nodeimage::kScanCompleted : nodeimage::kScanUnfinished; }
    int32_t GetSelectedIcon() override { return GetIcon(); }
    void UpdateUI(CUpdateUIBase& ui) override;
    void BuildContextMenu(INodeMenu& menu) override;
    void Depopulate() override;
    TreeItem GetTreeItem() const override { return CNode::GetTreeItem(); }
    INodeTree* GetTree() const override { return CNode::GetTree(); }
    bool HasChildren() override;
    // A device view's scan lists beside its found files the rows that show
    // its found partitions (those passing its filter) where its device
    // shows them: each finding's own row, or the table's drive where an
    // entry holds the volume.
    CNodes& GetListedChildren() override;
    // The found files and their groups, then the partitions best first.
    void InsertChildItems() override;
    bool InsertsItemsItself() override { return true; }
    void SetCheckState(int32_t state, bool notify) override;
    void GetCheckTotals(sCheckTotals& totals) override;
    void CollectChecked(CMultiContext* target) override;
    std::u16string GetRootTitle() override { return GetDisplayName(); }
    bool IsRoot() override { return true; }

    // Only the filter page (the frame's "Filter..." sheet).
    void AddFilterPage(INodePropertySheet& sheet);
    const sPartitionFilter& GetPartitionFilter() const { return m_filter; }
    // The filter page's Apply: false (nothing changes) for a filter that
    // would show nothing or has impossible bounds; a different filter
    // becomes the node's and the node is populated again.
    bool ApplyPartitionFilter(const sPartitionFilter& filter);

    // Saves the scan (its companion, its section and the drive sections of
    // its scanned found partitions); at top level a whole disk-scan file.
    void Save(const std::u16string& path, CScanInfoFile* file, const std::u16string& section) override;
    // Nested: restores this new, unattached node from the section's
    // companion. Top level: a ".scan" companion itself; a ".scaninfo" file
    // goes through the root's reader.
    void Load(const std::u16string& path, CScanInfoFile* file, const std::u16string& section) override;
    // Takes up the scan kept in a companion whose header was read: the
    // record from the header, then the scanner's state. False (record
    // filled, no state) when the kernel refuses the state.
    bool RestoreSession(const std::u16string& companion, const scanfile::sSessionHeader& header);

    // The resume worker's body: carries the scan on from where it stopped.
    void RunResume();
    static uint32_t ResumeScanThreadProc(void* arg);

    Scanner* GetScanner() const { return m_scanner; }
    // The scan node that owns the scanner, or null once it is gone.
    static CNodeSuperScan* OwnerOf(const Scanner* scanner);
    // A found-partition node outside this node's children that uses the
    // scanner (registered by the found-partition node itself).
    static void AddBorrower(const Scanner* scanner, uint64_t serial);
    static void RemoveBorrower(const Scanner* scanner, uint64_t serial);
    CNodeDevice* GetDeviceNode() const { return m_device; }
    // A scan of the device view (the device marks it so): its found
    // partitions are its device's children, once each however many scans
    // find them; the node itself holds what it found by signature only.
    void KeepFindingsOnDevice() { m_findingsOnDevice = true; }
    bool FindingsOnDevice() const { return m_findingsOnDevice; }
    // The device node goes first: the scan names it no longer.
    void ForgetDevice() { m_device = nullptr; }
    // The found-files child, when the scan looked for files.
    CNode* GetFoundFiles();

private:
    std::u16string Compute(int32_t id);

    // The report lines of the found partitions.
    std::u16string FindingDetails();

    Scanner* m_scanner = nullptr;
    CNodeDevice* m_device = nullptr;
    sPartitionFilter m_filter;
    bool m_findingsOnDevice = false;
    // A device view's scan: where its found partitions lie (first sector,
    // file system), and the rows listed for it (not owned).
    using sFoundPlace = std::pair<int64_t, uint8_t>;
    std::vector<sFoundPlace> m_foundPlaces;
    CNodes m_listed;
};

// The columns a disk scan lists its found partitions with ("col_drd").
const sNodeColumn* DetectedColumns();
constexpr int32_t kDetectedColumnCount = 10;
// The nine columns of a disk scan's report ("col_ss").
const sNodeColumn* ScanReportColumns(int32_t& count);
// Percent of a scanned range that is done, rounded up, 0-100; 0 for an
// empty range.
int32_t ScanPercent(int64_t processed, int64_t count);
// "%I64d [%d%%]": processed sectors and their percentage.
std::u16string ScanProgressText(int64_t processed, int64_t count);
// A scan time as the scan texts show it: kind 0 "%d_%m_%y-%H_%M_%S" (the
// node's name), 1 "%d/%m/%Y %H:%M:%S" (columns), 2 "%H:%M:%S, %d/%b/%Y"
// (properties and pages). Fields outside their ranges print as stored.
std::u16string ScanTimeText(const CKDateTime& time, int32_t kind);
