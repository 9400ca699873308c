// The web browser window in process: over the system's browser control as
// far as wine has one, and over a fake control registered for the
// browser's class id, which shows what the window asks of a control, what
// it forwards to it, and that it lets go of the control's events when it
// goes.
#include "framework/ExceptionBoundary.h"
#include "tests/app_shell/MainFrameTestEnv.h"
#include "tests/ui_explorer/win32/FakeWebBrowser.h"
#include "ui/explorer/win32/WebBrowserWindow.h"
#include "ui/shell/ErrorBox.h"

#include <gtest/gtest.h>
#include <ole2.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using webtest::CFakeBrowser;
using webtest::CFakeBrowserClass;
using webtest::Record;

// The handlers that ran, as their checkpoints named them.
std::mutex g_reachedLock;
// Names stand in the order the handlers ran, repeats included. The list is global and outlives a
// test, so each fixture's SetUp empties it, and every access holds g_reachedLock.
std::vector<std::string> g_reached;

// Runs only in tests that install it with SetHandlerHook; TearDown takes it out again, so the
// other tests leave the list empty.
void RecordHandler(const char* handler)
{
    std::lock_guard<std::mutex> guard(g_reachedLock);
    g_reached.push_back(handler);
}

// Compares the whole name. It takes g_reachedLock itself, and std::mutex is not recursive, so it
// must not be called with the lock held.
bool Reached(const std::string& handler)
{
    std::lock_guard<std::mutex> guard(g_reachedLock);
    for (const auto& h : g_reached)
        if (h == handler)
            return true;
    return false;
}

// A parent that keeps what its children tell it.
class CNotified : public CWindowImpl<CNotified> {
public:
    DECLARE_WND_CLASS(L"KorvelisWebTestParent")
    std::vector<std::pair<WPARAM, LPARAM>> notices;

    BEGIN_MSG_MAP(CNotified)
        MESSAGE_HANDLER(WM_PARENTNOTIFY, OnParentNotify)
    END_MSG_MAP()

private:
    LRESULT OnParentNotify(UINT, WPARAM w, LPARAM l, BOOL&)
    {
        // Kept raw: the low word of w is the event, its high word the child's id, and l is the
        // child's handle for a create or destroy notice.
        notices.push_back({w, l});
        return 0;
    }
};

// Gives each test OLE, a registered message loop and a visible parent window. The loop is never
// run as a whole here: tests hand single messages to m_loop.PreTranslateMessage and look at the
// answer.
class WebBrowserTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // Controls need OLE on the thread that creates them. A thread that already has it answers
        // S_FALSE, which passes here too and still needs the matching OleUninitialize in TearDown.
        ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr)));
        // Registered before any pane opens, so that the filter a pane adds lands in m_loop, where
        // the tests look for it.
        ASSERT_TRUE(g_Module.AddMessageLoop(&m_loop));
        m_parent.Create(L"STATIC", nullptr, nullptr, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
        ::SetWindowPos(m_parent, nullptr, 0, 0, 700, 500, SWP_NOZORDER | SWP_SHOWWINDOW);
        {
            std::lock_guard<std::mutex> guard(g_reachedLock);
            g_reached.clear();
        }
        // The reporter is process-wide state, so the old one is kept for TearDown to put back.
        m_previousReporter = framework::SetExceptionReporter(&ReportBoundaryException);
    }
    // Undoes SetUp from the windows outwards: the parent, with any pane still under it, has to go
    // while the message loop and OLE are still there for the control's own shutdown.
    void TearDown() override
    {
        framework::SetExceptionReporter(m_previousReporter);
        SetHandlerHook(nullptr);
        m_parent.DestroyWindow();
        g_Module.RemoveMessageLoop();
        ::OleUninitialize();
        ShellTest::TearDown();
    }

    // Does not check the creation, so that callers can assert on the window themselves. The object
    // and its window end separately: DestroyWindow leaves the object usable, and deleting the
    // object ends a window that is still there.
    std::unique_ptr<CWebBrowserWindow> Open()
    {
        auto w = std::make_unique<CWebBrowserWindow>();
        w->Create(m_parent, CRect(20, 20, 620, 420), L"Web page");
        return w;
    }
    static MSG Message(HWND wnd, UINT id) { return MSG{wnd, id, 0, 0, 0, {0, 0}}; }
    // The messages the thread's loop lets the fake see, of 0 to 0x3FF sent to wnd.
    std::vector<UINT> ForwardedThroughLoop(HWND wnd)
    {
        // Emptied on each call, so the result belongs to this window alone. The loop's answers are
        // ignored and nothing is dispatched; only what reached the fake counts.
        Record().forwarded.clear();
        for (UINT id = 0; id < 0x400; ++id) {
            MSG msg = Message(wnd, id);
            m_loop.PreTranslateMessage(&msg);
        }
        return Record().forwarded;
    }
    // Both ranges include their ends: 10 ids from the first and 14 from the second, 24 in all.
    // They rise in the order ForwardedThroughLoop counts, so the two vectors can be compared
    // directly.
    static std::vector<UINT> KeyAndMouseMessages()
    {
        std::vector<UINT> ids;
        for (UINT id = 0x100; id <= 0x109; ++id)
            ids.push_back(id);
        for (UINT id = 0x200; id <= 0x20D; ++id)
            ids.push_back(id);
        return ids;
    }

    CMessageLoop m_loop;
    CWindow m_parent;
    framework::ExceptionReporter m_previousReporter = nullptr;
};

