#pragma once
// CPropertyItem: one row of a property tree (name, value, description,
// flags 1 value good, 2 value bad, 4 group shown expanded); the rows a
// node builds for the property list. Deleting a row deletes its children.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CProfile;

class CPropertyItem {
public:
    enum : uint16_t { kGood = 1, kBad = 2, kExpanded = 4 };

    CPropertyItem(std::u16string name, std::u16string value, std::u16string description, uint16_t flags);
    ~CPropertyItem();
    CPropertyItem(const CPropertyItem&) = delete;
    CPropertyItem& operator=(const CPropertyItem&) = delete;

    // Appends a new child row and returns it (owned by this row).
    CPropertyItem* Add(std::u16string name, std::u16string value, std::u16string description = std::u16string(),
                       uint16_t flags = 0);
    // Takes a row over as the last child.
    CPropertyItem* Adopt(std::unique_ptr<CPropertyItem> child);
    CPropertyItem* AddChild(CPropertyItem* child) { return Adopt(std::unique_ptr<CPropertyItem>(child)); }
    void DeleteChildren();
    // Restores the children's expanded states stored under the key in
    // [wnd_explorer] ("4|0|4"); a non-empty key replaces the row's key first.
    // Only the expanded bit is taken: the value colours stay as the node set
    // them, whatever a stale or hostile text says.
    void LoadState(CProfile* profile, const std::u16string& key);
    void LoadState(CProfile& profile, const std::u16string& key) { LoadState(&profile, key); }
    // Stores the children's flags under the key in [wnd_explorer] ("4|0|4|",
    // each flag followed by "|"), as LoadState reads them; a non-empty key
    // replaces the row's key first. Nothing is written without a key.
    void SavePropertyGroupState(CProfile* profile, const std::u16string& key);

    size_t GetChildCount() const { return m_children.size(); }
    CPropertyItem* GetChild(size_t index) const { return index < m_children.size() ? m_children[index].get() : nullptr; }
    bool IsGroup() const { return !m_children.empty(); }
    // The children in order, for the controls that show them.
    std::vector<CPropertyItem*> ChildPointers() const;
    // The first child with this name, or null.
    CPropertyItem* Find(const std::u16string& name) const;

    std::u16string key = u"p_def";
    std::u16string name;
    std::u16string value;
    std::u16string description;
    uint16_t flags = 0;
    void* treeItem = nullptr; // the row's handle in the control's tree
    void* treeView = nullptr;
    uint32_t data = 0;

private:
    std::vector<std::unique_ptr<CPropertyItem>> m_children;
};
