// The built program's scan results over the demo disk, driven as a user
// drives them in "My Computer": a virtual partition laid over the FAT32
// partition (L:) from the tool bar, its file-system and its low-level drive
// scan from its menu, both with autosave into the program's folder, leave
// ".scaninfo" files whose "file" keys name the ".scan" companions there
// (the low-level one also holds the found partition's own file scan), and
// the log names each of them and the found partition as the trees do;
// after a restart "Scan Result..." loads both ("Disk Scan has been loaded
// successfully as '...'"), the search's "Browse..." lists the drive and the
// found partition with the folders mdir lists, and a search over the found
// partition lists mdir's files by a mask, one of which, recovered from its
// row by the result tab's "Recover", is what mtype reads; "Save Session
// As..." saves the session, and a start with "load_s" set loads that
// session, the disk scan and the folders again. The disk image must come
// out unchanged.
#include "tests/app_e2e/ExplorerTree.h"
#include "tests/app_e2e/HostFiles.h"
#include "tests/app_e2e/RunningProgram.h"
#include "tests/app_e2e/VolumeNames.h"
#include "ui/commands/CommandsResource.h"
#include "ui/partitions/PartDialogsResource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace e2e;

// The names in a host folder that end so.
std::set<std::string> NamesEnding(const std::string& folder, const std::string& end)
{
    std::set<std::string> names;
    std::string out;
    kvtest::RunTool("ls -1 " + kvtest::ShellQuote(folder), &out);
    size_t at = 0;
    for (size_t stop; (stop = out.find('\n', at)) != std::string::npos; at = stop + 1) {
        const std::string name = out.substr(at, stop - at);
        if (name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0)
            names.insert(name);
    }
    return names;
}

// The "file" values of a ".scaninfo" file, as crudini reads them.
std::set<std::string> CompanionNames(const std::string& info)
{
    std::set<std::string> names;
    std::string out;
    kvtest::RunTool("crudini --get --format=lines " + kvtest::ShellQuote(info), &out);
    const std::string key = "] file = ";
    size_t at = 0;
    for (size_t stop; (stop = out.find('\n', at)) != std::string::npos; at = stop + 1) {
        std::string line = out.substr(at, stop - at);
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t found = line.find(key);
        if (found != std::string::npos)
            names.insert(line.substr(found + key.size()));
    }
    return names;
}

// What mdir lists on the demo disk's FAT32 partition: the folders of its
// root, and the names and paths of its files anywhere.
struct sMdirListing {
    std::set<std::wstring> rootFolders;
    std::multiset<std::wstring> fileNames;
    std::map<std::wstring, std::string> paths; // a file's name -> its path below the root
};
sMdirListing MdirListing(const std::string& image)
{
    sMdirListing listing;
    std::string out;
    kvtest::RunTool("MTOOLS_SKIP_CHECK=1 mdir -/ -b -i " + kvtest::ShellQuote(image + "@@" + std::to_string(51200 * 512)) +
                        " ::",
                    &out);
    const std::string top = "::/";
    size_t at = 0;
    for (size_t stop; (stop = out.find('\n', at)) != std::string::npos; at = stop + 1) {
        std::string line = out.substr(at, stop - at);
        if (line.size() <= top.size() || line.compare(0, top.size(), top) != 0)
            continue;
        line.erase(0, top.size());
        if (line.back() != '/') {
            const std::wstring name = Wide(line.substr(line.rfind('/') + 1));
            listing.fileNames.insert(name);
            listing.paths[name] = line;
        }
        else if (line.find('/') == line.size() - 1)
            listing.rootFolders.insert(Wide(line.substr(0, line.size() - 1)));
    }
    return listing;
}

