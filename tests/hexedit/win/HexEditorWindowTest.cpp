// The hex editor window in process under wine over a mapped disk: its panes'
// texts, the navigate menu and its jumps, the questions before changes are
// written or dropped (answered Yes, No, Cancel, judged with cmp), closing
// when the device is about to change, and damaged settings.
#include "app/CommandIds.h"
#include "app/MessageButtons.h"
#include "app/Profile.h"
#include "tests/hexedit/win/HexWindowEnv.h"
#include "app/TextConvert.h"
#include "ui/controls/AppMessenger.h"
#include "ui/controls/ShellUtilities.h"
#include "ui/controls/WideString.h"
#include "ui/hexedit/HexEditResource.h"
#include "ui/hexedit/NavigateTree.h"

#include <algorithm>
#include <cwchar>
#include "ui/hexedit/win32/HexEditorWindow.h"

#include <deque>
#include <regex>

using namespace hexwin;

namespace {

// The answers the questions get, in order, and what was asked.
struct Questions {
    std::deque<uint32_t> answers;
    std::vector<std::wstring> asked;
};
Questions& Asked()
{
    static Questions q;
    return q;
}
uint32_t Answer(const std::wstring&, const std::wstring& text, uint32_t, uint32_t)
{
    Asked().asked.push_back(text);
    if (Asked().answers.empty())
        return kMbCancel;
    const uint32_t a = Asked().answers.front();
    Asked().answers.pop_front();
    return a;
}

std::vector<std::wstring> MenuRows(HMENU menu)
{
    std::vector<std::wstring> rows;
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        wchar_t text[128] = L"";
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STRING | MIIM_STATE | MIIM_FTYPE | MIIM_SUBMENU;
        info.dwTypeData = text;
        info.cch = 127;
        ::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        std::wstring row = (info.fType & MFT_SEPARATOR) ? L"-" : text;
        if (info.hSubMenu)
            row += L" >";
        if ((info.fState & MFS_GRAYED) && !(info.fType & MFT_SEPARATOR))
            row += L" [grey]";
        rows.push_back(row);
    }
    return rows;
}

// The sector editors as the program installs them, scripted: each call is
// recorded; the partition-table editor marks entry 1 active on the disk
// itself (through the view's device) before it answers.
struct EditorCall {
    uint32_t kind;
    int64_t sector;
    bool allowDiskSave;
};
struct TemplateScript {
    std::vector<EditorCall> calls;
    int answer = 1;
};
TemplateScript& Script()
{
    static TemplateScript script;
    return script;
}
int FakePartitionTable(CViewContext* context, int64_t sector)
{
    Script().calls.push_back({navigate::kPartitionTableEditor, sector, false});
    auto* device = dynamic_cast<CViewContextDevice*>(context);
    if (Script().answer == 1 && device) {
        tVECTOR<uint8_t> bytes;
        if (device->GetDevice()->ReadSector(sector, bytes) != 0)
            return 0;
        bytes.GetBlock(0)[446] = 0x80;
        if (device->GetDevice()->WriteSector(sector, bytes) != 0)
            return 0;
    }
    return Script().answer;
}
int FakeBootSector(CViewContext*, int64_t sector, bool allowDiskSave)
{
    Script().calls.push_back({navigate::kBootSectorEditor, sector, allowDiskSave});
    return Script().answer;
}

// The command of the first entry (depth first) with this text; 0 when none.
UINT EntryCommand(const sNavigateEntry& entry, const std::u16string& text)
{
    if (entry.text == text && entry.command)
        return entry.command;
    for (const sNavigateEntry& child : entry.children)
        if (UINT found = EntryCommand(child, text))
            return found;
    return 0;
}

