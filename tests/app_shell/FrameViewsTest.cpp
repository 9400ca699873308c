// The main frame's document views over a machine with a disk (the node
// tests' MBR disk made by sfdisk and mkfs.fat, volumes C and D): "My
// Computer" made once as the container's tab, listed by the Window menu,
// hidden when its tab closes and brought back; "Back" of a result view to
// it or to the devices; the S.M.A.R.T. monitor as a tab of its own; the
// node command menu the explorer's tree asks for, tracked with the node's
// own items, its choice run by the frame on the node; a folder being opened
// populated.
#include "app/CommandIds.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeFolder.h"
#include "nodes/NodeKernel.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeRoot.h"
#include "nodes/Nodes.h"
#include "nodes/ScanDriveOptions.h"
#include "tests/app_shell/MainFrameTestEnv.h"
#include "ui/controls/AppMessenger.h"
#include "ui/controls/NodeWindows.h"

#include <commctrl.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The texts of a menu's items, top to bottom ("" for a separator), a
// submenu's caption followed by its items in brackets.
std::vector<std::wstring> MenuTexts(HMENU menu)
{
    std::vector<std::wstring> texts;
    for (int i = 0, n = ::GetMenuItemCount(menu); i < n; ++i) {
        wchar_t text[256] = {};
        ::GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
        texts.emplace_back(text);
        if (HMENU sub = ::GetSubMenu(menu, i)) {
            texts.emplace_back(L"[");
            for (const std::wstring& t : MenuTexts(sub))
                texts.push_back(t);
            texts.emplace_back(L"]");
        }
    }
    return texts;
}

// What the tracked menu showed, and the text to pick in it (empty: close).
std::vector<std::wstring> g_shown;
std::wstring g_pick;
void CALLBACK ReadAndPick(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND window = ::FindWindowW(L"#32768", nullptr);
    if (!window || !::IsWindowVisible(window))
        return;
    ::KillTimer(nullptr, timer);
    auto menu = reinterpret_cast<HMENU>(::SendMessageW(window, MN_GETHMENU, 0, 0));
    g_shown = MenuTexts(menu);
    int downs = 0;
    for (int i = 0, n = ::GetMenuItemCount(menu); i < n && !g_pick.empty(); ++i) {
        wchar_t text[256] = {};
        ::GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE;
        ::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        if (info.fType & MFT_SEPARATOR)
            continue;
        ++downs;
        if (g_pick == text) {
            for (int k = 0; k < downs; ++k)
                ::PostMessageW(window, WM_KEYDOWN, VK_DOWN, 0);
            ::PostMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
            return;
        }
    }
    ::EndMenu();
}

class FrameViews : public FrameTest {
protected:
    void OpenMachine()
    {
        m_disk = kvtest::ScratchDir("frameviews");
        ASSERT_EQ(kvtest::RunTool("cp --sparse=always " +
                                  kvtest::ShellQuote(kvtest::FixtureFile("nodes", "mbr.img")) + " " +
                                  kvtest::ShellQuote(m_disk + "/mbr.img")),
                  0);
        ASSERT_TRUE(DeviceMap::LoadText("disk 0 mbr.img\nvolume C on=disk0 partition=1\nvolume D on=disk0 partition=2\n",
                                        kvtest::NativePathU16(m_disk).c_str()));
        OpenFrame();
        ASSERT_TRUE(PumpUntil([&] { return (c = Drive(u"C:")) != nullptr && Drive(u"D:") != nullptr; }));
    }
    CNodeRoot* Root() { return m_frame->GetData()->GetRootNode(); }
    CNodeDrive* Drive(const std::u16string& name)
    {
        CNodeRoot* root = Root();
        CNodeDrives* list = root ? root->GetDriveList() : nullptr;
        for (int32_t i = 0; list && i < list->GetChildCount(); ++i)
            if (list->GetChild(i)->GetName() == name)
                return static_cast<CNodeDrive*>(list->GetChild(i));
        return nullptr;
    }
    CSDIContainer& Documents() { return m_frame->GetDocuments(); }
    // The tab of a window: its command and caption; command 0 when it has none.
    TabViewInfo TabOf(HWND window)
    {
        TabViewInfo info;
        const int index = Documents().FindView(window);
        if (index < 0 || !Documents().GetViewInfo(index, info))
            return TabViewInfo{};
        return info;
    }
    // The Window menu as the frame fills it when it opens.
    std::vector<std::wstring> WindowMenu()
    {
        HMENU window = ::GetSubMenu(m_frame->GetCommandBar().GetMenu(), 3);
        m_frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(window), 3);
        return MenuTexts(window);
    }
    int TreeCount()
    {
        return static_cast<int>(
            m_frame->GetExplorer()->GetTreePane().GetTree().SendMessage(TVM_GETCOUNT, 0, 0));
    }

    CNodeDrive* c = nullptr;
    std::string m_disk;
};

} // namespace

