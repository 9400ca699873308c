// A volume without a letter in the built program: the demo disk with only
// its first partition given K:, driven as a user drives it. No volume
// number stands in for a letter in the devices tree, the status bar, the
// property page, "My Computer" or the disk image name proposed; "Change
// Drive Attributes..." offers the letters no drive uses and "none", with the
// volume's own chosen. The image made under the proposed name is listed by
// Disk Image > "Open..." and opens as a disk. Screenshots of the bars and
// the dialogs are kept in the scratch folder.
#include "tests/app_e2e/ExplorerTree.h"
#include "tests/app_e2e/ProgramMenus.h"
#include "tests/app_e2e/RunningProgram.h"
#include "tests/app_e2e/VolumeNames.h"
#include "ui/commands/ImageDlgResource.h"

#include <gtest/gtest.h>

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

    EXPECT_TRUE(program.Exit()) << program.Log();
}
