// The events monitor: relays, questions answered by listeners or by boxes,
// the running command's flags, file names, and listeners that come and go
// while workers report.
#include "app/EventsMonitor.h"
#include "app/MessageButtons.h"
#include "app/TextConvert.h"
#include "app/VisualingThread.h"
#include "tests/app_core/CoreTestEnv.h"
#include "tests/support/FakeEvents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using coretest::MemoryLog;
using coretest::ScriptedUser;

// Flattens each box to caption, text, buttons and icon. The last two are decimal: Yes with No
// reads 320, and OK alone 512.
std::vector<std::string> Captions(ScriptedUser& user)
{
    std::vector<std::string> out;
    for (const auto& b : user.Boxes())
        out.push_back(Utf8FromU16(b.caption) + "|" + Utf8FromU16(b.text) + "|" + std::to_string(b.buttons) + "|" +
                      std::to_string(b.icon));
    return out;
}

TEST(EventsMonitor, RelaysToEveryListenerInOrder)
{
    CEventsMonitor monitor;
    kvtest::FakeEvents a, b;
    monitor.AddListener(&a);
    monitor.AddListener(&b);
    monitor.ShowStatus(u"status");
    monitor.SetTaskTitle(u"title");
    monitor.SetProgress(10, 20);
    monitor.Message(3, u"text");
    monitor.BeginFolderRead(u"x"); // not relayed
    // From here on the first listener must hear nothing more. Its whole list is compared below,
    // which also proves that BeginFolderRead did not get through; for the second listener the last
    // line is enough.
    monitor.RemoveListener(&a);
    monitor.SetTaskText(u"only b");
    EXPECT_EQ(a.Lines(), (std::vector<std::string>{"ShowStatus(\"status\")", "SetTaskTitle(\"title\")",
                                                    "SetProgress(10, 20)", "Message(3, \"text\")"}));
    EXPECT_EQ(b.Lines().back(), "SetTaskText(\"only b\")");
    monitor.RemoveListener(&a); // absent: nothing
    EXPECT_EQ(monitor.GetListenerCount(), 1u);
}

// Kernel messages keep their class on the way to the listeners and are
// logged once, at the level of their class.
TEST(EventsMonitor, MessagesAreLoggedByClassAndKeepIt)
{
    // The class is a byte, but std::to_string promotes it to int, so the expected lines hold its
    // number and not a character.
    struct Case {
        uint8_t messageClass;
        int32_t level;
    };
    // The class numbers are not ordered by severity: 5 and 7 are information while 6 and 8 are
    // errors. 200 lies far above the others and is a warning like 0, 1 and 2.
    const Case cases[] = {{MessageClass::BadSectorsRead, kLogError}, {MessageClass::BadSectorsWrite, kLogError},
                          {6, kLogError}, {8, kLogError}, {5, kLogInfo}, {7, kLogInfo}, {0, kLogWarning},
                          {1, kLogWarning}, {2, kLogWarning}, {200, kLogWarning}};
    MemoryLog log;
    CEventsMonitor monitor;
    kvtest::FakeEvents a, b;
    monitor.AddListener(&a);
    monitor.AddListener(&b);
    std::vector<std::string> logged, relayed;
    for (const Case& c : cases) {
        const std::string text = "class " + std::to_string(c.messageClass);
        monitor.Message(c.messageClass, CKString(U16FromAscii(text).c_str()));
        logged.push_back(std::to_string(c.level) + "|" + text);
        relayed.push_back("Message(" + std::to_string(c.messageClass) + ", \"" + text + "\")");
    }
    // Two listeners are attached, so logging once per listener would show here as doubled entries.
    EXPECT_EQ(log.Lines(), logged) << "once per message, whatever listens";
    EXPECT_EQ(a.Lines(), relayed);
    EXPECT_EQ(b.Lines(), relayed);
    // Without a listener it is still logged.
    monitor.RemoveListener(&a);
    monitor.RemoveListener(&b);
    monitor.Message(MessageClass::BadSectorsRead, u"alone");
    EXPECT_EQ(log.Lines().back(), std::to_string(kLogError) + "|alone");
}

TEST(EventsMonitor, CancelledWhenOneListenerSaysSo)
{
    CEventsMonitor monitor;
    EXPECT_FALSE(monitor.IsCancelled());
    kvtest::FakeEvents a, b;
    monitor.AddListener(&a);
    monitor.AddListener(&b);
    EXPECT_FALSE(monitor.IsCancelled());
    // The yes is queued on the second listener, so the first one's no must not settle the
    // question.
    b.QueueCancelled(true);
    EXPECT_TRUE(monitor.IsCancelled());
}

