// "Save Hardware Info As..." (4032) in process: the file named in the save
// dialog is written on a thread of its own, the review is offered there and,
// accepted, the file goes to the shell from that thread with COM ready on it
// (the shell's handlers need it); declined, nothing is opened.
#include "tests/app_shell/MainFrameTestEnv.h"

#include "app/CommandIds.h"
#include "ui/controls/WideString.h"

#include <objbase.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

struct ShellCall {
    std::wstring verb;
    std::wstring target;
    DWORD thread = 0;
    bool comReady = false; // COM already initialised on the calling thread
};

std::mutex g_callsLock;
std::vector<ShellCall> g_calls;

void RecordShellCall(const std::wstring& verb, const std::wstring& target)
{
    ShellCall call{verb, target, ::GetCurrentThreadId(), false};
    // S_FALSE: this thread is in a single-threaded apartment already.
    const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    call.comReady = hr == S_FALSE;
    if (SUCCEEDED(hr))
        ::CoUninitialize();
    std::lock_guard<std::mutex> g(g_callsLock);
    g_calls.push_back(call);
}

std::vector<ShellCall> Calls()
{
    std::lock_guard<std::mutex> g(g_callsLock);
    return g_calls;
}

} // namespace

TEST_F(FrameTest, HardwareInfoReviewOpensTheFileFromTheWritingThreadWithCom)
{
    OpenFrame();
    {
        std::lock_guard<std::mutex> g(g_callsLock);
        g_calls.clear();
    }
    CMainFrame::SetShellOpen(&RecordShellCall);
    const struct {
        const char* name;
        int button;
        bool opened;
    } cases[] = {
        {"declined", ID_MB_NO, false},
        {"accepted", ID_MB_YES, true},
    };
    for (const auto& c : cases) {
        const std::string xml = m_dir + "/" + c.name + ".xml";
        const std::wstring typed = ToWide(kvtest::NativePathU16(xml));
        std::atomic<bool> named{false};
        std::thread user = AnswerFileDialog(L"Save Hardware Info", typed, IDOK, named);
        SeenBox review;
        std::thread answer = AnswerBox(L"Hardware Info File", review, [&](HWND box) { Click(box, c.button); });
        EXPECT_EQ(Command(ID_SAVE_HARDWARE_INFO), 0);
        user.join();
        EXPECT_TRUE(named.load()) << c.name;
        const std::string saved = "Info file '" + kvtest::NativePath(xml) + "' has been saved successfully!";
        EXPECT_TRUE(PumpUntil([&] { return LogText().find(saved) != std::string::npos; })) << c.name << "\n"
                                                                                           << LogText();
        answer.join();
        EXPECT_EQ(review.text, L"Hardware Info File has been saved.\nWould you like to review Hardware Info File?")
            << c.name;
        std::string out;
        EXPECT_EQ(kvtest::RunTool("xmllint --noout " + kvtest::ShellQuote(xml) + " 2>&1", &out), 0) << c.name << out;

        const std::vector<ShellCall> calls = Calls();
        if (!c.opened) {
            EXPECT_TRUE(calls.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(calls.size(), 1u) << c.name;
        EXPECT_EQ(calls[0].verb, L"open");
        EXPECT_EQ(calls[0].target, typed);
        EXPECT_NE(calls[0].thread, ::GetCurrentThreadId()) << "opened from the frame's thread";
        EXPECT_TRUE(calls[0].comReady) << "no COM on the writing thread";
    }
}
