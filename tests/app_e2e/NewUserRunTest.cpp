// What a new user meets in the built program, driven as a user drives it:
// the disk bar's caption while the disk is selected, "Save Log As..."
// before the log was ever shown, the hex editor as a window of the frame
// (the Window menu's entry, "My Computer", "Korvelis", "Close Window", its data
// inspector inside the frame and above it), the disk image of a selected partition, the
// processing dialog's texts and details, the question before exit with
// scan results not saved, and the tree of "My Computer" following a drive
// opened from its list. Screenshots of each window are kept in the
// scratch folder.
#include "tests/app_e2e/ExplorerTree.h"
#include "tests/app_e2e/ProgramMenus.h"
#include "tests/app_e2e/RunningProgram.h"
#include "tests/app_e2e/ScreenPlaces.h"
#include "ui/commands/CommandsResource.h"
#include "ui/commands/ImageDlgResource.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace e2e;

namespace {

// The windows of a class below a parent, at any depth, shown or not.
std::vector<HWND> AllOfClass(HWND parent, const wchar_t* className)
{
    struct Search {
        const wchar_t* className;
        std::vector<HWND> found;
    } search{className, {}};
    ::EnumChildWindows(
        parent,
        [](HWND wnd, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            if (HasClass(wnd, s->className))
                s->found.push_back(wnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The labels of the first disk bar: its caption ("Device: ...") and its
// details line.
std::vector<HWND> BarLabels(HWND frame)
{
    for (HWND bar : AllOfClass(frame, L"GUI_DeviceLayout"))
        if (::IsWindowVisible(bar)) {
            std::vector<HWND> labels;
            for (HWND label : AllOfClass(bar, L"KorvelisLabel"))
                if (::IsWindowVisible(label))
                    labels.push_back(label);
            return labels;
        }
    return {};
}

// A few letters' worth of ink: the caption ("Device: 80h") and the details
// ("Hard Disk", "[64.0 MB]") hold far more; a label edge or a stray pixel less.
constexpr int kLabelInk = 20;

// Both labels of the bar show their text.
bool LabelsDrawn(HWND frame, const std::string& shotStart)
{
    const std::vector<HWND> labels = BarLabels(frame);
    if (labels.size() != 2)
        return false;
    for (size_t i = 0; i < labels.size(); ++i)
        if (WindowInk(labels[i], ::GetSysColor(COLOR_BTNTEXT), shotStart + std::to_string(i) + ".ppm") < kLabelInk)
            return false;
    return true;
}

// What the labels showed last: their count, places and ink, for a
// failure's message (with a picture of the whole frame beside it).
std::string LabelsSeen(HWND frame, const std::string& shotStart)
{
    const std::vector<HWND> labels = BarLabels(frame);
    std::string seen = std::to_string(labels.size()) + " label(s)";
    for (size_t i = 0; i < labels.size(); ++i) {
        RECT r{};
        ::GetWindowRect(labels[i], &r);
        seen += "; #" + std::to_string(i) + " at " + std::to_string(r.left) + "," + std::to_string(r.top) + "-" +
                std::to_string(r.right) + "," + std::to_string(r.bottom) + ", " +
                std::to_string(WindowInk(labels[i], ::GetSysColor(COLOR_BTNTEXT), shotStart + std::to_string(i) + ".ppm")) +
                " pixels of ink";
        // The screenshot is of the screen: another window over the label
        // shows instead of it.
        const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        HWND atCentre = ::WindowFromPoint(centre);
        if (atCentre != labels[i]) {
            wchar_t cls[64] = L"";
            ::GetClassNameW(atCentre, cls, 64);
            seen += " under a window of class " + Narrow(cls);
        }
    }
    if (kvtest::ScreenshotColours(frame, shotStart + "-frame.png") < 0)
        seen += "; no screenshot could be taken " + kvtest::DiskFull(shotStart.substr(0, shotStart.rfind('/')));
    return seen;
}

std::vector<std::wstring> ListRows(const RemoteBuffer& remote, HWND list)
{
    std::vector<std::wstring> rows;
    const int n = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int r = 0; r < n; ++r)
        rows.push_back(remote.ListItemText(list, r, 2));
    return rows;
}

// An item of the frame's main menu by its texts.
bool Menu(const RunningProgram& program, const std::vector<std::wstring>& path)
{
    return PickMainMenu(KORVELIS_EXE, program.Remote(), program.ProcessId(), program.Frame(), path);
}

// The Window menu, as the frame builds it while "My Computer" and the hex
// editor are open, and the text picked in it.
bool WindowMenu(const RunningProgram& program, const std::wstring& text)
{
    const MenuLayout layout = {L"1. My Computer", L"2. HEX Editor", L"", L"Close Window", L"Close All Windows"};
    HWND menu = OpenMainMenu(program.Remote(), program.ProcessId(), program.Frame(), L"Window");
    return menu && PickInMenu(menu, layout, text);
}

// The hex editor's "View" menu on its tool bar.
const MenuLayout kHexViewMenu = {L"Show Data Inspector", L"Show Info Pane", L"Show Status Pane", L"",
                                 L"Hexadecimal Offset", L"Text Size"};

} // namespace

TEST(NewUserRun, OverTheDemoDisk)
{
    const std::string dir =
        ScratchWith("new-user", {"demo-disk.img", "demo.map"}, "[messages]\\r\\nmsg_log_save=512\\r\\n");
    ASSERT_FALSE(dir.empty());
    RunningProgram program;
    ASSERT_TRUE(program.Start(dir, dir + "/demo.map")) << program.Log();
    HWND frame = program.Frame();

    // Alt+T opens the Tools menu: a picture of it (its items whole, the
    // ones without an action greyed), then Escape.
    ::PostMessageW(frame, WM_SYSCHAR, L't', 1 << 29);
    HWND menu = nullptr;
    EXPECT_TRUE(kvtest::WaitUntil([&] { return (menu = kvtest::FindWindowNow(L"#32768", L"", program.ProcessId())) != nullptr; },
                                  30000));
    if (menu) {
        ::Sleep(300);
        EXPECT_GT(kvtest::ScreenshotColours(menu, dir + "/tools-menu.png"), 1);
        ::PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindowVisible(menu); }));
    }

