// The built program's hex editor over the demo disk, driven from outside as
// a user drives it: the disk selected in the device view, Tools > "Hex
// Editor", the caret moved by keys, the data inspector's byte line against
// xxd, a value of its details too long for one line shown on more, an
// unsaved change that F5 and Exit ask about (naming the disk as the tree
// does), and a screenshot; the data inspector placed inside the
// program's window and above it; the program's title naming the item open,
// after the menu and after the editor's "Open Disk".
#include "tests/app_e2e/ExplorerTree.h"
#include "tests/app_e2e/ProgramMenus.h"
#include "tests/app_e2e/ProgramStart.h"
#include "tests/app_e2e/RunningProgram.h"
#include "tests/app_e2e/ScreenPlaces.h"
#include "ui/hexedit/HexEditResource.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WindowDriver.h"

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

std::wstring Wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// The first window below the parent, at any depth, that matches.
HWND FirstBelow(HWND parent, const std::function<bool(HWND)>& matches)
{
    struct Search {
        const std::function<bool(HWND)>* matches;
        HWND found;
    } search{&matches, nullptr};
    ::EnumChildWindows(
        parent,
        [](HWND wnd, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            if (!(*s->matches)(wnd))
                return TRUE;
            s->found = wnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A window of the class below the parent, at any depth, with the id (0: any).
HWND Find(HWND parent, const wchar_t* className, int id = 0)
{
    return FirstBelow(parent, [&](HWND wnd) {
        wchar_t name[64] = L"";
        ::GetClassNameW(wnd, name, 64);
        return (!className || std::wstring(name) == className) && (id == 0 || ::GetDlgCtrlID(wnd) == id);
    });
}

std::wstring Text(HWND wnd)
{
    wchar_t text[256] = L"";
    ::GetWindowTextW(wnd, text, 256);
    return text;
}

// " XX XX ... " of xxd's bytes.
std::wstring ByteLine(const std::string& image, uint64_t offset)
{
    std::string hex;
    kvtest::RunTool("xxd -s " + std::to_string(offset) + " -l 8 -p -u '" + image + "' | tr -d '\\n'", &hex);
    std::wstring line = L" ";
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        line += Wide(hex.substr(i, 2)) + L" ";
    return line;
}

// Selects the devices tree's first row (the disk); false when it never shows.
bool SelectFirstDisk(HWND frame)
{
    HWND tree = nullptr;
    HTREEITEM disk = nullptr;
    if (!kvtest::WaitUntil([&] {
            HWND devices = Find(frame, L"KorvelisDevicesTree");
            tree = devices ? Find(devices, WC_TREEVIEWW) : nullptr;
            disk = tree ? reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)) : nullptr;
            return disk != nullptr;
        }))
        return false;
    ::SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(disk));
    return true;
}

// The editor's tool bar that shows a button with that text or tip.
HWND BarWithButton(const e2e::RemoteBuffer& remote, HWND editor, const std::wstring& text)
{
    return FirstBelow(editor, [&](HWND wnd) {
        return e2e::HasClass(wnd, TOOLBARCLASSNAMEW) && e2e::ButtonWithText(remote, wnd, text) >= 0;
    });
}

// The first popup of one of the editor's menu resources, as it reads.
e2e::MenuLayout EditorMenu(int id)
{
    HMENU menu = e2e::ResourceMenu(KORVELIS_EXE, id);
    HMENU popup = menu ? ::GetSubMenu(menu, 0) : nullptr;
    return popup ? e2e::LayoutOf(popup) : e2e::MenuLayout{};
}

