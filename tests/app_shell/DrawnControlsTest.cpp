// The line, property label, disk usage bar and iconed label, painted into
// memory DCs: pixels, not screenshots.
#include "framework/Gdi.h"
#include "tests/app_shell/ShellTestEnv.h"
#include "tests/support/DrawnText.h"
#include "ui/controls/DiskUsageCtrl.h"
#include "ui/controls/IconedLabelCtrl.h"
#include "ui/controls/LineCtrl.h"
#include "ui/controls/PropertyLabel.h"

#include <tuple>

namespace {

// The fill behind the lines and the icons. None of them is drawn in it, so a green pixel is one
// the control left alone.
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// The parent is a plain STATIC popup that is never shown. The tests call DoPaint on their own
// memory DCs, so nothing here depends on WM_PAINT or on what the screen shows.
class DrawnControlsTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        m_parent = ::CreateWindowExW(0, L"STATIC", L"parent", WS_POPUP, 0, 0, 400, 200, nullptr, nullptr, nullptr,
                                     nullptr);
        ASSERT_TRUE(m_parent);
    }
    void TearDown() override
    {
        ::DestroyWindow(m_parent);
        ShellTest::TearDown();
    }
    HWND m_parent = nullptr;
};

TEST_F(DrawnControlsTest, LinesLieAtTheCentreWithTheirEtchAndThickness)
{
    struct Case {
        uint32_t flags;
        // Colours of the pixel columns (vertical) or rows (horizontal) from
        // centre - 3 to centre + 2.
        COLORREF across[6];
    };
    // Blue is the line's own colour, handed to Create. The frame colour is not handed over: the
    // control takes it from the system for the dark edge of a thick etched line.
    const COLORREF blue = RGB(0, 0, 255), frame = ::GetSysColor(COLOR_WINDOWFRAME);
    // With the centre at 10, the thick etched line has its dark edge at 8, blue at 9 and 10 and
    // its white edge at 11. A thin line is blue at 10 only, and etching adds just the white at 11.
    const Case cases[] = {
        {WCL::CLineCtrl::kVertical | WCL::CLineCtrl::kEtched | WCL::CLineCtrl::kThick,
         {kGreen, frame, blue, blue, kWhite, kGreen}},
        {WCL::CLineCtrl::kVertical, {kGreen, kGreen, kGreen, blue, kGreen, kGreen}},
        {WCL::CLineCtrl::kEtched, {kGreen, kGreen, kGreen, blue, kWhite, kGreen}},
        {WCL::CLineCtrl::kThick, {kGreen, kGreen, blue, blue, kGreen, kGreen}},
    };
    for (const auto& c : cases) {
        const bool vertical = c.flags & WCL::CLineCtrl::kVertical;
        // 21 pixels across put the centre at 21 / 2 = 10 in both directions, so one table serves
        // vertical and horizontal lines.
        const CSize size = vertical ? CSize(21, 40) : CSize(40, 21);
        WCL::CLineCtrl line;
        ASSERT_TRUE(line.Create(m_parent, CRect(CPoint(0, 0), size), c.flags, blue));
        EXPECT_TRUE(::GetWindowLongPtrW(line, GWL_EXSTYLE) & WS_EX_TRANSPARENT);
        CMemoryDC dc(size.cx, size.cy);
        dc.Fill(kGreen);
        line.DoPaint(dc, line.GetClientRect());
        for (int i = 0; i < 6; ++i)
            for (int along = 0; along < 40; ++along) {
                // Runs from 7 to 12, the centre - 3 to centre + 2 of the table.
                const int across = 10 - 3 + i;
                COLORREF p = vertical ? dc.Pixel(across, along) : dc.Pixel(along, across);
                // An assertion, so that a misplaced line stops the test at its first wrong pixel
                // instead of reporting up to 240 for each case.
                ASSERT_EQ(p, c.across[i]) << "flags " << c.flags << " offset " << i - 3 << " at " << along;
            }
    }

    // Only the painted part is drawn, reaching 2 pixels beyond it.
    WCL::CLineCtrl line;
    ASSERT_TRUE(line.Create(m_parent, CRect(0, 0, 40, 21), 0, blue));
    CMemoryDC dc(40, 21);
    dc.Fill(kGreen);
    // The part covers columns 10 to 19, its right edge being exclusive. Two more on either side
    // make 8 to 21, so 7 and 22 stay green.
    line.DoPaint(dc, CRect(10, 0, 20, 21));
    EXPECT_EQ(dc.Pixel(7, 10), kGreen);
    EXPECT_EQ(dc.Pixel(8, 10), blue);
    EXPECT_EQ(dc.Pixel(21, 10), blue);
    EXPECT_EQ(dc.Pixel(22, 10), kGreen);
}