    // The disk bar's caption and details: drawn before the disk is chosen,
    // while it is selected in the tree and when its bar is clicked.
    EXPECT_TRUE(kvtest::WaitUntil([&] { return LabelsDrawn(frame, dir + "/bar-label-start"); }))
        << LabelsSeen(frame, dir + "/bar-label-start");
    // The bar painted again in part (as when a window over it goes away):
    // its labels are painted again over it.
    for (HWND bar : AllOfClass(frame, L"GUI_DeviceLayout"))
        if (::IsWindowVisible(bar)) {
            // Painted at once (the flags ask the program's thread to paint
            // before the call returns), so the check sees the result.
            const RECT lower{0, 30, 200, 56};
            ::RedrawWindow(bar, &lower, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            ::RedrawWindow(bar, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            EXPECT_TRUE(kvtest::WaitUntil([&] { return LabelsDrawn(frame, dir + "/bar-label-repainted"); }))
                << LabelsSeen(frame, dir + "/bar-label-repainted");
            break;
        }
    ASSERT_TRUE(program.SelectDisk()) << program.RowTexts();
    EXPECT_TRUE(kvtest::WaitUntil([&] { return LabelsDrawn(frame, dir + "/bar-label-selected"); }))
        << LabelsSeen(frame, dir + "/bar-label-selected");
    for (HWND bar : AllOfClass(frame, L"GUI_DeviceLayout"))
        if (::IsWindowVisible(bar)) {
            ClickAt(bar, 8, 8);
            ::Sleep(300);
            EXPECT_TRUE(kvtest::WaitUntil([&] { return LabelsDrawn(frame, dir + "/bar-label-clicked"); }))
                << LabelsSeen(frame, dir + "/bar-label-clicked");
            kvtest::ScreenshotColours(bar, dir + "/bar-selected.png");
            break;
        }

    // File > "Save Log As..." before the log window was ever opened: the
    // whole run lands in the file.
    ASSERT_TRUE(Menu(program, {L"File", L"Save Log As..."}));
    HWND save = kvtest::WaitForWindow(L"#32770", L"Save Application Log File", kvtest::kWindowTimeoutMs,
                                      program.ProcessId());
    ASSERT_NE(save, nullptr);
    const std::string saved = dir + "/saved.log";
    ASSERT_TRUE(RunningProgram::AnswerFileDialog(save, saved));
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        const std::string text = kvtest::ReadFileBytes(saved);
        const size_t head = text.find("APPLICATION SESSION LOG");
        return head != std::string::npos && head <= 3 && text.find("Ready") != std::string::npos;
    })) << kvtest::ReadFileBytes(saved).substr(0, 400);

    // The hex editor over the disk, with its data inspector whole on the
    // screen's work area.
    HWND view = Descendant(frame, L"KorvelisDeviceView");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(Menu(program, {L"Tools", L"Hex Editor"}));
    HWND editor = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        editor = Descendant(frame, L"KorvelisHexEditor");
        return editor != nullptr;
    }));
    // Its data inspector shows with it (shown at start). The tool bar's
    // "View" menu, "Show Data Inspector" hides it and shows it again; taken
    // again while the editor, still busy opening the disk, let the item go.
    HWND editorBar = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        for (HWND bar : AllOfClass(editor, TOOLBARCLASSNAMEW))
            if (ButtonWithText(program.Remote(), bar, L"View") >= 0)
                editorBar = bar;
        return editorBar != nullptr;
    }));
    HWND inspector = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            inspector = kvtest::FindWindowNow(L"#32770", L"Data Inspector", program.ProcessId());
            return inspector && ::IsWindowVisible(inspector);
        },
        15000));
    auto showInspector = [&](bool shown) {
        for (int attempt = 0; attempt < 8; ++attempt) {
            if (!ClickButton(program.Remote(), editorBar, L"View"))
                return false;
            HWND viewMenu = WaitMenuWindow(program.ProcessId(), nullptr, 15000);
            if (!viewMenu)
                continue;
            ::Sleep(300);
            if (!PickInMenu(viewMenu, kHexViewMenu, L"Show Data Inspector"))
                return false;
            if (kvtest::WaitUntil([&] { return (::IsWindowVisible(inspector) != FALSE) == shown; }, 5000))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(showInspector(false));
    ::Sleep(500); // the editor painted where the inspector was
    RECT placed{};
    ::GetWindowRect(inspector, &placed);
    const std::string behind = ScreenPixels(placed, dir + "/behind-inspector.ppm");
    ASSERT_TRUE(showInspector(true));
    ::Sleep(500); // painted
    EXPECT_GT(kvtest::ScreenshotColours(inspector, dir + "/data-inspector.png"), 2);
    kvtest::ScreenshotColours(::GetDesktopWindow(), dir + "/screen-with-inspector.png");
    // Whole on the screen's work area and inside the program's window,
    // which owns it: it stays above that window, also once the window is
    // brought to the front as a click on it does, and the screen shows it
    // there, not the editor behind it.
    RECT work{}, frameRect{};
    ASSERT_TRUE(::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    ::GetWindowRect(frame, &frameRect);
    ::GetWindowRect(inspector, &placed);
    EXPECT_TRUE(Holds(work, placed)) << RectText(placed) << " work area " << RectText(work);
    EXPECT_TRUE(Holds(frameRect, placed)) << RectText(placed) << " frame " << RectText(frameRect);
    EXPECT_EQ(::GetWindow(inspector, GW_OWNER), frame);
    EXPECT_EQ(TopWindowAt(program.ProcessId(), placed), inspector);
    ::SetForegroundWindow(frame);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ::GetForegroundWindow() == frame; }));
    EXPECT_EQ(TopWindowAt(program.ProcessId(), placed), inspector);
    EXPECT_TRUE(::IsWindowVisible(inspector));
    ::Sleep(500);
    EXPECT_NE(ScreenPixels(placed, dir + "/inspector.ppm"), behind) << "see " << dir << "/inspector.ppm";
    EXPECT_GT(kvtest::ScreenshotColours(frame, dir + "/hex-editor.png"), 1);

    // View > "My Computer" puts its explorer in front of the editor, Tools >
    // "Korvelis" the devices; the editor stays open behind them and the
    // Window menu's "HEX Editor" brings it back.
    ASSERT_TRUE(Menu(program, {L"View", L"My Computer"}));
    const std::wstring myComputer = L"My Computer";
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        HWND explorer = Descendant(frame, L"KorvelisExplorerWindow", nullptr, &myComputer);
        return !::IsWindowVisible(editor) && explorer && ::IsWindowVisible(explorer);
    }));
    ::Sleep(500); // painted
    EXPECT_GT(kvtest::ScreenshotColours(frame, dir + "/my-computer.png"), 1);
    ASSERT_TRUE(Menu(program, {L"Tools", L"Korvelis"}));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindowVisible(editor) && ::IsWindowVisible(view); }));
    ASSERT_TRUE(WindowMenu(program, L"2. HEX Editor"));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowVisible(editor); }));
    // Window > "Close Window": the editor and its inspector go, the devices show.
    ASSERT_TRUE(WindowMenu(program, L"Close Window"));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(editor) && !::IsWindow(inspector); }));
    EXPECT_TRUE(::IsWindowVisible(view));

    // Tools > Disk Image > "Create..." with a partition selected: its image.
    HTREEITEM partition = nullptr;
    const auto rows = program.Rows();
    for (const auto& row : rows)
        if (!partition && row.second.find(L"Primary FAT16") != std::wstring::npos &&
            program.ParentOf(row.first) == rows.front().first)
            partition = row.first;
    ASSERT_NE(partition, nullptr) << program.RowTexts();
    ASSERT_TRUE(program.SelectItem(partition));
    ASSERT_TRUE(Menu(program, {L"Tools", L"Disk Image", L"Create..."}));
    HWND image = program.WaitWindow(L"Create Disk Image");
    ASSERT_NE(image, nullptr) << program.Log();
    EXPECT_NE(::GetDlgItem(image, IDC_DI_DISK), nullptr) << "a box instead of the dialog: " << program.Log();
    EXPECT_EQ(program.Log().find("Invalid Disk Image context"), std::string::npos);
    kvtest::ScreenshotColours(image, dir + "/image-of-partition.png");
    ASSERT_TRUE(kvtest::ClickDialogButton(image, L"Cancel"));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(image); }));

    EXPECT_TRUE(program.Exit()) << program.Log();
}

