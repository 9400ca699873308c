/*
 * Shows signature types as a two-level tree of check boxes and edits a 64-bit mask with one bit
 * per type. OnInitDialog builds the groups and their types, and records in m_types which bit each
 * type item stands for. From then on the check boxes hold the state, and OnOk gathers the bits
 * again through CheckedMask. A click or key only posts kMsgToggled; OnToggled then brings group
 * and types into line and renews the summary.
 */
#include "ui/commands/FileSignaturesDlg.h"

#include "ui/commands/CheckTreeToggle.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/WideString.h"
#include "kernel/base/FileSignatureTypes.h"
#include "nodes/NodeImages.h"
#include "nodes/SignatureList.h"

#include <windowsx.h>

namespace {

std::wstring Wide(const CKString& s)
{
    return std::wstring(s.GetBuffer() ? reinterpret_cast<const wchar_t*>(s.GetBuffer()) : L"", s.GetLength());
}

// The macro gives -1 for an item without a state image, so the test is for exactly 1, not for
// non-zero.
bool IsChecked(HWND tree, HTREEITEM item)
{
    return TreeView_GetCheckState(tree, item) == 1;
}

// Setting the state from code brings neither NM_CLICK nor TVN_KEYDOWN, so it posts no kMsgToggled
// and cannot loop back into OnToggled.
void SetChecked(HWND tree, HTREEITEM item, bool checked)
{
    TreeView_SetCheckState(tree, item, checked ? TRUE : FALSE);
}

} // namespace

INT_PTR SelectFileSignatures(uint64_t* mask)
{
    if (!mask)
        return IDCANCEL;
    // The dialog edits its own copy. It is a member of the dialog object, so GetMask still answers
    // after DoModal has returned and the window is gone.
    CFileSignaturesDlg dialog(*mask);
    const INT_PTR result = dialog.DoModal(::GetActiveWindow());
    if (result == IDOK)
        *mask = dialog.GetMask();
    return result;
}

LRESULT CFileSignaturesDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CFileSignaturesDlg::OnInitDialog");
    CenterWindow();
    m_tree = GetDlgItem(IDC_SIG_TREE);
    // The check boxes are switched on here, before the items come: given in
    // the template, the tree makes its check images only later and drops the
    // states set meanwhile.
    ::SetWindowLongW(m_tree, GWL_STYLE, ::GetWindowLongW(m_tree, GWL_STYLE) | TVS_CHECKBOXES);
    m_images = ImageList_LoadImageW(g_Module.GetResourceInstance(), MAKEINTRESOURCEW(IDB_NODE_IMAGES), 16, 0,
                                    RGB(255, 0, 255), IMAGE_BITMAP, LR_CREATEDIBSECTION);
    if (m_images)
        TreeView_SetImageList(m_tree, m_images, TVSIL_NORMAL);
    m_types.clear();
    // Groups are asked for by number until one comes back with an empty mask. That marks the end,
    // so a group without types would hide those after it.
    for (uint8_t group = 0;; ++group) {
        CKString name;
        const uint64_t groupMask = GetFileSignatureGroup(group, &name);
        if (groupMask == 0)
            break;
        std::wstring groupText = Wide(name);
        TVINSERTSTRUCTW insert{};
        insert.hParent = TVI_ROOT;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
        insert.item.pszText = groupText.data();
        insert.item.iImage = nodeimage::kFolder;
        insert.item.iSelectedImage = nodeimage::kFolder + 1;
        insert.item.cChildren = 1;
        HTREEITEM groupItem = TreeView_InsertItem(m_tree, &insert);
        bool any = false;
        // Bits 0 to 62 are tried; bit 63 gets no item. A group mask of 5 gives the items of bits 0
        // and 2.
        for (uint32_t bit = 0; bit < 63; ++bit) {
            const uint64_t typeBit = uint64_t{1} << bit;
            if (!(groupMask & typeBit))
                continue;
            std::wstring text = Wide(GetFileSignatureText(typeBit, SignatureText::DescriptionWithMasks));
            TVINSERTSTRUCTW child{};
            child.hParent = groupItem;
            child.hInsertAfter = TVI_LAST;
            child.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
            child.item.pszText = text.data();
            child.item.iImage = nodeimage::kFile;
            child.item.iSelectedImage = nodeimage::kFile;
            HTREEITEM item = TreeView_InsertItem(m_tree, &child);
            // Only type items enter the map, so a checked group adds no bit of its own.
            m_types[item] = typeBit;
            SetChecked(m_tree, item, (m_mask & typeBit) != 0);
            any = any || (m_mask & typeBit) != 0;
        }
        SetChecked(m_tree, groupItem, any);
        TreeView_Expand(m_tree, groupItem, TVE_EXPAND);
    }
    if (HTREEITEM first = TreeView_GetRoot(m_tree))
        TreeView_EnsureVisible(m_tree, first);
    LayOut();
    ShowSummary();
    return TRUE;
}

// handled stays FALSE so that WM_DESTROY is passed on. The tree does not own its image list: the
// list is taken off the tree first and then destroyed here.
LRESULT CFileSignaturesDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    handled = FALSE;
    if (m_tree)
        TreeView_SetImageList(m_tree, nullptr, TVSIL_NORMAL);
    if (m_images)
        ImageList_Destroy(m_images);
    m_images = nullptr;
    return 0;
}