TEST_F(DrawnControlsTest, PropertyLabelFramesWithItsBordersAndShadow)
{
    const COLORREF red = RGB(255, 0, 0), captionColour = RGB(0, 0, 200), valueColour = RGB(200, 0, 200);
    WCL::CPropertyLabel label;
    ASSERT_TRUE(label.Create(m_parent, CRect(0, 0, 100, 30)));
    label.SetColours(captionColour, valueColour, red);
    label.SetTexts(L"Caption", L"Value");
    label.SetBorders(WCL::CPropertyLabel::kTop | WCL::CPropertyLabel::kBottom | WCL::CPropertyLabel::kLeft |
                     WCL::CPropertyLabel::kRight | WCL::CPropertyLabel::kShadow);
    CMemoryDC dc(100, 30);
    dc.Fill(kWhite);
    label.DoPaint(dc);
    // With the shadow the frame stands 2 pixels in from the right and bottom.
    EXPECT_EQ(dc.Pixel(0, 0), red);
    // 100 columns less the 2 of the shadow leave 97 as the last one; in the same way the frame's
    // bottom row is 30 - 2 - 1 = 27.
    EXPECT_EQ(dc.Pixel(97, 0), red);
    EXPECT_EQ(dc.Pixel(97, 26), red);
    EXPECT_EQ(dc.Pixel(50, 27), red);
    EXPECT_EQ(dc.Pixel(0, 26), red);
    // The shadow is offset downwards: its column does not begin at the top row.
    EXPECT_EQ(dc.Pixel(98, 0), kWhite);
    // The shadow is two lines deep: the dark one next to the frame, at column 98 and row 28, and
    // the light one outside it, at 99 and 29.
    const COLORREF dark = RGB(76, 76, 76), light = RGB(129, 129, 129);
    EXPECT_EQ(dc.Pixel(98, 10), dark);
    EXPECT_EQ(dc.Pixel(50, 28), dark);
    EXPECT_EQ(dc.Pixel(99, 10), light);
    EXPECT_EQ(dc.Pixel(50, 29), light);
    EXPECT_EQ(kvtest::FindInk(dc, CRect(0, 0, 100, 30), captionColour, {kWhite, red, dark, light}).pixels, 0)
        << "no texts without both painters";

    // Only the chosen borders; with both painters the texts, each in its half.
    label.SetBorders(WCL::CPropertyLabel::kBottom);
    // The label takes ownership of both painters. Their presence is what makes the texts appear:
    // the checks below find the colours from SetColours, not the painters' black, and the GUI
    // font, not tahoma.
    label.SetPainters(std::make_unique<CTextPainter>(L"tahoma", 11, 0, 0), std::make_unique<CTextPainter>(L"tahoma", 11, 0, 0));
    dc.Fill(kWhite);
    label.DoPaint(dc);
    // Without the shadow the border moves one row down, from 27 to 28, leaving the last row free.
    EXPECT_EQ(dc.Pixel(50, 28), red);
    EXPECT_EQ(dc.Pixel(98, 28), red);
    EXPECT_EQ(dc.Pixel(0, 5), kWhite);
    EXPECT_EQ(dc.Pixel(50, 0), kWhite);
    // The label draws its texts in the dialog font.
    const auto guiFont = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    // The rectangle ends above row 28, so the border stays out of the text's area.
    EXPECT_TRUE(kvtest::ShowsText(dc, CRect(0, 0, 50, 28), guiFont, L"Caption", captionColour, {kWhite, red}));
    EXPECT_EQ(kvtest::FindInk(dc, CRect(50, 0, 100, 28), captionColour, {kWhite, red, valueColour}).pixels, 0);
    EXPECT_TRUE(kvtest::ShowsText(dc, CRect(50, 0, 100, 28), guiFont, L"Value", valueColour, {kWhite, red}));

    // Disabled, every colour becomes one grey of its brightness.
    label.EnableWindow(FALSE);
    dc.Fill(kWhite);
    label.DoPaint(dc);
    EXPECT_EQ(dc.Pixel(50, 28), RGB(109, 109, 109)); // red: 31 % of 255, plus 30
    const COLORREF greyLine = RGB(109, 109, 109), greyCaption = RGB(48, 48, 48); // 9 % of 200, plus 30
    // Looks for the caption's original colour over the whole label, so text drawn without greying
    // would be found.
    EXPECT_EQ(kvtest::FindInk(dc, CRect(0, 0, 100, 30), captionColour, {kWhite, greyLine, greyCaption}).pixels, 0);
    EXPECT_TRUE(kvtest::ShowsText(dc, CRect(0, 0, 50, 28), guiFont, L"Caption", greyCaption, {kWhite, greyLine}));
}

