// Data recovery in the built program, driven as a user drives it through
// the menus, tool bars and keys it shows, over a disk (sfdisk, mkfs.fat
// filled by mcopy, mkntfs filled by ntfscp) whose four table entries were
// zeroed: the device view's menu scans the empty disk for deleted
// partitions; View > "My Computer" shows the found FAT32 partition in its
// tree, its tool bar's "Scan" reads it, a folder and two files elsewhere
// are checked and "Recover" copies what is checked, byte for byte what
// mcopy reads from the image; a folder's "Search..." for "*.txt" lists
// mdir's names in a result tab whose "Back" returns to "My Computer"; the
// session saved from the File menu, the program started again and the
// session opened from it (and, in another start, as a scan result): the
// found partitions under the disk again, in both trees, with their files
// (not scanned again), one recovered again as mcopy reads it. After each
// scan of a found partition the list shows its entries by itself. The found
// NTFS partition's "Active Table" submenu offers "$MFT" and "$MFT Mirror";
// read through the mirror, its files come back byte for byte too. The log
// names the disk and the volumes as the trees do. The S.M.A.R.T.
// monitor from the Tools menu lists what skdump reads from the disk's
// pages; its "Preferences", which has no page, is greyed. The image is
// never written.
#include "tests/app_e2e/ExplorerTree.h"
#include "tests/app_e2e/ProgramMenus.h"
#include "tests/app_e2e/RunningProgram.h"
#include "tests/app_e2e/ScreenPlaces.h"
#include "tests/app_e2e/VolumeNames.h"
#include "tests/ui_explorer/win32/SkdumpTable.h"
#include "ui/commands/CommandsResource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace e2e;

// "sha1 path" lines of a fixture file.
std::map<std::string, std::string> Sums(const std::string& file)
{
    std::map<std::string, std::string> sums;
    std::istringstream in(kvtest::ReadFileBytes(kvtest::FixtureFile("app_e2e", file)));
    std::string sha, path;
    while (in >> sha >> path)
        sums[path] = sha;
    return sums;
}

// The sha1 of every file below a host folder by its path there.
std::map<std::string, std::string> SumsBelow(const std::string& dir)
{
    std::string listing;
    kvtest::RunTool("cd " + kvtest::ShellQuote(dir) + " && find . -type f -exec sha1sum {} +", &listing);
    std::map<std::string, std::string> sums;
    std::istringstream in(listing);
    std::string sha, path;
    while (in >> sha >> path)
        sums[path.substr(2)] = sha;
    return sums;
}

// The recovered file whose path ends with the volume's path; empty when none.
std::string RecoveredSum(const std::map<std::string, std::string>& recovered, const std::string& path)
{
    for (const auto& [at, sha] : recovered) {
        std::string upper;
        for (char ch : at)
            upper += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (upper == path || (upper.size() > path.size() && upper.compare(upper.size() - path.size(), path.size(), path) == 0 &&
                              upper[upper.size() - path.size() - 1] == '/'))
            return sha;
    }
    return "";
}

