#pragma once
// The explorer panes in process: the fixture's disks behind a device map,
// the application data opening the kernel over them, the tree and list
// panes side by side in a top-level window, and a listener that records
// what the panes announce (groups 1 and 2).
#include "framework/Gdi.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeFile.h"
#include "nodes/NodeFolder.h"
#include "nodes/NodeKernel.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeRoot.h"
#include "nodes/ScanDriveOptions.h"
#include "tests/app_shell/MainFrameTestEnv.h"
#include "tests/support/Utf8Text.h"
#include "ui/commands/OptionSets.h"
#include "ui/explorer/win32/ExplorerListWindow.h"
#include "ui/explorer/win32/ExplorerTreeWindow.h"
#include "ui/shell/ApplicationData.h"
#include "ui/shell/NodeListAdapter.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace explorertest {

inline std::string Fixture(const std::string& name = std::string()) { return kvtest::FixtureFile("ui_explorer", name); }

// The names `mdir -b` printed of a folder, its own sub-folders without
// their trailing "/".
inline std::set<std::string> MdirNames(const std::string& file)
{
    std::set<std::string> names;
    std::istringstream in(kvtest::ReadFileBytes(Fixture(file)));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '/')
            line.pop_back();
        const size_t slash = line.rfind('/');
        if (slash != std::string::npos && slash + 1 < line.size())
            names.insert(line.substr(slash + 1));
    }
    return names;
}

