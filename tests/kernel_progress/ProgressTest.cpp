// Task start and end, throttled progress, times and cancellation polls.
#include "ProgressFixture.h"

#include "kernel/base/Events.h"

TEST_F(ProgressTest, BeginAndEndFrameTheTask)
{
    progress.Begin(TaskKind::ImageCreate, u"Creating raw image of Disk 1", u"Saving image to x.img ...");
    EXPECT_EQ(events.Lines(), (Lines{"BeginTask(2)", "SetTaskTitle(\"Creating raw image of Disk 1\")",
                                     "SetTaskText(\"Saving image to x.img ...\")", "SetProgress(0, 0)"}));
    events.ClearCalls();
    Advance(42);
    progress.End(u"Image creating completed");
    EXPECT_EQ(events.Lines(), (Lines{"SetProgress(999, 999)", "SetTimes(42, 0, \"\")",
                                     "SetTaskTitle(\"Image creating completed\")", "EndTask()"}));

    // Empty title and text are left out.
    events.ClearCalls();
    progress.Begin(TaskKind::Format, CKString(), CKString());
    progress.End(CKString());
    EXPECT_EQ(events.Lines(), (Lines{"BeginTask(13)", "SetProgress(0, 0)", "SetProgress(999, 999)",
                                     "SetTimes(0, 0, \"\")", "EndTask()"}));
}

// Progress only on change, times only after the interval and after the
// first 5 seconds, the sink polled at most once per second.
TEST_F(ProgressTest, UpdateSequenceOnTheFakeClock)
{
    progress.Begin(TaskKind::DeviceScan, u"Scan", CKString());
    events.ClearCalls();

    for (uint64_t done : {0, 0, 1, 1, 2})
        EXPECT_FALSE(progress.Update(1000, done, 1000, done, u"t"));
    EXPECT_EQ(events.Lines(), (Lines{"SetProgress(1, 1)", "SetProgress(2, 2)"}));

    events.ClearCalls();
    Advance(1);
    progress.Update(1000, 300, 1000, 300, u"t"); // 1 second in: poll, no times yet
    progress.Update(1000, 300, 1000, 300, u"t");
    EXPECT_EQ(events.Lines(), (Lines{"SetProgress(300, 300)", "IsCancelled()"}));

    events.ClearCalls();
    Advance(5); // 6 seconds in: 6 x 700 / 300 = 14 seconds to go
    progress.Update(1000, 300, 1000, 300, u"Processed 300");
    progress.Update(1000, 301, 1000, 301, u"Processed 301"); // same second: progress only
    EXPECT_EQ(events.Lines(),
              (Lines{"SetTimes(6, 14, \"Processed 300\")", "IsCancelled()", "SetProgress(301, 301)"}));

    // Several parts: the part pair has its own permille.
    events.ClearCalls();
    progress.Update(200, 50, 1000, 301, u"t");
    EXPECT_EQ(events.Lines(), (Lines{"SetProgress(250, 301)"}));
}

TEST_F(ProgressTest, CancellationIsPolledOncePerSecond)
{
    progress.Begin(TaskKind::Search, u"Search", CKString());
    events.QueueCancelled(true);
    events.ClearCalls();

    EXPECT_FALSE(progress.IsCancelled()); // same second as Begin: not asked
    Advance(1);
    EXPECT_TRUE(progress.IsCancelled());
    EXPECT_FALSE(progress.IsCancelled()); // same second: not asked again
    for (int i = 0; i < 100; ++i)
        progress.Update(100, 50, 100, 50, u"t");
    EXPECT_EQ(events.Count("IsCancelled"), 1u);
    Advance(1);
    EXPECT_FALSE(progress.IsCancelled());
    EXPECT_EQ(events.Count("IsCancelled"), 2u);
}

TEST_F(ProgressTest, ZeroTotalReportsNothingButPolls)
{
    progress.Begin(TaskKind::Search, u"Search", CKString());
    events.ClearCalls();
    events.QueueCancelled(true);
    EXPECT_FALSE(progress.Update(0, 0, 0, 5, u"t"));
    Advance(10);
    EXPECT_TRUE(progress.Update(0, 0, 0, 5, u"t"));
    EXPECT_EQ(events.Lines(), (Lines{"IsCancelled()"}));
}

TEST_F(ProgressTest, DoneEqualToTotalSendsOnlyTimes)
{
    progress.Begin(TaskKind::Search, u"Search", CKString());
    events.ClearCalls();
    Advance(3);
    progress.Update(10, 10, 10, 10, u"t");
    EXPECT_EQ(events.Count("SetProgress"), 0u);
    EXPECT_EQ(events.Count("SetTimes"), 0u); // not within the first 5 seconds
    Advance(3);
    progress.Update(10, 10, 10, 10, u"t");
    EXPECT_EQ(events.Lines("SetTimes"), (Lines{"SetTimes(6, 0, \"t\")"}));
    EXPECT_EQ(events.Count("SetProgress"), 0u);
}

// Totals that would divide by zero, or done counts past their totals, never
// produce values outside 0-999.
TEST_F(ProgressTest, OddTotalsStayInRange)
{
    progress.Begin(TaskKind::Search, u"Search", CKString());
    events.ClearCalls();
    progress.Update(0, 0, 1000, 500, u"t");  // empty part
    progress.Update(0, 7, 1000, 501, u"t");  // empty part with work in it
    progress.Update(10, 20, 1000, 502, u"t"); // part past its total
    Advance(10);
    progress.Update(10, 5, 1000, 5000, u"t"); // whole task past its total: finished
    const uint64_t huge = UINT64_MAX - 1;
    progress.Update(huge, huge - 1, huge, huge / 2, u"t"); // no overflow in done x 1000
    EXPECT_EQ(events.Lines(),
              (Lines{"SetProgress(0, 500)", "SetProgress(0, 501)", "SetProgress(999, 502)",
                     "SetTimes(10, 0, \"t\")", "IsCancelled()", "SetProgress(999, 500)"}));
}

