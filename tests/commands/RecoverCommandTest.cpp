// The recover command: its targets and item count, its report, and its
// worker over nodes that record their recovery.
#include "app/MessageButtons.h"
#include "nodes/Nodes.h"
#include "tests/commands/CommandsTestEnv.h"
#include "ui/commands/RecoverCommand.h"

#include <gtest/gtest.h>

#include <memory>

using commandtest::RecordingNode;
using commandtest::SettingsTest;
using commandtest::U8;

namespace {

// Adds nothing to SettingsTest; it gives these tests a suite name of their own.
class RecoverCommand : public SettingsTest {};

// printf's own padding, to compare the report with.
std::string Pad(const char* format, const std::string& value)
{
    // The format must hold exactly one %s. snprintf would cut the result at 255 characters, well
    // above the length of the report lines built here.
    char buf[256];
    std::snprintf(buf, sizeof buf, format, value.c_str());
    return buf;
}

std::vector<std::string> Boxes(coretest::ScriptedUser& user)
{
    std::vector<std::string> out;
    for (const auto& b : user.Boxes())
        out.push_back(U8(b.text));
    return out;
}

} // namespace

TEST_F(RecoverCommand, TargetsAndTheirItemCount)
{
    CRecoverOptions options(&monitor);
    RecordingNode a(nodetype::kFile, 1), b(nodetype::kFile, 1), folder(nodetype::kFolder, 10);
    RecordingNode drive(nodetype::kLocalDisk, 5), device(nodetype::kDevice, 3), scan(nodetype::kDiskScan, 4),
        found(nodetype::kOrphans, 6);
    // The element type is spelled out because it cannot be deduced from a mix of RecordingNode
    // pointers and nullptr. The null entry must be skipped like the drive and the device.
    for (CNode* n : std::initializer_list<CNode*>{&a, &b, &folder, &drive, &device, nullptr})
        options.AddTarget(n);
    EXPECT_EQ(options.GetTargetCount(), 3); // the drive and the device are no recover targets
    options.CountItems();
    // The second constructor argument is the node's item count: 1 + 1 + 10 = 12.
    EXPECT_EQ(options.itemCount, 12u);

    // A given list is taken whole; the drive counts the files of its root folder.
    CNodes list;
    for (CNode* n : std::initializer_list<CNode*>{&a, &drive, &scan, &found, &device})
        list.Add(n);
    options.SetTargets(&list);
    EXPECT_EQ(options.GetTargetCount(), 5);
    // Until CountItems runs, the count is simply the number of entries in the list.
    EXPECT_EQ(options.itemCount, 5u);
    options.CountItems();
    // The sum is 16. The device stays among the five targets, yet its 3 items are not counted.
    EXPECT_EQ(options.itemCount, 1u + 5 + 4 + 6);
    // The nodes live on the stack, so the list has to let go of them without deleting them.
    list.RemoveAll(false);
}

TEST_F(RecoverCommand, Report)
{
    CRecoverOptions options(&monitor);
    options.path = u"D:\\Out";
    options.itemCount = 12;
    std::u16string text;
    options.Describe(text);
    EXPECT_EQ(U8(text), "Recovering selected Files and Folders\n"
                        "  Destination path: ' D:\\Out'\n"
                        "\n" +
                            Pad("  Allow recovering to the same drive: %30s\n", "No") +
                            Pad("  Create original file(s) path:       %30s\n", "No") +
                            Pad("  Overwrite mode:                     %30s\n", "Generate unique file name") +
                            Pad("  File naming options:                %30s\n", "Use original file names") +
                            Pad("  Invalid file name symbols will be replaced with:   %15s\n", "_") +
                            Pad("  Number of Files or Folders to recover:   %25s\n", "12"));
    options.rename = true;
    options.renameText = u"photo";
    options.replace = false;
    options.overwrite = 2;
    // The string still holds the first report. The check below that the symbols line is gone
    // therefore also shows that Describe replaces the text and does not append to it.
    options.Describe(text);
    EXPECT_NE(text.find(u"Rename to 'photo'"), std::u16string::npos);
    EXPECT_NE(text.find(u"Overwrite without prompt"), std::u16string::npos);
    EXPECT_EQ(text.find(u"Invalid file name symbols"), std::u16string::npos);
    for (int32_t mode : {1, 3, 4, -1})
        EXPECT_EQ(U8(CRecoverOptions::GetOverwriteModeName(mode)),
                  mode == 1 ? "Ask before overwrite" : mode == 3 ? "Skip existing files" : "");
}