class HexEditorWindowTest : public HexWindowTest {
protected:
    void SetUp() override
    {
        HexWindowTest::SetUp();
        m_dir = kvtest::ScratchDir("hexedit-window");
        m_image = m_dir + "/nav.img";
        ASSERT_EQ(kvtest::RunTool("cp " + kvtest::ShellQuote(hextest::Fixture("nav.img")) + " " +
                                  kvtest::ShellQuote(m_image)),
                  0);
        m_profile = std::make_unique<CProfile>(kvtest::NativePathU16(m_dir + "/kv_settings.ini"));
        Asked() = Questions();
        m_previousAsk = CHexEditorWindow::SetAsk(&Answer);
    }
    void TearDown() override
    {
        m_editor.reset();
        if (m_kernel)
            m_kernel->Release();
        m_kernel.reset();
        CHexEditorWindow::SetAsk(m_previousAsk);
        HexWindowTest::TearDown();
    }
    void MakeEditor()
    {
        m_editor = std::make_unique<CHexEditorWindow>(*m_profile);
        ASSERT_TRUE(m_editor->Create(m_parent));
        RECT client;
        ::GetClientRect(m_parent, &client);
        m_editor->MoveWindow(client);
        m_editor->ShowWindow(SW_SHOW);
        Pump();
    }
    void OpenDisk()
    {
        // One kernel over the map for the whole test (a second would unload the map).
        if (!m_kernel)
            m_kernel = std::make_unique<hextest::MappedKernel>("disk 0 \"" + m_image + "\"\n");
        ASSERT_TRUE(m_kernel->opened);
        ASSERT_TRUE(m_editor->OpenContext(CreateDeviceViewContext(m_kernel->GetDevice(0))));
        Pump();
    }
    std::wstring Status(int id) { return m_editor->GetStatusPane().GetFieldText(id); }
    void HexKey(UINT key)
    {
        ::SendMessageW(m_editor->GetHexControl(), WM_KEYDOWN, key, 1);
    }
    void HexChar(wchar_t c) { ::SendMessageW(m_editor->GetHexControl(), WM_CHAR, c, 1); }
    void Command(UINT id) { m_editor->SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0); }

    std::string m_dir;
    std::string m_image;
    std::unique_ptr<CProfile> m_profile;
    std::unique_ptr<hextest::MappedKernel> m_kernel;
    std::unique_ptr<CHexEditorWindow> m_editor;
    CHexEditorWindow::Ask m_previousAsk = nullptr;
};

} // namespace

TEST_F(HexEditorWindowTest, PanesFollowTheCaretAndTheItem)
{
    MakeEditor();
    EXPECT_EQ(m_editor->GetWindowText(), L"HEX Editor");
    EXPECT_FALSE(m_editor->IsButtonEnabled(ID_HEX_SAVE));
    EXPECT_FALSE(m_editor->IsButtonEnabled(ID_HEX_EDIT_MENU));
    EXPECT_TRUE(m_editor->IsButtonEnabled(ID_HEX_OPEN_DISK));
    OpenDisk();
    EXPECT_TRUE(m_editor->IsButtonEnabled(ID_HEX_EDIT_MENU));
    EXPECT_TRUE(m_editor->IsButtonEnabled(ID_HEX_NAVIGATE_MENU));
    EXPECT_FALSE(m_editor->IsButtonEnabled(ID_HEX_SAVE));
    EXPECT_EQ(Status(IDC_HEX_STATUS_MODE), L"R/O");
    EXPECT_EQ(Status(IDC_HEX_STATUS_UNIT), L"0000000 (0x00)");
    EXPECT_EQ(Status(IDC_HEX_STATUS_UNIT_LABEL), L"Sector:");
    EXPECT_FALSE(Status(IDC_HEX_STATUS_CAPTION).empty());

    // Down 31 lines and 8 bytes right: byte 504; then past the sector's end.
    for (int i = 0; i < 31; ++i)
        HexKey(VK_DOWN);
    for (int i = 0; i < 16; ++i)
        HexKey(VK_RIGHT);
    EXPECT_EQ(m_editor->GetHexControl().GetCaretOffset(), 504u);
    EXPECT_EQ(Status(IDC_HEX_STATUS_OFFSET), L"0000504 (0x01F8)");
    EXPECT_EQ(Status(IDC_HEX_STATUS_BYTE), ToWide(U16FromAscii(hextest::XxdHex(m_image, 504, 1))));
    const std::string want = hextest::XxdHex(m_image, 504, 8);
    std::wstring line;
    for (size_t i = 0; i < want.size(); i += 2)
        line += L" " + ToWide(U16FromAscii(want.substr(i, 2)));
    EXPECT_EQ(m_editor->GetInspector().GetBytesText(), line + L" ");
    EXPECT_EQ(m_editor->GetInfoPane().GetPositionValue(u"Address"), u"504 (0x01F8)");
    EXPECT_EQ(m_editor->GetInfoPane().GetPositionValue(u"Cluster"), u"n\\a");
    EXPECT_EQ(m_editor->GetInfoPane().GetPositionValue(u"CacheSize"), u"0");

    // The item closes: the panes empty, the buttons off.
    m_editor->SendMessage(WM_APP_OPEN_IN_HEX_EDITOR, 0, 0);
    EXPECT_EQ(m_editor->GetContext(), nullptr);
    EXPECT_EQ(Status(IDC_HEX_STATUS_MODE), L"");
    EXPECT_EQ(m_editor->GetInspector().GetBytesText(), L"<no value to show>");
    EXPECT_FALSE(m_editor->IsButtonEnabled(ID_HEX_EDIT_MENU));
}

