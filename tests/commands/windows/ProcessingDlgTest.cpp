// The processing dialog in process under wine: a test command whose worker
// reports through the visualiser and the events monitor while a second
// thread reads and drives the dialog as a user would.
#include "app/ExternalLib.h"
#include "app/Profile.h"
#include "kernel/base/FileSignatureTypes.h"
#include "tests/commands/windows/DialogTestEnv.h"
#include "nodes/Nodes.h"
#include "ui/commands/ProcessingDlg.h"

#include <atomic>
#include <chrono>

using namespace dialogtest;

namespace {

// Title the dialog bears while its job runs. It changes to "Processing completed" once the end has
// been handled, so finding a window by this title also shows that the job is still going.
const std::wstring kCaption = L"Processing...";

// Fixture for these tests. The worker runs a script written in the test, the driver plays the
// user, and the two meet through atomics because they run on different threads.
class ProcessingDlgTest : public DialogTest {
protected:
    // Runs the command in a dialog; drive gets the dialog's window. When
    // drive returns, the worker is released and the dialog closed, if the
    // test left them.
    void Run(ScriptCommand& command, const std::function<void(HWND)>& drive)
    {
        // The first callable opens the dialog and runs the command, the second drives it from
        // outside. Both capture by reference, so command and drive must live until WithDriver
        // returns.
        WithDriver([&] { dialog.RunTask(&command); },
                   [&] {
                       HWND wnd = nullptr;
                       kvtest::WaitUntil([&] {
                           wnd = kvtest::FindWindowNow(L"#32770", kCaption);
                           // A short job may have ended before the first look, and then the
                           // running title is gone. Either title is accepted, so Run also works
                           // for commands that finish at once.
                           if (!wnd)
                               wnd = kvtest::FindWindowNow(L"#32770", L"Processing completed");
                           return wnd != nullptr;
                       });
                       EXPECT_NE(wnd, nullptr);
                       if (wnd)
                           drive(wnd);
                       // This is reached even when an ASSERT fails inside drive, since that only
                       // returns from the lambda. A worker held in WaitUntilReleased can then end,
                       // and the loop below tries for about ten seconds (200 times 50 ms) to close
                       // the window.
                       released.store(true);
                       // Whatever is still open is closed, so the test never hangs.
                       for (int i = 0; i < 200 && wnd && ::IsWindow(wnd); ++i) {
                           ::PostMessageW(wnd, WM_CLOSE, 0, 0);
                           ::Sleep(50);
                       }
                   });
    }
    // Dialog changes reach the controls some time after the worker's call, so the tests poll for a
    // state here instead of reading once. A false result means the state did not come within the
    // limit.
    static bool WaitFor(const std::function<bool()>& condition) { return kvtest::WaitUntil(condition, 30000); }

    // Serves the tests that open one dialog. Those that open several, in a loop or one after
    // another, make a new CProcessingDlg for the later runs.
    CProcessingDlg dialog;
    // Set by the driver, read by the worker. Run sets it at the end, but a test may set it sooner
    // when it has to see what the dialog does after the worker goes on.
    std::atomic<bool> released{false};
};

} // namespace

// A counted run of a single step (0 to 1) has no use for a counter bar: the dialog becomes 40
// lower and the controls below move up by the same amount.
TEST_F(ProcessingDlgTest, ACounterRunOfOneStepIsCompact)
{
    // Holds the worker before BeginProgress until the driver has measured the full layout. Without
    // it the dialog could already be compact when the first height is read.
    std::atomic<bool> go{false};
    ScriptCommand command(Monitor());
    command.script = [&](ScriptCommand& c) {
        while (!go.load())
            ::Sleep(5);
        c.BeginProgress(0, 1, false);
        c.WaitUntilReleased(released);
    };
    Run(command, [&](HWND wnd) {
        // These are the sizes before the run begins; the checks further down are relative to them,
        // so they do not depend on fonts or screen.
        const int height = WindowHeight(wnd);
        const RECT stop = ControlRect(wnd, IDC_PROC_STOP), details = ControlRect(wnd, IDC_PROC_DETAILS),
                   check = ControlRect(wnd, IDC_PROC_AUTO_CLOSE);
        EXPECT_FALSE(Visible(wnd, IDC_PROC_COUNTER_BAR));
        go.store(true);
        // Only the height is waited for. The controls are then read once, so their move has to be
        // complete soon after the window has its new size.
        EXPECT_TRUE(WaitFor([&] { return WindowHeight(wnd) == height - 40; })) << WindowHeight(wnd) << " " << height;
        EXPECT_EQ(ControlRect(wnd, IDC_PROC_STOP).top, stop.top - 40);
        EXPECT_EQ(ControlRect(wnd, IDC_PROC_DETAILS).top, details.top - 40);
        EXPECT_EQ(ControlRect(wnd, IDC_PROC_AUTO_CLOSE).top, check.top - 40);
        EXPECT_FALSE(Visible(wnd, IDC_PROC_COUNTER_BAR));
        EXPECT_FALSE(Visible(wnd, IDC_PROC_COUNTER));
        EXPECT_EQ(ItemText(wnd, IDC_PROC_STOP), L"Stop");
    });
}

