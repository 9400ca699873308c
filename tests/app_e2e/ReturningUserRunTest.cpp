// What a user meets on a second visit to the built program, driven as a
// user drives it and read back from the texts and pixels on the screen:
// the program's one name in its menus, the Help menu's address commands
// greyed while their address is empty, "Properties Panel" bringing back
// the properties pane of "My Computer" (greyed while "My Computer" is not
// shown), Preferences with its five pages (the companion program's
// among them, its choices stored on OK), the "How to..." box and the
// update and Hint boxes greyed with their stored choices, status texts cut at a word with "..." in a narrow
// window and whole again in a wide one; after a device scan and drive
// scans the devices tree drawn as a full repaint draws it, never scrolled
// sideways.
#include "app/Resource.h"
#include "tests/app_e2e/ExplorerTree.h"
#include "tests/app_e2e/RunningProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace e2e;

// A window's pixels as the screen shows them.
struct sPicture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

sPicture Picture(HWND wnd, const std::string& path)
{
    sPicture picture;
    RECT r{};
    if (!::GetWindowRect(wnd, &r))
        return picture;
    char geometry[64];
    std::snprintf(geometry, sizeof geometry, "%ldx%ld+%ld+%ld", r.right - r.left, r.bottom - r.top, r.left, r.top);
    if (kvtest::RunTool("import -window root -crop " + std::string(geometry) + " +repage " +
                        kvtest::ShellQuote(path + ".png")) != 0 ||
        kvtest::RunTool("convert " + kvtest::ShellQuote(path + ".png") + " -depth 8 ppm:" + kvtest::ShellQuote(path)) !=
            0)
        return picture;
    const std::string bytes = kvtest::ReadFileBytes(path);
    // "P6", width, height, 255, one blank, the pixels.
    std::istringstream in(bytes);
    std::string magic;
    int maxValue = 0;
    in >> magic >> picture.width >> picture.height >> maxValue;
    const size_t at = static_cast<size_t>(in.tellg()) + 1;
    const size_t size = static_cast<size_t>(picture.width) * picture.height * 3;
    if (magic != "P6" || maxValue != 255 || picture.width <= 0 || picture.height <= 0 || bytes.size() < at + size)
        return sPicture{};
    picture.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    return picture;
}

// The lines of text of a menu's picture, top to bottom (a separator's
// etched line is too thin to count), each with whether it holds black
// text (an enabled item) or grey only (a greyed one).
std::vector<bool> MenuTextLines(const sPicture& picture)
{
    std::map<unsigned, int> counts;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const unsigned char* p = picture.At(x, y);
            ++counts[(p[0] << 16) | (p[1] << 8) | p[2]];
        }
    unsigned background = 0;
    int most = 0;
    for (const auto& [colour, n] : counts)
        if (n > most) {
            most = n;
            background = colour;
        }
    const int bg[3] = {static_cast<int>(background >> 16), static_cast<int>((background >> 8) & 0xFF),
                       static_cast<int>(background & 0xFF)};
    std::vector<bool> lines;
    int inkRows = 0;
    bool dark = false;
    for (int y = 3; y < picture.height - 3; ++y) {
        bool ink = false;
        bool black = false;
        // Right of the items' icons: the texts only.
        for (int x = 38; x < picture.width - 4; ++x) {
            const unsigned char* p = picture.At(x, y);
            if (std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]) > 90)
                ink = true;
            if (std::max({p[0], p[1], p[2]}) < 80)
                black = true;
        }
        if (ink) {
            ++inkRows;
            dark = dark || black;
            continue;
        }
        if (inkRows >= 5)
            lines.push_back(dark);
        inkRows = 0;
        dark = false;
    }
    return lines;
}

// The position of a text among a layout's items, separators left out.
int ItemIndex(const MenuLayout& layout, const std::wstring& text)
{
    int index = 0;
    for (const std::wstring& item : layout) {
        if (item.empty())
            continue;
        if (item == text)
            return index;
        ++index;
    }
    return -1;
}

