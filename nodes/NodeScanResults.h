#pragma once
// The branch of the node tree that holds the disk scans of a session:
// "Scan Results" (CNodeScanRes) below the root, one node per scanned device
// (CNodeScanDev) below it, and the device's disk scans below that, oldest
// first. These nodes only sort scans by device and give the branch its
// texts and menus; the work on a scan is the disk-scan node's.
#include "nodes/Node.h"

class CNodeDevice;
class CNodeDevices;
class CNodeSuperScan;

class CNodeScanDev;

// What both levels share: they own their children, list them with their
// own items, and pass check marks on to them.
class CNodeScanBranch : public CNode, public IScanPersistance {
public:
    ~CNodeScanBranch() override;

    std::u16string GetName() override { return GetColumnText(nodecolumn::kPlainName); }
    std::u16string GetDisplayName() override { return GetColumnText(nodecolumn::kName); }
    // The total-size column (the number of children) on every call; the others once.
    std::u16string GetColumnText(int32_t id) override;
    std::u16string GetStatusText() override { return GetDisplayName(); }
    void BuildContextMenu(INodeMenu& menu) override;
    void GetCheckTotals(sCheckTotals& totals) override { AddChildrenCheckTotals(totals); }
    void CollectChecked(CMultiContext* target) override { CollectChildrenChecked(target); }
    void InsertChildItems() override;
    bool InsertsItemsItself() override { return true; }
    bool GoesWithLastChild() override { return true; }

protected:
    CNodeScanBranch(CNode* parent, const sNodeColumn* columns);
    virtual std::u16string Compute(int32_t id) = 0;
};

class CNodeScanRes : public CNodeScanBranch {
public:
    CNodeScanRes(CNodeDevices* devices, CNode* parent);

    std::unique_ptr<CPropertyItem> BuildProperties() override;

    // Files the scan under its device (the node owns it from here); the
    // device's scan-results node, or null for no scan.
    CNodeScanDev* AddScan(CNodeSuperScan* scan);
    // The scan-results node of a device (by its identity), or null.
    CNodeScanDev* FindDevice(CNodeDevice* device);
    // Every disk scan of the branch, device by device, oldest first.
    std::vector<CNodeSuperScan*> GetScans();

    // The results section and every device section.
    void Save(const std::u16string& path, CScanInfoFile* file, const std::u16string& section) override;
    // The device view's scans for lost partitions that no branch lists
    // (their device keeps them where no root is above it), added to a
    // results section (which the branch may have filled): each scan under
    // its device's section, with the file scans of its found partitions.
    // The folder is that of the file. A loader brings them back to their
    // device.
    static void SaveDeviceScans(CNodeDevices* devices, const std::u16string& folder, CScanInfoFile* file,
                                const std::u16string& section);
    // Every device section the results section lists, each into the one
    // device it belongs to. The file is checked first: a file that names a
    // companion wrongly, or one the kernel refuses, changes nothing.
    void Load(const std::u16string& path, CScanInfoFile* file, const std::u16string& section) override;
    CNodeDevices* GetDeviceList() const { return m_devices; }

protected:
    std::u16string Compute(int32_t id) override;

private:
    CNodeDevices* m_devices = nullptr;
};

class CNodeScanDev : public CNodeScanBranch {
public:
    CNodeScanDev(CNodeDevice* device, CNode* parent);

    std::unique_ptr<CPropertyItem> BuildProperties() override;
    void Populate(bool force) override;

    // Adds the scan as the newest child (the node owns it from here).
    void AddScan(CNodeSuperScan* scan);
    // The disk scan whose display name is exactly the name, or null.
    CNodeSuperScan* FindScanByName(const std::u16string& name);
    CNodeDevice* GetDevice() const { return m_device; }

    // One device section and all the device's disk-scan sections.
    void Save(const std::u16string& path, CScanInfoFile* file, const std::u16string& section) override;
    // Nested: the disk scans of the device section; top level: through the
    // "Scan Results" reader.
    void Load(const std::u16string& path, CScanInfoFile* file, const std::u16string& section) override;

protected:
    std::u16string Compute(int32_t id) override;

private:
    CNodeDevice* m_device = nullptr;
};
