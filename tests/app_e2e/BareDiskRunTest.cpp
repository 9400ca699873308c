// The built program over a copy of a disk whose sector 0 is gone (FAT32,
// NTFS and FAT16 that sfdisk, mkfs.fat and mkntfs made), driven as a user
// drives it: the scan of the disk without a table writes nothing; its one
// scan serves three restores, the first of which initialises the disk after
// its question, the FAT16 one with "Manual" boot sector verification; after
// each restore the findings not yet restored are still under the disk; a
// cancelled boot sector validation ends as a cancel, not as an error.
// sfdisk, fsck.fat and ntfsfix judge the disk afterwards. "Initialize Disk"
// answered No writes nothing. A restore leaves the other findings with the
// files read from them, also after a session was opened; a session saved
// after a restore opens with the restored finding a partition only, which
// no later scan offers for restore. A wiped disk of 4096-byte sectors
// goes the same way with partitioning backups on. The devices tree's
// "Ready" column shows its texts whole before and after the restores, and
// "My Computer"'s properties of the disk say it is ready once the first
// restore initialised it.
#include "tests/app_e2e/ExplorerTree.h"
#include "tests/app_e2e/HostFiles.h"
#include "tests/app_e2e/ProgramMenus.h"
#include "tests/app_e2e/RunningProgram.h"
#include "tests/app_e2e/ScreenPlaces.h"
#include "tests/app_e2e/VolumeNames.h"
#include "ui/partitions/RestoreResource.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace e2e;

// The device view's menus, as the view builds them: the disk without a
// table, and a partition found on it.
const MenuLayout kBareDiskMenu = {L"Edit Partition Table...", L"Scan for Deleted Partitions", L"Initialize Disk", L"",
                                  L"Properties"};
const MenuLayout kFoundPartitionMenu = {L"Edit Boot...", L"Restore Partition", L"", L"Properties"};
// "My Computer"'s menu of a found partition that a partition of the table
// holds (nothing to restore).
const MenuLayout kHeldFindingMenu = {L"Scan", L"", L"Search...", L"Create Raw Disk Image", L"Open in Hex Editor", L"",
                                     L"Active Table", L"Create Virtual Copy", L"Modify", L"Exclude", L"",
                                     L"Properties"};
// The drive scan dialog's low-level kind, as its button reads.
const std::wstring kLowLevelScan = L"Scan selected drive(s) for deleted Files by its templates (signature) and "
                                   L"deleted partitions that may exist in Logical Drive area.";
// The scan dialog's boxes of FAT12, FAT16, FAT32 and NTFS.
constexpr int kScanFileSystems[] = {1092, 1091, 1090, 1089};

struct sVolume {
    const wchar_t* label;
    int64_t start;
    int64_t size;
    bool manual;
};
const sVolume kVolumes[] = {
    {L"BAREFAT32", 2048, 204800, false},
    {L"BARENTFS", 206848, 163840, false},
    {L"BAREFAT16", 370688, 131072, true},
};

// The first letter from C: on that no drive of the system uses (the map
// of these runs gives none at the start).
std::wstring FirstFreeLetter()
{
    const DWORD used = ::GetLogicalDrives();
    for (wchar_t c = L'C'; c <= L'Y'; ++c)
        if (!(used & (1u << (c - L'A'))))
            return std::wstring(1, c) + L":";
    return L"";
}

std::string Tool(const std::string& command)
{
    std::string out;
    kvtest::RunTool(command, &out);
    return out;
}

class ProgramOverBareDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartOver("baredisk", "bare-disk.img", "bare.map",
                                          "[general]\\r\\nclose_p=0\\r\\n[restore]\\r\\nbkp=0\\r\\nauto_sync=1\\r\\n"));
    }
    // The program over a scratch copy of the image and its map, with these
    // settings (printf's escapes), the disk selected.
    void StartOver(const std::string& scratch, const std::string& image, const std::string& map,
                   const std::string& settings)
    {
        m_dir = ScratchWith(scratch, {image, map}, settings);
        ASSERT_FALSE(m_dir.empty());
        m_image = m_dir + "/" + image;
        ASSERT_TRUE(m_program.Start(m_dir, m_dir + "/" + map)) << m_program.Log();
        ASSERT_TRUE(m_program.SelectDisk()) << m_program.RowTexts();
        m_view = Descendant(m_program.Frame(), L"KorvelisDeviceView");
        ASSERT_NE(m_view, nullptr);
    }

    std::string Sha1Now() const { return Sha1(m_image); }
    static std::string FixtureSha1()
    {
        std::string sum = kvtest::ReadFileBytes(kvtest::FixtureFile("app_e2e", "bare-disk.sha1"));
        sum.resize(40);
        return sum;
    }
    // The row of the finding with this label ("LABEL ... [Quality]"), or null.
    HTREEITEM FindingRow(const std::wstring& label) const
    {
        for (const auto& row : m_program.Rows())
            if (row.second.find(label) != std::wstring::npos && row.second.find(L" [") != std::wstring::npos)
                return row.first;
        return nullptr;
    }
    // The labels of the findings the tree shows, in the volumes' order.
    template <size_t N>
    std::vector<std::wstring> FindingsShown(const sVolume (&volumes)[N]) const
    {
        std::vector<std::wstring> shown;
        for (const sVolume& v : volumes)
            if (FindingRow(v.label))
                shown.push_back(v.label);
        return shown;
    }
    std::vector<std::wstring> FindingsShown() const { return FindingsShown(kVolumes); }
    // A screenshot of the window, painted and above the others on the
    // shared display; a window just shown may need a moment.
    void Screenshot(HWND wnd, const std::string& name) const { e2e::Screenshot(wnd, m_dir + "/" + name); }
    // The text of the program's message box with this caption, once it
    // shows; a screenshot of it is taken.
    std::wstring BoxText(const std::wstring& caption, const std::string& shot) const
    {
        return m_program.BoxText(caption, m_dir + "/" + shot);
    }

    // The labels of the rows right below the finding's row of the devices
    // tree (its folders, once read).
    std::vector<std::wstring> RowFolders(const std::wstring& label) const
    {
        std::vector<std::wstring> below;
        HTREEITEM finding = FindingRow(label);
        for (const auto& row : m_program.Rows())
            if (finding && m_program.ParentOf(row.first) == finding)
                below.push_back(row.second);
        return below;
    }
    // The same in "My Computer"'s tree: the items right below the first
    // item that shows the finding.
    std::vector<std::wstring> ExplorerFolders(const sExplorer& explorer, const std::wstring& label) const
    {
        std::vector<std::wstring> below;
        for (const sTreeRow& row : RowsBelowFinding(m_program.Remote(), explorer.tree, label))
            if (row.depth == 0)
                below.push_back(row.text);
        return below;
    }
    // How many disk scans "Scan Results" lists under the disk's own scan
    // results ("DISK Scan Results").
    size_t ListedScans(const sExplorer& explorer, const std::wstring& disk) const
    {
        const RemoteBuffer& remote = m_program.Remote();
        HTREEITEM results = WaitTreeItem(remote, explorer.tree, L"Scan Results");
        HTREEITEM own = results ? WaitTreeItem(remote, explorer.tree, disk + L" Scan Results", results) : nullptr;
        size_t scans = 0;
        for (auto item = own ? reinterpret_cast<HTREEITEM>(::SendMessageW(explorer.tree, TVM_GETNEXTITEM, TVGN_CHILD,
                                                                          reinterpret_cast<LPARAM>(own)))
                             : nullptr;
             item; item = reinterpret_cast<HTREEITEM>(
                       ::SendMessageW(explorer.tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item))))
            scans += remote.TreeItemText(explorer.tree, item).rfind(L"Disk Scan [", 0) == 0 ? 1 : 0;
        return scans;
    }
    // A new start over the scratch folder, the session opened from the
    // File menu, the devices in front.
    void OpenSession(const std::string& session)
    {
        ASSERT_TRUE(m_program.Start(m_dir, m_dir + "/bare.map")) << m_program.Log();
        HWND open = m_program.OpenSessionDialog();
        ASSERT_NE(open, nullptr) << m_program.Log();
        ASSERT_TRUE(RunningProgram::AnswerFileDialog(open, session));
        ASSERT_TRUE(m_program.FinishProcessing()) << m_program.Log();
        ASSERT_TRUE(kvtest::WaitUntil([&] {
            return m_program.Log().find("Application Session info has been loaded successfully") != std::string::npos;
        })) << m_program.Log();
        ASSERT_NO_FATAL_FAILURE(DevicesInFront());
    }

    // The devices in front (Tools > "Korvelis") when a finished scan put
    // "My Computer" there.
    void DevicesInFront()
    {
        if (::IsWindowVisible(m_program.Tree()))
            return;
        ASSERT_TRUE(PickMainMenu(KORVELIS_EXE, m_program.Remote(), m_program.ProcessId(), m_program.Frame(),
                                 {L"Tools", L"Korvelis"}));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowVisible(m_program.Tree()) != FALSE; }));
    }
    // The device view's menu of its selected row, opened with the menu key,
    // and the text picked in it.
    void ViewMenu(const MenuLayout& layout, const std::wstring& text)
    {
        ::PostMessageW(m_program.Tree(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_program.Tree()), -1);
        HWND menu = WaitMenuWindow(m_program.ProcessId());
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(PickInMenu(menu, layout, text));
    }

    // "Scan for Deleted Partitions" from the disk's menu, as it comes: every
    // file system is looked for. The disk is as it was afterwards.
    void ScanDisk()
    {
        const std::string before = Sha1Now();
        ASSERT_NO_FATAL_FAILURE(ViewMenu(kBareDiskMenu, L"Scan for Deleted Partitions"));
        HWND scan = m_program.WaitWindow(L"Disk Scan of ");
        ASSERT_NE(scan, nullptr);
        for (int box : kScanFileSystems)
            EXPECT_EQ(::SendMessageW(::GetDlgItem(scan, box), BM_GETCHECK, 0, 0), BST_CHECKED) << box;
        ASSERT_TRUE(kvtest::ClickDialogButton(scan, L"Scan"));
        HWND processing = m_program.WaitProcessingCompleted();
        ASSERT_NE(processing, nullptr);
        RunningProgram::CloseProcessing(processing);
        EXPECT_EQ(Sha1Now(), before) << "the scan wrote to the disk";
    }

    // "Restore Partition" on the selected finding: the dialog's choice of
    // boot sector verification (inDialog sees the dialog first), Restore;
    // the disk's question answered Yes when it comes; "Manual" confirms the
    // boot sector validation's result, or cancels it.
    void Restore(const sVolume& v, bool expectQuestion, bool cancel = false,
                 const std::function<void(HWND)>& inDialog = nullptr)
    {
        ASSERT_NO_FATAL_FAILURE(ViewMenu(kFoundPartitionMenu, L"Restore Partition"));
        HWND dialog = m_program.WaitWindow(L"Restore Partition");
        ASSERT_NE(dialog, nullptr);
        // The letters no drive uses (the system's C: and Z: among the used;
        // an earlier restore took the first free one), the first of them
        // chosen, and "none".
        std::wstring chosen;
        const std::vector<std::wstring> letters = ComboItems(::GetDlgItem(dialog, IDC_RESTORE_LETTER), &chosen);
        ASSERT_GE(letters.size(), 2u);
        EXPECT_GE(letters.front(), FirstFreeLetter());
        EXPECT_EQ(chosen, letters.front());
        EXPECT_EQ(letters.back(), L"none");
        const DWORD used = ::GetLogicalDrives();
        for (const std::wstring& l : letters)
            EXPECT_TRUE(l == L"none" || (l.size() == 2 && l[0] >= L'C' && l[0] <= L'Y' && !(used & (1u << (l[0] - L'A')))))
                << Narrow(l);
        if (inDialog) {
            ASSERT_NO_FATAL_FAILURE(inDialog(dialog));
        }
        const std::wstring verify = v.manual ? L"Manual" : L"Auto";
        ASSERT_TRUE(kvtest::ClickDialogButton(dialog, verify));
        ASSERT_TRUE(kvtest::WaitUntil(
            [&] { return ::SendMessageW(kvtest::FindButton(dialog, verify), BM_GETCHECK, 0, 0) == BST_CHECKED; }));
        ASSERT_TRUE(kvtest::ClickDialogButton(dialog, L"Restore"));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(dialog); }));
        if (expectQuestion) {
            const std::wstring question = BoxText(L"Restoring detected partition", "restore-question.png");
            EXPECT_NE(question.find(L"standard MBR"), std::wstring::npos) << Narrow(question);
            ASSERT_TRUE(m_program.Answer(L"Restoring detected partition", L"Yes"));
        }
        if (v.manual) {
            HWND sync = m_program.WaitWindow(L"Boot sector validation");
            ASSERT_NE(sync, nullptr);
            // mkfs.fat's boot sector as it stands: valid, Restore offered.
            EXPECT_TRUE(kvtest::WaitUntil(
                [&] { return ItemText(sync, IDC_SYNC_RESULT_STATE) == L"Boot Sector is Valid"; }))
                << Narrow(ItemText(sync, IDC_SYNC_RESULT_STATE));
            EXPECT_EQ(ItemText(sync, IDC_SYNC_PRIMARY_VALID), L"Boot sector is valid");
            ASSERT_TRUE(::IsWindowEnabled(kvtest::FindButton(sync, L"Restore")));
            Screenshot(sync, "boot-sector-validation.png");
            ASSERT_TRUE(kvtest::ClickDialogButton(sync, cancel ? L"Cancel" : L"Restore"));
        }
        HWND processing = m_program.WaitProcessingCompleted();
        ASSERT_NE(processing, nullptr);
        if (cancel) {
            // The user's cancel ends with its own text, no error, nothing written.
            EXPECT_EQ(ItemText(processing, IDC_PROC_TITLE), L"Execution has been cancelled");
            const std::string log = m_program.Log();
            EXPECT_NE(log.find("\t \tExecution has been cancelled\r\n"), std::string::npos) << log;
            EXPECT_EQ(log.find("Execution has been completed with errors"), std::string::npos) << log;
            RunningProgram::CloseProcessing(processing);
            return;
        }
        RunningProgram::CloseProcessing(processing);
        // The restored finding is a partition now.
        ASSERT_TRUE(kvtest::WaitUntil([&] { return !FindingRow(v.label); })) << m_program.RowTexts() << m_program.Log();
    }

    // Each row's "Ready" cell of the devices tree shows one of the column's
    // texts whole in the tree's font (an empty cell passes): none is cut
    // short with "...". Pictures go to `shot` + the row's number.
    void ExpectReadyCellsWhole(const std::string& shot) const
    {
        const RemoteBuffer& remote = m_program.Remote();
        HWND tree = m_program.Tree();
        HWND header = ::FindWindowExW(::GetParent(tree), nullptr, WC_HEADERW, nullptr);
        ASSERT_NE(header, nullptr);
        int column = -1;
        for (int i = 0, n = static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)); i < n; ++i)
            if (remote.HeaderItemText(header, i) == L"Ready")
                column = i;
        ASSERT_GE(column, 0);
        RECT cell{};
        SIZE_T done = 0;
        ASSERT_TRUE(::SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(column),
                                   reinterpret_cast<LPARAM>(remote.At(512))));
        ASSERT_TRUE(::ReadProcessMemory(remote.Process(), remote.At(512), &cell, sizeof cell, &done));
        const wchar_t* texts[] = {L"Ready", L"Not Ready", L"Unallocated", L"Ready (Active)", L"Not Ready (Active)"};
        int n = 0;
        for (const auto& row : m_program.Rows()) {
            SCOPED_TRACE(Narrow(row.second));
            const RECT place = TreeRowOnScreen(remote, tree, row.first);
            ASSERT_GT(place.bottom, place.top);
            POINT origin{0, 0};
            ::ClientToScreen(tree, &origin);
            // The cell as the tree draws it: 3 pixels in from the left, 5 from the right.
            const RECT box{origin.x + cell.left + 3, place.top, origin.x + cell.right - 5, place.bottom};
            const bool selected = (::SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(row.first),
                                                  TVIS_SELECTED) & TVIS_SELECTED) != 0;
            const COLORREF text = ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
            const COLORREF back = ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
            const std::string path = m_dir + "/" + shot + std::to_string(++n) + ".ppm";
            if (InkOf(ScreenPixels(box, path), text, {back}).pixels == 0)
                continue;
            std::string tried;
            bool whole = false;
            for (const wchar_t* candidate : texts) {
                const ::testing::AssertionResult shows =
                    ShowsWholeOnScreen(box, TreeViewFont(), candidate, text, {back}, path);
                whole = whole || shows;
                tried += std::string(shows.message()) + "\n";
            }
            EXPECT_TRUE(whole) << tried;
        }
    }
    // The "Status" of the disk's properties in "My Computer"'s pane, as its
    // colour tells: good (true, green ink and no red) or bad (false).
    void ExpectDiskStatus(const sExplorer& explorer, bool good, const std::string& shot) const
    {
        const RemoteBuffer& remote = m_program.Remote();
        HWND pane = Descendant(explorer.window, L"KorvelisPropertiesPane");
        HWND grid = pane ? Descendant(pane, L"KorvelisPropertyList") : nullptr;
        HWND rows = grid ? Descendant(grid, WC_TREEVIEWW) : nullptr;
        ASSERT_NE(rows, nullptr);
        const COLORREF goodColour = RGB(0, 180, 0), badColour = RGB(230, 0, 0);
        const std::vector<COLORREF> backs = {::GetSysColor(COLOR_WINDOW), ::GetSysColor(COLOR_BTNFACE)};
        int goodInk = -1, badInk = -1;
        const std::string path = m_dir + "/" + shot + ".ppm";
        EXPECT_TRUE(kvtest::WaitUntil([&] {
            HTREEITEM status = nullptr;
            for (const sTreeRow& row : TreeRows(remote, rows))
                if (row.text == L"Status")
                    status = row.item;
            if (!status)
                return false;
            const std::string pixels = ScreenPixels(TreeRowOnScreen(remote, rows, status), path);
            goodInk = InkOf(pixels, goodColour, backs).pixels;
            badInk = InkOf(pixels, badColour, backs).pixels;
            return good ? goodInk > 5 && badInk == 0 : badInk > 5 && goodInk == 0;
        }, 20000)) << "green " << goodInk << ", red " << badInk << "; see " << path;
    }

    // The volume cut out of the disk (sectors of that size), clean for its
    // own checker.
    void ExpectVolumeClean(const sVolume& v, uint32_t bytesPerSector) const
    {
        SCOPED_TRACE(Narrow(v.label));
        const std::string part = m_dir + "/part.img";
        ASSERT_EQ(kvtest::RunTool("dd if=" + kvtest::ShellQuote(m_image) + " of=" + kvtest::ShellQuote(part) +
                                  " bs=" + std::to_string(bytesPerSector) + " skip=" + std::to_string(v.start) +
                                  " count=" + std::to_string(v.size) + " status=none"),
                  0);
        const bool ntfs = std::wstring(v.label).find(L"NTFS") != std::wstring::npos;
        std::string out;
        EXPECT_EQ(kvtest::RunTool((ntfs ? "ntfsfix -n " : "fsck.fat -n ") + kvtest::ShellQuote(part), &out), 0)
            << out;
    }

    std::string m_dir;
    std::string m_image;
    RunningProgram m_program;
    HWND m_view = nullptr;
};

} // namespace

