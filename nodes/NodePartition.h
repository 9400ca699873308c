#pragma once
// CNodePartition: one record of a device's partition list -- a primary
// partition, the extended container, a logical partition inside it, or
// free space. It owns its kernel Part and, when the record carries a
// mounted volume, a drive node (not a child) used for its texts.
#include "nodes/ImageOptions.h"
#include "nodes/Node.h"

class CNodeDevice;
class CNodeDrive;
class Part;
struct sPartitionActionOptions;

class CNodePartition : public CNode {
public:
    CNodePartition(Part* part, CNodeDevice* device, CNode* parent, uint8_t isVirtual);
    ~CNodePartition() override;

    std::u16string GetColumnText(int32_t id) override;
    std::u16string GetStatusText() override;
    std::unique_ptr<CPropertyItem> BuildProperties() override;
    void AddPropertyPages(INodePropertySheet& sheet) override;
    void GetPageTexts(uint32_t dialogId, std::vector<std::pair<int32_t, std::u16string>>& controls) override;
    void Populate(bool force) override;
    void CreateImage(sImageOptions* options) override;
    int32_t GetIcon() override { return m_image; }
    void UpdateUI(CUpdateUIBase& ui) override;
    void BuildContextMenu(INodeMenu& menu) override;
    void ResetCache() override;
    void Depopulate() override;
    int32_t Compare(CNode* other, int32_t column) override;
    void InsertChildItems() override;
    bool InsertsItemsItself() override { return true; }
    void GetCheckTotals(sCheckTotals& totals) override;
    void CollectChecked(CMultiContext* target) override;

    virtual std::u16string GetDriveName();
    virtual std::u16string GetVolumeLabel();

    Part* GetPartition() const { return m_part.get(); }
    CNodeDrive* GetDriveNode() const { return m_drive.get(); }
    CNodeDevice* GetDeviceNode() const { return m_device; }
    bool IsLogical() const { return m_logical != 0; }
    void SetLogical(bool on) { m_logical = on ? 1 : 0; }

    bool IsWholeDiskVolume();
    bool IsExtended();
    bool IsUnallocated();
    bool IsUnrecognized();
    bool IsReady();
    bool IsActive();
    int64_t GetTotalSize();
    void GetGeometry(sNodeGeometry& geometry);

    // Partition operations of the partition actions (NodePartitionOps.cpp);
    // each throws generic_exception on failure. The caller re-reads the
    // device afterwards, which deletes this node.
    void Create(sPartitionActionOptions* options);
    void Format(sPartitionActionOptions* options);
    void Delete();
    void SetActive(bool active);
    void AssignLetter(uint8_t letter);
    void SetVolumeLabel(const std::u16string& label);
    void Wipe();
    static std::u16string GetErrorText(uint8_t code);

private:
    std::u16string Compute(int32_t id);

    uint8_t m_logical = 0;
    uint8_t m_virtual = 0;
    std::unique_ptr<Part> m_part;
    CNodeDevice* m_device = nullptr;
    std::unique_ptr<CNodeDrive> m_drive;
    int32_t m_ready = -1;
    int32_t m_image = -1;
};

extern const sNodeColumn kPartitionColumns[12];
extern const sNodeColumn kDriveColumns[12];