TEST_F(FrameViews, MyComputerIsATabMadeOnceClosedToHiddenAndBroughtBack)
{
    ASSERT_NO_FATAL_FAILURE(OpenMachine());
    CMainFrame& f = *m_frame;
    EXPECT_EQ(f.GetExplorer(), nullptr);
    // "Back" of a result view without "My Computer": the devices.
    EXPECT_EQ(Command(ID_SEARCH_BACK), 0);
    EXPECT_EQ(f.GetActiveView(), f.GetDeviceView().m_hWnd);

    EXPECT_EQ(Command(ID_MY_COMPUTER), 0);
    CExplorerWindow* explorer = f.GetExplorer();
    ASSERT_NE(explorer, nullptr);
    ASSERT_TRUE(explorer->IsWindow());
    const HWND made = *explorer;
    EXPECT_EQ(f.GetActiveView(), Documents().m_hWnd);
    EXPECT_TRUE(explorer->IsWindowVisible());
    EXPECT_EQ(TabOf(made).command, static_cast<uint32_t>(ID_MY_COMPUTER));
    EXPECT_EQ(TabOf(made).caption, L"My Computer");
    // The whole node tree: "My Computer", the device list, the disk and its partitions.
    EXPECT_TRUE(PumpUntil([&] { return Root()->GetTreeItem() != nullptr && TreeCount() > 3; })) << TreeCount();
    EXPECT_TRUE(explorer->IsWelcomeShown());
    EXPECT_EQ(WindowMenu(), (std::vector<std::wstring>{L"&1. My Computer", L"", L"Close Window \tCtrl+F4",
                                                       L"Close All Windows"}));

    // The devices (Tools > "Korvelis"), then "Back": "My Computer" again.
    // Each view hidden lets go of the selection; the devices shown again
    // make the node selected there the frame's selection again.
    GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupPartitionParts, reinterpret_cast<WPARAM>(c), 0);
    EXPECT_TRUE(PumpUntil([&] { return f.GetDeviceView().GetSelectedNode() == c; }));
    Command(ID_DEVICE_VIEW);
    EXPECT_EQ(f.GetActiveView(), f.GetDeviceView().m_hWnd);
    EXPECT_FALSE(explorer->IsWindowVisible());
    EXPECT_EQ(f.GetData()->GetFirstSelected(), c);
    Command(ID_SEARCH_BACK);
    EXPECT_EQ(f.GetActiveView(), Documents().m_hWnd);
    EXPECT_TRUE(explorer->IsWindowVisible());
    EXPECT_NE(f.GetData()->GetFirstSelected(), c) << "the explorer's own selection";
    Command(ID_DEVICE_VIEW);
    EXPECT_EQ(f.GetData()->GetFirstSelected(), c);
    Command(ID_SEARCH_BACK);

    // Its tab closed: hidden, not destroyed; the devices show; "Back" goes there.
    Command(ID_CLOSE_WINDOW);
    EXPECT_TRUE(PumpUntil([&] { return f.GetActiveView() == f.GetDeviceView().m_hWnd; }));
    EXPECT_EQ(Documents().FindView(made), -1);
    EXPECT_TRUE(::IsWindow(made));
    EXPECT_FALSE(::IsWindowVisible(made));
    Command(ID_SEARCH_BACK);
    EXPECT_EQ(f.GetActiveView(), f.GetDeviceView().m_hWnd);

    // "My Computer" again: the same window in a tab again, its tree kept.
    const int items = TreeCount();
    Command(ID_MY_COMPUTER);
    EXPECT_EQ(f.GetExplorer(), explorer);
    EXPECT_EQ(explorer->m_hWnd, made);
    EXPECT_EQ(TabOf(made).command, static_cast<uint32_t>(ID_MY_COMPUTER));
    EXPECT_EQ(f.GetActiveView(), Documents().m_hWnd);
    EXPECT_TRUE(::IsWindowVisible(made));
    EXPECT_EQ(TreeCount(), items);

    // The data rebuilt: the tree is filled again from the new root.
    f.GetData()->Restart();
    EXPECT_TRUE(PumpUntil([&] { return Drive(u"C:") && Root()->GetTreeItem() && TreeCount() == items; }))
        << TreeCount();
}

