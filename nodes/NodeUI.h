#pragma once
// What the nodes need of the windows, as small interfaces: the frame's
// command-state table, one tree control, a popup menu and a property sheet.
// The Windows program implements them over its controls; tests record them.
#include <cstdint>
#include <string>

class CNode;

// The frame's command-state table (enabling, check marks, texts, the bold
// default item) and the tool bar that shows it.
class CUpdateUIBase {
public:
    virtual ~CUpdateUIBase() = default;
    virtual void UIEnable(uint32_t command, bool enabled) = 0;
    virtual void UISetCheck(uint32_t command, int32_t check) = 0;
    virtual void UISetText(uint32_t command, const std::u16string& text) = 0;
    virtual void UISetDefault(uint32_t command, bool isDefault) = 0;
    virtual void UIUpdateToolBar(bool force) = 0;
};

// One tree control. Items are opaque handles; null is the empty item.
using TreeItem = void*;

class INodeTree {
public:
    virtual ~INodeTree() = default;
    virtual bool IsWindow() = 0;
    // A new item under parent (null: at the top), after the last child or in
    // alphabetical place.
    virtual TreeItem InsertItem(TreeItem parent, const std::u16string& text, int32_t image, int32_t selectedImage,
                                bool hasChildren, bool sorted) = 0;
    // Deletes the item with its sub-items.
    virtual void DeleteItem(TreeItem item) = 0;
    virtual void SetItem(TreeItem item, const std::u16string& text, int32_t image, int32_t selectedImage) = 0;
    virtual void SetItemData(TreeItem item, const void* data) = 0;
    virtual TreeItem GetSelectedItem() = 0;
    virtual void SelectItem(TreeItem item) = 0;
    virtual TreeItem GetParentItem(TreeItem item) = 0;
    virtual TreeItem GetPrevSiblingItem(TreeItem item) = 0;
    virtual void Expand(TreeItem item, bool expand) = 0;
    virtual void EnsureVisible(TreeItem item) = 0;
    virtual void InvalidateItem(TreeItem item) = 0;
    virtual void LockUpdates(bool lock) = 0;
};

// A popup menu that node menus fill from the top (each new item above the
// previous ones).
class INodeMenu {
public:
    virtual ~INodeMenu() = default;
    virtual void InsertItemFirst(uint32_t command, const std::u16string& text) = 0;
    virtual void InsertSeparatorFirst() = 0;
    // Inserts an empty submenu at the top and returns it for filling; the
    // menu owns it.
    virtual INodeMenu& InsertSubMenuFirst(const std::u16string& caption) = 0;
    // Shows the command's item as the default (bold) one.
    virtual void SetDefaultItem(uint32_t) {}
};

// A property sheet being built: a node adds its pages (dialog template and
// the node; the title is "General" for every node page).
class INodePropertySheet {
public:
    virtual ~INodePropertySheet() = default;
    virtual void AddPage(uint32_t dialogId, const std::u16string& title, CNode* node) = 0;
};