// The search's "Browse..." tree (the drives and found partitions whose file
// trees are read, with their folders): each top item with the labels of
// the items below it. The top item whose label ends with `pick` is checked
// and taken with OK; without one (or none given) the choice is cancelled.
using FolderItems = std::map<std::wstring, std::set<std::wstring>>;
FolderItems BrowseFolders(RunningProgram& program, HWND search, const std::string& png, const std::wstring& pick)
{
    FolderItems items;
    if (!kvtest::ClickDialogButton(search, L"Browse..."))
        return items;
    HWND folders = program.WaitWindow(L"Select Drives or Folders for search");
    if (!folders)
        return items;
    HWND tree = ::GetDlgItem(folders, IDC_FFS_TREE);
    auto next = [&](HTREEITEM item, WPARAM how) {
        return reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
    };
    // The item's check box, from its state image (2: checked).
    auto checked = [&](HTREEITEM item) {
        return ((::SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_STATEIMAGEMASK) >> 12) &
                0xF) == 2;
    };
    // Space on an item turns its check, as a user's key does.
    auto toggle = [&](HTREEITEM item) {
        const bool was = checked(item);
        ::SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
        Press(tree, VK_SPACE);
        return kvtest::WaitUntil([&] { return checked(item) != was; });
    };
    HTREEITEM picked = nullptr;
    std::vector<HTREEITEM> others;
    for (HTREEITEM top = next(nullptr, TVGN_ROOT); top; top = next(top, TVGN_NEXT)) {
        const std::wstring label = program.Remote().TreeItemText(tree, top);
        std::set<std::wstring>& below = items[label];
        for (HTREEITEM child = next(top, TVGN_CHILD); child; child = next(child, TVGN_NEXT))
            below.insert(program.Remote().TreeItemText(tree, child));
        if (!pick.empty() && label.size() >= pick.size() &&
            label.compare(label.size() - pick.size(), pick.size(), pick) == 0)
            picked = top;
        else
            others.push_back(top);
    }
    bool taken = false;
    if (picked) {
        // The picked item alone checked (the search's own place comes checked).
        for (HTREEITEM other : others) {
            if (checked(other)) {
                EXPECT_TRUE(toggle(other));
            }
        }
        if (!checked(picked)) {
            EXPECT_TRUE(toggle(picked));
        }
        taken = kvtest::WaitUntil([&] { return !ItemText(folders, IDC_FFS_SUMMARY).empty(); });
    }
    EXPECT_GT(kvtest::ScreenshotColours(folders, png), 1);
    EXPECT_TRUE(kvtest::ClickDialogButton(folders, taken ? L"OK" : L"Cancel"));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(folders); }));
    return items;
}

// The menu of a virtual or found partition (one that lies where a partition
// of the table lies: nothing to restore) in the explorer's tree, as the node
// builds it.
const MenuLayout kPartitionMenu = {L"Scan", L"", L"Search...", L"Create Raw Disk Image", L"Open in Hex Editor", L"",
                                   L"Active Table", L"Modify", L"Exclude", L"", L"Properties"};

// A search with the mask over what "Browse..." picked: the first column of
// its result tab's rows, read once they equal `want` (or time runs out).
// The first row is then selected and recovered (the tab's "Recover") into
// `out`, and the tab closed again ("Close").
std::multiset<std::wstring> SearchRows(RunningProgram& program, HWND search, const std::wstring& mask,
                                       const std::multiset<std::wstring>& want, const std::string& out)
{
    std::multiset<std::wstring> rows;
    HWND combo = ::GetDlgItem(search, IDC_SRC_MASK);
    HWND edit = combo ? ::FindWindowExW(combo, nullptr, L"Edit", nullptr) : nullptr;
    if (!edit)
        return rows;
    RunningProgram::Type(edit, mask);
    if (!kvtest::WaitUntil([&] { return kvtest::WindowText(edit) == mask; }))
        return rows;
    EXPECT_TRUE(kvtest::ClickDialogButton(search, L"Search Now"));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(search); }));
    HWND processing = program.WaitProcessingCompleted();
    if (!processing)
        return rows;
    RunningProgram::CloseProcessing(processing);
    program.CloseNextProcessing(processing);
    HWND results = nullptr;
    if (!kvtest::WaitUntil([&] { return (results = Descendant(program.Frame(), L"KorvelisSearchResults")) != nullptr; }))
        return rows;
    HWND list = Descendant(results, L"KorvelisExplorerList");
    if (!list)
        return rows;
    kvtest::WaitUntil([&] {
        rows.clear();
        const int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < count; ++row)
            rows.insert(program.Remote().ListItemText(list, row, 0));
        return rows == want;
    });
    if (!rows.empty()) {
        // The row selected as a click does it; the frame takes it once its
        // status text follows.
        const std::wstring before = program.StatusText();
        LVITEMW item{};
        item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
        program.Remote().Write(0, &item, sizeof item);
        ::SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(program.Remote().At(0)));
        EXPECT_TRUE(kvtest::WaitUntil([&] { return program.StatusText() != before; }));
        HWND bar = Descendant(results, TOOLBARCLASSNAMEW, L"KorvelisToolBar");
        EXPECT_TRUE(bar && ClickButton(program.Remote(), bar, L"Recover highlighted Files and Folders"));
        EXPECT_TRUE(program.AnswerRecoveryTo(out)) << program.Log();
    }
    HWND bar = Descendant(results, TOOLBARCLASSNAMEW, L"KorvelisToolBar");
    EXPECT_TRUE(bar && ClickButton(program.Remote(), bar, L"Close"));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(results); }));
    return rows;
}

