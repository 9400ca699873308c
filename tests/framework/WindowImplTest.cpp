// Window templates and message maps on real windows: dispatch order,
// chaining, alternate maps, reflection, subclassing and superclassing.
#include "framework/Gdi.h"
#include "framework/WindowImpl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Both ends of the range belong to it: kRangeLow + 9 is kRangeHigh and is still expected to reach
// OnRange. The numbers stay clear of those used by the mix-in and the member, +30, +31 and +40.
constexpr UINT kFirst = WM_APP + 1, kSecond = WM_APP + 2, kRangeLow = WM_APP + 10, kRangeHigh = WM_APP + 19;

// A mix-in with a map of its own, reached through CHAIN_MSG_MAP.
class CCounterMixin {
public:
    // One counter serves both maps, so the results 100 and then 200 also show that the two calls
    // reached the same object.
    int chained = 0;
    // The message after ALT_MSG_MAP belongs to map 1 only, so a plain CHAIN_MSG_MAP does not find
    // it; the window has to chain to that number as well.
    BEGIN_MSG_MAP(CCounterMixin)
        MESSAGE_HANDLER(WM_APP + 30, OnChained)
    ALT_MSG_MAP(1)
        MESSAGE_HANDLER(WM_APP + 31, OnChained)
    END_MSG_MAP()
    LRESULT OnChained(UINT, WPARAM, LPARAM, BOOL&) { return ++chained * 100; }
};

// A plain member object whose map the window chains to.
class CMemberHandler {
public:
    std::vector<UINT> seen;
    BEGIN_MSG_MAP(CMemberHandler)
        MESSAGE_HANDLER(WM_APP + 40, OnMember)
    END_MSG_MAP()
    LRESULT OnMember(UINT msg, WPARAM, LPARAM, BOOL&)
    {
        seen.push_back(msg);
        return 40;
    }
};

// The window most tests here use. It keeps two records: messages holds the number of each message
// that enters the map, while calls holds the handlers that ran for the test's own messages and for
// creation.
class CRecorder : public CWindowImpl<CRecorder>, public CCounterMixin {
public:
    DECLARE_WND_CLASS(L"KorvelisTestRecorder")

    std::vector<UINT> messages;     // everything, in order
    std::vector<std::string> calls; // handler calls, in order
    CMemberHandler member;
    bool finalCalled = false;
    HWND finalHandle = nullptr;

    // Entries are tried from top to bottom until one handles the message. OnAny must therefore
    // come first to see everything, the declining handler for kSecond must stand before the
    // accepting one, and the chained maps get what is left.
    BEGIN_MSG_MAP(CRecorder)
        MESSAGE_RANGE_HANDLER(0, 0xFFFF, OnAny)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(kFirst, OnFirst)
        MESSAGE_HANDLER(kSecond, OnDeclined)
        MESSAGE_HANDLER(kSecond, OnSecond)
        MESSAGE_RANGE_HANDLER(kRangeLow, kRangeHigh, OnRange)
        COMMAND_ID_HANDLER(200, OnCommand)
        COMMAND_RANGE_HANDLER(300, 309, OnCommandRange)
        NOTIFY_HANDLER(500, 7, OnNotify)
        NOTIFY_CODE_HANDLER(8, OnNotifyCode)
        CHAIN_MSG_MAP(CCounterMixin)
        CHAIN_MSG_MAP_ALT(CCounterMixin, 1)
        CHAIN_MSG_MAP_MEMBER(member)
    END_MSG_MAP()