TEST_F(HexEditorWindowTest, TheNavigateMenuListsTheTreeInDiskOrderAndJumps)
{
    MakeEditor();
    OpenDisk();
    HMENU menu = m_editor->BuildNavigateMenu();
    const std::vector<std::wstring> rows = MenuRows(menu);
    ASSERT_GE(rows.size(), 5u);
    EXPECT_EQ(rows[0], L"Jump to... \tCtrl+G");
    EXPECT_EQ(rows[1], L"-");
    EXPECT_EQ(rows[2], L"Partition Table");
    EXPECT_EQ(rows[3], L"Partition Table (Template)");
    // The partitions' groups in the order of their first sectors.
    std::vector<int64_t> firsts;
    HMENU fat32 = nullptr;
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i)
        if (HMENU sub = ::GetSubMenu(menu, i)) {
            const std::vector<std::wstring> inner = MenuRows(sub);
            if (inner.empty() || inner.front().rfind(L"Boot Sector (", 0) != 0)
                continue;
            firsts.push_back(std::wcstoll(inner.front().c_str() + 13, nullptr, 10));
            if (inner.front() == L"Boot Sector (22528)")
                fat32 = sub;
        }
    ASSERT_GE(firsts.size(), 2u);
    EXPECT_TRUE(std::is_sorted(firsts.begin(), firsts.end()));
    // The FAT32 volume's group from its boot sector on.
    ASSERT_NE(fat32, nullptr);
    const std::vector<std::wstring> inner = MenuRows(fat32);
    ASSERT_EQ(inner.size(), 6u);
    EXPECT_EQ(inner[1], L"Boot Sector Copy (22534)");
    EXPECT_EQ(inner[5].rfind(L"FAT2 (", 0), 0u);
    // The template entries show the table and boot-sector icons, others
    // none; a display that takes only masked image lists shows none at all.
    sNavigateEntry& root = m_editor->GetContext()->GetNavigateRoot();
    const bool icons = !UseMaskedImageLists();
    for (const char16_t* text : {u"Partition Table (Template)", u"Boot Sector (Template)"})
        EXPECT_EQ(m_editor->GetCommandBar().GetCommandImage(EntryCommand(root, text)) != nullptr, icons)
            << Utf8FromU16(text);
    EXPECT_EQ(m_editor->GetCommandBar().GetCommandImage(EntryCommand(root, u"Partition Table")), nullptr);
    // Choosing the copy shows its sector.
    const UINT copy = ::GetMenuItemID(fat32, 1);
    ::DestroyMenu(menu);
    Command(copy);
    EXPECT_EQ(m_editor->GetHexControl().GetCaretOffset(), 22534u * 512);
    EXPECT_EQ(Status(IDC_HEX_STATUS_UNIT), L"0022534 (0x5806)");
    // An id nothing answers to does nothing.
    Command(ID_HEX_NAVIGATE_LAST);
    EXPECT_EQ(m_editor->GetHexControl().GetCaretOffset(), 22534u * 512);
}