// A null BSTR means an empty string in COM. The length comes from the string's prefix, so embedded
// nuls survive. The caller still has to free s.
std::wstring Text(BSTR s)
{
    return s ? std::wstring(s, ::SysStringLen(s)) : std::wstring();
}

TEST_F(WebBrowserTest, TheSystemControlStartsAtAboutBlankAndTheFirstNavigationTakesItsBrowser)
{
    SetHandlerHook(&RecordHandler);
    auto w = Open();
    ASSERT_TRUE(w->IsWindow());
    // The mask keeps the general window styles; the low 16 bits belong to the window class and are
    // left out of the comparison.
    EXPECT_EQ(w->GetStyle() & 0xFFFF0000u, 0x86000000u);
    EXPECT_EQ(w->GetWindowText(), L"Web page");
    EXPECT_EQ(w->GetViewValue(), 13u);
    CWebBrowserCtrl& ctrl = w->GetCtrl();
    ASSERT_TRUE(ctrl.IsWindow());
    EXPECT_EQ(ctrl.GetStyle() & 0xFFFF0000u, 0x56300000u);
    EXPECT_EQ(ctrl.GetParent(), static_cast<HWND>(*w));
    // The control fills the pane as it is sized.
    w->SetWindowPos(nullptr, 0, 0, 500, 300, SWP_NOZORDER | SWP_NOMOVE);
    // Both sides are in screen coordinates: GetWindowRect gives them, and mapping the client area
    // to a null window converts it to them.
    EXPECT_EQ(ctrl.GetWindowRect(), w->MapRectTo(nullptr, w->GetClientRect()));

    CComPtr<IWebBrowser2> browser;
    ASSERT_TRUE(SUCCEEDED(ctrl.QueryControl(IID_IWebBrowser2, browser))) << "no web browser control";
    BSTR location = nullptr;
    ASSERT_TRUE(SUCCEEDED(browser->get_LocationURL(&location)));
    EXPECT_EQ(Text(location), L"about:blank");
    ::SysFreeString(location);
    // The control offers its browser already, as the query above shows, but the window takes it
    // only when it first navigates.
    EXPECT_EQ(ctrl.GetBrowser(), nullptr);

    // The first navigation takes the browser and connects its events: the
    // download it starts is heard.
    w->Navigate(L"about:blank");
    EXPECT_EQ(ctrl.GetBrowser(), browser.Get());
    EXPECT_TRUE(ctrl.IsAdvised());
    // The event arrives while messages are dispatched, so the test has to pump until the handler's
    // name shows up or the limit runs out.
    EXPECT_TRUE(PumpUntil([] { return Reached("CWebBrowserCtrl::OnDownloadBegin"); }, 5000));
    // The test's own reference goes first, so that it cannot keep the control alive past the
    // window.
    browser.Release();

    w->ShowWindow(SW_SHOW);
    w->UpdateWindow();
    const std::string shot = m_dir + "/web-browser.png";
    // A blank page between the control's scroll bars.
    EXPECT_GT(kvtest::ScreenshotColours(*w, shot), 1) << shot;
    w->DestroyWindow();
    EXPECT_FALSE(ctrl.IsAdvised());
    EXPECT_EQ(ctrl.GetBrowser(), nullptr);
}

