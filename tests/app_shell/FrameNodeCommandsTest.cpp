// The main frame over a machine with a disk (the node tests' MBR disk made
// by sfdisk and mkfs.fat, with volumes C and D): a view's selection sets the
// selection, the status text and the node commands; activating a drive that
// was never scanned scans it; the scan, recover, properties and resume
// commands open their dialogs for the node they carry or the selection. The
// test's thread runs the frame; a second thread answers the dialogs.
#include "app/CommandIds.h"
#include "app/TextConvert.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDisposal.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeFolder.h"
#include "nodes/NodeKernel.h"
#include "nodes/NodeLists.h"
#include "nodes/NodePartition.h"
#include "nodes/NodeRoot.h"
#include "nodes/ScanDriveOptions.h"
#include "nodes/NodeSuperScan.h"
#include "nodes/Nodes.h"
#include "tests/app_shell/ListenerWindow.h"
#include "tests/app_shell/MainFrameTestEnv.h"
#include "ui/commands/CommandsResource.h"
#include "ui/commands/OptionSets.h"
#include "ui/controls/AppMessenger.h"
#include "ui/controls/KernelWait.h"
#include "ui/controls/WideString.h"
#include "ui/explorer/win32/ExplorerWindow.h"
#include "ui/hexedit/ViewContext.h"
#include "ui/hexedit/win32/HexEditorWindow.h"
#include "ui/partitions/PartDialogsResource.h"
#include "ui/partitions/win32/DvcManagerWindow.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <thread>

namespace {

class FrameNodeCommands : public FrameTest {
protected:
    // prepare: a shell command run on the disk copy before it is mapped
    // ("$disk" is its path).
    void OpenMachine(const std::string& prepare = "")
    {
        m_disk = kvtest::ScratchDir("framenodes");
        ASSERT_EQ(kvtest::RunTool("cp --sparse=always " +
                                  kvtest::ShellQuote(kvtest::FixtureFile("nodes", "mbr.img")) + " " +
                                  kvtest::ShellQuote(m_disk + "/mbr.img")),
                  0);
        if (!prepare.empty()) {
            std::string out;
            ASSERT_EQ(kvtest::RunTool("disk=" + kvtest::ShellQuote(m_disk + "/mbr.img") + "; " + prepare, &out), 0)
                << out;
        }
        ASSERT_TRUE(DeviceMap::LoadText("disk 0 mbr.img\nvolume C on=disk0 partition=1\nvolume D on=disk0 partition=2\n",
                                        kvtest::NativePathU16(m_disk).c_str()));
        GetSettings().WriteBool(u"general", u"close_p", true);
        OpenFrame();
        // The device and both drives, as the initialisation adds them.
        ASSERT_TRUE(PumpUntil([&] {
            if (!Root() || !Root()->GetDeviceList() || Root()->GetDeviceList()->GetChildCount() == 0)
                return false;
            device = static_cast<CNodeDevice*>(Root()->GetDeviceList()->GetChild(0));
            c = Drive(u"C:");
            d = Drive(u"D:");
            return device && c && d;
        }));
    }
    CNodeRoot* Root() { return m_frame->GetData()->GetRootNode(); }
    CCommandSets& Sets() { return *CommandSetsOf(m_frame->GetData()->GetCommandSets()); }
    CNodeDrive* Drive(const std::u16string& name)
    {
        CNodeDrives* list = Root()->GetDriveList();
        for (int32_t i = 0; list && i < list->GetChildCount(); ++i)
            if (list->GetChild(i)->GetName() == name)
                return static_cast<CNodeDrive*>(list->GetChild(i));
        return nullptr;
    }
    // The FAT32 primary: sfdisk's second partition.
    CNodePartition* SecondPartition(int64_t& start, int64_t& size)
    {
        std::string json;
        EXPECT_EQ(kvtest::RunTool("sfdisk -J " + kvtest::ShellQuote(m_disk + "/mbr.img"), &json), 0);
        const std::regex re(R"re("start":\s*(\d+),\s*"size":\s*(\d+))re");
        auto it = std::sregex_iterator(json.begin(), json.end(), re);
        if (it == std::sregex_iterator() || ++it == std::sregex_iterator())
            return nullptr;
        start = std::stoll((*it)[1].str());
        size = std::stoll((*it)[2].str());
        for (int32_t i = 0; i < device->GetChildCount(); ++i) {
            auto* p = dynamic_cast<CNodePartition*>(device->GetChild(i));
            sNodeGeometry g;
            if (p && !p->IsExtended() && !p->IsUnallocated()) {
                p->GetGeometry(g);
                if (g.firstSector == start)
                    return p;
            }
        }
        return nullptr;
    }
    // Sends the frame a command while a second thread answers what it opens.
    LRESULT CommandAnswered(UINT id, LPARAM lParam, const std::function<void()>& answer)
    {
        std::thread driver(answer);
        LRESULT result = Command(id, lParam);
        driver.join();
        return result;
    }
    static void Cancel(HWND wnd)
    {
        ASSERT_NE(wnd, nullptr);
        ::PostMessageW(wnd, WM_COMMAND, IDCANCEL, 0);
        EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(wnd); }));
    }
    LPARAM Arg(CNode* node) { return reinterpret_cast<LPARAM>(node); }
    void ExcludeTheTreesSelectedRow(bool chooseAgain);

    CNodeDevice* device = nullptr;
    CNodeDrive* c = nullptr;
    CNodeDrive* d = nullptr;

    std::string m_disk;
};

} // namespace