// The text of the control with that id anywhere below the window.
std::wstring ControlText(HWND parent, int id)
{
    struct sFind {
        int id;
        HWND found;
    } find{id, nullptr};
    ::EnumChildWindows(
        parent,
        [](HWND wnd, LPARAM param) -> BOOL {
            auto* f = reinterpret_cast<sFind*>(param);
            if (::GetDlgCtrlID(wnd) != f->id)
                return TRUE;
            f->found = wnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.found ? kvtest::WindowText(find.found) : L"";
}

// The texts of the list's column whose header reads so, row by row; none
// when no column does.
std::vector<std::wstring> ColumnTexts(const RemoteBuffer& remote, HWND list, const std::wstring& header)
{
    const std::vector<std::wstring> headers = HeaderTexts(remote, list);
    const auto at = std::find(headers.begin(), headers.end(), header);
    std::vector<std::wstring> texts;
    if (at == headers.end())
        return texts;
    const int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row)
        if (remote.ListItemText(list, row, 0) != L"...") // the row up to the parent
            texts.push_back(remote.ListItemText(list, row, static_cast<int>(at - headers.begin())));
    return texts;
}

// The node menus' layouts, as the nodes build them.
const MenuLayout kFoundPartitionViewMenu = {L"Edit Boot...", L"Restore Partition", L"", L"Properties"};
const MenuLayout kFolderMenu = {L"Recover", L"Search...", L"", L"Properties"};

class RecoveryRun : public ::testing::Test {
protected:
    bool StartIn(const std::string& dir)
    {
        m_dir = dir;
        return m_program.Start(dir, dir + "/recovery.map");
    }
    bool Menu(const std::vector<std::wstring>& path)
    {
        return PickMainMenu(KORVELIS_EXE, m_program.Remote(), m_program.ProcessId(), m_program.Frame(), path);
    }
    // The explorer's window and panes, once View > "My Computer" showed them.
    bool OpenMyComputer()
    {
        if (!Menu({L"View", L"My Computer"}))
            return false;
        const std::wstring caption = L"My Computer";
        if (!kvtest::WaitUntil([&] {
                m_explorer = Descendant(m_program.Frame(), L"KorvelisExplorerWindow", nullptr, &caption);
                return m_explorer != nullptr;
            }))
            return false;
        m_tree = Descendant(m_explorer, L"KorvelisExplorerTreeCtrl");
        m_list = Descendant(m_explorer, L"KorvelisExplorerList", nullptr);
        m_bar = Descendant(m_explorer, TOOLBARCLASSNAMEW, L"KorvelisToolBar");
        return m_tree && m_bar;
    }
    HWND List()
    {
        kvtest::WaitUntil([&] { return (m_list = Descendant(m_explorer, L"KorvelisExplorerList")) != nullptr; });
        return m_list;
    }
    // The device view's menu on the empty disk's free space: "Scan for
    // Deleted Partitions" with the scan's defaults, its run closed.
    void FindDeletedPartitions()
    {
        ASSERT_TRUE(kvtest::WaitUntil([&] { return m_program.Rows().size() >= 2; })) << m_program.RowTexts();
        ASSERT_TRUE(m_program.SelectItem(m_program.Rows()[1].first)) << m_program.RowTexts();
        ::PostMessageW(m_program.Tree(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_program.Tree()), -1);
        HWND menu = WaitMenuWindow(m_program.ProcessId());
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(PickInMenu(menu, kFreeSpaceMenu, L"Scan for Deleted Partitions"));
        HWND scan = m_program.WaitWindow(L"Disk Scan of ");
        ASSERT_NE(scan, nullptr) << m_program.Log();
        ASSERT_TRUE(kvtest::ClickDialogButton(scan, L"Scan"));
        HWND processing = m_program.WaitProcessingCompleted();
        ASSERT_NE(processing, nullptr) << m_program.Log();
        RunningProgram::CloseProcessing(processing);
    }
    // The node menu of the tree's selected item, opened with the menu key,
    // and the text picked in it.
    bool TreeMenu(const MenuLayout& layout, const std::wstring& text)
    {
        ::PostMessageW(m_tree, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_tree), -1);
        HWND menu = WaitMenuWindow(m_program.ProcessId());
        return menu && PickInMenu(menu, layout, text);
    }
    // Waits until the list shows these names (in any order); the names it
    // shows then are kept for a message.
    bool ListShows(const std::set<std::wstring>& names)
    {
        return kvtest::WaitUntil(
            [&] {
                const std::vector<std::wstring> shown = ListNames(m_program.Remote(), List());
                m_shown.clear();
                std::set<std::wstring> entries;
                for (const std::wstring& name : shown) {
                    m_shown += Narrow(name) + "|";
                    if (name != L"...") // the row up to the parent
                        entries.insert(name);
                }
                return entries == names;
            },
            30000);
    }
    std::string m_shown;
    std::string m_menuTrace; // what ActiveTable met, for a message
    // After a session or a scan result was opened: the found partitions
    // where the scan showed them, under the disk, once each, in the device
    // view's tree and in "My Computer"; there the FAT32 one clicked lists
    // its root's entries from the drive scan saved with it, which is not
    // run again. With a folder given, README.TXT is checked there and
    // recovered into it: its sha1 is returned.
    void FoundUnderTheDisk(const std::string& out, const std::string& shot, std::string* sum)
    {
        const RemoteBuffer& remote = m_program.Remote();
        ASSERT_TRUE(Menu({L"Tools", L"Korvelis"}));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowVisible(m_program.Tree()) != FALSE; }));
        const std::wstring disk = m_program.Rows().empty() ? L"" : m_program.Rows().front().second;
        for (const wchar_t* label : {L"RECOVFAT32", L"RECOVNTFS"}) {
            std::vector<std::wstring> parents;
            EXPECT_TRUE(kvtest::WaitUntil([&] {
                return (parents = ParentsOf(remote, m_program.Tree(), label)) == std::vector<std::wstring>{disk};
            })) << Narrow(label) << " under: " << JoinedLabels(parents) << "\n" << m_program.RowTexts();
        }
        ASSERT_TRUE(m_program.Select(L"RECOVFAT32")) << m_program.RowTexts();
        ::Sleep(500);
        Screenshot(m_program.Frame(), "devices-" + shot);
        const size_t scans = RunningProgram::Count(m_program.Log(), "Scanning...");
        ASSERT_TRUE(OpenMyComputer()) << m_program.Log();
        HTREEITEM fat = nullptr;
        EXPECT_TRUE(kvtest::WaitUntil([&] {
            const std::vector<std::wstring> parents = ParentsOf(remote, m_tree, L"RECOVFAT32");
            fat = parents == std::vector<std::wstring>{disk} ? WaitTreeItem(remote, m_tree, L"RECOVFAT32") : nullptr;
            return fat != nullptr;
        })) << TreeTexts(remote, m_tree);
        ASSERT_NE(fat, nullptr);
        EXPECT_EQ(ParentsOf(remote, m_tree, L"RECOVNTFS"), std::vector<std::wstring>{disk}) << TreeTexts(remote, m_tree);
        ASSERT_TRUE(ClickTreeItem(remote, m_tree, fat));
        ASSERT_TRUE(ListShows({L"DOCS", L"PICS", L"README.TXT", L"DATA.BIN"})) << m_shown << "\n"
                                                                              << TreeTexts(remote, m_tree);
        EXPECT_EQ(RunningProgram::Count(m_program.Log(), "Scanning..."), scans) << "the drive was scanned again";
        EXPECT_EQ(TopWindowNow(m_program.ProcessId(), L"Processing"), nullptr);
        Screenshot(m_program.Frame(), shot);
        if (out.empty())
            return;
        const int row = ListRowOf(remote, List(), L"README.TXT");
        ASSERT_GE(row, 0);
        SelectListRow(remote, List(), row);
        Press(List(), VK_SPACE);
        ASSERT_TRUE(kvtest::WaitUntil([&] {
            return ButtonWithText(remote, m_bar, L"Recover selected (marked) Files and Folders") == ID_RECOVER_MARKED;
        }));
        ASSERT_EQ(kvtest::RunTool("mkdir -p " + kvtest::ShellQuote(out)), 0);
        ASSERT_TRUE(ClickButton(remote, m_bar, L"Recover selected (marked) Files and Folders"));
        HWND recover = m_program.WaitWindow(L"Files and Folders Recovery - ");
        ASSERT_NE(recover, nullptr) << m_program.Log();
        ASSERT_TRUE(AcceptRecoveryTo(recover, out));
        HWND processing = m_program.WaitProcessingCompleted();
        ASSERT_NE(processing, nullptr) << m_program.Log();
        RunningProgram::CloseProcessing(processing);
        const std::map<std::string, std::string> recovered = SumsBelow(out);
        EXPECT_EQ(recovered.size(), 1u);
        *sum = RecoveredSum(recovered, "README.TXT");
    }
    // The tree's selected finding's menu and its "Active Table" submenu,
    // opened from the keyboard: of the texts `names`, the one each of its
    // two items shows (read from the screen, each while it is not lit:
    // Down lights the other; empty where none) and the one checked; then
    // the item showing `pick` taken with Enter (nothing to pick: both menus
    // closed with Esc). A screenshot shows them open.
    // As ActiveTableOnce, opened again (up to three times) where the menu
    // closed before it was read: a view that takes the selection late
    // closes an open menu.
    bool ActiveTable(const std::vector<std::wstring>& names, const std::wstring& pick,
                     std::vector<std::wstring>& items, std::wstring& checked, const std::string& shot)
    {
        std::string traces;
        bool done = false, closed = false;
        for (int attempt = 0; attempt < 3; ++attempt) {
            done = ActiveTableOnce(names, pick, items, checked, shot);
            closed = m_menuTrace.find("(the menu closed)") != std::string::npos;
            traces += (attempt ? " | again:" : "") + m_menuTrace;
            if (!closed)
                break;
            ::Sleep(500);
        }
        m_menuTrace = traces;
        return done && !closed;
    }
    bool ActiveTableOnce(const std::vector<std::wstring>& names, const std::wstring& pick,
                         std::vector<std::wstring>& items, std::wstring& checked, const std::string& shot)
    {
        items.clear();
        checked.clear();
        m_menuTrace.clear();
        kvtest::ParkPointer();
        ::PostMessageW(m_tree, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_tree), -1);
        HWND menu = WaitMenuWindow(m_program.ProcessId());
        if (!menu || !PickInMenu(menu, kFindingMenu, L"Active Table"))
            return false;
        HWND sub = WaitMenuWindow(m_program.ProcessId(), menu);
        if (!sub)
            return false;
        // Read once both items are painted, one of them lit.
        const auto painted = [&](const std::string& stem, std::vector<sMenuRow>& read) {
            return kvtest::WaitUntil(
                [&] {
                    read = PopupMenuRows(sub, 2, m_dir + "/" + shot + stem);
                    return read.size() == 2 && read[0].text.pixels > 0 && read[1].text.pixels > 0 &&
                           read[0].lit != read[1].lit;
                },
                10000);
        };
        std::vector<sMenuRow> rows, moved;
        painted("-row", rows);
        Screenshot(m_program.Frame(), shot + ".png");
        const int litFirst = rows.size() == 2 && rows[1].lit ? 1 : 0;
        ::PostMessageW(sub, WM_KEYDOWN, VK_DOWN, 0);
        kvtest::WaitUntil([&] { return painted("-moved-row", moved) && moved[litFirst].lit == false; }, 10000);
        if (!::IsWindowVisible(sub))
            m_menuTrace += " (the menu closed)";
        int lit = -1;
        for (size_t i = 0; i < rows.size() && i < moved.size(); ++i) {
            if (rows[i].lit)
                rows[i] = moved[i];
            if (moved[i].lit)
                lit = static_cast<int>(i);
            std::wstring shown;
            for (const std::wstring& name : names)
                if (!rows[i].lit && MenuRowShows(rows[i], name))
                    shown = name;
            items.push_back(shown);
            if (rows[i].checked)
                checked = shown;
            m_menuTrace += " row " + std::to_string(i) + ": " + kvtest::InkText(rows[i].text) +
                           (rows[i].checked ? " checked" : "") + (rows[i].lit ? " lit" : "");
        }
        const auto at = std::find(items.begin(), items.end(), pick);
        if (pick.empty() || at == items.end() || lit < 0) {
            // Esc closes the menu shown uppermost, one at a time.
            for (int k = 0; k < 4; ++k) {
                HWND open = WaitMenuWindow(m_program.ProcessId(), nullptr, 1000);
                if (!open)
                    break;
                ::PostMessageW(open, WM_KEYDOWN, VK_ESCAPE, 0);
                kvtest::WaitUntil([&] { return !::IsWindowVisible(open); }, 2000);
            }
            return pick.empty() && !WaitMenuWindow(m_program.ProcessId(), nullptr, 500);
        }
        // Down from the item lit now, wrapping past the last.
        const int target = static_cast<int>(at - items.begin());
        for (int i = lit; i != target; i = (i + 1) % static_cast<int>(items.size()))
            ::PostMessageW(sub, WM_KEYDOWN, VK_DOWN, 0);
        ::PostMessageW(sub, WM_KEYDOWN, VK_RETURN, 0);
        return true;
    }
    void Screenshot(HWND wnd, const std::string& name)
    {
        EXPECT_GT(kvtest::ScreenshotColours(wnd, m_dir + "/" + name), 3) << name;
    }

    RunningProgram m_program;
    std::string m_dir;
    HWND m_explorer = nullptr;
    HWND m_tree = nullptr;
    HWND m_list = nullptr;
    HWND m_bar = nullptr;
};

} // namespace