TEST_F(ProgramOverBareDisk, InitializeDiskAnsweredNoWritesNothing)
{
    // The disk's menu in the device view.
    ASSERT_NO_FATAL_FAILURE(ViewMenu(kBareDiskMenu, L"Initialize Disk"));
    const std::wstring question = BoxText(L"Initialize Disk", "initialize-question.png");
    EXPECT_NE(question.find(L"A new partition table will be written to the disk ["), std::wstring::npos)
        << Narrow(question);
    ASSERT_TRUE(m_program.Answer(L"Initialize Disk", L"No"));
    // No processing dialog follows.
    ::Sleep(500);
    EXPECT_EQ(TopWindowNow(m_program.ProcessId(), L"Processing"), nullptr);
    EXPECT_TRUE(m_program.Exit());
    EXPECT_EQ(Sha1Now(), FixtureSha1());
}

TEST_F(ProgramOverBareDisk, OneScanOfTheBareDiskServesThreeRestores)
{
    // The scan of the disk without a table from its menu, as it comes: every
    // file system is looked for, the lost FAT16 partition too.
    ASSERT_NO_FATAL_FAILURE(ScanDisk());
    EXPECT_EQ(Sha1Now(), FixtureSha1());
    const std::vector<std::wstring> all = {L"BAREFAT32", L"BARENTFS", L"BAREFAT16"};
    ASSERT_TRUE(kvtest::WaitUntil([&] { return FindingsShown() == all; })) << m_program.RowTexts();
    Screenshot(m_program.Frame(), "scanned.png");
    // A found volume has no letter: its row shows no number in its place.
    for (const auto& row : m_program.Rows())
        EXPECT_FALSE(ShowsVolumeNumber(row.second)) << Narrow(row.second);

    // The devices tree's "Ready" column shows its texts whole.
    ASSERT_NO_FATAL_FAILURE(DevicesInFront());
    ExpectReadyCellsWhole("ready-scanned-");
    // "My Computer" shows the disk's properties: a disk not initialised.
    sExplorer explorer;
    ASSERT_TRUE(OpenMyComputer(m_program, explorer));
    HTREEITEM diskItem = WaitTreeItem(m_program.Remote(), explorer.tree, L"QKV Image Disk");
    ASSERT_TRUE(diskItem && ClickTreeItem(m_program.Remote(), explorer.tree, diskItem));
    ExpectDiskStatus(explorer, false, "status-bare");

    // Three restores of that one scan; the disk is initialised at the first.
    std::vector<std::wstring> left = all;
    for (size_t i = 0; i < 3; ++i) {
        const sVolume& v = kVolumes[i];
        SCOPED_TRACE(Narrow(v.label));
        ASSERT_NO_FATAL_FAILURE(DevicesInFront());
        HTREEITEM row = nullptr;
        ASSERT_TRUE(kvtest::WaitUntil([&] { return (row = FindingRow(v.label)) != nullptr; })) << m_program.RowTexts();
        ASSERT_TRUE(m_program.SelectItem(row)) << m_program.RowTexts();
        if (v.manual) {
            // Cancelled first: the finding stays, the disk as it was.
            const std::string before = Sha1Now();
            ASSERT_NO_FATAL_FAILURE(Restore(v, false, true));
            EXPECT_EQ(Sha1Now(), before);
            // The run let go of the frame's selection: picked again, from the disk.
            ASSERT_NO_FATAL_FAILURE(DevicesInFront());
            ASSERT_TRUE(m_program.SelectDisk());
            ASSERT_TRUE(kvtest::WaitUntil([&] { return (row = FindingRow(v.label)) != nullptr; }))
                << m_program.RowTexts();
            ASSERT_TRUE(m_program.SelectItem(row)) << m_program.RowTexts();
        }
        ASSERT_NO_FATAL_FAILURE(Restore(v, i == 0));
        left.erase(left.begin());
        // The findings not restored yet stay under the disk.
        EXPECT_TRUE(kvtest::WaitUntil([&] { return FindingsShown() == left; })) << m_program.RowTexts();
        Screenshot(m_program.Frame(), "restored-" + std::to_string(i + 1) + ".png");
        if (i == 0) {
            // The disk's properties follow the restore: initialised, ready.
            ASSERT_TRUE(OpenMyComputer(m_program, explorer));
            ExpectDiskStatus(explorer, true, "status-restored");
            Screenshot(m_program.Frame(), "properties-restored.png");
        }
    }
    ASSERT_NO_FATAL_FAILURE(DevicesInFront());
    ExpectReadyCellsWhole("ready-restored-");
    // One scan, one question.
    const std::string log = m_program.Log();
    EXPECT_EQ(RunningProgram::Count(log, "Device scan started on "), 1u) << log;
    EXPECT_EQ(RunningProgram::Count(log, "Partition has been restored successfully"), 3u) << log;
    // The first restore initialised the disk, and the log says so.
    EXPECT_EQ(RunningProgram::Count(log, "has been initialized with a standard Master Boot Record"), 1u) << log;
    EXPECT_EQ(log.find("fixed Master Boot Record"), std::string::npos) << log;
    ASSERT_TRUE(m_program.Exit());

    // sfdisk lists the three at the places sfdisk gave them; each volume is
    // clean for its own checker.
    std::istringstream table(Tool("sfdisk -d " + kvtest::ShellQuote(m_image) + " | grep start="));
    std::istringstream made(kvtest::ReadFileBytes(kvtest::FixtureFile("app_e2e", "bare-table.txt")));
    std::string got, want;
    size_t entries = 0;
    while (std::getline(made, want)) {
        ASSERT_TRUE(std::getline(table, got)) << Tool("sfdisk -d " + kvtest::ShellQuote(m_image));
        // start= and size= as sfdisk wrote them; the type is the restore's.
        EXPECT_EQ(got.substr(got.find("start="), got.find("type=") - got.find("start=")),
                  want.substr(want.find("start="), want.find("type=") - want.find("start=")));
        ++entries;
    }
    EXPECT_EQ(entries, 3u);
    EXPECT_FALSE(std::getline(table, got)) << got;
    for (const sVolume& v : kVolumes)
        ExpectVolumeClean(v, 512);
}