TEST_F(FrameViews, TheSmartMonitorIsATabOfItsOwn)
{
    ASSERT_NO_FATAL_FAILURE(OpenMachine());
    CMainFrame& f = *m_frame;
    EXPECT_EQ(Command(ID_SMART_MONITOR), 0);
    CSMARTWindow* monitor = f.GetSmartMonitor();
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(monitor->IsWindow());
    EXPECT_EQ(TabOf(*monitor).command, static_cast<uint32_t>(ID_SMART_MONITOR));
    EXPECT_EQ(TabOf(*monitor).caption.rfind(L"S.M.A.R.T.", 0), 0u) << TabOf(*monitor).caption.size();
    EXPECT_EQ(f.GetActiveView(), Documents().m_hWnd);
    EXPECT_TRUE(monitor->IsWindowVisible());
    // With "My Computer" beside it, each command shows its own tab.
    Command(ID_MY_COMPUTER);
    EXPECT_FALSE(monitor->IsWindowVisible());
    const HWND made = *monitor;
    Command(ID_SMART_MONITOR);
    EXPECT_EQ(monitor->m_hWnd, made);
    EXPECT_TRUE(monitor->IsWindowVisible());
    EXPECT_EQ(Documents().GetViewCount(), 2);
    const std::vector<std::wstring> menu = WindowMenu();
    ASSERT_GE(menu.size(), 2u);
    EXPECT_EQ(menu[1], L"&2. My Computer");
}