// The text lines of a main-menu popup as it shows, the popup closed again.
std::vector<bool> ShownMenuLines(const RunningProgram& program, const std::wstring& caption, const std::string& path)
{
    HWND menu = OpenMainMenu(program.Remote(), program.ProcessId(), program.Frame(), caption);
    if (!menu)
        return {};
    ::Sleep(300); // painted
    const std::vector<bool> lines = MenuTextLines(Picture(menu, path));
    ::PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    kvtest::WaitUntil([&] { return !::IsWindowVisible(menu); });
    ::PostMessageW(program.Frame(), WM_KEYDOWN, VK_ESCAPE, 0);
    ::Sleep(200);
    return lines;
}

// A key of the program's settings file, as crudini reads it.
std::string Setting(const std::string& dir, const std::string& section, const std::string& key)
{
    std::string out;
    if (kvtest::RunTool("crudini --get " + kvtest::ShellQuote(dir + "/kv_settings.ini") + " " + section + " " + key,
                        &out) != 0)
        return "<none>";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// The width of a text in the controls' font.
int GuiTextWidth(const std::wstring& text)
{
    HDC screen = ::GetDC(nullptr);
    HGDIOBJ old = ::SelectObject(screen, ::GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{};
    ::GetTextExtentPoint32W(screen, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(screen, old);
    ::ReleaseDC(nullptr, screen);
    return static_cast<int>(size.cx);
}

// Every text of the program's main menu, submenus too.
void MenuTexts(HMENU menu, std::vector<std::wstring>& texts)
{
    for (int i = 0, n = ::GetMenuItemCount(menu); i < n; ++i) {
        wchar_t text[256] = {};
        ::GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
        texts.push_back(PlainMenuText(text));
        if (HMENU sub = ::GetSubMenu(menu, i))
            MenuTexts(sub, texts);
    }
}

// The status bar of the frame and the width of its first pane.
int StatusPaneWidth(const RunningProgram& program, HWND status)
{
    if (!::SendMessageW(status, SB_GETRECT, 0, reinterpret_cast<LPARAM>(program.Remote().At(512))))
        return 0;
    RECT r{};
    SIZE_T done = 0;
    ::ReadProcessMemory(program.Remote().Process(), program.Remote().At(512), &r, sizeof r, &done);
    return r.right - r.left;
}

} // namespace

TEST(ReturningUserRun, OneNameGreyedAddressesPropertiesPanelPreferencesAndStatusTexts)
{
    // The properties pane closed in an earlier run; only the support page
    // has an address.
    const std::string dir =
        ScratchWith("returning-user", {"demo-disk.img", "demo.map"},
                    "[general]\\r\\nshow_prop=0\\r\\nsupport_page=https://support.example/\\r\\n");
    ASSERT_FALSE(dir.empty());
    RunningProgram program;
    ASSERT_TRUE(program.Start(dir, dir + "/demo.map")) << program.Log();
    HWND frame = program.Frame();

    // One name everywhere in the menus.
    std::vector<std::wstring> texts;
    MenuTexts(ResourceMenu(KORVELIS_EXE, 100), texts);
    ASSERT_FALSE(texts.empty());
    for (const std::wstring& text : texts) {
        std::wstring upper = text;
        for (wchar_t& c : upper)
            c = static_cast<wchar_t>(std::towupper(c));
        EXPECT_EQ(upper.find(L"REVENNA"), std::wstring::npos) << Narrow(text);
    }

    // The Help menu: the web and e-mail commands greyed while their address
    // is empty; the support page, which has one, and About are not.
    const MenuLayout help = LayoutOf(ResourceSubMenu(KORVELIS_EXE, {L"Help"}));
    EXPECT_EQ(help, (MenuLayout{L"Contents...", L"How to...", L"", L"Check for Updates", L"Quorvex Korvelis Online...",
                                L"Technical Support Online...", L"E-Mail to Technical Support", L"",
                                L"About Quorvex Korvelis..."}));
    const std::vector<bool> helpLines = ShownMenuLines(program, L"Help", dir + "/help-menu.ppm");
    ASSERT_EQ(helpLines.size(), 7u);
    EXPECT_FALSE(helpLines[static_cast<size_t>(ItemIndex(help, L"Quorvex Korvelis Online..."))]);
    EXPECT_TRUE(helpLines[static_cast<size_t>(ItemIndex(help, L"Technical Support Online..."))]);
    EXPECT_FALSE(helpLines[static_cast<size_t>(ItemIndex(help, L"E-Mail to Technical Support"))]);
    EXPECT_TRUE(helpLines[static_cast<size_t>(ItemIndex(help, L"About Quorvex Korvelis..."))]);

    // "Properties Panel" is greyed while the devices are shown...
    const MenuLayout view = LayoutOf(ResourceSubMenu(KORVELIS_EXE, {L"View"}));
    const size_t panelLine = static_cast<size_t>(ItemIndex(view, L"Properties Panel"));
    const size_t logLine = static_cast<size_t>(ItemIndex(view, L"Application Log"));
    std::vector<bool> viewLines = ShownMenuLines(program, L"View", dir + "/view-menu-devices.ppm");
    ASSERT_EQ(viewLines.size(), static_cast<size_t>(ItemIndex(view, L"Refresh") + 1));
    EXPECT_FALSE(viewLines[panelLine]);
    EXPECT_TRUE(viewLines[logLine]);

    // ... and brings back the pane of "My Computer" closed in the last run.
    sExplorer explorer;
    ASSERT_TRUE(OpenMyComputer(program, explorer)) << program.Log();
    ::Sleep(500);
    EXPECT_EQ(Descendant(explorer.window, L"KorvelisPropertiesPane"), nullptr);
    viewLines = ShownMenuLines(program, L"View", dir + "/view-menu-explorer.ppm");
    ASSERT_GT(viewLines.size(), panelLine);
    EXPECT_TRUE(viewLines[panelLine]);
    ASSERT_TRUE(program.Menu({L"View", L"Properties Panel"}));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Descendant(explorer.window, L"KorvelisPropertiesPane") != nullptr; }));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Setting(dir, "general", "show_prop") == "1"; }));
    ::Sleep(300);
    EXPECT_GT(kvtest::ScreenshotColours(frame, dir + "/properties-pane.png"), 1);
    ASSERT_TRUE(program.Menu({L"View", L"Properties Panel"}));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Descendant(explorer.window, L"KorvelisPropertiesPane") == nullptr; }));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Setting(dir, "general", "show_prop") == "0"; }));

    // Preferences: General, Recovery, Tools, the hex editor's page and the
    // companion program's, in that order; the Hint and "How to..." boxes
    // checked by default, the Hint and update boxes greyed: nothing in the
    // program checks for updates or shows hints at start.
    ASSERT_TRUE(program.Menu({L"Tools", L"Preferences..."}));
    HWND sheet = kvtest::WaitForWindow(L"#32770", L"Preferences", kvtest::kWindowTimeoutMs, program.ProcessId());
    ASSERT_NE(sheet, nullptr);
    HWND tabs = reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
    ASSERT_NE(tabs, nullptr);
    std::vector<std::wstring> tabTexts;
    for (int i = 0, n = static_cast<int>(::SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0)); i < n; ++i)
        tabTexts.push_back(program.Remote().TabItemText(tabs, i));
    EXPECT_EQ(tabTexts,
              (std::vector<std::wstring>{L"General", L"Recovery", L"Tools", L"Hex Editor", L"Viduradu Reveruv"}));
    HWND general = reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    ASSERT_NE(general, nullptr);
    HWND howTo = ::GetDlgItem(general, IDC_GEN_SHOW_HELP);
    ASSERT_NE(howTo, nullptr);
    EXPECT_EQ(kvtest::WindowText(howTo), L"Show \"How to...\" help pane at application start");
    EXPECT_EQ(::SendMessageW(howTo, BM_GETCHECK, 0, 0), BST_CHECKED);
    HWND hint = kvtest::FindButton(general, L"Show Hint dialog at application start");
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(::SendMessageW(hint, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_FALSE(::IsWindowEnabled(hint));
    HWND update = kvtest::FindButton(general, L"Check for available updates at application start");
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(::SendMessageW(update, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_FALSE(::IsWindowEnabled(update));
    ::Sleep(300);
    EXPECT_GT(kvtest::ScreenshotColours(sheet, dir + "/preferences.png"), 1);

    // The companion program's page, opened by its tab: the path choice and
    // the burner's options at their defaults, the burner's box greyed with
    // the boxes and the edit in it usable.
    RECT tab{};
    ASSERT_TRUE(program.Remote().TabRect(tabs, 4, tab));
    ClickAt(tabs, (tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2);
    HWND recTool = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        recTool = reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
        return recTool && ::GetDlgItem(recTool, IDC_RT_CACHE) && ::IsWindowVisible(recTool);
    }));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return kvtest::WindowText(::GetDlgItem(recTool, IDC_RT_CACHE)) == L"20"; }));
    HWND burnerBox = ::GetDlgItem(recTool, IDC_RT_BURNER_BOX);
    EXPECT_EQ(kvtest::ShownText(kvtest::WindowText(burnerBox)), L"CD - DVD burner options");
    EXPECT_FALSE(::IsWindowEnabled(burnerBox));
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(recTool, IDC_RT_CACHE)));
    struct Box {
        const wchar_t* text;
        bool checked;
    };
    const Box boxes[] = {
        {L"Ignore file path", true},
        {L"Reconstruct full path for selected folder", false},
        {L"Finalize Media (No further writing)", true},
        {L"Erase rewritable media before writing", true},
        {L"Dynamic Power Control (OPC)", true},
        {L"Buffer Under Run Error Proof", true},
        {L"Eject disk after burning", true},
        {L"Dynamically synchronize Viduradu Reveruv content: collect checked Files and Folders from all views (it may "
         L"slow down performance significantly).",
         false},
    };
    for (const Box& b : boxes) {
        HWND button = kvtest::FindButton(recTool, b.text);
        ASSERT_NE(button, nullptr) << Narrow(b.text);
        EXPECT_TRUE(::IsWindowEnabled(button)) << Narrow(b.text);
        EXPECT_EQ(::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED, b.checked) << Narrow(b.text);
    }
    ::Sleep(300);
    EXPECT_GT(kvtest::ScreenshotColours(sheet, dir + "/preferences-companion.png"), 1);

    // Choices made there and OK: the settings file holds them; the greyed
    // boxes' keys keep what they held.
    ASSERT_TRUE(kvtest::ClickDialogButton(recTool, L"Reconstruct full path for selected folder"));
    ASSERT_TRUE(kvtest::ClickDialogButton(recTool, L"Eject disk after burning"));
    RunningProgram::Type(::GetDlgItem(recTool, IDC_RT_CACHE), L"64");
    EXPECT_TRUE(kvtest::WaitUntil([&] { return kvtest::WindowText(::GetDlgItem(recTool, IDC_RT_CACHE)) == L"64"; }));
    ASSERT_TRUE(kvtest::ClickDialogButton(sheet, L"OK"));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(sheet); }));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Setting(dir, "rectool", "path_constr") == "2"; }));
    EXPECT_EQ(Setting(dir, "burner", "eject"), "0");
    EXPECT_EQ(Setting(dir, "burner", "final"), "1");
    EXPECT_EQ(Setting(dir, "burner", "cache"), "64");
    EXPECT_EQ(Setting(dir, "rectool", "dyn_sync"), "0");
    EXPECT_EQ(Setting(dir, "general", "show_tip"), "1");
    EXPECT_EQ(Setting(dir, "general", "isupdate"), "0");
    EXPECT_EQ(Setting(dir, "general", "show_help"), "1");

    // A status text in a window made narrow: cut after a whole word, then
    // "...", within its pane; whole again once the window is wide.
    ASSERT_TRUE(program.Menu({L"Tools", L"Korvelis"}));
    ASSERT_TRUE(program.SelectDisk()) << program.RowTexts();
    HWND status = ::GetDlgItem(frame, 59393);
    ASSERT_NE(status, nullptr);
    RECT wide{};
    ::GetWindowRect(frame, &wide);
    ::SetWindowPos(frame, nullptr, 0, 0, 480, wide.bottom - wide.top, SWP_NOMOVE | SWP_NOZORDER);
    std::wstring shown;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        shown = program.StatusText();
        return shown.size() > 3 && shown.compare(shown.size() - 3, 3, L"...") == 0;
    })) << Narrow(shown);
    EXPECT_LE(GuiTextWidth(shown), StatusPaneWidth(program, status)) << Narrow(shown);
    EXPECT_EQ(shown.find(L'\n'), std::wstring::npos);
    EXPECT_GT(kvtest::ScreenshotColours(status, dir + "/status-narrow.png"), 1);
    ::SetWindowPos(frame, nullptr, 0, 0, std::max<LONG>(wide.right - wide.left, 1000), wide.bottom - wide.top,
                   SWP_NOMOVE | SWP_NOZORDER);
    std::wstring whole;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        whole = program.StatusText();
        return whole.size() > 3 && whole.compare(whole.size() - 3, 3, L"...") != 0;
    })) << Narrow(whole);
    const std::wstring cut = shown.size() > 3 ? shown.substr(0, shown.size() - 3) : std::wstring();
    ASSERT_FALSE(cut.empty());
    EXPECT_EQ(whole.compare(0, cut.size(), cut), 0) << Narrow(whole) << " / " << Narrow(shown);
    if (whole.size() > cut.size()) {
        EXPECT_TRUE(whole[cut.size()] == L' ' || whole[cut.size()] == L',' || whole[cut.size()] == L'.')
            << Narrow(whole) << " / " << Narrow(shown);
    }
    EXPECT_TRUE(program.Exit()) << program.Log();
}

