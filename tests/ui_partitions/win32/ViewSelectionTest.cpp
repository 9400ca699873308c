// One table of selections over real nodes: for each, the view's buttons,
// the context menu the frame is asked to show, and what reaches the frame.
// A right click on an unselected item selects and announces it first.
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeSuperScan.h"
#include "tests/ui_partitions/win32/ViewTestEnv.h"

#include <cstring>

using namespace viewtest;

namespace {

constexpr UINT P = ID_PARTVIEW_PROPERTIES, T = ID_PARTITION_TABLE, A = ID_PARTITION_ATTRIBUTES, B = ID_MODIFY_BOOT_RECORDS,
               F = ID_PARTITION_FORMAT, D = ID_PARTITION_DELETE, C = ID_PARTITION_CREATE, S = ID_SCAN_DELETED_PARTITIONS,
               ON = ID_PARTITION_MARK_ACTIVE, OFF = ID_PARTITION_MARK_INACTIVE, R = ID_RESTORE_PARTITION;

// Greyed items as their negative ids.
std::vector<int> Shown(const SeenMenu& menu)
{
    std::vector<int> ids;
    for (size_t i = 0; i < menu.ids.size(); ++i) {
        const int id = menu.ids[i] == static_cast<UINT>(-1) ? 0 : static_cast<int>(menu.ids[i]);
        ids.push_back(menu.greyed[i] ? -id : id);
    }
    return ids;
}

class SelectionTest : public ViewTest {
protected:
    std::string Buttons()
    {
        return std::string(m_view.IsButtonEnabled(C) ? "C" : "-") + (m_view.IsButtonEnabled(D) ? "D" : "-") +
               (m_view.IsButtonEnabled(F) ? "F" : "-") + (m_view.IsButtonEnabled(A) ? "A" : "-");
    }
    // The context menu of an item, asked for as a right click on it.
    SeenMenu MenuOf(CNode* node)
    {
        const int before = m_frame.menus;
        RightClickInTree(node);
        PumpUntil([&] { return m_frame.menus > before; }, 10000);
        return m_frame.last;
    }
};

} // namespace

