#pragma once
// CNodeFile: one file of a scanned or mounted volume (a row of a folder's
// list, of a found-files group, of search results). It owns its kernel
// File and copies the file's attributes once into an sEntryInfo; its check
// mark is its membership in its parent folder's checked list.
#include "nodes/EntryInfo.h"
#include "nodes/Node.h"

#include <memory>

class File;
class CNodeFolder;

class CNodeFile : public CNode {
public:
    // parentPath: the containing folder's path when its node already holds
    // it (shared by the siblings), else null.
    CNodeFile(File* file, CNode* parent, std::shared_ptr<const std::u16string> parentPath = nullptr);
    ~CNodeFile() override;

    std::u16string GetTypeName() override;
    std::u16string GetColumnText(int32_t id) override;
    std::u16string GetStatusText() override;
    std::unique_ptr<CPropertyItem> BuildProperties() override;
    void AddPropertyPages(INodePropertySheet& sheet) override;
    void GetPageTexts(uint32_t dialogId, std::vector<std::pair<int32_t, std::u16string>>& controls) override;
    // Opens the file: the preview (or the disk image of a ".dim" file).
    void Populate(bool force) override;
    void Recover(sRecoverOptions* options) override;
    int32_t GetIcon() override { return m_image; }
    void UpdateUI(CUpdateUIBase& ui) override;
    void BuildContextMenu(INodeMenu& menu) override;
    int32_t Compare(CNode* other, int32_t column) override;
    bool MatchesFilter(const CFileFilter& filter) override;
    int32_t GetCheckState() override;
    void SetCheckState(int32_t state, bool notify) override;

    std::u16string GetPath();
    int64_t GetSize() const { return m_info.size; }
    uint64_t GetId() const { return m_info.id; }
    uint32_t GetAttributes() const { return m_info.attributes; }
    bool HasNoDrive() const { return m_info.noDrive; }
    bool IsDeleted() const { return m_info.deleted; }
    bool IsPreviewImage() const;
    // A ".dim" disk image file (any case).
    bool IsDiskImage() const;
    File* GetFile() const { return m_file; }
    const sEntryInfo& GetInfo() const { return m_info; }
    // The folder node whose checked list holds this file's mark: the parent
    // when it is exactly a folder or a found-files node, else null.
    CNodeFolder* GetMarkFolder() const;

private:
    std::u16string Compute(int32_t id);
    std::u16string StatusText() const;

    File* m_file = nullptr;
    int32_t m_image = nodeimage::kFile;
    sEntryInfo m_info;
};

// The attribute rows of file and folder property trees ("Read Only" ...
// "Deleted", "Yes" or "No").
void AddAttributeRows(CPropertyItem* group, uint32_t attributes);
// The page texts of the file and folder "General" pages (dialogs 10637 and
// 10644); the attribute boxes 810-816 get "1" when checked, "0" when not.
void AddEntryPageTexts(CNode* node, uint32_t attributes, bool boxes,
                       std::vector<std::pair<int32_t, std::u16string>>& controls);