TEST_F(FrameNodeCommands, SelectionsSetTheSelectionTheStatusAndTheNodeCommands)
{
    ASSERT_NO_FATAL_FAILURE(OpenMachine());
    CMainFrame& f = *m_frame;
    CApplicationData& data = *f.GetData();

    f.SendMessage(WM_APP_NODE_SELECTED, reinterpret_cast<WPARAM>(device), 0);
    EXPECT_EQ(data.GetFirstSelected(), device);
    EXPECT_EQ(f.GetStatusBar().GetPaneText(0), ToWide(device->GetStatusText()));
    // The device's own commands on, the others off.
    for (UINT id : {4025u, 4083u, 4093u, 4078u})
        EXPECT_TRUE(f.UIIsEnabled(id)) << id;
    for (UINT id : {4027u, 4075u, 4090u, 4047u})
        EXPECT_FALSE(f.UIIsEnabled(id)) << id;
    // A progress that ends gives the selection its states back.
    f.BeginProgress(0, 10, true);
    f.Finish(u"", u"");
    EXPECT_TRUE(PumpUntil([&] { return f.UIIsEnabled(4083); }));

    // Two drives: the list is the selection; no single node's commands.
    CNodes list;
    list.Add(c);
    list.Add(d);
    f.SendMessage(WM_APP_NODES_SELECTED, reinterpret_cast<WPARAM>(&list), 0);
    ASSERT_EQ(data.GetSelection().size(), 2u);
    EXPECT_EQ(data.GetSelection()[1], d);
    EXPECT_EQ(f.GetStatusBar().GetPaneText(0), ToWide(list.GetSummaryText()));
    for (UINT id : {4025u, 4078u, 4083u})
        EXPECT_FALSE(f.UIIsEnabled(id)) << id;

    f.SendMessage(WM_APP_NODE_SELECTED, 0, 0);
    EXPECT_TRUE(data.GetSelection().empty());
    EXPECT_EQ(f.GetStatusBar().GetPaneText(0), L"");

    // Nothing selected: the node commands find no node and open nothing.
    for (UINT id : {4025u, 4083u, 4093u, 4027u, 4090u})
        EXPECT_EQ(Command(id), 0) << id;
    EXPECT_EQ(kvtest::FindWindowNow(nullptr, L"Processing..."), nullptr);
}

TEST_F(FrameNodeCommands, ActivatingAnUnscannedDriveScansIt)
{
    ASSERT_NO_FATAL_FAILURE(OpenMachine());
    ASSERT_FALSE(c->scanned);
    std::thread driver([&] { Cancel(kvtest::WaitForCaption(L"Scan Logical Drive - ")); });
    EXPECT_EQ(m_frame->SendMessage(WM_APP_NODE_ACTIVATED, reinterpret_cast<WPARAM>(c), 0), 0);
    driver.join();
    EXPECT_EQ(m_frame->GetData()->GetFirstSelected(), c);
    ASSERT_EQ(Sets().scanDrive.GetTargetCount(), 1);
    EXPECT_EQ(Sets().scanDrive.GetTarget(0), c);
}

