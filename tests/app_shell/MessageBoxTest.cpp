// The message box on real windows: buttons, answers by mouse and keyboard,
// remembered answers and the layout growth.
#include "tests/app_shell/ShellTestEnv.h"

#include <algorithm>
#include <atomic>

namespace {

using MessageBoxTest = ShellTest;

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
                HWND b = ::GetDlgItem(box, c.focusId);
                ::PostMessageW(box, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(b), TRUE);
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
    HWND owner = ::CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                   nullptr, nullptr);
    SeenBox seen;
    std::thread helper = AnswerBox(L"Owned", seen, [](HWND box) { Click(box, 8001); });
    EXPECT_EQ(CMessageBox::Show(L"Owned", L"Text", kMbOK, kIconCompleted, owner), uint32_t(kMbOK));
    helper.join();
    EXPECT_EQ(seen.owner, owner);
    ::DestroyWindow(owner);
}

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
        kvtest::WaitUntil([&] { return (box = kvtest::FindWindowNow(L"#32770", L"Remember")) || returned; });
        if (box) {
            boxShown = true;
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
    RECT label{};
};

Widths MeasureBox(const std::wstring& text, uint32_t buttons)
{
    Widths w;
    SeenBox seen;
    std::thread helper = AnswerBox(L"Layout", seen, [&w, buttons](HWND box) {
        RECT templ{0, 0, 145, 59};
        ::MapDialogRect(box, &templ);
        int needed = 240;
        for (const auto& row : CMessageButtons::kTable) {
            if (!(row.flag & buttons))
                continue;
            HWND b = ::GetDlgItem(box, row.controlId);
            HDC dc = ::GetDC(b);
            HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(b, WM_GETFONT, 0, 0)));
            SIZE size{};
            std::wstring caption = kvtest::WindowText(b);
            ::GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
            ::SelectObject(dc, old);
            ::ReleaseDC(b, dc);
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
        text.resize(c.length);
        Widths w = MeasureBox(text, c.buttons);
        ASSERT_GT(w.shortfall, 0) << "the buttons need more room than the template gives";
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