TEST_F(HexEditorWindowTest, QuestionsGuardTheChanges)
{
    MakeEditor();
    OpenDisk();
    const std::string original = hextest::Fixture("nav.img");
    // Allow Edit (no question while unchanged), then type two digits at byte 0x200.
    Command(ID_HEX_ALLOW_EDIT);
    EXPECT_TRUE(Asked().asked.empty());
    EXPECT_EQ(Status(IDC_HEX_STATUS_MODE), L"EDIT");
    for (int i = 0; i < 32; ++i)
        HexKey(VK_DOWN);
    HexChar(L'A');
    HexChar(L'B');
    EXPECT_TRUE(m_editor->GetContext()->IsModified());
    EXPECT_TRUE(m_editor->IsButtonEnabled(ID_HEX_SAVE));
    EXPECT_EQ(Status(IDC_HEX_STATUS_MODIFIED), L"Modified");

    // Save, answered No: nothing written. Back to read-only never asks;
    // editable again asks "Save changes now?": Cancel keeps it read-only.
    Asked().answers = {kMbNo};
    Command(ID_HEX_SAVE);
    EXPECT_EQ(hextest::CmpList(original, m_image), "");
    Command(ID_HEX_ALLOW_EDIT);
    EXPECT_TRUE(m_editor->GetHexControl().IsReadOnly());
    Asked().asked.clear();
    Asked().answers = {kMbCancel};
    Command(ID_HEX_ALLOW_EDIT);
    ASSERT_EQ(Asked().asked.size(), 1u);
    EXPECT_NE(Asked().asked[0].find(L"Save changes now?"), std::wstring::npos);
    EXPECT_TRUE(m_editor->GetHexControl().IsReadOnly());

    // Another item while modified: Cancel and No keep this one.
    for (uint32_t answer : {kMbCancel, kMbNo}) {
        Asked().answers = {answer};
        EXPECT_FALSE(m_editor->OpenContext(CreateDeviceViewContext(m_kernel->GetDevice(0))));
        EXPECT_TRUE(m_editor->GetContext()->IsModified());
    }
    // Save, Yes and Yes: byte 0x200 holds 0xAB, nothing else changed.
    Asked().answers = {kMbYes};
    Command(ID_HEX_SAVE);
    char want[64];
    std::snprintf(want, sizeof want, "513 %o 253", std::stoi(hextest::XxdHex(original, 512, 1), nullptr, 16));
    const std::string listed = hextest::CmpList(original, m_image);
    EXPECT_EQ(std::regex_replace(std::regex_replace(listed, std::regex("^ +|\n$"), ""), std::regex(" +"), " "), want)
        << listed;
    EXPECT_FALSE(m_editor->GetContext()->IsModified());
    EXPECT_FALSE(m_editor->IsButtonEnabled(ID_HEX_SAVE));
    EXPECT_EQ(Status(IDC_HEX_STATUS_MODIFIED), L"");

    // A change reverted (Yes): the disk keeps what was saved, nothing left to undo.
    Command(ID_HEX_ALLOW_EDIT);
    HexChar(L'0');
    ASSERT_TRUE(m_editor->GetContext()->IsModified());
    Asked().answers = {kMbYes};
    Command(ID_HEX_REVERT_ALL);
    EXPECT_FALSE(m_editor->GetContext()->IsModified());
    EXPECT_FALSE(m_editor->GetHexControl().CanUndo());
    EXPECT_EQ(hextest::XxdHex(m_image, 512, 1), "AB");
}

