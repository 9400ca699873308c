// The node tree in a real tree-view control, real popup menus and property
// pages, over the node tests' machine.
#include "tests/nodes/NodeTestEnv.h"
#include "ui/controls/NodeWindows.h"

#include <set>

using namespace nodetest;

namespace {
// Global because the window procedure that fills it has no access to the fixture. Tests clear it
// just before the action they want to observe.
std::vector<CNode*> g_selected; // nodes the tree reported as newly selected

// A tree-view reports selection changes to its parent window through WM_NOTIFY, so the parent is
// where they can be recorded. The item's lParam carries the sTreeItemData that leads back to the
// node.
LRESULT CALLBACK ParentProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NOTIFY) {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr->code == TVN_SELCHANGEDW) {
            const auto* tv = reinterpret_cast<const NMTREEVIEWW*>(lParam);
            const auto* data = reinterpret_cast<const sTreeItemData*>(tv->itemNew.lParam);
            // An item without data, or a selection that became empty, is recorded as null instead
            // of being dropped.
            g_selected.push_back(data ? data->node : nullptr);
        }
    }
    return DefWindowProcW(wnd, message, wParam, lParam);
}

// Registers the window class on the first call only, since a second registration of the same name
// fails. The common controls are initialised there too, so the tree and list classes exist before
// a test creates such a window.
HWND MakeParent()
{
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = ParentProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"NodeTreeTestParent";
        RegisterClassW(&wc);
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&icc);
        registered = true;
    }
    return CreateWindowW(L"NodeTreeTestParent", L"Nodes", WS_OVERLAPPEDWINDOW, 0, 0, 400, 500, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

bool Expanded(HWND tree, TreeItem item)
{
    return (TreeView_GetItemState(tree, static_cast<HTREEITEM>(item), TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
}

// Flattens a menu into text that can be compared with FakeMenu's lines. An item "Open" with id 5
// becomes "Open:5", a separator "-", and a submenu "More" holding items A (1) and B (2) becomes
// "More>[A:1|B:2]".
std::vector<std::string> MenuLines(HMENU menu)
{
    std::vector<std::string> out;
    const int n = GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) {
        wchar_t text[128] = {};
        // Set up anew for each item, because GetMenuItemInfoW overwrites cch with the length of
        // the text it found.
        MENUITEMINFOW mi{};
        mi.cbSize = sizeof mi;
        mi.fMask = MIIM_ID | MIIM_STRING | MIIM_FTYPE | MIIM_SUBMENU;
        mi.dwTypeData = text;
        mi.cch = 127;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &mi);
        std::string t;
        for (wchar_t* c = text; *c; ++c)
            t += static_cast<char>(*c);
        if (mi.fType & MFT_SEPARATOR) {
            out.push_back("-");
        } else if (mi.hSubMenu) {
            std::string s = t + ">[";
            // Recursion handles submenus at any depth; the nested lines are joined with a bar,
            // which is left out before the first.
            const auto sub = MenuLines(mi.hSubMenu);
            for (size_t k = 0; k < sub.size(); ++k)
                s += (k ? "|" : "") + sub[k];
            out.push_back(s + "]");
        } else {
            out.push_back(t + ":" + std::to_string(mi.wID));
        }
    }
    return out;
}

// Reads at most 254 characters, as the count passed includes the terminator. A missing control
// gives an empty string.
std::string DlgText(HWND page, int id)
{
    wchar_t text[256] = {};
    GetDlgItemTextW(page, id, text, 255);
    std::string out;
    for (wchar_t* c = text; *c; ++c)
        out += static_cast<char>(*c);
    return out;
}
// The caption of a property sheet's page on its tab.
std::string TabText(HWND sheet, int index)
{
    wchar_t text[256] = {};
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 255;
    // An index without a tab yields an empty string, so the caller's comparison fails with a
    // readable message.
    if (!TabCtrl_GetItem(PropSheet_GetTabControl(sheet), index, &item))
        return std::string();
    std::string out;
    for (wchar_t* c = text; *c; ++c)
        out += static_cast<char>(*c);
    return out;
}
} // namespace

