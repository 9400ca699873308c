// The progress visualiser's reporting of exceptions, its message limit, and
// the command thread pattern run by a test option set.
#include "app/AppModules.h"
#include "app/ApplicationLog.h"
#include "app/CommandBase.h"
#include "app/EventsMonitor.h"
#include "app/MessageButtons.h"
#include "app/TextConvert.h"
#include "tests/app_core/CoreTestEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace {

using coretest::MemoryLog;
using coretest::ScriptedUser;

// A visualiser that records what reaches it.
class RecordingVisualiser : public CVisualingThread {
public:
    // The flag in the third argument is dropped here, as is the one of SetProgress, so the
    // expected lines say nothing about it.
    void BeginProgress(int32_t a, int32_t b, bool) override { Add("Begin " + std::to_string(a) + "-" + std::to_string(b)); }
    void SetProgress(int32_t p, bool) override { Add("Progress " + std::to_string(p)); }
    void Finish(const std::u16string& t, const std::u16string& k) override
    {
        Add("Finish '" + Utf8FromU16(t) + "' '" + Utf8FromU16(k) + "'");
    }
    void Message(int32_t level, const std::u16string& t) override
    {
        Add("Message " + std::to_string(level) + " " + Utf8FromU16(t));
    }
    // Returns a copy taken under the lock, so a test can walk it while a command thread is still
    // adding lines.
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_lines;
    }
    // Locks here so that the overrides need not: two command threads can report to one visualiser
    // at the same time.
    void Add(const std::string& s)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_lines.push_back(s);
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// One exception of each kind is reported, and the log line, the box and the flags left behind are
// checked. Kinds 0, 1 and 4 log at level 2, kinds 2, 3 and 7 at level 3, kind 6 at level 1, and
// kinds 5 and 8 log nothing. Ignore All suppresses the box of kinds 1 and 2 but not their log
// line.
TEST(ReportException, ByKind)
{
    struct Case {
        int32_t kind;
        bool ignoreAll;
        uint32_t pressed;
        std::string logged; // "" none
        // The mark for no box cannot be 0, because kind 4 shows a box whose button value is 0.
        uint32_t buttons;   // 0xFFFF: no box
        uint32_t icon;
        bool retryAfter, ignoreAllAfter;
    };
    const Case cases[] = {
        {0, false, kMbOK, "Message 2 boom", kMbOK, kIconError, false, false},
        {1, false, kMbRetry, "Message 2 boom", kMbRetry | kMbIgnore | kMbIgnoreAll, kIconError, true, false},
        {1, false, kMbIgnoreAll, "Message 2 boom", kMbRetry | kMbIgnore | kMbIgnoreAll, kIconError, false, true},
        {1, false, kMbIgnore, "Message 2 boom", kMbRetry | kMbIgnore | kMbIgnoreAll, kIconError, false, false},
        {1, true, 0, "Message 2 boom", 0xFFFF, 0, false, true},
        {4, false, 0, "Message 2 boom", 0, kIconError, false, false},
        {2, false, kMbOK, "Message 3 boom", kMbOK, kIconWarning, false, false},
        {2, true, 0, "Message 3 boom", 0xFFFF, 0, false, true},
        {3, false, 0, "Message 3 boom", 0xFFFF, 0, false, false},
        {7, false, 0, "Message 3 boom", 0xFFFF, 0, false, false},
        {6, false, 0, "Message 1 boom", 0xFFFF, 0, false, false},
        {5, false, 0, "", 0xFFFF, 0, false, false},
        {8, false, 0, "", 0xFFFF, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        ScriptedUser user;
        RecordingVisualiser v;
        v.SetIgnoreAll(c.ignoreAll);
        // With nothing queued the scripted user answers 0, which is what the box of kind 4 gets.
        if (c.pressed)
            user.Answer(c.pressed);
        v.ReportException(generic_exception(u"boom", c.kind, 0));
        auto lines = v.Lines();
        if (c.logged.empty())
            EXPECT_TRUE(lines.empty());
        else
            EXPECT_EQ(lines, (std::vector<std::string>{c.logged}));
        auto boxes = user.Boxes();
        if (c.buttons == 0xFFFF) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].caption, c.icon == kIconWarning ? u"Warning" : u"Error");
            EXPECT_EQ(boxes[0].buttons, c.buttons);
            EXPECT_EQ(boxes[0].icon, c.icon);
        }
        // The flags are how the answer reaches the caller: Retry sets one, Ignore All the other,
        // plain Ignore neither. An Ignore All that was set beforehand has to survive the report.
        EXPECT_EQ(v.IsRetry(), c.retryAfter);
        EXPECT_EQ(v.IsIgnoreAll(), c.ignoreAllAfter);
    }
}

