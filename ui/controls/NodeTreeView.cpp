/*
 * Drives a Win32 tree-view control by turning tree operations into messages to the window in
 * m_tree. A row is inserted without item data; SetItemData attaches a pointer afterwards, and
 * NodeOfItem follows that pointer from a row back to its node. A TreeItem is the control's own
 * HTREEITEM in another type, so it is valid just as long as its row exists.
 */
#include "nodes/Node.h"
#include "ui/controls/NodeWindows.h"

namespace {
HTREEITEM H(TreeItem item) { return static_cast<HTREEITEM>(item); }
} // namespace

TreeItem CNodeTreeView::InsertRoot(CNode* root)
{
    // The root is marked as having children before a child row exists, so its expand button shows
    // at once.
    TreeItem item = InsertItem(nullptr, root->GetDisplayName(), root->GetIcon(), root->GetSelectedIcon(), true, false);
    root->SetTreeItem(this, item);
    return item;
}

CNode* CNodeTreeView::NodeOfItem(HWND tree, HTREEITEM item)
{
    TVITEMW tv{};
    tv.mask = TVIF_PARAM | TVIF_HANDLE;
    tv.hItem = item;
    // A row whose data was not set yet has lParam 0 and gives null, as does a null item.
    if (!item || !TreeView_GetItem(tree, &tv) || !tv.lParam)
        return nullptr;
    return reinterpret_cast<const sTreeItemData*>(tv.lParam)->node;
}

bool CNodeTreeView::IsWindow() { return m_tree && ::IsWindow(m_tree); }

TreeItem CNodeTreeView::InsertItem(TreeItem parent, const std::u16string& text, int32_t image, int32_t selectedImage,
                                   bool hasChildren, bool sorted)
{
    std::wstring w(text.begin(), text.end());
    TVINSERTSTRUCTW ins{};
    ins.hParent = parent ? H(parent) : TVI_ROOT;
    ins.hInsertAfter = sorted ? TVI_SORT : TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_CHILDREN;
    ins.item.pszText = w.data();
    ins.item.iImage = image;
    ins.item.iSelectedImage = selectedImage;
    // Zero marks the row as having no node until SetItemData is called.
    ins.item.lParam = 0;
    ins.item.cChildren = hasChildren ? 1 : 0;
    return reinterpret_cast<TreeItem>(SendMessageW(m_tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
}

void CNodeTreeView::DeleteItem(TreeItem item) { TreeView_DeleteItem(m_tree, H(item)); }

void CNodeTreeView::SetItem(TreeItem item, const std::u16string& text, int32_t image, int32_t selectedImage)
{
    std::wstring w(text.begin(), text.end());
    TVITEMW tv{};
    // TVIF_PARAM and TVIF_CHILDREN are left out, so the row keeps its item data and its expand
    // button.
    tv.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
    tv.hItem = H(item);
    tv.pszText = w.data();
    tv.iImage = image;
    tv.iSelectedImage = selectedImage;
    SendMessageW(m_tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
}

// The pointer is stored as it is: NodeOfItem reads it as an sTreeItemData, which must live as long
// as the row refers to it.
void CNodeTreeView::SetItemData(TreeItem item, const void* data)
{
    TVITEMW tv{};
    tv.mask = TVIF_PARAM | TVIF_HANDLE;
    tv.hItem = H(item);
    tv.lParam = reinterpret_cast<LPARAM>(data);
    SendMessageW(m_tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
}

TreeItem CNodeTreeView::GetSelectedItem() { return TreeView_GetSelection(m_tree); }
// A row the program selects is neither expanded nor the one before collapsed.
void CNodeTreeView::SelectItem(TreeItem item) { TreeView_Select(m_tree, H(item), TVGN_CARET | TVSI_NOSINGLEEXPAND); }
TreeItem CNodeTreeView::GetParentItem(TreeItem item) { return TreeView_GetParent(m_tree, H(item)); }
TreeItem CNodeTreeView::GetPrevSiblingItem(TreeItem item) { return TreeView_GetPrevSibling(m_tree, H(item)); }
void CNodeTreeView::Expand(TreeItem item, bool expand)
{
    TreeView_Expand(m_tree, H(item), expand ? TVE_EXPAND : TVE_COLLAPSE);
}
void CNodeTreeView::EnsureVisible(TreeItem item) { TreeView_EnsureVisible(m_tree, H(item)); }
void CNodeTreeView::InvalidateItem(TreeItem item)
{
    RECT r{};
    if (TreeView_GetItemRect(m_tree, H(item), &r, FALSE))
        InvalidateRect(m_tree, &r, TRUE);
}
// Windows locks one window at a time, so calls do not nest: one unlock ends the lock.
void CNodeTreeView::LockUpdates(bool lock) { LockWindowUpdate(lock ? m_tree : nullptr); }
