// The message box on real windows: buttons, answers by mouse and keyboard,
// remembered answers and the layout growth.
#include "tests/app_shell/ShellTestEnv.h"
#include "ui/shell/MainWindow.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

namespace {

using MessageBoxTest = ShellTest;

// CMessageBox::Show blocks until the box is answered, so the answer has to come from a second
// thread that is started before the call. The helper also fills `seen`, which is why it is joined
// before the first check reads it.
TEST_F(MessageBoxTest, YesNoShowsItsButtonsAndAnswersByClick)
{
    SeenBox seen;
    std::thread helper = AnswerBox(L"Question", seen, [](HWND box) { Click(box, 8003); });
    uint32_t answer = CMessageBox::Show(L"Question", L"Delete the partition?", kMbYesNo, kIconQuestion);
    helper.join();
    EXPECT_EQ(answer, uint32_t(kMbYes));
    EXPECT_EQ(seen.text, L"Delete the partition?");
    EXPECT_EQ(seen.buttons, (std::vector<std::wstring>{L"&Yes", L"&No"}));
    EXPECT_FALSE(seen.checkBoxVisible) << "a box without a key offers no check box";
}

// Runs one box per row of the table: optionally move the focus, press one key, compare the answer.
// An answer of 0 stands for a box that closed without a button's flag, as Escape does on a box
// with just OK.
TEST_F(MessageBoxTest, EnterPressesTheFocusedButtonAndEscapeRefuses)
{
    struct Case {
        uint32_t buttons;
        UINT key;
        int focusId; // 0: leave the focus where the box put it
        uint32_t answer;
    } cases[] = {
        {kMbYesNo, VK_RETURN, 0, kMbNo},          // No is the rightmost button and has the focus
        {kMbYesNo, VK_RETURN, 8003, kMbYes},      // Enter follows the focus
        {kMbYesNo, VK_ESCAPE, 0, kMbNo},
        {kMbYesNo, VK_ESCAPE, 8003, kMbNo},       // Escape never confirms, wherever the focus is
        {kMbYesNoCancel, VK_ESCAPE, 8003, kMbCancel},
        {kMbOK, VK_ESCAPE, 0, 0},
        {kMbOK, VK_RETURN, 0, kMbOK},
        {kMbRetry | kMbIgnore | kMbIgnoreAll, VK_RETURN, 0, kMbRetry},
        {0, VK_ESCAPE, 0, 0},
        {0, VK_RETURN, 0, 0},
    };
    for (const auto& c : cases) {
        SeenBox seen;
        bool focused = true;
        std::thread helper = AnswerBox(L"Keys", seen, [&c, &focused](HWND box) {
            if (c.focusId) {
                // The focus belongs to the box's thread, so the helper asks the dialog to move it
                // with WM_NEXTDLGCTL; TRUE says that wParam is a window handle.
                HWND b = ::GetDlgItem(box, c.focusId);
                ::PostMessageW(box, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(b), TRUE);
                // The request was posted, so the key must wait until the focus has arrived. In the
                // row with VK_RETURN and 8003, an early Enter would still press No and the answer
                // would be kMbNo instead of kMbYes.
                focused = kvtest::WaitUntil([&] { return kvtest::FocusOfThread(box) == b; });
            }
            PressKey(box, c.key);
        });
        uint32_t answer = CMessageBox::Show(L"Keys", L"Text", c.buttons, 0);
        helper.join();
        EXPECT_TRUE(focused) << "the focus reached control " << c.focusId;
        EXPECT_EQ(answer, c.answer) << "buttons " << c.buttons << " key " << c.key << " focus " << c.focusId;
    }
}

// SC_CLOSE takes the route of the caption's close button. The expected answers match those for
// Escape: No for Yes/No, Cancel where there is one, otherwise 0.
TEST_F(MessageBoxTest, TheCloseBoxRefusesToo)
{
    const std::pair<uint32_t, uint32_t> cases[] = {{kMbYesNo, kMbNo}, {kMbYesNoCancel, kMbCancel}, {kMbOK, 0}, {0, 0}};
    for (const auto& [buttons, expected] : cases) {
        SeenBox seen;
        std::thread helper = AnswerBox(L"Close", seen, [](HWND box) { ::PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0); });
        EXPECT_EQ(CMessageBox::Show(L"Close", L"Text", buttons, kIconWarning), expected) << buttons;
        helper.join();
    }
}

