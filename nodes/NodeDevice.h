#pragma once
// CNodeDevice: one data storage device of the kernel (hard or removable
// disk, floppy, CD/DVD drive, disk image, array). It owns its kernel Device
// and has one partition node per record of the main table.
#include "nodes/ImageOptions.h"
#include "nodes/Node.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class Device;
class Drive;
class Scanner;
class CNodeDetectedDrive;
class CNodeSuperScan;
struct sScanDeviceOptions;

class CNodeDevice : public CNode {
public:
    // The first sector of a child's place on the device (INT64_MAX when it
    // has none): the order the children are listed in.
    static int64_t FirstSectorOf(CNode* child);
    CNodeDevice(Device* device, CNode* parent);
    ~CNodeDevice() override;

    std::u16string GetDisplayName() override { return GetColumnText(nodecolumn::kName); }
    std::u16string GetColumnText(int32_t id) override;
    std::u16string GetStatusText() override;
    std::u16string GetDescription() override { return u"Represents Data Storage device on this machine"; }
    std::unique_ptr<CPropertyItem> BuildProperties() override;
    void AddPropertyPages(INodePropertySheet& sheet) override;
    void GetPageTexts(uint32_t dialogId, std::vector<std::pair<int32_t, std::u16string>>& controls) override;
    void Populate(bool force) override;
    void CreateImage(sImageOptions* options) override;
    int32_t GetIcon() override { return m_image; }
    void UpdateUI(CUpdateUIBase& ui) override;
    void BuildContextMenu(INodeMenu& menu) override;
    void Depopulate() override;
    int32_t Compare(CNode* other, int32_t column) override;
    void InsertChildItems() override;
    bool InsertsItemsItself() override { return true; }
    void GetCheckTotals(sCheckTotals& totals) override;
    void CollectChecked(CMultiContext* target) override;

    Device* GetDevice() const { return m_device; }
    bool IsReady();
    bool IsInitialized();
    uint8_t GetMediaType();
    int64_t GetDeviceId();
    int64_t GetTotalSize();
    void GetGeometry(sNodeGeometry& geometry);
    bool HasPartitionTable();
    std::u16string GetSystemNameText();
    // The volumes of the "Volumes" page: display name and size text.
    std::vector<std::pair<std::u16string, std::u16string>> GetVolumeRows();

    // Replaces the MBR with a generic one and re-reads the device
    // (NodeDeviceOps.cpp). Confirming asks first.
    void FixMbr(bool confirm);
    // Writes the ".mbr" partitioning backup; an empty path asks for one
    // (the save dialog asks before replacing a file). A file at a given
    // path is replaced only when the caller says the user agreed; else the
    // backup goes to the first free numbered name beside it.
    void SavePartitioningBackup(const std::u16string& path, bool replace = false);
    // Writes a backup's sectors back (an empty path asks for the file).
    void LoadPartitioningBackup(const std::u16string& path);
    // The device scan for lost partitions (NodeDeviceScan.cpp). The disk-scan
    // node of every scan the device ran is one of its own scans (its found
    // partitions are the device's children and read its scanner) and is
    // listed under the device's scan results in "Scan Results", which owns
    // it; returned. Throws generic_exception; a scan stopped by the user is
    // kept too.
    CNodeSuperScan* Scan(sScanDeviceOptions* options);
    int32_t GetScanCount() const { return static_cast<int32_t>(m_scans.size()); }
    CNodeSuperScan* GetScan(int32_t index) const
    {
        return index >= 0 && index < GetScanCount() ? m_scans[static_cast<size_t>(index)] : nullptr;
    }
    // Keeps a disk scan loaded from a file as one of the device's own (filed
    // under "Scan Results" too) and shows its findings that no entry of the
    // table holds (restored ones stay out); null (the scan deleted) when the
    // same scan is kept already.
    CNodeSuperScan* AdoptScan(std::unique_ptr<CNodeSuperScan> scan);
    // A scan of the device's own is being deleted (by whatever held it):
    // the device no longer counts it.
    void ForgetScan(CNodeSuperScan* scan);
    // Adds the findings of one of the device's scans as children (with
    // their tree items) after those shown, each volume once: one that a
    // finding shown already holds is left out. Returns how many were added.
    int32_t ShowFindings(Scanner* scanner);
    // The child that shows the first of a scan's findings: its own, or an
    // earlier scan's finding of the same volume; null for none (or for a
    // scanner the device does not keep).
    CNodeDetectedDrive* FirstFindingShown(Scanner* scanner);
    // The row that shows the volume a scan found at that place: the
    // finding shown there, else the drive of the table's entry there (a
    // restored or never lost volume); null for none. Under the kernel lock.
    CNode* NodeShowing(int64_t firstSector, uint8_t fileSystem);
    // Deletes one of the device's scans with its findings (those borrowing
    // its scanner elsewhere too), out of "Scan Results" first; false when
    // the device has no such scan.
    bool RemoveScan(CNodeSuperScan* scan);
    // Whether an entry of the table (a used one, not the container) holds
    // a volume of this file system from this sector on. Under the kernel
    // lock.
    bool TableHolds(int64_t firstSector, uint8_t fileSystem);
    // A partition placed by hand, added as a child.
    CNodeDetectedDrive* CreateVirtualPartition(uint8_t fileSystem, int64_t firstSector, int64_t sectorCount);
    static std::u16string GetErrorText(uint8_t code);

    // The S.M.A.R.T. reader: fills its own group row for the device of the
    // node with this serial (nothing when the node is gone).
    static void ReadSmartRows(uint64_t serial, CPropertyItem& group);
    // How long a property build waits for the reader.
    static uint32_t smartWaitMs;

    std::u16string sourceFile;
    std::u16string description;

private:
    std::u16string Compute(int32_t id);
    // Where a volume lies: its first sector and file system.
    using sVolumePlace = std::pair<int64_t, uint8_t>;
    std::vector<sVolumePlace> TablePlaces();
    // The drive's place added to taken, unless it is no drive or one of
    // held is at that place (false then).
    static bool Claim(Drive* drive, const std::vector<sVolumePlace>& held, std::vector<sVolumePlace>& taken);
    // The found partitions among the children, out of the children with
    // their items (the nodes kept).
    std::vector<std::unique_ptr<CNodeDetectedDrive>> TakeFindings();
    // After the partitions were read: the findings taken out before that
    // no entry of the table holds, back as children with their folders,
    // then the findings of the device's scans not shown yet.
    void ShowFindingsAgain(std::vector<std::unique_ptr<CNodeDetectedDrive>> shown);
    // The children put in the order of their first sectors.
    void OrderChildrenBySector();
    // The found partitions among the children, with their places.
    std::vector<std::pair<sVolumePlace, CNodeDetectedDrive*>> ShownFindings();
    // One scanner's findings whose place is not taken, added as children.
    int32_t AddFindingsOf(Scanner* scanner, std::vector<sVolumePlace>& taken);
    // Keeps the root's drive list holding exactly the tree's drive nodes.
    void RefreshRootDrives();

    // Marks a disk scan of the device view as the device's own, populates
    // it and files it under "Scan Results" (kept here where no root is
    // above the device).
    CNodeSuperScan* KeepScan(std::unique_ptr<CNodeSuperScan> scan);

    Device* m_device = nullptr;
    // The device's own scans, oldest first; "Scan Results" owns them.
    std::vector<CNodeSuperScan*> m_scans;
    // Those of them no "Scan Results" holds.
    std::vector<std::unique_ptr<CNodeSuperScan>> m_unfiled;
    int32_t m_floppyReady = -1;
    int32_t m_image = nodeimage::kUnknown;
};