// Runs the same stopped job twice, with the check box off and on. Off, the dialog stays open with
// the button turned into "Close"; on, it goes away by itself.
TEST_F(ProcessingDlgTest, StopEndsTheJobAndTheCheckBoxDecidesWhatFollows)
{
    for (const bool autoClose : {false, true}) {
        SCOPED_TRACE(autoClose ? "closes itself" : "stays completed");
        // Written before the dialog opens, because the check box is expected to show this value
        // when the window appears.
        GetSettings().WriteBool(u"general", u"close_p", autoClose);
        released.store(false);
        std::atomic<bool> sawStop{false};
        ScriptCommand command(Monitor());
        command.script = [&](ScriptCommand& c) {
            c.BeginProgress(0, 10, false);
            c.SetProgress(3, false);
            // The kernel's question and the command's flag both see the Stop.
            while (!c.IsAborted())
                ::Sleep(5);
            // Reached only after the command's own flag is set, so the monitor's answer is taken
            // at a moment when the Stop must have reached both.
            sawStop.store(Monitor()->IsCancelled());
        };
        CProcessingDlg local;
        WithDriver([&] { local.RunTask(&command); },
                   [&] {
                       // Only the running title is looked for: this worker cannot end before Stop
                       // is pressed, so the window cannot have the other title yet.
                       HWND wnd = kvtest::WaitForWindow(L"#32770", kCaption);
                       ASSERT_NE(wnd, nullptr);
                       // Seeing "3 of 10" proves that the worker's SetProgress has arrived.
                       // Pressing Stop earlier would leave it open which count the stopped dialog
                       // shows below.
                       EXPECT_TRUE(WaitFor([&] { return ItemText(wnd, IDC_PROC_COUNTER) == L"Processing 3 of 10"; }));
                       EXPECT_EQ(IsChecked(wnd, IDC_PROC_AUTO_CLOSE), autoClose);
                       Press(wnd, IDC_PROC_STOP);
                       if (autoClose) {
                           EXPECT_TRUE(WaitFor([&] { return !::IsWindow(wnd); }));
                       } else {
                           // The title is the signal that the end has been handled. The items
                           // after it are read without waiting, so they must be in their final
                           // state by then.
                           EXPECT_TRUE(WaitFor([&] { return kvtest::WindowText(wnd) == L"Processing completed"; }));
                           EXPECT_EQ(ItemText(wnd, IDC_PROC_STOP), L"Close");
                           // Stopped: the counter says how far it came, not that all was done.
                           EXPECT_EQ(ItemText(wnd, IDC_PROC_COUNTER), L"Processing 3 of 10");
                           // The run got to 3 of 10, that is 30 per cent; an end that filled the
                           // bar regardless of the Stop would show 100% here.
                           EXPECT_NE(ItemText(wnd, IDC_PROC_PERCENT), L"100%");
                           EXPECT_FALSE(Visible(wnd, IDC_PROC_PERCENT_BAR));
                           EXPECT_FALSE(Visible(wnd, IDC_PROC_COUNTER_BAR));
                           EXPECT_FALSE(Visible(wnd, IDC_PROC_DETAIL));
                           // The same control as before, now labelled "Close": this second press
                           // ends the dialog, where the first one only stopped the job.
                           Press(wnd, IDC_PROC_STOP);
                           EXPECT_TRUE(WaitFor([&] { return !::IsWindow(wnd); }));
                       }
                   });
        // The read below this passes the opposite value as its default, so a key that was lost
        // from the settings fails the test as well as a wrong value.
        EXPECT_TRUE(sawStop.load());
        // The check box's state was kept.
        EXPECT_EQ(GetSettings().GetBool(u"general", u"close_p", !autoClose), autoClose);
    }
}

