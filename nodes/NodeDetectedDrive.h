#pragma once
// CNodeDetectedDrive: a partition that exists only as a finding of a disk
// scan, or a virtual partition placed by hand; a drive node over the
// volume the scanner mounted for it. Its one operation of its own turns
// the finding into a real partition (RestorePartition).
#include "kernel/base/FileSystemCodes.h"
#include "nodes/NodeDrive.h"

class Scanner;
class CNodeDevice;

// What a partition restore is asked for.
struct sRestorePartOptions {
    bool backup = false;
    std::u16string backupFile;
    // The user agreed to replace a file already at backupFile; otherwise
    // the backup takes a free name beside it.
    bool backupReplace = false;
    uint8_t letter = 255; // 0-25: A-Z, 255: none
    bool setActive = false;
    bool createExtended = false;
    int64_t extendedStart = 0;
    int64_t extendedSize = 0;
};

// The disk-scan node's partition filter: which found partitions it shows.
// Qualities: bit 0x80 rank 1 "Very Bad" ... bit 1 rank 8 "Excellent".
// The size bounds (MiB) apply when they differ and the maximum is not 0;
// a partition passes the structure test when it shows one of the
// structures of its kind (both masks 0: always).
struct sPartitionFilter {
    uint8_t fileSystemMask = FsCode::Fat12 | FsCode::Fat16 | FsCode::Fat32 | FsCode::Ntfs;
    int64_t minimumMiB = 0;
    int64_t maximumMiB = 0;
    uint32_t qualityMask = 255;
    uint32_t ntfsMask = 0xFFF;
    uint32_t fatMask = 0x127;
    bool operator==(const sPartitionFilter& o) const
    {
        return fileSystemMask == o.fileSystemMask && minimumMiB == o.minimumMiB && maximumMiB == o.maximumMiB &&
               qualityMask == o.qualityMask && ntfsMask == o.ntfsMask && fatMask == o.fatMask;
    }
    bool operator!=(const sPartitionFilter& o) const { return !(*this == o); }
    // Whether the filter can be applied: some file system and quality, and
    // size bounds that are not negative and not crossed.
    bool IsValid() const
    {
        if (fileSystemMask == 0 || qualityMask == 0 || minimumMiB < 0 || maximumMiB < 0)
            return false;
        return !(minimumMiB > 0 && maximumMiB <= minimumMiB);
    }
};

// One attribute check box of the information page: shown checked when the
// structure was found; the boxes of NTFS structures are hidden for FAT.
struct sAttributeBox {
    int32_t control;
    const char16_t* caption;
    bool checked;
    bool shown;
};

class CNodeDetectedDrive : public CNodeDrive {
public:
    CNodeDetectedDrive(Scanner* scanner, CNodeDevice* device, int32_t index, bool isVirtual, CNode* parent);
    ~CNodeDetectedDrive() override;

    std::u16string GetColumnText(int32_t id) override;
    std::u16string GetDetails() override;
    int32_t GetIcon() override;
    int32_t Compare(CNode* other, int32_t column) override;
    std::unique_ptr<CPropertyItem> BuildProperties() override;
    void AddPropertyPages(INodePropertySheet& sheet) override;
    void GetPageTexts(uint32_t dialogId, std::vector<std::pair<int32_t, std::u16string>>& controls) override;
    void UpdateUI(CUpdateUIBase& ui) override;
    void BuildContextMenu(INodeMenu& menu) override;
    // The information page's attribute check boxes, in control order.
    std::vector<sAttributeBox> GetAttributeBoxes();

    bool MatchesPartitionFilter(const sPartitionFilter& filter);
    // Writes the partition into the device's table. True when the entry was
    // written; false when the restore ended quietly (a cancel of kind 8:
    // the user said No, or chose no boot sector). Failures throw
    // generic_exception. Before the device is read again (a disk
    // initialised first, or the entry written) the node leaves the tree: a
    // node found without a parent afterwards is the caller's to delete.
    bool RestorePartition(sRestorePartOptions* options);

    // After the device's table was read again: whether the finding is a
    // drive of the table now, and its name (a letter whose volume is gone
    // is no longer its), read again.
    void ReadPlaceAgain();
    bool MatchesExisting() const { return m_matchesExisting; }
    // Whether a restore has something to write: a found partition (not
    // one placed by hand) that no drive of the device and no entry of its
    // table holds already. Under the kernel lock.
    bool IsRestorable();
    bool IsVirtual() const { return m_virtual; }
    uint32_t GetAttributes() const { return m_attributes; }
    uint8_t GetQuality() const { return m_quality; }
    CNodeDevice* GetDeviceNode() const { return m_deviceNode; }
    Scanner* GetScanner() const { return m_scanner; }
    static std::u16string QualityText(uint8_t quality);

private:
    bool IsNtfs();
    void LeaveTree();
    // A drive of the device, or an entry of its table, holds the volume.
    bool HeldByTable();
    // Whether the menu and the tool bar offer the restore.
    bool OffersRestore();

    bool m_matchesExisting = false;
    bool m_virtual = false;
    Scanner* m_scanner = nullptr;
    CNodeDevice* m_deviceNode = nullptr;
    int32_t m_index = -1;
    uint32_t m_attributes = 0;
    uint8_t m_quality = 0;
};