    LRESULT OnAny(UINT msg, WPARAM, LPARAM, BOOL& handled)
    {
        messages.push_back(msg);
        // Lets the search go on. If this counted as handled, its 0 would be the answer to
        // WM_NCCREATE and the window could not be created.
        handled = FALSE;
        return 0;
    }
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&)
    {
        calls.push_back("create");
        return 0;
    }
    LRESULT OnFirst(UINT, WPARAM w, LPARAM, BOOL&)
    {
        calls.push_back("first " + std::to_string(w));
        return 11;
    }
    LRESULT OnDeclined(UINT, WPARAM, LPARAM, BOOL& handled)
    {
        calls.push_back("declined");
        // Declining discards the returned 999, so the sender gets the 22 of the next matching
        // handler.
        handled = FALSE;
        return 999;
    }
    LRESULT OnSecond(UINT, WPARAM, LPARAM, BOOL&)
    {
        calls.push_back("second");
        return 22;
    }
    LRESULT OnRange(UINT msg, WPARAM, LPARAM, BOOL&)
    {
        // Recorded relative to the start of the range, so kRangeLow + 3 reads "range 3".
        calls.push_back("range " + std::to_string(msg - kRangeLow));
        return msg;
    }
    LRESULT OnCommand(WORD code, WORD id, HWND, BOOL&)
    {
        // Writes id and notification code, so MAKEWPARAM(200, 4) becomes "command 200/4".
        calls.push_back("command " + std::to_string(id) + "/" + std::to_string(code));
        return 0;
    }
    LRESULT OnCommandRange(WORD, WORD id, HWND, BOOL&)
    {
        calls.push_back("command range " + std::to_string(id));
        return 0;
    }
    // Needs both id 500 and code 7 to match, whereas OnNotifyCode below accepts code 8 from
    // whatever id sends it.
    LRESULT OnNotify(int id, LPNMHDR, BOOL&)
    {
        calls.push_back("notify " + std::to_string(id));
        return 77;
    }
    LRESULT OnNotifyCode(int, LPNMHDR hdr, BOOL&)
    {
        calls.push_back("notify code from " + std::to_string(hdr->idFrom));
        return 88;
    }

protected:
    void OnFinalMessage(HWND wnd) override
    {
        // The handle is stored from the argument so that the test can compare it with the one it
        // saved before destruction.
        finalCalled = true;
        finalHandle = wnd;
    }
};

// Follows one window from its first message to its last: creation, one message for each kind of
// map entry, posted messages, default processing and destruction.
TEST(WindowImpl, MessageMapReceivesMessagesInOrder)
{
    CRecorder w;
    CRect r(10, 10, 210, 110);
    ASSERT_TRUE(w.Create(nullptr, &r, L"recorder", WS_OVERLAPPEDWINDOW));
    // The object saw the window's first messages: creation reaches the map.
    ASSERT_FALSE(w.messages.empty());
    auto nccreate = std::find(w.messages.begin(), w.messages.end(), static_cast<UINT>(WM_NCCREATE));
    auto create = std::find(w.messages.begin(), w.messages.end(), static_cast<UINT>(WM_CREATE));
    ASSERT_NE(nccreate, w.messages.end());
    ASSERT_NE(create, w.messages.end());
    // Both iterators point into the same vector, so comparing them compares the order of arrival.
    EXPECT_LT(nccreate, create);
    EXPECT_EQ(w.calls, std::vector<std::string>{"create"});
    EXPECT_EQ(w.GetWindowText(), L"recorder");

    w.calls.clear();
    EXPECT_EQ(w.SendMessage(kFirst, 5), 11);
    EXPECT_EQ(w.SendMessage(kSecond), 22);
    EXPECT_EQ(w.SendMessage(kRangeLow + 3), LRESULT(kRangeLow + 3));
    EXPECT_EQ(w.SendMessage(WM_COMMAND, MAKEWPARAM(200, 4)), 0);
    EXPECT_EQ(w.SendMessage(WM_COMMAND, MAKEWPARAM(305, 0)), 0);
    NMHDR hdr{w.m_hWnd, 500, 7};
    EXPECT_EQ(w.SendMessage(WM_NOTIFY, 500, reinterpret_cast<LPARAM>(&hdr)), 77);
    NMHDR other{w.m_hWnd, 501, 8};
    EXPECT_EQ(w.SendMessage(WM_NOTIFY, 501, reinterpret_cast<LPARAM>(&other)), 88);
    // kSecond was sent once but leaves two entries, "declined" and "second", because both of its
    // handlers ran.
    EXPECT_EQ(w.calls, (std::vector<std::string>{"first 5", "declined", "second", "range 3", "command 200/4",
                                                 "command range 305", "notify 500", "notify code from 501"}));

    // Posted messages arrive through the queue in order.
    w.calls.clear();
    w.PostMessage(kFirst, 1);
    w.PostMessage(kRangeLow + 9);
    w.PostMessage(kFirst, 2);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        ::DispatchMessageW(&msg);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"first 1", "range 9", "first 2"}));

    // Unhandled messages get the default processing.
    EXPECT_EQ(w.SendMessage(WM_GETTEXTLENGTH), 8);

    // Saved now because the object's own handle is null after destruction.
    HWND handle = w.m_hWnd;
    ASSERT_TRUE(w.DestroyWindow());
    EXPECT_TRUE(w.finalCalled);
    EXPECT_EQ(w.finalHandle, handle);
    // WM_NCDESTROY is the last message a window receives, so the object has to stay attached until
    // then.
    EXPECT_EQ(w.messages.back(), static_cast<UINT>(WM_NCDESTROY));
    EXPECT_EQ(w.m_hWnd, nullptr);
    EXPECT_FALSE(::IsWindow(handle));
}

