// The columns a user chose for a disk scan's list of found partitions
// come back after a restart. The device view scans the disk whose FAT32
// partition sfdisk deleted; the session is saved and, with the mark that
// keeps the scan with its device taken out (as sessions of earlier
// versions were written), opened after a restart; in "My Computer" the
// disk scan under "Scan Results" lists what it found, and its header's
// column menu hides "Status" while "More..." ("Choose Columns") hides
// "Serial Number". File > Exit; the settings file's [windows] col_drd
// holds the visible flags, and the next start shows the same columns in
// the same list. Only the visible flags are kept: a width typed in "Choose
// Columns" holds for the run, but is not part of the stored set. The
// change writes all seven kept sets, the disk scan report's (col_ss) among
// them, though no list shows it: its stored flags, read at the start, come
// back whole. In that last run every tree and list opens its context menu
// from the keyboard: the menu key and Shift+F10 open the same menu.
#include "app/Resource.h"
#include "tests/app_e2e/ExplorerTree.h"
#include "tests/app_e2e/RunningProgram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace e2e;

// The found-partition columns in their table order, as the header's menu
// lists them (a separator and "More..." after more than 7).
const std::vector<std::wstring> kFoundColumns = {L"Name",       L"Status",        L"Drive type",    L"Volume Name",
                                                 L"File System", L"Total Size",   L"Free Space",    L"Used Space",
                                                 L"First Sectors", L"Serial Number"};

MenuLayout HeaderMenu()
{
    MenuLayout layout(kFoundColumns.begin(), kFoundColumns.end());
    layout.push_back(L"");
    layout.push_back(L"More...");
    return layout;
}

std::string Joined(const std::vector<std::wstring>& texts)
{
    std::string all;
    for (const std::wstring& t : texts)
        all += Narrow(t) + "|";
    return all;
}

// The header's column menu, opened by a right click on its first column,
// and the text picked in it.
bool HeaderMenuPick(const RunningProgram& program, HWND list, const std::wstring& text)
{
    HWND header = HeaderOf(list);
    ::PostMessageW(header, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 8));
    ::PostMessageW(header, WM_RBUTTONUP, 0, MAKELPARAM(20, 8));
    HWND menu = WaitMenuWindow(program.ProcessId());
    return menu && PickInMenu(menu, HeaderMenu(), text);
}

// File > Open > "Session...": the session loaded and its processing
// dialog closed; "My Computer" shown, the disk scan under "Scan Results"
// clicked: its list, once the header shows columns of the found-partition
// set. Null on a failure (reported).
HWND FoundPartitionsList(RunningProgram& program, const std::string& session, sExplorer& explorer)
{
    HWND open = program.OpenSessionDialog();
    if (!open || !RunningProgram::AnswerFileDialog(open, session)) {
        ADD_FAILURE() << program.Log();
        return nullptr;
    }
    HWND processing = program.WaitProcessingCompleted();
    if (!processing) {
        ADD_FAILURE() << program.Log();
        return nullptr;
    }
    RunningProgram::CloseProcessing(processing);
    if (!OpenMyComputer(program, explorer)) {
        ADD_FAILURE() << program.Log();
        return nullptr;
    }
    const RemoteBuffer& remote = program.Remote();
    HTREEITEM results = WaitTreeItem(remote, explorer.tree, L"Scan Results");
    HTREEITEM scan = results ? WaitTreeItem(remote, explorer.tree, L"Disk Scan [", results) : nullptr;
    if (!scan || !ClickTreeItem(remote, explorer.tree, scan)) {
        ADD_FAILURE() << TreeTexts(remote, explorer.tree) << program.Log();
        return nullptr;
    }
    // The found FAT32 partition's row.
    if (!kvtest::WaitUntil([&] {
            if (!explorer.list)
                explorer.list = Descendant(explorer.window, L"KorvelisExplorerList");
            if (!explorer.list)
                return false;
            const std::vector<std::wstring> header = HeaderTexts(remote, explorer.list);
            return !header.empty() && header.front() == L"Name" &&
                   ::SendMessageW(explorer.list, LVM_GETITEMCOUNT, 0, 0) > 0;
        })) {
        ADD_FAILURE() << (explorer.list ? Joined(HeaderTexts(remote, explorer.list)) : "no list") << "\n"
                      << TreeTexts(remote, explorer.tree);
        return nullptr;
    }
    return explorer.list;
}

