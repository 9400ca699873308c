// The explorer window end to end: the test-only host program started under
// wine over the fixture's device map, read from this process as a user
// sees it (the list of the FAT32 drive's root, the panes by class and
// caption, the tool bar's buttons and tips), a screenshot, then closed.
// Started with "--smart" over the monitor's map, the host shows the
// S.M.A.R.T. monitor, read the same way: its rows, its Refresh button's
// own image, and the rows kept by Stop.
#include "app/CommandIds.h"
#include "tests/app_e2e/ProgramMenus.h"
#include "tests/app_e2e/ProgramStart.h"
#include "tests/app_e2e/RemoteWindows.h"
#include "tests/app_e2e/ScreenPlaces.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WindowDriver.h"
#include "tests/ui_explorer/win32/ExplorerTestEnv.h"
#include "tests/ui_explorer/win32/SkdumpTable.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <climits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Narrow(const std::wstring& s)
{
    std::string out;
    for (wchar_t c : s)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

using explorertest::MdirNames;

struct sClassSearch {
    const wchar_t* className;
    HWND below; // a window the found one must not lie inside (null: any)
    std::vector<HWND> found;
};

BOOL CALLBACK CollectClass(HWND wnd, LPARAM param)
{
    auto* s = reinterpret_cast<sClassSearch*>(param);
    if (!e2e::HasClass(wnd, s->className))
        return TRUE;
    if (s->below && ::IsChild(s->below, wnd))
        return TRUE;
    s->found.push_back(wnd);
    return TRUE;
}

// Every window of the class below the parent, shown or not, leaving out
// those inside `except`.
std::vector<HWND> AllOfClass(HWND parent, const wchar_t* className, HWND except = nullptr)
{
    sClassSearch s{className, except, {}};
    ::EnumChildWindows(parent, &CollectClass, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

HWND OneOfClass(HWND parent, const wchar_t* className, HWND except = nullptr)
{
    const std::vector<HWND> all = AllOfClass(parent, className, except);
    return all.size() == 1 ? all.front() : nullptr;
}

// The names of the list's rows, the parent row ("...") left out.
std::set<std::string> ListNames(const e2e::RemoteBuffer& remote, HWND list, bool* parentRow)
{
    std::set<std::string> names;
    const int rows = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row) {
        const std::wstring text = remote.ListItemText(list, row, 0);
        if (row == 0 && text == L"...")
            *parentRow = true;
        else
            names.insert(Narrow(text));
    }
    return names;
}

std::string Joined(const std::set<std::string>& names)
{
    std::string all;
    for (const std::string& name : names)
        all += name + "; ";
    return all;
}

struct sButton {
    int command; // 0: a separator
    bool hidden;
    std::wstring tip;
};

// The tool bar's buttons left to right, each with the tip its tooltip shows.
std::vector<sButton> Buttons(const e2e::RemoteBuffer& remote, HANDLE process, HWND bar)
{
    std::vector<sButton> buttons;
    HWND tips = reinterpret_cast<HWND>(::SendMessageW(bar, TB_GETTOOLTIPS, 0, 0));
    const int count = static_cast<int>(::SendMessageW(bar, TB_BUTTONCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        TBBUTTON b{};
        if (!::SendMessageW(bar, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(remote.At(0))))
            break;
        SIZE_T done = 0;
        ::ReadProcessMemory(process, remote.At(0), &b, sizeof b, &done);
        sButton button{(b.fsStyle & BTNS_SEP) ? 0 : b.idCommand, (b.fsState & TBSTATE_HIDDEN) != 0, L""};
        if (button.command && tips) {
            constexpr size_t kTextAt = 2048;
            TTTOOLINFOW info{};
            info.cbSize = sizeof info;
            info.hwnd = bar;
            info.uId = static_cast<UINT_PTR>(b.idCommand);
            info.lpszText = reinterpret_cast<wchar_t*>(remote.At(kTextAt));
            const wchar_t none = 0;
            remote.Write(kTextAt, &none, sizeof none);
            remote.Write(0, &info, sizeof info);
            ::SendMessageW(tips, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(remote.At(0)));
            button.tip = remote.ReadText(kTextAt, 80);
        }
        buttons.push_back(button);
    }
    return buttons;
}

// The text of a row of an extended combo box.
std::wstring ComboItemText(const e2e::RemoteBuffer& remote, HWND combo, int row)
{
    constexpr size_t kTextAt = 2048;
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_TEXT;
    item.iItem = row;
    item.pszText = reinterpret_cast<wchar_t*>(remote.At(kTextAt));
    item.cchTextMax = 260;
    const wchar_t none = 0;
    remote.Write(kTextAt, &none, sizeof none);
    remote.Write(0, &item, sizeof item);
    if (!::SendMessageW(combo, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote.At(0))))
        return L"(none)";
    return remote.ReadText(kTextAt, 260);
}

// The captions of a list view's columns.
std::vector<std::wstring> ColumnHeaders(const e2e::RemoteBuffer& remote, HWND list)
{
    constexpr size_t kTextAt = 2048;
    std::vector<std::wstring> headers;
    HWND header = reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
    const int count = header ? static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    for (int i = 0; i < count; ++i) {
        HDITEMW item{};
        item.mask = HDI_TEXT;
        item.pszText = reinterpret_cast<wchar_t*>(remote.At(kTextAt));
        item.cchTextMax = 80;
        const wchar_t none = 0;
        remote.Write(kTextAt, &none, sizeof none);
        remote.Write(0, &item, sizeof item);
        ::SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(remote.At(0)));
        headers.push_back(remote.ReadText(kTextAt, 80));
    }
    return headers;
}

// The host started over the device map `map` with `argument`; its window
// once shown, null when it did not start or show (pi.hProcess then tells
// whether there is a process to stop).
HWND StartHost(const std::string& dir, const std::string& map, const wchar_t* argument, PROCESS_INFORMATION& pi)
{
    if (!e2e::StartExecutable(EXPLORER_HOST_EXE, dir, kvtest::NativePath(map), pi, "explorer_host.exe", argument))
        return nullptr;
    return kvtest::WaitForWindow(L"KorvelisExplorerHost", L"Explorer host", kvtest::kWindowTimeoutMs,
                                 pi.dwProcessId);
}

// The host brought to the front and shot; the count of colours seen.
int Screenshot(HWND host, const std::string& shot)
{
    ::SetForegroundWindow(host);
    ::Sleep(300);
    const int colours = kvtest::ScreenshotColours(host, shot);
    if (colours <= 1)
        ADD_FAILURE() << shot;
    return colours;
}

// The host closed as a user closes it; its exit code once it ended (1 when
// it did not end in time, then the stopper ends it).
DWORD ExitCodeAfterClose(HWND host, PROCESS_INFORMATION& pi, e2e::ProgramStopper& stopper)
{
    ::PostMessageW(host, WM_CLOSE, 0, 0);
    if (::WaitForSingleObject(pi.hProcess, kvtest::kWindowTimeoutMs) != WAIT_OBJECT_0)
        return 1;
    DWORD exitCode = 1;
    ::GetExitCodeProcess(pi.hProcess, &exitCode);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    stopper.process = nullptr;
    return exitCode;
}

} // namespace