// A device scan over the disk whose partition was deleted, "My Computer"
// opened before it: its processing dialog's times, texts and details; the
// finding once under the disk in both trees, also after a second scan
// that finds it again (the devices tree selects it each time); then Exit asks before the results are lost, keeps
// the program on Cancel and saves the session on Yes.
TEST(NewUserRun, AScanItsDetailsAndTheQuestionBeforeExit)
{
    const std::string dir = ScratchWith("new-user-scan", {"lost-disk.img", "lost.map"},
                                        "[general]\\r\\nclose_p=0\\r\\n[messages]\\r\\nmsg_sesssion=512\\r\\n");
    ASSERT_FALSE(dir.empty());
    RunningProgram program;
    ASSERT_TRUE(program.Start(dir, dir + "/lost.map")) << program.Log();
    // "My Computer" opened first, its tree built; then the devices again.
    sExplorer explorer;
    ASSERT_TRUE(OpenMyComputer(program, explorer)) << program.Log();
    ASSERT_TRUE(Menu(program, {L"Tools", L"Korvelis"}));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowVisible(program.Tree()) != FALSE; }));
    // The device view's menu on the disk's free space.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return program.Rows().size() >= 2; })) << program.RowTexts();
    const std::wstring disk = program.Rows().front().second;
    ASSERT_TRUE(program.SelectItem(program.Rows()[1].first)) << program.RowTexts();
    ::PostMessageW(program.Tree(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(program.Tree()), -1);
    HWND viewMenu = WaitMenuWindow(program.ProcessId());
    ASSERT_NE(viewMenu, nullptr);
    ASSERT_TRUE(PickInMenu(viewMenu, kFreeSpaceMenu, L"Scan for Deleted Partitions"));
    HWND scan = program.WaitWindow(L"Disk Scan of ");
    ASSERT_NE(scan, nullptr);
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(scan, IDC_HELP_BUTTON))) << "no help file ships";
    // Opened on the free space, the scan covers that space: no area radios,
    // the disk bar with the range shown and fixed.
    for (int radio : {IDC_SD_ENTIRE, IDC_SD_UNALLOCATED, IDC_SD_AREA})
        EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(scan, radio))) << radio;
    HWND selector = Descendant(scan, L"GUI_DeviceAreaSelector");
    ASSERT_NE(selector, nullptr);
    EXPECT_TRUE(::IsWindowVisible(selector));
    const std::vector<HWND> range = AllOfClass(selector, L"Edit");
    ASSERT_EQ(range.size(), 2u);
    for (HWND edit : range) {
        EXPECT_FALSE(kvtest::WindowText(edit).empty());
        EXPECT_FALSE(::IsWindowEnabled(edit));
    }
    ::Sleep(300); // painted
    EXPECT_GT(kvtest::ScreenshotColours(scan, dir + "/scan-free-space.png"), 2);
    ASSERT_TRUE(kvtest::ClickDialogButton(scan, L"Scan"));
    // While it runs the elapsed time shows.
    std::wstring elapsed;
    HWND processing = nullptr;
    kvtest::WaitUntil([&] {
        if (!processing || !::IsWindow(processing))
            processing = TopWindowNow(program.ProcessId(), L"Processing");
        if (!processing)
            return false;
        const std::wstring now = ItemText(processing, IDC_PROC_TIME_ELAPSED);
        if (now.rfind(L"Time Elapsed: ", 0) == 0 && now.size() > 14)
            elapsed = now;
        return kvtest::WindowText(processing) == L"Processing completed";
    });
    ASSERT_NE(processing, nullptr);
    ASSERT_EQ(kvtest::WindowText(processing), L"Processing completed");
    EXPECT_FALSE(elapsed.empty()) << "no elapsed time was shown while the scan ran";
    // The closing text on one line; the details hold the run's messages.
    const std::wstring title = ItemText(processing, IDC_PROC_TITLE);
    for (wchar_t c : title)
        EXPECT_GE(c, L' ') << Narrow(title);
    ASSERT_TRUE(kvtest::ClickDialogButton(processing, L"Details >>"));
    HWND events = nullptr;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        for (HWND list : AllOfClass(processing, WC_LISTVIEWW))
            if (kvtest::WindowText(list) == L"Events" && ::IsWindowVisible(list))
                events = list;
        return events != nullptr;
    }));
    ASSERT_NE(events, nullptr);
    const std::vector<std::wstring> rows = ListRows(program.Remote(), events);
    EXPECT_GE(rows.size(), 2u);
    std::string shown;
    for (const std::wstring& row : rows) {
        shown += Narrow(row) + "; ";
        for (wchar_t c : row)
            EXPECT_GE(c, L' ') << Narrow(row);
    }
    EXPECT_NE(shown.find("completed"), std::string::npos) << shown;
    EXPECT_GT(kvtest::ScreenshotColours(processing, dir + "/processing-details.png"), 1);
    RunningProgram::CloseProcessing(processing);

    // The finding reaches both trees as it reaches the lists: once, under
    // the disk, in "My Computer" (which the finished scan shows) and in the
    // devices tree; again so after a second, Advanced scan from the free
    // space, which finds it too.
    const std::vector<std::wstring> underTheDisk = {disk};
    const RemoteBuffer& remote = program.Remote();
    for (const wchar_t* type : {L"", L"Advanced (Highly efficient, very slow)"}) {
        SCOPED_TRACE(Narrow(type));
        if (*type) {
            ASSERT_TRUE(Menu(program, {L"Tools", L"Korvelis"}));
            ASSERT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowVisible(program.Tree()) != FALSE; }));
            ASSERT_TRUE(program.SelectItem(program.Rows()[1].first)) << program.RowTexts();
            ASSERT_TRUE(program.TreeMenu(kFreeSpaceMenu, L"Scan for Deleted Partitions"));
            HWND again = program.WaitWindow(L"Disk Scan of ");
            ASSERT_NE(again, nullptr);
            ASSERT_TRUE(kvtest::ClickDialogButton(again, type));
            ASSERT_TRUE(kvtest::ClickDialogButton(again, L"Scan"));
            ASSERT_TRUE(program.FinishProcessing()) << program.Log();
        }
        EXPECT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowVisible(explorer.window) != FALSE; }));
        std::vector<std::wstring> parents;
        EXPECT_TRUE(kvtest::WaitUntil([&] {
            return (parents = ParentsOf(remote, explorer.tree, L"LOSTFAT32")) == underTheDisk;
        })) << JoinedLabels(parents) << "\n" << TreeTexts(remote, explorer.tree);
        ::Sleep(500); // painted
        kvtest::ScreenshotColours(program.Frame(), dir + "/my-computer-found" + (*type ? "-again" : "") + ".png");
        ASSERT_TRUE(Menu(program, {L"Tools", L"Korvelis"}));
        EXPECT_TRUE(kvtest::WaitUntil([&] {
            return (parents = ParentsOf(remote, program.Tree(), L"LOSTFAT32")) == underTheDisk;
        })) << JoinedLabels(parents) << "\n" << program.RowTexts();
        // The scan's finding is selected, also when an earlier scan's row
        // shows it: the bar shows it over the free space.
        EXPECT_NE(remote.TreeItemText(program.Tree(), Caret(program.Tree())).find(L"LOSTFAT32"), std::wstring::npos)
            << Narrow(remote.TreeItemText(program.Tree(), Caret(program.Tree())));
        ::Sleep(500);
        kvtest::ScreenshotColours(program.Frame(), dir + "/devices-found" + (*type ? "-again" : "") + ".png");
    }

    // Exit: asked; Cancel keeps the program.
    ASSERT_TRUE(Menu(program, {L"File", L"Exit"}));
    ASSERT_TRUE(program.Answer(L"Exit", L"Cancel")) << program.Log();
    ::Sleep(500);
    EXPECT_TRUE(::IsWindow(program.Frame()));
    // Exit again, Yes: the session is saved where the user says, then the
    // program ends.
    ASSERT_TRUE(Menu(program, {L"File", L"Exit"}));
    ASSERT_TRUE(program.Answer(L"Exit", L"Yes")) << program.Log();
    HWND saveAs = kvtest::WaitForWindow(L"#32770", L"Save Quorvex Korvelis Session file", kvtest::kWindowTimeoutMs,
                                        program.ProcessId());
    ASSERT_NE(saveAs, nullptr) << program.Log();
    const std::string session = dir + "/on-exit.rvx";
    ASSERT_TRUE(RunningProgram::AnswerFileDialog(saveAs, session));
    // The save runs in a processing dialog that stays (close_p=0): closed.
    program.CloseNextProcessing(nullptr);
    EXPECT_TRUE(program.Ended()) << program.Log();
    std::string path;
    EXPECT_EQ(kvtest::RunTool("crudini --get " + kvtest::ShellQuote(session) + " session path_log", &path), 0)
        << kvtest::ReadFileBytes(session).substr(0, 400);
}