std::string Describe(const FolderItems& items)
{
    std::string text;
    for (const auto& item : items) {
        text += Narrow(item.first) + ":";
        for (const std::wstring& below : item.second)
            text += " " + Narrow(below);
        text += "; ";
    }
    return text;
}

std::set<std::wstring> Labels(const RunningProgram& program, HWND tree)
{
    std::set<std::wstring> labels;
    for (const sTreeRow& row : TreeRows(program.Remote(), tree))
        labels.insert(row.text);
    return labels;
}

// The drive scan dialog's two kinds of scan, as their buttons read.
const std::wstring kQuickScan =
    L"Scan selected drive(s) for deleted Files and Folders that can be recovered. Files also can be organized in "
    L"separate Document View by their extensions, File Types or Associated Applications.";
const std::wstring kLowLevelScan = L"Scan selected drive(s) for deleted Files by its templates (signature) and "
                                   L"deleted partitions that may exist in Logical Drive area.";

// The virtual partition clicked in the explorer's tree and its menu's
// "Scan": the drive scan dialog, quick or low level, autosave on (the
// settings give the folder), "Scan!", processing.
bool ScanInItsMenu(RunningProgram& program, HWND tree, const std::wstring& label, bool lowLevel)
{
    HTREEITEM item = WaitTreeItem(program.Remote(), tree, label);
    if (!item || !ClickTreeItem(program.Remote(), tree, item) ||
        !ExplorerTreeMenu(program, tree, kPartitionMenu, L"Scan"))
        return false;
    HWND dialog = program.WaitWindow(L"Scan Logical Drive - ");
    if (!dialog)
        return false;
    if (!kvtest::ClickDialogButton(dialog, lowLevel ? kLowLevelScan : kQuickScan))
        return false;
    const std::wstring autosaveText = L"Autosave scan results to disk";
    HWND autosave = kvtest::FindButton(dialog, autosaveText);
    if (::SendMessageW(autosave, BM_GETCHECK, 0, 0) != BST_CHECKED && !kvtest::ClickDialogButton(dialog, autosaveText))
        return false;
    if (!kvtest::WaitUntil([&] { return ::SendMessageW(autosave, BM_GETCHECK, 0, 0) == BST_CHECKED; }))
        return false;
    if (!kvtest::ClickDialogButton(dialog, L"Scan!"))
        return false;
    return program.FinishProcessing();
}

} // namespace