LRESULT CFileSignaturesDlg::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CFileSignaturesDlg::OnSize");
    LayOut();
    return 0;
}

// Stacks the buttons down the right edge and gives the rest to the tree and the summary. With a
// client area of 400 by 300 and buttons of 75 by 23, the buttons start at x 315 and y 10, 38, 81
// and 109; the tree reaches from 10 to 305 across and down to 245, and the summary starts at 247,
// 43 high.
void CFileSignaturesDlg::LayOut()
{
    // A WM_SIZE may come before OnInitDialog has set the tree.
    if (!m_tree)
        return;
    const CRect c = GetClientRect();
    int y = 10;
    int left = c.right;
    const int ids[] = {IDOK, IDCANCEL, IDC_SIG_SELECT_ALL, IDC_SIG_CLEAR_ALL};
    const int gaps[] = {0, 5, 20, 5};
    for (size_t i = 0; i < 4; ++i) {
        HWND button = GetDlgItem(ids[i]);
        const CRect r = CWindow(button).GetWindowRect();
        y += gaps[i];
        ::SetWindowPos(button, nullptr, c.right - 10 - r.Width(), y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        left = std::min(left, static_cast<int>(c.right - 10 - r.Width()));
        y += r.Height();
    }
    const CRect tree(10, 10, left - 10, c.bottom - 55);
    ::MoveWindow(m_tree, tree.left, tree.top, tree.Width(), tree.Height(), TRUE);
    ::MoveWindow(GetDlgItem(IDC_SIG_SUMMARY), tree.left, tree.bottom + 2, tree.Width(), c.bottom - 10 - tree.bottom - 2,
                 TRUE);
}

// Rebuilds the mask from the boxes alone: a bit of the initial mask that got no item is not in the
// result.
uint64_t CFileSignaturesDlg::CheckedMask() const
{
    uint64_t mask = 0;
    for (const auto& [item, bit] : m_types)
        if (IsChecked(m_tree, item))
            mask |= bit;
    return mask;
}

void CFileSignaturesDlg::ShowSummary()
{
    ::SetDlgItemTextW(m_hWnd, IDC_SIG_SUMMARY, ToWide(FormatSignatureList(CheckedMask(), kSummaryLength)).c_str());
}

// NM_CLICK arrives before the tree has switched the box, so the work is posted and OnToggled reads
// the new state.
LRESULT CFileSignaturesDlg::OnTreeClick(int, LPNMHDR, BOOL&)
{
    HandlerCheckpoint("CFileSignaturesDlg::OnTreeClick");
    // Only a click on the check box itself toggles.
    if (HTREEITEM item = ClickedCheckBoxItem(m_tree))
        PostMessage(kMsgToggled, reinterpret_cast<WPARAM>(item));
    return 0;
}

LRESULT CFileSignaturesDlg::OnTreeKey(int, LPNMHDR header, BOOL&)
{
    HandlerCheckpoint("CFileSignaturesDlg::OnTreeKey");
    if (HTREEITEM item = SpaceToggledItem(m_tree, header))
        PostMessage(kMsgToggled, reinterpret_cast<WPARAM>(item));
    return 0;
}

// After the tree has toggled the item's own box: its group or its types follow.
LRESULT CFileSignaturesDlg::OnToggled(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CFileSignaturesDlg::OnToggled");
    auto* item = reinterpret_cast<HTREEITEM>(wParam);
    if (!item)
        return 0;
    ::LockWindowUpdate(m_hWnd);
    const bool checked = IsChecked(m_tree, item);
    // An item with children is a group and passes its state down. A type looks at its siblings
    // instead: with two types checked, unchecking one leaves the group checked, and unchecking the
    // other clears it.
    if (HTREEITEM child = TreeView_GetChild(m_tree, item)) {
        for (; child; child = TreeView_GetNextSibling(m_tree, child))
            SetChecked(m_tree, child, checked);
    } else if (HTREEITEM group = TreeView_GetParent(m_tree, item)) {
        bool any = checked;
        for (HTREEITEM t = TreeView_GetChild(m_tree, group); t && !any; t = TreeView_GetNextSibling(m_tree, t))
            any = IsChecked(m_tree, t);
        SetChecked(m_tree, group, any);
    }
    ::LockWindowUpdate(nullptr);
    ShowSummary();
    return 0;
}

void CFileSignaturesDlg::SetAll(bool checked)
{
    for (HTREEITEM group = TreeView_GetRoot(m_tree); group; group = TreeView_GetNextSibling(m_tree, group)) {
        SetChecked(m_tree, group, checked);
        for (HTREEITEM t = TreeView_GetChild(m_tree, group); t; t = TreeView_GetNextSibling(m_tree, t))
            SetChecked(m_tree, t, checked);
    }
    ShowSummary();
}

LRESULT CFileSignaturesDlg::OnSelectAll(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CFileSignaturesDlg::OnSelectAll");
    SetAll(true);
    return 0;
}

LRESULT CFileSignaturesDlg::OnClearAll(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CFileSignaturesDlg::OnClearAll");
    SetAll(false);
    return 0;
}

LRESULT CFileSignaturesDlg::OnOk(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CFileSignaturesDlg::OnOk");
    m_mask = CheckedMask();
    EndDialog(IDOK);
    return 0;
}

LRESULT CFileSignaturesDlg::OnCancel(WORD, WORD, HWND, BOOL&)
{
    EndDialog(IDCANCEL);
    return 0;
}