// A session saved after one found partition was read opens with its
// files; there the restore of another from its menu leaves the one read
// with its folders, in both trees, and a new scan of the disk from "My
// Computer" lists neither the restored one again (its table entry holds
// it) nor the read one twice. A low-level scan of the restored drive finds
// it under "Scan Results", where neither its menu nor the tool bar offers
// a restore. A session saved then opens as the disk was before the save:
// the restored finding is a partition of the table and no finding beside
// it, in the devices tree and among "My Computer"'s drives; the two not
// restored are findings still, the one read with its folders. Each device
// scan is listed under the disk's scan results, live and after the loads.
TEST_F(ProgramOverBareDisk, ARestoreKeepsTheOtherFindingsFilesAndTheSessionKeepsTheTable)
{
    ASSERT_NO_FATAL_FAILURE(ScanDisk());
    const std::vector<std::wstring> all = {L"BAREFAT32", L"BARENTFS", L"BAREFAT16"};
    const std::vector<std::wstring> left = {L"BARENTFS", L"BAREFAT16"};
    ASSERT_TRUE(kvtest::WaitUntil([&] { return FindingsShown() == all; })) << m_program.RowTexts();
    const std::wstring disk = m_program.Rows().front().second;
    // "My Computer": the scan under the disk's scan results; BARENTFS read
    // through its file system shows its folders.
    sExplorer explorer;
    ASSERT_TRUE(OpenMyComputer(m_program, explorer)) << m_program.Log();
    EXPECT_EQ(ListedScans(explorer, disk), 1u) << TreeTexts(m_program.Remote(), explorer.tree);
    ASSERT_TRUE(ScanInExplorer(m_program, explorer, L"BARENTFS")) << m_program.Log();
    std::vector<std::wstring> folders;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !(folders = ExplorerFolders(explorer, L"BARENTFS")).empty(); }))
        << TreeTexts(m_program.Remote(), explorer.tree);
    const std::string read = m_dir + "/read.rvx";
    ASSERT_TRUE(m_program.SaveSession(read)) << m_program.Log();
    ASSERT_TRUE(m_program.Exit());

    ASSERT_NO_FATAL_FAILURE(OpenSession(read));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return FindingsShown() == all; })) << m_program.RowTexts();
    EXPECT_TRUE(kvtest::WaitUntil([&] { return RowFolders(L"BARENTFS") == folders; })) << m_program.RowTexts();
    HTREEITEM row = FindingRow(kVolumes[0].label);
    ASSERT_TRUE(row && m_program.SelectItem(row)) << m_program.RowTexts();
    ASSERT_NO_FATAL_FAILURE(Restore(kVolumes[0], true));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return FindingsShown() == left; })) << m_program.RowTexts();
    // The finding read before keeps its folders.
    EXPECT_TRUE(kvtest::WaitUntil([&] { return RowFolders(L"BARENTFS") == folders; })) << m_program.RowTexts();
    Screenshot(m_program.Frame(), "restored-kept.png");

    // In a block: the buffer into this start's memory goes with it.
    {
        // The disk scanned again from its menu in "My Computer": the restored
        // volume is its table's partition only, the read one still read.
        ASSERT_TRUE(OpenMyComputer(m_program, explorer)) << m_program.Log();
        const RemoteBuffer& remote = m_program.Remote();
        EXPECT_EQ(ExplorerFolders(explorer, L"BARENTFS"), folders) << TreeTexts(remote, explorer.tree);
        const size_t scansBefore = RunningProgram::Count(m_program.Log(), "Device scan started on ");
        // The disk clicked, then its menu from the menu key.
        HTREEITEM diskItem = WaitTreeItem(remote, explorer.tree, disk);
        ASSERT_TRUE(diskItem && ClickTreeItem(remote, explorer.tree, diskItem)) << TreeTexts(remote, explorer.tree);
        kvtest::ParkPointer();
        ::PostMessageW(explorer.tree, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(explorer.tree), -1);
        ASSERT_TRUE(ScanFromDeviceMenu(m_program, WaitMenuWindow(m_program.ProcessId()))) << m_program.Log();
        ASSERT_NO_FATAL_FAILURE(DevicesInFront());
        EXPECT_EQ(RunningProgram::Count(m_program.Log(), "Device scan started on "), scansBefore + 1)
            << m_program.Log();
        EXPECT_TRUE(kvtest::WaitUntil([&] { return FindingsShown() == left; })) << m_program.RowTexts();
        for (const std::wstring& label : all) {
            size_t rows = 0;
            for (const auto& r : m_program.Rows())
                rows += r.second.find(label) != std::wstring::npos ? 1 : 0;
            // The restored one is "Primary FAT32" there.
            EXPECT_EQ(rows, label == kVolumes[0].label ? 0u : 1u) << Narrow(label) << ": " << m_program.RowTexts();
        }
        EXPECT_EQ(RowFolders(L"BARENTFS"), folders) << m_program.RowTexts();
        Screenshot(m_program.Frame(), "scanned-again.png");

        // The restored drive's low-level scan: its volume found again under
        // "Scan Results", offered for restore nowhere; a finding under the
        // disk is.
        ASSERT_TRUE(OpenMyComputer(m_program, explorer)) << m_program.Log();
        EXPECT_EQ(ListedScans(explorer, disk), 2u) << TreeTexts(remote, explorer.tree);
        HTREEITEM drive = WaitTreeItem(remote, explorer.tree, L"BAREFAT32 (");
        ASSERT_TRUE(drive && ClickTreeItem(remote, explorer.tree, drive)) << TreeTexts(remote, explorer.tree);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return ButtonWithText(remote, explorer.bar, L"Default scan") >= 0; }));
        ASSERT_TRUE(ClickButton(remote, explorer.bar, L"Default scan"));
        HWND driveScan = m_program.WaitWindow(L"Scan Logical Drive - ");
        ASSERT_NE(driveScan, nullptr);
        ASSERT_TRUE(kvtest::ClickDialogButton(driveScan, kLowLevelScan));
        ASSERT_TRUE(kvtest::ClickDialogButton(driveScan, L"Scan!"));
        ASSERT_TRUE(m_program.FinishProcessing()) << m_program.Log();
        ASSERT_TRUE(OpenMyComputer(m_program, explorer)) << m_program.Log();
        HTREEITEM results = WaitTreeItem(remote, explorer.tree, L"Scan Results");
        HTREEITEM held = results ? WaitTreeItem(remote, explorer.tree, L"BAREFAT32 0", results) : nullptr;
        ASSERT_NE(held, nullptr) << TreeTexts(remote, explorer.tree);
        const auto restoreOffered = [&] {
            const int command = ButtonWithText(remote, explorer.bar, L"Restore Partition");
            return command >= 0 &&
                   ::SendMessageW(explorer.bar, TB_ISBUTTONENABLED, static_cast<WPARAM>(command), 0) != 0;
        };
        HTREEITEM restorable = WaitTreeItem(remote, explorer.tree, L"BAREFAT16");
        ASSERT_TRUE(restorable && ClickTreeItem(remote, explorer.tree, restorable));
        EXPECT_TRUE(kvtest::WaitUntil(restoreOffered)) << "a finding under the disk is restored from the tool bar";
        ASSERT_TRUE(ClickTreeItem(remote, explorer.tree, held));
        EXPECT_TRUE(kvtest::WaitUntil([&] { return !restoreOffered(); })) << "the tool bar offers a restore";
        ::Sleep(300);
        Screenshot(m_program.Frame(), "held-finding.png");
        // Its menu has no "Restore Partition": "Search..." is the third item.
        ASSERT_TRUE(ExplorerTreeMenu(m_program, explorer.tree, kHeldFindingMenu, L"Search..."));
        HWND search = m_program.WaitWindow(L"Search for Files and Folders");
        ASSERT_NE(search, nullptr) << "the menu offers more than it should";
        ASSERT_TRUE(kvtest::ClickDialogButton(search, L"Cancel"));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(search); }));
    }

    ASSERT_NO_FATAL_FAILURE(DevicesInFront());
    std::vector<std::wstring> before;
    for (const auto& r : m_program.Rows())
        before.push_back(r.second);
    const std::string session = m_dir + "/restored.rvx";
    ASSERT_TRUE(m_program.SaveSession(session)) << m_program.Log();
    ASSERT_TRUE(m_program.Exit());

    ASSERT_NO_FATAL_FAILURE(OpenSession(session));
    // The devices tree as before the save, row for row.
    std::vector<std::wstring> after;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        after.clear();
        for (const auto& r : m_program.Rows())
            after.push_back(r.second);
        return after == before;
    })) << m_program.RowTexts();
    EXPECT_EQ(FindingsShown(), left) << m_program.RowTexts();
    EXPECT_EQ(RowFolders(L"BARENTFS"), folders) << m_program.RowTexts();
    row = FindingRow(L"BARENTFS");
    ASSERT_TRUE(row && m_program.SelectItem(row)) << m_program.RowTexts();
    Screenshot(m_program.Frame(), "loaded.png");

    // "My Computer"'s drives: the restored volume once, the other two as
    // found; the two device scans and the drive's under the disk's scan
    // results.
    ASSERT_TRUE(OpenMyComputer(m_program, explorer)) << m_program.Log();
    EXPECT_EQ(ListedScans(explorer, disk), 3u) << TreeTexts(m_program.Remote(), explorer.tree);
    EXPECT_EQ(ExplorerFolders(explorer, L"BARENTFS"), folders) << TreeTexts(m_program.Remote(), explorer.tree);
    const RemoteBuffer& loaded = m_program.Remote(); // this start's
    HWND drives = nullptr;
    const auto named = [&](const std::wstring& label) {
        std::vector<std::wstring> rows;
        for (const std::wstring& name : ListNames(loaded, drives))
            if (name.find(label) != std::wstring::npos)
                rows.push_back(name);
        return rows;
    };
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        drives = ShownList(explorer.window);
        return drives && named(L"BARENTFS").size() == 1 && named(L"BAREFAT16").size() == 1;
    })) << (drives ? RowsOf(loaded, drives) : std::string("no list"));
    const std::vector<std::wstring> restored = named(L"BAREFAT32");
    ASSERT_EQ(restored.size(), 1u) << RowsOf(loaded, drives);
    EXPECT_EQ(restored.front().find(L" ["), std::wstring::npos) << Narrow(restored.front());
    ::Sleep(300);
    Screenshot(m_program.Frame(), "loaded-my-computer.png");
    EXPECT_TRUE(m_program.Exit());
    // The one entry where sfdisk had put it; the volume clean.
    const std::string table = Tool("sfdisk -d " + kvtest::ShellQuote(m_image) + " | grep start=");
    EXPECT_EQ(RunningProgram::Count(table, "start="), 1u) << table;
    std::string made = kvtest::ReadFileBytes(kvtest::FixtureFile("app_e2e", "bare-table.txt"));
    made = made.substr(made.find("start="), made.find("type=") - made.find("start="));
    EXPECT_NE(table.find(made), std::string::npos) << table << "\n" << made;
    ExpectVolumeClean(kVolumes[0], 512);
}