// A listener that leaves while it handles EndTask.
class LeavingListener : public kvtest::FakeEvents {
public:
    CEventsMonitor* monitor = nullptr;
    // Records the call first and then removes itself, so the monitor's list shrinks while the
    // monitor is still relaying to it.
    void EndTask() override
    {
        kvtest::FakeEvents::EndTask();
        monitor->RemoveListener(this);
    }
};

TEST(EventsMonitor, EndTaskStopsWhenTheListHasBecomeEmpty)
{
    CEventsMonitor monitor;
    LeavingListener only;
    // Must be set before EndTask is relayed, because the override uses it unchecked.
    only.monitor = &monitor;
    monitor.AddListener(&only);
    monitor.EndTask();
    // The only entry went away during its own call. The relay has to notice that nothing is left
    // instead of stepping on to a next listener, and the single recorded line shows that it did
    // not call this one again.
    EXPECT_EQ(monitor.GetListenerCount(), 0u);
    EXPECT_EQ(only.Lines(), (std::vector<std::string>{"EndTask()"}));
}

TEST(EventsMonitor, ConfirmRules)
{
    ScriptedUser user;
    MemoryLog log;
    CEventsMonitor monitor;
    kvtest::FakeEvents listener;
    monitor.AddListener(&listener);

    // Type 1 answers Yes whatever the listeners said.
    listener.QueueConfirm(ConfirmAnswer::No);
    EXPECT_EQ(monitor.Confirm(1, u"Sure?", ConfirmAnswer::Yes | ConfirmAnswer::No), ConfirmAnswer::Yes);
    // A listener's answer is taken.
    listener.QueueConfirm(ConfirmAnswer::No);
    EXPECT_EQ(monitor.Confirm(2, u"Replace?", ConfirmAnswer::Yes | ConfirmAnswer::No), ConfirmAnswer::No);
    // Both questions so far were settled without the user; the box is the last resort.
    EXPECT_TRUE(user.Boxes().empty());

    // Nobody answers: the Confirm box with Yes and No.
    user.Answer(kMbNo);
    // The box returns a button value, which has to be translated to the matching ConfirmAnswer
    // before the caller sees it.
    EXPECT_EQ(monitor.Confirm(2, u"Replace?", ConfirmAnswer::Yes | ConfirmAnswer::No), ConfirmAnswer::No);
    EXPECT_EQ(Captions(user), (std::vector<std::string>{"Confirm|Replace?|320|32"}));
    EXPECT_EQ(log.Lines().back(), "4|Replace? with user response as 4");
    // Nothing offered: OK alone, which answers 0.
    user.Clear();
    user.Answer(kMbOK);
    EXPECT_EQ(monitor.Confirm(2, u"Note", 0), 0);
    EXPECT_EQ(Captions(user), (std::vector<std::string>{"Confirm|Note|512|32"}));
}