TEST_F(RecoveryRun, FoundPartitionsFilesAreRecoveredSearchedAndComeBackWithTheSession)
{
    const std::string dir = ScratchWith("recovery-run", {"recovery-disk.img", "recovery.map", "recovery-id.bin",
                                                         "recovery-smart.bin", "recovery-thr.bin"},
                                        "[general]\\r\\nclose_p=0\\r\\n");
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(StartIn(dir)) << m_program.Log();
    const RemoteBuffer& remote = m_program.Remote();

    // 1. The device view: the empty disk's free space, its menu's "Scan for
    // Deleted Partitions", the scan's defaults.
    ASSERT_NO_FATAL_FAILURE(FindDeletedPartitions());

    // A finished device scan shows "My Computer"; Tools > "Korvelis": the
    // device view again, where the found partition's "Properties" shows its page.
    const std::wstring myComputer = L"My Computer";
    HWND shownFirst = nullptr;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        return (shownFirst = Descendant(m_program.Frame(), L"KorvelisExplorerWindow", nullptr, &myComputer)) != nullptr;
    })) << m_program.Log();
    if (HWND firstTree = shownFirst ? Descendant(shownFirst, L"KorvelisExplorerTreeCtrl") : nullptr) {
        EXPECT_NE(WaitTreeItem(remote, firstTree, L"RECOVFAT32"), nullptr) << TreeTexts(remote, firstTree);
    }
    ::Sleep(1000);
    ASSERT_TRUE(Menu({L"Tools", L"Korvelis"}));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowVisible(m_program.Tree()) != FALSE; }));
    ASSERT_TRUE(m_program.Select(L"RECOVFAT32")) << m_program.RowTexts();
    ::PostMessageW(m_program.Tree(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_program.Tree()), -1);
    HWND menu = WaitMenuWindow(m_program.ProcessId());
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(PickInMenu(menu, kFoundPartitionViewMenu, L"Properties"));
    HWND sheet = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return (sheet = DialogWithCaptionPart(m_program.ProcessId(), L"RECOVFAT32")); }))
        << m_program.Log();
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ControlText(sheet, 1115) == L"FAT32"; })) << Narrow(ControlText(sheet, 1115));
    Screenshot(sheet, "found-properties.png");
    ASSERT_TRUE(CancelSheet(sheet));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(sheet); }));

    // 2. View > "My Computer": the found FAT32 partition in its tree.
    ASSERT_TRUE(OpenMyComputer()) << m_program.Log();
    HTREEITEM fat = WaitTreeItem(remote, m_tree, L"RECOVFAT32");
    ASSERT_NE(fat, nullptr) << TreeTexts(remote, m_tree);
    EXPECT_NE(WaitTreeItem(remote, m_tree, L"RECOVNTFS", nullptr, 5000), nullptr) << TreeTexts(remote, m_tree);
    Screenshot(m_program.Frame(), "my-computer.png");
    ASSERT_TRUE(ClickTreeItem(remote, m_tree, fat));
    // Its tool bar's "Scan" (tip "Default scan"): a found partition is read
    // through its file system at once, with the scan's defaults.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ButtonWithText(remote, m_bar, L"Default scan") >= 0; }));
    ASSERT_TRUE(ClickButton(remote, m_bar, L"Default scan"));
    // Its processing dialog's percentage is that of the bar beside it
    // throughout, and moves off 0% while the scan reads.
    std::vector<RunningProgram::sProgressLook> looks;
    HWND processing = m_program.WaitProcessingCompletedLooking(looks);
    ASSERT_NE(processing, nullptr) << m_program.Log();
    EXPECT_TRUE(RunningProgram::PercentFollowsBar(looks));
    EXPECT_TRUE(std::any_of(looks.begin(), looks.end(), [](const auto& look) { return look.percent != L"0%"; }));
    RunningProgram::CloseProcessing(processing);

    // Its folders in the tree, its root's entries in the list.
    HTREEITEM docs = WaitTreeItem(remote, m_tree, L"DOCS", fat);
    ASSERT_NE(docs, nullptr) << TreeTexts(remote, m_tree);
    HTREEITEM pics = WaitTreeItem(remote, m_tree, L"PICS", fat);
    ASSERT_NE(pics, nullptr) << TreeTexts(remote, m_tree);
    // The list fills after the scan by itself, no second click needed.
    ASSERT_TRUE(ListShows({L"DOCS", L"PICS", L"README.TXT", L"DATA.BIN"})) << m_shown << "\n"
                                                                          << TreeTexts(remote, m_tree);
    Screenshot(m_program.Frame(), "scanned.png");

    // Checked: the two files at the top in the list (Space on each row),
    // the folder DOCS in the tree (Space on it).
    for (const wchar_t* name : {L"README.TXT", L"DATA.BIN"}) {
        const int row = ListRowOf(remote, List(), name);
        ASSERT_GE(row, 0) << Narrow(name);
        SelectListRow(remote, List(), row);
        Press(List(), VK_SPACE);
        ::Sleep(300);
    }
    ASSERT_TRUE(ClickTreeItem(remote, m_tree, docs));
    Press(m_tree, VK_SPACE);
    // Something is checked: the tool bar's "Recover" takes the marks.
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        return ButtonWithText(remote, m_bar, L"Recover selected (marked) Files and Folders") == ID_RECOVER_MARKED &&
               ButtonWithText(remote, m_bar, L"Recover highlighted Files and Folders") < 0;
    }));
    const std::string out = dir + "/recovered";
    ASSERT_EQ(kvtest::RunTool("mkdir -p " + kvtest::ShellQuote(out)), 0);
    ASSERT_TRUE(ClickButton(remote, m_bar, L"Recover selected (marked) Files and Folders"));
    HWND recover = m_program.WaitWindow(L"Files and Folders Recovery - ");
    ASSERT_NE(recover, nullptr) << m_program.Log();
    // Its caption counts the marked files: the two and the four in DOCS.
    EXPECT_EQ(kvtest::WindowText(recover), L"Files and Folders Recovery - 6 files are selected");
    ASSERT_TRUE(AcceptRecoveryTo(recover, out));
    // The files recovered are counted on the lower bar, all six once the
    // last is done; the percentage is that of the bar beside it.
    looks.clear();
    processing = m_program.WaitProcessingCompletedLooking(looks);
    ASSERT_NE(processing, nullptr) << m_program.Log();
    EXPECT_TRUE(RunningProgram::PercentFollowsBar(looks));
    ASSERT_FALSE(looks.empty());
    EXPECT_EQ(looks.back().counter, L"Processing 6 of 6");
    EXPECT_EQ(looks.back().percent, L"100%");
    RunningProgram::CloseProcessing(processing);

    // What was checked, byte for byte what mcopy read; nothing else.
    const std::map<std::string, std::string> expected = Sums("recovery-fat.sha1");
    const std::map<std::string, std::string> recovered = SumsBelow(out);
    std::string listing;
    for (const auto& [path, sha] : recovered)
        listing += path + " ";
    for (const char* path : {"README.TXT", "DATA.BIN", "DOCS/PLAN.TXT", "DOCS/NOTES.TXT", "DOCS/OLD/ARCHIVE.BIN",
                             "DOCS/OLD/FIRST.TXT"})
        EXPECT_EQ(RecoveredSum(recovered, path), expected.at(path)) << path << " in " << listing;
    EXPECT_EQ(recovered.size(), 6u) << listing;
    // The original paths start at the volume's root: no folder stands for
    // the found volume's name, which has no letter.
    for (const auto& [path, sha] : recovered) {
        std::string upper;
        for (char ch : path)
            upper += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(expected.count(upper)) << path << " in " << listing;
    }

    // The found NTFS partition's "Active Table" submenu names NTFS's
    // tables, the one in use checked; "$MFT Mirror", picked by its text,
    // mounts the volume from the mirror, from which it is read and
    // recovered below.
    HTREEITEM ntfs = WaitTreeItem(remote, m_tree, L"RECOVNTFS");
    ASSERT_NE(ntfs, nullptr) << TreeTexts(remote, m_tree);
    ASSERT_TRUE(ClickTreeItem(remote, m_tree, ntfs));
    // The program has taken the selection (its status bar names the
    // finding) before its menu opens: a view that takes it later closes
    // an open menu.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return m_program.StatusText().find(L"RECOVNTFS") != std::wstring::npos; }))
        << Narrow(m_program.StatusText());
    // What a FAT names its tables is looked for too: its items must not
    // show them.
    const std::vector<std::wstring> tableNames = {L"$MFT", L"$MFT Mirror", L"FAT 2", L"1", L"2"};
    std::vector<std::wstring> tables;
    std::wstring inUse;
    ASSERT_TRUE(ActiveTable(tableNames, L"$MFT Mirror", tables, inUse, "active-table")) << m_menuTrace;
    EXPECT_EQ(tables, (std::vector<std::wstring>{L"$MFT", L"$MFT Mirror"})) << m_menuTrace;
    EXPECT_EQ(inUse, L"$MFT") << m_menuTrace;
    const std::string assigned =
        "$MFT Mirror has been assigned as an Active Table for Logical Drive 'RECOVNTFS 1 [Excellent]'.";
    EXPECT_TRUE(kvtest::WaitUntil([&] { return m_program.Log().find(assigned) != std::string::npos; }))
        << m_program.Log();
    EXPECT_TRUE(m_program.Answer(L"Completed", L"OK"));
    ASSERT_TRUE(ActiveTable(tableNames, L"", tables, inUse, "active-table-mirror")) << m_menuTrace;
    EXPECT_EQ(inUse, L"$MFT Mirror") << m_menuTrace;

    // The same for the found NTFS partition: scanned from the tool bar, its
    // two files checked and recovered (what is still checked on the FAT32
    // partition comes along), byte for byte what ntfscat reads.
    ASSERT_TRUE(ClickTreeItem(remote, m_tree, ntfs));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ButtonWithText(remote, m_bar, L"Default scan") >= 0; }));
    ASSERT_TRUE(ClickButton(remote, m_bar, L"Default scan"));
    processing = m_program.WaitProcessingCompleted();
    ASSERT_NE(processing, nullptr) << m_program.Log();
    RunningProgram::CloseProcessing(processing);
    for (const wchar_t* name : {L"NTNOTE.TXT", L"NTBLOB.BIN"}) {
        int row = -1;
        ASSERT_TRUE(kvtest::WaitUntil([&] { return (row = ListRowOf(remote, List(), name)) >= 0; }, 30000))
            << Narrow(name);
        SelectListRow(remote, List(), row);
        Press(List(), VK_SPACE);
        ::Sleep(300);
    }
    const std::string outNtfs = dir + "/recovered-ntfs";
    ASSERT_EQ(kvtest::RunTool("mkdir -p " + kvtest::ShellQuote(outNtfs)), 0);
    ASSERT_TRUE(ClickButton(remote, m_bar, L"Recover selected (marked) Files and Folders"));
    recover = m_program.WaitWindow(L"Files and Folders Recovery - ");
    ASSERT_NE(recover, nullptr) << m_program.Log();
    ASSERT_TRUE(AcceptRecoveryTo(recover, outNtfs));
    processing = m_program.WaitProcessingCompleted();
    ASSERT_NE(processing, nullptr) << m_program.Log();
    RunningProgram::CloseProcessing(processing);
    const std::map<std::string, std::string> expectedNtfs = Sums("recovery-ntfs.sha1");
    const std::map<std::string, std::string> recoveredNtfs = SumsBelow(outNtfs);
    for (const auto& [path, sha] : expectedNtfs)
        EXPECT_EQ(RecoveredSum(recoveredNtfs, path), sha) << path;

    // 3. The folder's "Search..." for "*.txt": the result tab lists mdir's
    // .txt names of that folder; "Back" returns to "My Computer".
    ASSERT_TRUE(ClickTreeItem(remote, m_tree, docs));
    ASSERT_TRUE(TreeMenu(kFolderMenu, L"Search..."));
    ASSERT_TRUE(m_program.SearchFor(L"*.txt")) << m_program.Log();
    processing = m_program.WaitProcessingCompleted();
    ASSERT_NE(processing, nullptr) << m_program.Log();
    RunningProgram::CloseProcessing(processing);
    m_program.CloseNextProcessing(processing);
    std::multiset<std::wstring> names;
    {
        std::istringstream in(kvtest::ReadFileBytes(kvtest::FixtureFile("app_e2e", "recovery-fat.txt")));
        for (std::string line; std::getline(in, line);) {
            while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
                line.pop_back();
            if (line.rfind("::/DOCS/", 0) == 0)
                names.insert(Wide(line.substr(line.rfind('/') + 1)));
        }
    }
    ASSERT_EQ(names.size(), 3u);
    const std::wstring caption = L"Search Results [3 items]";
    HWND results = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        results = Descendant(m_program.Frame(), L"KorvelisSearchResults", nullptr, &caption);
        return results != nullptr;
    })) << m_program.Log();
    HWND found = Descendant(results, L"KorvelisExplorerList");
    ASSERT_NE(found, nullptr);
    std::multiset<std::wstring> rows;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        const std::vector<std::wstring> shown = ListNames(remote, found);
        rows = std::multiset<std::wstring>(shown.begin(), shown.end());
        return rows == names;
    }));
    EXPECT_EQ(rows, names);
    // Each row's "Location" names the volume (it has no letter) by its
    // name, as the log does, never by its volume number.
    const std::vector<std::wstring> locations = ColumnTexts(remote, found, L"Location");
    EXPECT_EQ(locations.size(), names.size());
    for (const std::wstring& location : locations)
        EXPECT_TRUE(location.rfind(L"RECOVFAT32 0\\DOCS\\", 0) == 0 && location.back() == L'\\' &&
                    LogLineWithVolumeNumber(Narrow(location)).empty())
            << Narrow(location);
    HWND resultBar = Descendant(results, TOOLBARCLASSNAMEW, L"KorvelisToolBar");
    ASSERT_NE(resultBar, nullptr);
    ASSERT_TRUE(ClickButton(remote, resultBar, L"Back"));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindowVisible(results) && ::IsWindowVisible(m_explorer); }));

    // The log of all that (the found volumes have no letter): each named
    // by its name, as everywhere else, never by its volume number.
    const std::string log = m_program.Log();
    EXPECT_EQ(LogLineWithVolumeNumber(log), "");
    for (const char* named : {"Drive scan started on RECOVFAT32", "Recovering from 'RECOVFAT32", "RECOVNTFS"})
        EXPECT_NE(log.find(named), std::string::npos) << named << "\n" << log;
    // The disk as the devices tree names it, never the kernel's "Hard Disk
    // 0"; the found volumes analysed on it.
    EXPECT_EQ(log.find("Hard Disk 0"), std::string::npos) << log;
    for (const char* named : {"Device scan started on QV RECOVERY DISK (80h) (",
                              "Analyzing volume RECOVFAT32 on QV RECOVERY DISK (80h)",
                              "Analyzing volume RECOVNTFS on QV RECOVERY DISK (80h)"})
        EXPECT_NE(log.find(named), std::string::npos) << named << "\n" << log;

    // 4. The session saved (File > "Save Session As..."), the program
    // started again and the session opened (File > Open > "Session...").
    const std::string session = dir + "/recovery.rvx";
    ASSERT_TRUE(Menu({L"File", L"Save Session As..."}));
    HWND save = kvtest::WaitForWindow(L"#32770", L"Save Quorvex Korvelis Session file", kvtest::kWindowTimeoutMs,
                                      m_program.ProcessId());
    ASSERT_TRUE(save && RunningProgram::AnswerFileDialog(save, session)) << m_program.Log();
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        return m_program.Log().find("Application Session file has been saved successfully") != std::string::npos;
    })) << m_program.Log();
    processing = m_program.WaitProcessingCompleted();
    ASSERT_NE(processing, nullptr) << m_program.Log();
    RunningProgram::CloseProcessing(processing);
    // Saved just now: Exit asks nothing.
    ASSERT_TRUE(Menu({L"File", L"Exit"}));
    ASSERT_TRUE(m_program.Ended()) << m_program.Log();

    ASSERT_TRUE(StartIn(dir)) << m_program.Log();
    // The session opened again from the File menu: the device scan's found
    // partitions are under the disk again with the files read from them.
    ASSERT_TRUE(Menu({L"File", L"Open", L"Session..."}));
    HWND open = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        open = kvtest::FindWindowNow(L"#32770", L"Load Quorvex Korvelis Session file", m_program.ProcessId());
        if (!open && kvtest::FindWindowNow(L"#32770", L"Warning", m_program.ProcessId()))
            m_program.Answer(L"Warning", L"Yes");
        return open != nullptr;
    }));
    ASSERT_TRUE(RunningProgram::AnswerFileDialog(open, session));
    processing = m_program.WaitProcessingCompleted();
    ASSERT_NE(processing, nullptr) << m_program.Log();
    RunningProgram::CloseProcessing(processing);
    EXPECT_NE(m_program.Log().find("Application Session info has been loaded successfully"), std::string::npos)
        << m_program.Log();
    EXPECT_EQ(m_program.Log().find("was not loaded"), std::string::npos) << m_program.Log();
    std::string again;
    ASSERT_NO_FATAL_FAILURE(FoundUnderTheDisk(dir + "/recovered-again", "session.png", &again));
    EXPECT_EQ(again, expected.at("README.TXT"));
    // What the session brought back is in its file: no question either.
    ASSERT_TRUE(Menu({L"File", L"Exit"}));
    EXPECT_TRUE(m_program.Ended()) << m_program.Log();

    // The same file opened in a fresh program as a scan result (File >
    // Open > "Scan Result..."): the found partitions and their files again.
    ASSERT_TRUE(StartIn(dir)) << m_program.Log();
    ASSERT_TRUE(Menu({L"File", L"Open", L"Scan Result..."}));
    open = kvtest::WaitForWindow(L"#32770", L"Load Scan Result", kvtest::kWindowTimeoutMs, m_program.ProcessId());
    ASSERT_TRUE(open && RunningProgram::AnswerFileDialog(open, session)) << m_program.Log();
    processing = m_program.WaitProcessingCompleted();
    ASSERT_NE(processing, nullptr) << m_program.Log();
    RunningProgram::CloseProcessing(processing);
    EXPECT_NE(m_program.Log().find("Scan Results has been loaded"), std::string::npos) << m_program.Log();
    ASSERT_NO_FATAL_FAILURE(FoundUnderTheDisk("", "scan-result.png", nullptr));
    // Results loaded as a scan result are not a session: Exit asks; No.
    ASSERT_TRUE(Menu({L"File", L"Exit"}));
    ASSERT_TRUE(m_program.Answer(L"Exit", L"No")) << m_program.Log();
    EXPECT_TRUE(m_program.Ended()) << m_program.Log();

    // The later starts' log (the session and the scan result opened, a
    // file recovered again) names the volumes so too, and each found
    // volume mounted again with its disk.
    const std::string later = m_program.Log();
    EXPECT_EQ(LogLineWithVolumeNumber(later), "");
    const std::regex analysed("Analyzing volume RECOV[^\r\n]*");
    int mounted = 0;
    for (auto it = std::sregex_iterator(later.begin(), later.end(), analysed); it != std::sregex_iterator(); ++it, ++mounted)
        EXPECT_NE(it->str().find(" on QV RECOVERY DISK (80h)"), std::string::npos) << it->str();
    EXPECT_GT(mounted, 0) << later;

    // 6. The image as the tools made it.
    std::string sha;
    ASSERT_EQ(kvtest::RunTool("sha1sum " + kvtest::ShellQuote(dir + "/recovery-disk.img") + " | cut -d' ' -f1", &sha), 0);
    EXPECT_EQ(sha, kvtest::ReadFileBytes(kvtest::FixtureFile("app_e2e", "recovery-disk.sha1")));
}

