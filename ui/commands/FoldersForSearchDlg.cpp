/*
 * Lets the user check drives and folders in a tree and turns the checked items into the targets of
 * the search options. OnInitDialog adds the searchable drives, Fill adds a level of folders when
 * it is first needed, and Preselect checks the targets already set. m_items ties tree items to
 * folder nodes, and FolderOf tests that a node still lives before it is used. A toggled box is
 * posted to OnToggled, Spread carries it through the tree, and OnOk makes the targets from
 * CheckedItems.
 */
#include "ui/commands/FoldersForSearchDlg.h"

#include "ui/controls/KernelWait.h"
#include "nodes/DriveNames.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeFolder.h"
#include "nodes/NodeKernel.h"
#include "nodes/NodeRoot.h"
#include "nodes/SearchContext.h"
#include "ui/commands/FolderTargets.h"
#include "ui/commands/SearchCommand.h"
#include "ui/commands/CheckTreeToggle.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/WideString.h"

#include <windowsx.h>

#include <memory>
#include <mutex>
#include <vector>

using namespace foldertargets;

namespace {
constexpr int kDriveImage = nodeimage::kLocalDisk;
constexpr int kFolderImage = nodeimage::kFolder;
constexpr int kFolderSelectedImage = nodeimage::kFolder + 1;

// The folder's volume as the search's texts name it.
std::u16string VolumeOf(CNodeFolder* folder) { return drivename::TextName(folder->GetDriveNode()); }
} // namespace

// Without a root or options no dialog is shown and the answer is IDCANCEL. The dialog works on the
// caller's own options, whose targets OnOk replaces.
INT_PTR SelectFoldersForSearch(CNodeRoot* root, CSearchOptions* options)
{
    if (!root || !options)
        return IDCANCEL;
    CFoldersForSearchDlg dialog(root, options);
    return dialog.DoModal(::GetActiveWindow());
}

LRESULT CFoldersForSearchDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CFoldersForSearchDlg::OnInitDialog");
    CenterWindow();
    m_tree = GetDlgItem(IDC_FFS_TREE);
    // Switched on before the items come (see the file-signature tree).
    ::SetWindowLongW(m_tree, GWL_STYLE, ::GetWindowLongW(m_tree, GWL_STYLE) | TVS_CHECKBOXES);
    m_images = ImageList_LoadImageW(g_Module.GetResourceInstance(), MAKEINTRESOURCEW(IDB_NODE_IMAGES), 16, 0,
                                    RGB(255, 0, 255), IMAGE_BITMAP, LR_CREATEDIBSECTION);
    if (m_images)
        TreeView_SetImageList(m_tree, m_images, TVSIL_NORMAL);
    {
        // SearchableDrives and HasSubFolders assert the kernel lock, so this scope spans the whole
        // filling. The refresh comes first, so that the drives listed are those left after it.
        CKernelWait kernel;
        if (m_root->GetDriveList())
            m_root->RefreshDrives();
        for (CNodeDrive* drive : SearchableDrives(m_root)) {
            CNodeFolder* folder = drive->GetRootFolder();
            HTREEITEM item = InsertItem(TVI_ROOT, folder, drive->GetDisplayName(), 0, true,
                                        DisplayPath(drivename::TextName(drive), u"", 0));
            // This raises TVN_ITEMEXPANDING, so Fill runs within the scope above and its own
            // CKernelWait nests in this one. The drive was inserted with the children flag set;
            // without it an item that has no child items yet would not expand.
            TreeView_Expand(m_tree, item, TVE_EXPAND);
        }
    }
    ::CheckDlgButton(m_hWnd, IDC_FFS_RECURSIVE, m_options->recursive ? BST_CHECKED : BST_UNCHECKED);
    Preselect();
    if (HTREEITEM first = TreeView_GetRoot(m_tree))
        TreeView_EnsureVisible(m_tree, first);
    ShowSummary();
    return TRUE;
}

LRESULT CFoldersForSearchDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    handled = FALSE;
    if (m_tree)
        TreeView_SetImageList(m_tree, nullptr, TVSIL_NORMAL);
    if (m_images)
        ImageList_Destroy(m_images);
    m_images = nullptr;
    return 0;
}

HTREEITEM CFoldersForSearchDlg::InsertItem(HTREEITEM parent, CNodeFolder* folder, const std::u16string& text,
                                           int depth, bool children, const std::u16string& path)
{
    std::wstring wide = ToWide(text);
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent;
    // Siblings stand in alphabetical order of their text, whatever order the nodes come in; that
    // goes for the drives too.
    insert.hInsertAfter = TVI_SORT;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
    insert.item.pszText = wide.data();
    insert.item.iImage = depth == 0 ? kDriveImage : kFolderImage;
    insert.item.iSelectedImage = depth == 0 ? kDriveImage : kFolderSelectedImage;
    // Shows the expand button before any child item exists; Fill adds the children later.
    insert.item.cChildren = children ? 1 : 0;
    HTREEITEM item = TreeView_InsertItem(m_tree, &insert);
    if (item)
        m_items[item] = sItem{folder, folder ? folder->GetSerial() : 0, depth, false, path};
    return item;
}