TEST(EventsMonitor, ErrorRulesAsATable)
{
    using namespace ErrorAnswer;
    struct Case {
        const char* what;
        // This is the monitor's own setting and covers read errors, class 0, but not writes, class
        // 1. The Ignore All flag further down belongs to the running command and is a separate
        // rule.
        bool ignoreSetting;
        bool command;
        bool commandIgnoreAll;
        bool commandAborted;
        uint8_t errorClass;
        uint8_t offered;
        uint32_t pressed; // 0: no box expected
        uint32_t boxButtons;
        uint8_t answer;
        bool ignoreAllAfter;
        bool abortedAfter;
    };
    // While a command runs, a box for Retry and Abort also gains Ignore and Ignore All. Pressing
    // either of the added buttons is answered with Abort, as the caller did not offer Ignore, and
    // Ignore All sets the command's flag besides. When Retry and Ignore are offered nothing is
    // added, and Ignore comes back as itself. A flag that is already set answers Ignore without a
    // box, even where only Retry and Abort were offered.
    const Case cases[] = {
        {"ignore setting skips read errors", true, false, false, false, 0, Retry | Ignore, 0, 0, Ignore, false, false},
        {"ignore setting not for writes", true, false, false, false, 1, Retry | Ignore, kMbRetry,
         kMbRetry | kMbIgnore, Retry, false, false},
        {"no command: the offered buttons", false, false, false, false, 0, Retry | Abort, kMbAbort, kMbRetry | kMbAbort,
         Abort, false, false},
        {"command ignoring all: no box", false, true, true, false, 0, Retry | Abort, 0, 0, Ignore, true, false},
        {"Ignore All added, chosen: command goes on", false, true, false, false, 0, Retry | Abort, kMbIgnoreAll,
         kMbRetry | kMbAbort | kMbIgnore | kMbIgnoreAll, Abort, true, false},
        {"Ignore added, chosen", false, true, false, false, 0, Retry | Abort, kMbIgnore,
         kMbRetry | kMbAbort | kMbIgnore | kMbIgnoreAll, Abort, false, false},
        {"Ignore offered by the kernel stays Ignore", false, true, false, false, 0, Retry | Ignore, kMbIgnore,
         kMbRetry | kMbIgnore, Ignore, false, false},
        {"Abort stops the command", false, true, false, false, 0, Retry | Abort, kMbAbort,
         kMbRetry | kMbAbort | kMbIgnore | kMbIgnoreAll, Abort, false, true},
        {"Stop, then Retry: still stopped", false, true, false, true, 0, Retry | Abort, kMbRetry,
         kMbRetry | kMbAbort | kMbIgnore | kMbIgnoreAll, Retry, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Everything is made anew for each row, so no flag, answer or log entry passes from one to
        // the next. The scripted user must also be gone before another is created.
        ScriptedUser user;
        MemoryLog log;
        CEventsMonitor monitor;
        kvtest::FakeEvents listener;
        monitor.AddListener(&listener);
        monitor.SetIgnoreErrors(c.ignoreSetting);
        // The command exists in each row but is registered only in some. Where it is not, pressing
        // Abort must leave its flags alone.
        CVisualingThread command;
        command.SetIgnoreAll(c.commandIgnoreAll);
        command.SetAborted(c.commandAborted);
        if (c.command)
            monitor.SetCurrentCommand(&command);
        if (c.pressed)
            user.Answer(c.pressed);
        EXPECT_EQ(monitor.Error(c.errorClass, u"Read error", c.offered), c.answer);
        // The listeners get the error's text in every row, also when no box is shown.
        EXPECT_EQ(listener.Lines(), (std::vector<std::string>{"SetTaskText(\"Read error\")"}));
        auto boxes = user.Boxes();
        if (c.pressed) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].caption, u"Error");
            EXPECT_EQ(boxes[0].buttons, c.boxButtons);
            EXPECT_EQ(boxes[0].icon, kIconError);
            // The logged number is the answer returned to the caller, not the button pressed. An
            // error settled without a box leaves no entry.
            EXPECT_EQ(log.Lines().back(), "1|Err respond: " + std::to_string(c.answer));
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_TRUE(log.Lines().empty());
        }
        EXPECT_EQ(command.IsIgnoreAll(), c.ignoreAllAfter);
        EXPECT_EQ(command.IsAborted(), c.abortedAfter);
    }
}

TEST(EventsMonitor, IgnoreAllAnswersLaterErrorsWithoutABox)
{
    ScriptedUser user;
    MemoryLog log;
    CEventsMonitor monitor;
    CVisualingThread command;
    monitor.SetCurrentCommand(&command);
    // One answer is enough for two errors. The first error returns Abort, because Ignore was not
    // offered, and sets the command's flag; the flag then answers the second with Ignore. A second
    // box would be seen in the count below.
    user.Answer(kMbIgnoreAll);
    EXPECT_EQ(monitor.Error(0, u"first", ErrorAnswer::Retry | ErrorAnswer::Abort), ErrorAnswer::Abort);
    EXPECT_EQ(monitor.Error(0, u"second", ErrorAnswer::Retry | ErrorAnswer::Abort), ErrorAnswer::Ignore);
    EXPECT_EQ(user.Boxes().size(), 1u);
}