// A drop-down button of the editor's tool bar and the text in its menu.
bool EditorMenuPick(const e2e::RemoteBuffer& remote, DWORD processId, HWND editor, const std::wstring& button,
                    const e2e::MenuLayout& layout, const std::wstring& text)
{
    HWND bar = nullptr;
    if (!kvtest::WaitUntil([&] { return (bar = BarWithButton(remote, editor, button)) != nullptr; }))
        return false;
    return e2e::PickButtonMenu(remote, processId, bar, button, layout, text);
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(HexEditorRun, OpensTheSelectedDiskAndGuardsAnUnsavedChange)
{
    std::string dir = kvtest::ScratchDir("hexeditor-run");
    const std::string image = kvtest::FixtureFile("app_e2e", "demo-disk.img");
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(e2e::StartProgram(dir, kvtest::NativePath(kvtest::FixtureFile("app_e2e", "demo.map")), pi));
    e2e::ProgramStopper stopper{pi.hProcess};
    auto log = [&] { return kvtest::ReadFileBytes(dir + "/applog.txt"); };

    HWND frame = e2e::WaitForFrame(pi.dwProcessId);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return log().find("\t OK\tReady\r\n") != std::string::npos; })) << log();

    // The disk, the devices tree's first row, becomes the selection.
    ASSERT_TRUE(SelectFirstDisk(frame));

    e2e::RemoteBuffer remote(pi.hProcess);
    ASSERT_TRUE(remote.Valid());
    auto menu = [&](const std::vector<std::wstring>& path) {
        return e2e::PickMainMenu(KORVELIS_EXE, remote, pi.dwProcessId, frame, path);
    };

    // Tools > "Hex Editor": the editor becomes the client view with the disk open.
    ASSERT_TRUE(menu({L"Tools", L"Hex Editor"}));
    HWND editor = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        editor = Find(frame, L"KorvelisHexEditor");
        return editor && ::IsWindowVisible(editor);
    }));
    EXPECT_EQ(Text(editor), L"HEX Editor");
    HWND mode = nullptr, unit = nullptr, hex = nullptr;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        mode = Find(editor, nullptr, 50179);
        unit = Find(editor, nullptr, 50177);
        return mode && unit && Text(mode) == L"R/O" && Text(unit) == L"0000000 (0x00)";
    })) << (mode ? Text(mode) : L"no pane");
    hex = Find(editor, L"KorvelisHexEdit");
    ASSERT_NE(hex, nullptr);

    // The data inspector, shown with the editor (its shown flag is on at
    // start): its byte line at offset 0 and, after the keys, at 504.
    HWND inspector = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            inspector = kvtest::FindWindowNow(L"#32770", L"Data Inspector", pi.dwProcessId);
            return inspector && ::IsWindowVisible(inspector);
        },
        15000));
    HWND bytes = ::GetDlgItem(inspector, 1261);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Text(bytes) == ByteLine(image, 0); })) << Text(bytes);
    for (int i = 0; i < 31; ++i)
        ::PostMessageW(hex, WM_KEYDOWN, VK_DOWN, 1);
    for (int i = 0; i < 16; ++i)
        ::PostMessageW(hex, WM_KEYDOWN, VK_RIGHT, 1);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Text(bytes) == ByteLine(image, 504); }))
        << Text(bytes) << " want " << ByteLine(image, 504);
    HWND offset = Find(editor, nullptr, 50178);
    EXPECT_EQ(Text(offset), L"0000504 (0x01F8)");

    // A screenshot of the editor is not one colour.
    const std::string shot = dir + "/hexeditor.png";
    EXPECT_GT(kvtest::ScreenshotColours(editor, shot), 1) << shot;

    // "Item Details" shows its values whole: the disk's red "S.M.A.R.T. is
    // not supported for this device" goes on over more than one line of
    // its row (its ink taller than a line) where the pane is narrower.
    {
        HWND info = Find(editor, L"KorvelisHexInfo");
        HWND list = info ? Find(info, L"KorvelisPropertyList") : nullptr;
        HWND details = list ? Find(list, WC_TREEVIEWW) : nullptr;
        ASSERT_NE(details, nullptr);
        HTREEITEM support = nullptr;
        for (const e2e::sTreeRow& row : e2e::TreeRows(remote, details))
            if (row.text == L"SMART Support")
                support = row.item;
        ASSERT_NE(support, nullptr) << e2e::TreeTexts(remote, details);
        RECT row = e2e::TreeRowOnScreen(remote, details, support);
        ASSERT_GT(row.bottom, row.top);
        ++row.bottom;
        const std::string pixels = e2e::ScreenPixels(row, dir + "/smart-unsupported.ppm");
        const kvtest::Ink ink =
            e2e::InkOf(pixels, RGB(230, 0, 0), {::GetSysColor(COLOR_WINDOW), ::GetSysColor(COLOR_BTNFACE)});
        const LRESULT line = ::SendMessageW(details, TVM_GETITEMHEIGHT, 0, 0);
        EXPECT_GT(ink.pixels, 20) << "see " << dir << "/smart-unsupported.ppm";
        EXPECT_GT(ink.Height(), line) << "see " << dir << "/smart-unsupported.ppm";
    }

    // Edit > "Allow Edit content", a digit typed: F5 asks first; Cancel
    // refreshes nothing.
    const e2e::MenuLayout editMenu = EditorMenu(IDR_HEX_EDIT_MENU);
    ASSERT_TRUE(EditorMenuPick(remote, pi.dwProcessId, editor, L"Edit", editMenu, L"Allow Edit content"));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Text(mode) == L"EDIT"; }));
    ::PostMessageW(hex, WM_CHAR, L'5', 1);
    HWND modified = Find(editor, nullptr, 50183);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Text(modified) == L"Modified"; }));
    const size_t inits = Count(log(), "\t OK\tInitialization complete.\r\n");
    ::PostMessageW(frame, WM_KEYDOWN, VK_F5, 0);
    ::PostMessageW(frame, WM_KEYUP, VK_F5, 0);
    HWND question = kvtest::WaitForWindow(L"#32770", L"HEX Editor", kvtest::kWindowTimeoutMs, pi.dwProcessId);
    ASSERT_NE(question, nullptr);
    // The disk named as the devices tree names it, its number with it.
    std::wstring asked;
    for (const std::wstring& text : kvtest::ChildTexts(question))
        asked += text + L"\n";
    EXPECT_NE(asked.find(L"(80h)' was modified"), std::wstring::npos) << e2e::Narrow(asked);
    ASSERT_TRUE(kvtest::ClickDialogButton(question, L"Cancel"));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(question); }));
    ::Sleep(500);
    EXPECT_EQ(Count(log(), "\t OK\tInitialization complete.\r\n"), inits);
    EXPECT_EQ(Text(modified), L"Modified");

    // Exit asks as F5 does: Esc (the box's Cancel) keeps the program; No
    // ends it without writing the change.
    ASSERT_TRUE(menu({L"File", L"Exit"}));
    question = kvtest::WaitForWindow(L"#32770", L"HEX Editor", kvtest::kWindowTimeoutMs, pi.dwProcessId);
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(kvtest::PressKeyInFocus(question, VK_ESCAPE));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(question); }));
    ::Sleep(500);
    EXPECT_EQ(::WaitForSingleObject(pi.hProcess, 0), WAIT_TIMEOUT);
    EXPECT_EQ(Text(modified), L"Modified");
    ASSERT_TRUE(menu({L"File", L"Exit"}));
    question = kvtest::WaitForWindow(L"#32770", L"HEX Editor", kvtest::kWindowTimeoutMs, pi.dwProcessId);
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(kvtest::ClickDialogButton(question, L"No"));
    EXPECT_EQ(::WaitForSingleObject(pi.hProcess, kvtest::kWindowTimeoutMs), WAIT_OBJECT_0);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    stopper.process = nullptr;
    EXPECT_NE(log().find("Application closed normally."), std::string::npos);
}