TEST_F(MessageBoxTest, TheOwnerIsTheGivenWindow)
{
    // The STATIC class is predefined by Windows, so this owner needs no registration. It has to
    // outlive the Show call and is destroyed after the checks.
    HWND owner = ::CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                   nullptr, nullptr);
    SeenBox seen;
    std::thread helper = AnswerBox(L"Owned", seen, [](HWND box) { Click(box, 8001); });
    EXPECT_EQ(CMessageBox::Show(L"Owned", L"Text", kMbOK, kIconCompleted, owner), uint32_t(kMbOK));
    helper.join();
    EXPECT_EQ(seen.owner, owner);
    ::DestroyWindow(owner);
}

// A dialog run modally over a frame that stands as the main window, with
// two buttons; `inside` runs from within its modal loop, once it shows.
struct sDialogRun {
    HWND frame = nullptr;
    // Filled in by WM_INITDIALOG. The handle value is still compared after the dialog has been
    // destroyed.
    HWND dialog = nullptr;
    std::function<void(sDialogRun&)> inside;
    // The value given to EndDialog: IDCANCEL when Escape reached the dialog, IDABORT when the
    // helper had to end it.
    INT_PTR result = 0;
};

// The sDialogRun pointer arrives as lParam of WM_INITDIALOG and is kept in DWLP_USER for later
// messages. The posted WM_APP delays `inside` until initialisation is over and the modal loop is
// fetching messages.
INT_PTR CALLBACK DialogRunProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Still null for messages that come before WM_INITDIALOG has stored the pointer, and during
    // that message itself, which therefore reads lParam. WM_APP is posted after the store, so it
    // can use `run`.
    auto* run = reinterpret_cast<sDialogRun*>(::GetWindowLongPtrW(dialog, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        reinterpret_cast<sDialogRun*>(lParam)->dialog = dialog;
        ::PostMessageW(dialog, WM_APP, 0, 0);
        return TRUE;
    case WM_APP:
        // The focus away from the first control: it must come back here.
        ::SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(dialog, 1002)), TRUE);
        run->inside(*run);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDABORT)
            ::EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}

// Builds a dialog template in memory, runs it over a fresh frame and returns once the dialog has
// ended. `run` must stay alive for the whole call, because the dialog procedure keeps its address.
void RunDialogOverFrame(sDialogRun& run)
{
    // The template: a captioned dialog with the push buttons 1001 and 1002.
    std::vector<WORD> t(256, 0);
    size_t at = 0;
    auto put = [&](WORD w) { t[at++] = w; };
    auto putDword = [&](DWORD d) { put(LOWORD(d)); put(HIWORD(d)); };
    // Each control's entry in a template must start on a DWORD boundary. `at` counts WORDs, so it
    // is rounded up to an even number: the header and title end at 27 and the first button starts
    // at 28; that one ends at 42, which stays as it is.
    auto align = [&] { at = (at + 1) & ~size_t(1); };
    putDword(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME);
    putDword(0);
    // The number of controls, which must agree with the loop below that writes them.
    put(2);
    put(10), put(10), put(200), put(80);
    put(0), put(0);
    for (wchar_t c : std::wstring(L"Dialog in front"))
        put(c);
    put(0);
    for (WORD id : {WORD(1001), WORD(1002)}) {
        align();
        putDword(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON);
        putDword(0);
        put(id == 1001 ? 10 : 110), put(50), put(80), put(14);
        put(id);
        put(0xFFFF), put(0x0080); // button
        put(id == 1001 ? L'1' : L'2'), put(0);
        put(0);
    }
    run.frame = ::CreateWindowExW(0, L"STATIC", L"frame", WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 0, 600, 400,
                                  nullptr, nullptr, nullptr, nullptr);
    // Set before the dialog starts, so that the frame counts as the main window while `inside`
    // runs, and cleared before the frame is destroyed so that no dead handle stays behind.
    g_hMainWnd = run.frame;
    run.result = ::DialogBoxIndirectParamW(nullptr, reinterpret_cast<DLGTEMPLATE*>(t.data()), run.frame,
                                           &DialogRunProc, reinterpret_cast<LPARAM>(&run));
    g_hMainWnd = nullptr;
    ::DestroyWindow(run.frame);
}