// The settings file as the Linux tools name it.
inline std::string SettingsFile()
{
    std::string path = kvtest::Utf8(GetSettings().GetPath().c_str());
    if (path.size() > 2 && path[1] == ':')
        path = path.substr(2);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

// A value as crudini reads it from the settings file; empty when absent.
inline std::string Crudini(const std::string& section, const std::string& key)
{
    std::string out;
    kvtest::RunTool("crudini --get " + kvtest::ShellQuote(SettingsFile()) + " " + section + " " + key + " 2>/dev/null",
                    &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// One announcement: message, payload, sender.
struct sHeard {
    UINT msg;
    WPARAM w;
    LPARAM l;
};

class CListener : public CWindowImpl<CListener> {
public:
    DECLARE_WND_CLASS(L"KorvelisExplorerTestListener")
    std::vector<sHeard> heard;
    // The nodes of each WM_APP_NODE_CHECKED list, copied while it lives.
    std::vector<std::vector<CNode*>> checkedLists;
    std::vector<int32_t> checkedStates;
    // Each WM_APP_SELECTION_STATS record (valid -1: none given).
    std::vector<sSelectionStats> stats;
    // The nodes of each WM_APP_CONTEXT_MENU list.
    std::vector<std::vector<CNode*>> menuLists;

    BEGIN_MSG_MAP(CListener)
        MESSAGE_RANGE_HANDLER(WM_APP_NODE_OPEN, WM_APP_SELECTION_STATS, OnApp)
        MESSAGE_HANDLER(WM_COMMAND, OnApp)
    END_MSG_MAP()

    size_t Count(UINT msg, LPARAM from = 0) const
    {
        size_t n = 0;
        for (const auto& h : heard)
            n += h.msg == msg && (!from || h.l == from);
        return n;
    }

private:
    LRESULT OnApp(UINT msg, WPARAM w, LPARAM l, BOOL&)
    {
        heard.push_back({msg, w, l});
        if (msg == WM_APP_NODE_CHECKED) {
            std::vector<CNode*> nodes;
            if (auto* list = reinterpret_cast<CNodes*>(w))
                for (int32_t i = 0; i < list->GetCount(); ++i)
                    nodes.push_back(list->GetAt(i));
            checkedLists.push_back(nodes);
            checkedStates.push_back(static_cast<int32_t>(l));
        }
        if (msg == WM_APP_SELECTION_STATS)
            stats.push_back(w ? *reinterpret_cast<const sSelectionStats*>(w) : sSelectionStats{-1, -1, 0});
        if (msg == WM_APP_CONTEXT_MENU) {
            std::vector<CNode*> nodes;
            if (auto* list = reinterpret_cast<CNodes*>(w))
                for (int32_t i = 0; i < list->GetCount(); ++i)
                    nodes.push_back(list->GetAt(i));
            menuLists.push_back(nodes);
        }
        return 0;
    }
};

class ExplorerTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES | ICC_TREEVIEW_CLASSES |
                                                 ICC_LISTVIEW_CLASSES};
        ::InitCommonControlsEx(&icc);
        ASSERT_TRUE(DeviceMap::LoadText(kvtest::ReadFileBytes(Fixture("explorer.map")),
                                        kvtest::NativePathU16(Fixture()).c_str()))
            << DeviceMap::LastError();
        m_listener.Create(nullptr, nullptr, L"listener", WS_POPUP);
        GetAppMessenger().AddListener(kGroupFrame | kGroupNodeViews | kGroupCommands, m_listener);
        // As the program: the data object owns the commands' option sets.
        m_previousFactory = SetCommandSetsFactory(&MakeCommandSets);
        m_parent.Create(L"STATIC", nullptr, nullptr, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
        ::SetWindowPos(m_parent, nullptr, 0, 0, 900, 600, SWP_NOZORDER | SWP_SHOWWINDOW);
        ASSERT_NE(m_tree.Create(m_parent, CRect(0, 0, 300, 560), kGroupNodeViews | kGroupData, 0x10002), nullptr);
        ASSERT_NE(m_list.Create(m_parent, CRect(300, 0, 880, 560), kGroupNodeViews | kGroupData, kGroupNodeViews),
                  nullptr);
        m_data = std::make_unique<CApplicationData>();
        SetAppData(m_data.get());
        m_data->StartInit();
        ASSERT_TRUE(PumpUntil([&] { return m_data->GetRootNode() && KernelIdle() && Drive('G'); })) << LogText();
        CNodeRoot* root = m_data->GetRootNode();
        m_tree.ShowRoot(root);
        root->InsertChildItems();
    }
    void TearDown() override
    {
        m_list.ResetView();
        m_tree.DeleteAllItems();
        m_list.DestroyWindow();
        m_tree.DestroyWindow();
        SetAppData(nullptr);
        m_data.reset();
        m_parent.DestroyWindow();
        m_listener.DestroyWindow();
        SetCommandSetsFactory(m_previousFactory);
        ShellTest::TearDown();
    }

    static bool KernelIdle()
    {
        CKernelTry hold;
        return hold.Held();
    }
    CNodeDrive* Drive(char letter)
    {
        CNodeRoot* root = m_data->GetRootNode();
        CNodeDrives* drives = root ? root->GetDriveList() : nullptr;
        for (int32_t i = 0; drives && i < drives->GetChildCount(); ++i) {
            auto* d = dynamic_cast<CNodeDrive*>(drives->GetChild(i));
            const std::string name = d ? kvtest::Utf8(d->GetDriveName().c_str()) : std::string();
            if (!name.empty() && name[0] == letter)
                return d;
        }
        return nullptr;
    }
    // The drive scanned for deleted entries, populated, its folders in the tree.
    CNodeDrive* Scanned(char letter)
    {
        CNodeDrive* d = Drive(letter);
        if (!d)
            return nullptr;
        std::lock_guard<std::recursive_mutex> kernel(KernelLock());
        if (!d->IsPopulated()) {
            sScanDriveOptions o;
            o.mode = 2;
            d->Scan(&o);
            d->Populate(false);
            // The folders take their items as the filter gives them.
            if (CNodeFolder* top = d->GetRootFolder())
                top->InsertFilteredFolderItems();
        }
        return d;
    }
    static CNode* Child(CNode* parent, const std::string& name)
    {
        for (int32_t i = 0; parent && i < parent->GetChildCount(); ++i)
            if (kvtest::Utf8(parent->GetChild(i)->GetName().c_str()) == name)
                return parent->GetChild(i);
        return nullptr;
    }
    static HTREEITEM ItemOf(CNode* node) { return node ? static_cast<HTREEITEM>(node->GetTreeItem()) : nullptr; }
    CExplorerTreeCtrl& Tree() { return m_tree.GetTree(); }
    std::wstring ItemText(HTREEITEM item)
    {
        return Tree().GetItemText(item);
    }
    // The list pane's rows once it shows the node and has sorted.
    std::vector<CNode*> ListRows(bool* parentRow = nullptr)
    {
        std::vector<CNode*> rows;
        CExplorerNodeList& list = m_list.GetList();
        const int count = list.CListViewCtrl::GetItemCount();
        for (int row = 0; row < count; ++row) {
            CNode* n = CNodeListAdapter::NodeOf(list.NodeOfRow(row));
            if (n)
                rows.push_back(n);
            else if (row == 0 && parentRow)
                *parentRow = true;
        }
        return rows;
    }
    bool ListShows(CNode* node)
    {
        CExplorerNodeList& list = m_list.GetList();
        return CNodeListAdapter::NodeOf(list.GetShownNode()) == node && !list.IsSorting();
    }
    // Opens the node as the tree does and waits until the list shows it
    // and has taken its rows.
    bool OpenInList(CNode* node)
    {
        GetAppMessenger().Send(WM_APP_NODE_OPEN, kGroupNodeViews, reinterpret_cast<WPARAM>(node), 0);
        if (!PumpUntil([&] { return ListShows(node); }, 30000))
            return false;
        PumpFor(50);
        return true;
    }

    CListener m_listener;
    CWindow m_parent;
    CExplorerTreeWindow m_tree;
    CExplorerListWindow m_list;
    std::unique_ptr<CApplicationData> m_data;
    CommandSetsFactory m_previousFactory = nullptr;
};

} // namespace explorertest