TEST(ReturningUserRun, DevicesTreeAfterDriveScans)
{
    // The processing dialogs stay open when their work ends.
    const std::string dir =
        ScratchWith("returning-user-scans", {"lost-disk.img", "lost.map"}, "[general]\\r\\nclose_p=0\\r\\n");
    ASSERT_FALSE(dir.empty());
    {
        RunningProgram program;
        ASSERT_TRUE(program.Start(dir, dir + "/lost.map")) << program.Log();

        // The found partition read through its file system, twice.
        sExplorer explorer;
        ASSERT_TRUE(ScanFindingInMyComputer(program, explorer, L"LOSTFAT32")) << program.RowTexts() << program.Log();
        ASSERT_TRUE(ScanInExplorer(program, explorer, L"LOSTFAT32")) << program.Log();

        // The devices tree after the scans: never scrolled sideways, and
        // drawn as a full repaint draws it (no piece of an older drawing
        // left beside a label, one focus mark at most).
        ASSERT_TRUE(program.Menu({L"Tools", L"Korvelis"}));
        HWND tree = program.Tree();
        ASSERT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowVisible(tree) != FALSE; }));
        EXPECT_NE(::GetWindowLongW(tree, GWL_STYLE) & TVS_NOHSCROLL, 0);
        program.Rows(); // every row shown
        ::Sleep(800);
        EXPECT_EQ(::GetScrollPos(tree, SB_HORZ), 0);
        const sPicture drawn = Picture(tree, dir + "/tree-drawn.ppm");
        ::InvalidateRect(tree, nullptr, TRUE);
        ::Sleep(800);
        const sPicture repainted = Picture(tree, dir + "/tree-repainted.ppm");
        ASSERT_GT(drawn.width, 0);
        EXPECT_EQ(drawn.width, repainted.width);
        EXPECT_EQ(drawn.height, repainted.height);
        EXPECT_TRUE(drawn.rgb == repainted.rgb) << "see " << dir << "/tree-drawn.ppm.png";

        ASSERT_TRUE(program.Exit()) << program.Log();
    }
}