TEST_F(FrameNodeCommands, ScanCommandsOpenTheirDialogsForTheNodeTheyCarry)
{
    ASSERT_NO_FATAL_FAILURE(OpenMachine());
    const std::wstring name = ToWide(device->GetDisplayName());
    // Deleted partitions and low level on the device.
    EXPECT_EQ(CommandAnswered(4083, Arg(device), [&] { Cancel(kvtest::WaitForCaption(L"Disk Scan of " + name)); }),
              0);
    EXPECT_EQ(Sets().scanDevice.GetTarget(), device);
    EXPECT_EQ(CommandAnswered(4093, Arg(device),
                              [&] { Cancel(kvtest::WaitForCaption(L"Low Level Disk Scan of " + name)); }),
              0);
    // The properties of the device.
    EXPECT_EQ(CommandAnswered(4078, Arg(device), [&] { Cancel(kvtest::WaitForCaption(name, false)); }), 0);

    // Scan on a partition scans its device over the partition's sectors.
    int64_t start = 0, size = 0;
    CNodePartition* partition = SecondPartition(start, size);
    ASSERT_NE(partition, nullptr);
    EXPECT_EQ(CommandAnswered(4025, Arg(partition),
                              [&] {
                                  HWND wnd = kvtest::WaitForCaption(L"Disk Scan of " + name);
                                  ASSERT_NE(wnd, nullptr);
                                  ::PostMessageW(wnd, WM_COMMAND, IDOK, 0);
                                  // close_p: the processing dialog closes itself,
                                  // the frame tells the end.
                                  EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(wnd); }));
                                  SeenBox seen;
                                  AnswerBox(L"Completed", seen, [](HWND box) { Click(box, 8001); }).join();
                                  EXPECT_NE(seen.text.find(L"scan has been completed"), std::wstring::npos)
                                      << seen.text;
                              }),
              0);
    ASSERT_EQ(device->GetScanCount(), 1);
    EXPECT_EQ(device->GetScan(0)->firstSector, start);
    EXPECT_EQ(device->GetScan(0)->sectorCount, size);

    // Resume Scan runs the selected disk scan's own worker in a processing
    // dialog: the scan of that range goes on and finds the partition again.
    GetSettings().WriteBool(u"general", u"close_p", false);
    m_frame->SendMessage(WM_APP_NODE_SELECTED, reinterpret_cast<WPARAM>(device->GetScan(0)), 0);
    EXPECT_EQ(CommandAnswered(4090, 0,
                              [&] {
                                  HWND wnd = kvtest::WaitForCaption(L"Processing completed");
                                  ASSERT_NE(wnd, nullptr);
                                  EXPECT_EQ(kvtest::WindowText(::GetDlgItem(wnd, IDC_PROC_TITLE)),
                                            L"Device scan completed [found 1 partition]");
                                  ::PostMessageW(::GetDlgItem(wnd, IDC_PROC_STOP), BM_CLICK, 0, 0);
                                  EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(wnd); }));
                              }),
              0);
}

TEST_F(FrameNodeCommands, RecoverTakesTheSelectionOrAViewsOptionSet)
{
    ASSERT_NO_FATAL_FAILURE(OpenMachine());
    CRecoverOptions& o = Sets().recover;
    // 4027 with a node: the node becomes the selection and the target.
    EXPECT_EQ(CommandAnswered(4027, Arg(d),
                              [&] { Cancel(kvtest::WaitForCaption(L"Files and Folders Recovery - ")); }),
              0);
    ASSERT_EQ(o.GetTargetCount(), 1);
    EXPECT_EQ(o.GetTarget(0), d);
    EXPECT_FALSE(o.checkedOnly);

    // 4075 with a view's own option set; a tool bar's handle is no set.
    CRecoverOptions own(&m_frame->GetData()->GetEventsMonitor());
    own.itemCount = 7;
    EXPECT_EQ(CommandAnswered(4075, reinterpret_cast<LPARAM>(&own),
                              [&] { Cancel(kvtest::WaitForCaption(L"Files and Folders Recovery - 7 files are selected")); }),
              0);
    o.itemCount = 5;
    EXPECT_EQ(CommandAnswered(4075, reinterpret_cast<LPARAM>(m_frame->m_hWnd),
                              [&] { Cancel(kvtest::WaitForCaption(L"Files and Folders Recovery - 5 files are selected")); }),
              0);

    // A view's request to recover a list: the list becomes the selection.
    CNodes list;
    list.Add(c);
    list.Add(d);
    std::thread driver([&] { Cancel(kvtest::WaitForCaption(L"Files and Folders Recovery - ")); });
    m_frame->SendMessage(WM_APP_RECOVER, reinterpret_cast<WPARAM>(&list), 0);
    driver.join();
    EXPECT_EQ(m_frame->GetData()->GetSelection().size(), 2u);
}

// The rows of a report list, cells joined by "|".
static std::vector<std::wstring> ListRows(HWND list)
{
    std::vector<std::wstring> rows;
    const int columns = Header_GetItemCount(ListView_GetHeader(list));
    for (int r = 0; r < ListView_GetItemCount(list); ++r) {
        std::wstring row;
        for (int c = 0; c < columns; ++c) {
            wchar_t cell[128] = L"";
            ListView_GetItemText(list, r, c, cell, 127);
            row += (c ? L"|" : L"") + std::wstring(cell);
        }
        rows.push_back(row);
    }
    return rows;
}