TEST_F(HexEditorWindowTest, ADeviceAboutToChangeClosesTheItemFirst)
{
    MakeEditor();
    OpenDisk();
    Command(ID_HEX_ALLOW_EDIT);
    HexChar(L'7');
    ASSERT_TRUE(m_editor->GetContext()->IsModified());
    // A run that has ended closes nothing; one that begins closes the item
    // without writing (no node: the device is not known, so any).
    m_editor->SendMessage(WM_APP_DEVICE_BUSY, 0, 0);
    EXPECT_NE(m_editor->GetContext(), nullptr);
    m_editor->SendMessage(WM_APP_DEVICE_BUSY, 0, 1);
    EXPECT_EQ(m_editor->GetContext(), nullptr);
    EXPECT_TRUE(Asked().asked.empty());
    EXPECT_EQ(hextest::CmpList(hextest::Fixture("nav.img"), m_image), "");
    OpenDisk();
    m_editor->SendMessage(WM_APP_DEVICE_REFRESH, 0, 0);
    EXPECT_EQ(m_editor->GetContext(), nullptr);
}

TEST_F(HexEditorWindowTest, DamagedSettingsGiveTheDefaults)
{
    const std::u16string ini = kvtest::NativePathU16(m_dir + "/kv_settings.ini");
    for (const char16_t* value : {u"0", u"1000", u"-1", u"100000", u"abc", u"1"}) {
        m_profile->WriteString(u"hexeditor", u"font_size", value);
        m_profile->WriteString(u"hexeditor", u"window_x", u"-100000");
        m_profile->WriteString(u"hexeditor", u"window_y", value);
        m_profile->WriteString(u"hexeditor", u"window_mode", value);
        MakeEditor();
        EXPECT_EQ(m_editor->GetHexControl().GetFontSize(), 12) << ToWide(value);
        EXPECT_EQ(m_editor->GetInspector().GetMode(), 100) << ToWide(value);
        RECT r;
        ::GetWindowRect(m_editor->GetInspector(), &r);
        EXPECT_GT(r.left, -1000) << ToWide(value);
        m_editor.reset();
    }
    // The sizes the commands set are kept.
    MakeEditor();
    Command(ID_HEX_TEXT_SMALLEST);
    EXPECT_EQ(m_profile->GetInt(u"hexeditor", u"font_size", 0), 8);
    Command(ID_HEX_SHOW_INFO_PANE);
    EXPECT_FALSE(m_profile->GetBool(u"hexeditor", u"show_info", true));
    m_editor.reset();
    MakeEditor();
    EXPECT_EQ(m_editor->GetHexControl().GetFontSize(), 8);
    EXPECT_EQ(m_editor->GetOuterSplitter().GetSinglePaneMode(), SPLIT_PANE_RIGHT);
}

TEST_F(HexEditorWindowTest, AFaultInAHandlerReachesTheErrorPath)
{
    MakeEditor();
    OpenDisk();
    for (const char* handler : {"CHexEditorWindow::OnCommand", "CHexStatusWindow::OnPositionChanged",
                                "CHexInfoWindow::OnPositionChanged", "CDataInspectorDlg::OnPositionChanged"}) {
        Reports().clear();
        FaultNames() = {handler};
        Command(ID_HEX_SELECT_SECTOR);
        HexKey(VK_RIGHT);
        FaultNames().clear();
        EXPECT_FALSE(Reports().empty()) << handler;
    }
    EXPECT_TRUE(::IsWindow(*m_editor));
}