TEST_F(RecoveryRun, TheSmartMonitorFromTheToolsMenuListsWhatSkdumpReads)
{
    const std::string dir = ScratchWith("recovery-smart", {"recovery-disk.img", "recovery.map", "recovery-id.bin",
                                                           "recovery-smart.bin", "recovery-thr.bin"},
                                        "");
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(StartIn(dir)) << m_program.Log();
    const RemoteBuffer& remote = m_program.Remote();
    ASSERT_TRUE(Menu({L"Tools", L"S.M.A.R.T. Monitor"}));
    HWND monitor = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        return (monitor = Descendant(m_program.Frame(), L"KorvelisSmartWindow")) != nullptr;
    })) << m_program.Log();
    HWND combo = Descendant(monitor, WC_COMBOBOXEXW);
    HWND list = Descendant(monitor, WC_LISTVIEWW);
    ASSERT_NE(combo, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ::SendMessageW(combo, CB_GETCOUNT, 0, 0) == 2; })) << m_program.Log();
    // "Show All Devices" chosen: the disk's rows.
    const std::map<int, sSkdumpRow> expected =
        SkdumpRows(kvtest::ReadFileBytes(kvtest::FixtureFile("app_e2e", "recovery.skdump")));
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        // The picker's first entry taken from the keyboard, as a user does.
        HWND box = Descendant(combo, L"ComboBox");
        Press(box ? box : combo, VK_DOWN);
        Press(box ? box : combo, VK_HOME);
        return ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == static_cast<LRESULT>(expected.size());
    })) << m_program.Log();
    int row = 0;
    for (const auto& [id, e] : expected) {
        SCOPED_TRACE("attribute " + std::to_string(id));
        EXPECT_EQ(remote.ListItemText(list, row, 0), std::to_wstring(id));
        const long long values[] = {e.value, e.worst, e.threshold, e.type, e.update, e.status, e.raw};
        for (int c = 2; c <= 8; ++c)
            EXPECT_EQ(remote.ListItemText(list, row, c), std::to_wstring(values[c - 2])) << "column " << c;
        ++row;
    }
    Screenshot(m_program.Frame(), "smart.png");
    // Its settings have no page of the Preferences sheet: the tool bar's
    // "Preferences" is greyed, and a click on it opens nothing.
    HWND bar = Descendant(monitor, TOOLBARCLASSNAMEW);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(ButtonWithText(remote, bar, L"S.M.A.R.T. Monitor settings"), ID_SMART_PREFERENCES);
    EXPECT_FALSE(::SendMessageW(bar, TB_ISBUTTONENABLED, ID_SMART_PREFERENCES, 0));
    EXPECT_TRUE(::SendMessageW(bar, TB_ISBUTTONENABLED, ID_SMART_REFRESH, 0));
    ASSERT_TRUE(ClickButton(remote, bar, L"S.M.A.R.T. Monitor settings"));
    ::Sleep(1000);
    EXPECT_EQ(TopWindowNow(m_program.ProcessId(), L"Preferences"), nullptr);
    // Its tab closed: the devices again.
    ASSERT_TRUE(Menu({L"Tools", L"Korvelis"}));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowVisible(m_program.Tree()) && !::IsWindowVisible(monitor); }));
    ASSERT_TRUE(Menu({L"File", L"Exit"}));
    EXPECT_TRUE(m_program.Ended()) << m_program.Log();
}