TEST_F(WebBrowserTest, AControlWithoutTheBrowserInterfaceFailsEachNavigationUntilItOffersIt)
{
    // False makes the fake refuse the browser interface while it still works as a control, so the
    // pane opens and only navigating can fail.
    CFakeBrowserClass fake(false);
    ASSERT_TRUE(SUCCEEDED(fake.Registered()));
    auto w = Open();
    ASSERT_TRUE(w->GetCtrl().IsWindow());
    EXPECT_EQ(Record().liveObjects, 1);
    EXPECT_TRUE(Record().navigations.empty());
    // The host is the control's site and activated it in place.
    EXPECT_NE(Record().site, nullptr);
    EXPECT_EQ(Record().verbs, std::vector<LONG>{OLEIVERB_INPLACEACTIVATE});
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        // Read afresh for each attempt: a failed call must ask the control exactly once more,
        // which shows that the refusal is not remembered.
        const int asked = Record().browserAsks;
        try {
            w->Navigate(L"https://example.org/");
            // Reached only if Navigate returns normally.
            ADD_FAILURE() << "no exception";
        } catch (const generic_exception& e) {
            EXPECT_EQ(e.Message(), u"Unable to initiate web explorer control!");
            EXPECT_EQ(e.Kind(), kExError);
        }
        EXPECT_EQ(Record().browserAsks, asked + 1);
        EXPECT_EQ(w->GetCtrl().GetBrowser(), nullptr);
    }
    // Both attempts failed before anything was sent to the control or connected to its events.
    EXPECT_TRUE(Record().navigations.empty());
    EXPECT_EQ(Record().advises, 0);

    // Once the control offers it, the next call takes it and connects once.
    Record().offerBrowser = true;
    // From here two navigations cost one question and one connection, because the second uses the
    // browser the first one kept.
    const int asked = Record().browserAsks;
    w->Navigate(L"https://example.org/");
    w->Navigate(L"https://example.org/again");
    EXPECT_EQ(Record().browserAsks, asked + 1);
    EXPECT_EQ(Record().advises, 1);
    ASSERT_EQ(Record().navigations.size(), 2u);
    EXPECT_EQ(Record().navigations[1].address, L"https://example.org/again");
}

TEST_F(WebBrowserTest, NavigationsGiveTheAddressAndFourEmptyArguments)
{
    CFakeBrowserClass fake(true);
    ASSERT_TRUE(SUCCEEDED(fake.Registered()));
    auto w = Open();
    // The host opened the window's name before anyone asked.
    std::vector<std::wstring> expected{L"about:blank"};
    // Covers what a string conversion could spoil: spaces and URL marks, the empty string, an
    // embedded nul (the length 8 is four letters, the nul and three letters) and 3000 characters,
    // longer than a fixed buffer of the usual URL size.
    const std::wstring addresses[] = {L"https://example.org/a b?c=d#e", L"about:blank", L"", L"file:///c:/x.html",
                                      std::wstring(L"with\0nul", 8), std::wstring(3000, L'x')};
    for (const std::wstring& a : addresses) {
        w->Navigate(a);
        expected.push_back(a);
    }
    // Seven entries: the host's own about:blank and the six addresses, none dropped or merged,
    // although about:blank comes twice.
    ASSERT_EQ(Record().navigations.size(), expected.size());
    // The four optional arguments after the address must arrive as VT_EMPTY, which a control reads
    // as not given.
    const std::vector<VARTYPE> empty(4, VT_EMPTY);
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Record().navigations[i].address, expected[i]);
        EXPECT_EQ(Record().navigations[i].others, empty);
    }
    // Six calls to Navigate, but the events were connected only by the first.
    EXPECT_EQ(Record().advises, 1);
}