TEST(ScanResultsRun, AnAutosavedDiskScanLoadsAfterARestartAndWithTheSession)
{
    const std::string dir = ScratchWith("scan-results", {"demo-disk.img", "demo.map"}, "");
    ASSERT_FALSE(dir.empty());
    const std::string image = dir + "/demo-disk.img";
    const std::string before = Sha1(image);
    {
        // The user's saved choices: processing dialogs stay open, drive scans
        // save their results into the program's folder, the session boxes
        // are not shown.
        std::ofstream ini(kvtest::NativePath(dir + "/kv_settings.ini"), std::ios::binary);
        ini << "[general]\r\nclose_p=0\r\n[scan_drive]\r\nautosave=1\r\nrespath=" << kvtest::NativePath(dir)
            << "\r\n[messages]\r\nmsg_sesssion=512\r\nmsg_load_sesssion=512\r\n";
        ASSERT_TRUE(ini.good());
    }
    {
        RunningProgram program;
        ASSERT_TRUE(program.Start(dir, dir + "/demo.map")) << program.Log();
        // View > "My Computer", the disk clicked in its tree.
        sExplorer explorer;
        ASSERT_TRUE(OpenMyComputer(program, explorer)) << program.Log();
        const RemoteBuffer& remote = program.Remote();
        HTREEITEM disk = WaitTreeItem(remote, explorer.tree, L"Data Storage Devices");
        disk = disk ? reinterpret_cast<HTREEITEM>(
                          ::SendMessageW(explorer.tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(disk)))
                    : nullptr;
        ASSERT_NE(disk, nullptr) << TreeTexts(remote, explorer.tree);
        ASSERT_TRUE(ClickTreeItem(remote, explorer.tree, disk));
        const std::set<std::wstring> rowsBefore = Labels(program, explorer.tree);
        // The tool bar's "Add Virtual Partition": a virtual FAT32 partition
        // where L: lies (sfdisk's start and size).
        ASSERT_TRUE(kvtest::WaitUntil([&] { return ButtonWithText(remote, explorer.bar, L"Add Virtual Partition") >= 0; }));
        ASSERT_TRUE(ClickButton(remote, explorer.bar, L"Add Virtual Partition"));
        HWND add = program.WaitWindow(L"Add Virtual Partition");
        ASSERT_NE(add, nullptr) << program.Log();
        HWND fs = ::GetDlgItem(add, IDC_VP_FILE_SYSTEM);
        ::SendMessageW(fs, CB_SETCURSEL, 2, 0);
        ::SendMessageW(add, WM_COMMAND, MAKEWPARAM(IDC_VP_FILE_SYSTEM, CBN_SELCHANGE), reinterpret_cast<LPARAM>(fs));
        ::SendMessageW(::GetDlgItem(add, IDC_VP_FIRST), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"51200"));
        ::SendMessageW(::GetDlgItem(add, IDC_VP_COUNT), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"79872"));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowEnabled(kvtest::FindButton(add, L"Create")) != FALSE; }));
        ASSERT_TRUE(kvtest::ClickDialogButton(add, L"Create"));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(add); }));
        std::wstring added;
        ASSERT_TRUE(kvtest::WaitUntil([&] {
            for (const std::wstring& label : Labels(program, explorer.tree))
                if (!rowsBefore.count(label))
                    added = label;
            return !added.empty();
        })) << TreeTexts(remote, explorer.tree);
        ASSERT_TRUE(ScanInItsMenu(program, explorer.tree, added, false)) << program.Log();
        ASSERT_TRUE(ScanInItsMenu(program, explorer.tree, added, true)) << program.Log();
        EXPECT_TRUE(program.Exit()) << program.Log();
    }
    // The log names every file the autosaves wrote, and the partition the
    // disk scan found (its file scan's lines) as the trees name it.
    const std::string runLog = kvtest::ReadFileBytes(dir + "/applog.txt");
    for (const std::string& end : {std::string(".scaninfo"), std::string(".scan")})
        for (const std::string& name : NamesEnding(dir, end))
            EXPECT_NE(runLog.find("Scan Result to '" + kvtest::NativePath(dir + "/" + name) + "'."), std::string::npos)
                << name << "\n" << runLog;
    EXPECT_EQ(LogLineWithFoundMark(runLog), "") << runLog;
    EXPECT_NE(runLog.find("Drive scan started on DEMO-FAT32 0 (L)"), std::string::npos) << runLog;
    // A drive file and a disk-scan file; every companion they name is
    // there, and nothing else: the disk scan's also names the found
    // partition's file scan.
    std::string driveInfo, diskInfo;
    for (const std::string& name : NamesEnding(dir, ".scaninfo"))
        (name.compare(0, 6, "Drive_") == 0 ? driveInfo : diskInfo) = name;
    ASSERT_EQ(NamesEnding(dir, ".scaninfo").size(), 2u) << kvtest::ReadFileBytes(dir + "/applog.txt");
    ASSERT_FALSE(driveInfo.empty());
    ASSERT_EQ(diskInfo.compare(0, 10, "Disk Scan "), 0) << diskInfo;
    const std::string companion = diskInfo.substr(0, diskInfo.size() - 4);
    const std::set<std::string> driveNamed = CompanionNames(dir + "/" + driveInfo);
    const std::set<std::string> diskNamed = CompanionNames(dir + "/" + diskInfo);
    EXPECT_EQ(driveNamed, std::set<std::string>{driveInfo.substr(0, driveInfo.size() - 4)});
    EXPECT_EQ(diskNamed.size(), 2u) << kvtest::ReadFileBytes(dir + "/" + diskInfo);
    EXPECT_EQ(diskNamed.count(companion), 1u);
    std::set<std::string> named = driveNamed;
    named.insert(diskNamed.begin(), diskNamed.end());
    EXPECT_EQ(NamesEnding(dir, ".scan"), named);
    const std::string loaded =
        "Disk Scan has been loaded successfully as '" + kvtest::NativePath(dir + "/" + companion) + "'.";
    // The drive L: and the partition the disk scan found there, each with
    // the partition's folders.
    const sMdirListing mdir = MdirListing(image);
    const std::set<std::wstring>& folders = mdir.rootFolders;
    ASSERT_FALSE(folders.empty());
    std::multiset<std::wstring> bins;
    for (const std::wstring& name : mdir.fileNames)
        if (name.size() > 4 && name.compare(name.size() - 4, 4, L".BIN") == 0)
            bins.insert(name);
    ASSERT_FALSE(bins.empty());
    auto foldersBack = [&](const FolderItems& items) {
        if (items.size() != 2)
            return false;
        for (const auto& item : items)
            if (item.second != folders)
                return false;
        return true;
    };
    // "My Computer": the found partition under "Scan Results", its menu's
    // "Search...", then "Browse...": the two drives, each with mdir's
    // folders, the one whose label ends so taken. The search dialog, or null.
    auto searchOverFolders = [&](RunningProgram& program, const std::string& png, const std::wstring& pick) -> HWND {
        sExplorer explorer;
        if (!OpenMyComputer(program, explorer)) {
            ADD_FAILURE() << program.Log();
            return nullptr;
        }
        HTREEITEM results = WaitTreeItem(program.Remote(), explorer.tree, L"Scan Results");
        // Its label ends with its quality in brackets: "DEMO-FAT32 0 (L) [Excellent]".
        HTREEITEM found = results ? WaitTreeItem(program.Remote(), explorer.tree, L") [", results) : nullptr;
        if (!found || !ClickTreeItem(program.Remote(), explorer.tree, found) ||
            !ExplorerTreeMenu(program, explorer.tree, kPartitionMenu, L"Search...")) {
            ADD_FAILURE() << TreeTexts(program.Remote(), explorer.tree);
            return nullptr;
        }
        HWND search = program.WaitWindow(L"Search for Files and Folders");
        if (!search) {
            ADD_FAILURE() << program.Log();
            return nullptr;
        }
        const FolderItems items = BrowseFolders(program, search, png, pick);
        EXPECT_TRUE(foldersBack(items)) << Describe(items) << program.Log();
        return search;
    };

    const std::string session = dir + "/session.rvx";
    {
        RunningProgram program;
        ASSERT_TRUE(program.Start(dir, dir + "/demo.map")) << program.Log();
        ASSERT_TRUE(program.Menu({L"File", L"Open", L"Scan Result..."}));
        HWND open = kvtest::WaitForWindow(L"#32770", L"Load Scan Result", kvtest::kWindowTimeoutMs,
                                          program.ProcessId());
        ASSERT_NE(open, nullptr);
        ASSERT_TRUE(RunningProgram::AnswerFileDialog(open, dir + "/" + diskInfo));
        HWND processing = program.WaitProcessingCompleted();
        ASSERT_NE(processing, nullptr) << program.Log();
        RunningProgram::CloseProcessing(processing);
        EXPECT_EQ(RunningProgram::Count(program.Log(), loaded), 1u) << program.Log();
        // The drive file goes into L:, the drive at the same place. The
        // results just loaded are no session: asked first, not saved.
        ASSERT_TRUE(program.Menu({L"File", L"Open", L"Scan Result..."}));
        ASSERT_TRUE(program.Answer(L"Open Scan Result", L"No")) << program.Log();
        open = kvtest::WaitForWindow(L"#32770", L"Load Scan Result", kvtest::kWindowTimeoutMs, program.ProcessId());
        ASSERT_NE(open, nullptr);
        ASSERT_TRUE(RunningProgram::AnswerFileDialog(open, dir + "/" + driveInfo));
        processing = program.WaitProcessingCompleted();
        ASSERT_NE(processing, nullptr) << program.Log();
        RunningProgram::CloseProcessing(processing);
        // The found partition (its label ends with its quality in brackets)
        // picked as the search's place: its files by a mask are mdir's.
        HWND search = searchOverFolders(program, dir + "/folders.png", L"]");
        ASSERT_NE(search, nullptr);
        const std::string out = dir + "/recovered";
        EXPECT_EQ(SearchRows(program, search, L"*.BIN", bins, out), bins) << program.Log();
        // The recovered file is the one mtype reads.
        const std::map<std::string, std::string> recovered = FilesBelow(out);
        ASSERT_EQ(recovered.size(), 1u) << program.Log();
        const std::string name = Narrow(*bins.begin());
        const std::string path = recovered.begin()->first;
        EXPECT_EQ(path.substr(path.size() - std::min(path.size(), name.size())), name) << path;
        std::string sum;
        ASSERT_EQ(kvtest::RunTool("MTOOLS_SKIP_CHECK=1 mtype -i " +
                                      kvtest::ShellQuote(image + "@@" + std::to_string(51200 * 512)) + " " +
                                      kvtest::ShellQuote("::/" + mdir.paths.at(*bins.begin())) +
                                      " | sha1sum | cut -d' ' -f1",
                                  &sum),
                  0);
        while (!sum.empty() && (sum.back() == '\n' || sum.back() == '\r'))
            sum.pop_back();
        EXPECT_EQ(recovered.begin()->second, sum);
        // The found partition lies where L: does and the kernel gives it
        // that letter; the search's and the recovery's lines name it as the
        // trees do, never as "L:", the drive of the table.
        const std::string log = program.Log();
        for (const char* named : {"Search in:", "Search started on ", "Recovering from '"}) {
            const size_t at = log.find(named);
            ASSERT_NE(at, std::string::npos) << named << "\n" << log;
            const std::string line = log.substr(at, log.find('\r', at) - at);
            EXPECT_NE(line.find("DEMO-FAT32 0 (L)\\"), std::string::npos) << line;
            EXPECT_EQ(line.find("L:"), std::string::npos) << line;
        }

        EXPECT_TRUE(program.SaveSession(session)) << program.Log();
        EXPECT_TRUE(program.Exit()) << program.Log();
    }

    // The next start loads the last session by itself.
    ASSERT_EQ(kvtest::RunTool("crudini --set " + kvtest::ShellQuote(dir + "/kv_settings.ini") + " general load_s 1"), 0);
    RunningProgram program;
    ASSERT_TRUE(program.Start(dir, dir + "/demo.map")) << program.Log();
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        return program.Log().find("Application Session info has been loaded successfully from '" +
                                  kvtest::NativePath(session) + "'.") != std::string::npos;
    })) << program.Log();
    // The session carries a companion of its own, beside it.
    const std::string anyLoaded = "Disk Scan has been loaded successfully as '" + kvtest::NativePath(dir) + "\\";
    EXPECT_EQ(RunningProgram::Count(program.Log(), anyLoaded), 2u) << program.Log();
    // The devices are shown again once the session is in.
    EXPECT_TRUE(kvtest::WaitUntil([&] { return program.RowTexts().find("Primary FAT32") != std::string::npos; }))
        << program.RowTexts();
    HWND search = searchOverFolders(program, dir + "/session-folders.png", L"");
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(kvtest::ClickDialogButton(search, L"Cancel"));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(search); }));
    EXPECT_GT(kvtest::ScreenshotColours(program.Frame(), dir + "/loaded.png"), 1);
    EXPECT_TRUE(program.Exit()) << program.Log();
    EXPECT_EQ(Sha1(image), before);
}