TEST(EventsMonitor, ANewFileAnswerMakesTheNextFileNameAsk)
{
    ScriptedUser user;
    MemoryLog log;
    CEventsMonitor monitor;
    // Without the answer, the proposed name.
    EXPECT_EQ(std::u16string(monitor.AskFileName(0, u"Save", u"C:\\a.img").c_str()), u"C:\\a.img");
    EXPECT_TRUE(user.SaveDialogs().empty());

    user.Answer(kMbNewFile);
    // Choosing a new file takes two steps: Error only returns the answer and leaves a request
    // behind, and the next AskFileName opens the dialog because of it.
    EXPECT_EQ(monitor.Error(3, u"Cannot write", ErrorAnswer::Retry | ErrorAnswer::SpecifyNewFile),
              ErrorAnswer::SpecifyNewFile);
    // The request is asked of the class and not of one monitor, so it does not go away with the
    // monitor object.
    EXPECT_TRUE(CEventsMonitor::IsBrowseRequested());
    user.AnswerSave(u"D:\\b.img");
    EXPECT_EQ(std::u16string(monitor.AskFileName(0, u"Save", u"C:\\a.img").c_str()), u"D:\\b.img");
    EXPECT_EQ(user.SaveDialogs(), (std::vector<std::u16string>{u"C:\\a.img"}));
    // One request opens one dialog; after that, proposed names are taken without asking again.
    EXPECT_FALSE(CEventsMonitor::IsBrowseRequested());

    // Cancelled: the proposed name; BeginTask forgets the request.
    user.Answer(kMbNewFile);
    // The answer is ignored here because the call is made only to leave a new request.
    monitor.Error(3, u"Cannot write", ErrorAnswer::SpecifyNewFile);
    user.AnswerSave(u"");
    EXPECT_EQ(std::u16string(monitor.AskFileName(0, u"Save", u"C:\\a.img").c_str()), u"C:\\a.img");
    user.Answer(kMbNewFile);
    monitor.Error(3, u"Cannot write", ErrorAnswer::SpecifyNewFile);
    monitor.BeginTask(0);
    EXPECT_FALSE(CEventsMonitor::IsBrowseRequested());

    // A folder chosen in the picker opened at the proposed one; a cancel
    // leaves the proposed folder, and the same folder cancelled again in a
    // row answers empty (the kernel stops: nothing else would end a folder
    // that keeps failing); a picker that is not there answers empty.
    auto ask = [&](const char16_t* prompt, const char16_t* proposed) {
        // Copies the text into a standard string, so the comparisons below are between contents
        // and not between pointers.
        return std::u16string(monitor.AskFolder(prompt, proposed).c_str());
    };
    user.AnswerFolder(u"E:\\other");
    EXPECT_EQ(ask(u"Folder", u"C:\\out"), u"E:\\other");
    user.AnswerFolder(u"");
    EXPECT_EQ(ask(u"Folder", u"C:\\out"), u"C:\\out");
    user.AnswerFolder(u"");
    // The prompt differs from the call before but the folder is the same, so repeated cancels are
    // counted by folder, not by prompt.
    EXPECT_EQ(ask(u"Next file", u"C:\\out"), u"") << "cancelled twice in a row";
    user.AnswerFolder(u"");
    // The empty answer ended the row of cancels, so this one is the first again and leaves the
    // proposed folder.
    EXPECT_EQ(ask(u"Folder", u"C:\\out"), u"C:\\out") << "a first cancel again";
    user.AnswerFolder(u"");
    EXPECT_EQ(ask(u"Folder", u"D:\\out"), u"D:\\out") << "another folder";
    // Without the new task, the next cancel would be the second in a row for the same folder and
    // would answer empty.
    monitor.BeginTask(2);
    user.AnswerFolder(u"");
    EXPECT_EQ(ask(u"Folder", u"D:\\out"), u"D:\\out") << "a new task starts afresh";
    // Six questions opened six pickers, so the empty answer was given after the user was asked and
    // not in place of asking.
    EXPECT_EQ(user.FolderDialogs().size(), 6u);
    EXPECT_EQ(user.FolderDialogs()[0], u"C:\\out");
    {
        // SetFolderPrompt returns the function it replaces, which is how the scripted user's
        // picker is put back afterwards.
        const FolderPrompt installed = SetFolderPrompt(nullptr);
        EXPECT_EQ(std::u16string(monitor.AskFolder(u"Folder", u"C:\\out").c_str()), u"");
        SetFolderPrompt(installed);
    }
    tVECTOR<unsigned char> a, b, c;
    // This monitor was created without an owner, so there is no data object to ask a chooser about
    // and the answer is false.
    EXPECT_FALSE(monitor.ChooseBootSector(0, a, b, c));
}

// Workers report while the user-interface thread adds and removes listeners.
TEST(EventsMonitor, ListenersComeAndGoWhileWorkersReport)
{
    CEventsMonitor monitor;
    // Stays attached throughout, so the workers have someone to report to whatever the loop below
    // does, and its calls prove that they ran.
    kvtest::FakeEvents permanent;
    monitor.AddListener(&permanent);
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&] {
            // SetProgress and IsCancelled both walk the list of listeners, one to relay and one to
            // collect an answer, so each is run against the changes made by the main thread.
            while (!stop.load()) {
                monitor.SetProgress(1, 2);
                monitor.IsCancelled();
            }
        });
    // Listeners leave only after their last call (as the processing dialog
    // does), so they are kept until the workers stop.
    std::vector<std::unique_ptr<kvtest::FakeEvents>> passing;
    for (int i = 0; i < 300; ++i) {
        // The monitor is given a bare pointer. Allocating each listener on its own keeps its
        // address valid when the vector grows.
        passing.push_back(std::make_unique<kvtest::FakeEvents>());
        monitor.AddListener(passing.back().get());
        monitor.RemoveListener(passing.back().get());
    }
    // The workers may not have started yet on a loaded machine: let them
    // report at least once before they are stopped.
    for (int i = 0; i < 10000 && permanent.Calls().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The workers use locals of this test by reference, so they must be stopped and joined before
    // it returns. Destroying a std::thread that is still joinable would also end the program.
    stop.store(true);
    for (auto& t : workers)
        t.join();
    // All 300 passing listeners must be gone again, with no removal lost and the permanent one
    // left in place.
    EXPECT_EQ(monitor.GetListenerCount(), 1u);
    EXPECT_FALSE(permanent.Calls().empty());
}

} // namespace
