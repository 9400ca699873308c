#pragma once
// The two lists below the root: CNodeDevices ("Data Storage Devices", the
// top of the device tree, owning one device node per kernel device) and
// CNodeDrives ("Local Logical Drives", a flat list of the drive nodes of
// the device tree, held without owning them; no child of the root, no tree
// item).
#include "nodes/Node.h"

class Devices;
class Drives;
class CNodeDrive;

// The column set of a device list's children ("col_dev").
const sNodeColumn* DeviceColumns();
constexpr int32_t kDeviceColumnCount = 8;

class CNodeDevices : public CNode {
public:
    CNodeDevices(Devices* devices, CNode* parent);
    ~CNodeDevices() override;

    std::u16string GetName() override { return u"Data Storage Devices"; }
    std::u16string GetDisplayName() override { return GetName(); }
    std::u16string GetStatusText() override { return GetName(); }
    std::u16string GetColumnText(int32_t id) override;
    std::u16string GetDescription() override;
    std::unique_ptr<CPropertyItem> BuildProperties() override;
    void Populate(bool force) override;
    void InsertChildItems() override;
    bool InsertsItemsItself() override { return true; }
    void GetCheckTotals(sCheckTotals& totals) override;
    void CollectChecked(CMultiContext* target) override;

    CNode* FindDevice(int64_t identity);
    Devices* GetDevices() const { return m_devices; }

private:
    Devices* m_devices = nullptr;
};

class CNodeDrives : public CNode {
public:
    CNodeDrives(Drives* drives, CNode* parent);
    ~CNodeDrives() override;

    std::u16string GetName() override { return u"Local Logical Drives"; }
    std::u16string GetDisplayName() override { return GetName(); }
    std::u16string GetStatusText() override { return GetName(); }
    std::u16string GetColumnText(int32_t id) override;
    std::u16string GetDescription() override;
    std::unique_ptr<CPropertyItem> BuildProperties() override;
    void Populate(bool force) override;
    void InsertChildItems() override {}
    bool InsertsItemsItself() override { return true; }
    void Depopulate() override;
    void GetCheckTotals(sCheckTotals& totals) override;

    // The node a full path names ("C:\dir\file.txt"): its first part
    // names a ready, scanned drive, which is asked for the rest.
    CNode* FindNode(const std::u16string& path);
    CNode* FindFolder(const std::u16string& path);

private:
    CNodeDrive* DriveOfPath(const std::u16string& path, std::u16string& rest);

    Drives* m_drives = nullptr;
    bool m_ownsChildren = false;
};