// In all three cases the box must be owned by the dialog, even when the caller names the frame.
// After the box closes, activation and focus must return to the dialog's second button while the
// frame stays disabled.
TEST_F(MessageBoxTest, ABoxOverADialogIsTheDialogsAndGivesItBackTheKeyboard)
{
    // Raised without an owner from the dialog's thread, from a worker while
    // the dialog waits, and with the frame named as its owner.
    enum class From { DialogThread, Worker, FrameNamed };
    for (From from : {From::DialogThread, From::Worker, From::FrameNamed}) {
        SCOPED_TRACE(static_cast<int>(from));
        SeenBox seen;
        HWND activeAfter = nullptr, focusAfter = nullptr, focusBefore = nullptr;
        // Starts as true so that a helper that never gets as far as measuring fails the check
        // below.
        bool frameEnabledAfter = true;
        std::thread helper;
        sDialogRun run;
        run.inside = [&](sDialogRun& r) {
            focusBefore = ::GetDlgItem(r.dialog, 1002);
            helper = AnswerBox(L"Over the dialog", seen, [&](HWND box) {
                Click(box, 8001);
                kvtest::WaitUntil([&] { return !::IsWindow(box); });
                GUITHREADINFO info{};
                info.cbSize = sizeof info;
                // Activation and focus return some time after the box is gone, so they are polled.
                // If the wait runs out, `info` keeps the last state seen and the checks report it.
                kvtest::WaitUntil([&] {
                    ::GetGUIThreadInfo(::GetWindowThreadProcessId(r.dialog, nullptr), &info);
                    return info.hwndActive == r.dialog && info.hwndFocus == focusBefore;
                });
                activeAfter = info.hwndActive;
                focusAfter = info.hwndFocus;
                frameEnabledAfter = ::IsWindowEnabled(r.frame) != FALSE;
                // The keyboard reaches the dialog: Escape closes it. A dialog
                // the key did not reach is ended otherwise, as failed.
                PressKey(r.dialog, VK_ESCAPE);
                if (!kvtest::WaitUntil([&] { return !::IsWindow(r.dialog); }, 5000))
                    ::PostMessageW(r.dialog, WM_COMMAND, IDABORT, 0);
            });
            auto show = [&] {
                CMessageBox::Show(L"Over the dialog", L"Not enough space.", kMbOK, kIconError,
                                  from == From::FrameNamed ? r.frame : nullptr);
            };
            if (from != From::Worker) {
                show();
                return;
            }
            // The dialog's thread goes on answering while the worker asks.
            std::atomic<bool> done{false};
            // The worker's box needs the dialog's thread to keep handling messages, so that thread
            // pumps below instead of blocking in join. `done` is set before WM_NULL is posted: the
            // message wakes GetMessageW, and the loop then finds the flag set.
            std::thread worker([&] {
                show();
                done = true;
                ::PostMessageW(r.dialog, WM_NULL, 0, 0);
            });
            MSG msg;
            // `inside` runs within the dialog procedure, so this loop stands in for the dialog's
            // own. IsDialogMessageW keeps keyboard handling working, including turning Escape into
            // IDCANCEL.
            while (!done && ::GetMessageW(&msg, nullptr, 0, 0) > 0)
                if (!::IsDialogMessageW(r.dialog, &msg)) {
                    ::TranslateMessage(&msg);
                    ::DispatchMessageW(&msg);
                }
            worker.join();
        };
        RunDialogOverFrame(run);
        // Joined here and not in `inside`, because the helper waits for the dialog window to
        // disappear, which cannot happen until `inside` has returned. It is not joinable if
        // `inside` never started it.
        if (helper.joinable())
            helper.join();
        EXPECT_EQ(seen.owner, run.dialog);
        EXPECT_EQ(activeAfter, run.dialog);
        EXPECT_EQ(focusAfter, focusBefore) << "the focus came back where it was";
        EXPECT_FALSE(frameEnabledAfter) << "the frame stays disabled while its dialog runs";
        EXPECT_EQ(run.result, IDCANCEL) << "Escape closed the dialog";
    }
}