// On a scratch copy of the demo disk: "Jump to..." the first sector of the
// FAT16 volume's README.TXT (where the tools' reading of the volume puts
// it), two hex digits typed over its first byte, Save answered Yes, Exit:
// mtype reads the file with that byte changed and the rest as before, and
// fsck.fat finds the volume sound.
TEST(HexEditorRun, AFilesSectorJumpedToEditedAndSavedReadsBackThroughTheTools)
{
    std::string dir = kvtest::ScratchDir("hexeditor-save");
    for (const char* name : {"demo-disk.img", "demo.map"})
        ASSERT_EQ(kvtest::RunTool("cp '" + kvtest::FixtureFile("app_e2e", name) + "' '" + dir + "/'"), 0);
    const std::string image = dir + "/demo-disk.img";
    const std::string volume = "'" + image + "@@" + std::to_string(2048 * 512) + "'";
    std::string before;
    ASSERT_EQ(kvtest::RunTool("mtype -i " + volume + " ::README.TXT", &before), 0);
    ASSERT_FALSE(before.empty());
    ASSERT_NE(before[0], 'A');
    // The file's first sector on the disk, from the boot sector and the root directory.
    std::string sectorText;
    ASSERT_EQ(kvtest::RunTool("python3 - '" + image + "' <<'PY'\n"
                              "import struct, sys\n"
                              "base = 2048 * 512\n"
                              "f = open(sys.argv[1], 'rb'); f.seek(base); b = f.read(512)\n"
                              "bps, spc, res, fats, roots = struct.unpack_from('<HBHBH', b, 11)\n"
                              "spf = struct.unpack_from('<H', b, 22)[0]\n"
                              "root = res + fats * spf\n"
                              "f.seek(base + root * bps); d = f.read(roots * 32)\n"
                              "for i in range(0, len(d), 32):\n"
                              "    if d[i:i + 11] == b'README  TXT':\n"
                              "        cl = struct.unpack_from('<H', d, i + 26)[0]\n"
                              "        data = root + (roots * 32 + bps - 1) // bps\n"
                              "        print(2048 + data + (cl - 2) * spc)\n"
                              "PY",
                              &sectorText),
              0);
    const long long sector = std::atoll(sectorText.c_str());
    ASSERT_GT(sector, 2048);

    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(e2e::StartProgram(dir, kvtest::NativePath(dir + "/demo.map"), pi));
    e2e::ProgramStopper stopper{pi.hProcess};
    auto log = [&] { return kvtest::ReadFileBytes(dir + "/applog.txt"); };
    HWND frame = e2e::WaitForFrame(pi.dwProcessId);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return log().find("\t OK\tReady\r\n") != std::string::npos; })) << log();
    ASSERT_TRUE(SelectFirstDisk(frame));
    e2e::RemoteBuffer remote(pi.hProcess);
    ASSERT_TRUE(remote.Valid());
    auto menu = [&](const std::vector<std::wstring>& path) {
        return e2e::PickMainMenu(KORVELIS_EXE, remote, pi.dwProcessId, frame, path);
    };
    ASSERT_TRUE(menu({L"Tools", L"Hex Editor"}));
    HWND editor = nullptr, unit = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        editor = Find(frame, L"KorvelisHexEditor");
        unit = editor ? Find(editor, nullptr, 50177) : nullptr;
        return editor && ::IsWindowVisible(editor) && unit && Text(unit) == L"0000000 (0x00)";
    }));
    HWND hex = Find(editor, L"KorvelisHexEdit");
    ASSERT_NE(hex, nullptr);

    // Navigate > "Jump to...": the sector typed, "GO".
    ASSERT_TRUE(EditorMenuPick(remote, pi.dwProcessId, editor, L"Navigate", {L"Jump to..."}, L"Jump to..."));
    HWND go = kvtest::WaitForWindow(L"#32770", L"Go to offset", kvtest::kWindowTimeoutMs, pi.dwProcessId);
    ASSERT_NE(go, nullptr);
    ::SetDlgItemTextW(go, 1152, std::to_wstring(sector).c_str());
    ASSERT_TRUE(kvtest::ClickDialogButton(go, L"GO"));
    char want[32];
    std::snprintf(want, sizeof want, "%07lld (0x", sector);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Text(unit).rfind(Wide(want), 0) == 0; })) << Text(unit);

    // Edit > "Allow Edit content", "41" typed over the first byte, "Save", Yes.
    ASSERT_TRUE(
        EditorMenuPick(remote, pi.dwProcessId, editor, L"Edit", EditorMenu(IDR_HEX_EDIT_MENU), L"Allow Edit content"));
    HWND mode = Find(editor, nullptr, 50179);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Text(mode) == L"EDIT"; }));
    ::PostMessageW(hex, WM_CHAR, L'4', 1);
    ::PostMessageW(hex, WM_CHAR, L'1', 1);
    HWND modified = Find(editor, nullptr, 50183);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Text(modified) == L"Modified"; }));
    ASSERT_TRUE(e2e::ClickButton(remote, BarWithButton(remote, editor, L"Save"), L"Save"));
    HWND sure = kvtest::WaitForWindow(L"#32770", L"HEX Editor", kvtest::kWindowTimeoutMs, pi.dwProcessId);
    ASSERT_NE(sure, nullptr);
    ASSERT_TRUE(kvtest::ClickDialogButton(sure, L"Yes"));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Text(modified).empty(); }));

    ASSERT_TRUE(menu({L"File", L"Exit"}));
    EXPECT_EQ(::WaitForSingleObject(pi.hProcess, kvtest::kWindowTimeoutMs), WAIT_OBJECT_0);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    stopper.process = nullptr;

    std::string after;
    ASSERT_EQ(kvtest::RunTool("mtype -i " + volume + " ::README.TXT", &after), 0);
    EXPECT_EQ(after, "A" + before.substr(1));
    std::string fsck;
    EXPECT_EQ(kvtest::RunTool("dd if='" + image + "' bs=512 skip=2048 count=49152 status=none > '" + dir +
                                  "/p1.img' && fsck.fat -n '" + dir + "/p1.img'",
                              &fsck),
              0)
        << fsck;
}