TEST_F(DrawnControlsTest, DiskUsageBarShowsTheShareAndItsPercentage)
{
    // Only the green is handed to the bar; the grey and the caption colour are its own and have to
    // match here.
    const COLORREF barGreen = RGB(0, 180, 0), grey = RGB(180, 180, 180), captionColour = RGB(240, 240, 240);
    const CTextPainter captionFont(L"tahoma", 10, captionColour, grey); // the font the bar draws its caption in
    // As wide as the properties page's bar, room for "In Use: 100%" in
    // any font.
    constexpr int kWidth = 200;
    HWND stat = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, kWidth, 20, m_parent, nullptr,
                                  nullptr, nullptr);
    // 333 of 1000 is 33.3 %, shown as 33, and 33 % of the 200 columns ends the bar at 66. An empty
    // disk with a total of 0 must show 0 % rather than divide by it.
    struct Case {
        uint64_t total, used;
        const wchar_t* caption;
        int barEnd; // first pixel column after the bar; 0: no bar
    } cases[] = {
        {1000, 333, L"In Use: 33%", 66},
        {1000, 20, L"In Use: 2%", 0}, // 3 pixels wide: not drawn
        {1000, 30, L"In Use: 3%", 0}, // 5 pixels wide: not drawn either
        {1000, 40, L"In Use: 4%", 8},
        {5, 5, L"In Use: 100%", kWidth},
        {0, 0, L"In Use: 0%", 0},
    };
    for (const auto& c : cases) {
        CDiskUsageCtrl bar(c.total, c.used, L"In Use: ", barGreen);
        // All cases share one STATIC window, each bar taking it over in turn.
        ASSERT_TRUE(bar.SubclassWindow(stat));
        EXPECT_EQ(bar.GetCaption(), c.caption);
        CMemoryDC dc(kWidth, 20);
        dc.Fill(kWhite);
        bar.DoPaint(dc);
        if (c.barEnd) {
            EXPECT_EQ(dc.Pixel(3, 2), barGreen) << c.caption;
            // Two columns inside the end and, below, one beyond it: for 4 % the bar ends at 8, so
            // column 6 is green and column 9 grey.
            EXPECT_EQ(dc.Pixel(c.barEnd - 2, 2), barGreen) << c.caption;
        } else {
            EXPECT_EQ(dc.Pixel(3, 2), grey) << c.caption;
        }
        // A full bar has no grey after it, and column 201 would lie outside the DC.
        if (c.barEnd && c.barEnd < kWidth - 2) {
            EXPECT_EQ(dc.Pixel(c.barEnd + 1, 2), grey) << c.caption;
        }
        // The caption in light grey over the bar and the grey, 15 pixels in
        // from either side (inside the bar's and the control's edges).
        EXPECT_TRUE(kvtest::ShowsText(dc, CRect(15, 2, kWidth - 15, 18), captionFont.GetFont(), c.caption,
                                      captionColour, {grey, barGreen}))
            << c.caption;
        EXPECT_EQ(kvtest::FindInk(dc, CRect(2, 2, 15, 18), captionColour, {grey, barGreen}).pixels, 0) << c.caption;
        // The bar object dies at the end of this turn, so the window must be given back first; the
        // next case then subclasses it afresh.
        bar.UnsubclassWindow();
    }
    ::DestroyWindow(stat);
}