TEST(ExplorerHost, ShowsTheExplorerOverTheDisksAndListsTheFat32RootAsMdirDoes)
{
    const std::string dir = kvtest::ScratchDir("explorer-host");
    PROCESS_INFORMATION pi{};
    HWND host = StartHost(dir, kvtest::FixtureFile("ui_explorer", "explorer.map"), L"G", pi);
    e2e::ProgramStopper stopper{pi.hProcess};
    auto log = [&] { return kvtest::ReadFileBytes(dir + "/applog.txt"); };
    ASSERT_NE(host, nullptr) << log();
    e2e::RemoteBuffer remote(pi.hProcess);
    ASSERT_TRUE(remote.Valid());

    // The panes by class and caption, each once.
    HWND explorer = OneOfClass(host, L"KorvelisExplorerWindow");
    ASSERT_NE(explorer, nullptr);
    EXPECT_EQ(kvtest::WindowText(explorer), L"My Computer");
    const struct {
        const wchar_t* className;
        const wchar_t* caption;
    } panes[] = {
        {L"KorvelisExplorerTreePane", L"Explorer Tree"},
        {L"KorvelisExplorerListPane", L"Explorer List view"},
        {L"KorvelisPropertiesPane", L"Properties"},
        {L"KorvelisWelcomeWindow", L"Welcome window"},
    };
    for (const auto& pane : panes) {
        SCOPED_TRACE(Narrow(pane.className));
        HWND wnd = OneOfClass(explorer, pane.className);
        ASSERT_NE(wnd, nullptr);
        EXPECT_EQ(kvtest::WindowText(wnd), pane.caption);
    }
    HWND filterBar = OneOfClass(explorer, L"KorvelisFilterBar");
    ASSERT_NE(filterBar, nullptr);
    // Its leftmost label names it (the other one, right of the box, is empty).
    HWND label = nullptr;
    LONG left = LONG_MAX;
    for (HWND candidate : AllOfClass(filterBar, L"KorvelisLabel")) {
        RECT r{};
        ::GetWindowRect(candidate, &r);
        if (r.left < left) {
            left = r.left;
            label = candidate;
        }
    }
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(kvtest::WindowText(label), L"Filter by:");

    // The host scans G: and opens its root: the list holds what mdir lists.
    HWND list = OneOfClass(OneOfClass(explorer, L"KorvelisExplorerListPane"), L"KorvelisExplorerList");
    ASSERT_NE(list, nullptr);
    const std::set<std::string> expected = MdirNames("fat32-root.txt");
    std::set<std::string> names;
    bool parentRow = false;
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] {
            parentRow = false;
            names = ListNames(remote, list, &parentRow);
            return ::IsWindowVisible(list) && names == expected;
        },
        60000))
        << Joined(names) << "\n" << log();
    EXPECT_TRUE(parentRow);
    EXPECT_NE(log().find("Explorer host: drive opened"), std::string::npos) << log();

    // The tree: every item named (the data came while the initialisation
    // still held the kernel), "My Computer" at the top.
    HWND tree = OneOfClass(explorer, L"KorvelisExplorerTreeCtrl");
    ASSERT_NE(tree, nullptr);
    std::vector<std::wstring> texts;
    std::vector<HTREEITEM> items{reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0))};
    while (!items.empty() && items.back()) {
        HTREEITEM item = items.back();
        items.pop_back();
        texts.push_back(remote.TreeItemText(tree, item));
        for (auto child = reinterpret_cast<HTREEITEM>(
                 ::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
             child; child = reinterpret_cast<HTREEITEM>(
                        ::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child))))
            items.push_back(child);
    }
    ASSERT_GT(texts.size(), 3u);
    EXPECT_EQ(texts.front(), L"My Computer");
    for (const std::wstring& text : texts)
        EXPECT_FALSE(text.empty()) << texts.size() << " items";

    // The explorer's own tool bar (not the filter bar's), in its default
    // layout: the buttons and their tips; the marks' recover button hidden.
    // (The properties container has a bar of its own for its close button.)
    HWND bar = nullptr;
    LRESULT most = 0;
    for (HWND candidate : AllOfClass(explorer, TOOLBARCLASSNAMEW, filterBar))
        if (const LRESULT n = ::SendMessageW(candidate, TB_BUTTONCOUNT, 0, 0); n > most) {
            most = n;
            bar = candidate;
        }
    ASSERT_NE(bar, nullptr);
    const std::vector<sButton> buttons = Buttons(remote, pi.hProcess, bar);
    const std::vector<sButton> defaults = {
        {ID_SCAN, false, L"Default scan"},
        {ID_LOW_LEVEL_SCAN, false, L"Low Level Scan for files by signature"},
        {ID_SCAN_DELETED_PARTITIONS, false, L"Scan for Deleted Partitions"},
        {ID_RECOVER_MARKED, true, L"Recover selected (marked) Files and Folders"},
        {ID_RECOVER, false, L"Recover highlighted Files and Folders"},
        {0, false, L""},
        {ID_RESUME_SCAN, false, L"Resume Disk Scan"},
        {ID_SCAN_FILTER, false, L"Filter Disk Scan results"},
        {ID_RESTORE_PARTITION, false, L"Restore Partition"},
        {ID_CREATE_VIRTUAL_COPY, false, L"Create Virtual Copy"},
        {ID_MODIFY_BOOT_RECORDS, false, L"Edit Partition"},
        {ID_ADD_VIRTUAL_PARTITION, false, L"Add Virtual Partition"},
        {ID_EXCLUDE, false, L"Exclude Detected Partition from Scan Results"},
        {0, false, L""},
        {ID_HEX_EDITOR, false, L"Open selected item in HEX Editor"},
        {ID_CREATE_IMAGE, false, L"Create Disk Image"},
        {0, false, L""},
        {ID_PROPERTIES, false, L"View Item properties"},
    };
    ASSERT_EQ(buttons.size(), defaults.size());
    for (size_t i = 0; i < defaults.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(buttons[i].command, defaults[i].command);
        // The node commands' buttons follow the selected folder; the two
        // recover buttons follow the check marks alone.
        if (defaults[i].command == ID_RECOVER || defaults[i].command == ID_RECOVER_MARKED) {
            EXPECT_EQ(buttons[i].hidden, defaults[i].hidden);
        }
        EXPECT_EQ(Narrow(buttons[i].tip), Narrow(defaults[i].tip));
    }

    // What the screen shows of it is not one colour.
    EXPECT_GT(Screenshot(host, dir + "/explorer-host.png"), 1);

    // Closed, the program ends with 0.
    EXPECT_EQ(ExitCodeAfterClose(host, pi, stopper), 0u) << log();
}

