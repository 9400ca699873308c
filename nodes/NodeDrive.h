#pragma once
// CNodeDrive: one logical drive (a mounted volume): a lettered drive of the
// machine, or the volume of a partition node. It owns its kernel Drive.
// It gives the drive's texts, status line, property rows and page, menu and
// command states, the numeric sort of drive lists, the check totals and the
// check of the primary boot sector against its copy.
#include "nodes/ImageOptions.h"
#include "nodes/ScanDriveOptions.h"
#include "nodes/Node.h"

// The interface header itself: it fixes the Windows macros (GetDriveType)
// for every file that sees this class.
#include "kernel/api/Drive.h"

class CNodeFolder;

class CNodeDrive : public CNode, public IScannable, public IScanPersistance {
public:
    CNodeDrive(Drive* drive, CNode* parent);
    ~CNodeDrive() override;

    std::u16string GetColumnText(int32_t id) override;
    std::u16string GetStatusText() override;
    std::u16string GetEmptyViewText() override;
    std::unique_ptr<CPropertyItem> BuildProperties() override;
    void AddPropertyPages(INodePropertySheet& sheet) override;
    void GetPageTexts(uint32_t dialogId, std::vector<std::pair<int32_t, std::u16string>>& controls) override;
    void Populate(bool force) override;
    void CreateImage(sImageOptions* options) override;
    int32_t GetIcon() override;
    void UpdateUI(CUpdateUIBase& ui) override;
    void BuildContextMenu(INodeMenu& menu) override;
    void ResetCache() override;
    void Depopulate() override;
    int32_t Compare(CNode* other, int32_t column) override;
    void SetTreeItem(INodeTree* tree, TreeItem item) override;
    // Once populated the drive stands for its root folder: these act on it.
    void Recover(sRecoverOptions* options) override;
    CNodes& GetChildren() override;
    bool HasChildren() override;
    // The root folder's folders (never a file) below the drive's item.
    void InsertChildItems() override;
    bool InsertsItemsItself() override { return true; }
    int64_t ApplyFilter(CFileFilter& filter) override;
    const CFileFilter& GetFilter() override;
    platform::ThreadHandle StartFilter(const CFileFilter& filter) override;
    int32_t GetCheckState() override { return m_checkState; }
    void SetCheckState(int32_t state, bool) override { m_checkState = state; }
    // The root folder's mark: kept, and passed on to the node above.
    void OnChildCheckChanged(CNode* child, int32_t state) override;
    void GetCheckTotals(sCheckTotals& totals) override;
    void CollectChecked(CMultiContext* target) override;

    // The root folder node; null until the drive is populated.
    CNodeFolder* GetRootFolder() const { return m_rootFolder; }
    // The node a path below the drive names ("dir\file.txt"): a file, or
    // null for a folder; FindFolder the folder (the root for an empty path).
    CNode* FindNode(const std::u16string& rest);
    CNode* FindFolder(const std::u16string& rest);

    // Saving and loading scan results come with the scan-result files.
    // The drive's scan state (its companion and a drive section).
    void Save(const std::u16string& path, CScanInfoFile* file, const std::u16string& section) override;
    void Load(const std::u16string& path, CScanInfoFile* file, const std::u16string& section) override;
    // The system name of the device that holds the drive; empty without one.
    std::u16string GetDeviceName();

    virtual std::u16string GetDriveName();
    virtual std::u16string GetVolumeLabel();

    Drive* GetDrive() const { return m_drive; }
    bool IsReady();
    void GetGeometry(sNodeGeometry& geometry);
    bool SetActiveTable(uint8_t table);
    uint8_t GetDriveType();
    int64_t GetDeviceId();
    int64_t GetDriveId();
    bool IsPathOnDrive(const char16_t* path);
    bool CompareBootSectors();
    bool IsRead() const { return m_read; }
    void SetRead(bool read) { m_read = read; }
    const sTreeItemStyle* GetStyle() const { return m_itemData.style; }

    // The drive scan (NodeDriveScan.cpp); throws generic_exception.
    void Scan(sScanDriveOptions* options);
    // The search over the whole drive (NodeDriveScan.cpp).
    SearchContext* GetSearchContext() override;
    // The disk-scan node of the last low-level scan (the root keeps it;
    // null when the drive has no root above it).
    CNode* lastScan = nullptr;

    // Letter (0-25, above 25 removes it) and label changes (NodeDriveLetter.cpp).
    void AssignLetter(uint8_t letter);
    // The logged letter change ('A'-'Z').
    void ChangeLetter(char16_t letter);
    // Throws when another volume holds this letter (0-25).
    void RefuseHeldLetter(uint8_t letter);
    void SetVolumeLabel(const std::u16string& label);

private:
    std::u16string Compute(int32_t id);
    void SetStyle(const sTreeItemStyle* style);

    bool m_read = false;
protected:
    // The folder column set of a drive's children.
    void SetFolderColumns();
    // The "Active Table" items: named after the file system's tables
    // ("$MFT" and "$MFT Mirror" on NTFS, "FAT 1" and "FAT 2" otherwise),
    // the one mounted checked when the drive is ready. The caller holds
    // the kernel lock.
    void ApplyActiveTableStates(CUpdateUIBase& ui, bool ready);
    // The volume rows a drive's "General" page shares with a detected
    // partition's: space, size, file system, serial number, drive name.
    void AddVolumePageTexts(std::vector<std::pair<int32_t, std::u16string>>& controls);

    Drive* m_drive = nullptr;
    CNodeFolder* m_rootFolder = nullptr;

private:
    void DeleteRootFolder();

    int64_t m_deviceId = 0;
    int32_t m_floppyReady = -1;
    int32_t m_bootMatch = -1;
    int32_t m_checkState = 0;
};
