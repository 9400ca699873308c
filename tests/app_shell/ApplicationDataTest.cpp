// The application data object in process: the initialisation thread's
// broadcasts and texts, its failures, closing the program while it runs,
// and boxes shown from worker threads and answered by the user.
#include "app/AppModules.h"
#include "app/ApplicationLog.h"
#include "app/MessageButtons.h"
#include "app/TextConvert.h"
#include "kernel/api/CIRoot.h"
#include "kernel/os/CKPlatform.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeRoot.h"
#include "tests/app_shell/ListenerWindow.h"
#include "tests/app_shell/ShellTestEnv.h"
#include "ui/controls/AppMessenger.h"
#include "ui/program/MainFrame.h"
#include "ui/program/Startup.h"
#include "ui/shell/ApplicationData.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace {

// Turns each visualiser call into one text line, so a test can compare a whole run as a list of
// strings. The fixture below pairs it with a listener window that collects the broadcasts. A test
// starts the initialisation, waits for its threads, and then checks the recorded lines, the
// broadcasts and the log text. Where boxes are expected, a helper thread that answers them starts
// before the run, because the test thread is busy waiting. Hooks are installed before a run and
// taken back afterwards.
class RecordingVisualiser : public CVisualingThread {
public:
    void Message(int32_t level, const std::u16string& t) override
    {
        Add("Message " + std::to_string(level) + " " + Utf8FromU16(t));
    }
    void Finish(const std::u16string& t, const std::u16string& k) override
    {
        // The quotes keep empty texts visible: a failed run ends in "Finish '' ''", a good one in
        // "Finish 'Ready' ''".
        Add("Finish '" + Utf8FromU16(t) + "' '" + Utf8FromU16(k) + "'");
    }
    void BeginProgress(int32_t a, int32_t b, bool) override { Add("Begin " + std::to_string(a) + "-" + std::to_string(b)); }
    std::vector<std::string> Lines()
    {
        // Returns a copy made under the lock, so the caller can walk it while another thread still
        // adds lines.
        std::lock_guard<std::mutex> g(m_lock);
        return m_lines;
    }
    // Called on whichever thread reports, so the vector is touched only under the lock.
    void Add(const std::string& s)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_lines.push_back(s);
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// Compares whole lines, not parts of them: the level and the full text must both match.
bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class DataTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The window must exist before it joins the data group, and both steps come before a test
        // creates its data object, so that the first broadcast is caught too.
        m_listener = MakeListenerWindow();
        GetAppMessenger().AddListener(kGroupData, m_listener);
    }
    void TearDown() override
    {
        // The hook belongs to the class, not to one data object, so without this it would also run
        // in the initialisation of the next test.
        CApplicationData::SetInitHook(nullptr);
        ::DestroyWindow(m_listener);
        ClearReceived();
        ShellTest::TearDown();
    }
    // Starts the data object's initialisation and waits for it.
    void RunInit(CApplicationData& data)
    {
        data.StartInit();
        // A failed ASSERT returns from this helper only; the calling test carries on with its next
        // statement.
        ASSERT_TRUE(data.WaitForThreads(60000));
    }
    // Gives each message the listener received as "name payload", in the order of the records. For
    // example, WM_APP_DATA_CHANGED with a zero wParam becomes "DATA_CHANGED null", and with the
    // address of the given object "DATA_CHANGED data".
    std::vector<std::string> Broadcasts(CApplicationData* data)
    {
        std::vector<std::string> out;
        for (const auto& r : ReceivedBy(m_listener)) {
            std::string name = r.message == WM_APP_DATA_CHANGED ? "DATA_CHANGED" : r.message == WM_APP_INIT_DONE ? "INIT_DONE" : std::to_string(r.message);
            // The payload is only compared as an address, never dereferenced.
            std::string payload = r.wParam == 0 ? "null" : reinterpret_cast<void*>(r.wParam) == data ? "data" : "other";
            out.push_back(name + " " + payload);
        }
        return out;
    }
    HWND m_listener = nullptr;
    // Being a fixture member, it outlives the data objects that the test bodies create and hand it
    // to.
    RecordingVisualiser m_visualiser;
};