// The data inspector as the editor first opens it: whole inside the
// program's window and on the screen's work area whatever place the
// settings keep for it and however the window lies, and above the window.
// A window too small for it gets its top-left corner; one that reaches past
// the screen's edge gives way to the screen.
TEST(HexEditorRun, TheDataInspectorOpensInsideTheProgramsWindowAndOnTheScreen)
{
    RECT work{};
    ASSERT_TRUE(::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    enum class Expect { Inside, TopLeft, ScreenEdge };
    const struct {
        const char* name;
        const char* settings; // kept from an earlier run
        RECT frame;           // where the user moved the window first; empty: as it opened
        Expect expect;
    } cases[] = {
        {"kept-far-left", "[hexeditor]\\r\\nwindow_x=0\\r\\nwindow_y=0\\r\\n", {}, Expect::Inside},
        {"small-window", "", {300, 200, 500, 350}, Expect::TopLeft},
        {"past-the-edge", "", {work.right - 420, 100, work.right + 480, 800}, Expect::ScreenEdge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = e2e::ScratchWith(std::string("inspector-") + c.name, {"demo-disk.img", "demo.map"},
                                                 c.settings);
        ASSERT_FALSE(dir.empty());
        e2e::RunningProgram program;
        ASSERT_TRUE(program.Start(dir, dir + "/demo.map")) << program.Log();
        HWND frame = program.Frame();
        ASSERT_TRUE(program.SelectDisk()) << program.RowTexts();
        if (!::IsRectEmpty(&c.frame)) {
            ::MoveWindow(frame, c.frame.left, c.frame.top, c.frame.right - c.frame.left, c.frame.bottom - c.frame.top,
                         TRUE);
            ASSERT_TRUE(kvtest::WaitUntil([&] {
                RECT now{};
                ::GetWindowRect(frame, &now);
                return ::EqualRect(&now, &c.frame) != FALSE;
            }));
        }
        ASSERT_TRUE(program.Menu({L"Tools", L"Hex Editor"}));
        // Shown with the editor (its shown flag is on at start).
        HWND inspector = nullptr;
        ASSERT_TRUE(kvtest::WaitUntil(
            [&] {
                inspector = kvtest::FindWindowNow(L"#32770", L"Data Inspector", program.ProcessId());
                return inspector && ::IsWindowVisible(inspector);
            },
            30000))
            << program.Log();
        ::Sleep(500); // painted
        kvtest::ScreenshotColours(::GetDesktopWindow(), dir + "/screen.png");
        RECT placed{}, frameRect{};
        ::GetWindowRect(inspector, &placed);
        ::GetWindowRect(frame, &frameRect);
        const int width = placed.right - placed.left, height = placed.bottom - placed.top;
        EXPECT_TRUE(e2e::Holds(work, placed)) << e2e::RectText(placed) << " work area " << e2e::RectText(work);
        switch (c.expect) {
        case Expect::Inside:
            EXPECT_TRUE(e2e::Holds(frameRect, placed))
                << e2e::RectText(placed) << " frame " << e2e::RectText(frameRect);
            break;
        case Expect::TopLeft:
            ASSERT_TRUE(frameRect.right - frameRect.left < width || frameRect.bottom - frameRect.top < height)
                << "the window holds the inspector: " << e2e::RectText(frameRect);
            EXPECT_EQ(placed.left, frameRect.left);
            EXPECT_EQ(placed.top, frameRect.top);
            break;
        case Expect::ScreenEdge:
            EXPECT_EQ(placed.right, work.right);
            EXPECT_GE(placed.left, frameRect.left);
            EXPECT_GE(placed.top, frameRect.top);
            EXPECT_LE(placed.bottom, frameRect.bottom);
            break;
        }
        EXPECT_EQ(::GetWindow(inspector, GW_OWNER), frame);
        EXPECT_EQ(e2e::TopWindowAt(program.ProcessId(), placed), inspector);
        EXPECT_TRUE(program.Exit()) << program.Log();
    }
}

// The editor over a disk whose S.M.A.R.T. data the program reads (the S.M.A.R.T.
// monitor lists it): its "Item Details" show the drive's identify rows
// under "S.M.A.R.T. Information", with "SMART Support" drawn as a good value,
// not "Unable to retrieve S.M.A.R.T. information for this device".
TEST(HexEditorRun, TheDetailsOfADiskShowItsSmartData)
{
    const std::string dir = e2e::ScratchWith("hexeditor-smart", {"recovery-disk.img", "recovery.map", "recovery-id.bin",
                                                                 "recovery-smart.bin", "recovery-thr.bin"},
                                             "");
    ASSERT_FALSE(dir.empty());
    e2e::RunningProgram program;
    ASSERT_TRUE(program.Start(dir, dir + "/recovery.map")) << program.Log();
    ASSERT_TRUE(program.SelectDisk()) << program.RowTexts();
    ASSERT_TRUE(program.Menu({L"Tools", L"Hex Editor"}));
    HWND details = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        HWND info = e2e::Descendant(program.Frame(), L"KorvelisHexInfo");
        HWND list = info ? e2e::Descendant(info, L"KorvelisPropertyList") : nullptr;
        details = list ? e2e::Descendant(list, WC_TREEVIEWW) : nullptr;
        return details != nullptr;
    })) << program.Log();
    const e2e::RemoteBuffer& remote = program.Remote();
    // The rows of the group, waited for (the editor fills them once the disk is open).
    std::vector<e2e::sTreeRow> smart;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        smart.clear();
        const std::vector<e2e::sTreeRow> rows = e2e::TreeRows(remote, details);
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].text == L"S.M.A.R.T. Information")
                for (size_t j = i + 1; j < rows.size() && rows[j].depth > rows[i].depth; ++j)
                    smart.push_back(rows[j]);
        return smart.size() > 1;
    })) << e2e::TreeTexts(remote, details) << program.Log();
    std::vector<std::wstring> names;
    for (const e2e::sTreeRow& row : smart)
        names.push_back(row.text);
    const std::vector<std::wstring> identify = {L"Bus", L"Device Model", L"Serial Number", L"Firmware Version",
                                                L"Capacity", L"ATA Version", L"ATA Standard", L"SMART Support"};
    ASSERT_GE(names.size(), identify.size()) << e2e::TreeTexts(remote, details);
    EXPECT_TRUE(std::equal(identify.begin(), identify.end(), names.begin())) << e2e::TreeTexts(remote, details);

    // "SMART Support" drawn in the good colour, none of the group in the bad one.
    HTREEITEM support = nullptr;
    for (const e2e::sTreeRow& row : smart)
        if (row.text == L"SMART Support")
            support = row.item;
    ASSERT_NE(support, nullptr);
    const RECT row = e2e::TreeRowOnScreen(remote, details, support);
    ASSERT_GT(row.bottom, row.top);
    const std::string pixels = e2e::ScreenPixels(row, dir + "/smart-support.ppm");
    // Text pixels of each colour over the row's back (its value is one
    // digit).
    const COLORREF good = RGB(0, 180, 0), bad = RGB(230, 0, 0);
    const std::vector<COLORREF> backs = {::GetSysColor(COLOR_WINDOW), ::GetSysColor(COLOR_BTNFACE)};
    EXPECT_GT(e2e::InkOf(pixels, good, backs).pixels, 5) << "see " << dir << "/smart-support.ppm";
    EXPECT_EQ(e2e::InkOf(pixels, bad, backs).pixels, 0) << "see " << dir << "/smart-support.ppm";
    kvtest::ScreenshotColours(program.Frame(), dir + "/hexeditor-smart.png");
    EXPECT_EQ(program.Log().find("Unable to retrieve S.M.A.R.T."), std::string::npos) << program.Log();

    // The program's title names the item the editor shows, as the tree
    // names it: the disk opened from the menu; the item let go while the
    // editor's "Open Disk" asks; the disk chosen there named again; the
    // devices in front take the title back.
    HWND frame = program.Frame();
    const std::wstring disk = program.Rows().front().second;
    const std::wstring named = disk + L" - Quorvex HEX Editor";
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Text(frame) == named; })) << e2e::Narrow(Text(frame));
    HWND editor = e2e::Descendant(frame, L"KorvelisHexEditor");
    ASSERT_NE(editor, nullptr);
    HWND bar = BarWithButton(remote, editor, L"Open Disk");
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(e2e::ClickButton(remote, bar, L"Open Disk"));
    HWND open = program.WaitWindow(L"Open Disk");
    ASSERT_NE(open, nullptr) << program.Log();
    EXPECT_EQ(Text(frame), L"Quorvex Korvelis 1.4.005");
    HWND devices = ::GetDlgItem(open, IDC_OPEN_DISK_DEVICES);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ::SendMessageW(devices, LVM_GETITEMCOUNT, 0, 0) > 0; }));
    e2e::Press(devices, VK_HOME);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowEnabled(::GetDlgItem(open, IDOK)) != FALSE; }));
    kvtest::ScreenshotColours(open, dir + "/open-disk.png");
    ASSERT_TRUE(kvtest::ClickDialogButton(open, L"Open"));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Text(frame) == named; })) << e2e::Narrow(Text(frame));
    ASSERT_TRUE(program.Menu({L"Tools", L"Korvelis"}));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Text(frame) == L"Quorvex Korvelis 1.4.005"; }))
        << e2e::Narrow(Text(frame));
    EXPECT_TRUE(program.Exit()) << program.Log();
}