TEST_F(RecoverCommand, RecoversEveryTargetAndSaysHowMany)
{
    CRecoverOptions options(&monitor);
    RecordingNode a(nodetype::kFile, 1), b(nodetype::kFile, 1), folder(nodetype::kFolder, 10);
    for (CNode* n : {static_cast<CNode*>(&a), static_cast<CNode*>(&b), static_cast<CNode*>(&folder)})
        options.AddTarget(n);
    options.CountItems();
    // Stale values planted to show that a run starts from zero: without the reset the total would
    // come out as 99 + 12 = 111.
    options.recoveredCount = 99; // the last run's
    options.renameCounter = 7;
    CRecoverOptions::RecoverThreadProc(&options);
    EXPECT_EQ(a.attempts + b.attempts + folder.attempts, 3);
    // Counts items and not targets: the folder alone brings 10 of the 12.
    EXPECT_EQ(options.recoveredCount, 12u);
    EXPECT_EQ(options.renameCounter, 0);
    const auto lines = visualiser.Lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Begin 0-12");
    // rfind from position 0 is a test for the beginning only; the rest of the report follows in
    // the same message.
    EXPECT_EQ(lines[1].rfind("Message 1 Recovering selected Files and Folders", 0), 0u);
    // The total comes in the last line but one, because a closing Finish follows it. After a clean
    // run that closing text is empty.
    EXPECT_EQ(lines[lines.size() - 2], "Finish 'Recovery process completed.\nRecovered 12 item(s) total.' 'msg_recover'");
    EXPECT_EQ(lines.back(), "Finish '' ''");
    EXPECT_EQ(monitor.GetCurrentCommand(), nullptr);
}

TEST_F(RecoverCommand, AFailedFileIsCountedOnceAndTheRunGoesOn)
{
    CRecoverOptions options(&monitor);
    RecordingNode a(nodetype::kFile, 1), b(nodetype::kFile, 1), c(nodetype::kFile, 1);
    b.attempt = [](int) { throw generic_exception(u"Recovery failed", kExItemFailed); };
    for (CNode* n : {static_cast<CNode*>(&a), static_cast<CNode*>(&b), static_cast<CNode*>(&c)})
        options.AddTarget(n);
    // A single failed file makes the whole run return 2, even though the targets after it are
    // still tried.
    EXPECT_EQ(CRecoverOptions::RecoverThreadProc(&options), 2u);
    EXPECT_EQ(a.attempts, 1);
    EXPECT_EQ(b.attempts, 1);
    EXPECT_EQ(c.attempts, 1);
    EXPECT_TRUE(user.Boxes().empty()); // kind 3 is logged, not shown
    EXPECT_TRUE(visualiser.Has("Message 3 Recovery failed"));
    const auto lines = visualiser.Lines();
    EXPECT_EQ(lines[lines.size() - 2],
              "Finish 'Recovery process completed.\nRecovered 2 item(s) total.\nFiled to recover 1 files.' 'msg_recover'");
    EXPECT_EQ(lines.back(), "Finish 'Execution has been completed with errors' ''");
}

// Retry is the answer to one report and retries that target once; the
// next failing target asks again, and Ignore goes on.
TEST_F(RecoverCommand, RetryRetriesThatTargetOncePerAnswer)
{
    CRecoverOptions options(&monitor);
    RecordingNode a(nodetype::kFile, 1), b(nodetype::kFile, 1), c(nodetype::kFile, 1), d(nodetype::kFile, 1);
    // The argument is the number of the attempt, counted from 1, so b fails on attempts 1 and 2
    // and succeeds on 3.
    b.attempt = [](int n) {
        if (n < 3)
            throw generic_exception(u"Read error on b", kExRetryable);
    };
    c.attempt = [](int) { throw generic_exception(u"Read error on c", kExRetryable); };
    for (CNode* n : {static_cast<CNode*>(&a), static_cast<CNode*>(&b), static_cast<CNode*>(&c), static_cast<CNode*>(&d)})
        options.AddTarget(n);
    // Answers are used up in the order they are queued, one for each box, so this order must match
    // that of the failures.
    user.Answer(kMbRetry);  // b, first failure
    user.Answer(kMbRetry);  // b, second failure
    user.Answer(kMbIgnore); // c
    EXPECT_EQ(CRecoverOptions::RecoverThreadProc(&options), 2u);
    EXPECT_EQ(a.attempts, 1);
    EXPECT_EQ(b.attempts, 3);
    EXPECT_EQ(c.attempts, 1);
    EXPECT_EQ(d.attempts, 1);
    EXPECT_EQ(Boxes(user), (std::vector<std::string>{"Read error on b", "Read error on b", "Read error on c"}));
    // a, b and d. The retried b counts once, and the ignored c does not count.
    EXPECT_EQ(options.recoveredCount, 3u);
    // The retry request must not linger after its target, or c would have been tried again without
    // an answer asking for it.
    EXPECT_FALSE(options.IsRetry());
}

