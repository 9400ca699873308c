// The label and the text painter, painted into memory DCs: pixels, not
// screenshots.
#include "framework/Gdi.h"
#include "tests/app_shell/ShellTestEnv.h"
#include "tests/support/DrawnText.h"
#include "ui/controls/LabelCtrl.h"

namespace {

// Counts the pixels of a colour, and finds the darkest one.
struct PixelStats {
    // Counts exact matches only: a pixel blended at a glyph's edge differs from the colour and is
    // left out.
    int matching = 0;
    COLORREF darkest = RGB(255, 255, 255);
};

// Visits the whole DC row by row. Darkness is the plain sum of the three channels, so of equally
// dark pixels the first one met is kept.
PixelStats Scan(const CMemoryDC& dc, COLORREF colour)
{
    PixelStats s;
    // One more than white's sum of 765, so even an all-white DC sets the darkest pixel from a real
    // one.
    int darkest = 3 * 255 + 1;
    for (int y = 0; y < dc.Height(); ++y)
        for (int x = 0; x < dc.Width(); ++x) {
            COLORREF p = dc.Pixel(x, y);
            if (p == colour)
                ++s.matching;
            int sum = GetRValue(p) + GetGValue(p) + GetBValue(p);
            if (sum < darkest) {
                darkest = sum;
                s.darkest = p;
            }
        }
    return s;
}

// A parent that counts the labels' change notices.
class CParent : public CWindowImpl<CParent> {
public:
    DECLARE_WND_CLASS(L"KorvelisTestLabelParent")
    int changes = 0;
    BEGIN_MSG_MAP(CParent)
        MESSAGE_HANDLER(WCL::CLabelCtrl::kChangedMessage, OnChanged)
    END_MSG_MAP()
    LRESULT OnChanged(UINT, WPARAM, LPARAM, BOOL&)
    {
        // The tests read this straight after a setter, without pumping messages, so a notice
        // counts only if it arrives during the setter's call.
        ++changes;
        return 0;
    }
};

class ControlsTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        CRect r(0, 0, 300, 200);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // parent without checking it.
        ASSERT_TRUE(m_parent.Create(nullptr, &r, L"labels", WS_POPUP));
    }
    void TearDown() override
    {
        m_parent.DestroyWindow();
        ShellTest::TearDown();
    }
    CParent m_parent;
};

TEST_F(ControlsTest, LabelPaintsItsColoursAndGreysWhenDisabled)
{
    WCL::CLabelCtrl label;
    // Room for the text in any font: none of it falls to the ellipsis.
    ASSERT_TRUE(label.Create(m_parent, CRect(0, 0, 200, 24), L"Hello World", RGB(0, 0, 0), false));
    // The label has no painter until a font is set; the GetPainter calls below depend on this one.
    label.SetFont(L"tahoma", 18, true);
    CMemoryDC dc(200, 24);
    // Green is neither the face nor the text colour, so a pixel the label fails to fill would
    // show.
    dc.Fill(RGB(0, 255, 0));
    label.DoPaint(dc);
    EXPECT_EQ(dc.Pixel(0, 0), ::GetSysColor(COLOR_BTNFACE)) << "an opaque label fills its back colour";
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
    ASSERT_NE(label.GetPainter(), nullptr);
    EXPECT_TRUE(kvtest::ShowsText(dc, CRect(0, 0, 200, 24), label.GetPainter()->GetFont(), L"Hello World", RGB(0, 0, 0),
                                  {face}))
        << "text in the text colour";

    label.EnableWindow(FALSE);
    // Black moves 40 % of the way to white: 0 + 0.4 * 255 = 102 in each channel.
    EXPECT_EQ(label.EffectiveTextColour(), RGB(102, 102, 102));
    // Wipes the first painting, so no black text of the enabled label can be taken for the
    // disabled one's.
    dc.Fill(RGB(0, 255, 0));
    label.DoPaint(dc);
    EXPECT_TRUE(kvtest::ShowsText(dc, CRect(0, 0, 200, 24), label.GetPainter()->GetFont(), L"Hello World",
                                  RGB(102, 102, 102), {face}));
    EXPECT_EQ(Scan(dc, RGB(102, 102, 102)).darkest, RGB(102, 102, 102)) << "nothing darker than the greyed text colour";

    // Other colours grey 40 % of the way to white too.
    label.SetTextColour(RGB(200, 0, 100));
    // The label is still disabled. By channel: 200 + 0.4 * 55 = 222, 0 + 0.4 * 255 = 102 and 100 +
    // 0.4 * 155 = 162.
    EXPECT_EQ(label.EffectiveTextColour(), RGB(222, 102, 162));
}

