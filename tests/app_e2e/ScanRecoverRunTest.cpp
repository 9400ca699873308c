// The built program over a disk whose FAT32 partition was deleted from its
// table, driven from outside as a user drives it: the device picked in the
// devices tree, the deleted-partition scan and its processing dialog with
// the found partition's row, then in "My Computer", which the finished scan
// shows, the found partition read through its file system (its tool bar's
// "Scan") and recovered with its folder and files, the deleted one too, to
// a host folder (the tool bar's "Recover"). What the program wrote is judged by sha1sum against what
// mtype read before the partition went, and the disk image must come out
// unchanged.
#include "tests/app_e2e/ExplorerTree.h"
#include "tests/app_e2e/HostFiles.h"
#include "tests/app_e2e/ProgramMenus.h"
#include "tests/app_e2e/ProgramStart.h"
#include "tests/app_e2e/RemoteWindows.h"
#include "tests/app_e2e/RunningProgram.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WindowDriver.h"
#include "ui/commands/CommandsResource.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <set>

namespace {

using namespace e2e;

// The program started over a device map from a scratch folder of its own.
class ProgramOverLostDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = kvtest::ScratchDir("scanrecover");
        for (const char* name : {"lost-disk.img", "lost.map"})
            ASSERT_EQ(kvtest::RunTool("cp --sparse=always " +
                                      kvtest::ShellQuote(kvtest::FixtureFile("app_e2e", name)) + " " +
                                      kvtest::ShellQuote(m_dir + "/" + name)),
                      0);
        // The processing dialog stays open when its work ends.
        ASSERT_EQ(kvtest::RunTool("printf '[general]\\r\\nclose_p=0\\r\\nsave_s=0\\r\\n' > " +
                                  kvtest::ShellQuote(m_dir + "/kv_settings.ini")),
                  0);
        ASSERT_TRUE(e2e::StartProgram(m_dir, kvtest::NativePath(m_dir + "/lost.map"), m_pi));
        m_remote = std::make_unique<RemoteBuffer>(m_pi.hProcess);
        ASSERT_TRUE(m_remote->Valid());
        m_frame = e2e::WaitForFrame(m_pi.dwProcessId);
        ASSERT_NE(m_frame, nullptr);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return Log().find("\t OK\tReady\r\n") != std::string::npos; })) << Log();
        m_status = ::GetDlgItem(m_frame, 59393);
        m_tree = Descendant(m_frame, WC_TREEVIEWW, L"KorvelisDevicesTree");
        ASSERT_TRUE(m_status && m_tree);
    }
    void TearDown() override
    {
        m_remote.reset();
        if (m_pi.hProcess) {
            if (::WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT)
                ::TerminateProcess(m_pi.hProcess, 99);
            ::CloseHandle(m_pi.hThread);
            ::CloseHandle(m_pi.hProcess);
        }
    }

    std::string Log() const { return kvtest::ReadFileBytes(m_dir + "/applog.txt"); }
    std::wstring Pane0() const { return m_remote->StatusText(m_status, 0); }
    HTREEITEM Caret() const
    {
        return reinterpret_cast<HTREEITEM>(::SendMessageW(m_tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    }
    std::wstring ItemText(HTREEITEM item) const { return m_remote->TreeItemText(m_tree, item); }
    // The visible rows of the tree, top to bottom.
    std::vector<std::wstring> VisibleRows() const
    {
        std::vector<std::wstring> rows;
        auto item = reinterpret_cast<HTREEITEM>(::SendMessageW(m_tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
        for (; item; item = reinterpret_cast<HTREEITEM>(
                         ::SendMessageW(m_tree, TVM_GETNEXTITEM, TVGN_NEXTVISIBLE, reinterpret_cast<LPARAM>(item))))
            rows.push_back(ItemText(item));
        return rows;
    }
    // Whether the first row whose label starts with the text has rows
    // under it (the devices tree adds a drive's folders when its scan ends).
    bool RowHasChildren(const std::wstring& start) const
    {
        auto item = reinterpret_cast<HTREEITEM>(::SendMessageW(m_tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
        for (; item; item = reinterpret_cast<HTREEITEM>(
                         ::SendMessageW(m_tree, TVM_GETNEXTITEM, TVGN_NEXTVISIBLE, reinterpret_cast<LPARAM>(item))))
            if (StartsWith(ItemText(item), start))
                return ::SendMessageW(m_tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)) != 0;
        return false;
    }
    // The visible rows, for a message.
    std::string Rows() const
    {
        std::string all;
        for (const std::wstring& row : VisibleRows())
            all += Narrow(row) + "; ";
        return all;
    }
    // Selects the first visible row whose label starts with the text as a
    // user does: a click on the top row, then Down until it is reached.
    bool SelectRow(const std::wstring& start)
    {
        auto top = reinterpret_cast<HTREEITEM>(::SendMessageW(m_tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
        RECT r{};
        if (!top || !m_remote->TreeItemRect(m_tree, top, r))
            return false;
        ClickAt(m_tree, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        if (!kvtest::WaitUntil([&] { return Caret() == top; }))
            return false;
        for (int step = 0; step < 64; ++step) {
            HTREEITEM now = nullptr;
            if (!kvtest::WaitUntil([&] { return (now = Caret()) != nullptr; }))
                return false;
            if (StartsWith(ItemText(now), start))
                return true;
            Press(m_tree, VK_DOWN);
            if (!kvtest::WaitUntil([&] { return Caret() != now; }, 10000))
                return false; // the last row
        }
        return false;
    }
    // Waits for the processing dialog to open, then to say its work ended;
    // the captions seen on the way are kept.
    HWND WaitProcessingCompleted(std::set<std::wstring>& captions) const
    {
        HWND dialog = nullptr;
        kvtest::WaitUntil([&] {
            if (!dialog)
                dialog = TopWindowNow(m_pi.dwProcessId, L"Processing");
            if (!dialog)
                return false;
            const std::wstring caption = kvtest::WindowText(dialog);
            captions.insert(caption);
            return caption == L"Processing completed";
        });
        return dialog;
    }
    void CloseProcessing(HWND dialog) const
    {
        EXPECT_TRUE(kvtest::ClickDialogButton(dialog, L"Close"));
        EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(dialog); }));
    }
    // A screenshot of a window by ImageMagick's import, more than one colour.
    void Screenshot(HWND wnd, const std::string& name) const
    {
        const std::string shot = m_dir + "/" + name;
        EXPECT_GT(kvtest::ScreenshotColours(wnd, shot), 1) << shot;
    }
    // The tool bar's "Recover" of the highlighted rows: the recovery
    // dialog's destination set to a new host folder, OK, and the run's
    // processing dialog closed.
    std::string RecoverHighlightedTo(HWND bar, const std::string& name)
    {
        const std::string out = m_dir + "/" + name;
        EXPECT_EQ(kvtest::RunTool("mkdir -p " + kvtest::ShellQuote(out)), 0);
        EXPECT_TRUE(ClickButton(*m_remote, bar, L"Recover highlighted Files and Folders"));
        HWND dialog = WaitForTopWindow(m_pi.dwProcessId, L"Files and Folders Recovery - ");
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return out;
        EXPECT_TRUE(AcceptRecoveryTo(dialog, out));
        std::set<std::wstring> captions;
        HWND processing = WaitProcessingCompleted(captions);
        EXPECT_NE(processing, nullptr);
        if (processing)
            CloseProcessing(processing);
        return out;
    }

    std::string m_dir;
    PROCESS_INFORMATION m_pi{};
    std::unique_ptr<RemoteBuffer> m_remote;
    HWND m_frame = nullptr;
    HWND m_status = nullptr;
    HWND m_tree = nullptr;
};

// sfdisk -J's start and size of the partition the fixture deleted.
void EarlierPartition(int64_t& start, int64_t& size)
{
    const std::string json = kvtest::ReadFileBytes(kvtest::FixtureFile("app_e2e", "lost-table.json"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(json, m, std::regex(R"re("start":\s*(\d+),\s*"size":\s*(\d+))re"))) << json;
    start = std::stoll(m[1].str());
    size = std::stoll(m[2].str());
}

} // namespace

TEST_F(ProgramOverLostDisk, FindsTheDeletedPartitionAndRecoversItsFiles)
{
    int64_t start = 0, size = 0;
    ASSERT_NO_FATAL_FAILURE(EarlierPartition(start, size));
    const std::map<std::string, std::string> original = LostFilesSha1s();
    ASSERT_EQ(original.size(), 4u);

    // The device, picked in the devices tree, becomes the frame's selection.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !VisibleRows().empty(); }));
    const std::wstring device = VisibleRows().front();
    ASSERT_TRUE(SelectRow(device)) << Narrow(device);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !Pane0().empty(); })) << "no status text for the device";

    // Scan for deleted partitions, from the menu of the free space under
    // the device (Right opens the device's row, Down goes to its first
    // row, then the menu key): its dialog, then the processing dialog.
    const HTREEITEM deviceRow = Caret();
    Press(m_tree, VK_RIGHT);
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        return ::SendMessageW(m_tree, TVM_GETNEXTITEM, TVGN_NEXTVISIBLE, reinterpret_cast<LPARAM>(deviceRow)) != 0;
    })) << Rows();
    Press(m_tree, VK_DOWN);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Caret() != deviceRow; })) << Rows();
    ::PostMessageW(m_tree, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_tree), -1);
    HWND menu = WaitMenuWindow(m_pi.dwProcessId);
    ASSERT_NE(menu, nullptr) << Rows();
    ASSERT_TRUE(PickInMenu(menu, kFreeSpaceMenu, L"Scan for Deleted Partitions"));
    HWND scan = WaitForTopWindow(m_pi.dwProcessId, L"Disk Scan of ");
    ASSERT_NE(scan, nullptr);
    EXPECT_NE(kvtest::WindowText(scan).find(device), std::wstring::npos) << Narrow(kvtest::WindowText(scan));
    ASSERT_TRUE(kvtest::ClickDialogButton(scan, L"Scan"));
    std::set<std::wstring> captions;
    HWND processing = WaitProcessingCompleted(captions);
    ASSERT_NE(processing, nullptr);
    EXPECT_EQ(captions.count(L"Processing..."), 1u) << "the running caption was never seen";
    // The log names the device as the devices tree does, by its product
    // and BIOS number (not the kernel's "Hard Disk 0"), then with its BIOS
    // name and size, every placeholder filled.
    const std::string log = Log();
    const size_t started = log.find("Device scan started on ");
    ASSERT_NE(started, std::string::npos) << log;
    const std::string line = log.substr(started, log.find('\r', started) - started);
    EXPECT_EQ(line, "Device scan started on QKV Image Disk (80h) (QKV Image Disk 48.00 MB)");

    // Details, then the tab of the detected partitions: the found
    // partition's row holds sfdisk's earlier start and size.
    ASSERT_TRUE(kvtest::ClickDialogButton(processing, L"Details >>"));
    HWND tabs = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return (tabs = Descendant(processing, L"KorvelisTabViews")) != nullptr; }));
    ASSERT_EQ(::SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 2);
    RECT tab{};
    ASSERT_TRUE(m_remote->TabRect(tabs, 1, tab));
    ClickAt(tabs, (tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2);
    const std::wstring detected = L"Detected Partitions [1]";
    HWND partitions = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] { return (partitions = Descendant(processing, WC_LISTVIEWW, nullptr, &detected)) != nullptr; }));
    const int rows = static_cast<int>(::SendMessageW(partitions, LVM_GETITEMCOUNT, 0, 0));
    bool found = false;
    std::string seen;
    for (int row = 0; row < rows; ++row) {
        const std::wstring first = m_remote->ListItemText(partitions, row, 3);
        const std::wstring total = m_remote->ListItemText(partitions, row, 4);
        seen += Narrow(m_remote->ListItemText(partitions, row, 1)) + " " + Narrow(first) + " " + Narrow(total) + "; ";
        found = found || (first == std::to_wstring(start) && total == std::to_wstring(size));
    }
    EXPECT_TRUE(found) << "rows: " << seen;
    ASSERT_NO_FATAL_FAILURE(Screenshot(processing, "processing.png"));
    CloseProcessing(processing);

    // The finished scan shows "My Computer": the finding in its tree,
    // clicked, and its tool bar's "Scan" (tip "Default scan").
    const std::wstring myComputer = L"My Computer";
    HWND explorer = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        explorer = Descendant(m_frame, L"KorvelisExplorerWindow", nullptr, &myComputer);
        return explorer && ::IsWindowVisible(explorer);
    })) << Log();
    HWND tree = Descendant(explorer, L"KorvelisExplorerTreeCtrl");
    HWND bar = Descendant(explorer, TOOLBARCLASSNAMEW, L"KorvelisToolBar");
    ASSERT_TRUE(tree && bar);
    HTREEITEM finding = WaitTreeItem(*m_remote, tree, L"LOSTFAT32");
    ASSERT_NE(finding, nullptr) << TreeTexts(*m_remote, tree);
    ASSERT_TRUE(ClickTreeItem(*m_remote, tree, finding));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Pane0().find(L"LOSTFAT32") != std::wstring::npos; })) << Narrow(Pane0());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ButtonWithText(*m_remote, bar, L"Default scan") >= 0; }));
    ASSERT_TRUE(ClickButton(*m_remote, bar, L"Default scan"));
    // A found partition is read at once: no options asked, straight to the
    // processing dialog.
    captions.clear();
    processing = WaitProcessingCompleted(captions);
    ASSERT_NE(processing, nullptr);
    EXPECT_EQ(TopWindowNow(m_pi.dwProcessId, L"Scan Logical Drive - "), nullptr);
    EXPECT_EQ(captions.count(L"Processing completed"), 1u) << "the drive scan did not end";
    CloseProcessing(processing);
    // The tree takes in what the scan read once the dialog is gone: waited
    // for, so that no rebuild runs under the recovery.
    EXPECT_NE(WaitTreeItem(*m_remote, tree, L"DOCS", finding), nullptr) << TreeTexts(*m_remote, tree);

    // The found partition's entries in the list, all highlighted (as Ctrl+A
    // leaves them; the row up to the parent aside), and the tool bar's
    // "Recover": its folder and files, live and deleted, land in a host
    // folder with the sha1s mtype read before the partition went.
    ASSERT_EQ(e2e::Caret(tree), finding) << TreeTexts(*m_remote, tree);
    HWND list = Descendant(explorer, L"KorvelisExplorerList");
    ASSERT_NE(list, nullptr);
    int entries = 0;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        entries = 0;
        const int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < count; ++row)
            if (m_remote->ListItemText(list, row, 0) != L"...")
                ++entries;
        return entries == 3;
    })) << entries;
    const std::wstring pane = Pane0();
    const int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        LVITEMW item{};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = m_remote->ListItemText(list, row, 0) == L"..." ? 0 : LVIS_SELECTED | LVIS_FOCUSED;
        m_remote->Write(0, &item, sizeof item);
        ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(m_remote->At(0)));
    }
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Pane0() != pane; })) << Narrow(Pane0());
    ASSERT_NO_FATAL_FAILURE(Screenshot(m_frame, "frame.png"));
    const std::map<std::string, std::string> got = FilesBelow(RecoverHighlightedTo(bar, "recovered"));
    std::map<std::string, std::string> expected = original;
    std::string gone;
    for (const auto& [path, sum] : got)
        if (path.size() == 8 && path.substr(1) == "ONE.BIN")
            gone = path;
    ASSERT_FALSE(gone.empty()) << "the deleted file was not recovered";
    expected[gone] = expected.at("GONE.BIN");
    expected.erase("GONE.BIN");
    EXPECT_EQ(got, expected);
    EXPECT_NE(Log().find("Recovered 4 item(s) total."), std::string::npos) << Log();

    // File > "Exit": the disk is as the tools left it.
    ASSERT_TRUE(PickMainMenu(KORVELIS_EXE, *m_remote, m_pi.dwProcessId, m_frame, {L"File", L"Exit"}));
    EXPECT_EQ(::WaitForSingleObject(m_pi.hProcess, kvtest::kWindowTimeoutMs), WAIT_OBJECT_0);
    std::string before = kvtest::ReadFileBytes(kvtest::FixtureFile("app_e2e", "lost-disk.sha1"));
    before.resize(40);
    EXPECT_EQ(Sha1(m_dir + "/lost-disk.img"), before);
}
