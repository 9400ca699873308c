// The built program over a disk of 4096-byte sectors (GPT by fdisk -b 4096,
// FAT16 by mkfs.fat -S 4096, NTFS by mkntfs -s 4096 whose entry fdisk
// deleted), driven as a user drives it: the GPT partition's menus in the
// devices tree and on the disk bar offer no active mark; the lost NTFS
// volume, found by a scan of the free space, is restored with "Manual" boot
// sector verification, whose dialog finds its 4096-byte sectors valid; the
// boot sector editor marks none of its fields. fdisk and mmls read the new
// entry in 4096-byte sectors, ntfsfix and ntfsresize find the volume sound
// and ntfscat reads its file.
#include "tests/app_e2e/HostFiles.h"
#include "tests/app_e2e/ProgramMenus.h"
#include "tests/app_e2e/RunningProgram.h"
#include "tests/app_e2e/ScreenPlaces.h"
#include "ui/partitions/RestoreResource.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cctype>
#include <regex>
#include <set>
#include <string>

namespace {

using namespace e2e;

// A partition of a GPT disk: no active mark to set or clear.
const MenuLayout kGptPartitionMenu = {L"Change Drive Attributes...", L"Edit Boot...", L"Format...", L"",
                                      L"Delete Partition", L"", L"Properties"};
const MenuLayout kFoundPartitionMenu = {L"Edit Boot...", L"Restore Partition", L"", L"Properties"};

constexpr int64_t kNtfsStart = 8448, kNtfsSectors = 8192;

std::string Tool(const std::string& command)
{
    std::string out;
    kvtest::RunTool(command, &out);
    return out;
}

// The colours of a PPM file's pixels (P6, 8 bits); 0 when it is none.
size_t PpmColours(const std::string& ppm)
{
    size_t at = 0;
    int fields = 0;
    while (at < ppm.size() && fields < 4) {
        while (at < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[at])))
            ++at;
        if (at < ppm.size() && ppm[at] == '#') {
            while (at < ppm.size() && ppm[at] != '\n')
                ++at;
            continue;
        }
        while (at < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[at])))
            ++at;
        ++fields;
    }
    if (ppm.compare(0, 2, "P6") != 0 || fields < 4 || at >= ppm.size())
        return 0;
    std::set<std::string> colours;
    for (size_t p = at + 1; p + 3 <= ppm.size(); p += 3)
        colours.insert(ppm.substr(p, 3));
    return colours.size();
}

class ProgramOverWideDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = ScratchWith("wide-sectors", {"wide-disk.img", "wide.map"},
                            "[general]\\r\\nclose_p=0\\r\\n[restore]\\r\\nbkp=0\\r\\nauto_sync=1\\r\\n");
        ASSERT_FALSE(m_dir.empty());
        m_image = m_dir + "/wide-disk.img";
        ASSERT_TRUE(m_program.Start(m_dir, m_dir + "/wide.map")) << m_program.Log();
        ASSERT_TRUE(m_program.SelectDisk()) << m_program.RowTexts();
    }

    void Screenshot(HWND wnd, const std::string& name) const { e2e::Screenshot(wnd, m_dir + "/" + name); }

    // The node menu of the tree's selected row, and the text picked in it.
    void TreeMenu(const MenuLayout& layout, const std::wstring& text)
    {
        ASSERT_TRUE(m_program.TreeMenu(layout, text));
    }

    // "Change Drive Attributes..." is what the first item opens: the
    // dialog shows, and is cancelled.
    void FirstItemIsTheAttributes()
    {
        HWND dialog = m_program.WaitWindow(L"Change Drive Attributes");
        ASSERT_NE(dialog, nullptr) << m_program.Log();
        ASSERT_TRUE(kvtest::ClickDialogButton(dialog, L"Cancel"));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(dialog); }));
    }

    // The last row whose label holds the text, or null.
    HTREEITEM RowWith(const std::wstring& part) const
    {
        HTREEITEM found = nullptr;
        for (const auto& row : m_program.Rows())
            if (row.second.find(part) != std::wstring::npos)
                found = row.first;
        return found;
    }

    std::string m_dir;
    std::string m_image;
    RunningProgram m_program;
};

} // namespace