TEST_F(DataTest, BroadcastsInOrderAndARefreshSendsNoSecondInitDone)
{
    auto data = std::make_unique<CApplicationData>();
    data->SetMainVisualiser(&m_visualiser);
    RunInit(*data);
    // The first broadcast carries null, the second the data object, and INIT_DONE comes last. The
    // list is compared whole, so an extra or reordered message fails the test.
    EXPECT_EQ(Broadcasts(data.get()),
              (std::vector<std::string>{"DATA_CHANGED null", "DATA_CHANGED data", "INIT_DONE null"}));
    EXPECT_NE(GetKernelRoot(), nullptr);
    EXPECT_EQ(data->GetMachineName(), u"(LOCAL)");
    // The node tree of the (empty) machine is built and populated.
    ASSERT_NE(data->GetRootNode(), nullptr);
    EXPECT_TRUE(data->GetRootNode()->IsPopulated());
    ASSERT_NE(data->GetRootNode()->GetDeviceList(), nullptr);
    EXPECT_EQ(data->GetRootNode()->GetDeviceList()->GetChildCount(), 0);
    EXPECT_EQ(m_visualiser.Lines(),
              (std::vector<std::string>{"Begin 0-25", "Message 5 Starting initialization...",
                                        "Message 5 Opening recovery kernel ...",
                                        "Message 5 ... opening recovery kernel complete.",
                                        "Message 5 Reading Data Storage Info...",
                                        "Message 5 ... reading Data Storage Info complete.",
                                        "Message 1 Initialize application modules...", "Message 1 ... done",
                                        "Message 6 Initialization complete.", "Finish 'Ready' ''"}));
    std::string log = LogText();
    EXPECT_NE(log.find("System Information:"), std::string::npos);

    // Without this, the three broadcasts of the first run would be counted in the comparison after
    // the restart.
    ClearReceived();
    data->Restart();
    ASSERT_TRUE(data->WaitForThreads(60000));
    EXPECT_EQ(Broadcasts(data.get()), (std::vector<std::string>{"DATA_CHANGED null", "DATA_CHANGED data"}));
    // Destroying the data object must also take down the kernel root, which the next line checks.
    data.reset();
    EXPECT_EQ(GetKernelRoot(), nullptr);
}

// Reports the platform as unknown, which makes opening the kernel fail without touching the real
// system.
uint32_t NotReady()
{
    return CKPlatform::kUnknownSystem;
}

// Answers `count` boxes with the caption by the button, recording their texts.
std::thread AnswerBoxes(const std::wstring& caption, int count, int buttonId, std::vector<std::wstring>& texts)
{
    // The plain values are copied because the thread outlives this call, but texts is held by
    // reference: the caller must join the thread before reading the vector or letting it go.
    return std::thread([caption, count, buttonId, &texts] {
        for (int i = 0; i < count; ++i) {
            HWND box = kvtest::WaitForWindow(L"#32770", caption);
            // A box that never appears ends the thread early, so the caller sees fewer texts than
            // expected instead of hanging.
            if (!box)
                return;
            std::vector<std::wstring> labels = kvtest::ChildTexts(box, L"KorvelisLabel");
            texts.push_back(labels.empty() ? L"" : labels.front());
            ::SendMessageW(::GetDlgItem(box, buttonId), BM_CLICK, 0, 0);
            // The next box may have the same caption, so the closed one must be gone first or it
            // would be found and recorded twice.
            kvtest::WaitUntil([box] { return !::IsWindow(box); });
        }
    });
}

