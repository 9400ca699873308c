#pragma once
// DocumentsByExt: one entry of a documents view -- the file nodes that share
// an extension, with a file-type and an application description, shown as
// one item of a tree view and filterable with a file filter; entries below
// it, by extension, are its sub-entries. DocumentsByExtSet maps extensions
// to the entries it owns.
//
// Filtering runs on a worker (StartFilter). Each thread counts its own
// nesting of ApplyFilter, so two entries filtered at once each report once.
// A sub-entry that fails is logged and the others go on; the outermost call
// ends its progress and then passes the failure on.
#include "app/VisualingThread.h"
#include "nodes/FileFilter.h"
#include "nodes/Nodes.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class DocumentsByExt;

class DocumentsByExtSet : public CVisualingThread {
public:
    DocumentsByExtSet() = default;
    ~DocumentsByExtSet() override;

    // The entry of the extension, made when there is none.
    DocumentsByExt& Get(const std::u16string& extension);
    DocumentsByExt* Find(const std::u16string& extension) const;
    // Deletes every entry.
    void Clear();
    size_t Size() const { return m_entries.size(); }
    // In extension order.
    std::map<std::u16string, std::unique_ptr<DocumentsByExt>>& Entries() { return m_entries; }

private:
    std::map<std::u16string, std::unique_ptr<DocumentsByExt>> m_entries;
};

class DocumentsByExt : public CVisualingThread {
public:
    struct sDescription {
        std::u16string text;
        int32_t image;
    };

    DocumentsByExt();
    explicit DocumentsByExt(std::u16string extension);
    // The extension, descriptions, the documents (the same nodes) and the
    // image; no tree item, no sub-entries.
    DocumentsByExt(const DocumentsByExt& other);
    ~DocumentsByExt() override;

    // The progress and messages go to the module's visualiser when one is
    // set (null: none); the abort test answers false without one.
    static void SetModuleVisualiser(CVisualingThread* visualiser);
    bool IsAborted() override;
    void BeginProgress(int32_t minimum, int32_t maximum, bool main) override;
    void SetProgress(int32_t position, bool main) override;
    void StepProgress() override;
    void Finish(const std::u16string& text, const std::u16string& key) override;
    void SetStatus(const std::u16string& title, const std::u16string& text) override;
    void Message(int32_t level, const std::u16string& text) override;

    // "ext [n]", or "ext ['mask';deleted; found of n]" under an active filter
    // that found something.
    std::u16string GetDisplayText() const;
    void UpdateTreeItemText();
    // The entry's item as the last child of parent.
    void InsertTreeItem(HWND tree, HTREEITEM parent);
    // Filters the documents and, with a recursive filter, the sub-entries,
    // giving items to sub-entries that gain documents and taking them from
    // those that lose all. A failure is thrown after the outermost call has
    // ended its progress.
    void ApplyFilter(CFileFilter& filter);
    // A worker applying the filter; the caller owns the handle. Its result:
    // 0 done, 2 a failure reported on the entry, 1 an unknown failure.
    platform::ThreadHandle StartFilter(const CFileFilter& filter);
    static uint32_t FilterThreadProc(void* arg);
    void ClearSubEntries();

    const std::u16string& GetExtension() const { return m_extension; }
    CNodes* GetDocuments() const { return m_documents.get(); }
    DocumentsByExtSet& GetSubEntries() { return m_subEntries; }
    const CFileFilter& GetFilter() const { return m_filter; }
    HTREEITEM GetTreeItem() const { return m_item; }
    HWND GetTree() const { return m_tree; }
    const sDescription& GetFileType() const { return m_fileType; }
    const sDescription& GetApplication() const { return m_application; }
    void SetFileType(sDescription d) { m_fileType = std::move(d); }
    void SetApplication(sDescription d) { m_application = std::move(d); }
    int32_t GetImage() const { return m_image; }
    void SetImage(int32_t image) { m_image = image; }

private:
    void Filter(CFileFilter& filter, bool outermost);
    void DeleteTreeItem();
    // The item went with its parent's: this entry and those below forget it.
    void ForgetTreeItems();
    // An entry that got its item back gives one to each sub-entry whose
    // documents pass (they were filtered while it had none).
    void InsertPassingSubItems();
    int32_t PassingCount() const;
    void SetBold(bool bold);

    std::u16string m_extension;
    sDescription m_fileType{u"Unknown File Type", 12};
    sDescription m_application{u"Unknown Application", 33};
    std::unique_ptr<CNodes> m_documents;
    int32_t m_image = 0;
    HWND m_tree = nullptr;
    HTREEITEM m_item = nullptr;
    DocumentsByExtSet m_subEntries;
    CFileFilter m_filter;
};
