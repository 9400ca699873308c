// The built program's partition table and boot sector editors on a scratch
// copy of the demo disk, driven as a user drives them: the disk selected,
// "Partition Table..." (4144) showing what sfdisk reads, entry 1 made
// active and saved (its question answered No first: the editor keeps the
// keyboard); the FAT32 volume's "Modify Boot Records" (4046), every field
// shown whole in both modes, with a new serial number saved to disk. sfdisk, fatlabel and fsck.fat judge
// what was written.
#include "tests/app_e2e/RunningProgram.h"
#include "ui/partitions/EditorsResource.h"

#include <gtest/gtest.h>

#include <climits>
#include <cwctype>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace e2e;

struct sTableEntry {
    std::string start, size, type;
    bool bootable = false;
};

// sfdisk -d's line of partition n of the image.
sTableEntry SfdiskEntry(const std::string& image, int n)
{
    std::string dump;
    kvtest::RunTool("sfdisk -d " + kvtest::ShellQuote(image), &dump);
    std::smatch m;
    const std::regex line(std::to_string(n) + R"re( : start=\s*(\d+), size=\s*(\d+), type=(\w+)(, bootable)?)re");
    sTableEntry e;
    if (std::regex_search(dump, m, line)) {
        e.start = m[1].str();
        e.size = m[2].str();
        e.type = m[3].str();
        e.bootable = m[4].matched;
    }
    return e;
}

std::wstring Upper(std::wstring s)
{
    for (auto& c : s)
        c = static_cast<wchar_t>(::towupper(c));
    return s;
}

// The text of the first disk bar of the frame (its boxes' names).
std::wstring BarText(HWND frame)
{
    HWND bar = Descendant(frame, L"GUI_DeviceLayout");
    return bar ? kvtest::WindowText(bar) : std::wstring();
}

// The fields of the boot sector editor whose text runs past their edge
// (the character positions the edit control gives), with their texts.
std::string ClippedFields(HWND dialog)
{
    std::string clipped;
    for (HWND c = ::GetWindow(dialog, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        wchar_t name[64] = L"";
        ::GetClassNameW(c, name, 64);
        const std::wstring text = kvtest::WindowText(c);
        if (std::wstring(name) != L"KorvelisHexLine" || text.empty())
            continue;
        RECT client{};
        ::GetClientRect(c, &client);
        // The last character's place, and its width in the field's font.
        const LRESULT first = ::SendMessageW(c, EM_POSFROMCHAR, 0, 0);
        const LRESULT last = ::SendMessageW(c, EM_POSFROMCHAR, text.size() - 1, 0);
        HDC dc = ::GetDC(nullptr);
        HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(c, WM_GETFONT, 0, 0)));
        SIZE size{};
        ::GetTextExtentPoint32W(dc, text.c_str() + text.size() - 1, 1, &size);
        ::SelectObject(dc, old);
        ::ReleaseDC(nullptr, dc);
        const int left = static_cast<short>(LOWORD(first));
        const int right = last == -1 ? INT_MAX : static_cast<short>(LOWORD(last)) + size.cx;
        if (left < 0 || right > client.right)
            clipped += std::to_string(::GetDlgCtrlID(c)) + " \"" + Narrow(text) + "\" ends at " +
                       std::to_string(right) + " of " + std::to_string(client.right) + "; ";
    }
    return clipped;
}

} // namespace