TEST(ExplorerHost, ShowsTheSmartMonitorWhoseRowsAreWhatSkdumpReads)
{
    const std::string dir = kvtest::ScratchDir("smart-host");
    auto fixture = [](const std::string& name) { return kvtest::FixtureFile("ui_explorer_views", name); };
    PROCESS_INFORMATION pi{};
    HWND host = StartHost(dir, fixture("smart.map"), L"--smart", pi);
    e2e::ProgramStopper stopper{pi.hProcess};
    auto log = [&] { return kvtest::ReadFileBytes(dir + "/applog.txt"); };
    ASSERT_NE(host, nullptr) << log();
    e2e::RemoteBuffer remote(pi.hProcess);
    ASSERT_TRUE(remote.Valid());
    constexpr UINT kPickerId = 1003; // the picker's command and tool-bar place

    // The monitor in place of the explorer: its picker, list and tool bar.
    EXPECT_EQ(OneOfClass(host, L"KorvelisExplorerWindow"), nullptr);
    HWND monitor = OneOfClass(host, L"KorvelisSmartWindow");
    ASSERT_NE(monitor, nullptr);
    HWND combo = OneOfClass(monitor, WC_COMBOBOXEXW);
    HWND list = OneOfClass(monitor, WC_LISTVIEWW);
    HWND bar = OneOfClass(monitor, TOOLBARCLASSNAMEW);
    ASSERT_NE(combo, nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(bar, nullptr);

    // The picker offers all devices and the two disks that answer, not the
    // disk without identify data, the one without medium or the CD.
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ::SendMessageW(combo, CB_GETCOUNT, 0, 0) == 3; })) << log();
    const std::vector<std::wstring> entries = {L"Show All Devices", L"QV MONITOR DISK A (80h)",
                                               L"QV MONITOR DISK B (81h)"};
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(Narrow(ComboItemText(remote, combo, row)), Narrow(entries[static_cast<size_t>(row)]));
    EXPECT_EQ(kvtest::WindowText(monitor), L"S.M.A.R.T. [Stopped]");
    EXPECT_EQ(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);

    // "Show All Devices" chosen as a user does: both disks' rows, the first
    // disk's six, then the second's three, each as skdump reads its pages.
    // (The choice reads at once unless the kernel is busy: chosen again.)
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        ::SendMessageW(combo, CB_SETCURSEL, 0, 0);
        ::SendMessageW(monitor, WM_COMMAND, MAKEWPARAM(kPickerId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
        return ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 9;
    })) << log();
    const std::vector<std::wstring> headers = {L"#ID",    L"Name",   L"Value",  L"Worst",     L"Threshold",
                                               L"Type",   L"Update", L"Status", L"Raw Value", L"Description"};
    const std::vector<std::wstring> shownHeaders = ColumnHeaders(remote, list);
    ASSERT_EQ(shownHeaders.size(), headers.size());
    for (size_t c = 0; c < headers.size(); ++c)
        EXPECT_EQ(Narrow(shownHeaders[c]), Narrow(headers[c]));
    auto cell = [&](int row, int column) { return remote.ListItemText(list, row, column); };
    const struct {
        const char* skdump;
        int firstRow;
    } disks[] = {{"a.skdump", 0}, {"b.skdump", 6}};
    for (const auto& disk : disks) {
        SCOPED_TRACE(disk.skdump);
        const std::map<int, sSkdumpRow> expected = SkdumpRows(kvtest::ReadFileBytes(fixture(disk.skdump)));
        ASSERT_FALSE(expected.empty());
        int row = disk.firstRow;
        for (const auto& [id, e] : expected) {
            SCOPED_TRACE("attribute " + std::to_string(id));
            EXPECT_EQ(cell(row, 0), std::to_wstring(id));
            const long long values[] = {e.value, e.worst, e.threshold, e.type, e.update, e.status, e.raw};
            for (int c = 2; c <= 8; ++c)
                EXPECT_EQ(cell(row, c), std::to_wstring(values[c - 2])) << "column " << c;
            // Only the vendor's own attribute goes unnamed.
            EXPECT_EQ(cell(row, 1).empty(), id == 229);
            ++row;
        }
    }
    EXPECT_EQ(cell(4, 1), L"HDA temperature");
    EXPECT_EQ(cell(4, 9), L"HDA Temperature Temperature of a Hard Disk Assembly");

    // The tool bar in its default layout, the picker on the last place.
    const std::vector<sButton> buttons = Buttons(remote, pi.hProcess, bar);
    const std::vector<sButton> defaults = {
        {ID_SMART_START, false, L"Run S.M.A.R.T. Monitor"},
        {ID_SMART_STOP, false, L"Stop S.M.A.R.T. Monitor"},
        {0, false, L""},
        {ID_SMART_REFRESH, false, L"Refresh SMART data"},
        {ID_SMART_PREFERENCES, false, L"S.M.A.R.T. Monitor settings"},
        {0, false, L""},
        {0, false, L""},
    };
    ASSERT_EQ(buttons.size(), defaults.size());
    for (size_t i = 0; i < defaults.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(buttons[i].command, defaults[i].command);
        EXPECT_EQ(Narrow(buttons[i].tip), Narrow(defaults[i].tip));
    }
    EXPECT_EQ(::SendMessageW(bar, TB_COMMANDTOINDEX, kPickerId, 0), 6);

    // Started with the tool bar's button, its thread reads at once and
    // lists the same rows once (the list emptied first, so the rows seen
    // are the thread's).
    ::SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    ASSERT_TRUE(e2e::ClickButton(remote, bar, L"Run S.M.A.R.T. Monitor"));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return kvtest::WindowText(monitor) == L"S.M.A.R.T. [Running]"; }))
        << Narrow(kvtest::WindowText(monitor));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) > 0; })) << log();
    ::Sleep(300);
    EXPECT_EQ(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 9);
    EXPECT_EQ(cell(8, 0), L"194");

    EXPECT_GT(Screenshot(host, dir + "/smart-host.png"), 3);

    // The Refresh button shows the monitor's own image, its green round
    // arrow, and nothing of another tool bar's red cross.
    RECT refresh{};
    ASSERT_TRUE(::SendMessageW(bar, TB_GETRECT, ID_SMART_REFRESH, reinterpret_cast<LPARAM>(remote.At(512))));
    SIZE_T read = 0;
    ASSERT_TRUE(::ReadProcessMemory(remote.Process(), remote.At(512), &refresh, sizeof refresh, &read));
    ::MapWindowPoints(bar, nullptr, reinterpret_cast<POINT*>(&refresh), 2);
    const std::string button = e2e::ScreenPixels(refresh, dir + "/smart-refresh.ppm");
    EXPECT_GT(e2e::CountColour(button, RGB(30, 150, 50)), 5) << "see " << dir << "/smart-refresh.ppm";
    EXPECT_EQ(e2e::CountColour(button, RGB(200, 40, 40)), 0) << "see " << dir << "/smart-refresh.ppm";

    // Stopped with its button: the refreshing ends, the last readings stay.
    ASSERT_TRUE(e2e::ClickButton(remote, bar, L"Stop S.M.A.R.T. Monitor"));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return kvtest::WindowText(monitor) == L"S.M.A.R.T. [Stopped]"; }))
        << Narrow(kvtest::WindowText(monitor));
    ::Sleep(300);
    EXPECT_EQ(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 9);
    ASSERT_TRUE(e2e::ClickButton(remote, bar, L"Run S.M.A.R.T. Monitor"));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return kvtest::WindowText(monitor) == L"S.M.A.R.T. [Running]"; }));

    // Closed while the monitor runs, the program ends with 0.
    EXPECT_EQ(ExitCodeAfterClose(host, pi, stopper), 0u) << log();
}