TEST_F(SelectionTest, ButtonsMenusAndTheFrameFollowEverySelection)
{
    // Found and virtual partitions: a scan of the disk whose partition was
    // removed, and a partition placed by hand on the GPT disk's free space.
    sScanDeviceOptions scan;
    scan.endSector = 64 * 2048;
    CNodeSuperScan* found = nullptr;
    CNodeDetectedDrive* placed = nullptr;
    {
        // The scan runs on this thread: the tree's findings come when the
        // kernel lock is free again.
        found = Disk(4)->Scan(&scan);
        placed = Disk(1)->CreateVirtualPartition(8, 40960, 8192);
    }
    PumpUntil([&] { return KernelIdle() && m_view.GetTree().FindItem(Disk(4)) &&
                           TreeView_GetChild(m_view.GetTree().GetTreeWindow(), m_view.GetTree().FindItem(Disk(4))); },
              10000);
    m_view.GetTree().SendMessage(WM_APP_DEVICE_REFRESH, reinterpret_cast<WPARAM>(Disk(1)), 0);

    CNode* finding = nullptr;
    CNodePartition* gptFree = nullptr;
    CNode* cdVolume = nullptr;
    CNode* zeroSpace = nullptr;
    {
        CKernelTry hold;
        ASSERT_TRUE(hold.Held());
        for (int32_t i = 0; i < Disk(4)->GetChildCount(); ++i)
            if (Disk(4)->GetChild(i)->GetType() == nodetype::kDetected)
                finding = Disk(4)->GetChild(i);
        gptFree = FreeUnder(Disk(1));
        CNodeDevice* cd = DeviceNamed("\\\\.\\CdRom0");
        if (!cd)
            cd = DeviceNamed("\\\\.\\CDROM0");
        ASSERT_NE(cd, nullptr);
        cdVolume = cd->GetChildCount() ? cd->GetChild(0) : nullptr;
        zeroSpace = Disk(2)->GetChildCount() ? Disk(2)->GetChild(0) : nullptr;
    }
    ASSERT_NE(finding, nullptr);
    ASSERT_NE(gptFree, nullptr);
    ASSERT_NE(cdVolume, nullptr);

    CNodeDevice* mbr = Disk(0);
    struct Case {
        const char* name;
        CNode* node;
        std::vector<int> menu;
        const char* buttons;
    };
    const Case cases[] = {
        {"device", mbr, {T, 0, P}, "----"},
        {"primary", PartitionAt(mbr, 2048), {ON, 0, A, B, F, 0, D, 0, P}, "-DFA"},
        {"active primary", PartitionAt(mbr, 18432), {OFF, 0, A, B, F, 0, D, 0, P}, "-DFA"},
        {"type 0x83", PartitionAt(mbr, 100352), {B, F, 0, D, 0, P}, "-DF-"},
        {"container", PartitionAt(mbr, 108544), {T, 0, P}, "----"},
        {"logical", PartitionAt(mbr, 110592), {A, B, F, 0, D, 0, P}, "-DFA"},
        {"free space in the container", FreeUnder(PartitionAt(mbr, 108544)), {C, S, 0, P}, "C---"},
        {"free space outside, four primaries", FreeUnder(mbr), {-static_cast<int>(C), S, 0, P}, "----"},
        {"free space on GPT", gptFree, {C, S, 0, P}, "C---"},
        {"found partition", finding, {B, R, 0, P}, "----"},
        {"virtual partition", placed, {P}, "----"},
        // The disc's one record counts as active.
        {"CD volume", cdVolume, {OFF, 0, A, 0, P}, "---A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.node, nullptr);
        SelectInTree(c.node);
        EXPECT_TRUE(m_view.GetSelection().Is(c.node));
        EXPECT_EQ(Buttons(), c.buttons);
        EXPECT_TRUE(m_view.IsButtonEnabled(ID_PARTVIEW_PROPERTIES));
        // The frame was handed the selection.
        ASSERT_FALSE(m_frame.selections.empty());
        EXPECT_EQ(m_frame.selections.back(), reinterpret_cast<WPARAM>(c.node));
        // The option set targets it.
        EXPECT_EQ(m_view.GetOptions()->GetTarget(), c.node);
        const SeenMenu menu = MenuOf(c.node);
        EXPECT_EQ(Shown(menu), c.menu);
        EXPECT_EQ(menu.window, m_view.m_hWnd);
        EXPECT_EQ(menu.texts.back(), L"Properties");
    }
    // A disk without a table, and its space: looked at, never written to
    // without the user's word.
    if (zeroSpace) {
        SelectInTree(zeroSpace);
        EXPECT_EQ(Buttons(), "----");
        EXPECT_EQ(Shown(MenuOf(zeroSpace)), (std::vector<int>{static_cast<int>(S), 0, static_cast<int>(P)}));
    }
    SelectInTree(Disk(2));
    EXPECT_EQ(Buttons(), "----");
    EXPECT_EQ(Shown(MenuOf(Disk(2))), (std::vector<int>{static_cast<int>(T), static_cast<int>(S),
                                                         static_cast<int>(ID_DISK_INITIALIZE), 0,
                                                         static_cast<int>(P)}));
    // The found partition's overlay lies on its own disk's bar only.
    SelectInTree(finding);
    EXPECT_NE(BarOf(Disk(4))->GetGhost(), nullptr);
    EXPECT_EQ(BarOf(Disk(0))->GetGhost(), nullptr);
    EXPECT_EQ(BarOf(Disk(4))->GetGhost()->IsDenied(), false);
    SelectInTree(mbr);
    EXPECT_EQ(BarOf(Disk(4))->GetGhost(), nullptr);
    EXPECT_TRUE(Disk(4)->RemoveScan(found));
}

TEST_F(SelectionTest, ARightClickSelectsTheClickedItemBeforeItsMenu)
{
    CNodePartition* first = PartitionAt(Disk(0), 2048);
    CNodePartition* second = PartitionAt(Disk(0), 100352);
    SelectInTree(first);
    const SeenMenu menu = MenuOf(second);
    EXPECT_TRUE(m_view.GetSelection().Is(second));
    EXPECT_EQ(m_view.GetOptions()->GetTarget(), second);
    EXPECT_EQ(m_frame.selections.back(), reinterpret_cast<WPARAM>(second));
    EXPECT_EQ(TreeView_GetSelection(m_view.GetTree().GetTreeWindow()), m_view.GetTree().FindItem(second));
    // The bar marks the clicked node's box.
    ASSERT_NE(BoxOf(second), nullptr);
    EXPECT_TRUE(BoxOf(second)->IsSelected());
    EXPECT_FALSE(BoxOf(first)->IsSelected());
    EXPECT_EQ(menu.ids.front(), static_cast<UINT>(B));
}

TEST_F(SelectionTest, ABoxClickSelectsItsNodeEverywhere)
{
    CDeviceLayout* bar = BarOf(Disk(0));
    CNodePartition* container = PartitionAt(Disk(0), 108544);
    CNodePartition* logicalNode = PartitionAt(Disk(0), 110592);
    CPartitionLayout* logical = BoxOf(logicalNode);
    ASSERT_NE(logical, nullptr);
    bar->SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(logical->GetRect().CenterPoint().x, logical->GetRect().CenterPoint().y));
    PumpUntil([&] { return m_view.GetSelection().Is(logicalNode); }, 10000);
    EXPECT_TRUE(m_view.GetSelection().Is(logicalNode));
    EXPECT_TRUE(logical->IsSelected());
    EXPECT_TRUE(BoxOf(container)->IsSelected());
    EXPECT_TRUE(bar->IsSelected());
    EXPECT_EQ(bar->GetFocusBox(), logical);
    EXPECT_EQ(TreeView_GetSelection(m_view.GetTree().GetTreeWindow()), m_view.GetTree().FindItem(logicalNode));
    EXPECT_FALSE(BoxOf(PartitionAt(Disk(0), 2048))->IsSelected());
    // The arrows move the focus along the boxes, into and out of the container.
    bar->SendMessage(WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(bar->GetFocusBox(), BoxOf(container)->GetNested()[2].get());
    EXPECT_TRUE(m_view.GetSelection().Is(BoxOf(container)->GetNested()[2]->GetNodeRef().node));
    bar->SendMessage(WM_KEYDOWN, VK_LEFT, 0);
    bar->SendMessage(WM_KEYDOWN, VK_LEFT, 0);
    bar->SendMessage(WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_EQ(bar->GetFocusBox(), BoxOf(container));
    EXPECT_TRUE(m_view.GetSelection().Is(container));
    EXPECT_EQ(m_view.GetBarList().GetCurrentIndex(), bar->GetIndex());
    EXPECT_EQ(TreeView_GetSelection(m_view.GetTree().GetTreeWindow()), m_view.GetTree().FindItem(container));
    // A box of another bar makes that bar current.
    CDeviceLayout* gpt = BarOf(Disk(1));
    ASSERT_FALSE(gpt->GetBoxes().empty());
    const CPoint gptBox = gpt->GetBoxes().back()->GetRect().CenterPoint();
    gpt->SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(gptBox.x, gptBox.y));
    PumpUntil([&] { return m_view.GetBarList().GetCurrentIndex() == gpt->GetIndex(); }, 10000);
    EXPECT_EQ(m_view.GetBarList().GetCurrentIndex(), gpt->GetIndex());
    EXPECT_FALSE(logical->IsSelected());
    EXPECT_FALSE(bar->IsSelected());
}

TEST_F(SelectionTest, ViewCommandsReachTheFrame)
{
    CNodePartition* fat16 = PartitionAt(Disk(0), 2048);
    SelectInTree(fat16);
    m_frame.commands.clear();
    m_view.SendMessage(WM_COMMAND, ID_PARTVIEW_HEX_EDITOR, 0);
    m_view.SendMessage(WM_COMMAND, ID_PARTVIEW_PROPERTIES, 0);
    m_view.SendMessage(WM_COMMAND, ID_PARTVIEW_REFRESH, 0);
    m_view.SendMessage(WM_COMMAND, ID_PARTVIEW_EXIT, 0);
    ASSERT_EQ(m_frame.commands.size(), 4u);
    EXPECT_EQ(m_frame.commands[0].first, static_cast<UINT>(ID_HEX_EDITOR));
    EXPECT_EQ(m_frame.commands[1].first, static_cast<UINT>(ID_PROPERTIES));
    EXPECT_EQ(m_frame.commands[1].second, reinterpret_cast<LPARAM>(fat16->GetDriveNode()));
    EXPECT_NE(m_frame.commands[1].second, 0);
    EXPECT_EQ(m_frame.commands[2].first, static_cast<UINT>(ID_REFRESH));
    // Exit is the frame's own exit, never a bare quit.
    EXPECT_EQ(m_frame.commands[3].first, static_cast<UINT>(ID_EXIT));
    MSG msg;
    EXPECT_FALSE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
    // Help is hidden; the dialogs' commands do nothing without their dialogs.
    EXPECT_TRUE(m_view.IsButtonHidden(ID_PARTVIEW_HELP));
    EXPECT_EQ(m_view.SendMessage(WM_COMMAND, ID_PARTITION_FORMAT, 0), 0);
}