TEST_F(DataTest, AKernelThatCannotOpenIsAFailureWithItsBoxes)
{
    SetPlatformStatusFunction(&NotReady);
    auto data = std::make_unique<CApplicationData>();
    data->SetMainVisualiser(&m_visualiser);
    std::vector<std::wstring> texts;
    // The same failure is shown in two boxes, so both have to be answered before the
    // initialisation can end.
    std::thread user = AnswerBoxes(L"Error", 2, 8001, texts);
    RunInit(*data);
    user.join();
    // Put back only after the run has ended, and before the next test needs a kernel that opens.
    SetPlatformStatusFunction(nullptr);
    ReenableKernel();

    EXPECT_EQ(texts, (std::vector<std::wstring>{L"Unable to initialize recovery kernel.",
                                                L"Unable to initialize recovery kernel."}));
    auto lines = m_visualiser.Lines();
    EXPECT_TRUE(Contains(lines, "Message 2 Unable to initialize recovery kernel."));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Message 2 ... initialization fails.");
    EXPECT_EQ(lines.back(), "Finish '' ''");
    // The run stops after the opening null broadcast; neither the data object nor INIT_DONE is
    // announced.
    EXPECT_EQ(Broadcasts(data.get()), (std::vector<std::string>{"DATA_CHANGED null"}));
    EXPECT_NE(LogText().find("\t ERR\tUnable to initialize recovery kernel."), std::string::npos);
    // A failed initialisation does not count as the first run.
    EXPECT_TRUE(data->IsFirstRun());
}

void ThrowUnknown(CApplicationData*)
{
    throw std::runtime_error("on purpose");
}

void ThrowWarning(CApplicationData*)
{
    throw generic_exception(u"Held on purpose", kExWarning, 0);
}

TEST_F(DataTest, ExceptionsInTheInitialisationEndInItsReports)
{
    CApplicationData::SetInitHook(&ThrowUnknown);
    auto data = std::make_unique<CApplicationData>();
    data->SetMainVisualiser(&m_visualiser);
    RunInit(*data);
    auto lines = m_visualiser.Lines();
    EXPECT_TRUE(Contains(lines, "Message 2 Unknown error during recovery kernel initialization."));
    EXPECT_EQ(lines.back(), "Finish '' ''");
    // Here a second broadcast does follow, but it carries null in place of the data object, and no
    // INIT_DONE comes after it.
    EXPECT_EQ(Broadcasts(data.get()), (std::vector<std::string>{"DATA_CHANGED null", "DATA_CHANGED null"}));

    ClearReceived();
    CApplicationData::SetInitHook(&ThrowWarning);
    std::vector<std::wstring> texts;
    std::thread user = AnswerBoxes(L"Warning", 2, 8001, texts);
    data->Restart();
    ASSERT_TRUE(data->WaitForThreads(60000));
    user.join();
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"Held on purpose", L"Held on purpose"}));
    // The recorder still holds the lines of the first run, so this looks for one line instead of
    // comparing the list. The warning arrives with level 3, the unknown error above with level 2.
    EXPECT_TRUE(Contains(m_visualiser.Lines(), "Message 3 Held on purpose"));
    EXPECT_EQ(m_visualiser.Lines().back(), "Finish '' ''");
}

// Holds the initialisation after the kernel was opened until released; the
// first time it also asks for a refresh, which then waits for the kernel lock.
HANDLE g_entered = nullptr;
HANDLE g_release = nullptr;
std::atomic<int> g_holds{0};

void HoldInit(CApplicationData* data)
{
    // The old value is tested, so only the call that finds 0 restarts; a later call finds 1 or
    // more and cannot start an endless chain. The restart comes before g_entered is set, so the
    // refresh has been requested by the time the window is told to close.
    if (g_holds++ == 0)
        data->Restart();
    ::SetEvent(g_entered);
    ::WaitForSingleObject(g_release, 30000);
}

bool Administrator()
{
    return true;
}

TEST_F(DataTest, ClosingWhileTheInitialisationIsHeldWaitsForItAndExitsZero)
{
    // Both events are manual-reset and stay signalled once set, so a wait that begins late still
    // passes.
    g_entered = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_holds = 0;
    CApplicationData::SetInitHook(&HoldInit);
    AdministratorTest previous = SetAdministratorTest(&Administrator);
    std::thread user([] {
        if (::WaitForSingleObject(g_entered, 30000) != WAIT_OBJECT_0)
            return;
        HWND main = kvtest::WaitForWindow(L"KorvelisMainFrame", L"Quorvex Korvelis 1.4.005");
        ::PostMessageW(main, WM_CLOSE, 0, 0);
        // The window closes while the thread still holds the kernel lock.
        ::Sleep(300);
        ::SetEvent(g_release);
    });
    // Runs the whole program on the test's own thread and returns only when it has ended, which is
    // why the closing has to come from the other thread.
    EXPECT_EQ(RunApplication(nullptr, SW_SHOW), 0);
    user.join();
    SetAdministratorTest(previous);
    // A count of 1 means that the refresh requested inside the hook never got as far as the hook
    // itself.
    EXPECT_EQ(g_holds.load(), 1) << "the refresh started after closing did nothing";
    EXPECT_EQ(GetKernelRoot(), nullptr);
    EXPECT_EQ(GetAppData(), nullptr);
    std::string log = LogText();
    EXPECT_NE(log.find("Application closed normally."), std::string::npos);
    EXPECT_NE(log.find("Opening recovery kernel ..."), std::string::npos);
    ::CloseHandle(g_entered);
    ::CloseHandle(g_release);
}