// The first row whose first cell names the drive ("NAME (D:)"); -1 when none.
static int RowOfDrive(const std::vector<std::wstring>& rows, const std::wstring& letter)
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].substr(0, rows[i].find(L'|')).find(L"(" + letter + L")") != std::wstring::npos)
            return static_cast<int>(i);
    return -1;
}

static LPARAM RowValue(HWND list, int row)
{
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    return ListView_GetItem(list, &item) ? item.lParam : 0;
}

static void SelectRow(HWND list, int row)
{
    ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// "Open Disk" in the frame's hex editor: the machine's disk and drives
// listed by their node texts, "Open" only for a picked row, "Refresh"
// rebuilding the data under the open dialog (the pick is dropped), and the
// picked drive opened; "Cancel" opens nothing and a second run reuses the
// dialog.
TEST_F(FrameNodeCommands, TheHexEditorsOpenDiskListsTheMachineAndOpensThePick)
{
    ASSERT_NO_FATAL_FAILURE(OpenMachine());
    Command(ID_HEX_EDITOR, Arg(c));
    CHexEditorWindow* editor = m_frame->GetHexEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->GetContext(), nullptr);
    // The nodes go with the data the dialog's "Refresh" rebuilds: their texts now.
    const std::wstring deviceName = ToWide(device->GetColumnText(nodecolumn::kPlainName));

    std::vector<std::wstring> devices, drives, afterRefresh;
    bool openAtStart = true, openAfterPick = false, openAfterRefresh = true;
    std::thread user([&] {
        HWND dlg = kvtest::WaitForCaption(L"Open Disk");
        if (!dlg)
            return;
        HWND deviceList = ::GetDlgItem(dlg, 1150), driveList = ::GetDlgItem(dlg, 1149);
        devices = ListRows(deviceList);
        drives = ListRows(driveList);
        openAtStart = ::IsWindowEnabled(::GetDlgItem(dlg, IDOK));
        SelectRow(driveList, RowOfDrive(drives, L"D:"));
        openAfterPick = ::IsWindowEnabled(::GetDlgItem(dlg, IDOK));
        // The rebuilt data come with new nodes: the rows' values change.
        const LPARAM oldNode = RowValue(deviceList, 0);
        ::SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(3, BN_CLICKED), 0);
        kvtest::WaitUntil([&] {
            return ::IsWindowEnabled(dlg) && ListView_GetItemCount(driveList) == static_cast<int>(drives.size()) &&
                   RowValue(deviceList, 0) != oldNode;
        });
        afterRefresh = ListRows(driveList);
        openAfterRefresh = ::IsWindowEnabled(::GetDlgItem(dlg, IDOK));
        SelectRow(driveList, RowOfDrive(afterRefresh, L"D:"));
        ::PostMessageW(dlg, WM_COMMAND, IDOK, 0);
    });
    editor->SendMessage(WM_COMMAND, MAKEWPARAM(ID_HEX_OPEN_DISK, 0), 0);
    user.join();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].rfind(deviceName + L"|", 0), 0u) << Utf8FromU16(ToU16(devices[0]));
    // The mapped volumes among the drives, with their file systems.
    for (const wchar_t* name : {L"C:", L"D:"}) {
        const int row = RowOfDrive(drives, name);
        std::string all;
        for (const std::wstring& r : drives)
            all += Utf8FromU16(ToU16(r)) + "\n";
        ASSERT_GE(row, 0) << Utf8FromU16(ToU16(name)) << " in\n" << all;
        EXPECT_NE(drives[row].find(L"|FAT"), std::wstring::npos) << Utf8FromU16(ToU16(drives[row]));
    }
    EXPECT_FALSE(openAtStart);
    EXPECT_TRUE(openAfterPick);
    EXPECT_FALSE(openAfterRefresh) << "the pick is dropped with the old data";
    EXPECT_EQ(afterRefresh, drives);
    ASSERT_NE(editor->GetContext(), nullptr);
    EXPECT_NE(editor->GetContext()->GetName().find(u"D:"), std::u16string::npos)
        << Utf8FromU16(editor->GetContext()->GetName());

    // Cancel: the item was closed before the dialog ran; nothing opens.
    std::thread cancel([&] { Cancel(kvtest::WaitForCaption(L"Open Disk")); });
    editor->SendMessage(WM_COMMAND, MAKEWPARAM(ID_HEX_OPEN_DISK, 0), 0);
    cancel.join();
    EXPECT_EQ(editor->GetContext(), nullptr);
}

namespace {
// Starts a worker that holds the kernel lock and sends to the frame as the
// named handler begins (the handler checkpoint of the tests).
struct HoldKernelAt {
    static inline const char* handler = nullptr;
    static inline HWND frame = nullptr;
    static inline std::unique_ptr<KernelHeldBySender> worker;
    static void Hook(const char* name)
    {
        if (!worker && handler && std::strcmp(name, handler) == 0)
            worker = std::make_unique<KernelHeldBySender>(frame);
    }
};
} // namespace