TEST_F(HexEditorWindowTest, TemplateEntriesAskFirstOpenTheEditorsAndShowWhatTheySaved)
{
    Script() = TemplateScript();
    struct Installed {
        CHexEditorWindow::TemplateEditors previous =
            CHexEditorWindow::SetTemplateEditors({&FakePartitionTable, &FakeBootSector});
        ~Installed() { CHexEditorWindow::SetTemplateEditors(previous); }
    } installed;
    MakeEditor();
    OpenDisk();
    sNavigateEntry& root = m_editor->GetContext()->GetNavigateRoot();
    const UINT table = EntryCommand(root, u"Partition Table (Template)");
    ASSERT_NE(table, 0u);
    // The FAT32 volume's template entry comes after its heading's boot sector.
    UINT boot = 0;
    for (const sNavigateEntry& group : root.children)
        if (!group.children.empty() && group.children.front().text == u"Boot Sector (22528)")
            boot = EntryCommand(group, u"Boot Sector (Template)");
    ASSERT_NE(boot, 0u);
    const std::string bootFlag = hextest::XxdHex(m_image, 446, 1);
    ASSERT_NE(bootFlag, "80");

    // A change at sector 1 unsaved: the question comes first; Cancel opens nothing.
    Command(ID_HEX_ALLOW_EDIT);
    for (int i = 0; i < 32; ++i)
        HexKey(VK_DOWN);
    HexChar(L'5');
    ASSERT_TRUE(m_editor->GetContext()->IsModified());
    ASSERT_NE(m_editor->GetContext()->GetBlock(0), nullptr);
    Asked().answers = {kMbCancel};
    Command(table);
    ASSERT_EQ(Asked().asked.size(), 1u);
    EXPECT_NE(Asked().asked[0].find(L"Save changes now?"), std::wstring::npos);
    EXPECT_TRUE(Script().calls.empty());
    EXPECT_EQ(m_editor->GetHexControl().GetCaretOffset(), 0u) << "the view went to the entry's sector";

    // No keeps the change and opens the editor at sector 0; what it saved shows at once.
    Asked() = Questions();
    Asked().answers = {kMbNo};
    Command(table);
    ASSERT_EQ(Script().calls.size(), 1u);
    EXPECT_EQ(Script().calls[0].kind, uint32_t(navigate::kPartitionTableEditor));
    EXPECT_EQ(Script().calls[0].sector, 0);
    EXPECT_EQ(hextest::XxdHex(m_image, 446, 1), "80");
    EXPECT_EQ(m_editor->GetContext()->GetBlock(0)->GetByte(446), 0x80);
    EXPECT_TRUE(m_editor->GetContext()->IsModified()) << "the unsaved change stays";
    EXPECT_EQ(hextest::XxdHex(m_image, 512, 1), hextest::XxdHex(hextest::Fixture("nav.img"), 512, 1));

    // Saved now: no question; the boot sector editor opens at the volume's
    // first sector with disk saving allowed.
    Asked() = Questions();
    Asked().answers = {kMbYes, kMbYes};
    Command(ID_HEX_SAVE);
    ASSERT_FALSE(m_editor->GetContext()->IsModified());
    Asked() = Questions();
    Script().answer = 2;
    Command(boot);
    EXPECT_TRUE(Asked().asked.empty());
    ASSERT_EQ(Script().calls.size(), 2u);
    EXPECT_EQ(Script().calls[1].kind, uint32_t(navigate::kBootSectorEditor));
    EXPECT_EQ(Script().calls[1].sector, 22528);
    EXPECT_TRUE(Script().calls[1].allowDiskSave);
    EXPECT_EQ(m_editor->GetHexControl().GetCaretOffset(), 22528u * 512);

    // Without installed editors the entries only go to their sector.
    CHexEditorWindow::SetTemplateEditors({});
    Command(table);
    EXPECT_EQ(Script().calls.size(), 2u);
    EXPECT_EQ(m_editor->GetHexControl().GetCaretOffset(), 0u);
}