TEST_F(WebBrowserTest, APaneThatGoesTellsItsParent)
{
    CFakeBrowserClass fake(true);
    // Declared before the pane, so that it is destroyed after it and is still there to be told.
    CNotified parent;
    ASSERT_NE(parent.Create(nullptr, nullptr, L"parent", WS_OVERLAPPEDWINDOW), nullptr);
    CWebBrowserWindow w;
    ASSERT_NE(w.Create(parent, CRect(0, 0, 200, 100), L"pane"), nullptr);
    w.ShowWindow(SW_SHOW);
    // Read while the window exists; the object no longer has the handle after DestroyWindow.
    const HWND pane = w;
    // Drops whatever was told during creation, leaving only the notices of the destruction.
    parent.notices.clear();
    w.DestroyWindow();
    // Exactly one notice, with a child id of 0 in the high word. Windows sends this message by
    // itself only for WS_CHILD windows, a style the pane lacks, so the notice has to come from the
    // pane's own code.
    const std::vector<std::pair<WPARAM, LPARAM>> expected{{WM_DESTROY, reinterpret_cast<LPARAM>(pane)}};
    EXPECT_EQ(parent.notices, expected);
    parent.DestroyWindow();
}

TEST_F(WebBrowserTest, OnlyKeyAndMouseMessagesForTheControlReachIt)
{
    CFakeBrowserClass fake(true);
    auto w = Open();
    CWebBrowserCtrl& ctrl = w->GetCtrl();
    CWindow inner;
    // Stands in for the windows a real control creates inside itself; the filter has to accept
    // descendants as well as the control's own handle.
    inner.Create(L"STATIC", ctrl, nullptr, L"", WS_CHILD | WS_VISIBLE);
    const std::vector<UINT> expected = KeyAndMouseMessages();
    // Messages for the control and for windows inside it, through the
    // thread's loop as the program's loop offers them.
    EXPECT_EQ(ForwardedThroughLoop(ctrl), expected);
    EXPECT_EQ(ForwardedThroughLoop(inner), expected);
    // The rest of the thread's windows keep their keys and clicks.
    for (HWND other : {static_cast<HWND>(*w), static_cast<HWND>(m_parent), HWND(nullptr)})
        EXPECT_TRUE(ForwardedThroughLoop(other).empty());

    // The control's answer is the loop's: a taken message is not dispatched.
    MSG taken = Message(ctrl, WM_KEYDOWN);
    // The fake takes the key press and declines the release, which gives one message for each
    // answer.
    MSG left = Message(ctrl, WM_KEYUP);
    EXPECT_TRUE(m_loop.PreTranslateMessage(&taken));
    EXPECT_FALSE(m_loop.PreTranslateMessage(&left));
    // Asked directly, the window gives the same answer as through the loop.
    EXPECT_TRUE(w->PreTranslateMessage(&taken));

    // Once the window is gone the loop offers it nothing.
    HWND ctrlWnd = ctrl;
    w->DestroyWindow();
    // The handle is dead by now, but its value can still be put in a message. A filter left behind
    // in the loop would be offered it.
    EXPECT_TRUE(ForwardedThroughLoop(ctrlWnd).empty());
    EXPECT_FALSE(w->PreTranslateMessage(&taken));
    // Created again, it filters once.
    w->Create(m_parent, CRect(0, 0, 300, 200), L"again");
    ASSERT_TRUE(w->GetCtrl().IsWindow());
    MSG again = Message(w->GetCtrl(), WM_LBUTTONDOWN);
    Record().forwarded.clear();
    m_loop.PreTranslateMessage(&again);
    // One entry exactly: a filter added a second time, or left over from the first window, would
    // record the click twice.
    EXPECT_EQ(Record().forwarded, std::vector<UINT>{WM_LBUTTONDOWN});
    // Deletes the object while its window still exists. The loop must not keep a pointer to it,
    // since the next line makes the loop call whatever filters it holds.
    w.reset();
    EXPECT_TRUE(ForwardedThroughLoop(nullptr).empty());
}