TEST_F(RecoverCommand, StopEndsTheRunAndIsKeptWhileTheCommandWaits)
{
    CRecoverOptions options(&monitor);
    RecordingNode a(nodetype::kFile, 1), b(nodetype::kFile, 1);
    options.AddTarget(&a);
    options.AddTarget(&b);
    platform::ThreadHandle h = nullptr;
    {
        // Another command holds the lock; Stop is pressed meanwhile.
        std::lock_guard<std::recursive_mutex> busy(CommandLock());
        // The worker cannot get past the command lock while this scope holds it, so the stop is
        // certain to be set before any target is tried. A worker that cleared the flag after
        // getting the lock would lose the stop and fail the checks below.
        h = options.Start();
        options.SetAborted(true);
    }
    // Waiting has to happen outside the scope above. With the lock still held here, the worker
    // could not finish and the wait would run out after its 60 seconds.
    ASSERT_TRUE(platform::WaitThread(h, 60000));
    platform::CloseThread(h);
    EXPECT_EQ(a.attempts + b.attempts, 0);
    EXPECT_TRUE(visualiser.Has("Message 3 Recovery terminated by user!"));
    // The user's stop: its own last text, not one of errors.
    EXPECT_EQ(visualiser.Lines().back(), "Finish 'Execution has been cancelled' ''");

    // Stop during a file: the failure it causes is not reported as the file's.
    visualiser.Add("--");
    a.attempt = [&](int) {
        options.SetAborted(true);
        throw generic_exception(u"Recovery failed", kExItemFailed);
    };
    // The same options are started again with the old stop still behind them. That a is attempted
    // at all shows that a new start clears it.
    h = options.Start();
    ASSERT_TRUE(platform::WaitThread(h, 60000));
    platform::CloseThread(h);
    EXPECT_EQ(a.attempts, 1);
    // The stop raised within a is noticed before the next target, so b is never reached.
    EXPECT_EQ(b.attempts, 0);
    EXPECT_FALSE(visualiser.Has("Message 3 Recovery failed"));
    EXPECT_TRUE(user.Boxes().empty());
}

TEST_F(RecoverCommand, NoTargetsAndTargetsDeletedBeforeTheRun)
{
    CRecoverOptions options(&monitor);
    // With no targets the run is an error with its own message and returns 2, not an empty
    // success.
    EXPECT_EQ(CRecoverOptions::RecoverThreadProc(&options), 2u);
    EXPECT_TRUE(visualiser.Has("Message 3 No recover context elements!"));
    EXPECT_EQ(visualiser.Lines().back(), "Finish 'Execution has been completed with errors' ''");

    auto gone = std::make_unique<RecordingNode>(nodetype::kFile, 1);
    options.AddTarget(gone.get());
    // The node dies while still listed. Its slot goes on counting as a target but reads as null,
    // so the run must cope with null entries, and with nothing else listed it ends as an error.
    gone.reset();
    EXPECT_EQ(options.GetTargetCount(), 1);
    EXPECT_EQ(options.GetTarget(0), nullptr);
    EXPECT_EQ(CRecoverOptions::RecoverThreadProc(&options), 2u);

    // Anything but the program's exception: the unknown-error box.
    RecordingNode odd(nodetype::kFile, 1);
    odd.attempt = [](int) { throw std::runtime_error("deep"); };
    // Drops the dead entry, so that the odd node is the only target of this run.
    options.Clear();
    options.AddTarget(&odd);
    user.Answer(kMbOK);
    // An exception of a foreign type returns 1, unlike the 2 of a run with failed items, and its
    // own text, "deep", does not reach the user.
    EXPECT_EQ(CRecoverOptions::RecoverThreadProc(&options), 1u);
    EXPECT_EQ(Boxes(user), (std::vector<std::string>{"Unknown error occurred while recovering."}));
}