// Each message is missing from the window's own entries, so a right answer shows that the matching
// chain entry was followed.
TEST(WindowImpl, ChainsToBaseMemberAndAlternateMaps)
{
    CRecorder w;
    ASSERT_TRUE(w.Create(nullptr, nullptr, L"chain", WS_POPUP));
    EXPECT_EQ(w.SendMessage(WM_APP + 30), 100);
    EXPECT_EQ(w.SendMessage(WM_APP + 31), 200); // the mix-in's alternate map 1
    EXPECT_EQ(w.SendMessage(WM_APP + 40), 40);
    EXPECT_EQ(w.chained, 2);
    EXPECT_EQ(w.member.seen, std::vector<UINT>{WM_APP + 40});
    w.DestroyWindow();
}

// A child control that handles what its parent reflects back to it.
class CReflectedButton : public CWindowImpl<CReflectedButton> {
public:
    std::vector<std::string> seen;
    // The last entry gives reflected messages that have no handler here the default processing due
    // to the original message.
    BEGIN_MSG_MAP(CReflectedButton)
        MESSAGE_HANDLER(OCM_COMMAND, OnReflectedCommand)
        MESSAGE_HANDLER(OCM_NOTIFY, OnReflectedNotify)
        DEFAULT_REFLECTION_HANDLER()
    END_MSG_MAP()
    LRESULT OnReflectedCommand(UINT, WPARAM w, LPARAM, BOOL&)
    {
        // The high word is the notification code; a click is BN_CLICKED, which is 0, hence
        // "command 0".
        seen.push_back("command " + std::to_string(HIWORD(w)));
        return 0;
    }
    LRESULT OnReflectedNotify(UINT, WPARAM, LPARAM l, BOOL&)
    {
        seen.push_back("notify " + std::to_string(reinterpret_cast<LPNMHDR>(l)->code));
        return 5;
    }
};

class CReflectingParent : public CWindowImpl<CReflectingParent> {
public:
    DECLARE_WND_CLASS(L"KorvelisTestParent")
    bool sawCommand = false;
    // Reflection stands before OnCommand, so the parent's handler runs only for commands that no
    // child has handled.
    BEGIN_MSG_MAP(CReflectingParent)
        REFLECT_NOTIFICATIONS()
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()
    LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&)
    {
        sawCommand = true;
        return 0;
    }
};

// Follows a notification from the button to the parent and back to the object attached to that
// button, then checks that this stops once the object is detached.
TEST(WindowImpl, ReflectsNotificationsToSubclassedChildren)
{
    CReflectingParent parent;
    ASSERT_TRUE(parent.Create(nullptr, nullptr, L"parent", WS_OVERLAPPEDWINDOW));
    HWND button = ::CreateWindowExW(0, L"BUTTON", L"Press", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 5, 5, 80, 24,
                                    parent, reinterpret_cast<HMENU>(42), nullptr, nullptr);
    ASSERT_TRUE(button);
    CReflectedButton child;
    ASSERT_TRUE(child.SubclassWindow(button));
    EXPECT_FALSE(child.SubclassWindow(button)) << "one object per window";

    ::SendMessageW(button, BM_CLICK, 0, 0);
    NMHDR hdr{button, 42, 1234};
    // The 5 comes from the child's handler, so the reflected result travels back through the
    // parent to the sender.
    EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 42, reinterpret_cast<LPARAM>(&hdr)), 5);
    EXPECT_EQ(child.seen, (std::vector<std::string>{"command 0", "notify 1234"}));
    EXPECT_FALSE(parent.sawCommand) << "the reflected command was handled by the child";

    // The button keeps its own behaviour under the object.
    EXPECT_EQ(CWindow(button).GetWindowText(), L"Press");
    // A command from no window is not reflected and reaches the parent.
    parent.SendMessage(WM_COMMAND, MAKEWPARAM(7, 0), 0);
    EXPECT_TRUE(parent.sawCommand);

    // Detaching returns the handle and leaves the window alive; the button still belongs to the
    // parent, which destroys it below.
    EXPECT_EQ(child.UnsubclassWindow(), button);
    ::SendMessageW(button, BM_CLICK, 0, 0);
    EXPECT_EQ(child.seen.size(), 2u) << "an unsubclassed child gets nothing";
    parent.DestroyWindow();
}

