// node_reset_probe (win64, under wine): the built program over the bench
// volume of make-image.sh (its folder BIG of a hundred thousand files),
// driven as a user drives it. Per round, in View > "My Computer": the
// drive's low-level scan finds the volume again, the found partition is
// read with the explorer tool bar's "Default scan", and its "Exclude"
// button takes it out again; then the same once more, and this time the
// disk scan's menu item "Remove Scan Result" takes the whole result out. Meanwhile a thread sends
// the program's frame a message every 10 ms and times each answer; per
// command it prints its time, the probes sent, the longest answer and how
// many took longer than 100 ms.
// Usage: node_reset_probe RUN_FOLDER [ROUNDS]  (reset-probe.sh makes the
// folder: the device map bench.map and the settings file)
#include "bench/node_filter/AnswerProbe.h"
#include "tests/app_e2e/ExplorerTree.h"
#include "tests/app_e2e/ProgramMenus.h"
#include "tests/app_e2e/RunningProgram.h"

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using namespace e2e;
using namespace answerprobe;

// The probe measures the tree, not the dialogs: it presses their buttons
// directly.
void Click(HWND dialog, int id)
{
    if (HWND button = ::GetDlgItem(dialog, id))
        ::PostMessageW(button, BM_CLICK, 0, 0);
}
constexpr int kScanTimeoutMs = 20 * 60 * 1000;

// The node menus the runs pick from, as the nodes build them.
// The explorer tool bar shows tips, no labels.
const std::wstring kExcludeTip = L"Exclude Detected Partition from Scan Results";
const MenuLayout kDiskScanMenu = {L"Filter...", L"Save Scan Result", L"", L"Remove Scan Result", L"", L"Properties"};

// Sends the frame a message every 10 ms until done, timing each answer.
void Probe(HWND frame, const std::atomic<bool>& done, sProbeFigures& figures)
{
    ProbeWindow(frame, done, 60000, figures);
}

class ResetRound {
public:
    ResetRound(RunningProgram& program, const std::string& dir) : m_program(program), m_dir(dir) {}

    // In View > "My Computer": the drive's low-level scan (its tool bar's
    // "Default scan", "Low Level Scan" in the dialog), which files a disk
    // scan holding the volume as a found partition under "Scan Results";
    // then that partition read by its own "Default scan". The found
    // partition's row; null (and a line said) when a step failed.
    HTREEITEM FindAndRead()
    {
        if (!OpenExplorer())
            return Failed("My Computer");
        HTREEITEM drive = WaitTreeItem(Remote(), m_tree, L"NODEBENCH");
        if (!drive || !PressDefaultScan(drive))
            return Failed(("the drive's Default scan; the tree: " + TreeTexts(Remote(), m_tree)).c_str());
        HWND dialog = m_program.WaitWindow(L"Scan Logical Drive - ");
        if (!dialog)
            return Failed("the drive scan dialog");
        Click(dialog, IDC_SDR_LOW);
        if (!kvtest::WaitUntil([&] { return ::IsDlgButtonChecked(dialog, IDC_SDR_LOW) == BST_CHECKED; }))
            return Failed("the Low Level Scan choice");
        Click(dialog, IDOK);
        if (!CloseProcessingWhenDone())
            return Failed("the drive scan's end");
        Step("drive scanned");
        HTREEITEM results = WaitTreeItem(Remote(), m_tree, L"Scan Results");
        HTREEITEM found = nullptr;
        // The newest disk scan's finding: the last NODEBENCH below "Scan Results".
        if (results)
            kvtest::WaitUntil([&] {
                found = LastBelow(results, L"NODEBENCH");
                return found && ParentItem(found) != m_lastScan;
            });
        if (!found || ParentItem(found) == m_lastScan)
            return Failed(("the found partition; the tree: " + TreeTexts(Remote(), m_tree)).c_str());
        m_lastScan = ParentItem(found);
        if (!PressDefaultScan(found))
            return Failed("the found partition's Default scan");
        Step("partition scan started");
        if (!CloseProcessingWhenDone())
            return Failed("the partition scan's end");
        Step("found partition read");
        if (!WaitTreeItem(Remote(), m_tree, L"BIG", found, kScanTimeoutMs))
            return Failed("the folder BIG in the tree");
        Shot("read.png");
        return found;
    }

    // The partition's tool bar button "Exclude" (its tip says "Exclude
    // Detected Partition from Scan Results"), timed.
    bool Exclude(HTREEITEM found)
    {
        if (!ClickTreeItem(Remote(), m_tree, found) ||
            !kvtest::WaitUntil([&] { return ButtonWithText(Remote(), m_bar, kExcludeTip) >= 0; }))
            return Failed("the Exclude button");
        return Timed("Exclude", found, [&] { return ClickButton(Remote(), m_bar, kExcludeTip); });
    }

    // The disk scan's menu item "Remove Scan Result", timed.
    bool RemoveScanResult(HTREEITEM found)
    {
        HTREEITEM diskScan = ParentItem(found);
        if (!diskScan || !ClickTreeItem(Remote(), m_tree, diskScan))
            return Failed("the disk scan's row");
        const bool gone = Timed("Remove Scan Result", diskScan, [&] {
            ::PostMessageW(m_tree, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_tree), -1);
            HWND menu = WaitMenuWindow(m_program.ProcessId());
            return menu && PickInMenu(menu, kDiskScanMenu, L"Remove Scan Result");
        });
        // Its row went: the control may hand its handle to the next scan's row.
        if (gone && diskScan == m_lastScan)
            m_lastScan = nullptr;
        return gone;
    }

