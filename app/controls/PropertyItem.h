#pragma once
// CPropertyItem: one row of a property tree (name, value, description and
// flags: 1 the value is good, 2 bad, 4 the group is shown expanded). Rows own
// their children; an item with children is a group.
#include <cstdint>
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

    // Takes ownership.
    CPropertyItem* AddChild(CPropertyItem* child);
    void DeleteChildren();

    // Restores the children's expanded states from [wnd_explorer] under the
    // key (the item's own key when the given one is empty). Only the
    // expanded bit is taken: the value colours stay as the item set them.
    void LoadState(CProfile& profile, const std::u16string& key);

    bool IsGroup() const { return !m_children.empty(); }

    std::u16string m_key = u"p_def";
    std::u16string m_name;
    std::u16string m_value;
    std::u16string m_description;
    uint16_t m_flags = 0;
    void* m_treeItem = nullptr; // the row's handle in the control's tree
    void* m_treeView = nullptr;
    uint32_t m_data = 0;
    std::vector<CPropertyItem*> m_children;
};