// Enabling or disabling a label marks its area for the window's next paint
// and paints nothing else at once: what else of the window waits for its
// paint (a view just emptied, say) is painted with its own WM_PAINT, so the
// window keeps answering between the paints.
TEST_F(ControlsTest, EnablingALabelLeavesTheWindowsOtherPaintsForLater)
{
    // A hidden window gathers no update region, so the parent has to be visible for the checks
    // below to mean anything. SW_SHOWNA shows it without activating it.
    m_parent.ShowWindow(SW_SHOWNA);
    WCL::CLabelCtrl label;
    ASSERT_TRUE(label.Create(m_parent, CRect(0, 0, 100, 20), L"Filter by:", RGB(0, 0, 0), true));
    // Lies at rows 100 to 149, clear of the label's 0 to 19, so marking the label's area has no
    // reason to touch it.
    HWND other = ::CreateWindowExW(0, L"STATIC", L"other", WS_CHILD | WS_VISIBLE, 0, 100, 200, 50, m_parent, nullptr,
                                   nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    // The paints the window's messages bring, all of them.
    const auto painted = [&] {
        // With a null rectangle and FALSE, GetUpdateRect only tells whether an update region
        // exists; it neither erases nor validates it.
        const auto pending = [&] {
            return ::GetUpdateRect(m_parent, nullptr, FALSE) || ::GetUpdateRect(label, nullptr, FALSE) ||
                   ::GetUpdateRect(other, nullptr, FALSE);
        };
        // Painting one window may mark another, so the rounds go on until nothing is pending. The
        // limit of 100, with 10 ms of sleep in each, keeps a window that never settles from
        // hanging the test.
        for (int i = 0; i < 100 && pending(); ++i) {
            for (HWND w : {static_cast<HWND>(m_parent), static_cast<HWND>(label), other})
                ::UpdateWindow(w);
            MSG msg;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                ::DispatchMessageW(&msg);
            ::Sleep(10);
        }
        // Asked again because the loop also ends when its rounds run out; that must come back as a
        // failure.
        return !pending();
    };
    // The paints due from showing the windows must be done first, or the label would look marked
    // before it was touched.
    ASSERT_TRUE(painted());
    for (BOOL on : {FALSE, TRUE}) {
        ::InvalidateRect(other, nullptr, TRUE);
        // No message is dispatched between marking the other child and the checks, so its mark can
        // vanish only through a paint made inside this call.
        label.EnableWindow(on);
        EXPECT_TRUE(::GetUpdateRect(other, nullptr, FALSE)) << "the other child was painted at once";
        EXPECT_TRUE(::GetUpdateRect(label, nullptr, FALSE)) << "the label's area is not marked for the next paint";
        // Also clears the marks, so the TRUE turn starts as clean as the FALSE one did.
        EXPECT_TRUE(painted());
    }
    ::DestroyWindow(other);
}

TEST_F(ControlsTest, TransparentLabelKeepsWhatLiesUnderIt)
{
    WCL::CLabelCtrl label;
    ASSERT_TRUE(label.Create(m_parent, CRect(0, 0, 100, 20), L"x", RGB(255, 0, 0), true));
    EXPECT_TRUE(::GetWindowLongPtrW(label, GWL_EXSTYLE) & WS_EX_TRANSPARENT);
    CMemoryDC dc(100, 20);
    dc.Fill(RGB(0, 255, 0));
    label.DoPaint(dc);
    // Two opposite corners, which the short centred text does not reach, still show the green
    // under the label.
    EXPECT_EQ(dc.Pixel(0, 0), RGB(0, 255, 0));
    EXPECT_EQ(dc.Pixel(99, 19), RGB(0, 255, 0));
    EXPECT_TRUE(kvtest::ShowsText(dc, CRect(0, 0, 100, 20), static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)),
                                  L"x", RGB(255, 0, 0), {RGB(0, 255, 0)}))
        << "the default GUI font draws the text";
}