// Three calls share the key rsp_test: the first stores Yes, the second returns it without a box,
// and the third asks again and gets No without changing the stored value. `use` works both ways:
// on entry it allows a stored answer, on return it tells whether the answer is remembered.
TEST_F(MessageBoxTest, RememberedAnswersAreStoredAndReused)
{
    // Tick "Don't show this message again" and press Yes.
    SeenBox seen;
    std::thread helper = AnswerBox(L"Remember", seen, [](HWND box) {
        ::SendMessageW(::GetDlgItem(box, IDC_MB_DONT_SHOW), BM_SETCHECK, BST_CHECKED, 0);
        Click(box, 8003);
    });
    bool use = true;
    EXPECT_EQ(CMessageBox::ShowRemembered(L"Remember", L"Go on?", kMbYesNo, L"rsp_test", use, kIconQuestion),
              uint32_t(kMbYes));
    helper.join();
    EXPECT_TRUE(seen.checkBoxVisible);
    EXPECT_TRUE(use) << "the answer was stored";
    EXPECT_EQ(GetSettings().GetInt(u"messages", u"rsp_test", 0), 64);

    // The stored answer comes back without a box. A box would hold the call
    // until it is answered, so the watcher sees it before the call returns.
    bool boxShown = false;
    std::atomic<bool> returned{false};
    std::thread watcher([&] {
        HWND box = nullptr;
        // Ends as soon as a box turns up or the call has returned, so the expected case without a
        // box does not wait for the timeout.
        kvtest::WaitUntil([&] { return (box = kvtest::FindWindowNow(L"#32770", L"Remember")) || returned; });
        if (box) {
            boxShown = true;
            // Answers an unexpected box so that the call cannot hang. It presses No, so the
            // comparison with kMbYes fails as well.
            Click(box, 8005);
        }
    });
    use = true;
    EXPECT_EQ(CMessageBox::ShowRemembered(L"Remember", L"Go on?", kMbYesNo, L"rsp_test", use, kIconQuestion),
              uint32_t(kMbYes));
    returned = true;
    watcher.join();
    EXPECT_FALSE(boxShown);

    // Without the use flag the box is shown again; unticked, nothing is stored.
    SeenBox again;
    // The thread object can be reused because it was joined above; assigning to a joinable
    // std::thread ends the program.
    helper = AnswerBox(L"Remember", again, [](HWND box) { Click(box, 8005); });
    use = false;
    EXPECT_EQ(CMessageBox::ShowRemembered(L"Remember", L"Go on?", kMbYesNo, L"rsp_test", use, kIconQuestion),
              uint32_t(kMbNo));
    helper.join();
    EXPECT_NE(again.wnd, nullptr);
    EXPECT_FALSE(use);
    EXPECT_EQ(GetSettings().GetInt(u"messages", u"rsp_test", 0), 64);
}

// The box's client width for a text and a button set, and the width the
// layout rule gives, measured from the helper thread.
struct Widths {
    int actual = 0;
    int templateWidth = 0;
    int shortfall = 0; // what the buttons need beyond the template's width
    int templateHeight = 0;
    int actualHeight = 0;
    // In client coordinates of the box, so it can be compared directly with the client width and
    // height.
    RECT label{};
};