// Each dialog that reads the node tree while it opens (the virtual partition's
// when "Create" is pressed) while a worker holds the kernel lock and, holding
// it, sends to the frame: the dialog comes within a few seconds and the
// worker's send is answered. A window thread that waited for the lock without
// answering would wait with the worker for ever; the worker's send gives up
// after 20 s, so such a wait fails here instead of hanging.
TEST_F(FrameNodeCommands, DialogsOpenWhileAWorkerHoldingTheKernelSendsToTheFrame)
{
    // A FAT16 volume in the free space after the container, which no entry
    // holds: a found partition to restore, once scanned for.
    ASSERT_NO_FATAL_FAILURE(
        OpenMachine("mkfs.fat --offset=149504 -h 149504 -F 16 -s 2 -n LOSTFAT16 \"$disk\" 8192 >/dev/null 2>&1"));
    int64_t start = 0, size = 0;
    CNodePartition* partition = SecondPartition(start, size);
    ASSERT_NE(partition, nullptr);
    sScanDeviceOptions scan;
    scan.firstSector = 149504;
    scan.endSector = 149504 + 16384;
    CNode* diskScan = device->Scan(&scan);
    ASSERT_NE(diskScan, nullptr);
    // The finding stands under the device.
    std::function<CNode*(CNode*)> findingIn = [&](CNode* parent) -> CNode* {
        for (int32_t i = 0; i < parent->GetChildCount(); ++i) {
            CNode* n = parent->GetChild(i);
            if (n && n->GetType() == nodetype::kDetected)
                return n;
            if (CNode* inner = n ? findingIn(n) : nullptr)
                return inner;
        }
        return nullptr;
    };
    CNode* found = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        CKernelWait kernel;
        found = findingIn(device);
        if (!found)
            found = findingIn(diskScan);
        return found != nullptr;
    }, 10000));
    HoldKernelAt::frame = m_frame->m_hWnd;
    SetHandlerHook(&HoldKernelAt::Hook);
    constexpr int kFewSeconds = 5000;
    struct Case {
        const char* name;
        const char* holdAt; // the handler that begins while the worker holds the lock
        UINT command;
        CNode* node;
        std::function<void()> user;
    };
    auto cancelled = [&](const wchar_t* caption) {
        return [caption] {
            HWND dlg = kvtest::WaitForCaption(caption, true, kFewSeconds);
            EXPECT_NE(dlg, nullptr) << "no dialog within a few seconds: " << Utf8FromU16(ToU16(caption));
            // A late one still goes, so the next case runs.
            if (!dlg)
                dlg = kvtest::WaitForCaption(caption, true, 60000);
            if (dlg)
                Cancel(dlg);
        };
    };
    const Case cases[] = {
        {"scan drive", "RunCommand", 4025, c, cancelled(L"Scan Logical Drive - ")},
        {"recover", "RunCommand", 4027, d, cancelled(L"Files and Folders Recovery - ")},
        {"restore partition", "CPartRestoreDlg::OnInitDialog", ID_RESTORE_PARTITION, found,
         cancelled(L"Restore Partition")},
        {"folders for search", "CFoldersForSearchDlg::OnInitDialog", ID_SEARCH, d,
         [&] {
             HWND search = kvtest::WaitForCaption(L"Search for Files and Folders", true, kFewSeconds);
             ASSERT_NE(search, nullptr);
             ::PostMessageW(::GetDlgItem(search, IDC_SRC_BROWSE), BM_CLICK, 0, 0);
             HWND folders = kvtest::WaitForCaption(L"Select Drives or Folders for search", true, kFewSeconds);
             EXPECT_NE(folders, nullptr) << "the folders for search did not open within a few seconds";
             if (!folders)
                 folders = kvtest::WaitForCaption(L"Select Drives or Folders for search", true, 60000);
             if (folders)
                 Cancel(folders);
             Cancel(search);
         }},
        {"add virtual partition", nullptr, ID_ADD_VIRTUAL_PARTITION, device,
         [&] {
             HWND dlg = kvtest::WaitForCaption(L"Add Virtual Partition", true, kFewSeconds);
             ASSERT_NE(dlg, nullptr);
             ::SetDlgItemTextW(dlg, IDC_VP_FIRST, std::to_wstring(start).c_str());
             ::SetDlgItemTextW(dlg, IDC_VP_COUNT, std::to_wstring(size).c_str());
             ASSERT_TRUE(::IsWindowEnabled(::GetDlgItem(dlg, IDOK)));
             HoldKernelAt::worker = std::make_unique<KernelHeldBySender>(HoldKernelAt::frame);
             ::PostMessageW(::GetDlgItem(dlg, IDOK), BM_CLICK, 0, 0);
             EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(dlg); }, kFewSeconds))
                 << "\"Create\" did not end within a few seconds";
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        HoldKernelAt::worker.reset();
        HoldKernelAt::handler = k.holdAt;
        m_frame->SendMessage(WM_APP_NODE_SELECTED, reinterpret_cast<WPARAM>(k.node), 0);
        const int32_t children = device->GetChildCount();
        EXPECT_EQ(CommandAnswered(k.command, Arg(k.node), k.user), 0);
        ASSERT_TRUE(PumpUntil([] { return HoldKernelAt::worker != nullptr; }, kFewSeconds)) << "no worker started";
        EXPECT_TRUE(HoldKernelAt::worker->Answered()) << "the worker's send was not answered";
        HoldKernelAt::worker.reset();
        if (k.command == ID_ADD_VIRTUAL_PARTITION) {
            EXPECT_EQ(device->GetChildCount(), children + 1) << "the virtual partition was not made";
        }
    }
    HoldKernelAt::handler = nullptr;
    SetHandlerHook(nullptr);
}