// The text of the found partition's row (the list's last; "..." leads up
// to the scan's parent) in a column.
std::wstring FoundRowText(const RemoteBuffer& remote, HWND list, int column)
{
    const int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    return count > 0 ? remote.ListItemText(list, count - 1, column) : std::wstring();
}

std::string SettingsValue(const std::string& dir, const std::string& section, const std::string& key)
{
    std::string out;
    if (kvtest::RunTool("crudini --get " + kvtest::ShellQuote(dir + "/kv_settings.ini") + " " + section + " " + key,
                        &out) != 0)
        return "";
    return out.substr(0, out.find_first_of("\r\n"));
}

} // namespace

TEST(ColumnLayoutRun, TheFoundPartitionsColumnsAUserHidComeBackAfterARestart)
{
    // Processing dialogs stay open; the session boxes are not shown; the
    // report set's first three flags stored by an earlier run.
    const std::string dir = ScratchWith("column-layout", {"lost-disk.img", "lost.map"},
                                        "[general]\\r\\nclose_p=0\\r\\n[messages]\\r\\nmsg_sesssion=512\\r\\n"
                                        "msg_load_sesssion=512\\r\\n[windows]\\r\\ncol_ss=1|0|0|\\r\\n");
    ASSERT_FALSE(dir.empty());
    const std::string session = dir + "/columns.rvx";
    {
        RunningProgram program;
        ASSERT_TRUE(program.Start(dir, dir + "/lost.map")) << program.Log();
        ASSERT_TRUE(program.FindDeletedPartitions()) << program.Log();
        ASSERT_TRUE(program.SaveSession(session)) << program.Log();
        ASSERT_TRUE(program.Exit()) << program.Log();
    }
    // As a session written before a device's own scans were marked so: its
    // disk scan comes back under "Scan Results".
    ASSERT_EQ(kvtest::RunTool("sed -i '/^origin *=/d' " + kvtest::ShellQuote(session)), 0);
    std::vector<std::wstring> chosen = kFoundColumns;
    chosen.erase(chosen.begin() + 9); // "Serial Number"
    chosen.erase(chosen.begin() + 1); // "Status"
    {
        RunningProgram program;
        ASSERT_TRUE(program.Start(dir, dir + "/lost.map")) << program.Log();
        sExplorer explorer;
        HWND list = FoundPartitionsList(program, session, explorer);
        ASSERT_NE(list, nullptr);
        const RemoteBuffer& remote = program.Remote();
        EXPECT_EQ(HeaderTexts(remote, list), kFoundColumns) << Joined(HeaderTexts(remote, list));
        EXPECT_EQ(FoundRowText(remote, list, 4), L"FAT32");

        // The header's menu: "Status" hidden.
        ASSERT_TRUE(HeaderMenuPick(program, list, L"Status"));
        std::vector<std::wstring> shown;
        EXPECT_TRUE(kvtest::WaitUntil([&] {
            shown = HeaderTexts(remote, list);
            return shown.size() == kFoundColumns.size() - 1;
        })) << Joined(shown);
        // "More...": 200 typed as the width of the first column, selected
        // as the dialog opens; the last column's check turned off with
        // Space, OK.
        ASSERT_TRUE(HeaderMenuPick(program, list, L"More..."));
        HWND dialog = program.WaitWindow(L"Choose Columns");
        ASSERT_NE(dialog, nullptr) << program.Log();
        HWND columns = ::GetDlgItem(dialog, IDC_CC_LIST);
        ASSERT_EQ(::SendMessageW(columns, LVM_GETITEMCOUNT, 0, 0), static_cast<LRESULT>(kFoundColumns.size()));
        const auto checked = [&](int row) {
            return ((::SendMessageW(columns, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK) >> 12) &
                    0xF) == 2;
        };
        EXPECT_FALSE(checked(1));
        ASSERT_TRUE(checked(9));
        HWND width = ::GetDlgItem(dialog, IDC_CC_WIDTH);
        EXPECT_TRUE(kvtest::WaitUntil([&] { return kvtest::WindowText(width) == L"130"; }))
            << Narrow(kvtest::WindowText(width));
        RunningProgram::Type(width, L"200");
        ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::WindowText(width) == L"200"; }));
        Press(columns, VK_END);
        ASSERT_TRUE(kvtest::WaitUntil([&] {
            return ::SendMessageW(columns, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) == 9;
        }));
        Press(columns, VK_SPACE);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return !checked(9); }));
        EXPECT_GT(kvtest::ScreenshotColours(dialog, dir + "/choose-columns.png"), 1);
        ASSERT_TRUE(kvtest::ClickDialogButton(dialog, L"OK"));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(dialog); }));
        EXPECT_TRUE(kvtest::WaitUntil([&] { return (shown = HeaderTexts(remote, list)) == chosen; })) << Joined(shown);
        EXPECT_EQ(::SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0), 200);
        EXPECT_GT(kvtest::ScreenshotColours(list, dir + "/columns-chosen.png"), 3);
        ASSERT_TRUE(program.Exit()) << program.Log();
    }
    // The visible flags in table order.
    EXPECT_EQ(SettingsValue(dir, "windows", "col_drd"), "1|0|1|1|1|1|1|1|1|0|");
    EXPECT_EQ(SettingsValue(dir, "windows", "col_ss"), "1|0|0|1|1|1|1|1|1|");
    for (const char* key : {"col_drv", "col_dev", "col_fld", "col_prt", "col_srch"})
        EXPECT_NE(SettingsValue(dir, "windows", key), "") << key;

    RunningProgram program;
    ASSERT_TRUE(program.Start(dir, dir + "/lost.map")) << program.Log();
    sExplorer explorer;
    HWND list = FoundPartitionsList(program, session, explorer);
    ASSERT_NE(list, nullptr);
    std::vector<std::wstring> shown;
    EXPECT_TRUE(kvtest::WaitUntil([&] { return (shown = HeaderTexts(program.Remote(), list)) == chosen; }))
        << Joined(shown);
    EXPECT_EQ(FoundRowText(program.Remote(), list, 3), L"FAT32");
    EXPECT_GT(kvtest::ScreenshotColours(program.Frame(), dir + "/columns-again.png"), 3);

    // Every tree and list opens its context menu from the keyboard, with
    // the menu key and Shift+F10 alike: the scan's list of found partitions
    // (its row clicked), "My Computer"'s tree and the devices tree.
    const RemoteBuffer& remote = program.Remote();
    const int foundRow = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) - 1;
    ASSERT_TRUE(ClickListRow(program, list, foundRow));
    EXPECT_TRUE(MenuKeysOpenItsMenu(program.ProcessId(), program.Frame(), list, dir + "/menu-found-list.png"));
    HTREEITEM top = WaitTreeItem(remote, explorer.tree, L"My Computer");
    ASSERT_TRUE(top && ClickTreeItem(remote, explorer.tree, top));
    EXPECT_TRUE(MenuKeysOpenItsMenu(program.ProcessId(), program.Frame(), explorer.tree, dir + "/menu-tree.png"));
    ASSERT_TRUE(program.Menu({L"Tools", L"Korvelis"}));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowVisible(program.Tree()) != FALSE; }));
    RECT disk{};
    ASSERT_TRUE(remote.TreeItemRect(program.Tree(), program.Rows().front().first, disk));
    ClickAt(program.Tree(), (disk.left + disk.right) / 2, (disk.top + disk.bottom) / 2);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::FocusOfThread(program.Frame()) == program.Tree(); }));
    EXPECT_TRUE(MenuKeysOpenItsMenu(program.ProcessId(), program.Frame(), program.Tree(), dir + "/menu-devices.png"));
    EXPECT_TRUE(program.Exit()) << program.Log();
    EXPECT_EQ(RunningProgram::Count(program.Log(), "xception"), 0u) << program.Log();
}