namespace {

const sVolume kBigSectorVolumes[] = {
    {L"FAT4K", 256, 71680, false},
    {L"NTFS4K", 71936, 16384, false},
};

// The same runs over a wiped disk of 4096-byte sectors, with backups on
// and their folder in the run's scratch folder.
class ProgramOverWipedBigSectorDisk : public ProgramOverBareDisk {
protected:
    void SetUp() override
    {
        const std::string folder = kvtest::ScratchDir("wiped4k-backups");
        std::string escaped;
        for (char c : kvtest::NativePath(folder))
            escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        ASSERT_NO_FATAL_FAILURE(StartOver("wiped4k", "wiped4k-disk.img", "wiped4k.map",
                                          "[general]\\r\\nclose_p=0\\r\\n[restore]\\r\\nbkp=1\\r\\nauto_sync=1\\r\\n"
                                          "bkp_path=" +
                                              escaped + "\\r\\n"));
        m_backups = folder;
    }

    // The found partition's overlay on the disk bar as the screen shows it:
    // the widest run of one row in its green (restorable) and in its red
    // (denied) fill, against the device view's width (the tree's icons
    // above hold a few pixels of green too).
    struct sRun {
        long left = -1, right = -1;
        long Width() const { return left < 0 ? 0 : right - left + 1; }
    };
    struct sOverlay {
        sRun green, red;
        long width = 0;
    };
    sOverlay Overlay(const std::string& name) const
    {
        sOverlay o;
        RECT r{};
        ::GetWindowRect(m_view, &r);
        const std::string ppm = ScreenPixels(r, m_dir + "/" + name);
        int w = 0, h = 0, max = 0, used = 0;
        if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3 || w <= 0 || h <= 0)
            return o;
        const size_t start = static_cast<size_t>(used) + 1;
        if (ppm.size() < start + static_cast<size_t>(w) * h * 3)
            return o;
        o.width = w;
        const auto widest = [&](int y, unsigned char red, unsigned char green, sRun& best) {
            sRun run;
            for (int x = 0; x <= w; ++x) {
                const size_t at = start + (static_cast<size_t>(y) * w + x) * 3;
                if (x < w && static_cast<unsigned char>(ppm[at]) == red &&
                    static_cast<unsigned char>(ppm[at + 1]) == green && ppm[at + 2] == 0) {
                    if (run.left < 0)
                        run.left = x;
                    run.right = x;
                    continue;
                }
                if (run.Width() > best.Width())
                    best = run;
                run = sRun();
            }
        };
        for (int y = 0; y < h; ++y) {
            widest(y, 0, 100, o.green);
            widest(y, 255, 0, o.red);
        }
        return o;
    }
    // The records of a partitioning backup: LBA and sector bytes.
    static std::vector<std::pair<uint64_t, std::string>> Records(const std::string& file, size_t sector)
    {
        std::vector<std::pair<uint64_t, std::string>> out;
        const std::string bytes = kvtest::ReadFileBytes(file);
        for (size_t at = 164; at + 8 + sector <= bytes.size(); at += 8 + sector) {
            uint64_t lba = 0;
            for (int i = 7; i >= 0; --i)
                lba = (lba << 8) | static_cast<unsigned char>(bytes[at + i]);
            out.emplace_back(lba, bytes.substr(at + 8, sector));
        }
        return out;
    }

