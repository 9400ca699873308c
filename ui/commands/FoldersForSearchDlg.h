#pragma once
// CFoldersForSearchDlg, "Select Drives or Folders for search": the drives
// and found partitions whose file trees have been read, with their folders,
// as a tree with check boxes. OK makes the checked items the option set's
// targets; "Recursive search in subdirectories" spreads a check to the
// items below and takes them off the target list.
#include "framework/DialogImpl.h"
#include "ui/commands/CommandsResource.h"

#include <commctrl.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class CNodeFolder;
class CNodeRoot;
class CSearchOptions;

// Runs the dialog over the active window: 1 OK (the targets replaced), 2
// Cancel (also at once without root or option set).
INT_PTR SelectFoldersForSearch(CNodeRoot* root, CSearchOptions* options);

class CFoldersForSearchDlg : public CDialogImpl<CFoldersForSearchDlg> {
public:
    enum { IDD = IDD_FOLDERS_FOR_SEARCH };

    CFoldersForSearchDlg(CNodeRoot* root, CSearchOptions* options) : m_root(root), m_options(options) {}

    BEGIN_MSG_MAP(CFoldersForSearchDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        COMMAND_ID_HANDLER(IDOK, OnOk)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
        COMMAND_ID_HANDLER(IDC_FFS_CLEAR_ALL, OnClearAll)
        NOTIFY_HANDLER(IDC_FFS_TREE, TVN_ITEMEXPANDINGW, OnItemExpanding)
        NOTIFY_HANDLER(IDC_FFS_TREE, NM_CLICK, OnTreeClick)
        NOTIFY_HANDLER(IDC_FFS_TREE, TVN_KEYDOWN, OnTreeKey)
        MESSAGE_HANDLER(kMsgToggled, OnToggled)
    END_MSG_MAP()

private:
    // Posted after the tree toggled an item's box: wParam the item.
    static constexpr UINT kMsgToggled = WM_APP + 0x42;

    struct sItem {
        CNodeFolder* folder = nullptr;
        uint64_t serial = 0;
        int depth = 0;
        bool filled = false;
        std::u16string path; // as the summary shows it
    };

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnOk(WORD, WORD, HWND, BOOL&);
    LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
    LRESULT OnClearAll(WORD, WORD, HWND, BOOL&);
    LRESULT OnItemExpanding(int, LPNMHDR, BOOL&);
    LRESULT OnTreeClick(int, LPNMHDR, BOOL&);
    LRESULT OnTreeKey(int, LPNMHDR, BOOL&);
    LRESULT OnToggled(UINT, WPARAM, LPARAM, BOOL&);

    HTREEITEM InsertItem(HTREEITEM parent, CNodeFolder* folder, const std::u16string& text, int depth, bool children,
                         const std::u16string& path);
    // The item's folder node, null when it is gone.
    CNodeFolder* FolderOf(HTREEITEM item);
    void Fill(HTREEITEM item);
    void Preselect();
    // The item's box was toggled: its state spreads as the "Recursive"
    // box says.
    void Spread(HTREEITEM item);
    void SetBelow(HTREEITEM item, bool checked);
    bool IsChecked(HTREEITEM item) const;
    void SetChecked(HTREEITEM item, bool checked);
    // Checked items in tree order, without those a recursive one covers.
    std::vector<HTREEITEM> CheckedItems() const;
    void ShowSummary();
    bool Recursive() const { return ::IsDlgButtonChecked(m_hWnd, IDC_FFS_RECURSIVE) == BST_CHECKED; }

    HIMAGELIST m_images = nullptr;
    HWND m_tree = nullptr;
    CNodeRoot* m_root;
    CSearchOptions* m_options;
    std::unordered_map<HTREEITEM, sItem> m_items;
};
