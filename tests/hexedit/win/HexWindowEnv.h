/*
 * Lets a test drive a real hex editor control inside its own process and look at what came out.
 * Input goes in as posted or sent window messages; the control's answers reach the parent's window
 * procedure, which stores them in one static record, while reported exceptions land in a second
 * static list. SetUp empties both and installs the reporter and handler hook, and TearDown puts
 * the earlier ones back. Tests must call MakeControl, directly or through OpenImage, before
 * sending input.
 */
#pragma once
// The in-process window tests of the hex editor's controls: a parent window
// that records the commands and notices it gets, messages pumped, keys with
// Ctrl and Shift held, and the error path's reports.
#include "app/GenericException.h"
#include "app/TextConvert.h"
#include "ui/controls/HandlerHook.h"
#include "framework/ExceptionBoundary.h"
#include "framework/Gdi.h"
#include "tests/hexedit/HexTestEnv.h"
#include "tests/support/WindowDriver.h"
#include "ui/hexedit/HexMessages.h"
#include "ui/hexedit/win32/HexEditXPCtrl.h"

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

namespace hexwin {

// What the parent and the listeners heard.
struct Heard {
    std::vector<UINT> commands;
    std::vector<UINT> notices; // WM_HEX_* messages
    // Holds the cell of the latest caret notice that carried one; a notice with a zero wParam
    // leaves the older value in place.
    HexCellInfo lastCell;
    bool sawMenu = false;
    std::vector<std::wstring> menuItems;
};

inline Heard& Record()
{
    static Heard heard;
    return heard;
}

inline LRESULT CALLBACK RecorderProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Only the low word, the command id, is kept; the notification code in the high word is
    // dropped.
    if (msg == WM_COMMAND) {
        Record().commands.push_back(LOWORD(wParam));
        return 0;
    }
    // The range test relies on the WM_HEX_* values lying between these two being notices; one
    // numbered outside it would fall through to DefWindowProcW unrecorded.
    if (msg >= WM_HEX_CARET_MOVED && msg <= WM_HEX_GOTO_BLOCK) {
        Record().notices.push_back(msg);
        if (msg == WM_HEX_CARET_MOVED && wParam)
            Record().lastCell = *reinterpret_cast<const HexCellInfo*>(wParam);
        if (msg == WM_HEX_CONTEXT_MENU) {
            Record().sawMenu = true;
            HMENU menu = reinterpret_cast<HMENU>(wParam);
            // The menu is read out while the message is being handled, so tests compare plain
            // strings and need no live menu handle. Each new menu replaces the rows of the last.
            Record().menuItems.clear();
            for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
                // Starts empty so that a failed query still adds a row, which keeps row numbers
                // equal to menu positions.
                wchar_t text[128] = L"";
                MENUITEMINFOW info{};
                info.cbSize = sizeof info;
                info.fMask = MIIM_STRING | MIIM_STATE | MIIM_ID | MIIM_FTYPE;
                info.dwTypeData = text;
                // One less than the buffer, leaving room for the terminating zero.
                info.cch = 127;
                ::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
                const bool separator = (info.fType & MFT_SEPARATOR) != 0;
                std::wstring row = separator ? L"-" : text;
                // Grey is appended before check, so a disabled, ticked item "Copy" is recorded as
                // "Copy [grey] [check]".
                if ((info.fState & MFS_GRAYED) && !separator)
                    row += L" [grey]";
                if (info.fState & MFS_CHECKED)
                    row += L" [check]";
                Record().menuItems.push_back(row);
            }
        }
        return 0;
    }
    return ::DefWindowProcW(wnd, msg, wParam, lParam);
}

inline void Pump()
{
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

// Holds Ctrl and/or Shift for the thread while it lives.
class HeldKeys {
public:
    HeldKeys(bool ctrl, bool shift)
    {
        // The other 254 keys are read first and written back unchanged, because SetKeyboardState
        // replaces the whole table. The high bit, 0x80, marks a key as down.
        BYTE state[256];
        ::GetKeyboardState(state);
        state[VK_CONTROL] = ctrl ? 0x80 : 0;
        state[VK_SHIFT] = shift ? 0x80 : 0;
        ::SetKeyboardState(state);
    }
    ~HeldKeys()
    {
        BYTE state[256];
        ::GetKeyboardState(state);
        // Both keys are released rather than restored, so an inner HeldKeys would also end the
        // hold of an outer one.
        state[VK_CONTROL] = state[VK_SHIFT] = 0;
        ::SetKeyboardState(state);
    }
};

// Reports of the error path.
inline std::vector<std::u16string>& Reports()
{
    static std::vector<std::u16string> reports;
    return reports;
}

inline void RecordReport(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const generic_exception& e) {
        Reports().push_back(e.Message());
    } catch (...) {
        Reports().push_back(u"other");
    }
}

// Handlers whose checkpoint throws while set.
inline std::set<std::string>& FaultNames()
{
    static std::set<std::string> names;
    return names;
}