// "My Computer": the user opens K: from the list of drives with a
// double-click and has it read (a quick scan) as the program offers, goes back to the drives
// and opens L: the same way: the list shows L:'s entries and the tree's
// selection is L:. A click on L: then leaves K:'s open folders open. The
// drives' list and the entries' list open their menus for the menu key
// and Shift+F10 alike; every caption of "Scan Logical Drive" shows whole.
TEST(NewUserRun, TheTreeFollowsADriveOpenedFromTheList)
{
    const std::string dir = ScratchWith("new-user-tree", {"demo-disk.img", "demo.map"}, "[general]\\r\\nclose_p=0\\r\\n");
    ASSERT_FALSE(dir.empty());
    RunningProgram program;
    ASSERT_TRUE(program.Start(dir, dir + "/demo.map")) << program.Log();
    const RemoteBuffer& remote = program.Remote();
    sExplorer explorer;
    ASSERT_TRUE(OpenMyComputer(program, explorer)) << program.Log();
    // The list of drives opens a drive's context menu from the keyboard,
    // with the menu key and Shift+F10 alike (its row clicked first).
    HWND drives = nullptr;
    int driveRow = -1;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        drives = ShownList(explorer.window);
        return drives && (driveRow = RowWithText(remote, drives, L"DEMO-FAT16 (K:)")) >= 0;
    })) << RowsOf(remote, drives);
    ASSERT_TRUE(ClickListRow(program, drives, driveRow));
    EXPECT_TRUE(MenuKeysOpenItsMenu(program.ProcessId(), program.Frame(), drives, dir + "/menu-drives.png"));
    // K: opened from the drives' list: its scan offered first. Every
    // caption of the "Scan Logical Drive" dialog shows whole, with its
    // "Low Level Scan" choice taken and left again.
    auto openDrive = [&](const std::wstring& name, const std::function<void(HWND)>& inDialog = nullptr) {
        return ScanDriveFromList(program, explorer, name, dir + "/scan-drive.png", inDialog);
    };
    ASSERT_TRUE(openDrive(L"DEMO-FAT16 (K:)", [&](HWND scan) {
        const std::wstring low = L"Scan selected drive(s) for deleted Files by its templates (signature) and deleted "
                                 L"partitions that may exist in Logical Drive area.";
        ASSERT_TRUE(kvtest::ClickDialogButton(scan, low));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return ::SendMessageW(kvtest::FindButton(scan, low), BM_GETCHECK, 0, 0) == BST_CHECKED; }));
        ::Sleep(300); // painted
        kvtest::ScreenshotColours(scan, dir + "/scan-drive-low.png");
        EXPECT_TRUE(CaptionsShowWhole(scan, dir + "/scan-drive-caption-"));
        const std::wstring quick = L"Scan selected drive(s) for deleted Files and Folders that can be recovered. "
                                   L"Files also can be organized in separate Document View by their extensions, "
                                   L"File Types or Associated Applications.";
        ASSERT_TRUE(kvtest::ClickDialogButton(scan, quick));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return ::SendMessageW(kvtest::FindButton(scan, quick), BM_GETCHECK, 0, 0) == BST_CHECKED; }));
    })) << program.Log();
    EXPECT_TRUE(kvtest::WaitUntil([&] { return CaretText(remote, explorer.tree) == L"DEMO-FAT16 (K:)"; }))
        << Narrow(CaretText(remote, explorer.tree));
    // "My Computer" clicked in the tree: the drives again; L: opened there
    // the same way.
    HTREEITEM top = WaitTreeItem(remote, explorer.tree, L"My Computer");
    ASSERT_TRUE(top && ClickTreeItem(remote, explorer.tree, top));
    ASSERT_TRUE(openDrive(L"DEMO-FAT32 (L:)")) << program.Log();
    // The list shows the drive's folder (and "..." up to the drives), and
    // the tree's selection is that drive.
    HWND list = nullptr;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        list = ShownList(explorer.window);
        return list && e2e::HasClass(list, L"KorvelisExplorerList") && RowWithText(remote, list, L"...") >= 0 &&
               RowWithText(remote, list, L"PHOTOS") >= 0;
    })) << RowsOf(remote, list);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return CaretText(remote, explorer.tree) == L"DEMO-FAT32 (L:)"; }))
        << Narrow(CaretText(remote, explorer.tree));
    ::Sleep(500); // painted
    kvtest::ScreenshotColours(program.Frame(), dir + "/tree-follows.png");
    // The drive's list of entries opens a folder's menu from the keyboard too.
    ASSERT_TRUE(ClickListRow(program, list, RowWithText(remote, list, L"PHOTOS")));
    EXPECT_TRUE(MenuKeysOpenItsMenu(program.ProcessId(), program.Frame(), list, dir + "/menu-entries.png"));

    // A click on a row folds no other branch away: with K:'s folders open
    // and one of them selected, a click on L: leaves them open, and L:'s
    // row stays under the mouse (a double-click lands on it).
    HTREEITEM k = WaitTreeItem(remote, explorer.tree, L"DEMO-FAT16 (K:)");
    HTREEITEM l = WaitTreeItem(remote, explorer.tree, L"DEMO-FAT32 (L:)");
    ASSERT_TRUE(k && l);
    ::SendMessageW(explorer.tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(k));
    auto folder = reinterpret_cast<HTREEITEM>(
        ::SendMessageW(explorer.tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(k)));
    ASSERT_NE(folder, nullptr) << TreeTexts(remote, explorer.tree);
    ASSERT_TRUE(ClickTreeItem(remote, explorer.tree, folder));
    RECT before{}, after{};
    ASSERT_TRUE(remote.TreeItemRect(explorer.tree, l, before));
    ASSERT_TRUE(ClickTreeItem(remote, explorer.tree, l));
    EXPECT_TRUE(::SendMessageW(explorer.tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(k), TVIS_EXPANDED) &
                TVIS_EXPANDED)
        << TreeTexts(remote, explorer.tree);
    ASSERT_TRUE(remote.TreeItemRect(explorer.tree, l, after));
    EXPECT_EQ(after.top, before.top);
    ::Sleep(300);
    kvtest::ScreenshotColours(program.Frame(), dir + "/tree-stays-open.png");
    EXPECT_TRUE(program.Exit()) << program.Log();
}