TEST_F(WebBrowserTest, TheEventConnectionEndsBeforeTheControlGoes)
{
    CFakeBrowserClass fake(true);
    SetHandlerHook(&RecordHandler);
    // Each way of ending gets both the object and the parent, and uses the one it needs.
    struct sEnd {
        const char* name;
        std::function<void(std::unique_ptr<CWebBrowserWindow>&, CWindow& parent)> end;
    };
    const sEnd ends[] = {
        {"window destroyed", [](auto& w, CWindow&) { w->DestroyWindow(); }},
        {"parent destroyed", [](auto&, CWindow& parent) { parent.DestroyWindow(); }},
        {"object deleted", [](auto& w, CWindow&) { w.reset(); }},
    };
    for (const sEnd& e : ends) {
        SCOPED_TRACE(e.name);
        // The round that destroys the parent leaves none for the next one, so it is made again
        // here.
        if (!m_parent.IsWindow())
            m_parent.Create(L"STATIC", nullptr, nullptr, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
        auto w = Open();
        w->Navigate(L"https://example.org/");
        ASSERT_NE(Record().sink, nullptr);
        // Events reach their handlers while the window lives.
        {
            std::lock_guard<std::mutex> guard(g_reachedLock);
            g_reached.clear();
        }
        EXPECT_EQ(CFakeBrowser::Fire(DISPID_DOWNLOADBEGIN), S_OK);
        VARIANT url;
        ::VariantInit(&url);
        V_VT(&url) = VT_BSTR;
        V_BSTR(&url) = ::SysAllocString(L"https://example.org/");
        // Neither of these owns anything: the frame is a null pointer and urlRef only points at
        // url. So url alone has to be cleared, after the event has been fired.
        VARIANT frame, urlRef;
        V_VT(&frame) = VT_DISPATCH;
        V_DISPATCH(&frame) = nullptr;
        V_VT(&urlRef) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(&urlRef) = &url;
        EXPECT_EQ(CFakeBrowser::Fire(DISPID_DOCUMENTCOMPLETE, {frame, urlRef}), S_OK);
        ::VariantClear(&url);
        EXPECT_TRUE(Reached("CWebBrowserCtrl::OnDownloadBegin"));
        EXPECT_TRUE(Reached("CWebBrowserCtrl::OnDocumentComplete"));

        e.end(w, m_parent);
        // The control holds no sink to fire into, and was let go of.
        EXPECT_EQ(Record().sink, nullptr);
        // The counts are exact, so a second disconnect or close during the same teardown would
        // fail as well.
        EXPECT_EQ(Record().unadvises, 1);
        EXPECT_EQ(Record().liveObjects, 0);
        EXPECT_EQ(Record().site, nullptr);
        EXPECT_EQ(Record().closes, 1);
        // S_FALSE is the fake's answer when it has no sink to call.
        EXPECT_EQ(CFakeBrowser::Fire(DISPID_DOWNLOADBEGIN), S_FALSE);
        // Null after the round that deletes the object; in the other two the object outlives its
        // window and must show itself disconnected.
        if (w) {
            EXPECT_FALSE(w->GetCtrl().IsAdvised());
            EXPECT_EQ(w->GetCtrl().GetBrowser(), nullptr);
        }
        // Before the record is replaced, so that anything the object still does while it goes is
        // not counted in the next round.
        w.reset();
        // Fresh counters for each round. The browser has to be offered again, or the next Navigate
        // would throw.
        Record() = webtest::sFakeRecord{};
        Record().offerBrowser = true;
    }
}

TEST_F(WebBrowserTest, TheEventSinkTakesOnlyWhatItsHandlersDeclare)
{
    CFakeBrowserClass fake(true);
    SetHandlerHook(&RecordHandler);
    auto w = Open();
    w->Navigate(L"about:blank");
    IDispatch* sink = Record().sink;
    ASSERT_NE(sink, nullptr);

    // It is what it says it is, and counts no references of its own.
    for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &DIID_DWebBrowserEvents2}) {
        void* out = nullptr;
        EXPECT_EQ(sink->QueryInterface(*iid, &out), S_OK);
        EXPECT_EQ(out, static_cast<void*>(sink));
    }
    // Starts non-null, so that the null below proves QueryInterface cleared it on failure, as COM
    // requires.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(sink->QueryInterface(IID_IWebBrowser2, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    // Constant answers: the sink's lifetime is its owner's, so references neither keep it alive
    // nor delete it. That is why the successful queries above need no Release.
    EXPECT_EQ(sink->AddRef(), 1u);
    EXPECT_EQ(sink->Release(), 1u);
    // Starts at a wrong value, so that the 0 is known to have been written.
    UINT infos = 9;
    EXPECT_EQ(sink->GetTypeInfoCount(&infos), S_OK);
    EXPECT_EQ(infos, 0u);

    VARIANT url;
    V_VT(&url) = VT_BSTR;
    V_BSTR(&url) = nullptr;
    // Builds one argument of the given type. Nothing it makes is cleared later: the dispatch
    // pointer is null, the number is plain and the reference only points at url.
    auto make = [](VARTYPE vt, VARIANT* ref = nullptr) {
        VARIANT v;
        ::VariantInit(&v);
        V_VT(&v) = vt;
        if (vt == (VT_BYREF | VT_VARIANT))
            V_VARIANTREF(&v) = ref;
        else if (vt == VT_I4)
            V_I4(&v) = 7;
        else if (vt == VT_DISPATCH)
            V_DISPATCH(&v) = nullptr;
        return v;
    };
    struct sCase {
        const char* name;
        DISPID id;
        std::vector<VARIANT> args;
        HRESULT result;
        const char* handler; // reached, or null
        // Counts from the last argument, as IDispatch stores them in reverse: of document
        // complete's two, the frame is 1 and the address 0. It stays ~0u where no single argument
        // is to blame.
        UINT argError;
    };
    // A wrong count or type must be refused before the handler runs, while an event nobody handles
    // is answered with S_OK, not an error.
    const sCase cases[] = {
        {"download begin", DISPID_DOWNLOADBEGIN, {}, S_OK, "CWebBrowserCtrl::OnDownloadBegin", ~0u},
        {"download begin with an argument", DISPID_DOWNLOADBEGIN, {make(VT_I4)}, DISP_E_BADPARAMCOUNT, nullptr, ~0u},
        {"document complete", DISPID_DOCUMENTCOMPLETE, {make(VT_DISPATCH), make(VT_BYREF | VT_VARIANT, &url)}, S_OK,
         "CWebBrowserCtrl::OnDocumentComplete", ~0u},
        {"document complete, one argument", DISPID_DOCUMENTCOMPLETE, {make(VT_DISPATCH)}, DISP_E_BADPARAMCOUNT,
         nullptr, ~0u},
        {"document complete, a number for the frame", DISPID_DOCUMENTCOMPLETE,
         {make(VT_I4), make(VT_BYREF | VT_VARIANT, &url)}, DISP_E_TYPEMISMATCH, nullptr, 1},
        {"document complete, the address by value", DISPID_DOCUMENTCOMPLETE, {make(VT_DISPATCH), make(VT_BSTR)},
         DISP_E_TYPEMISMATCH, nullptr, 0},
        {"an event without a handler", DISPID_NAVIGATECOMPLETE2, {make(VT_DISPATCH), make(VT_BYREF | VT_VARIANT, &url)},
         S_OK, nullptr, ~0u},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> guard(g_reachedLock);
            g_reached.clear();
        }
        UINT argError = ~0u;
        EXPECT_EQ(CFakeBrowser::Fire(c.id, c.args, &argError), c.result);
        EXPECT_EQ(argError, c.argError);
        // Taken only after Fire, because RecordHandler locks the same mutex during the event.
        std::lock_guard<std::mutex> guard(g_reachedLock);
        if (c.handler)
            EXPECT_EQ(g_reached, std::vector<std::string>{c.handler});
        else
            EXPECT_TRUE(g_reached.empty());
    }
}