// Opens a box, measures it from the helper thread while it is up, then closes it with Escape so
// that Show returns. The answer is of no interest here.
Widths MeasureBox(const std::wstring& text, uint32_t buttons)
{
    Widths w;
    SeenBox seen;
    std::thread helper = AnswerBox(L"Layout", seen, [&w, buttons](HWND box) {
        // The template's size in dialog units; MapDialogRect turns it into pixels using the box's
        // own font.
        RECT templ{0, 0, 145, 59};
        ::MapDialogRect(box, &templ);
        int needed = 240;
        for (const auto& row : CMessageButtons::kTable) {
            if (!(row.flag & buttons))
                continue;
            HWND b = ::GetDlgItem(box, row.controlId);
            HDC dc = ::GetDC(b);
            // A fresh device context holds the system font, so the button's font is selected
            // before measuring and the old one put back before release.
            HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(b, WM_GETFONT, 0, 0)));
            SIZE size{};
            std::wstring caption = kvtest::WindowText(b);
            ::GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
            ::SelectObject(dc, old);
            ::ReleaseDC(b, dc);
            // A button takes its caption's width plus 20, but at least 80: a 30 pixel caption
            // counts 80, a 70 pixel one 90. With one narrow button the sum is 240 + 80 = 320.
            needed += std::max(static_cast<int>(size.cx) + 20, 80);
        }
        RECT client;
        ::GetClientRect(box, &client);
        w.actual = client.right;
        w.actualHeight = client.bottom;
        w.templateHeight = templ.bottom;
        w.templateWidth = templ.right;
        w.shortfall = needed - templ.right;
        HWND label = ::FindWindowExW(box, nullptr, L"KorvelisLabel", nullptr);
        ::GetWindowRect(label, &w.label);
        ::MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&w.label), 2);
        PressKey(box, VK_ESCAPE);
    });
    CMessageBox::Show(L"Layout", text, buttons, kIconInformation);
    helper.join();
    return w;
}

TEST_F(MessageBoxTest, LongTextsWidenTheBoxInProportionUpToALimit)
{
    struct Case {
        size_t length;
        uint32_t buttons;
    } cases[] = {{40, kMbOK}, {100, kMbOK}, {150, kMbOK}, {300, kMbOK}, {300, kMbYesNoCancel | kMbYesToAll}};
    for (const auto& c : cases) {
        std::wstring text;
        while (text.size() < c.length)
            text += L"word ";
        // The loop adds five characters at a time and could overshoot. The lengths in the table
        // are multiples of five, so the cut would matter only for a new row such as 42.
        text.resize(c.length);
        Widths w = MeasureBox(text, c.buttons);
        ASSERT_GT(w.shortfall, 0) << "the buttons need more room than the template gives";
        // The expected growth comes from the program's own rule, fed with the measured shortfall
        // and the text length. The test thus proves that the box applies the rule, and checks its
        // upper limit separately.
        int growth = CMessageButtons::LayoutGrowth(w.shortfall, c.length);
        EXPECT_EQ(w.actual, w.templateWidth + growth) << c.length << " characters";
        EXPECT_LE(growth, 560);
        // The label stays above the line and the buttons.
        EXPECT_EQ(w.label.left, 60);
        EXPECT_EQ(w.label.top, 10);
        EXPECT_LE(w.label.bottom, w.actualHeight - 54);
        EXPECT_EQ(w.label.right, w.actual - 10);
    }
}

// Twelve short lines overflow the label's height, not its width. The label must then reach down to
// exactly 54 pixels above the bottom edge, and be at least 12 * 11 = 132 pixels high.
TEST_F(MessageBoxTest, ATextTallerThanItsAreaMakesTheBoxTaller)
{
    std::wstring text;
    for (int i = 0; i < 12; ++i)
        text += L"Line of a long message\n";
    Widths w = MeasureBox(text, kMbOK);
    EXPECT_GT(w.actualHeight, w.templateHeight);
    EXPECT_EQ(w.label.bottom, w.actualHeight - 54);
    EXPECT_GE(w.label.bottom - w.label.top, 12 * 11);
}

} // namespace