// The stored pointer is not followed here: the node is looked up by its serial and the result
// compared with the pointer. If the node went and another took its address, the old serial does
// not lead to that one, and the answer is null.
CNodeFolder* CFoldersForSearchDlg::FolderOf(HTREEITEM item)
{
    auto it = m_items.find(item);
    if (it == m_items.end() || !it->second.folder)
        return nullptr;
    return livenodes::Find(it->second.serial) == it->second.folder ? it->second.folder : nullptr;
}

void CFoldersForSearchDlg::Fill(HTREEITEM item)
{
    auto it = m_items.find(item);
    if (it == m_items.end() || it->second.filled)
        return;
    // Set before the folder is looked up, so an item whose folder is gone stays empty and is not
    // tried again. A child is one level deeper than its item: below Docs at depth 1, Work gets
    // depth 2 and the path C:\...\Work\.
    it->second.filled = true;
    const int depth = it->second.depth + 1;
    CKernelWait kernel;
    CNodeFolder* folder = FolderOf(item);
    if (!folder)
        return;
    const std::u16string drive = VolumeOf(folder);
    for (CNodeFolder* sub : SubFolders(folder))
        InsertItem(item, sub, sub->GetDisplayName(), depth, HasSubFolders(sub),
                   DisplayPath(drive, sub->GetName(), depth));
}

bool CFoldersForSearchDlg::IsChecked(HTREEITEM item) const { return TreeView_GetCheckState(m_tree, item) == 1; }

void CFoldersForSearchDlg::SetChecked(HTREEITEM item, bool checked)
{
    TreeView_SetCheckState(m_tree, item, checked ? TRUE : FALSE);
}

// The item itself keeps its state. Only items already in the tree are reached; OnItemExpanding
// passes the state on to those added later.
void CFoldersForSearchDlg::SetBelow(HTREEITEM item, bool checked)
{
    // An explicit stack: folder trees can be deep.
    std::vector<HTREEITEM> stack;
    for (HTREEITEM c = TreeView_GetChild(m_tree, item); c; c = TreeView_GetNextSibling(m_tree, c))
        stack.push_back(c);
    while (!stack.empty()) {
        HTREEITEM t = stack.back();
        stack.pop_back();
        SetChecked(t, checked);
        for (HTREEITEM c = TreeView_GetChild(m_tree, t); c; c = TreeView_GetNextSibling(m_tree, c))
            stack.push_back(c);
    }
}

// Each target marks the very folder node it was made for, found through its
// chain of parents: a name lookup would take "Docs" for "DOCS", or a
// deleted folder for the live one of the same name.
void CFoldersForSearchDlg::Preselect()
{
    for (const auto& target : m_options->GetSearchContexts()) {
        std::vector<CNodeFolder*> chain;
        {
            CKernelWait kernel;
            chain = TargetChain(*target);
        }
        if (chain.empty())
            continue;
        HTREEITEM item = nullptr;
        for (HTREEITEM t = TreeView_GetRoot(m_tree); t && !item; t = TreeView_GetNextSibling(m_tree, t))
            if (FolderOf(t) == chain.front())
                item = t;
        // Goes down the chain level by level: for root, Docs, Work it fills the drive's item,
        // finds Docs, fills that and finds Work. Fill has to come before the search, as the child
        // items may not exist yet. A level without a match leaves item null and the target
        // unmarked.
        for (size_t level = 1; item && level < chain.size(); ++level) {
            Fill(item);
            HTREEITEM next = nullptr;
            for (HTREEITEM c = TreeView_GetChild(m_tree, item); c && !next; c = TreeView_GetNextSibling(m_tree, c))
                if (FolderOf(c) == chain[level])
                    next = c;
            item = next;
        }
        if (!item)
            continue;
        // Opens the items above this one. They are filled by now, so OnItemExpanding returns early
        // and leaves their boxes alone.
        TreeView_EnsureVisible(m_tree, item);
        SetChecked(item, true);
        SetBelow(item, true);
    }
}

// On the first opening the new children take their parent's state; later openings return early, so
// boxes changed since then are kept. FALSE lets the tree go on expanding.
LRESULT CFoldersForSearchDlg::OnItemExpanding(int, LPNMHDR header, BOOL&)
{
    HandlerCheckpoint("CFoldersForSearchDlg::OnItemExpanding");
    const auto* view = reinterpret_cast<const NMTREEVIEWW*>(header);
    HTREEITEM item = view->itemNew.hItem;
    auto it = m_items.find(item);
    if (it == m_items.end() || it->second.filled)
        return FALSE;
    Fill(item);
    SetBelow(item, IsChecked(item));
    return FALSE;
}