TEST(VisualingThread, MessageFCutsAt2047Characters)
{
    RecordingVisualiser v;
    // The formatted text would be 3001 characters, 3000 of them x and then the bar. The cut leaves
    // 2047, so the bar must be gone, and the short second message shows that nothing of the long
    // one is carried over.
    std::string longText(3000, 'x');
    v.MessageF(5, "%s|", longText.c_str());
    v.MessageF(5, "%d apples", 3);
    auto lines = v.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Message 5 " + std::string(2047, 'x'));
    EXPECT_EQ(lines[1], "Message 5 3 apples");
}

// Has the signature of a thread procedure. It stores 7 over the initial 0, so the test can tell
// that the thread really ran with the argument it was given.
uint32_t SetFlagProc(void* arg)
{
    static_cast<std::atomic<int>*>(arg)->store(7);
    return 0;
}

TEST(VisualingThread, StartWorkerClearsTheFlagsAndRuns)
{
    CVisualingThread v;
    // All three flags are raised first; otherwise the last check would pass even if StartWorker
    // left them alone.
    v.SetAborted(true);
    v.SetRetry(true);
    v.SetIgnoreAll(true);
    std::atomic<int> ran{0};
    platform::ThreadHandle h = v.StartWorker(&SetFlagProc, &ran);
    ASSERT_NE(h, nullptr);
    // The thread writes to a local of this test, so it must have ended before the value is read
    // and before the function returns.
    EXPECT_TRUE(platform::WaitThread(h, 10000));
    platform::CloseThread(h);
    EXPECT_EQ(ran.load(), 7);
    EXPECT_FALSE(v.IsAborted() || v.IsRetry() || v.IsIgnoreAll());
}

// A test option set: its section, defaults, description and thread.
class TestOptions : public CCommandPersistence, public CCommandOptions {
public:
    // SetDefaults has to run before Load, because Load passes the current count as the fallback
    // for a missing setting. Called from the constructor, both resolve to the versions of this
    // class, so a class derived from it would not have its own overrides called here.
    explicit TestOptions(CEventsMonitor* monitor) : CCommandPersistence(u"test_cmd"), CCommandOptions(monitor),
                                                    m_monitor(monitor)
    {
        SetDefaults();
        Load();
    }
    void SetDefaults() override { count = 2; }
    void Load() override { count = GetInt(u"count", count); }
    void Save() override { WriteInt(u"count", count); }
    void Describe(std::u16string& text) override { text = u"Test command over " + U16FromAscii(std::to_string(count)); }
    platform::ThreadHandle Start() override { return StartThread(&Proc, this); }

    // Turns the option set into a run description and hands it to the shared runner. The tests
    // call it directly to run the command on their own thread, or through Start to run it on
    // another. The option set is passed as a bare pointer, so it must outlive the run.
    static uint32_t Proc(void* arg)
    {
        auto* self = static_cast<TestOptions*>(arg);
        sCommandRun run;
        run.count = self->count;
        run.noTarget = u"No test context elements!";
        run.terminated = u"Test terminated by user!";
        run.unknownError = u"Unknown error occurred while testing.";
        run.unknownKind = 1;
        run.completed = u"Test done";
        run.completionKey = u"msg_test";
        run.goOnAfterFailure = self->goOn;
        // Goes through the pointer at each target instead of copying the function, so a test may
        // assign work at any time before the run starts.
        run.work = [self](int32_t i) { self->work(i); };
        return RunCommandThread(*self, self->m_monitor, run);
    }