TEST_F(DataTest, VisualisersSelectionAndTexts)
{
    CApplicationData data;
    RecordingVisualiser frame, dialog;
    // The setters return the visualiser that was replaced; there was none before this call.
    EXPECT_EQ(data.SetMainVisualiser(&frame), nullptr);
    for (int m = 0; m < kModuleCount; ++m)
        EXPECT_EQ(GetModuleVisualiser(static_cast<eVisualiserModule>(m)), &frame);
    // A processing dialog takes over everything but the list sorting.
    EXPECT_EQ(data.SetVisualiser(&dialog), &frame);
    EXPECT_EQ(GetModuleVisualiser(kModuleCommands), &dialog);
    EXPECT_EQ(GetModuleVisualiser(kModuleNodes), &dialog);
    EXPECT_EQ(GetModuleVisualiser(kModuleNodeLists), &dialog);
    EXPECT_EQ(GetModuleVisualiser(kModuleListSort), &frame);
    data.Message(5, u"to the dialog");
    EXPECT_EQ(dialog.Lines(), (std::vector<std::string>{"Message 5 to the dialog"}));
    EXPECT_EQ(data.SetVisualiser(&frame), &dialog);
    data.SetMainVisualiser(nullptr);
    data.Message(5, u"dropped");
    EXPECT_EQ(frame.Lines().size(), 0u);

    // Made-up addresses that serve only as identities. Nothing in this test may dereference them,
    // so only calls that store or compare node pointers fit here.
    auto* a = reinterpret_cast<CNode*>(0x10);
    auto* b = reinterpret_cast<CNode*>(0x20);
    EXPECT_EQ(data.GetFirstSelected(), nullptr);
    data.SetSelectedNode(a);
    EXPECT_EQ(data.GetFirstSelected(), a);
    std::vector<CNode*> both{b, a};
    EXPECT_EQ(data.SetSelectedNodes(&both).size(), 2u);
    // The order of the given list is kept: b was put first, so b is the first selected.
    EXPECT_EQ(data.GetFirstSelected(), b);
    data.SetSelectedNodes(nullptr);
    EXPECT_TRUE(data.GetSelection().empty());
    data.SetSelectedNode(nullptr);
    EXPECT_TRUE(data.GetSelection().empty());

    EXPECT_EQ(GetUpdateStatusText(), u"No recent requests for new version updates");
    std::u16string connection;
    GetInternetConnectionText(connection);
    // The text depends on the machine the test runs on, so an empty one is accepted as well.
    EXPECT_TRUE(connection.empty() || connection.find(u"Local system") == 0);
    data.LogStop();
    EXPECT_NE(LogText().find("\t DBG\tApplication closed normally."), std::string::npos);
}

// Owns nothing but its copy of the exception. The creator keeps the report and the visualiser
// alive until the worker has ended.
struct WorkerReport {
    CVisualingThread* visualiser;
    generic_exception error;
};

uint32_t ReportOnWorker(void* arg)
{
    auto* w = static_cast<WorkerReport*>(arg);
    w->visualiser->ReportException(w->error);
    return 0;
}

uint32_t ThrowingBody(void*)
{
    throw generic_exception(u"Worker failed", kExError, 0);
}

uint32_t GuardedWorker(void* arg)
{
    // The 2 is what the thread is to return when the body throws; the test reads it back as the
    // exit code.
    return RunGuarded(&ThrowingBody, arg, 2);
}