// A row the user chooses while a worker holds the kernel lock reaches the
// view and the frame only once the lock is free (the tree tries again a
// moment later). The view's "Properties" button, pressed at once, in the
// same burst of input, shows the new row's properties, never the row's
// before.
TEST_F(FrameNodeCommands, AButtonPressedRightAfterChoosingARowActsOnThatRow)
{
    ASSERT_NO_FATAL_FAILURE(OpenMachine());
    CDvcManagerWindow& view = m_frame->GetDeviceView();
    CNode* rowC = nullptr;
    CNode* rowD = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        for (int32_t i = 0; i < device->GetChildCount(); ++i)
            if (auto* p = dynamic_cast<CNodePartition*>(device->GetChild(i)); p && p->GetDriveNode()) {
                if (p->GetDriveNode()->GetDriveName() == u"C:")
                    rowC = p;
                if (p->GetDriveNode()->GetDriveName() == u"D:")
                    rowD = p;
            }
        return rowC && rowD && view.GetTree().FindItem(rowC) && view.GetTree().FindItem(rowD);
    }));
    HWND tree = view.GetTree().GetTreeWindow();
    HWND bar = view.GetToolBar().Inner().m_hWnd;
    TreeView_SelectItem(tree, view.GetTree().FindItem(rowC));
    ASSERT_TRUE(PumpUntil([&] {
        return m_frame->GetData()->GetFirstSelected() == rowC && view.IsButtonEnabled(ID_PARTVIEW_PROPERTIES);
    }));
    // The sheet is titled with the partition's volume.
    std::wstring nameC, nameD;
    {
        CKernelWait kernel;
        nameC = ToWide(static_cast<CNodePartition*>(rowC)->GetDriveNode()->GetDisplayName());
        nameD = ToWide(static_cast<CNodePartition*>(rowD)->GetDriveNode()->GetDisplayName());
    }
    ASSERT_NE(nameC, nameD);

    // The click on the row and the click on the button wait in the queue
    // together while the worker holds the lock.
    std::wstring caption;
    std::thread user([&] {
        // The first window of this process with either name in its caption.
        HWND sheet = nullptr;
        kvtest::WaitUntil([&] {
            for (const std::wstring& name : {nameC, nameD})
                if (HWND w = kvtest::WaitForCaption(name, false, 1); w && w != m_frame->m_hWnd) {
                    sheet = w;
                    return true;
                }
            return false;
        }, 15000);
        if (!sheet)
            return;
        caption = kvtest::WindowText(sheet);
        Cancel(sheet);
    });
    KernelHeldBySender worker(m_frame->m_hWnd);
    ::PostMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(view.GetTree().FindItem(rowD)));
    const int index = static_cast<int>(::SendMessageW(bar, TB_COMMANDTOINDEX, ID_PARTVIEW_PROPERTIES, 0));
    ASSERT_GE(index, 0);
    RECT r{};
    ::SendMessageW(bar, TB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&r));
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ::PostMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(bar, WM_LBUTTONUP, 0, at);
    PumpUntil([&] { return !caption.empty(); }, 20000);
    user.join();
    EXPECT_TRUE(worker.Answered());
    EXPECT_NE(caption.find(nameD), std::wstring::npos) << Utf8FromU16(ToU16(caption));
    EXPECT_EQ(caption.find(nameC), std::wstring::npos) << Utf8FromU16(ToU16(caption));
    EXPECT_EQ(m_frame->GetData()->GetFirstSelected(), rowD);
}