    int32_t count = 2;
    // When true, a failing target does not end the run: the later ones are still worked and the
    // failure shows only in the result and the last text.
    bool goOn = false;
    std::function<void(int32_t)> work = [](int32_t) {};
    // Not owned. It is kept here as well as being passed to the base, because Proc needs it for
    // the runner.
    CEventsMonitor* m_monitor;
};

class CommandTest : public ::testing::Test {
protected:
    // A command's progress goes to the visualiser registered for the command module, not to the
    // option set itself. TearDown has to unregister it, since the recorder dies with the fixture.
    void SetUp() override { SetModuleVisualiser(kModuleCommands, &m_visualiser); }
    void TearDown() override { SetModuleVisualiser(kModuleCommands, nullptr); }
    RecordingVisualiser m_visualiser;
    ScriptedUser m_user;
    MemoryLog m_log;
    CEventsMonitor m_monitor;
};

TEST_F(CommandTest, SucceedsOverItsTargets)
{
    TestOptions options(&m_monitor);
    std::vector<int32_t> seen;
    CVisualingThread* registered = nullptr;
    // The monitor is asked from inside a target, the time when the command must be registered;
    // after the run it must hold null again.
    options.work = [&](int32_t i) {
        seen.push_back(i);
        registered = m_monitor.GetCurrentCommand();
    };
    EXPECT_EQ(TestOptions::Proc(&options), 0u);
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1}));
    // The option set has two bases, so the cast yields the address of its CVisualingThread part,
    // which is the type the monitor hands out.
    EXPECT_EQ(registered, static_cast<CVisualingThread*>(&options));
    EXPECT_EQ(m_monitor.GetCurrentCommand(), nullptr);
    // With two targets the range is 0-2 and each step reports the number done, index plus one. A
    // completed run ends with two Finish calls, the text with its key and then an empty pair,
    // whereas a failed or stopped run has its own text in the last one.
    EXPECT_EQ(m_visualiser.Lines(),
              (std::vector<std::string>{"Begin 0-2", "Message 1 Test command over 2", "Progress 1", "Progress 2",
                                        "Finish 'Test done' 'msg_test'", "Finish '' ''"}));
}

TEST_F(CommandTest, AStopBeforeTheFirstStepIsKeptAndANewRunForgetsIt)
{
    // Stop pressed while the command waits for the command lock (another
    // command holds it): the run ends before its first target.
    TestOptions options(&m_monitor);
    // A plain int is enough: the worker writes it and the test reads it only after WaitThread.
    int done = 0;
    options.work = [&](int32_t) { ++done; };
    platform::ThreadHandle h = nullptr;
    {
        // Holding the command lock keeps the new thread from reaching its first target, so the
        // Stop below is certain to come before it. The block must end before the wait, or the
        // thread could not go on until the wait timed out.
        std::lock_guard<std::recursive_mutex> busy(CommandLock());
        options.SetAborted(true); // an earlier run's Stop: forgotten by the start
        h = options.Start();
        ASSERT_NE(h, nullptr);
        // The old Stop has to be gone by the time Start returns. If the thread cleared it later,
        // it could also wipe out the Stop set next.
        EXPECT_FALSE(options.IsAborted());
        options.SetAborted(true); // the Stop button while the thread waits
    }
    EXPECT_TRUE(platform::WaitThread(h, 30000));
    platform::CloseThread(h);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(m_log.Lines(), (std::vector<std::string>{"3|Test terminated by user!"}));
    // The user's stop: the run's own last text, no error.
    EXPECT_EQ(m_visualiser.Lines().back(), "Finish 'Execution has been cancelled' ''");

    // The next run starts clean.
    h = options.Start();
    EXPECT_TRUE(platform::WaitThread(h, 30000));
    platform::CloseThread(h);
    EXPECT_EQ(done, 2);
}

