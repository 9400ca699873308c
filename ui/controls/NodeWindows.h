#pragma once
// The node interfaces over real windows (Windows only): a tree-view control
// as the node tree, a popup menu, and a property sheet whose node pages are
// built from in-memory dialog templates with the program's control ids.
#include "nodes/NodeUI.h"

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <vector>

class CNode;

class CNodeTreeView : public INodeTree {
public:
    explicit CNodeTreeView(HWND tree) : m_tree(tree) {}
    HWND GetHwnd() const { return m_tree; }
    // For a tree control that makes its window after this object.
    void Attach(HWND tree) { m_tree = tree; }
    // The root node's item at the top of the tree.
    TreeItem InsertRoot(CNode* root);
    // The node of an item (its item data), or null.
    static CNode* NodeOfItem(HWND tree, HTREEITEM item);

    bool IsWindow() override;
    TreeItem InsertItem(TreeItem parent, const std::u16string& text, int32_t image, int32_t selectedImage,
                        bool hasChildren, bool sorted) override;
    void DeleteItem(TreeItem item) override;
    void SetItem(TreeItem item, const std::u16string& text, int32_t image, int32_t selectedImage) override;
    void SetItemData(TreeItem item, const void* data) override;
    TreeItem GetSelectedItem() override;
    void SelectItem(TreeItem item) override;
    TreeItem GetParentItem(TreeItem item) override;
    TreeItem GetPrevSiblingItem(TreeItem item) override;
    void Expand(TreeItem item, bool expand) override;
    void EnsureVisible(TreeItem item) override;
    void InvalidateItem(TreeItem item) override;
    void LockUpdates(bool lock) override;

private:
    HWND m_tree;
};

class CNodePopupMenu : public INodeMenu {
public:
    // Wraps a menu the caller owns (or a new popup menu with null).
    explicit CNodePopupMenu(HMENU menu = nullptr);
    ~CNodePopupMenu() override;
    HMENU GetHandle() const { return m_menu; }
    void InsertItemFirst(uint32_t command, const std::u16string& text) override;
    void InsertSeparatorFirst() override;
    INodeMenu& InsertSubMenuFirst(const std::u16string& caption) override;
    void SetDefaultItem(uint32_t command) override;

private:
    HMENU m_menu;
    bool m_owned;
    std::vector<std::unique_ptr<CNodePopupMenu>> m_subs; // their menus belong to m_menu
};

// Collects node pages; Create makes the sheet (modeless when asked).
class CScanFilterPage;

class CNodePropertySheet : public INodePropertySheet {
public:
    CNodePropertySheet();
    ~CNodePropertySheet() override;
    void AddPage(uint32_t dialogId, const std::u16string& title, CNode* node) override;
    size_t GetPageCount() const { return m_pages.size() + m_filterPages.size(); }
    // The sheet window (modeless) or the dialog result (modal).
    INT_PTR Create(HWND owner, const std::u16string& caption, bool modeless);
    // The pages for another sheet to show; this object keeps what the
    // pages read and must outlive that sheet.
    std::vector<HPROPSHEETPAGE> TakePages();

    struct sPage; // one page: dialog id, node, title, template

private:
    std::vector<std::unique_ptr<sPage>> m_pages;
    std::vector<std::unique_ptr<CScanFilterPage>> m_filterPages;
    std::vector<HPROPSHEETPAGE> m_handles;
    std::u16string m_caption;
};