    std::string m_backups;
};

} // namespace

// A wiped disk of 4096-byte sectors (fdisk's GPT, mkfs.fat -S 4096,
// mkntfs -s 4096, then its tables zeroed): the found FAT32 is sized in the
// disk's sectors, drawn in its place on the disk bar and restorable; each
// restore writes a partitioning backup of 4096-byte sectors first, the
// first one of the disk before it was initialised, the second beside it
// under a new name; a name already taken is replaced only after a Yes.
// fdisk -b 4096 lists the volumes where fdisk made them; fsck.fat and
// ntfsfix find them clean.
TEST_F(ProgramOverWipedBigSectorDisk, FoundVolumesSizedInTheDisksSectorsAndRestoredAfterBackups)
{
    ASSERT_NO_FATAL_FAILURE(ScanDisk());
    const std::vector<std::wstring> all = {L"FAT4K", L"NTFS4K"};
    ASSERT_TRUE(kvtest::WaitUntil([&] { return FindingsShown(kBigSectorVolumes) == all; })) << m_program.RowTexts();

    const std::string first = m_backups + "/80h.mbr", second = m_backups + "/80h(000001).mbr";
    std::string firstSha1;
    for (size_t i = 0; i < 2; ++i) {
        const sVolume& v = kBigSectorVolumes[i];
        SCOPED_TRACE(Narrow(v.label));
        ASSERT_NO_FATAL_FAILURE(DevicesInFront());
        HTREEITEM row = nullptr;
        ASSERT_TRUE(kvtest::WaitUntil([&] { return (row = FindingRow(v.label)) != nullptr; })) << m_program.RowTexts();
        ASSERT_TRUE(m_program.SelectItem(row)) << m_program.RowTexts();
        // The finding's overlay: recoverable, over its share of the disk
        // (71680 and 16384 of 98304 sectors) rather than the whole bar.
        Screenshot(m_program.Frame(), "found-" + Narrow(v.label) + ".png");
        const sOverlay o = Overlay("overlay-" + Narrow(v.label) + ".ppm");
        EXPECT_LT(o.red.Width(), 20);
        const double share = static_cast<double>(v.size) / 98304;
        EXPECT_LT(o.green.Width(), static_cast<long>(o.width * (share + 0.1)))
            << o.green.left << "-" << o.green.right << " of " << o.width;
        EXPECT_GT(o.green.Width(), static_cast<long>(o.width * (share - 0.1)))
            << o.green.left << "-" << o.green.right << " of " << o.width;

        ASSERT_NO_FATAL_FAILURE(Restore(v, i == 0, false, [&](HWND dialog) {
            EXPECT_EQ(::SendMessageW(::GetDlgItem(dialog, IDC_RESTORE_BACKUP), BM_GETCHECK, 0, 0), BST_CHECKED);
            const std::wstring offered = ItemText(dialog, IDC_RESTORE_FILE);
            EXPECT_EQ(offered, Wide(kvtest::NativePath(i == 0 ? first : second)));
            if (i == 0)
                return;
            // The earlier backup's name typed: asked first, and No keeps it
            // and the dialog.
            const std::wstring taken = Wide(kvtest::NativePath(first));
            ::SendMessageW(::GetDlgItem(dialog, IDC_RESTORE_FILE), WM_SETTEXT, 0,
                           reinterpret_cast<LPARAM>(taken.c_str()));
            ASSERT_TRUE(kvtest::ClickDialogButton(dialog, L"Restore"));
            const std::wstring question = BoxText(L"Save Device Partitioning Backup", "replace-question.png");
            EXPECT_NE(question.find(taken + L" already exists."), std::wstring::npos) << Narrow(question);
            ASSERT_TRUE(m_program.Answer(L"Save Device Partitioning Backup", L"No"));
            ASSERT_TRUE(::IsWindow(dialog));
            ::SendMessageW(::GetDlgItem(dialog, IDC_RESTORE_FILE), WM_SETTEXT, 0,
                           reinterpret_cast<LPARAM>(offered.c_str()));
            Screenshot(dialog, "restore-dialog.png");
        }));
        if (i == 0) {
            // Written before the disk was initialised: its sector 0 as the
            // wipe left it, one record of 4096 bytes.
            const auto records = Records(first, 4096);
            ASSERT_EQ(records.size(), 1u) << kvtest::ReadFileBytes(first).size();
            EXPECT_EQ(records[0].first, 0u);
            EXPECT_TRUE(records[0].second == std::string(4096, '\0'));
            firstSha1 = Sha1(first);
        }
    }
    // The first backup stays; the second holds the table of the first
    // restore with the FAT32 boot sector and its copy.
    EXPECT_EQ(Sha1(first), firstSha1);
    const auto records = Records(second, 4096);
    ASSERT_EQ(records.size(), 3u) << kvtest::ReadFileBytes(second).size();
    EXPECT_EQ(records[0].first, 0u);
    EXPECT_EQ(records[0].second.substr(510, 2), std::string("\x55\xAA"));
    EXPECT_EQ(records[1].first, 256u);
    EXPECT_EQ(records[2].first, 256u + 6);
    const std::string log = m_program.Log();
    EXPECT_EQ(RunningProgram::Count(log, "Partition Information has been saved."), 2u) << log;
    EXPECT_EQ(RunningProgram::Count(log, "Partition has been restored successfully"), 2u) << log;
    ASSERT_TRUE(m_program.Exit());

    // fdisk's columns, one blank between them.
    std::string table;
    for (char c : Tool("fdisk -b 4096 -l " + kvtest::ShellQuote(m_image)))
        if (c != ' ' || table.empty() || table.back() != ' ')
            table += c;
    for (const sVolume& v : kBigSectorVolumes) {
        SCOPED_TRACE(Narrow(v.label));
        // Start, end and sectors as fdisk made them.
        EXPECT_NE(table.find(" " + std::to_string(v.start) + " " + std::to_string(v.start + v.size - 1) + " " +
                             std::to_string(v.size) + " "),
                  std::string::npos)
            << table;
        ExpectVolumeClean(v, 4096);
    }
    const std::string verify = Tool("printf 'v\\nq\\n' | fdisk -b 4096 " + kvtest::ShellQuote(m_image) + " 2>&1");
    EXPECT_NE(verify.find("No errors detected."), std::string::npos) << verify;
}