TEST_F(CommandTest, NoTargetLogsAWarningOnly)
{
    TestOptions options(&m_monitor);
    // Without a target the run ends before its Begin and its description: the visualiser gets the
    // last text alone, and the reason goes to the log at level 3 without a box.
    options.count = 0;
    EXPECT_EQ(TestOptions::Proc(&options), 2u);
    EXPECT_TRUE(m_user.Boxes().empty());
    EXPECT_EQ(m_log.Lines(), (std::vector<std::string>{"3|No test context elements!"}));
    EXPECT_EQ(m_visualiser.Lines(), (std::vector<std::string>{"Finish 'Execution has been completed with errors' ''"}));
}

TEST_F(CommandTest, StopBetweenTargetsGivesTwo)
{
    TestOptions options(&m_monitor);
    options.count = 5;
    int done = 0;
    // The flag is raised inside target 1, which is allowed to finish. It is noticed before target
    // 2, so two of the five targets are done.
    options.work = [&](int32_t i) {
        ++done;
        if (i == 1)
            options.SetAborted(true); // the Stop button, pressed during the second target
    };
    EXPECT_EQ(TestOptions::Proc(&options), 2u);
    EXPECT_EQ(done, 2);
    EXPECT_TRUE(m_user.Boxes().empty());
    EXPECT_EQ(m_log.Lines(), (std::vector<std::string>{"3|Test terminated by user!"}));
    EXPECT_EQ(m_visualiser.Lines().back(), "Finish 'Execution has been cancelled' ''");
}