// Escape must neither stop the job nor close the dialog, while the close box does both, even with
// the check box off.
TEST_F(ProcessingDlgTest, TheCloseBoxStopsAndClosesEscapeDoesNothing)
{
    GetSettings().WriteBool(u"general", u"close_p", false);
    // A sign of life from the worker: it grows only while the job has not been aborted.
    std::atomic<int> loops{0};
    ScriptCommand command(Monitor());
    command.script = [&](ScriptCommand& c) {
        c.BeginProgress(0, 10, false);
        while (!c.IsAborted()) {
            ++loops;
            ::Sleep(5);
        }
    };
    Run(command, [&](HWND wnd) {
        // Escape: the dialog stays and the job goes on.
        HWND stop = ::GetDlgItem(wnd, IDC_PROC_STOP);
        ::PostMessageW(stop, WM_KEYDOWN, VK_ESCAPE, 0);
        ::PostMessageW(stop, WM_KEYUP, VK_ESCAPE, 0);
        ::SendMessageW(wnd, WM_COMMAND, IDCANCEL, 0);
        // More than five further rounds after this reading show that the worker outlived the
        // Escape; a window that is still there would not prove that by itself.
        const int before = loops.load();
        EXPECT_TRUE(WaitFor([&] { return loops.load() > before + 5; }));
        EXPECT_TRUE(::IsWindow(wnd));
        EXPECT_FALSE(command.IsAborted());
        // The close box: stopped, and closed whatever the check box says.
        ::PostMessageW(wnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        // close_p is false here, so the window going away is the effect of the close box and not
        // of the automatic close.
        EXPECT_TRUE(WaitFor([&] { return !::IsWindow(wnd); }));
    });
    EXPECT_TRUE(command.IsAborted());
}

// A Finish that carries a key ("msg_test") is passed to the frame's visualiser, and the dialog
// leaves nothing of itself registered once it has closed.
TEST_F(ProcessingDlgTest, AKeyedFinishReachesTheFrameAfterTheDialogClosed)
{
    GetSettings().WriteBool(u"general", u"close_p", true);
    // The dialog closes as soon as the job ends. Without this flag it could open and vanish before
    // the driver had found it, and Run would report a missing window.
    std::atomic<bool> seen{false};
    ScriptCommand command(Monitor());
    command.script = [&](ScriptCommand& c) {
        c.BeginProgress(0, 2, false);
        c.Message(kLogDebug, u"the options"); // logged, not shown
        c.Message(kLogInfo, u"two\nlines");
        // The dialog closes itself at the finish: the test finds it first.
        WaitFor([&] { return seen.load(); });
        // The unkeyed, empty Finish comes second on purpose: the frame must still have the text
        // and key of the first one after the run.
        c.Finish(u"All done", u"msg_test");
        c.Finish(u"", u"");
    };
    Run(command, [&](HWND wnd) {
        seen.store(true);
        EXPECT_TRUE(WaitFor([&] { return !::IsWindow(wnd); }));
    });
    EXPECT_TRUE(frame.Has("Finish 'All done' 'msg_test'"));
    const std::string log = LogText();
    EXPECT_NE(log.find("the options"), std::string::npos);
    EXPECT_EQ(log.find("All done"), std::string::npos); // handed on, not logged by the dialog
    // The visualiser is the frame's again.
    EXPECT_EQ(GetModuleVisualiser(kModuleCommands), &frame);
    // The dialog object itself still exists, as it belongs to the fixture, so its listener must
    // have been removed by the end of the run and not by the destructor.
    EXPECT_EQ(data->GetEventsMonitor().GetListenerCount(), 0u);
}

// Feeds the dialog one report of several kinds and compares the texts, the rows of both lists and
// the layout with the details open and closed.
TEST_F(ProcessingDlgTest, RowsCountersAndDetails)
{
    GetSettings().WriteBool(u"general", u"close_p", false);
    // A signature type is a single bit. Two different bits must give two separate counter rows
    // under the common total.
    const uint64_t jpg = uint64_t{1} << 0, second = uint64_t{1} << 5;
    ScriptCommand command(Monitor());
    command.script = [&](ScriptCommand& c) {
        c.BeginProgress(0, 3, false);
        Events* e = Monitor();
        // Sixty days left: the milliseconds do not wrap.
        e->SetTimes(125, 60 * 24 * 3600, CKString(u"reading"));
        c.Message(kLogInfo, u"first line\nsecond line");
        // Three reports but two partitions: the third repeats the first argument, 0, of the first
        // report, so it must not add a row. The list is expected to end with two rows.
        e->OnPartitionFound(0, 0, 2048, 81920, 8, CKString(u"LOST32"), 1);
        e->OnPartitionFound(1, 0, 86016, 40960, 16, CKString(u"LOSTNTFS"), 2);
        e->OnPartitionFound(0, 1, 2048, 81920, 8, CKString(u"LOST32"), 1); // the same index again
        for (int i = 0; i < 3; ++i)
            e->OnSignatureFileFound(jpg, 100 + i, 10, CKString(u"a.jpg"));
        e->OnSignatureFileFound(second, 200, 10, CKString(u"b"));
        // The last report of the script. Once its 51% is on the screen (505 per mille is 50.5 per
        // cent, rounded up), the worker has made the reports before it, which is why the driver
        // waits for that text first.
        e->SetProgress(505, 999);
        c.WaitUntilReleased(released);
    };
    Run(command, [&](HWND wnd) {
        EXPECT_TRUE(WaitFor([&] { return ItemText(wnd, IDC_PROC_PERCENT) == L"51%"; })) << ItemText(wnd, IDC_PROC_PERCENT);
        std::u16string elapsed, left;
        // The monitor was given 125 seconds, while FormatTimeInterval takes milliseconds, hence
        // 125000.
        FormatTimeInterval(125000, elapsed);
        // Sixty days are 5,184,000,000 ms, more than the 4,294,967,295 that fit in 32 bits. The
        // dialog is expected to show its longest time instead of a small wrapped one.
        FormatTimeInterval(CProcessingDlg::kLongestTimeMs, left);
        EXPECT_TRUE(WaitFor([&] { return ItemText(wnd, IDC_PROC_TIME_LEFT) == L"Time Left: " + ToWide(left); }))
            << ItemText(wnd, IDC_PROC_TIME_LEFT);
        EXPECT_EQ(ItemText(wnd, IDC_PROC_TIME_ELAPSED), L"Time Elapsed: " + ToWide(elapsed));
        // The line break of the message has become a single space, as it must for a control that
        // shows one line.
        EXPECT_EQ(ItemText(wnd, IDC_PROC_DETAIL), L"first line second line");
        // Details twice: 260 taller, then the first size again.
        const int height = WindowHeight(wnd);
        Press(wnd, IDC_PROC_DETAILS);
        // Opening the details adds exactly 260 to the height; the second press at the end of the
        // test must take off the same amount, or the dialog would grow with repeated use.
        EXPECT_EQ(WindowHeight(wnd), height + 260);
        EXPECT_EQ(ItemText(wnd, IDC_PROC_DETAILS), L"Details <<");
        EXPECT_TRUE(Visible(wnd, IDC_PROC_LINE));
        HWND events = FindList(wnd, L"Events");
        ASSERT_NE(events, nullptr);
        RECT tab{};
        ::GetWindowRect(::GetParent(events), &tab);
        EXPECT_EQ(tab.bottom - tab.top, 240);
        // Four rows are the least this script yields: the message, the signature total and one
        // counter for each of the two types. The list is filled later than it is created, so the
        // rows are waited for.
        EXPECT_TRUE(WaitFor([&] { return Rows(events).size() >= 4; }));
        const auto rows = Rows(events);
        ASSERT_GE(rows.size(), 4u);
        // A text of two lines shows on one: no line break shows as a box.
        EXPECT_NE(rows[0].find(L"|first line second line|"), std::wstring::npos) << rows[0];
        // A counter of one type is shown as "... " and the type's description, which sets it apart
        // from the total row.
        const std::wstring jpgName =
            L"... " + ToWide(std::u16string(GetFileSignatureText(jpg, SignatureText::Description).c_str()));
        std::vector<std::wstring> counters;
        for (const auto& r : rows) {
            // Skips the first two columns, whose content is not fixed by the test. In "a|b|Name|3"
            // the bars are at 1 and 3, so name is 4 and "Name|3" is kept.
            const size_t name = r.find(L'|', r.find(L'|') + 1) + 1;
            counters.push_back(r.substr(name));
        }
        // Three finds of the first type and one of the second make the total of 4.
        EXPECT_NE(std::find(counters.begin(), counters.end(), L"Files by signature found, total|4"), counters.end());
        EXPECT_NE(std::find(counters.begin(), counters.end(), jpgName + L"|3"), counters.end());
        // Just one row of a single type may end in 1, the second type's. A find listed as a row of
        // its own instead of raising the type's count would make this more than one.
        EXPECT_EQ(std::count_if(counters.begin(), counters.end(),
                                [&](const std::wstring& c) { return c.rfind(L"... ", 0) == 0 && c.back() == L'1'; }),
                  1);
        HWND partitions = FindList(wnd, L"Detected Partitions");
        ASSERT_NE(partitions, nullptr);
        EXPECT_EQ(kvtest::WindowText(partitions), L"Detected Partitions [2]");
        const auto found = Rows(partitions);
        ASSERT_EQ(found.size(), 2u);
        // Finding the text with rfind from position 0 tests for a prefix: the row must begin with
        // index 0 and this name.
        EXPECT_EQ(found[0].rfind(L"0|LOST32|", 0), 0u) << found[0];
        EXPECT_NE(found[0].find(L"|2048|81920|"), std::wstring::npos) << found[0];
        EXPECT_NE(found[1].find(L"|86016|40960|"), std::wstring::npos) << found[1];
        Press(wnd, IDC_PROC_DETAILS);
        EXPECT_EQ(WindowHeight(wnd), height);
        EXPECT_FALSE(Visible(wnd, IDC_PROC_LINE));
    });
}

// Without times from the kernel the dialog keeps its own: "Time Elapsed"
// from the start, "Time Left" once the bar has moved; the closing text has
// no control characters.
TEST_F(ProcessingDlgTest, ItsOwnClockAndTextsOnOneLine)
{
    GetSettings().WriteBool(u"general", u"close_p", false);
    // Keeps the bar at 0 until the driver has checked that no remaining time is shown and has let
    // some time pass.
    std::atomic<bool> moved{false};
    ScriptCommand command(Monitor());
    command.script = [&](ScriptCommand& c) {
        // SetTimes is not called in this script, so both times on the screen must come from the
        // dialog's own clock.
        c.BeginProgress(0, 100, true);
        while (!moved.load())
            ::Sleep(5);
        c.SetProgress(25, true);
        c.WaitUntilReleased(released);
        // Holds a carriage return, a line feed and a tab. The expected title has one space for the
        // pair and one for the tab, not two spaces after "completed."
        c.Finish(u"Scan has been completed.\r\nReview\tthe results.", u"");
    };
    Run(command, [&](HWND wnd) {
        // Elapsed from the start; no estimate before the bar moves.
        EXPECT_TRUE(WaitFor([&] { return ItemText(wnd, IDC_PROC_TIME_ELAPSED).rfind(L"Time Elapsed: ", 0) == 0; }))
            << ItemText(wnd, IDC_PROC_TIME_ELAPSED);
        // Can be read without waiting, since the worker is held until moved is set and the bar
        // cannot leave 0 before that.
        EXPECT_EQ(ItemText(wnd, IDC_PROC_TIME_LEFT), L"");
        // A quarter done after two seconds and more: about three times as
        // long to go, and the text says so.
        ::Sleep(2100);
        // With 25 of 100 done after 2.1 seconds, the rest is 2.1 * 75 / 25, about 6.3 seconds.
        // Moving the bar at once would leave almost no elapsed time to estimate from.
        moved.store(true);
        EXPECT_TRUE(WaitFor([&] { return ItemText(wnd, IDC_PROC_TIME_LEFT).rfind(L"Time Left: ", 0) == 0; }))
            << ItemText(wnd, IDC_PROC_TIME_LEFT);
        EXPECT_TRUE(Visible(wnd, IDC_PROC_TIME_LEFT));
        EXPECT_TRUE(Visible(wnd, IDC_PROC_TIME_ELAPSED));
        const std::wstring left = ItemText(wnd, IDC_PROC_TIME_LEFT);
        EXPECT_NE(left, L"Time Left: ");
        // The elapsed time goes on.
        const std::wstring first = ItemText(wnd, IDC_PROC_TIME_ELAPSED);
        // The worker reports nothing while it waits, so a changed text shows that the dialog
        // refreshes the elapsed time by itself.
        EXPECT_TRUE(WaitFor([&] { return ItemText(wnd, IDC_PROC_TIME_ELAPSED) != first; })) << first;
        // Released here and not by Run, because Finish comes after the wait and the checks below
        // need the completed dialog still open.
        released.store(true);
        EXPECT_TRUE(WaitFor([&] { return kvtest::WindowText(wnd) == L"Processing completed"; }));
        EXPECT_TRUE(WaitFor([&] { return ItemText(wnd, IDC_PROC_TITLE) == L"Scan has been completed. Review the results."; }))
            << ItemText(wnd, IDC_PROC_TITLE);
    });
}

// The percentage is always that of the bar above it: a run that counts
// steps moves the bar and its percentage until the job moves the bar
// itself; the kernel's percent, rounded up, fills a bar of any range (its
// last report, 999 per mille, all of it); a new run starts both again at
// 0; a position past the range stops at its end; a run of no steps keeps
// a range the bar can show, on which the kernel's percent still shows.
TEST_F(ProcessingDlgTest, ThePercentageFollowsTheBar)
{
    GetSettings().WriteBool(u"general", u"close_p", false);
    // The two threads go in turns. The driver sets step to i + 1 to allow steps[i], the worker
    // sets done to i + 1 when it has run, and the driver then compares expected[i]. A row is thus
    // checked before the next step can change the dialog.
    std::atomic<int> step{0}, done{0};
    ScriptCommand command(Monitor());
    command.script = [&](ScriptCommand& c) {
        Events* e = Monitor();
        // The order matters: entry i belongs to entry i of expected below, and later entries build
        // on the state left by earlier ones. A step added here needs its row there.
        const std::function<void()> steps[] = {
            [&] { c.BeginProgress(0, 4, false); },
            [&] { c.SetProgress(1, false); },
            [&] { c.SetProgress(3, false); },
            [&] { e->SetProgress(505, 999); },
            [&] { c.SetProgress(4, false); },
            [&] { c.BeginProgress(0, 200, true); },
            [&] { e->SetProgress(700, 999); },
            [&] { e->SetProgress(999, 999); },
            [&] { c.BeginProgress(0, 100, true); },
            [&] { c.SetProgress(250, true); },
            [&] { c.BeginProgress(0, 0, true); },
            [&] { e->SetProgress(400, 999); },
        };
        for (int i = 0; i < static_cast<int>(std::size(steps)); ++i) {
            // released is also tested so that a failed ASSERT in the driver does not leave the
            // worker waiting for a step that will not be allowed; it then runs through the rest
            // and ends.
            while (step.load() <= i && !released.load())
                ::Sleep(5);
            steps[i]();
            done.store(i + 1);
        }
        c.WaitUntilReleased(released);
    };
    Run(command, [&](HWND wnd) {
        HWND bar = ::GetDlgItem(wnd, IDC_PROC_PERCENT_BAR);
        // State after each step. Calls with false as last argument set the counter, those with
        // true the bar, so the counter stays at "4 of 4" through the later bar runs. The position
        // is in units of the bar's range: 100 per cent is 200 in the run of 200, and 250 in a run
        // of 100 stops at 100.
        const struct {
            const wchar_t* percent;
            int position;
            const wchar_t* counter;
        } expected[] = {
            {L"0%", 0, L""},
            {L"25%", 25, L"Processing 1 of 4"},
            {L"75%", 75, L"Processing 3 of 4"},
            {L"51%", 51, L"Processing 3 of 4"}, // the kernel's share from now on, 50.5 rounded up
            {L"51%", 51, L"Processing 4 of 4"},
            {L"0%", 0, L"Processing 4 of 4"},
            {L"70%", 140, L"Processing 4 of 4"}, // the kernel's 70 per cent of a bar of 200
            {L"100%", 200, L"Processing 4 of 4"},
            {L"0%", 0, L"Processing 4 of 4"},
            {L"100%", 100, L"Processing 4 of 4"},
            {L"0%", 0, L"Processing 4 of 4"},
            {L"40%", 40, L"Processing 4 of 4"},
        };
        for (int i = 0; i < static_cast<int>(std::size(expected)); ++i) {
            SCOPED_TRACE(i);
            step.store(i + 1);
            ASSERT_TRUE(WaitFor([&] { return done.load() > i; }));
            // The three controls need not change at the same moment, so they are compared together
            // in one polled condition rather than one by one.
            EXPECT_TRUE(WaitFor([&] {
                return ItemText(wnd, IDC_PROC_COUNTER) == expected[i].counter &&
                       ItemText(wnd, IDC_PROC_PERCENT) == expected[i].percent &&
                       ::SendMessageW(bar, PBM_GETPOS, 0, 0) == expected[i].position;
            })) << ItemText(wnd, IDC_PROC_PERCENT) << " at " << ::SendMessageW(bar, PBM_GETPOS, 0, 0) << ", "
                << ItemText(wnd, IDC_PROC_COUNTER);
            // Never a range of no room, which a bar draws full whatever its percentage.
            EXPECT_LT(::SendMessageW(bar, PBM_GETRANGE, TRUE, 0), ::SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
        }
    });
}

// A run that went through its work ends with its bars at their ends and
// 100%, whatever step it reported last (a count passed before the last
// item is done); one that ended with errors or was cancelled keeps what it
// reached. Either way the dialog then shows "Processing completed" with
// "Close".
TEST_F(ProcessingDlgTest, TheEndOfTheWorkFillsTheBars)
{
    GetSettings().WriteBool(u"general", u"close_p", false);
    // The text given to Finish decides the outcome: an ordinary one fills the bars, the two
    // constants for errors and cancelling keep the 4 of 5, that is 80%, that was reported.
    const struct {
        const char16_t* finish;
        const wchar_t* percent;
        const wchar_t* counter;
        int counterPos;
    } cases[] = {
        {u"Recovery process completed.", L"100%", L"Processing 5 of 5", 5},
        {kFinishedWithErrors, L"80%", L"Processing 4 of 5", 4},
        {kFinishedCancelled, L"80%", L"Processing 4 of 5", 4},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(ToWide(expected.finish));
        ScriptCommand command(Monitor());
        command.script = [&](ScriptCommand& c) {
            c.BeginProgress(0, 5, false);
            c.SetProgress(4, false);
            c.Finish(expected.finish, u"");
        };
        CProcessingDlg local;
        WithDriver([&] { local.RunTask(&command); },
                   [&] {
                       HWND wnd = nullptr;
                       // The worker ends without waiting for the driver, so the running title may
                       // never be seen; only the completed one is looked for.
                       ASSERT_TRUE(WaitFor([&] {
                           wnd = kvtest::FindWindowNow(L"#32770", L"Processing completed");
                           return wnd != nullptr;
                       }));
                       HWND bar = ::GetDlgItem(wnd, IDC_PROC_PERCENT_BAR);
                       HWND counter = ::GetDlgItem(wnd, IDC_PROC_COUNTER_BAR);
                       EXPECT_EQ(ItemText(wnd, IDC_PROC_PERCENT), expected.percent);
                       EXPECT_EQ(ItemText(wnd, IDC_PROC_COUNTER), expected.counter);
                       EXPECT_EQ(::SendMessageW(counter, PBM_GETPOS, 0, 0), expected.counterPos);
                       // FALSE asks the bar for its upper limit. Reading it from the control keeps
                       // the check independent of the range the dialog chose.
                       const LRESULT upper = ::SendMessageW(bar, PBM_GETRANGE, FALSE, 0);
                       // One check for both outcomes: the position must equal the limit in the
                       // case that filled the counter to 5, and must differ in the other two.
                       EXPECT_EQ(::SendMessageW(bar, PBM_GETPOS, 0, 0) == upper, expected.counterPos == 5)
                           << ::SendMessageW(bar, PBM_GETPOS, 0, 0) << " of " << upper;
                       EXPECT_EQ(ItemText(wnd, IDC_PROC_STOP), L"Close");
                       EXPECT_EQ(ItemText(wnd, IDC_PROC_TITLE), ToWide(expected.finish));
                       Press(wnd, IDC_PROC_STOP);
                       EXPECT_TRUE(WaitFor([&] { return !::IsWindow(wnd); }));
                   });
    }
}

// BeginProgress starts a new run but must not clear a Stop that came before it; otherwise a user's
// Stop during a wait would be lost.
TEST_F(ProcessingDlgTest, AStopBeforeTheFirstProgressIsKept)
{
    GetSettings().WriteBool(u"general", u"close_p", true);
    std::atomic<bool> stopped{false}, sawIt{false};
    ScriptCommand command(Monitor());
    command.script = [&](ScriptCommand& c) {
        // The Stop comes before the first BeginProgress (a command waiting
        // for the command lock): it must still be seen.
        while (!stopped.load())
            ::Sleep(5);
        c.BeginProgress(0, 5, false);
        sawIt.store(c.IsAborted() && Monitor()->IsCancelled());
    };
    Run(command, [&](HWND wnd) {
        // The press comes before stopped is set, and the worker calls BeginProgress only after
        // that, so the order under test is certain.
        Press(wnd, IDC_PROC_STOP);
        stopped.store(true);
        EXPECT_TRUE(WaitFor([&] { return !::IsWindow(wnd); }));
    });
    EXPECT_TRUE(sawIt.load());
}

// A command that starts no worker must still bring the dialog to its completed state, with an
// error text, rather than leave it waiting for an end that cannot come.
TEST_F(ProcessingDlgTest, AJobThatGivesNoThreadEndsWithErrors)
{
    GetSettings().WriteBool(u"general", u"close_p", false);
    ScriptCommand command(Monitor());
    command.noThread = true;
    Run(command, [&](HWND wnd) {
        EXPECT_TRUE(WaitFor([&] { return kvtest::WindowText(wnd) == L"Processing completed"; }));
        EXPECT_EQ(ItemText(wnd, IDC_PROC_TITLE), L"Execution has been completed with errors");
        Press(wnd, IDC_PROC_STOP);
        EXPECT_TRUE(WaitFor([&] { return !::IsWindow(wnd); }));
    });
    // The command was asked for its worker once; the failed start was not tried again.
    EXPECT_EQ(command.starts, 1);
    // The launchers do nothing without a job.
    CProcessingDlg unused;
    // No driver is running here to close a window, so these calls must come back by themselves
    // without opening a dialog.
    unused.RunTask(nullptr);
    unused.RunNodeTask(nullptr);
    unused.RunNodeFilter(nullptr, nullptr);
    unused.RunListFilter(nullptr, nullptr);
}

// Presses the button around the moment the worker ends. Whether the press lands as Stop or as
// Close, the dialog must go away.
TEST_F(ProcessingDlgTest, CloseAsTheWorkerEnds)
{
    GetSettings().WriteBool(u"general", u"close_p", false);
    // The round number is also the delay in milliseconds, 0 to 4, between letting the worker end
    // and the first press, so the rounds hit different points of the ending.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::atomic<bool> end{false};
        ScriptCommand command(Monitor());
        command.script = [&](ScriptCommand& c) {
            c.BeginProgress(0, 4, false);
            while (!end.load())
                ::Sleep(1);
        };
        CProcessingDlg local;
        WithDriver([&] { local.RunTask(&command); },
                   [&] {
                       HWND wnd = kvtest::WaitForWindow(L"#32770", kCaption);
                       ASSERT_NE(wnd, nullptr);
                       end.store(true);
                       ::Sleep(static_cast<DWORD>(round));
                       // Stop (or Close, when the end is seen) pressed as the job ends.
                       for (int i = 0; i < 100 && ::IsWindow(wnd); ++i) {
                           // A press that lands as Stop leaves the dialog open, as close_p is
                           // false, so the press is repeated until the window is gone, for about
                           // two seconds at most.
                           Press(wnd, IDC_PROC_STOP);
                           ::Sleep(20);
                       }
                       EXPECT_FALSE(::IsWindow(wnd));
                   });
    }
}

// Makes the listed functions fail by injection. The failures must end up in the log under the
// function's name, and the dialog must remain usable enough to be closed.
TEST_F(ProcessingDlgTest, AFailureInEveryHandlerAndCallbackReachesTheErrorPath)
{
    GetSettings().WriteBool(u"general", u"close_p", false);
    const char* callbacks[] = {"CProcessingDlg::BeginProgress", "CProcessingDlg::SetProgress", "CProcessingDlg::Finish",
                               "CProcessingDlg::SetStatus", "CProcessingDlg::Message", "CProcessingDlg::ShowStatus",
                               "CProcessingDlg::SetTaskTitle", "CProcessingDlg::SetTaskText",
                               "CProcessingDlg::SetProgressPermille", "CProcessingDlg::SetTimes",
                               "CProcessingDlg::OnPartitionFound", "CProcessingDlg::OnSignatureFileFound",
                               "CProcessingDlg::OnFileFound", "CProcessingDlg::OnFolderFound",
                               "CProcessingDlg::OnTimer", "CProcessingDlg::OnDetails", "CProcessingDlg::OnAutoClose",
                               "CProcessingDlg::OnWorkerEnded", "CProcessingDlg::OnStop", "CProcessingDlg::OnDestroy"};
    InstallExceptionPath();
    std::set<std::string> all(std::begin(callbacks), std::end(callbacks));
    InjectFaults faults(all);
    ScriptCommand command(Monitor());
    // Calls the progress and monitor callbacks in the list one after another; the handlers for the
    // timer, the buttons and the end are set off by the dialog and the driver. A callback added to
    // the list needs a call here or there, or the last loop fails.
    command.script = [&](ScriptCommand& c) {
        c.BeginProgress(0, 3, false);
        c.SetProgress(1, false);
        c.SetStatus(u"t", u"x");
        c.Message(kLogInfo, u"m");
        Events* e = Monitor();
        e->ShowStatus(CKString(u"s"));
        e->SetTaskTitle(CKString(u"t"));
        e->SetTaskText(CKString(u"x"));
        e->SetProgress(100, 0);
        e->SetTimes(1, 2, CKString(u"x"));
        e->OnPartitionFound(0, 0, 1, 2, 8, CKString(u"L"), 1);
        e->OnSignatureFileFound(1, 1, 1, CKString(u"n"));
        e->OnFileFound(nullptr, CKString(u"f"), CKString(u"p"));
        e->OnFolderFound(nullptr, CKString(u"f"), CKString(u"p"));
        c.Finish(u"done", u"");
        c.WaitUntilReleased(released);
    };
    Run(command, [&](HWND wnd) {
        Press(wnd, IDC_PROC_DETAILS);
        Press(wnd, IDC_PROC_AUTO_CLOSE);
        // Finish is the last callback the script makes before it waits, so its entry in the log
        // shows that the worker got through the ones before it in spite of their failures.
        EXPECT_TRUE(WaitFor([&] {
            const std::string log = LogText();
            for (const char* name : {"CProcessingDlg::Finish", "CProcessingDlg::OnTimer", "CProcessingDlg::OnDetails"})
                if (log.find(std::string("injected in ") + name) == std::string::npos)
                    return false;
            return true;
        }));
        // Only now may the worker end, which brings OnWorkerEnded to its injected failure.
        released.store(true);
        ::Sleep(300); // the worker has ended; the end's handler fails, the dialog stays
        EXPECT_TRUE(::IsWindow(wnd));
        // Replaces the set of failing functions. With OnStop still failing, the press must leave
        // the window open; the next Set takes OnStop out, so the same press then closes it.
        InjectFaults::Set({"CProcessingDlg::OnStop", "CProcessingDlg::OnDestroy"});
        Press(wnd, IDC_PROC_STOP);
        EXPECT_TRUE(::IsWindow(wnd));
        InjectFaults::Set({"CProcessingDlg::OnDestroy"});
        Press(wnd, IDC_PROC_STOP); // Close: the worker has ended
        // OnDestroy fails to the last, and the window must disappear all the same.
        EXPECT_TRUE(WaitFor([&] { return !::IsWindow(wnd); }));
    });
    const std::string log = LogText();
    for (const char* name : callbacks)
        EXPECT_NE(log.find(std::string("injected in ") + name), std::string::npos) << name;
}

namespace {

// A node whose own worker reports a status, one signature find, and waits.
class ResumingNode : public CNode {
public:
    ResumingNode() : CNode(nullptr) {}
    // The way RunNodeTask gets at the node's worker. The thread receives this node as a bare
    // pointer, so the node has to outlive the run; the test keeps it on its stack until WithDriver
    // has returned.
    platform::ThreadHandle ResumeScan() override { return StartWorker(&Proc, this); }
    static uint32_t Proc(void* arg)
    {
        auto* self = static_cast<ResumingNode*>(arg);
        self->BeginProgress(0, 100, true);
        self->SetProgress(40, true);
        // Not a disk scan's node: its finds are not counted.
        self->monitor->OnSignatureFileFound(1, 1, 1, CKString(u"x"));
        self->Finish(u"Resumed", u"");
        return 0;
    }
    // Must be set before the node is run: Proc uses it without a check.
    Events* monitor = nullptr;
};

} // namespace

TEST_F(ProcessingDlgTest, ANodesWorkerAndAListFilterRunInTheDialogToo)
{
    GetSettings().WriteBool(u"general", u"close_p", false);
    ResumingNode node;
    node.monitor = Monitor();
    WithDriver([&] { dialog.RunNodeTask(&node); },
               [&] {
                   HWND wnd = nullptr;
                   // The assignment inside the condition is intended: it keeps the handle for the
                   // checks below and ends the wait once it is not null.
                   EXPECT_TRUE(WaitFor([&] { return (wnd = kvtest::FindWindowNow(L"#32770", L"Processing completed")); }));
                   EXPECT_EQ(ItemText(wnd, IDC_PROC_TITLE), L"Resumed");
                   Press(wnd, IDC_PROC_DETAILS);
                   HWND events = FindList(wnd, L"Events");
                   // The node's worker reported one signature find. It must leave no row that
                   // mentions a signature, neither a total nor a type.
                   for (const auto& row : Rows(events))
                       EXPECT_EQ(row.find(L"signature"), std::wstring::npos) << row;
                   Press(wnd, IDC_PROC_STOP);
                   EXPECT_TRUE(WaitFor([&] { return !::IsWindow(wnd); }));
               });
    // This Finish had no key, so its text is expected in the log, unlike the keyed one that goes
    // to the frame.
    EXPECT_TRUE(LogText().find("Resumed") != std::string::npos);

    // An empty list is enough: the filter has nothing to go through, yet the run must end with its
    // closing text.
    CNodes list;
    CFileFilter filter;
    filter.mask = u"*.txt";
    CProcessingDlg second;
    WithDriver([&] { second.RunListFilter(&list, &filter); },
               [&] {
                   HWND wnd = nullptr;
                   EXPECT_TRUE(WaitFor([&] { return (wnd = kvtest::FindWindowNow(L"#32770", L"Processing completed")); }));
                   // Only the beginning is compared, so whatever the dialog adds after this
                   // sentence does not matter here.
                   EXPECT_EQ(ItemText(wnd, IDC_PROC_TITLE).rfind(L"Filtering has been completed.", 0), 0u);
                   Press(wnd, IDC_PROC_STOP);
                   EXPECT_TRUE(WaitFor([&] { return !::IsWindow(wnd); }));
               });
}

// The command sets keep plain pointers to nodes as targets. Shutdown has to drop them, both where
// one target is held and where there is a list.
TEST_F(ProcessingDlgTest, ShutdownDropsTheCommandTargets)
{
    ResumingNode node;
    node.SetParent(nullptr);
    // The qualified calls run the base class versions directly and bypass any override, so the
    // test places the node as target without the checks a command might add.
    Sets().scanDevice.CSingleContext::SetTarget(&node);
    Sets().recover.CMultiContext::AddTarget(&node);
    Sets().scanDrive.CMultiContext::AddTarget(&node);
    data->Shutdown();
    EXPECT_EQ(Sets().scanDevice.GetTarget(), nullptr);
    EXPECT_EQ(Sets().recover.GetTargetCount(), 0);
    EXPECT_EQ(Sets().scanDrive.GetTargetCount(), 0);
}