inline void FaultCheckpoint(const char* handler)
{
    // The name stays in the set after throwing, so the handler fails on every pass until the test
    // erases it or TearDown clears the set.
    if (FaultNames().count(handler))
        throw generic_exception(U16FromAscii(std::string("injected in ") + handler), kExItemFailed);
}

class HexWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
        ::InitCommonControlsEx(&icc);
        // Runs for each test, so later registrations in the same process fail because the class
        // exists. That result is ignored; the window check below is what counts.
        WNDCLASSW wc{};
        wc.lpfnWndProc = RecorderProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"HexTestParent";
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        ::RegisterClassW(&wc);
        m_parent = ::CreateWindowExW(0, L"HexTestParent", L"hex test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 900,
                                     560, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(m_parent);
        Record() = Heard();
        Reports().clear();
        m_previousReporter = framework::SetExceptionReporter(&RecordReport);
        m_previousHook = SetHandlerHook(&FaultCheckpoint);
    }
    void TearDown() override
    {
        // The control's window goes before its parent, and messages still queued are pumped while
        // the recording reporter and hook are in place.
        if (m_control.m_hWnd)
            m_control.DestroyWindow();
        ::DestroyWindow(m_parent);
        Pump();
        SetHandlerHook(m_previousHook);
        framework::SetExceptionReporter(m_previousReporter);
        FaultNames().clear();
    }
    // The control over the parent's client area, a listener the parent.
    void MakeControl(CViewContext* context)
    {
        RECT client;
        ::GetClientRect(m_parent, &client);
        // A failed assertion here returns from MakeControl only; the calling test carries on
        // unless it checks for the failure itself.
        ASSERT_TRUE(m_control.Create(m_parent, client, 100));
        m_control.AddListener(m_parent);
        CHexEditXPCtrl::WheelStep() = 3;
        m_control.AttachContext(context);
        ::SetFocus(m_control);
        Pump();
    }
    // Keys and characters as the user types them: posted to the control.
    void Key(UINT key, bool ctrl = false, bool shift = false)
    {
        // Must outlive the pumping below, since the key state is looked up when the message is
        // handled, not when it is posted.
        HeldKeys held(ctrl, shift);
        ::PostMessageW(m_control, WM_KEYDOWN, key, 1);
        PumpPosted();
    }
    void Char(wchar_t c, bool ctrl = false)
    {
        HeldKeys held(ctrl, false);
        ::PostMessageW(m_control, WM_CHAR, c, 1);
        PumpPosted();
    }
    // Dispatches what is posted (no TranslateMessage: the characters are posted too).
    static void PumpPosted()
    {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&msg);
    }
    // The pixel centre of a byte's cell (hex pane) on a row.
    POINT CellPoint(int row, int byte, bool hex = true)
    {
        HexCaretPos p;
        p.row = row;
        p.hex = hex;
        // A byte takes two hex digits, so byte 5 is column 10 in the hex pane but column 5 in the
        // text pane. The point returned is therefore the middle of the byte's first digit.
        p.column = hex ? 2 * byte : byte;
        const HexPoint at = m_control.GetLayout().CaretPoint(p);
        return POINT{at.x + m_control.GetLayout().CharWidth() / 2, at.y + m_control.GetLayout().CharHeight() / 2};
    }
    void Click(UINT down, UINT up, POINT p, bool shift = false)
    {
        // The messages carry 0 in wParam, so Shift shows only in the thread's key state and not as
        // MK_SHIFT.
        HeldKeys held(false, shift);
        ::SendMessageW(m_control, down, 0, MAKELPARAM(p.x, p.y));
        // Passing 0 for up leaves the button down, as a drag needs.
        if (up)
            ::SendMessageW(m_control, up, 0, MAKELPARAM(p.x, p.y));
    }

    HWND m_parent = nullptr;
    CHexEditXPCtrl m_control;
    framework::ExceptionReporter m_previousReporter = nullptr;
    HandlerHook m_previousHook = nullptr;
};

// The control over an image mapped as disk 0.
class MappedHexTest : public HexWindowTest {
protected:
    void OpenImage(const std::string& image)
    {
        m_image = image;
        // The map is one line of text: image a.img becomes disk 0 "a.img".
        m_kernel = std::make_unique<hextest::MappedKernel>("disk 0 \"" + image + "\"\n");
        ASSERT_TRUE(m_kernel->opened);
        m_context = CreateDeviceViewContext(m_kernel->GetDevice(0));
        ASSERT_NE(m_context, nullptr);
        MakeControl(m_context.get());
    }
    void TearDown() override
    {
        // The control lets go of the context before it is freed, and the context goes before the
        // kernel whose device it was made from. The base class then destroys the windows.
        if (m_control.m_hWnd)
            m_control.AttachContext(nullptr);
        m_context.reset();
        if (m_kernel)
            m_kernel->Release();
        m_kernel.reset();
        HexWindowTest::TearDown();
    }
    std::string m_image;
    std::unique_ptr<hextest::MappedKernel> m_kernel;
    std::unique_ptr<CViewContext> m_context;
};

} // namespace hexwin
