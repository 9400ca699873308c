// A volume without a letter in the built program: the demo disk with only
// its first partition given K:, driven as a user drives it. No volume
// number stands in for a letter in the devices tree, the status bar, the
// property page, "My Computer" or the disk image name proposed; "Change
// Drive Attributes..." offers the letters no drive uses and "none", with the
// volume's own chosen. The image made under the proposed name is listed by
// Disk Image > "Open..." and opens as a disk. Its volume (two volumes are
// named DEMO-FAT32 now) is scanned and searched in "My Computer": the
// search dialog's "In:", the result tab's "Searched in", the search's and
// a recovery's log lines name it with its image, never by a number; the
// log names each device as the devices tree does and each volume it
// analyses with its disk. Screenshots of the bars, the dialogs and the
// results are kept in the scratch folder.
#include "tests/app_e2e/ExplorerTree.h"
#include "tests/app_e2e/ProgramMenus.h"
#include "tests/app_e2e/RunningProgram.h"
#include "tests/app_e2e/ScreenPlaces.h"
#include "tests/app_e2e/VolumeNames.h"
#include "tests/support/DrawnText.h"
#include "ui/commands/CommandsResource.h"
#include "ui/commands/ImageDlgResource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

using namespace e2e;

namespace {

// The device view's menu on a partition that is not active.
const MenuLayout kPartitionMenu = {L"Mark Partition as Active", L"", L"Change Drive Attributes...", L"Edit Boot...",
                                   L"Format...", L"", L"Delete Partition", L"", L"Properties"};
constexpr int kLetterList = 1298;

// Every text of a window and the windows below it.
std::wstring AllTexts(HWND wnd)
{
    std::wstring all = kvtest::WindowText(wnd) + L"\n";
    ::EnumChildWindows(
        wnd,
        [](HWND child, LPARAM p) -> BOOL {
            *reinterpret_cast<std::wstring*>(p) += kvtest::WindowText(child) + L"\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    return all;
}

// The list of a file dialog: the names it shows.
std::vector<std::wstring> FileDialogNames(const RemoteBuffer& remote, HWND dialog)
{
    std::vector<std::wstring> names;
    HWND list = Descendant(dialog, WC_LISTVIEWW);
    const int count = list ? static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) : 0;
    for (int row = 0; row < count; ++row)
        names.push_back(remote.ListItemText(list, row, 0));
    return names;
}

void Shot(HWND wnd, const std::string& path) { Screenshot(wnd, path); }

// The explorer tree's menu on a drive, as the node builds it.
const MenuLayout kDriveMenu = {L"Scan", L"Recover", L"", L"Search...", L"Create Raw Disk Image", L"Open in Hex Editor",
                               L"", L"Active Table", L"Modify Boot Records", L"Create Virtual Copy", L"",
                               L"Save Scan Result", L"Load Scan Result", L"", L"Properties"};
// The drive scan dialog's quick scan, as its button reads.
const std::wstring kQuickScan =
    L"Scan selected drive(s) for deleted Files and Folders that can be recovered. Files also can be organized in "
    L"separate Document View by their extensions, File Types or Associated Applications.";

// Whether the value of a property tree's row (found by its name) shows the
// text: the ink in the row's value column is within a fifth of the text's
// drawn alone in the tree's font (the tree's own default, the icon title
// font), whether the value takes one line or wraps. The row's pixels are
// kept at `path`.
::testing::AssertionResult ShowsValue(const RemoteBuffer& remote, HWND tree, const std::wstring& name,
                                      const std::wstring& value, const std::string& path)
{
    HTREEITEM row = nullptr;
    for (const sTreeRow& r : TreeRows(remote, tree))
        if (r.text == name)
            row = r.item;
    HWND header = ::FindWindowExW(::GetParent(tree), nullptr, WC_HEADERW, nullptr);
    if (!row || !header)
        return ::testing::AssertionFailure() << "no row " << Narrow(name) << " in " << TreeTexts(remote, tree);
    ::SendMessageW(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(row));
    ::Sleep(500); // painted
    RECT label{}, column{}, client{};
    SIZE_T done = 0;
    if (!remote.TreeItemRect(tree, row, label) ||
        !::SendMessageW(header, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(remote.At(0))) ||
        !::ReadProcessMemory(remote.Process(), remote.At(0), &column, sizeof column, &done))
        return ::testing::AssertionFailure() << "no place for " << Narrow(name);
    ::GetClientRect(tree, &client);
    POINT origin{0, 0};
    ::ClientToScreen(tree, &origin);
    const RECT box{origin.x + column.left, origin.y + label.top, origin.x + std::min(column.right, client.right) - 2,
                   origin.y + label.bottom};
    const kvtest::Ink found =
        InkOf(ScreenPixels(box, path), ::GetSysColor(COLOR_WINDOWTEXT), {::GetSysColor(COLOR_WINDOW)});
    LOGFONTW font{};
    ::SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof font, &font, 0);
    HFONT handle = ::CreateFontIndirectW(&font);
    const kvtest::Ink wanted =
        kvtest::ReferenceInk(handle, value, ::GetSysColor(COLOR_WINDOWTEXT), ::GetSysColor(COLOR_WINDOW));
    ::DeleteObject(handle);
    if (wanted.pixels > 0 && found.pixels * 5 >= wanted.pixels * 4 && found.pixels * 5 <= wanted.pixels * 6)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Narrow(name) << " shows " << kvtest::InkText(found) << " of ink, \""
                                         << Narrow(value) << "\" drawn alone " << kvtest::InkText(wanted) << "; see "
                                         << path;
}

} // namespace