TEST_F(ProgramOverWideDisk, GptMenusHaveNoActiveMarkAndTheLostNtfsIsRestoredByHand)
{
    // The FAT16 partition's menu in the devices tree: its first item is
    // "Change Drive Attributes..." (a "Mark Partition as Active" above it
    // would be what the first Down reaches).
    HTREEITEM fat = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return (fat = RowWith(L"Primary FAT16")) != nullptr; })) << m_program.RowTexts();
    ASSERT_TRUE(m_program.SelectItem(fat));
    ASSERT_NO_FATAL_FAILURE(TreeMenu(kGptPartitionMenu, L"Change Drive Attributes..."));
    ASSERT_NO_FATAL_FAILURE(FirstItemIsTheAttributes());

    // The same partition's box on the disk bar, reached with the arrow
    // keys from the disk (the tree follows the bar's box), and its menu
    // opened with the menu key.
    ASSERT_TRUE(m_program.SelectDisk());
    HWND bar = Descendant(m_program.Frame(), L"GUI_DeviceLayout");
    ASSERT_NE(bar, nullptr);
    bool onFat = false;
    for (int press = 0; press < 6 && !onFat; ++press) {
        ::PostMessageW(bar, WM_KEYDOWN, VK_RIGHT, 0);
        onFat = kvtest::WaitUntil(
            [&] {
                const auto caret = reinterpret_cast<HTREEITEM>(
                    ::SendMessageW(m_program.Tree(), TVM_GETNEXTITEM, TVGN_CARET, 0));
                return caret && m_program.Remote().TreeItemText(m_program.Tree(), caret).find(L"Primary FAT16") !=
                                    std::wstring::npos;
            },
            2000);
    }
    ASSERT_TRUE(onFat) << m_program.RowTexts();
    ::PostMessageW(bar, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(bar), -1);
    HWND menu = WaitMenuWindow(m_program.ProcessId());
    ASSERT_NE(menu, nullptr);
    ::Sleep(300);
    EXPECT_GT(kvtest::ScreenshotColours(menu, m_dir + "/bar-menu.png"), 1);
    ASSERT_TRUE(PickInMenu(menu, kGptPartitionMenu, L"Change Drive Attributes..."));
    ASSERT_NO_FATAL_FAILURE(FirstItemIsTheAttributes());

    // The free space after it (the last free row) scanned: the NTFS volume
    // is found there.
    HTREEITEM free = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return (free = RowWith(L"Unallocated")) != nullptr; })) << m_program.RowTexts();
    ASSERT_TRUE(m_program.SelectItem(free));
    ASSERT_NO_FATAL_FAILURE(TreeMenu(kFreeSpaceMenu, L"Scan for Deleted Partitions"));
    HWND scan = m_program.WaitWindow(L"Disk Scan of ");
    ASSERT_NE(scan, nullptr);
    ASSERT_TRUE(kvtest::ClickDialogButton(scan, L"Scan"));
    ASSERT_TRUE(m_program.FinishProcessing());
    // The finished scan shows "My Computer"; the devices again.
    const std::wstring myComputer = L"My Computer";
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        HWND explorer = Descendant(m_program.Frame(), L"KorvelisExplorerWindow", nullptr, &myComputer);
        return explorer && !::IsWindowVisible(m_program.Tree());
    }));
    ASSERT_TRUE(m_program.Menu({L"Tools", L"Korvelis"}));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowVisible(m_program.Tree()) != FALSE; }));
    auto finding = [&]() -> HTREEITEM {
        for (const auto& row : m_program.Rows())
            if (row.second.find(L"WIDENTFS") != std::wstring::npos && row.second.find(L" [") != std::wstring::npos)
                return row.first;
        return nullptr;
    };
    HTREEITEM found = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return (found = finding()) != nullptr; })) << m_program.RowTexts();
    ASSERT_TRUE(m_program.SelectItem(found));

    // "Restore Partition" with "Manual" verification: the validation dialog
    // shows the volume's 4096-byte sectors, each side valid, and offers
    // "Restore" as the boot sector stands.
    ASSERT_NO_FATAL_FAILURE(TreeMenu(kFoundPartitionMenu, L"Restore Partition"));
    HWND dialog = m_program.WaitWindow(L"Restore Partition");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(kvtest::ClickDialogButton(dialog, L"Manual"));
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] { return ::SendMessageW(kvtest::FindButton(dialog, L"Manual"), BM_GETCHECK, 0, 0) == BST_CHECKED; }));
    ASSERT_TRUE(kvtest::ClickDialogButton(dialog, L"Restore"));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(dialog); }));
    HWND sync = m_program.WaitWindow(L"Boot sector validation");
    ASSERT_NE(sync, nullptr) << m_program.Log();
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ItemText(sync, IDC_SYNC_RESULT_STATE) == L"Boot Sector is Valid"; }))
        << Narrow(ItemText(sync, IDC_SYNC_RESULT_STATE));
    EXPECT_EQ(ItemText(sync, 1073), L"4096"); // the primary's bytes per sector
    EXPECT_EQ(ItemText(sync, 1074), L"4096"); // the copy's
    EXPECT_EQ(ItemText(sync, 1090), L"4096"); // the result's
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(sync, IDC_SYNC_PRIMARY_VALID)));
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(sync, IDC_SYNC_COPY_VALID)));
    ASSERT_TRUE(::IsWindowEnabled(kvtest::FindButton(sync, L"Restore")));
    Screenshot(sync, "boot-sector-validation.png");
    // 512 typed over them is refused: the disk's sectors are 4096 bytes.
    RunningProgram::Type(::GetDlgItem(sync, 1090), L"512");
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ItemText(sync, IDC_SYNC_RESULT_STATE) == L"Boot Sector is Invalid!"; }))
        << Narrow(ItemText(sync, IDC_SYNC_RESULT_STATE));
    EXPECT_FALSE(::IsWindowEnabled(kvtest::FindButton(sync, L"Restore")));
    Screenshot(sync, "boot-sector-validation-512.png");
    ASSERT_TRUE(kvtest::ClickDialogButton(sync, L"Primary (PBS)"));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ItemText(sync, 1090) == L"4096"; })) << Narrow(ItemText(sync, 1090));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowEnabled(kvtest::FindButton(sync, L"Restore")) != FALSE; }));
    ASSERT_TRUE(kvtest::ClickDialogButton(sync, L"Restore"));
    ASSERT_TRUE(m_program.FinishProcessing());
    EXPECT_NE(m_program.Log().find("Partition has been restored successfully"), std::string::npos) << m_program.Log();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !finding(); })) << m_program.RowTexts();

    // The boot sector editor on the restored volume: the bytes per sector
    // carry no mark (the marks stand right of the field).
    HTREEITEM ntfs = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return (ntfs = RowWith(L"Primary NTFS")) != nullptr; })) << m_program.RowTexts();
    ASSERT_TRUE(m_program.SelectItem(ntfs));
    ASSERT_NO_FATAL_FAILURE(TreeMenu(kGptPartitionMenu, L"Edit Boot..."));
    HWND boot = m_program.WaitWindow(L"Edit Boot Sector Template [NTFS], Offset 8448");
    ASSERT_NE(boot, nullptr) << m_program.Log();
    Screenshot(boot, "boot-editor.png");
    RECT field{};
    ASSERT_TRUE(::GetWindowRect(::GetDlgItem(boot, 6704), &field));
    const RECT marks{field.right + 5, field.top, field.right + 65, field.top + 16};
    const std::string pixels = ScreenPixels(marks, m_dir + "/bytes-per-sector-marks.ppm");
    EXPECT_EQ(PpmColours(pixels), 1u) << "a mark beside the bytes per sector: " << m_dir;
    ASSERT_TRUE(kvtest::ClickDialogButton(boot, L"Cancel"));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(boot); }));
    ASSERT_TRUE(m_program.Exit());

    // fdisk and mmls read the entry where the tools made the volume, in
    // 4096-byte sectors; fdisk finds both GPT headers sound.
    const std::string image = kvtest::ShellQuote(m_image);
    std::string fdisk;
    EXPECT_EQ(kvtest::RunTool("fdisk -b 4096 -l " + image + " 2>&1", &fdisk), 0) << fdisk;
    EXPECT_TRUE(std::regex_search(fdisk, std::regex("img2 +" + std::to_string(kNtfsStart) + " +" +
                                                    std::to_string(kNtfsStart + kNtfsSectors - 1) + " +" +
                                                    std::to_string(kNtfsSectors) + " ")))
        << fdisk;
    EXPECT_EQ(fdisk.find("corrupt"), std::string::npos) << fdisk;
    EXPECT_EQ(fdisk.find("mismatch"), std::string::npos) << fdisk;
    const std::string mmls = Tool("mmls -b 4096 " + image);
    EXPECT_NE(mmls.find("0000008448   0000016639   0000008192"), std::string::npos) << mmls;

    // The volume, cut out of the disk, is sound for ntfsfix and ntfsresize
    // and holds its file.
    const std::string volume = m_dir + "/ntfs.img";
    ASSERT_EQ(kvtest::RunTool("dd if=" + image + " of=" + kvtest::ShellQuote(volume) + " bs=4096 skip=" +
                              std::to_string(kNtfsStart) + " count=" + std::to_string(kNtfsSectors) + " status=none"),
              0);
    std::string out;
    EXPECT_EQ(kvtest::RunTool("ntfsfix -n " + kvtest::ShellQuote(volume), &out), 0) << out;
    EXPECT_EQ(kvtest::RunTool("ntfsresize -i -f " + kvtest::ShellQuote(volume), &out), 0) << out;
    std::string note = kvtest::ReadFileBytes(kvtest::FixtureFile("app_e2e", "wide-note.sha1"));
    note.resize(40);
    EXPECT_EQ(Tool("ntfscat " + kvtest::ShellQuote(volume) + " NOTE.TXT | sha1sum | cut -c1-40"), note + "\n");
}