// "Exclude" of a read drive tells the views of the drive and of its nodes up
// to its first plain folder, never of what lies inside a folder (a scanned
// volume holds hundreds of thousands of files; the views drop what lies
// below a node they are told of, the node lists forget each node as it
// goes). The drive leaves the tree.
TEST_F(FrameNodeCommands, ExcludeTellsOfTheDriveNotOfEveryFileInIt)
{
    // C: gets two files at its root and a folder with files and a folder.
    ASSERT_NO_FATAL_FAILURE(OpenMachine(
        "export MTOOLS_SKIP_CHECK=1; v=\"$disk@@1048576\"; t=$(mktemp -d); "
        "for f in A.TXT B.TXT S1.TXT S2.TXT D1.TXT; do echo $f > $t/$f; done; "
        "mcopy -i \"$v\" $t/A.TXT $t/B.TXT ::/ && mmd -i \"$v\" ::/SUB ::/SUB/DEEP && "
        "mcopy -i \"$v\" $t/S1.TXT $t/S2.TXT ::/SUB && mcopy -i \"$v\" $t/D1.TXT ::/SUB/DEEP; r=$?; rm -rf $t; exit $r"));
    CNode* sub = nullptr;
    std::vector<CNode*> inside;
    {
        CKernelWait kernel;
        sScanDriveOptions read;
        read.mode = 2;
        c->Scan(&read);
        c->Populate(false);
        CNodeFolder* root = c->GetRootFolder();
        ASSERT_NE(root, nullptr);
        for (int32_t i = 0; i < root->GetChildCount() && !sub; ++i)
            if (root->GetChild(i)->GetName() == u"SUB")
                sub = root->GetChild(i);
        ASSERT_NE(sub, nullptr);
        std::function<void(CNode*)> below = [&](CNode* n) {
            for (int32_t i = 0; i < n->GetChildCount(); ++i) {
                inside.push_back(n->GetChild(i));
                below(n->GetChild(i));
            }
        };
        below(sub);
    }
    ASSERT_GE(inside.size(), 3u) << "SUB is not read";
    const uint64_t driveSerial = c->GetSerial();
    std::vector<uint64_t> insideSerials;
    for (CNode* n : inside)
        insideSerials.push_back(n->GetSerial());
    CNode* list = c->GetParent();
    ASSERT_NE(list, nullptr);
    const int32_t before = list->GetChildCount();
    const int32_t atRoot = c->GetChildCount();

    HWND listener = MakeListenerWindow();
    GetAppMessenger().AddListener(0x900, listener);
    ClearReceived();
    m_frame->SendMessage(WM_APP_NODE_SELECTED, reinterpret_cast<WPARAM>(c), 0);
    EXPECT_EQ(Command(ID_EXCLUDE), 0);
    // The reset and the removal follow the command from the message loop.
    ASSERT_TRUE(PumpUntil([&] { return list->GetChildCount() == before - 1; }));
    std::vector<WPARAM> resets;
    for (const ReceivedMessage& r : ReceivedBy(listener))
        if (r.message == WM_APP_NODE_RESET)
            resets.push_back(r.wParam);
    GetAppMessenger().RemoveListener(listener);
    ::DestroyWindow(listener);
    ASSERT_FALSE(resets.empty());
    EXPECT_EQ(resets.front(), reinterpret_cast<WPARAM>(c));
    EXPECT_LE(resets.size(), static_cast<size_t>(1 + atRoot));
    for (CNode* n : inside)
        EXPECT_EQ(std::count(resets.begin(), resets.end(), reinterpret_cast<WPARAM>(n)), 0)
            << "a node inside SUB was told of one by one";
    EXPECT_EQ(std::count(resets.begin(), resets.end(), reinterpret_cast<WPARAM>(sub)), 0);
    EXPECT_EQ(list->GetChildCount(), before - 1);
    EXPECT_EQ(m_frame->GetData()->GetFirstSelected(), nullptr);
    // The drive and everything in it are freed off the window thread; once
    // the disposal is drained none of them lives on.
    nodedisposal::Drain();
    EXPECT_EQ(livenodes::Find(driveSerial), nullptr);
    for (uint64_t serial : insideSerials)
        EXPECT_EQ(livenodes::Find(serial), nullptr) << "a node inside SUB outlived the drive";
}