private:
    const RemoteBuffer& Remote() const { return m_program.Remote(); }

    HTREEITEM Failed(const char* what)
    {
        std::printf("failed: %s\n%s\n", what, m_program.Log().c_str());
        Shot("failed.png");
        return nullptr;
    }
    void Step(const char* what) { std::printf("  %s\n", what); }
    void Shot(const std::string& name) { kvtest::ScreenshotColours(m_program.Frame(), m_dir + "/" + name); }

    HTREEITEM ParentItem(HTREEITEM item) const
    {
        return reinterpret_cast<HTREEITEM>(
            ::SendMessageW(m_tree, TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(item)));
    }
    // The last item below `under` whose label holds the text.
    HTREEITEM LastBelow(HTREEITEM under, const std::wstring& part) const
    {
        HTREEITEM last = nullptr;
        int depth = -1;
        for (const sTreeRow& row : TreeRows(Remote(), m_tree)) {
            if (depth < 0) {
                if (row.item == under)
                    depth = row.depth;
                continue;
            }
            if (row.depth <= depth)
                break;
            if (row.text.find(part) != std::wstring::npos)
                last = row.item;
        }
        return last;
    }
    // The row clicked, then the explorer tool bar's "Default scan".
    bool PressDefaultScan(HTREEITEM row)
    {
        return ClickTreeItem(Remote(), m_tree, row) &&
               kvtest::WaitUntil([&] { return ButtonWithText(Remote(), m_bar, L"Default scan") >= 0; }) &&
               ClickButton(Remote(), m_bar, L"Default scan");
    }
    bool Shown(HTREEITEM item) const
    {
        for (const sTreeRow& row : TreeRows(Remote(), m_tree))
            if (row.item == item)
                return true;
        return false;
    }

    // The explorer's tree and tool bar; View > "My Computer" first when it
    // is not in front.
    bool OpenExplorer()
    {
        const std::wstring caption = L"My Computer";
        HWND explorer = Descendant(m_program.Frame(), L"KorvelisExplorerWindow", nullptr, &caption);
        if (!explorer && !PickMainMenu(KORVELIS_EXE, Remote(), m_program.ProcessId(), m_program.Frame(),
                                       {L"View", L"My Computer"}))
            return false;
        if (!kvtest::WaitUntil([&] {
                explorer = Descendant(m_program.Frame(), L"KorvelisExplorerWindow", nullptr, &caption);
                return explorer != nullptr;
            }))
            return false;
        m_tree = Descendant(explorer, L"KorvelisExplorerTreeCtrl");
        m_bar = Descendant(explorer, TOOLBARCLASSNAMEW, L"KorvelisToolBar");
        return m_tree && m_bar;
    }
    // The processing dialog that opens next, closed once its work ended.
    bool CloseProcessingWhenDone()
    {
        HWND dialog = nullptr;
        const bool done = kvtest::WaitUntil(
            [&] {
                if (!dialog || !::IsWindow(dialog))
                    dialog = TopWindowNow(m_program.ProcessId(), L"Processing");
                return dialog && kvtest::WindowText(dialog) == L"Processing completed";
            },
            kScanTimeoutMs);
        if (!done)
            return false;
        Click(dialog, IDC_PROC_STOP);
        return kvtest::WaitUntil([&] { return !::IsWindow(dialog); });
    }

    // The command given by `press`, with the frame probed from just before
    // until a little after the row left the tree.
    template <typename Press>
    bool Timed(const char* what, HTREEITEM row, const Press& press)
    {
        Idle();
        std::atomic<bool> done{false};
        sProbeFigures figures;
        std::thread prober([&] { Probe(m_program.Frame(), done, figures); });
        ::Sleep(50);
        const auto t = Clock::now();
        const bool pressed = press();
        const bool gone = pressed && kvtest::WaitUntil([&] { return !Shown(row); }, kScanTimeoutMs);
        const double ms = MsSince(t);
        ::Sleep(200);
        done.store(true);
        prober.join();
        std::printf("%-20s %7.0f ms, %s; %d probes, longest answer %.1f ms, %d over %.0f ms\n", what, ms,
                    gone ? "taken out" : "still there", figures.sent, figures.longest, figures.slow, kSlowMs);
        Shot(std::string(what[0] == 'E' ? "excluded" : "removed") + ".png");
        return gone;
    }

    // The same probing for a second with nothing asked of the program: what
    // the machine's load alone gives.
    void Idle()
    {
        std::atomic<bool> done{false};
        sProbeFigures figures;
        std::thread prober([&] { Probe(m_program.Frame(), done, figures); });
        ::Sleep(1000);
        done.store(true);
        prober.join();
        std::printf("%-20s %7s     %d probes, longest answer %.1f ms, %d over %.0f ms\n", "  (idle before)", "", figures.sent,
                    figures.longest, figures.slow, kSlowMs);
    }

    RunningProgram& m_program;
    std::string m_dir;
    HWND m_tree = nullptr;
    HWND m_bar = nullptr;
    HTREEITEM m_lastScan = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: node_reset_probe RUN_FOLDER [ROUNDS]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const std::string dir = argv[1];
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    RunningProgram program;
    if (!program.Start(dir, dir + "/bench.map")) {
        std::fprintf(stderr, "the program did not start\n%s\n", program.Log().c_str());
        return 1;
    }
    std::printf("program ready\n");
    ResetRound round(program, dir);
    for (int i = 0; i < rounds; ++i) {
        std::printf("round %d\n", i + 1);
        HTREEITEM found = round.FindAndRead();
        if (!found || !round.Exclude(found))
            return 1;
        found = round.FindAndRead();
        if (!found || !round.RemoveScanResult(found))
            return 1;
    }
    return program.Exit() ? 0 : 1;
}
