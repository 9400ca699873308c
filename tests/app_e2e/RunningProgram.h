#pragma once
// One run of the built program from a scratch folder of its own, over the
// device map there: its frame, status bar and devices tree, the log, rows
// of the tree selected, menus picked by text, boxes answered, exit.
#include "app/CommandIds.h"
#include "tests/app_e2e/ProgramMenus.h"
#include "tests/app_e2e/ProgramStart.h"
#include "tests/app_e2e/RemoteWindows.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WindowDriver.h"
#include "ui/commands/CommandsResource.h"
#include "ui/commands/ImageDlgResource.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

namespace e2e {

inline std::string Narrow(const std::wstring& s)
{
    std::string out;
    for (wchar_t c : s)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

inline std::wstring Wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// The recovery dialog as the runs answer it: the destination the host
// folder out, original paths rebuilt ("Create original file(s) path"), no
// folder window afterwards (the test reads the folder itself), then
// "Recover".
inline bool AcceptRecoveryTo(HWND dialog, const std::string& out)
{
    const std::wstring destination = Wide(kvtest::NativePath(out));
    ::SendMessageW(::GetDlgItem(dialog, IDC_RD_DEST_PATH), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(destination.c_str()));
    const std::wstring pathText = L"Create original file(s) path";
    HWND pathCreate = kvtest::FindButton(dialog, pathText);
    if (::SendMessageW(pathCreate, BM_GETCHECK, 0, 0) != BST_CHECKED && !kvtest::ClickDialogButton(dialog, pathText))
        return false;
    if (!kvtest::WaitUntil([&] { return ::SendMessageW(pathCreate, BM_GETCHECK, 0, 0) == BST_CHECKED; }))
        return false;
    const std::wstring browseText = L"Browse destination folder, after recovery completes";
    HWND browse = kvtest::FindButton(dialog, browseText);
    if (browse && ::SendMessageW(browse, BM_GETCHECK, 0, 0) == BST_CHECKED &&
        !kvtest::ClickDialogButton(dialog, browseText))
        return false;
    if (!kvtest::WaitUntil([&] { return ::SendMessageW(browse, BM_GETCHECK, 0, 0) != BST_CHECKED; }))
        return false;
    return kvtest::ClickDialogButton(dialog, L"Recover");
}

// A property sheet closed as a user closes it: its "Cancel", or "OK" when
// the sheet offers no Cancel.
inline bool CancelSheet(HWND sheet)
{
    return kvtest::ClickDialogButton(sheet, kvtest::FindButton(sheet, L"Cancel") ? L"Cancel" : L"OK");
}

// A screenshot of the window, painted and above the others on the shared
// display; a window just shown may need a moment. Fails the test when the
// picture is one colour.
inline void Screenshot(HWND wnd, const std::string& path)
{
    int colours = 0;
    for (int attempt = 0; attempt < 10 && colours <= 1; ++attempt) {
        ::SetWindowPos(wnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        ::RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        ::Sleep(400);
        colours = kvtest::ScreenshotColours(wnd, path);
    }
    ::SetWindowPos(wnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_GT(colours, 1) << path;
}

// The device view's menu on free space of a disk with a table, as the
// view builds it.
inline const MenuLayout kFreeSpaceMenu = {L"New Partition...", L"Scan for Deleted Partitions", L"", L"Properties"};

// The text of a dialog's control, read as a user sees it.
inline std::wstring ItemText(HWND dialog, int id)
{
    return kvtest::WindowText(::GetDlgItem(dialog, id));
}

class RunningProgram {
public:
    RunningProgram() = default;
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    ~RunningProgram() { Kill(); }

    // Starts the program in dir over the map there; true once its log says
    // "Ready" and the devices tree is there.
    bool Start(const std::string& dir, const std::string& map)
    {
        m_dir = dir;
        m_readyBefore = Count(Log(), "\t OK\tReady\r\n");
        if (!StartProgram(dir, kvtest::NativePath(map), m_pi))
            return false;
        m_remote = std::make_unique<RemoteBuffer>(m_pi.hProcess);
        m_frame = WaitForFrame(m_pi.dwProcessId);
        if (!m_frame || !m_remote->Valid())
            return false;
        if (!kvtest::WaitUntil([&] { return Count(Log(), "\t OK\tReady\r\n") > m_readyBefore; }))
            return false;
        m_status = ::GetDlgItem(m_frame, 59393);
        m_tree = Descendant(m_frame, WC_TREEVIEWW, L"KorvelisDevicesTree");
        return m_status && m_tree;
    }

    // An item of the main menu picked by its texts ({"File", "Exit"}).
    bool Menu(const std::vector<std::wstring>& path) const
    {
        return PickMainMenu(KORVELIS_EXE, *m_remote, m_pi.dwProcessId, m_frame, path);
    }
    // The node menu of the devices tree's selected row, opened with the
    // menu key, and the text picked in it (the layout as the view builds it).
    bool TreeMenu(const MenuLayout& layout, const std::wstring& text) const
    {
        kvtest::ParkPointer();
        ::PostMessageW(m_tree, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_tree), -1);
        HWND menu = WaitMenuWindow(m_pi.dwProcessId);
        return menu && PickInMenu(menu, layout, text);
    }

    // The first disk's "Edit Partition Table...": the editor of its sector 0,
    // once it shows; null when it did not.
    HWND OpenDiskTableEditor()
    {
        if (!SelectDisk() || !TreeMenu({L"Edit Partition Table...", L"", L"Properties"}, L"Edit Partition Table..."))
            return nullptr;
        return WaitWindow(L"Partition Table, sector 0");
    }

    // File > "Exit"; true when the program ended with 0. With scan results
    // of the run not saved the program asks first: not saved.
    bool Exit()
    {
        if (!m_pi.hProcess || !Menu({L"File", L"Exit"}))
            return false;
        kvtest::WaitUntil([&] {
            if (::WaitForSingleObject(m_pi.hProcess, 0) == WAIT_OBJECT_0)
                return true;
            if (HWND box = kvtest::FindWindowNow(L"#32770", L"Exit", m_pi.dwProcessId))
                if (kvtest::FindButton(box, L"No"))
                    kvtest::ClickDialogButton(box, L"No");
            return false;
        });
        return Ended();
    }
    // Waits for the program to end; true when it ended with 0.
    bool Ended()
    {
        if (!m_pi.hProcess)
            return false;
        const bool ended = ::WaitForSingleObject(m_pi.hProcess, kvtest::kWindowTimeoutMs) == WAIT_OBJECT_0;
        DWORD code = 1;
        ::GetExitCodeProcess(m_pi.hProcess, &code);
        Kill();
        return ended && code == 0;
    }

    std::string Log() const { return kvtest::ReadFileBytes(m_dir + "/applog.txt"); }
    HWND Frame() const { return m_frame; }
    HWND Tree() const { return m_tree; }
    DWORD ProcessId() const { return m_pi.dwProcessId; }
    const RemoteBuffer& Remote() const { return *m_remote; }
    std::wstring StatusText() const { return m_remote->StatusText(m_status, 0); }

    // A main-menu command posted as the menu sends it, for a run that needs
    // it to land right behind a key in the frame's queue (a menu pick takes
    // several round trips); everything else picks the menu by its text.
    void Command(UINT id) const { ::PostMessageW(m_frame, WM_COMMAND, id, 0); }

    // A visible top-level window of the program whose caption starts so.
    HWND WaitWindow(const std::wstring& captionStart) const
    {
        return WaitForTopWindow(m_pi.dwProcessId, captionStart);
    }

    // The texts of the program's message box with this caption, once it
    // shows, one line each (its buttons too); a screenshot of it is taken
    // when a path is given.
    std::wstring BoxText(const std::wstring& caption, const std::string& screenshot = {}) const
    {
        HWND box = kvtest::WaitForWindow(L"#32770", caption, kvtest::kWindowTimeoutMs, m_pi.dwProcessId);
        std::wstring all;
        for (HWND c = box ? ::GetWindow(box, GW_CHILD) : nullptr; c; c = ::GetWindow(c, GW_HWNDNEXT))
            all += kvtest::WindowText(c) + L"\n";
        if (box && !screenshot.empty())
            e2e::Screenshot(box, screenshot);
        return all;
    }

    // Clicks the button of the program's message box that shows the text
    // ("Yes", "No", "Cancel", "OK") once a box with that caption shows; true
    // once the box is gone. False when none came or it has no such button
    // (a test failure names the buttons it has).
    bool Answer(const std::wstring& caption, const std::wstring& button) const
    {
        HWND box = kvtest::WaitForWindow(L"#32770", caption, kvtest::kWindowTimeoutMs, m_pi.dwProcessId);
        if (!box) {
            ADD_FAILURE() << "no box \"" << Narrow(caption) << "\" to answer \"" << Narrow(button) << "\"";
            return false;
        }
        if (!kvtest::ClickDialogButton(box, button))
            return false;
        return kvtest::WaitUntil([&] { return !::IsWindow(box); });
    }

    // Every row of the tree, expanded, top to bottom.
    std::vector<std::pair<HTREEITEM, std::wstring>> Rows() const
    {
        std::vector<std::pair<HTREEITEM, std::wstring>> rows;
        auto item = reinterpret_cast<HTREEITEM>(::SendMessageW(m_tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
        while (item) {
            ::SendMessageW(m_tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
            rows.emplace_back(item, m_remote->TreeItemText(m_tree, item));
            item = reinterpret_cast<HTREEITEM>(
                ::SendMessageW(m_tree, TVM_GETNEXTITEM, TVGN_NEXTVISIBLE, reinterpret_cast<LPARAM>(item)));
        }
        return rows;
    }
    // The rows, for a message.
    std::string RowTexts() const
    {
        std::string all;
        for (const auto& row : Rows())
            all += Narrow(row.second) + "; ";
        return all;
    }
    // Selects the first row whose label holds the text (the disk: the first
    // row); true once the tree's caret is on it.
    bool Select(const std::wstring& part)
    {
        HTREEITEM found = nullptr;
        if (!kvtest::WaitUntil([&] {
                for (const auto& row : Rows())
                    if (row.second.find(part) != std::wstring::npos) {
                        found = row.first;
                        return true;
                    }
                return false;
            }))
            return false;
        return SelectItem(found);
    }
    // Selects a row of the tree; true once the tree's caret is on it and the
    // frame has taken it: its status pane shows the row (or at least changed).
    // While a worker holds the kernel the tree tells the frame a little later,
    // and a command sent before that would go to the row selected before.
    bool SelectItem(HTREEITEM item)
    {
        const std::wstring before = StatusText();
        const bool already =
            reinterpret_cast<HTREEITEM>(::SendMessageW(m_tree, TVM_GETNEXTITEM, TVGN_CARET, 0)) == item;
        ::SendMessageW(m_tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
        if (!kvtest::WaitUntil([&] {
                return reinterpret_cast<HTREEITEM>(::SendMessageW(m_tree, TVM_GETNEXTITEM, TVGN_CARET, 0)) == item;
            }))
            return false;
        if (already)
            return true;
        const std::wstring label = m_remote->TreeItemText(m_tree, item);
        return kvtest::WaitUntil([&] {
            const std::wstring now = StatusText();
            return now != before || (!label.empty() && now.find(label) != std::wstring::npos);
        });
    }
    // The row above a row of the tree; null for a top row.
    HTREEITEM ParentOf(HTREEITEM item) const
    {
        return reinterpret_cast<HTREEITEM>(
            ::SendMessageW(m_tree, TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(item)));
    }
    bool SelectDisk()
    {
        if (!kvtest::WaitUntil([&] { return !Rows().empty(); }))
            return false;
        return Select(Rows().front().second);
    }

    // Types a text into an edit box of the program as keys do: all of it
    // selected, then the characters.
    static void Type(HWND edit, const std::wstring& text)
    {
        ::SendMessageW(edit, EM_SETSEL, 0, -1);
        for (wchar_t c : text)
            ::PostMessageW(edit, WM_CHAR, c, 1);
    }

    // The path of a file dialog typed into its name box and confirmed with
    // the dialog's "Save" or "Open", whichever it shows.
    static bool AnswerFileDialog(HWND dialog, const std::string& linuxPath)
    {
        HWND name = ::GetDlgItem(dialog, 1152); // edt1
        if (!name) {
            HWND combo = ::GetDlgItem(dialog, 1148); // cmb13
            name = combo ? ::FindWindowExW(combo, nullptr, L"Edit", nullptr) : nullptr;
            if (!name)
                name = combo;
        }
        if (!name)
            return false;
        const std::wstring path = Wide(kvtest::NativePath(linuxPath));
        ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
        if (!kvtest::ClickDialogButton(dialog, kvtest::FindButton(dialog, L"Save") ? L"Save" : L"Open"))
            return false;
        return kvtest::WaitUntil([&] { return !::IsWindow(dialog); });
    }

    // Waits for the processing dialog to open, then to say its work ended
    // (the settings keep it open: close_p=0); null when it did not.
    HWND WaitProcessingCompleted() const
    {
        HWND dialog = nullptr;
        kvtest::WaitUntil([&] {
            if (!dialog || !::IsWindow(dialog))
                dialog = TopWindowNow(m_pi.dwProcessId, L"Processing");
            return dialog && kvtest::WindowText(dialog) == L"Processing completed";
        });
        return dialog && kvtest::WindowText(dialog) == L"Processing completed" ? dialog : nullptr;
    }
    // One look at the processing dialog's progress: the percentage it shows,
    // the bar above it (position and range), the counter's text and the
    // title line (read first: the dialog shows the progress before a
    // closing text).
    struct sProgressLook {
        std::wstring title;
        std::wstring percent;
        int position = 0, lower = 0, upper = 0;
        std::wstring counter;
        // The percentage the bar stands at ("%d%%", its share rounded up).
        std::wstring BarPercent() const
        {
            const long long range = static_cast<long long>(upper) - lower;
            const long long share = range > 0 ? (static_cast<long long>(position) * 100 + range - 1) / range : 0;
            return std::to_wstring(share) + L"%";
        }
    };
    // As WaitProcessingCompleted, looking at the progress meanwhile every few
    // milliseconds: each look the bar held still for is kept, the last one
    // once the work has ended (the texts stay readable, hidden).
    HWND WaitProcessingCompletedLooking(std::vector<sProgressLook>& looks) const
    {
        HWND dialog = nullptr;
        kvtest::WaitUntil([&] {
            if (!dialog || !::IsWindow(dialog))
                dialog = TopWindowNow(m_pi.dwProcessId, L"Processing");
            if (!dialog)
                return false;
            const bool ended = kvtest::WindowText(dialog) == L"Processing completed";
            HWND bar = ::GetDlgItem(dialog, IDC_PROC_PERCENT_BAR);
            sProgressLook look;
            look.title = kvtest::WindowText(::GetDlgItem(dialog, IDC_PROC_TITLE));
            look.position = static_cast<int>(::SendMessageW(bar, PBM_GETPOS, 0, 0));
            look.percent = kvtest::WindowText(::GetDlgItem(dialog, IDC_PROC_PERCENT));
            look.counter = kvtest::WindowText(::GetDlgItem(dialog, IDC_PROC_COUNTER));
            look.lower = static_cast<int>(::SendMessageW(bar, PBM_GETRANGE, TRUE, 0));
            look.upper = static_cast<int>(::SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
            if (::SendMessageW(bar, PBM_GETPOS, 0, 0) == look.position &&
                (looks.empty() || looks.back().percent != look.percent || looks.back().counter != look.counter ||
                 looks.back().position != look.position || looks.back().title != look.title))
                looks.push_back(look);
            if (!ended)
                ::Sleep(5);
            return ended;
        });
        return dialog && kvtest::WindowText(dialog) == L"Processing completed" ? dialog : nullptr;
    }
    // Every look's percentage is its bar's own.
    static ::testing::AssertionResult PercentFollowsBar(const std::vector<sProgressLook>& looks)
    {
        for (size_t i = 0; i < looks.size(); ++i) {
            const sProgressLook& look = looks[i];
            if (look.percent != look.BarPercent())
                return ::testing::AssertionFailure()
                       << "look " << i + 1 << " of " << looks.size() << ": \"" << Narrow(look.percent)
                       << "\" beside a bar at " << look.position << " of " << look.lower << ".." << look.upper << " ("
                       << Narrow(look.BarPercent()) << ")";
        }
        return ::testing::AssertionSuccess();
    }
    // The processing dialog opened after `previous` (which may be gone),
    // once it says its work ended; closed.
    void CloseNextProcessing(HWND previous) const
    {
        HWND dialog = nullptr;
        kvtest::WaitUntil([&] {
            HWND now = TopWindowNow(m_pi.dwProcessId, L"Processing");
            if (now && now != previous)
                dialog = now;
            return dialog && kvtest::WindowText(dialog) == L"Processing completed";
        });
        if (dialog)
            CloseProcessing(dialog);
    }

    // The processing dialog of a job just started waited for until it
    // completes, then closed.
    bool FinishProcessing() const
    {
        HWND processing = WaitProcessingCompleted();
        if (!processing)
            return false;
        CloseProcessing(processing);
        return true;
    }

    // Tools > Disk Image > "Create..." on the selected disk: a raw image
    // (no compression) written to imageFile (a Linux path), its run waited
    // for and its processing dialog closed.
    bool CreateRawImage(const std::string& imageFile)
    {
        if (!Menu({L"Tools", L"Disk Image", L"Create..."}))
            return false;
        HWND create = WaitWindow(L"Create Disk Image");
        if (!create)
            return false;
        const std::wstring path = Wide(kvtest::NativePath(imageFile));
        ::SendMessageW(::GetDlgItem(create, IDC_DI_PATH), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
        return kvtest::ClickDialogButton(create, L"None [Raw Data]") &&
               kvtest::WaitUntil([&] { return ::IsDlgButtonChecked(create, IDC_DI_RAW) == BST_CHECKED; }) &&
               kvtest::ClickDialogButton(create, L"Create") && FinishProcessing();
    }

    static void CloseProcessing(HWND dialog)
    {
        EXPECT_TRUE(kvtest::ClickDialogButton(dialog, L"Close"));
        EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(dialog); }));
    }

    // "Scan for Deleted Partitions" from the menu of the free space after
    // the disk (the disk's table is empty; the first disk, or the first
    // whose row holds the text given), with the scan dialog's defaults: the
    // run waited for and its processing dialog closed. The finished scan
    // shows "My Computer"; Tools > "Korvelis" shows the devices again, as
    // the runs that use this go on in the devices tree.
    bool FindDeletedPartitions(const std::wstring& disk = std::wstring())
    {
        size_t free = 0;
        if (!kvtest::WaitUntil([&] {
                const auto rows = Rows();
                for (size_t i = 0; i + 1 < rows.size() && !free; ++i)
                    if (rows[i].second.find(disk) != std::wstring::npos)
                        free = i + 1;
                return free != 0;
            }) ||
            !SelectItem(Rows()[free].first) || !TreeMenu(kFreeSpaceMenu, L"Scan for Deleted Partitions"))
            return false;
        HWND scan = WaitWindow(L"Disk Scan of ");
        if (!scan)
            return false;
        if (!kvtest::ClickDialogButton(scan, L"Scan"))
            return false;
        HWND processing = WaitProcessingCompleted();
        if (!processing)
            return false;
        CloseProcessing(processing);
        const std::wstring myComputer = L"My Computer";
        if (!kvtest::WaitUntil([&] {
                HWND explorer = Descendant(m_frame, L"KorvelisExplorerWindow", nullptr, &myComputer);
                return explorer && !::IsWindowVisible(m_tree);
            }))
            return false;
        return Menu({L"Tools", L"Korvelis"}) && kvtest::WaitUntil([&] { return ::IsWindowVisible(m_tree) != FALSE; });
    }

    // File > "Save Session As...": the session saved as the host file
    // `session`; true once the log says it was.
    bool SaveSession(const std::string& session)
    {
        if (!Menu({L"File", L"Save Session As..."}))
            return false;
        HWND save = kvtest::WaitForWindow(L"#32770", L"Save Quorvex Korvelis Session file", kvtest::kWindowTimeoutMs,
                                          ProcessId());
        if (!save || !AnswerFileDialog(save, session))
            return false;
        if (!kvtest::WaitUntil([&] {
                return Log().find("Application Session file has been saved successfully as '" +
                                  kvtest::NativePath(session) + "'.") != std::string::npos;
            }))
            return false;
        // Settings that keep processing dialogs open keep this one too: closed.
        if (HWND processing = TopWindowNow(m_pi.dwProcessId, L"Processing"))
            if (kvtest::WaitUntil([&] { return !::IsWindow(processing) ||
                                              kvtest::WindowText(processing) == L"Processing completed"; }) &&
                ::IsWindow(processing))
                CloseProcessing(processing);
        return true;
    }

    // File > Open > "Session...": its open dialog, once it shows. While a worker of
    // the program still holds the kernel (just after the start, say) the
    // frame cannot tell whether there are results to lose and asks first;
    // the run answers Yes as a user who wants the session would (and No to
    // saving results of the run first).
    HWND OpenSessionDialog() const
    {
        if (!Menu({L"File", L"Open", L"Session..."}))
            return nullptr;
        HWND open = nullptr;
        bool warned = false;
        kvtest::WaitUntil([&] {
            open = kvtest::FindWindowNow(L"#32770", L"Load Quorvex Korvelis Session file", m_pi.dwProcessId);
            if (open || warned)
                return open != nullptr;
            if (kvtest::FindWindowNow(L"#32770", L"Warning", m_pi.dwProcessId))
                warned = Answer(L"Warning", L"Yes");
            else if (kvtest::FindWindowNow(L"#32770", L"Open Session", m_pi.dwProcessId))
                warned = Answer(L"Open Session", L"No");
            return false;
        });
        return open;
    }

    // The recovery dialog a Recover opened: its destination set to the host
    // folder out (made here), original paths rebuilt, no folder window
    // afterwards, OK; the run starts.
    bool StartRecoveryTo(const std::string& out) const
    {
        if (kvtest::RunTool("mkdir -p " + kvtest::ShellQuote(out)) != 0)
            return false;
        HWND dialog = WaitWindow(L"Files and Folders Recovery - ");
        return dialog && AcceptRecoveryTo(dialog, out);
    }
    // As StartRecoveryTo, and the run's processing dialog closed.
    bool AnswerRecoveryTo(const std::string& out)
    {
        if (!StartRecoveryTo(out))
            return false;
        HWND processing = WaitProcessingCompleted();
        if (!processing)
            return false;
        CloseProcessing(processing);
        return true;
    }

    // The search dialog, once it shows: the mask typed into its mask box,
    // then "Search Now".
    bool SearchFor(const std::wstring& maskText) const
    {
        HWND search = WaitWindow(L"Search for Files and Folders");
        HWND combo = search ? ::GetDlgItem(search, IDC_SRC_MASK) : nullptr;
        HWND mask = combo ? ::FindWindowExW(combo, nullptr, L"Edit", nullptr) : nullptr;
        if (!mask)
            return false;
        Type(mask, maskText);
        return kvtest::WaitUntil([&] { return kvtest::WindowText(mask) == maskText; }) &&
               kvtest::ClickDialogButton(search, L"Search Now");
    }

    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

private:
    void Kill()
    {
        m_remote.reset();
        if (!m_pi.hProcess)
            return;
        if (::WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT)
            ::TerminateProcess(m_pi.hProcess, 99);
        ::CloseHandle(m_pi.hThread);
        ::CloseHandle(m_pi.hProcess);
        m_pi = PROCESS_INFORMATION{};
    }

    std::string m_dir;
    size_t m_readyBefore = 0;
    PROCESS_INFORMATION m_pi{};
    std::unique_ptr<RemoteBuffer> m_remote;
    HWND m_frame = nullptr;
    HWND m_status = nullptr;
    HWND m_tree = nullptr;
};

// A scratch folder holding copies of the fixture's files and a settings
// file with the given lines.
inline std::string ScratchWith(const std::string& name, const std::vector<std::string>& files,
                               const std::string& settings)
{
    const std::string dir = kvtest::ScratchDir(name);
    for (const std::string& file : files)
        if (kvtest::RunTool("cp --sparse=always " + kvtest::ShellQuote(kvtest::FixtureFile("app_e2e", file)) + " " +
                            kvtest::ShellQuote(dir + "/" + file)) != 0)
            return "";
    if (!settings.empty() &&
        kvtest::RunTool("printf '%b' " + kvtest::ShellQuote(settings) + " > " + kvtest::ShellQuote(dir + "/kv_settings.ini")) != 0)
        return "";
    return dir;
}

} // namespace e2e