// An image list of 16-pixel images in the given colours, each with a magenta
// (transparent) top-left pixel.
HIMAGELIST MakeList(std::initializer_list<COLORREF> colours)
{
    const int n = static_cast<int>(colours.size());
    HDC screen = ::GetDC(nullptr);
    // Made from the screen DC, not the memory DC: a new memory DC holds a monochrome bitmap, and a
    // bitmap compatible with it would lose the colours.
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 16 * n, 16);
    HDC dc = ::CreateCompatibleDC(screen);
    // Kept so the strip can be selected out again; a bitmap still selected into a DC can be
    // neither deleted nor safely read by the image list.
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    int i = 0;
    for (COLORREF c : colours) {
        CRect r(16 * i, 0, 16 * i + 16, 16);
        CBrush brush(::CreateSolidBrush(c));
        ::FillRect(dc, &r, brush);
        ::SetPixel(dc, 16 * i, 0, RGB(255, 0, 255));
        ++i;
    }
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
    // The mask is what lets ImageList_AddMasked turn the magenta pixels transparent.
    HIMAGELIST list = ::ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, n, 0);
    ::ImageList_AddMasked(list, bitmap, RGB(255, 0, 255));
    ::DeleteObject(bitmap);
    // The list holds its own copy of the images, so it outlives the deleted bitmap.
    return list;
}

TEST_F(DrawnControlsTest, IconedLabelDrawsFromTheSharedListsBeforeItsText)
{
    const COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255), yellow = RGB(255, 255, 0);
    // Both lists are static, shared by all iconed labels, so the test empties them before it
    // starts and again at its end.
    CIconedLabelCtrl::SetPreferredList(nullptr);
    CIconedLabelCtrl::SetFallbackList(nullptr);
    EXPECT_FALSE(CIconedLabelCtrl::LoadFallbackList(12345)) << "no such bitmap";

    CIconedLabelCtrl icon;
    ASSERT_TRUE(icon.Create(m_parent, CRect(0, 0, 200, 40), L"Area too small", 0, false));
    EXPECT_TRUE(::GetWindowLongPtrW(icon, GWL_EXSTYLE) & WS_EX_TRANSPARENT);
    EXPECT_EQ(icon.GetLabel().GetText(), L"Area too small");
    EXPECT_EQ(icon.GetLabel().GetFormat(), UINT(DT_WORDBREAK | DT_END_ELLIPSIS));
    ASSERT_NE(icon.GetLabel().GetPainter(), nullptr);
    EXPECT_EQ(icon.GetLabel().GetPainter()->GetSize(), 11);
    auto labelRect = [&] { return CWindow(icon.GetLabel()).MapRectTo(icon, icon.GetLabel().GetClientRect()); };
    // The text starts at 20: the 16 pixels of the image and a gap of 4. It takes the rest of the
    // width, also after the control is resized.
    EXPECT_EQ(labelRect(), CRect(20, 0, 200, 40));
    icon.MoveWindow(CRect(0, 0, 300, 50));
    EXPECT_EQ(labelRect(), CRect(20, 0, 300, 50));

    // Paints afresh on green and samples a point inside the image, its transparent corner and a
    // point just right of its 16 pixels.
    auto paint = [&] {
        CMemoryDC dc(40, 20);
        dc.Fill(kGreen);
        icon.DoPaint(dc);
        return std::make_tuple(dc.Pixel(5, 5), dc.Pixel(0, 0), dc.Pixel(17, 5));
    };
    EXPECT_EQ(paint(), std::make_tuple(kGreen, kGreen, kGreen)) << "no list: no image";

    CIconedLabelCtrl::SetFallbackList(MakeList({red, blue}));
    // The same id failed above with no list set. Now it succeeds, because an existing list is kept
    // and the bitmap is not looked for.
    EXPECT_TRUE(CIconedLabelCtrl::LoadFallbackList(12345)) << "already there";
    EXPECT_EQ(paint(), std::make_tuple(red, kGreen, kGreen)) << "magenta is transparent";
    icon.SetImage(1, false);
    EXPECT_EQ(std::get<0>(paint()), blue);
    icon.SetImage(1, true);
    EXPECT_EQ(std::get<0>(paint()), blue) << "no preferred list: the fallback";
    // Both images are yellow, so the colour tells which list was used. The icon still asks for the
    // preferred list from the call above and finds it at its next paint.
    CIconedLabelCtrl::SetPreferredList(MakeList({yellow, yellow}));
    EXPECT_EQ(std::get<0>(paint()), yellow);
    // With false the fallback is used even though a preferred list is now set.
    icon.SetImage(0, false);
    EXPECT_EQ(std::get<0>(paint()), red);

    CIconedLabelCtrl::SetPreferredList(nullptr);
    CIconedLabelCtrl::SetFallbackList(nullptr);
}

} // namespace