// The box is switched only after this notification, so Spread has to wait for the posted message
// to read the new state.
LRESULT CFoldersForSearchDlg::OnTreeClick(int, LPNMHDR, BOOL&)
{
    HandlerCheckpoint("CFoldersForSearchDlg::OnTreeClick");
    // Only a click on the check box itself toggles.
    if (HTREEITEM item = ClickedCheckBoxItem(m_tree))
        PostMessage(kMsgToggled, reinterpret_cast<WPARAM>(item));
    return 0;
}

LRESULT CFoldersForSearchDlg::OnTreeKey(int, LPNMHDR header, BOOL&)
{
    HandlerCheckpoint("CFoldersForSearchDlg::OnTreeKey");
    if (HTREEITEM item = SpaceToggledItem(m_tree, header))
        PostMessage(kMsgToggled, reinterpret_cast<WPARAM>(item));
    return 0;
}

LRESULT CFoldersForSearchDlg::OnToggled(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CFoldersForSearchDlg::OnToggled");
    auto* item = reinterpret_cast<HTREEITEM>(wParam);
    if (item && m_items.count(item))
        Spread(item);
    return 0;
}

void CFoldersForSearchDlg::Spread(HTREEITEM item)
{
    ::LockWindowUpdate(m_hWnd);
    if (Recursive()) {
        SetBelow(item, IsChecked(item));
        for (HTREEITEM up = TreeView_GetParent(m_tree, item); up; up = TreeView_GetParent(m_tree, up))
            SetChecked(up, false);
    }
    ::LockWindowUpdate(nullptr);
    ShowSummary();
}

std::vector<HTREEITEM> CFoldersForSearchDlg::CheckedItems() const
{
    // Tree order; with "Recursive" on, what lies below a checked item is
    // part of it and not listed again.
    const bool recursive = Recursive();
    std::vector<HTREEITEM> checked;
    std::vector<HTREEITEM> stack;
    auto pushChildren = [&](HTREEITEM parent) {
        std::vector<HTREEITEM> level;
        for (HTREEITEM c = parent ? TreeView_GetChild(m_tree, parent) : TreeView_GetRoot(m_tree); c;
             c = TreeView_GetNextSibling(m_tree, c))
            level.push_back(c);
        // Pushed in reverse, so that the first sibling is popped first: with C: and D: at the top
        // the stack holds D:, C:, and C: comes out with what lies below it before D: does.
        stack.insert(stack.end(), level.rbegin(), level.rend());
    };
    pushChildren(nullptr);
    while (!stack.empty()) {
        HTREEITEM item = stack.back();
        stack.pop_back();
        const bool isChecked = IsChecked(item);
        if (isChecked)
            checked.push_back(item);
        if (!recursive || !isChecked)
            pushChildren(item);
    }
    return checked;
}

// Each path is followed by a semicolon and a space, the last one too.
void CFoldersForSearchDlg::ShowSummary()
{
    std::u16string text;
    for (HTREEITEM item : CheckedItems()) {
        auto it = m_items.find(item);
        if (it != m_items.end())
            text += it->second.path + u"; ";
    }
    ::SetDlgItemTextW(m_hWnd, IDC_FFS_SUMMARY, ToWide(text).c_str());
}

LRESULT CFoldersForSearchDlg::OnOk(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CFoldersForSearchDlg::OnOk");
    // The new targets are made first: a folder that cannot give one leaves
    // the dialog open and the old targets as they were.
    std::vector<std::unique_ptr<SearchContext>> targets;
    for (HTREEITEM item : CheckedItems())
        if (CNodeFolder* folder = FolderOf(item))
            if (SearchContext* context = folder->GetSearchContext())
                targets.emplace_back(context);
    m_options->ClearSearchContexts();
    for (auto& target : targets)
        m_options->AddSearchContext(std::move(target));
    EndDialog(IDOK);
    return 0;
}

LRESULT CFoldersForSearchDlg::OnCancel(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CFoldersForSearchDlg::OnCancel");
    EndDialog(IDCANCEL);
    return 0;
}

// Clears the boxes whatever Recursive says, so the summary can be emptied without asking
// CheckedItems. Items added later take the cleared state of their parent.
LRESULT CFoldersForSearchDlg::OnClearAll(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CFoldersForSearchDlg::OnClearAll");
    for (HTREEITEM t = TreeView_GetRoot(m_tree); t; t = TreeView_GetNextSibling(m_tree, t)) {
        SetChecked(t, false);
        SetBelow(t, false);
    }
    ::SetDlgItemTextW(m_hWnd, IDC_FFS_SUMMARY, L"");
    return 0;
}