TEST_F(ControlsTest, SettersNotifyTheParentAndFixedSizesStay)
{
    WCL::CLabelCtrl label;
    ASSERT_TRUE(label.Create(m_parent, CRect(0, 0, 200, 20), L"Some text", RGB(0, 0, 0), false));
    EXPECT_EQ(label.GetFormat(), UINT(DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS));
    // Until SetFont is called there is no painter, and the extent below is measured without one.
    EXPECT_EQ(label.GetPainter(), nullptr);
    CSize measured = label.GetTextExtent();
    EXPECT_GT(measured.cx, 20);
    EXPECT_GT(measured.cy, 5);

    // Creating the label may already have sent notices, so only the difference is checked: one for
    // each of the three setters.
    int before = m_parent.changes;
    label.SetText(L"Some longer text than before");
    label.SetFormat(DT_WORDBREAK | DT_END_ELLIPSIS);
    label.SetFont(L"tahoma", 11, false);
    EXPECT_EQ(m_parent.changes, before + 3);
    ASSERT_NE(label.GetPainter(), nullptr);
    EXPECT_EQ(label.GetPainter()->GetSize(), 11);
    EXPECT_GT(label.GetTextWidth(), measured.cx);

    // The low word is the width, 30, and the high word the height, 40. Once set, they replace the
    // measured extent, whatever the text becomes.
    label.SetFixedSize(MAKELONG(30, 40));
    label.SetText(L"a different text");
    EXPECT_EQ(label.GetTextExtent(), CSize(30, 40));
}

TEST(TextPainter, DrawsInItsColoursAndMeasures)
{
    CTextPainter painter(L"tahoma", 20, RGB(255, 0, 0), RGB(0, 0, 255), true);
    EXPECT_NE(painter.GetFont(), nullptr);
    painter.DrawText(nullptr, L"nothing", CRect(0, 0, 10, 10), 0, false); // no device context: nothing

    CMemoryDC dc(200, 40);
    CSize extent = painter.GetTextExtent(dc, L"WWW");
    EXPECT_GT(extent.cx, 20);
    EXPECT_GE(extent.cy, 20);

    dc.Fill(RGB(255, 255, 255));
    painter.DrawText(dc, L"WWW", CRect(0, 0, 200, 40), DT_SINGLELINE | DT_LEFT | DT_TOP, false);
    EXPECT_TRUE(kvtest::ShowsText(dc, CRect(0, 0, 200, 40), painter.GetFont(), L"WWW", RGB(255, 0, 0),
                                  {RGB(0, 0, 255), RGB(255, 255, 255)}));
    EXPECT_GT(Scan(dc, RGB(0, 0, 255)).matching, 10) << "opaque text cells take the back colour";
    // The rectangle is 200 pixels wide, yet the blue ends with the measured text: only the text's
    // cells are filled, not the rectangle.
    EXPECT_EQ(dc.Pixel(extent.cx + 5, 5), RGB(255, 255, 255)) << "nothing beyond the text";
    EXPECT_EQ(dc.Pixel(5, extent.cy + 5), RGB(255, 255, 255));

    // Removes the blue of the opaque pass; otherwise the count of blue pixels below could not be
    // 0.
    dc.Fill(RGB(255, 255, 255));
    painter.DrawText(dc, L"WWW", CRect(0, 0, 200, 40), DT_SINGLELINE | DT_LEFT | DT_TOP, true);
    EXPECT_TRUE(kvtest::ShowsText(dc, CRect(0, 0, 200, 40), painter.GetFont(), L"WWW", RGB(255, 0, 0),
                                  {RGB(255, 255, 255)}));
    EXPECT_EQ(Scan(dc, RGB(0, 0, 255)).matching, 0) << "transparent text leaves the background";

    // A word-wrapped text is measured at a width.
    int oneLine = painter.MeasureTextHeight(dc, L"word", 1000, DT_WORDBREAK);
    // The width of 1000 above holds its word on one line, while 60 forces breaks between these
    // four.
    int wrapped = painter.MeasureTextHeight(dc, L"word word word word", 60, DT_WORDBREAK);
    // Three lines suffice for four words, so a font narrow enough to fit two of them side by side
    // once still passes.
    EXPECT_GE(wrapped, 3 * oneLine);
}

} // namespace