class NodeWindowsTest : public NodeTreeTest {
protected:
    // The base fixture builds the nodes first. They then drop the item handles of the recording
    // tree, which mean nothing to the real control, before the root and its children are inserted
    // here. Selections reported during this filling are cleared, so each test starts with an empty
    // record.
    void SetUp() override
    {
        NodeTreeTest::SetUp();
        parent = MakeParent();
        treeWnd = CreateWindowExW(0, WC_TREEVIEWW, L"", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT, 0,
                                  0, 380, 460, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
        view = std::make_unique<CNodeTreeView>(treeWnd);
        // The tree of the base fixture is a recording one: hang the nodes into the real tree.
        ForgetItems(root.get());
        view->InsertRoot(root.get());
        root->InsertChildItems();
        g_selected.clear();
    }
    // Nodes drop their handles before the window goes, since destroying the parent also destroys
    // the child tree and its items. The base teardown comes last because root is still needed
    // here.
    void TearDown() override
    {
        ForgetItems(root.get());
        DestroyWindow(parent);
        NodeTreeTest::TearDown();
    }
    // Walks the whole loaded subtree and clears both values kept by SetTreeItem. Any handle left
    // behind would look like an item that already exists.
    static void ForgetItems(CNode* n)
    {
        n->SetTreeItem(nullptr, nullptr);
        for (int32_t i = 0; i < n->GetChildCount(); ++i)
            ForgetItems(n->GetChild(i));
    }
    // Finds a child by position among those whose file system column is not "Unallocated". For
    // children Unallocated, A, Unallocated, B, index 0 gives A and index 1 gives B. The counter
    // moves only for used children, because && skips the k++ for the others. Null if there are too
    // few.
    CNode* UsedChild(CNode* n, int index)
    {
        int k = 0;
        for (int32_t i = 0; i < n->GetChildCount(); ++i)
            if (Col(n->GetChild(i), nodecolumn::kFileSystem) != "Unallocated" && k++ == index)
                return n->GetChild(i);
        return nullptr;
    }

    HWND parent = nullptr;
    HWND treeWnd = nullptr;
    std::unique_ptr<CNodeTreeView> view;
};

// Checks the initial expansion state made by SetUp: root, device list and disks 0 to 3 are open,
// while a device with icon 3 stays closed.
TEST_F(NodeWindowsTest, HardDisksExpandedTheCdCollapsed)
{
    EXPECT_TRUE(Expanded(treeWnd, root->GetTreeItem()));
    EXPECT_TRUE(Expanded(treeWnd, Devices()->GetTreeItem()));
    for (int n = 0; n <= 3; ++n)
        EXPECT_TRUE(Expanded(treeWnd, Disk(n)->GetTreeItem())) << n;
    for (int32_t i = 0; i < Devices()->GetChildCount(); ++i) {
        CNode* d = Devices()->GetChild(i);
        if (d->GetIcon() == 3) {
            EXPECT_FALSE(Expanded(treeWnd, d->GetTreeItem()));
        }
    }
    // The way back from an item to its node must lead to the node that owns the item.
    EXPECT_EQ(CNodeTreeView::NodeOfItem(treeWnd, static_cast<HTREEITEM>(Disk(0)->GetTreeItem())), Disk(0));
}

// Starts from a tree that holds only the root item and inserts a drive deep below it. The items in
// between have to be created on the way.
TEST_F(NodeWindowsTest, ADeepNodesInsertInsertsItsAncestors)
{
    CNode* drive = UsedChild(UsedChild(Disk(0), 2), 0)->GetChild(0);
    // Must accompany the emptying of the control: the nodes would otherwise keep handles of
    // deleted items and take their ancestors for inserted.
    ForgetItems(root.get());
    TreeView_DeleteAllItems(treeWnd);
    view->InsertRoot(root.get());
    TreeItem item = drive->GetParent()->InsertChildItem(drive, false);
    ASSERT_NE(item, nullptr);
    int depth = 0;
    for (HTREEITEM i = static_cast<HTREEITEM>(item); TreeView_GetParent(treeWnd, i); i = TreeView_GetParent(treeWnd, i))
        ++depth;
    // Counts the ancestors of the drive's item: logical partition, extended partition, disk,
    // device list and root make 5.
    EXPECT_EQ(depth, 5);
    EXPECT_EQ(CNodeTreeView::NodeOfItem(treeWnd, static_cast<HTREEITEM>(item)), drive);
}

// Repopulating a disk removes the items below it, among them the selected one. A tree-view that
// loses its selected item picks another by itself, so the test demands that each reported
// selection is the disk.
TEST_F(NodeWindowsTest, ForcedPopulateWithALogicalSelectedSelectsOnlyTheDevice)
{
    CNodeDevice* disk = Disk(0);
    CNode* logical = UsedChild(UsedChild(disk, 2), 1);
    TreeView_SelectItem(treeWnd, static_cast<HTREEITEM>(logical->GetTreeItem()));
    // Drops the report caused by selecting the logical partition just above.
    g_selected.clear();
    disk->Populate(true);
    EXPECT_EQ(TreeView_GetSelection(treeWnd), disk->GetTreeItem());
    // Without this the loop below would pass even if no selection had been reported at all.
    ASSERT_FALSE(g_selected.empty());
    for (CNode* n : g_selected)
        EXPECT_EQ(n, disk) << "an old node was selected meanwhile";
}

// Builds each node's menu twice, once as a real Windows menu and once in the recorder, and expects
// the same lines. This shows that the recorder used by other tests matches a real menu in texts,
// ids, separators and nesting.
TEST_F(NodeWindowsTest, ContextMenusInARealMenu)
{
    for (CNode* n : std::vector<CNode*>{root.get(), Disk(0), UsedChild(Disk(0), 2), UsedChild(Disk(0), 1)->GetChild(0)}) {
        CNodePopupMenu real;
        n->BuildContextMenu(real);
        FakeMenu recorded;
        n->BuildContextMenu(recorded);
        EXPECT_EQ(MenuLines(real.GetHandle()), recorded.Lines()) << Col(n, nodecolumn::kName);
    }
}

TEST_F(NodeWindowsTest, PropertyPagesShowTheNodesTexts)
{
    CNodePropertySheet sheet;
    Disk(0)->AddPropertyPages(sheet);
    ASSERT_EQ(sheet.GetPageCount(), 2u);
    HWND wnd = reinterpret_cast<HWND>(sheet.Create(parent, u"Properties", true));
    ASSERT_NE(wnd, nullptr);
    HWND general = PropSheet_IndexToHwnd(wnd, 0);
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(TabText(wnd, 0), "General");
    EXPECT_EQ(TabText(wnd, 1), "Volumes");
    EXPECT_EQ(DlgText(general, 1066), Col(Disk(0), nodecolumn::kName));
    EXPECT_EQ(DlgText(general, 1067), "Hard Disk");
    EXPECT_EQ(DlgText(general, 1120), "Ready");
    // The node's image beside its name.
    EXPECT_NE(SendDlgItemMessageW(general, 1065, STM_GETICON, 0, 0), 0);
    // The usage bar: the unallocated share of the disk, in whole percent.
    {
        Device* device = static_cast<CNodeDevice*>(Disk(0))->GetDevice();
        const uint64_t total = static_cast<uint64_t>(device->GetTotalSize());
        ASSERT_GT(total, 0u);
        // Integer division rounds down: 1 unallocated part of 3 shows as 33%. The check for a
        // total above 0 has to come first, as it is the divisor.
        EXPECT_EQ(DlgText(general, 1162),
                  "Unallocated: " + std::to_string(device->GetUnallocatedSize() * 100 / total) + "%");
    }
    // A property sheet creates a page's window when the page is first shown, so the second page
    // has to be selected before its handle is asked for.
    PropSheet_SetCurSel(wnd, nullptr, 1);
    HWND volumes = PropSheet_IndexToHwnd(wnd, 1);
    ASSERT_NE(volumes, nullptr);
    EXPECT_EQ(DlgText(volumes, 1066), Col(Disk(0), nodecolumn::kPlainName));
    EXPECT_EQ(ListView_GetItemCount(GetDlgItem(volumes, 1146)), 4);
    DestroyWindow(wnd);

    CNodePropertySheet driveSheet;
    CNode* drive = UsedChild(Disk(0), 1)->GetChild(0);
    drive->AddPropertyPages(driveSheet);
    HWND dw = reinterpret_cast<HWND>(driveSheet.Create(parent, u"Properties", true));
    HWND page = PropSheet_IndexToHwnd(dw, 0);
    EXPECT_EQ(DlgText(page, 1118), "Drive D:");
    EXPECT_EQ(DlgText(page, 1115), "FAT32");
    {
        Drive* volume = static_cast<CNodeDrive*>(drive)->GetDrive();
        ASSERT_GT(volume->GetTotalSize(), 0u);
        const uint64_t percent = volume->GetUsedSpace() * 100 / volume->GetTotalSize();
        // Keeps the comparison below from being satisfied by a bar that merely shows 0%.
        EXPECT_GT(percent, 0u) << "the volume holds files";
        EXPECT_EQ(DlgText(page, 1162), "In Use: " + std::to_string(percent) + "%");
    }
    DestroyWindow(dw);

    // One page each for the root, a partition and the device list.
    struct sCase {
        CNode* node;
        int control;
        std::string text;
    };
    // Each row names a node, one control on its page and the expected text. The partition appears
    // twice to check two controls, and each row opens a sheet of its own.
    const std::vector<sCase> cases = {
        {root.get(), 1280, Col(root.get(), nodecolumn::kOperatingSystem)},
        {UsedChild(Disk(0), 1), 1066, "Primary FAT32 [ACTIVE32(D:)]"},
        {UsedChild(Disk(0), 1), 1232, "18432"},
        {Devices(), 1067, "Data Storages"},
    };
    for (const sCase& c : cases) {
        CNodePropertySheet one;
        c.node->AddPropertyPages(one);
        ASSERT_EQ(one.GetPageCount(), 1u);
        HWND w = reinterpret_cast<HWND>(one.Create(parent, u"Properties", true));
        EXPECT_EQ(DlgText(PropSheet_IndexToHwnd(w, 0), c.control), c.text) << Col(c.node, nodecolumn::kName);
        DestroyWindow(w);
    }
}
