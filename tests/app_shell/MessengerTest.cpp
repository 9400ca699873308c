// The application messenger in process: masks, groups, records that go with
// their windows, and workers broadcasting while windows come and go.
#include "tests/app_shell/ListenerWindow.h"
#include "tests/app_shell/ShellTestEnv.h"
#include "ui/controls/AppMessenger.h"

#include <atomic>

namespace {

// A view that registers another view while it answers a broadcast, as the
// views do when the initialisation announces the data.
CAppMessenger* g_registrarMessenger = nullptr;
std::vector<HWND> g_registered;

LRESULT CALLBACK RegistrarProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_APP_DATA_CHANGED) {
        HWND view = MakeListenerWindow();
        g_registered.push_back(view);
        g_registrarMessenger->AddListener(0x10, view);
        return 0;
    }
    return ::DefWindowProcW(wnd, msg, wParam, lParam);
}

HWND MakeRegistrarWindow()
{
    static ATOM atom = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &RegistrarProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KvTestRegistrar";
        return ::RegisterClassExW(&wc);
    }();
    (void)atom;
    return ::CreateWindowExW(0, L"KvTestRegistrar", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
}

class MessengerTest : public ::testing::Test {
protected:
    void TearDown() override { ClearReceived(); }
    CAppMessenger m_messenger;
};

TEST_F(MessengerTest, MasksAndGroups)
{
    HWND frame = MakeListenerWindow();
    HWND documents = MakeListenerWindow();
    HWND other = MakeListenerWindow();
    m_messenger.AddListener(0x800, frame);
    m_messenger.AddListener(0x800 | 0x1, frame); // the first mask stays
    m_messenger.AddListener(0x100, documents);
    m_messenger.AddListener(0x20, other);
    m_messenger.AddListener(0x10, nullptr); // not a window
    EXPECT_EQ(m_messenger.GetListenerCount(), 3u);
    EXPECT_EQ(m_messenger.GetMask(frame), 0x800u);

    m_messenger.Send(WM_APP_NODE_RESET, 0x900, 5, 0);
    m_messenger.Send(WM_APP_REFRESH, kGroupFrame, 0, 0); // frame's second mask was not taken
    m_messenger.Send(WM_APP_HELP_TOPIC, 0x40, 0, 0);     // nobody
    EXPECT_EQ(MessagesOf(frame), (std::vector<UINT>{WM_APP_NODE_RESET}));
    EXPECT_EQ(MessagesOf(documents), (std::vector<UINT>{WM_APP_NODE_RESET}));
    EXPECT_TRUE(MessagesOf(other).empty());

    m_messenger.Post(WM_APP_DEVICE_BUSY, 0x20, 0, 1);
    EXPECT_TRUE(MessagesOf(other).empty()); // posted: not there before the queue runs
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        ::DispatchMessageW(&msg);
    EXPECT_EQ(MessagesOf(other), (std::vector<UINT>{WM_APP_DEVICE_BUSY}));

    m_messenger.RemoveListener(documents);
    m_messenger.RemoveListener(documents);
    EXPECT_EQ(m_messenger.GetListenerCount(), 2u);
    ::DestroyWindow(frame);
    ::DestroyWindow(documents);
    ::DestroyWindow(other);
}

TEST_F(MessengerTest, ADestroyedWindowLeavesNoRecord)
{
    HWND gone = MakeListenerWindow();
    HWND stays = MakeListenerWindow();
    m_messenger.AddListener(0x10, gone);
    m_messenger.AddListener(0x10, stays);
    ::DestroyWindow(gone);
    EXPECT_EQ(m_messenger.GetListenerCount(), 1u);
    EXPECT_EQ(m_messenger.GetMask(gone), 0u);
    m_messenger.Send(WM_APP_DATA_CHANGED, 0x10, 0, 0);
    EXPECT_EQ(MessagesOf(stays), (std::vector<UINT>{WM_APP_DATA_CHANGED}));

    // Windows opened and closed one after the other leave the list as it was.
    for (int i = 0; i < 50; ++i) {
        HWND w = MakeListenerWindow();
        m_messenger.AddListener(0x2 | (i & 1), w);
        ::DestroyWindow(w);
    }
    EXPECT_EQ(m_messenger.GetListenerCount(), 1u);
    // A new window registers with its own mask, whatever handle it got.
    HWND fresh = MakeListenerWindow();
    m_messenger.AddListener(0x4000, fresh);
    EXPECT_EQ(m_messenger.GetMask(fresh), 0x4000u);
    ::DestroyWindow(fresh);
    ::DestroyWindow(stays);
    EXPECT_EQ(m_messenger.GetListenerCount(), 0u);
}

TEST_F(MessengerTest, AViewMayRegisterWhileItAnswersAWorkersBroadcast)
{
    g_registrarMessenger = &m_messenger;
    g_registered.clear();
    HWND registrar = MakeRegistrarWindow();
    m_messenger.AddListener(0x10, registrar);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        m_messenger.Send(WM_APP_DATA_CHANGED, 0x10, 0, 0);
        done.store(true);
    });
    while (!done.load()) {
        MSG msg;
        ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        ::Sleep(1);
    }
    worker.join();
    ASSERT_EQ(g_registered.size(), 1u);
    EXPECT_EQ(m_messenger.GetListenerCount(), 2u);
    // The view registered during the broadcast did not receive it; it gets the next.
    EXPECT_TRUE(MessagesOf(g_registered[0]).empty());
    ::DestroyWindow(g_registered[0]);
    ::DestroyWindow(registrar);
    EXPECT_EQ(m_messenger.GetListenerCount(), 0u);
}

TEST_F(MessengerTest, WorkersBroadcastWhileWindowsComeAndGo)
{
    HWND steady = MakeListenerWindow();
    m_messenger.AddListener(0x10, steady);
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::vector<std::thread> workers;
    // A bounded number of sends each: every send waits for this thread, and
    // on a loaded machine wine serves them slowly enough that an open-ended
    // stream could keep the test going for minutes.
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&] {
            for (int n = 0; n < 400 && !stop.load(); ++n) {
                m_messenger.Send(WM_APP_DATA_CHANGED, 0x10, 0, 0);
                if (++sent % 8 == 0)
                    ::Sleep(1); // leave the window system some room under wine
            }
        });
    // The user-interface thread creates and destroys listeners, serving the
    // workers' sent messages as it goes.
    for (int i = 0; i < 80; ++i) {
        HWND w = MakeListenerWindow();
        m_messenger.AddListener(0x10, w);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&msg);
        if (i % 2)
            m_messenger.RemoveListener(w);
        ::DestroyWindow(w);
    }
    stop.store(true);
    // Workers may be waiting in SendMessageW for this thread: serve them
    // until every worker has ended.
    std::atomic<int> joined{0};
    std::thread joiner([&] {
        for (auto& t : workers)
            t.join();
        joined.store(1);
    });
    while (!joined.load()) {
        MSG msg;
        ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        ::Sleep(1);
    }
    joiner.join();
    EXPECT_EQ(m_messenger.GetListenerCount(), 1u);
    EXPECT_GT(sent.load(), 0);
    EXPECT_FALSE(MessagesOf(steady).empty());
    ::DestroyWindow(steady);
}

} // namespace