// The last texts and their log marks: a failed run's is an error, a
// cancelled one's a plain line, a completion a success.
TEST_F(CommandTest, CancelAndFailureEndWithTheirOwnTexts)
{
    // The three rows share the result 2, so only the last text tells a cancel from a failure. A
    // stop the user did not ask for counts as a failure.
    const struct {
        const char* name;
        std::function<void(TestOptions&, int32_t)> work;
        uint32_t result;
        const char* last;
        int32_t level;
    } cases[] = {
        {"cancelled by the user's answer", [](TestOptions&, int32_t) { throw generic_exception(u"No.", kExCancelled); },
         2, "Execution has been cancelled", kLogInfo},
        {"a stop the user did not ask for",
         [](TestOptions&, int32_t) { throw generic_exception(u"Nothing to do.", kExStopped); }, 2,
         "Execution has been completed with errors", kLogError},
        {"an error", [](TestOptions&, int32_t) { throw generic_exception(u"Broken.", kExError); }, 2,
         "Execution has been completed with errors", kLogError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clear empties the recorded boxes, not the queue of answers. Every answer queued here is
        // OK, so one left over by a row without a box changes nothing for the next.
        m_user.Clear();
        m_user.Answer(kMbOK);
        TestOptions options(&m_monitor);
        options.work = [&](int32_t i) { c.work(options, i); };
        EXPECT_EQ(TestOptions::Proc(&options), c.result);
        const std::vector<std::string> lines = m_visualiser.Lines();
        ASSERT_FALSE(lines.empty());
        // The recorder is shared by the rows and keeps all their lines, so only the newest line
        // belongs to the current row.
        EXPECT_EQ(lines.back(), std::string("Finish '") + c.last + "' ''");
        // FinishLogLevel judges by the text alone, so the level is checked with the same words
        // that Finish has just reported. They are plain ASCII and can be widened one character at
        // a time.
        const std::u16string last(c.last, c.last + std::char_traits<char>::length(c.last));
        EXPECT_EQ(FinishLogLevel(last), c.level);
    }
    EXPECT_EQ(FinishLogLevel(u"Partition has been restored successfully"), kLogSuccess);
}

TEST_F(CommandTest, FailuresOfTargetsAndUnknownExceptions)
{
    // A failing target reported on the command; Ignore All keeps the next one out of a box.
    TestOptions options(&m_monitor);
    // Targets 0 and 1 throw and target 2 passes. Both failures are logged but only the first shows
    // a box, and the success of the last target does not lift the result above 2.
    options.count = 3;
    options.goOn = true;
    options.work = [](int32_t i) {
        if (i < 2)
            throw generic_exception(u"Target failed", 1, 0);
    };
    m_user.Answer(kMbIgnoreAll);
    EXPECT_EQ(TestOptions::Proc(&options), 2u);
    EXPECT_EQ(m_user.Boxes().size(), 1u);
    auto lines = m_visualiser.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Message 2 Target failed"), 2);
    EXPECT_EQ(lines.back(), "Finish 'Execution has been completed with errors' ''");

    // Anything else: the command's unknown-error text in its kind, result 1.
    m_user.Clear();
    // A new option set is used so that the Ignore All given to the first one cannot keep this box
    // away.
    TestOptions other(&m_monitor);
    other.work = [](int32_t) { throw std::runtime_error("deep"); };
    m_user.Answer(kMbOK);
    EXPECT_EQ(TestOptions::Proc(&other), 1u);
    auto boxes = m_user.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The text inside the exception, "deep", is not shown to the user.
    EXPECT_EQ(boxes[0].text, u"Unknown error occurred while testing.");
    EXPECT_EQ(boxes[0].buttons, kMbOK);
}

TEST_F(CommandTest, CommandsRunOneAtATime)
{
    std::atomic<int> inside{0}, most{0};
    auto work = [&](int32_t) {
        int now = ++inside;
        int m = most.load();
        // Raises the recorded maximum without a lock. A failed exchange reloads m, and the loop
        // ends once another thread has stored a value at least as large. Were two targets to
        // overlap, now would be 2 against a stored 1, and the final check would see 2.
        while (now > m && !most.compare_exchange_weak(m, now)) {
        }
        // Keeps each target open long enough for an overlap to show if the commands were not held
        // apart.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --inside;
    };
    TestOptions a(&m_monitor), b(&m_monitor);
    a.count = 3;
    b.count = 3;
    // Each option set gets its own copy of the function, but the captures are references, so both
    // count in the same two variables.
    a.work = work;
    b.work = work;
    platform::ThreadHandle ha = a.Start();
    platform::ThreadHandle hb = b.Start();
    EXPECT_TRUE(platform::WaitThread(ha, 30000));
    EXPECT_TRUE(platform::WaitThread(hb, 30000));
    platform::CloseThread(ha);
    platform::CloseThread(hb);
    EXPECT_EQ(most.load(), 1);
    auto lines = m_visualiser.Lines();
    // Which command goes first is not fixed, so the completions are counted and the order of lines
    // is left unchecked.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Finish 'Test done' 'msg_test'"), 2);
}

TEST_F(CommandTest, OptionsComeFromTheirSection)
{
    TestOptions options(&m_monitor);
    options.count = 9;
    options.Save();
    // The constructor loads, so a new object is all it takes to read back what the first one
    // saved.
    TestOptions again(&m_monitor);
    EXPECT_EQ(again.count, 9);
    // An empty value counts as none, so the default of 2 returns. It also keeps the saved 9 from
    // being loaded by other option sets.
    GetSettings().WriteString(u"test_cmd", u"count", u"");
    TestOptions defaults(&m_monitor);
    EXPECT_EQ(defaults.count, 2);
    std::u16string text;
    // The qualified call bypasses the override and reaches the text a command has when it does not
    // describe itself.
    options.CCommandOptions::Describe(text);
    EXPECT_EQ(text, u"-- undefined --");
}

} // namespace