TEST(SectorEditorsRun, TableEntryMadeActiveAndBootSectorSerialSavedReadBackThroughTheTools)
{
    // Completion notices answered in advance: the log tells the outcome.
    const std::string dir = ScratchWith("sector-editors", {"demo-disk.img", "demo.map"},
                                        "[messages]\\r\\nmsg_mbr_modif=512\\r\\nmsg_boot_saved=512\\r\\n");
    ASSERT_FALSE(dir.empty());
    const std::string image = dir + "/demo-disk.img";
    const sTableEntry first = SfdiskEntry(image, 1), second = SfdiskEntry(image, 2);
    ASSERT_FALSE(first.start.empty());
    ASSERT_FALSE(first.bootable);

    RunningProgram program;
    ASSERT_TRUE(program.Start(dir, dir + "/demo.map")) << program.Log();

    // The disk's "Edit Partition Table...": sector 0 with sfdisk's entries.
    HWND table = program.OpenDiskTableEditor();
    ASSERT_NE(table, nullptr) << program.RowTexts() << program.Log();
    const struct {
        int control;
        std::string want;
    } shown[] = {
        {1215, first.start}, {1216, first.size}, {1010, first.type}, {1217, "0"},
        {1219, second.start}, {1220, second.size}, {1016, second.type},
    };
    for (const auto& s : shown) {
        std::wstring text;
        EXPECT_TRUE(kvtest::WaitUntil([&] {
            text = ItemText(table, s.control);
            const size_t digits = text.find_first_not_of(L'0');
            const std::wstring trimmed = digits == std::wstring::npos ? L"0" : text.substr(digits);
            return Upper(trimmed) == Upper(Wide(s.want));
        }, 10000))
            << s.control << ": " << Narrow(text) << " want " << s.want;
    }
    const std::wstring signature = Upper(ItemText(table, IDC_PT_SIGNATURE));
    EXPECT_TRUE(signature.find(L"55") != std::wstring::npos && signature.find(L"AA") != std::wstring::npos)
        << Narrow(signature);
    // The boot code shows from its first line with nothing selected.
    HWND code = ::GetDlgItem(table, IDC_PT_BOOT_CODE);
    EXPECT_EQ(::SendMessageW(code, EM_GETSEL, 0, 0), 0);
    EXPECT_EQ(::SendMessageW(code, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    EXPECT_GT(kvtest::ScreenshotColours(table, dir + "/table.png"), 1);

    // Entry 1 active: "80" typed over its flag, Save, Yes.
    HWND active = ::GetDlgItem(table, 1217);
    ::SendMessageW(active, EM_SETSEL, 0, 0);
    ::PostMessageW(active, WM_CHAR, L'8', 1);
    ::PostMessageW(active, WM_CHAR, L'0', 1);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ItemText(table, 1217) == L"80"; })) << Narrow(ItemText(table, 1217));
    // Save, No: the question was the editor's, which is in front again with
    // the keyboard where it was; Tab moves it on inside the editor.
    ASSERT_TRUE(kvtest::ClickDialogButton(table, L"Save"));
    HWND question = kvtest::WaitForWindow(L"#32770", L"Save Partition Table", kvtest::kWindowTimeoutMs,
                                          program.ProcessId());
    ASSERT_NE(question, nullptr) << program.Log();
    EXPECT_EQ(::GetWindow(question, GW_OWNER), table);
    // Its two lines each start at the margin.
    const std::vector<std::wstring> said = kvtest::ChildTexts(question, L"KorvelisLabel");
    EXPECT_EQ(said.empty() ? L"" : said.front(), L"Are you sure?\nAll changes are final and cannot be undone!");
    kvtest::ScreenshotColours(question, dir + "/table-question.png");
    ASSERT_TRUE(program.Answer(L"Save Partition Table", L"No"));
    HWND focus = nullptr;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        focus = kvtest::FocusOfThread(table);
        return ::GetForegroundWindow() == table && focus && ::IsChild(table, focus);
    })) << "in front: \"" << Narrow(kvtest::WindowText(::GetForegroundWindow())) << "\"";
    ::Sleep(300); // painted
    kvtest::ScreenshotColours(program.Frame(), dir + "/table-after-question.png");
    ASSERT_TRUE(kvtest::PressKeyInFocus(table, VK_TAB));
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        HWND now = kvtest::FocusOfThread(table);
        return now && now != focus && ::IsChild(table, now);
    }));
    EXPECT_TRUE(::IsWindowEnabled(table));
    EXPECT_FALSE(::IsWindowEnabled(program.Frame())) << "the frame waits for the editor";
    ASSERT_TRUE(kvtest::ClickDialogButton(table, L"Save"));
    ASSERT_TRUE(program.Answer(L"Save Partition Table", L"Yes"));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(table); }));
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] { return program.Log().find("' Partition Table has been modified.") != std::string::npos; }))
        << program.Log();
    const sTableEntry after = SfdiskEntry(image, 1);
    EXPECT_TRUE(after.bootable);
    EXPECT_EQ(after.start, first.start);
    EXPECT_EQ(after.size, first.size);
    EXPECT_EQ(SfdiskEntry(image, 2).bootable, false);
    // The view's bar reads the new table: the first box is the active one.
    std::wstring bar;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        bar = BarText(program.Frame());
        return bar.find(L"DEMO-FAT16 (K:) [Active]") != std::wstring::npos;
    })) << Narrow(bar);

    // "Edit Boot..." on L:, the FAT32 volume at sector 51200.
    ASSERT_TRUE(program.Select(L"Primary FAT32")) << program.RowTexts();
    ASSERT_TRUE(program.TreeMenu({L"Mark Partition as Active", L"", L"Change Drive Attributes...", L"Edit Boot...",
                                  L"Format...", L"", L"Delete Partition", L"", L"Properties"},
                                 L"Edit Boot..."));
    HWND boot = program.WaitWindow(L"Edit Boot Sector Template [FAT32], Offset 51200");
    ASSERT_NE(boot, nullptr) << program.Log();
    // Every field shows its value whole, in hexadecimal (the 12 reserved
    // bytes, the label's 11) and in decimal.
    const std::wstring hexText = L"Show values in hexadecimal mode";
    if (::IsDlgButtonChecked(boot, IDC_BS_HEX_VALUES) != BST_CHECKED) {
        ASSERT_TRUE(kvtest::ClickDialogButton(boot, hexText));
    }
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ::IsDlgButtonChecked(boot, IDC_BS_HEX_VALUES) == BST_CHECKED; }));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ItemText(boot, 6749) == L"00 00 00 00 00 00 00 00 00 00 00 00"; }))
        << Narrow(ItemText(boot, 6749));
    EXPECT_EQ(ClippedFields(boot), "");
    EXPECT_GT(kvtest::ScreenshotColours(boot, dir + "/boot-hex.png"), 1);
    ASSERT_TRUE(kvtest::ClickDialogButton(boot, hexText));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ::IsDlgButtonChecked(boot, IDC_BS_HEX_VALUES) != BST_CHECKED; }));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ItemText(boot, 6726) == L"DEMO-FAT32 "; })) << Narrow(ItemText(boot, 6726));
    EXPECT_EQ(ClippedFields(boot), "");
    if (::IsDlgButtonChecked(boot, IDC_BS_ON_DISK) != BST_CHECKED) {
        ASSERT_TRUE(kvtest::ClickDialogButton(boot, L"Save changes on disk"));
    }
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        return ::IsDlgButtonChecked(boot, IDC_BS_HEX_VALUES) != BST_CHECKED &&
               ::IsDlgButtonChecked(boot, IDC_BS_ON_DISK) == BST_CHECKED;
    }));
    EXPECT_EQ(::IsDlgButtonChecked(boot, IDC_BS_SYNC), BST_CHECKED);
    // The volume serial number, 0x12345678 typed in decimal.
    HWND serial = ::GetDlgItem(boot, 6725);
    ASSERT_NE(serial, nullptr);
    RunningProgram::Type(serial, L"305419896");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ItemText(boot, 6725) == L"305419896"; }))
        << Narrow(ItemText(boot, 6725));
    EXPECT_GT(kvtest::ScreenshotColours(boot, dir + "/boot.png"), 1);
    ASSERT_TRUE(kvtest::ClickDialogButton(boot, L"Save"));
    ASSERT_TRUE(program.Answer(L"Save Boot Sectors", L"Yes"));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(boot); }));
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] { return program.Log().find("boot sector records has been modified.") != std::string::npos; }))
        << program.Log();
    EXPECT_GT(kvtest::ScreenshotColours(program.Frame(), dir + "/frame.png"), 1);
    EXPECT_TRUE(program.Exit()) << program.Log();

    // fatlabel reads the serial; fsck.fat finds primary and copy alike.
    const std::string volume = dir + "/p2.img";
    ASSERT_EQ(kvtest::RunTool("dd if=" + kvtest::ShellQuote(image) + " of=" + kvtest::ShellQuote(volume) +
                              " bs=512 skip=" + second.start + " count=" + second.size + " status=none"),
              0);
    std::string id;
    EXPECT_EQ(kvtest::RunTool("fatlabel -i " + kvtest::ShellQuote(volume), &id), 0) << id;
    EXPECT_NE(Upper(Wide(id)).find(L"12345678"), std::wstring::npos) << id;
    std::string fsck;
    EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + kvtest::ShellQuote(volume) + " 2>&1", &fsck), 0) << fsck;
    EXPECT_EQ(fsck.find("differ"), std::string::npos) << fsck;
}