TEST(VolumeNamesRun, AVolumeWithoutALetterShowsItsNameAlone)
{
    const std::string dir = ScratchWith("volume-names", {"demo-disk.img"}, "[general]\\r\\nclose_p=0\\r\\n");
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(kvtest::RunTool("printf 'disk 0 demo-disk.img\\nvolume K on=disk0 partition=1\\n' > " +
                              kvtest::ShellQuote(dir + "/unlettered.map")),
              0);
    RunningProgram program;
    ASSERT_TRUE(program.Start(dir, dir + "/unlettered.map")) << program.Log();
    const RemoteBuffer& remote = program.Remote();

    // The devices tree and the bars: names, no numbers. The bars are looked at.
    HTREEITEM fat32 = nullptr, fat16 = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        for (const auto& row : program.Rows()) {
            if (row.second.find(L"Primary FAT32") != std::wstring::npos)
                fat32 = row.first;
            if (row.second.find(L"Primary FAT16") != std::wstring::npos)
                fat16 = row.first;
        }
        return fat32 && fat16;
    })) << program.RowTexts();
    for (const auto& row : program.Rows())
        EXPECT_FALSE(ShowsVolumeNumber(row.second)) << Narrow(row.second);
    ASSERT_TRUE(program.SelectItem(fat32));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return program.StatusText().find(L"FAT32") != std::wstring::npos; }));
    EXPECT_FALSE(ShowsVolumeNumber(program.StatusText())) << Narrow(program.StatusText());
    ::Sleep(500);
    Shot(program.Frame(), dir + "/bars.png");

    // "Change Drive Attributes..." on the volume without a letter: "none"
    // chosen, the letters no drive uses offered (K: is the map's, C: and Z:
    // the system's).
    const DWORD used = ::GetLogicalDrives() | (1u << (L'K' - L'A'));
    std::wstring firstFree;
    for (wchar_t c = L'C'; c <= L'Y' && firstFree.empty(); ++c)
        if (!(used & (1u << (c - L'A'))))
            firstFree = std::wstring(1, c) + L":";
    ASSERT_TRUE(program.TreeMenu(kPartitionMenu, L"Change Drive Attributes..."));
    HWND letterDialog = program.WaitWindow(L"Change Drive Attributes");
    ASSERT_NE(letterDialog, nullptr) << program.Log();
    std::wstring chosen;
    std::vector<std::wstring> letters = ComboItems(::GetDlgItem(letterDialog, kLetterList), &chosen);
    ASSERT_GE(letters.size(), 2u);
    EXPECT_EQ(chosen, L"none");
    EXPECT_EQ(letters.front(), firstFree);
    EXPECT_EQ(letters.back(), L"none");
    for (const std::wstring& l : letters)
        EXPECT_TRUE(l == L"none" || (l.size() == 2 && l[1] == L':' && l[0] >= L'C' && l[0] <= L'Y' &&
                                     !(used & (1u << (l[0] - L'A')))))
            << Narrow(l);
    Shot(letterDialog, dir + "/letter-dialog.png");
    ASSERT_TRUE(kvtest::ClickDialogButton(letterDialog, L"Cancel"));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(letterDialog); }));
    // The lettered volume has its own letter first and chosen.
    ASSERT_TRUE(program.SelectItem(fat16));
    ASSERT_TRUE(program.TreeMenu(kPartitionMenu, L"Change Drive Attributes..."));
    letterDialog = program.WaitWindow(L"Change Drive Attributes");
    ASSERT_NE(letterDialog, nullptr) << program.Log();
    letters = ComboItems(::GetDlgItem(letterDialog, kLetterList), &chosen);
    EXPECT_EQ(chosen, L"K:");
    ASSERT_FALSE(letters.empty());
    EXPECT_EQ(letters.front(), L"K:");
    EXPECT_EQ(letters.back(), L"none");
    ASSERT_TRUE(kvtest::ClickDialogButton(letterDialog, L"Cancel"));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(letterDialog); }));

    // The volume's property page: its name, no number.
    ASSERT_TRUE(program.SelectItem(fat32));
    ASSERT_TRUE(program.TreeMenu(kPartitionMenu, L"Properties"));
    HWND sheet = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return (sheet = DialogWithCaptionPart(program.ProcessId(), L"DEMO-FAT32")); }))
        << program.Log();
    ::Sleep(500);
    EXPECT_FALSE(ShowsVolumeNumber(AllTexts(sheet))) << Narrow(AllTexts(sheet));
    Shot(sheet, dir + "/properties.png");
    ASSERT_TRUE(CancelSheet(sheet));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(sheet); }));

    // "My Computer": the volume by its label alone, in the tree and the
    // status bar once it is chosen.
    sExplorer explorer;
    ASSERT_TRUE(OpenMyComputer(program, explorer)) << program.Log();
    HTREEITEM drive = WaitTreeItem(remote, explorer.tree, L"DEMO-FAT32");
    ASSERT_NE(drive, nullptr) << TreeTexts(remote, explorer.tree);
    for (const sTreeRow& row : TreeRows(remote, explorer.tree))
        EXPECT_FALSE(ShowsVolumeNumber(row.text)) << Narrow(row.text);
    EXPECT_EQ(remote.TreeItemText(explorer.tree, drive), L"DEMO-FAT32");
    ASSERT_TRUE(ClickTreeItem(remote, explorer.tree, drive));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return program.StatusText().find(L"DEMO-FAT32") != std::wstring::npos; }))
        << Narrow(program.StatusText());
    EXPECT_FALSE(ShowsVolumeNumber(program.StatusText())) << Narrow(program.StatusText());
    Shot(program.Frame(), dir + "/my-computer.png");

    // Tools > Disk Image > "Create...": the image proposed under the
    // volume's name as a ".dim" descriptor; made in the scratch folder.
    ASSERT_TRUE(program.Menu({L"Tools", L"Disk Image", L"Create..."}));
    HWND create = program.WaitWindow(L"Create Disk Image");
    ASSERT_NE(create, nullptr) << program.Log();
    const std::wstring proposed = ItemText(create, IDC_DI_PATH);
    const std::wstring name = proposed.substr(proposed.find_last_of(L"\\/") + 1);
    EXPECT_EQ(name, L"DEMO-FAT32.dim") << Narrow(proposed);
    const std::wstring target = Wide(kvtest::NativePath(dir)) + L"\\" + name;
    ::SendMessageW(::GetDlgItem(create, IDC_DI_PATH), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(target.c_str()));
    ASSERT_TRUE(kvtest::ClickDialogButton(create, L"Create"));
    HWND processing = program.WaitProcessingCompleted();
    ASSERT_NE(processing, nullptr) << program.Log();
    RunningProgram::CloseProcessing(processing);
    const std::string made = dir + "/" + Narrow(name);
    ASSERT_FALSE(kvtest::ReadFileBytes(made).empty()) << program.Log();

    // Disk Image > "Open...": its dialog lists the descriptor just made (and
    // not its data file); opened, the image joins the devices as a disk.
    ASSERT_TRUE(program.Menu({L"Tools", L"Disk Image", L"Open..."}));
    HWND open = kvtest::WaitForWindow(L"#32770", L"Open Disk Image", kvtest::kWindowTimeoutMs, program.ProcessId());
    ASSERT_NE(open, nullptr) << program.Log();
    std::vector<std::wstring> listed;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        listed = FileDialogNames(remote, open);
        for (const std::wstring& n : listed)
            if (n.rfind(L"DEMO-FAT32", 0) == 0)
                return true;
        return false;
    })) << listed.size() << " names";
    for (const std::wstring& n : listed)
        EXPECT_EQ(n.find(L".001"), std::wstring::npos) << Narrow(n);
    Shot(open, dir + "/open-image.png");
    const size_t rowsBefore = program.Rows().size();
    ASSERT_TRUE(RunningProgram::AnswerFileDialog(open, made));
    processing = program.WaitProcessingCompleted();
    ASSERT_NE(processing, nullptr) << program.Log();
    RunningProgram::CloseProcessing(processing);
    ASSERT_TRUE(program.Menu({L"Tools", L"Korvelis"}));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return program.Rows().size() > rowsBefore; })) << program.RowTexts();

    // "My Computer": the image's volume (without a letter, and the disk's
    // own DEMO-FAT32 bears its name too) under the image, read from its
    // menu's "Scan", then its "Search...": the dialog names it with the
    // image as the devices tree names the image, never by a number.
    sExplorer images;
    ASSERT_TRUE(OpenMyComputer(program, images)) << program.Log();
    HTREEITEM imageDisk = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        for (const sTreeRow& row : TreeRows(remote, images.tree))
            if (row.text.rfind(L"Image ", 0) == 0)
                imageDisk = row.item;
        return imageDisk != nullptr;
    })) << TreeTexts(remote, images.tree);
    const std::wstring imageName = remote.TreeItemText(images.tree, imageDisk);
    HTREEITEM imageVolume = WaitTreeItem(remote, images.tree, L"DEMO-FAT32", imageDisk);
    ASSERT_NE(imageVolume, nullptr) << TreeTexts(remote, images.tree);
    ASSERT_TRUE(ClickTreeItem(remote, images.tree, imageVolume));
    ASSERT_TRUE(ExplorerTreeMenu(program, images.tree, kDriveMenu, L"Scan"));
    HWND scan = program.WaitWindow(L"Scan Logical Drive - ");
    ASSERT_NE(scan, nullptr) << program.Log();
    EXPECT_FALSE(ShowsVolumeNumber(kvtest::WindowText(scan))) << Narrow(kvtest::WindowText(scan));
    ASSERT_TRUE(kvtest::ClickDialogButton(scan, kQuickScan));
    ASSERT_TRUE(kvtest::ClickDialogButton(scan, L"Scan!"));
    ASSERT_TRUE(program.FinishProcessing()) << program.Log();
    ASSERT_TRUE(ClickTreeItem(remote, images.tree, imageVolume));
    ASSERT_TRUE(ExplorerTreeMenu(program, images.tree, kDriveMenu, L"Search..."));
    HWND search = program.WaitWindow(L"Search for Files and Folders");
    ASSERT_NE(search, nullptr) << program.Log();
    const std::wstring searched = L"DEMO-FAT32 on " + imageName;
    EXPECT_EQ(ItemText(search, IDC_SRC_TARGETS), searched + L"; ");
    EXPECT_FALSE(ShowsVolumeNumber(ItemText(search, IDC_SRC_TARGETS))) << Narrow(ItemText(search, IDC_SRC_TARGETS));
    Shot(search, dir + "/search.png");
    ASSERT_TRUE(kvtest::ClickDialogButton(search, L"Search Now"));
    processing = program.WaitProcessingCompleted();
    ASSERT_NE(processing, nullptr) << program.Log();
    RunningProgram::CloseProcessing(processing);
    // Its result tab (its default filter runs in a processing dialog of
    // its own): "Searched in" names the volume so too.
    program.CloseNextProcessing(processing);
    HWND results = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        results = Descendant(program.Frame(), L"KorvelisSearchResults");
        return results && ::IsWindowVisible(results);
    })) << program.Log();
    HWND details = Descendant(Descendant(results, L"KorvelisPropertyList"), WC_TREEVIEWW);
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(ShowsValue(remote, details, L"Searched in", searched + L"; ", dir + "/searched-in.ppm"));
    Shot(program.Frame(), dir + "/search-results.png");
    // A hit recovered from its row.
    HWND hits = Descendant(results, L"KorvelisExplorerList");
    ASSERT_NE(hits, nullptr);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ::SendMessageW(hits, LVM_GETITEMCOUNT, 0, 0) > 0; }));
    const std::wstring before = program.StatusText();
    SelectListRow(remote, hits, 0);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return program.StatusText() != before; }));
    HWND bar = Descendant(results, TOOLBARCLASSNAMEW, L"KorvelisToolBar");
    ASSERT_TRUE(bar && ClickButton(remote, bar, L"Recover highlighted Files and Folders"));
    const std::string out = dir + "/recovered";
    ASSERT_EQ(kvtest::RunTool("mkdir -p " + kvtest::ShellQuote(out)), 0);
    ASSERT_TRUE(program.AnswerRecoveryTo(out)) << program.Log();

    // The log names each device as the devices tree does, by its BIOS
    // number (the disk, read before the tree shows it) or its name (the
    // image); each volume analysed with the disk or image it lies on; the
    // image's volume in the scan's, the search's and the recovery's lines with its
    // image; and no volume by its number.
    const std::string log = program.Log();
    const std::string image = Narrow(imageName);
    for (const std::string& line :
         {std::string("Analyzing device Hard Disk (80h) (K:)"),
          std::string("Analyzing volume DEMO-FAT16 (K:) on Hard Disk (80h)"),
          std::string("Analyzing volume DEMO-FAT32 on Hard Disk (80h)"),
          "Analyzing volume DEMO-FAT32 on " + image.substr(0, image.find(" (")),
          "Drive scan started on DEMO-FAT32 on " + image + "\r", "Search started on DEMO-FAT32 on " + image + "\\",
          "Recovering from 'DEMO-FAT32 on " + image + "\\"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_FALSE(std::regex_search(log, std::regex("Hard Disk [0-9]"))) << log;
    EXPECT_EQ(LogLineWithVolumeNumber(log), "") << log;

    EXPECT_TRUE(program.Exit()) << program.Log();
}
