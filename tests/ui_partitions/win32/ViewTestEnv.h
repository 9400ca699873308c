#pragma once
// The device-and-partition view in process: a scratch copy of the
// fixture's disks behind a device map, the application data opening the
// kernel over them, and the view in a top-level window of its own. A
// stand-in of the frame's popup-menu handling records each context menu
// and chooses a command from it, as the user would.
#include "ui/shell/ApplicationData.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "nodes/DeviceManagerOptions.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeLists.h"
#include "nodes/NodePartition.h"
#include "nodes/NodeRoot.h"
#include "tests/app_shell/MainFrameTestEnv.h"
#include "tests/support/Utf8Text.h"
#include "ui/partitions/win32/DvcManagerWindow.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace viewtest {

inline std::string Fixture(const std::string& name = std::string()) { return kvtest::FixtureFile("ui_partitions", name); }

// The frame tests' message pumps.
using ::PumpFor;
using ::PumpUntil;

// The kernel lock is free (no worker reads or writes the nodes now).
inline bool KernelIdle()
{
    CKernelTry hold;
    return hold.Held();
}

// One context menu as the frame would see it: ids top to bottom (0 a
// separator), their texts and whether they are greyed.
struct SeenMenu {
    std::vector<UINT> ids;
    std::vector<std::wstring> texts;
    std::vector<bool> greyed;
    HWND window = nullptr;
};

// Listens where the frame listens for popup menus (group 1): records the
// menu and sends the chosen command to the asking window, as the frame
// does after tracking it.
class FrameStandIn : public CWindowImpl<FrameStandIn> {
public:
    DECLARE_WND_CLASS(L"KorvelisViewTestFrame")
    SeenMenu last;
    int menus = 0;
    UINT choose = 0; // the command to pick from the next menu (0: none)
    std::vector<std::pair<UINT, LPARAM>> commands; // WM_COMMAND broadcasts (group 128)
    std::vector<WPARAM> selections;                // WM_APP_NODE_SELECTED (group 2)

    BEGIN_MSG_MAP(FrameStandIn)
        MESSAGE_HANDLER(WM_APP_POPUP_MENU, OnPopup)
        MESSAGE_HANDLER(WM_APP_NODE_SELECTED, OnSelected)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

private:
    LRESULT OnPopup(UINT, WPARAM wParam, LPARAM, BOOL&)
    {
        const auto* request = reinterpret_cast<const sPopupMenu*>(wParam);
        last = SeenMenu();
        last.window = request->window;
        for (int i = 0, n = ::GetMenuItemCount(request->menu); i < n; ++i) {
            wchar_t text[128] = {};
            ::GetMenuStringW(request->menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
            last.ids.push_back(::GetMenuItemID(request->menu, i));
            last.texts.push_back(text);
            last.greyed.push_back((::GetMenuState(request->menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_GRAYED) != 0);
        }
        ++menus;
        const UINT id = choose;
        choose = 0;
        if (id)
            ::SendMessageW(request->window, WM_COMMAND, MAKEWPARAM(id, 0), request->param);
        return id;
    }
    LRESULT OnSelected(UINT, WPARAM wParam, LPARAM, BOOL&)
    {
        selections.push_back(wParam);
        return 0;
    }
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        commands.push_back({LOWORD(wParam), lParam});
        return 0;
    }
};

class ViewTest : public ShellTest {
protected:
    void SetUp() override
    {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES | ICC_TREEVIEW_CLASSES};
        ::InitCommonControlsEx(&icc);
        ::DeleteFileW(reinterpret_cast<const wchar_t*>(GetSettings().GetPath().c_str()));
        m_dir = kvtest::ScratchDir("view");
        m_log = std::make_unique<CApplicationLog>(kvtest::NativePathU16(m_dir + "/applog.txt"));
        SetAppLog(m_log.get());
        InstallPrompts();
        // The disks are copied: the tests change them.
        ASSERT_EQ(kvtest::RunTool("cp " + kvtest::ShellQuote(Fixture()) + "/*.img " + kvtest::ShellQuote(Fixture()) +
                                  "/*.iso " + kvtest::ShellQuote(m_dir) + "/"),
                  0);
        ASSERT_TRUE(DeviceMap::LoadText(kvtest::ReadFileBytes(Fixture("view.map")) + extraMap,
                                        kvtest::NativePathU16(m_dir).c_str()))
            << DeviceMap::LastError();
        m_frame.Create(nullptr, nullptr, L"view test", WS_OVERLAPPEDWINDOW);
        GetAppMessenger().AddListener(kGroupFrame | kGroupNodeViews | kGroupCommands, m_frame);
        m_parent.Create(L"STATIC", nullptr, nullptr, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
        ::SetWindowPos(m_parent, nullptr, 0, 0, 1000, 700, SWP_NOZORDER | SWP_SHOWWINDOW);
        CRect c = m_parent.GetClientRect();
        ASSERT_NE(m_view.Create(m_parent, c), nullptr);
        m_data = std::make_unique<CApplicationData>();
        SetAppData(m_data.get());
        m_data->StartInit();
        ASSERT_TRUE(PumpUntil([&] { return Ready(); })) << LogText();
    }
    void TearDown() override
    {
        // The data go first: the view lets go of every node when told.
        if (m_data)
            GetAppMessenger().Send(WM_APP_DATA_CHANGED, kGroupData, 0, 0);
        m_data.reset();
        m_view.DestroyWindow();
        m_parent.DestroyWindow();
        m_frame.DestroyWindow();
        ShellTest::TearDown();
    }