TEST_F(FrameViews, TheTreesNodeMenuIsTheNodesAndItsChoiceRunsOnTheNode)
{
    ASSERT_NO_FATAL_FAILURE(OpenMachine());
    CMainFrame& f = *m_frame;
    Command(ID_MY_COMPUTER);
    // The drive's own menu.
    std::vector<std::wstring> expected;
    {
        CNodePopupMenu built;
        c->BuildContextMenu(built);
        expected = MenuTexts(built.GetHandle());
    }
    ASSERT_FALSE(expected.empty());
    CNodes list;
    list.Add(c);
    g_shown.clear();
    g_pick.clear();
    ::SetTimer(nullptr, 0, 50, &ReadAndPick);
    EXPECT_EQ(f.SendMessage(WM_APP_CONTEXT_MENU, reinterpret_cast<WPARAM>(&list), MAKELPARAM(120, 80)), 0);
    EXPECT_EQ(g_shown, expected);
    EXPECT_EQ(f.GetData()->GetFirstSelected(), c);

    // A choice runs as the frame's command on the drive: "Load Scan Result"
    // asks for the file to load into it.
    std::wstring asked;
    std::thread answer([&] {
        HWND dialog = kvtest::WaitForWindow(L"#32770", L"Load Scan Result");
        if (!dialog)
            return;
        asked = kvtest::WindowText(dialog);
        ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    g_pick = L"Load Scan Result";
    ::SetTimer(nullptr, 0, 50, &ReadAndPick);
    f.SendMessage(WM_APP_CONTEXT_MENU, reinterpret_cast<WPARAM>(&list), MAKELPARAM(120, 80));
    answer.join();
    EXPECT_EQ(asked, L"Load Scan Result");
    list.RemoveAll(false);

    // Nothing without a list or with an empty one.
    EXPECT_EQ(f.SendMessage(WM_APP_CONTEXT_MENU, 0, 0), 0);
    CNodes none;
    EXPECT_EQ(f.SendMessage(WM_APP_CONTEXT_MENU, reinterpret_cast<WPARAM>(&none), 0), 0);
}

TEST_F(FrameViews, AFolderBeingOpenedIsPopulated)
{
    ASSERT_NO_FATAL_FAILURE(OpenMachine());
    CMainFrame& f = *m_frame;
    CNodeFolder* top = nullptr;
    {
        std::lock_guard<std::recursive_mutex> kernel(KernelLock());
        sScanDriveOptions options;
        c->Scan(&options);
        c->Populate(false);
        top = c->GetRootFolder();
    }
    ASSERT_NE(top, nullptr);
    // The drive and files are not the frame's to open.
    const bool drivePopulated = c->IsPopulated();
    f.SendMessage(WM_APP_NODE_OPEN, reinterpret_cast<WPARAM>(c), 0);
    EXPECT_EQ(c->IsPopulated(), drivePopulated);
    // The root folder as a folder that was never opened: opening it populates it.
    {
        std::lock_guard<std::recursive_mutex> kernel(KernelLock());
        top->Depopulate();
    }
    ASSERT_FALSE(top->IsPopulated());
    f.SendMessage(WM_APP_NODE_OPEN, reinterpret_cast<WPARAM>(top), 0);
    EXPECT_TRUE(top->IsPopulated());
    // The FAT16 volume's folder "DIR", opened while a worker holds the
    // kernel: populated by a thread of its own once it is free.
    CNode* dir = nullptr;
    for (int32_t i = 0; i < top->GetChildCount(); ++i)
        if (top->GetChild(i)->GetType() == nodetype::kFolder)
            dir = top->GetChild(i);
    ASSERT_NE(dir, nullptr);
    {
        std::lock_guard<std::recursive_mutex> kernel(KernelLock());
        dir->Depopulate();
    }
    ASSERT_FALSE(dir->IsPopulated());
    {
        std::thread holder([] {
            std::lock_guard<std::recursive_mutex> kernel(KernelLock());
            ::Sleep(300);
        });
        ::Sleep(50);
        f.SendMessage(WM_APP_NODE_OPEN, reinterpret_cast<WPARAM>(dir), 0);
        holder.join();
    }
    EXPECT_TRUE(PumpUntil([&] {
        CKernelTry hold;
        return hold.Held() && dir->IsPopulated();
    }));
}

// The Window menu lists the open windows, the log view among them, ticks
// the one in front and no other, and offers to close only what is open:
// with the devices alone both close commands are greyed; the log view is a
// window "Close Window" closes.
TEST_F(FrameViews, TheWindowMenuTicksTheWindowShownAndClosesOnlyWhatIsOpen)
{
    ASSERT_NO_FATAL_FAILURE(OpenMachine());
    CMainFrame& f = *m_frame;
    HMENU window = ::GetSubMenu(f.GetCommandBar().GetMenu(), 3);
    // The menu as it opens: each item's text with its check and grey marks.
    auto states = [&] {
        f.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(window), 3);
        std::vector<std::wstring> shown;
        for (int i = 0, n = ::GetMenuItemCount(window); i < n; ++i) {
            wchar_t text[256] = {};
            ::GetMenuStringW(window, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
            const UINT state = ::GetMenuState(window, static_cast<UINT>(i), MF_BYPOSITION);
            std::wstring item = text;
            if (item.empty())
                continue;
            item = item.substr(0, item.find(L'\t'));
            while (!item.empty() && item.back() == L' ')
                item.pop_back();
            if (state & MF_CHECKED)
                item += L" [ticked]";
            if (state & MF_GRAYED)
                item += L" [grey]";
            shown.push_back(item);
        }
        return shown;
    };
    using Items = std::vector<std::wstring>;
    const struct {
        const char* step;
        UINT command;
        Items expected;
    } steps[] = {
        {"the devices alone", ID_DEVICE_VIEW, {L"Close Window [grey]", L"Close All Windows [grey]"}},
        {"the log", ID_APP_LOG, {L"&1. Application Log [ticked]", L"Close Window", L"Close All Windows"}},
        {"Close Window over the log: the devices", ID_CLOSE_WINDOW,
         {L"Close Window [grey]", L"Close All Windows [grey]"}},
        {"My Computer", ID_MY_COMPUTER, {L"&1. My Computer [ticked]", L"Close Window", L"Close All Windows"}},
        {"the S.M.A.R.T. monitor beside it", ID_SMART_MONITOR,
         {L"&1. My Computer", L"&2. S.M.A.R.T. [Stopped] [ticked]", L"Close Window", L"Close All Windows"}},
        {"the log in front of both", ID_APP_LOG,
         {L"&1. My Computer", L"&2. S.M.A.R.T. [Stopped]", L"&3. Application Log [ticked]", L"Close Window",
          L"Close All Windows"}},
        {"the hex editor", ID_HEX_EDITOR,
         {L"&1. My Computer", L"&2. S.M.A.R.T. [Stopped]", L"&3. HEX Editor [ticked]", L"&4. Application Log",
          L"Close Window", L"Close All Windows"}},
        {"the devices in front of the four", ID_DEVICE_VIEW,
         {L"&1. My Computer", L"&2. S.M.A.R.T. [Stopped]", L"&3. HEX Editor", L"&4. Application Log",
          L"Close Window [grey]", L"Close All Windows"}},
        {"the log's entry", ID_APP_LOG,
         {L"&1. My Computer", L"&2. S.M.A.R.T. [Stopped]", L"&3. HEX Editor", L"&4. Application Log [ticked]",
          L"Close Window", L"Close All Windows"}},
        {"all closed", ID_CLOSE_ALL_WINDOWS, {L"Close Window [grey]", L"Close All Windows [grey]"}},
        {"the log again", ID_APP_LOG, {L"&1. Application Log [ticked]", L"Close Window", L"Close All Windows"}},
        {"the devices in front of it: it stays open", ID_DEVICE_VIEW,
         {L"&1. Application Log", L"Close Window [grey]", L"Close All Windows"}},
        {"Close All Windows closes it", ID_CLOSE_ALL_WINDOWS, {L"Close Window [grey]", L"Close All Windows [grey]"}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        EXPECT_EQ(Command(s.command), 0);
        PumpFor(50);
        EXPECT_EQ(states(), s.expected);
    }
    EXPECT_EQ(f.GetActiveView(), f.GetDeviceView().m_hWnd);
    EXPECT_EQ(f.GetHexEditor(), nullptr);

    // A refresh shows the log while the data are read again: listed and
    // ticked while in front, gone from the menu once the devices are back.
    f.SendMessage(WM_APP_DATA_CHANGED, 0, 0);
    EXPECT_EQ(states(), (Items{L"&1. Application Log [ticked]", L"Close Window", L"Close All Windows"}));
    EXPECT_EQ(Command(ID_DEVICE_VIEW), 0);
    EXPECT_EQ(states(), (Items{L"Close Window [grey]", L"Close All Windows [grey]"}));

    // Close Window over the log and over a tab: the log steps back behind
    // the devices, the tab goes.
    Command(ID_MY_COMPUTER);
    Command(ID_APP_LOG);
    Command(ID_CLOSE_WINDOW);
    EXPECT_EQ(f.GetActiveView(), f.GetDeviceView().m_hWnd);
    EXPECT_FALSE(f.GetLogWindow()->IsWindowVisible());
    EXPECT_EQ(Documents().GetViewCount(), 1);
    Command(ID_SEARCH_BACK);
    Command(ID_CLOSE_WINDOW);
    EXPECT_TRUE(PumpUntil([&] { return Documents().GetViewCount() == 0; }));
    EXPECT_EQ(f.GetActiveView(), f.GetDeviceView().m_hWnd);
}