TEST_F(ProgressTest, PausedTimeIsLeftOutOfTheEstimate)
{
    progress.Begin(TaskKind::DeviceScan, u"Scan", CKString());
    Advance(10);
    progress.Update(1000, 500, 1000, 500, u"t");
    EXPECT_EQ(events.Lines("SetTimes"), (Lines{"SetTimes(10, 10, \"t\")"}));

    // The user takes 100 seconds to answer a question.
    events.onCall = [](const kvtest::FakeEvents::Call& call) {
        if (call.name == "Error")
            Advance(100);
    };
    events.QueueError(ErrorAnswer::Ignore);
    EXPECT_EQ(progress.AskError(ErrorClass::DeviceRead, u"q", ErrorAnswer::Ignore), ErrorAnswer::Ignore);
    EXPECT_EQ(progress.GetElapsed(), 10u);

    // Right after the question everything reports at once; the shown time
    // counts the pause, the estimate does not: 10 x 400 / 600 = 6.
    events.ClearCalls();
    progress.Update(1000, 600, 1000, 600, u"t");
    EXPECT_EQ(events.Lines(), (Lines{"SetProgress(600, 600)", "SetTimes(110, 6, \"t\")", "IsCancelled()"}));
}

TEST_F(ProgressTest, NestedPauseCountsOnceFromTheFirst)
{
    progress.Begin(TaskKind::Search, u"Search", CKString());
    Advance(4);
    progress.Pause();
    Advance(20);
    EXPECT_EQ(progress.GetElapsed(), 4u); // a running pause is left out too
    progress.Pause();                     // already paused: the first start holds
    Advance(30);
    progress.Resume();
    Advance(2);
    EXPECT_EQ(progress.GetElapsed(), 6u);
    progress.Resume(); // nothing to resume
    EXPECT_EQ(progress.GetElapsed(), 6u);
}

TEST_F(ProgressTest, AddElapsedContinuesAnEarlierClock)
{
    progress.Begin(TaskKind::DeviceScan, u"Scan", CKString());
    progress.Update(1000, 100, 1000, 100, u"t");
    events.ClearCalls();
    progress.AddElapsed(60);
    EXPECT_EQ(progress.GetElapsed(), 60u);
    // Reports at once: progress resent, times after 60 s: 60 x 900 / 100.
    progress.Update(1000, 100, 1000, 100, u"t");
    EXPECT_EQ(events.Lines(), (Lines{"SetProgress(100, 100)", "SetTimes(60, 540, \"t\")", "IsCancelled()"}));
}

TEST_F(ProgressTest, WithoutSinkNothingHappensAndTheClockStays)
{
    progress.Begin(TaskKind::Search, u"first", CKString());
    Advance(7);
    {
        kvtest::ScopedKernelEvents none(nullptr);
        progress.Begin(TaskKind::Search, u"second", CKString());
        EXPECT_EQ(progress.GetElapsed(), 7u); // still the first task's clock
        Advance(5);
        EXPECT_FALSE(progress.Update(10, 1, 10, 1, u"t"));
        EXPECT_FALSE(progress.IsCancelled());
        EXPECT_EQ(progress.Ask(ConfirmKind::MustAnswer, u"q", ConfirmAnswer::Yes), 0);
        EXPECT_EQ(progress.AskError(ErrorClass::FileWrite, u"q", ErrorAnswer::Retry), 0);
        EXPECT_TRUE(progress.AskFileName(0, u"p", u"proposed").IsEmpty());
        EXPECT_TRUE(progress.AskFolder(u"p", u"proposed").IsEmpty());
        progress.Message(1, u"m");
        progress.End(u"done");
    }
    EXPECT_EQ(progress.GetElapsed(), 12u);
    EXPECT_EQ(events.Lines(), (Lines{"BeginTask(1)", "SetTaskTitle(\"first\")", "SetProgress(0, 0)"}));
}

TEST_F(ProgressTest, QuestionsGoToTheSinkInsideAPause)
{
    events.QueueConfirm(ConfirmAnswer::YesToAll);
    events.QueueFileName(u"D:\\next.002");
    EXPECT_EQ(progress.Ask(ConfirmKind::MustAnswer, u"x exists. Replace it?", 11), ConfirmAnswer::YesToAll);
    EXPECT_EQ(kvtest::Utf8(progress.AskFileName(0, u"Enter chunk #2 of image:", u"img.002")), "D:\\next.002");
    EXPECT_EQ(kvtest::Utf8(progress.AskFileName(0, u"again", u"img.003")), "img.003"); // no choice made
    EXPECT_EQ(kvtest::Utf8(progress.AskFolder(u"Enter new path for x", u"C:\\")), "C:\\");
    progress.Message(2, u"note");
    EXPECT_EQ(events.Lines(),
              (Lines{"Confirm(2, \"x exists. Replace it?\", 11)",
                     "AskFileName(0, \"Enter chunk #2 of image:\", \"img.002\")",
                     "AskFileName(0, \"again\", \"img.003\")", "AskFolder(\"Enter new path for x\", \"C:\\\")",
                     "Message(2, \"note\")"}));
}