    bool Ready()
    {
        return m_data->GetRootNode() && KernelIdle() && m_view.GetTree().FindItem(Disk(0)) != nullptr &&
               m_view.GetBarList().GetBarCount() > 0;
    }
    CNodeDevice* DeviceNamed(const std::string& systemName)
    {
        CNodeDevices* devices = m_data->GetRootNode()->GetDeviceList();
        for (int32_t i = 0; i < devices->GetChildCount(); ++i) {
            auto* d = static_cast<CNodeDevice*>(devices->GetChild(i));
            if (kvtest::Utf8(d->GetColumnText(nodecolumn::kDevicePlatform).c_str()) == systemName)
                return d;
        }
        return nullptr;
    }
    CNodeDevice* Disk(int n) { return m_data->GetRootNode() ? DeviceNamed("\\\\.\\PhysicalDrive" + std::to_string(n)) : nullptr; }
    // The partition node of a device whose record starts at this sector.
    static CNodePartition* PartitionAt(CNode* parent, int64_t first)
    {
        for (int32_t i = 0; i < parent->GetChildCount(); ++i) {
            auto* p = dynamic_cast<CNodePartition*>(parent->GetChild(i));
            if (!p)
                continue;
            sNodeGeometry g;
            p->GetGeometry(g);
            if (g.firstSector == first)
                return p;
            if (CNodePartition* inner = PartitionAt(p, first))
                return inner;
        }
        return nullptr;
    }
    // The first record of free space directly under a node.
    static CNodePartition* FreeUnder(CNode* parent)
    {
        for (int32_t i = 0; parent && i < parent->GetChildCount(); ++i)
            if (auto* p = dynamic_cast<CNodePartition*>(parent->GetChild(i)); p && p->IsUnallocated())
                return p;
        return nullptr;
    }
    CDeviceLayout* BarOf(CNode* device) { return m_view.GetBarList().FindBar(device); }
    // The box that shows a partition node, in any bar, nested ones too.
    CPartitionLayout* BoxOf(const CNode* node)
    {
        std::function<CPartitionLayout*(const std::vector<std::unique_ptr<CPartitionLayout>>&)> find =
            [&](const std::vector<std::unique_ptr<CPartitionLayout>>& boxes) -> CPartitionLayout* {
            for (const auto& b : boxes) {
                if (b->GetNodeRef().Is(node))
                    return b.get();
                if (CPartitionLayout* inner = find(b->GetNested()))
                    return inner;
            }
            return nullptr;
        };
        for (int i = 0; i < m_view.GetBarList().GetBarCount(); ++i)
            if (CPartitionLayout* box = find(m_view.GetBarList().GetBarAt(i)->GetBoxes()))
                return box;
        return nullptr;
    }
    // Selects a node in the tree, as a click would.
    void SelectInTree(CNode* node)
    {
        HTREEITEM item = m_view.GetTree().FindItem(node);
        ASSERT_NE(item, nullptr);
        TreeView_SelectItem(m_view.GetTree().GetTreeWindow(), item);
        PumpUntil([&] { return m_view.GetSelection().Is(node); }, 10000);
    }
    // Asks for an item's context menu as a right click on it does.
    void RightClickInTree(CNode* node)
    {
        HWND tree = m_view.GetTree().GetTreeWindow();
        HTREEITEM item = m_view.GetTree().FindItem(node);
        ASSERT_NE(item, nullptr);
        TreeView_EnsureVisible(tree, item);
        RECT r{};
        std::memcpy(&r, &item, sizeof item); // TVM_GETITEMRECT takes the item in the rectangle
        ::SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
        POINT p{r.left + 3, (r.top + r.bottom) / 2};
        ::ClientToScreen(tree, &p);
        ::SendMessageW(tree, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tree), MAKELPARAM(p.x, p.y));
    }
    std::string Tool(const std::string& command)
    {
        std::string out;
        kvtest::RunTool(command, &out);
        return out;
    }
    std::string Image(const std::string& name) { return kvtest::ShellQuote(m_dir + "/" + name); }

    std::string extraMap;
    FrameStandIn m_frame;
    CWindow m_parent;
    CDvcManagerWindow m_view;
    std::unique_ptr<CApplicationData> m_data;
};

} // namespace viewtest