// "Exclude" of the explorer tree's selected row (a read drive): the tree's
// selection goes to the row's parent before the row leaves, and the views
// are filled once, for the parent, after the command. Not once more by the
// tree when its selected row is taken out: under wine a selection the
// program makes expands the row, and the expansion of the selected row
// opens its node in the views (a scanned partition's row holds a hundred
// thousand files). The removal runs in steps from the message loop; with
// chooseAgain the user selects the row again between them, after the
// selection moved to the parent: the views let go of it once more before
// it goes.
void FrameNodeCommands::ExcludeTheTreesSelectedRow(bool chooseAgain)
{
    CMainFrame* frame = m_frame.get();
    {
        CKernelWait kernel;
        sScanDriveOptions read;
        read.mode = 2;
        d->Scan(&read);
        d->Populate(false);
    }
    EXPECT_EQ(Command(ID_MY_COMPUTER), 0);
    ASSERT_NE(frame->GetExplorer(), nullptr);
    CExplorerTreeCtrl& tree = frame->GetExplorer()->GetTreePane().GetTree();
    auto item = [](CNode* node) { return static_cast<HTREEITEM>(node->GetTreeItem()); };
    CNode* parent = d->GetParent();
    ASSERT_NE(parent, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return item(d) && item(parent); }));
    ASSERT_EQ(TreeView_GetParent(tree, item(d)), item(parent));
    TreeView_SelectItem(tree, item(d));
    ASSERT_TRUE(PumpUntil([&] { return frame->GetData()->GetFirstSelected() == d; }));
    PumpFor(300);
    const int32_t children = parent->GetChildCount();

    HWND listener = MakeListenerWindow();
    GetAppMessenger().AddListener(kGroupNodeViews, listener);
    ClearReceived();
    EXPECT_EQ(Command(ID_EXCLUDE), 0);
    // The views let go at once; the row is still there.
    EXPECT_EQ(frame->GetData()->GetFirstSelected(), nullptr);
    EXPECT_EQ(parent->GetChildCount(), children);
    if (chooseAgain) {
        // One message at a time until the selection has moved to the
        // parent, then the row chosen again as a click would.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kvtest::kWindowTimeoutMs);
        while (tree.GetSelectedItem() != item(parent) && std::chrono::steady_clock::now() < end) {
            MSG msg;
            if (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
        }
        ASSERT_EQ(tree.GetSelectedItem(), item(parent));
        ASSERT_EQ(parent->GetChildCount(), children);
        TreeView_SelectItem(tree, item(d));
        ASSERT_TRUE(PumpUntil([&] { return parent->GetChildCount() == children - 1; }));
    }
    auto opened = [&] {
        std::vector<WPARAM> nodes;
        for (const ReceivedMessage& r : ReceivedBy(listener))
            if (r.message == WM_APP_NODE_OPEN && r.wParam)
                nodes.push_back(r.wParam);
        return nodes;
    };
    EXPECT_TRUE(PumpUntil([&] { return !opened().empty() && opened().back() == reinterpret_cast<WPARAM>(parent); }));
    PumpFor(300);
    const std::vector<ReceivedMessage> got = ReceivedBy(listener);
    GetAppMessenger().RemoveListener(listener);
    ::DestroyWindow(listener);
    EXPECT_EQ(opened().back(), reinterpret_cast<WPARAM>(parent));
    if (!chooseAgain) {
        EXPECT_EQ(opened(), (std::vector<WPARAM>{reinterpret_cast<WPARAM>(parent)}));
    }
    // Whatever the views took of the row they let go before it went: after
    // the last message that carried it, an empty selection and open came.
    size_t lastOfRow = 0, lastSelectedEmpty = 0, lastOpenEmpty = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if ((got[i].message == WM_APP_NODE_SELECTED || got[i].message == WM_APP_NODE_OPEN) &&
            got[i].wParam == reinterpret_cast<WPARAM>(d))
            lastOfRow = i + 1;
        if (got[i].message == WM_APP_NODE_SELECTED && !got[i].wParam)
            lastSelectedEmpty = i + 1;
        if (got[i].message == WM_APP_NODE_OPEN && !got[i].wParam)
            lastOpenEmpty = i + 1;
    }
    EXPECT_GT(lastSelectedEmpty, lastOfRow);
    EXPECT_GT(lastOpenEmpty, lastOfRow);
    if (chooseAgain) {
        EXPECT_GT(lastOfRow, 0u) << "the row chosen again reached no view";
    }
    EXPECT_EQ(parent->GetChildCount(), children - 1);
    EXPECT_EQ(tree.GetSelectedItem(), item(parent));
    EXPECT_EQ(frame->GetData()->GetFirstSelected(), parent);
}

TEST_F(FrameNodeCommands, ExcludingTheTreesSelectedRowFillsTheViewsForItsParentOnce)
{
    ASSERT_NO_FATAL_FAILURE(OpenMachine());
    ExcludeTheTreesSelectedRow(false);
}

TEST_F(FrameNodeCommands, ARowChosenAgainWhileItIsTakenOutIsLetGoBeforeItGoes)
{
    ASSERT_NO_FATAL_FAILURE(OpenMachine());
    ExcludeTheTreesSelectedRow(true);
}