// Registers a new class on top of STATIC: messages the map doesn't handle go to the STATIC
// procedure and not to the general default.
class CSuperStatic : public CWindowImpl<CSuperStatic> {
public:
    DECLARE_WND_SUPERCLASS(L"KorvelisTestStatic", L"STATIC")
    int paints = 0;
    BEGIN_MSG_MAP(CSuperStatic)
        MESSAGE_HANDLER(WM_APP, OnApp)
    END_MSG_MAP()
    LRESULT OnApp(UINT, WPARAM, LPARAM, BOOL&) { return 321; }
};

TEST(WindowImpl, SuperclassKeepsTheBaseClassBehaviour)
{
    CReflectingParent parent;
    ASSERT_TRUE(parent.Create(nullptr, nullptr, L"parent", WS_OVERLAPPEDWINDOW));
    CSuperStatic s;
    CRect r(0, 0, 100, 20);
    ASSERT_TRUE(s.Create(parent, &r, L"label text", WS_CHILD | WS_VISIBLE));
    EXPECT_EQ(s.SendMessage(WM_APP), 321);
    // Text storage is the STATIC class's own work.
    EXPECT_EQ(s.GetWindowText(), L"label text");
    s.SetWindowText(L"changed");
    EXPECT_EQ(s.GetWindowText(), L"changed");
    wchar_t cls[64];
    ::GetClassNameW(s, cls, 64);
    // The window carries the new class name even though it behaves as a STATIC, which tells
    // superclassing from subclassing.
    EXPECT_EQ(std::wstring(cls), L"KorvelisTestStatic");
    parent.DestroyWindow();
    // The child was not destroyed directly. It let go of its handle on the destruction messages it
    // received with its parent.
    EXPECT_EQ(s.m_hWnd, nullptr) << "children are let go when their parent is destroyed";
}

TEST(Geometry, RectsAndMemoryDc)
{
    CRect r(10, 20, 110, 70);
    EXPECT_EQ(r.Width(), 100);
    EXPECT_EQ(r.Height(), 50);
    // Every side moves inwards by 5, so the size drops from 100 by 50 to 90 by 40.
    r.DeflateRect(5, 5);
    EXPECT_EQ(r, CRect(15, 25, 105, 65));
    r.OffsetRect(-15, -25);
    EXPECT_EQ(r.TopLeft(), CPoint(0, 0));
    // The right and bottom edges are outside: with a width of 90 the last column inside is 89, and
    // 90 is already out.
    EXPECT_TRUE(r.PtInRect(CPoint(89, 39)));
    EXPECT_FALSE(r.PtInRect(CPoint(90, 39)));

    CMemoryDC dc(20, 10);
    dc.Fill(RGB(10, 20, 30));
    EXPECT_EQ(dc.Pixel(0, 0), RGB(10, 20, 30));
    EXPECT_EQ(dc.Pixel(19, 9), RGB(10, 20, 30));
    // Columns run from 0 to 19, so 20 is just past the bitmap and gives the invalid colour.
    EXPECT_EQ(dc.Pixel(20, 0), CLR_INVALID);
    ::SetPixel(dc, 3, 4, RGB(200, 100, 50));
    EXPECT_EQ(dc.Pixel(3, 4), RGB(200, 100, 50));
}

} // namespace