TEST_F(WebBrowserTest, AFailureInAHandlerOrAnEventReachesTheErrorPath)
{
    CFakeBrowserClass fake(true);
    std::unique_ptr<CWebBrowserWindow> w;
    // Builds again only what the last fault ended: the parent if it went, and the pane if its
    // window did. Navigating is needed as well, since that is what connects the events the later
    // cases fire.
    auto open = [&] {
        if (!m_parent.IsWindow())
            m_parent.Create(L"STATIC", nullptr, nullptr, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
        if (!w || !w->IsWindow()) {
            w = Open();
            w->Navigate(L"about:blank");
        }
    };
    open();
    // Starts as success, so that the check at the end holds only if the download event really came
    // back with a failure.
    HRESULT fired = S_OK;
    // Each case pairs a checkpoint with an action that passes through it. Where the handler has a
    // result, the action also checks what the caller sees: a null window, an untaken message or
    // DISP_E_EXCEPTION.
    const FaultCase cases[] = {
        {"CWebBrowserWindow::OnCreate",
         [&] {
             CWebBrowserWindow failed;
             EXPECT_EQ(failed.Create(m_parent, CRect(0, 0, 100, 100), L"failed"), nullptr);
         }},
        {"CWebBrowserWindow::OnSize", [&] { w->SetWindowPos(nullptr, 0, 0, 310, 210, SWP_NOZORDER | SWP_NOMOVE); }},
        {"CWebBrowserWindow::PreTranslateMessage",
         [&] {
             MSG msg = Message(w->GetCtrl(), WM_KEYDOWN);
             // The fake takes this key when all is well, so false here means a filter that failed
             // leaves the message to the loop.
             EXPECT_FALSE(m_loop.PreTranslateMessage(&msg));
         }},
        {"CWebBrowserCtrl::OnDownloadBegin", [&] { fired = CFakeBrowser::Fire(DISPID_DOWNLOADBEGIN); }},
        {"CWebBrowserCtrl::OnDocumentComplete",
         [&] {
             VARIANT url, frame, ref;
             ::VariantInit(&url);
             V_VT(&frame) = VT_DISPATCH;
             V_DISPATCH(&frame) = nullptr;
             V_VT(&ref) = VT_BYREF | VT_VARIANT;
             V_VARIANTREF(&ref) = &url;
             EXPECT_EQ(CFakeBrowser::Fire(DISPID_DOCUMENTCOMPLETE, {frame, ref}), DISP_E_EXCEPTION);
         }},
        {"CWebBrowserWindow::OnDestroy", [&] { w->DestroyWindow(); }},
        {"CWebBrowserCtrl::OnDestroy", [&] { w->DestroyWindow(); }},
    };
    ExpectEachFaultLogged(cases, [&] { return LogText(); }, [&] {
        // However the handler ended, a window that went let go of the
        // control's events, and a new one works.
        if (!w->IsWindow()) {
            EXPECT_EQ(Record().sink, nullptr);
            EXPECT_EQ(Record().site, nullptr);
            EXPECT_EQ(Record().liveObjects, 0);
        }
        open();
        EXPECT_NE(Record().sink, nullptr);
    });
    EXPECT_EQ(fired, DISP_E_EXCEPTION);
    // Nothing of the failed creation stayed in the loop.
    Record().forwarded.clear();
    MSG msg = Message(w->GetCtrl(), WM_KEYDOWN);
    m_loop.PreTranslateMessage(&msg);
    // A second entry would mean that a filter of one of the windows that went is still in the
    // loop.
    EXPECT_EQ(Record().forwarded, std::vector<UINT>{WM_KEYDOWN});
}

} // namespace