TEST_F(DataTest, BoxesShownFromWorkersAreAnsweredByTheUser)
{
    RecordingVisualiser visualiser;
    WorkerReport report{&visualiser, generic_exception(u"Sector unreadable", kExRetryable, 0)};
    SeenBox seen;
    // Started before the worker, whose report waits for a button. Choosing Retry is what makes
    // IsRetry true below.
    std::thread user = AnswerBox(L"Error", seen, [](HWND box) { Click(box, 8007); }); // Retry
    platform::ThreadHandle h = visualiser.StartWorker(&ReportOnWorker, &report);
    ASSERT_TRUE(platform::WaitThread(h, 30000));
    platform::CloseThread(h);
    user.join();
    EXPECT_EQ(seen.text, L"Sector unreadable");
    EXPECT_EQ(seen.buttons, (std::vector<std::wstring>{L"Ignore A&ll", L"&Ignore", L"&Retry"}));
    EXPECT_TRUE(visualiser.IsRetry());

    // An exception that leaves a worker's body is reported there, never beyond.
    SeenBox second;
    std::thread user2 = AnswerBox(L"Error", second, [](HWND box) { Click(box, 8001); });
    platform::ThreadHandle g = platform::StartThread(&GuardedWorker, nullptr, true);
    ASSERT_TRUE(platform::WaitThread(g, 30000));
    // Starts at 0, so a failed query of the exit code cannot pass for the expected 2.
    DWORD code = 0;
    ::GetExitCodeThread(static_cast<HANDLE>(g), &code);
    platform::CloseThread(g);
    user2.join();
    EXPECT_EQ(code, 2u);
    EXPECT_EQ(second.text, L"Worker failed");
    EXPECT_NE(LogText().find("\t ERR\tWorker failed"), std::string::npos);
}

} // namespace

// A device map that cannot be loaded leaves the program without devices:
// the reason goes into the log and an error box at start, and the program
// still comes up (empty).
TEST_F(DataTest, ADeviceMapThatCannotBeLoadedIsShownAtStart)
{
    struct Case {
        std::string map;
        std::string reason;
    };
    const Case cases[] = {
        {"disk 0 no-such-disk.img\n", "line 1: cannot open image no-such-disk.img"},
        {"# a map\nbogus line here\n", "line 2: unknown keyword \"bogus\""},
    };
    for (const Case& c : cases) {
        // The load fails here, before any data object exists; the reason is kept and shown by the
        // initialisation that runs later.
        EXPECT_FALSE(DeviceMap::LoadText(c.map, kvtest::NativePathU16(m_dir).c_str()));
        auto data = std::make_unique<CApplicationData>();
        RecordingVisualiser visualiser;
        data->SetMainVisualiser(&visualiser);
        std::vector<std::wstring> texts;
        std::thread user = AnswerBoxes(L"Error", 1, 8001, texts);
        RunInit(*data);
        user.join();
        const std::string expected = "The device map in KV_DEVICE_MAP cannot be used: " + c.reason;
        // The expected text is plain ASCII, so widening it character by character is enough.
        EXPECT_EQ(texts, std::vector<std::wstring>{std::wstring(expected.begin(), expected.end())});
        EXPECT_NE(LogText().find("\t ERR\t" + expected), std::string::npos) << LogText();
        // Unlike a kernel that cannot open, a bad map still lets the run finish as ready, with a
        // root node and an empty device list.
        EXPECT_EQ(visualiser.Lines().back(), "Finish 'Ready' ''");
        ASSERT_NE(data->GetRootNode(), nullptr);
        EXPECT_EQ(data->GetRootNode()->GetDeviceList()->GetChildCount(), 0);
        // The visualiser was declared later and would be destroyed first, so the data object that
        // refers to it is released explicitly before the scope ends.
        data.reset();
    }
    // A map that loads says nothing.
    ASSERT_TRUE(DeviceMap::LoadText("# no devices\n", u"."));
    // The log still contains the failures of the cases above, so only the text added from this
    // point on is searched.
    const size_t before = LogText().size();
    auto data = std::make_unique<CApplicationData>();
    RunInit(*data);
    EXPECT_NE(data->GetRootNode(), nullptr);
    EXPECT_EQ(LogText().substr(before).find("cannot be used"), std::string::npos);
}
