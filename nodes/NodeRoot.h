#pragma once
// CNodeRoot: "My Computer", the top of the node tree. Its child is the
// device list; it also holds the drive list (no child, no tree item),
// which gathers the drive nodes of the device tree for the code that looks
// drives up. It shows the machine's system information.
#include "nodes/Node.h"

#include <memory>
#include <vector>

class CNodeDevices;
class CNodeDrives;
class CNodeScanRes;
class CNodeSuperScan;
class Root;

class CNodeRoot : public CNode, public IScanPersistance {
public:
    // The kernel root is the one the application data opened (not owned).
    CNodeRoot(std::u16string hostName, Root* kernel);
    ~CNodeRoot() override;

    std::u16string GetName() override { return GetColumnText(nodecolumn::kName); }
    std::u16string GetDisplayName() override { return GetName(); }
    std::u16string GetColumnText(int32_t id) override;
    std::u16string GetStatusText() override { return GetName(); }
    std::unique_ptr<CPropertyItem> BuildProperties() override;
    void AddPropertyPages(INodePropertySheet& sheet) override;
    void GetPageTexts(uint32_t dialogId, std::vector<std::pair<int32_t, std::u16string>>& controls) override;
    void Populate(bool force) override;
    void BuildContextMenu(INodeMenu& menu) override;
    void RemoveChild(CNode* child, bool removeItem, bool deleteNode) override;
    void InsertChildItems() override;
    bool InsertsItemsItself() override { return true; }
    void GetCheckTotals(sCheckTotals& totals) override;
    void CollectChecked(CMultiContext* target) override;

    void Save(const std::u16string&, CScanInfoFile*, const std::u16string&) override {}
    // A scan-result file of any kind: a drive file into the one drive it
    // belongs to, else the results into "Scan Results".
    void Load(const std::u16string& path, CScanInfoFile* file, const std::u16string& section) override;

    // Saves the session (scanned drives, all scan results, a copy of the
    // log and the hardware file) into the path, asked for when empty; the
    // settings get the path at the top of the recent sessions. Failures
    // throw, and nothing of a new file is left.
    void SaveSession(CProfile* settings, const std::u16string& path);
    // Loads a session on top of what is there, under the kernel lock. A
    // failure is logged and shown here; false then.
    bool LoadSession(const std::u16string& path);
    // Throws the load's own error when the path names no session file that
    // can be read; checked before the results there are dropped for it.
    static void CheckSessionFile(const std::u16string& path);

    static void CollectDrives(CNode* node, CNode* driveList);
    void RefreshDrives();
    // Whether the tree holds scan results: "Scan Results", a device's scans
    // or a scanned drive.
    bool HasScanResults();
    // Files a finished disk scan under "Scan Results" (made on the first
    // scan) by its device; the tree owns it from here. Returns the scan.
    CNodeSuperScan* AddScan(std::unique_ptr<CNodeSuperScan> scan);
    CNodeScanRes* GetScanResults() const { return m_scanResults; }
    // The disk scans under "Scan Results", device by device, oldest first.
    int32_t GetScanCount();
    CNodeSuperScan* GetScan(int32_t i);

    CNodeDevices* GetDeviceList() const { return m_devices; }
    CNodeDrives* GetDriveList() const { return m_drives; }
    Root* GetKernel() const { return m_kernel; }

    // System texts that tests may replace (computer and user name; null
    // asks the system).
    using NameSource = bool (*)(int32_t column, std::u16string& text);
    static NameSource nameSource;
    // The Internet row: true when connected, with the connection text.
    using InternetSource = bool (*)(std::u16string& text);
    static InternetSource internetSource;

private:
    std::u16string Compute(int32_t id);

    std::u16string m_hostName;
    Root* m_kernel = nullptr;
    CNodeDevices* m_devices = nullptr;
    CNodeDrives* m_drives = nullptr;
    CNodeScanRes* m_scanResults = nullptr;
};
