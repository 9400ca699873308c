// The device area selector over the view's MBR disk: its texts, markers on
// the disk bar's box edges (drawn into a memory DC), drags whose ranges stay
// inside the device, typed sequences in its edits with their warnings and
// validity messages, and the unallocated view.
#include "app/CommandIds.h"
#include "framework/ExceptionBoundary.h"
#include "framework/Gdi.h"
#include "ui/shell/ErrorBox.h"
#include "ui/commands/CommandsResource.h"
#include "ui/commands/OptionSets.h"
#include "ui/commands/ScanDeviceDlg.h"
#include "tests/ui_partitions/win32/DialogDriving.h"
#include "tests/ui_partitions/win32/ViewTestEnv.h"
#include "ui/partitions/win32/DeviceAreaSelector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace viewtest;
using partview::AreaEdit;

class CAreaParent : public CWindowImpl<CAreaParent> {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisTestAreaParent", 0, COLOR_BTNFACE)
    std::vector<WPARAM> valid; // WM_APP_AREA_VALID in order
    BEGIN_MSG_MAP(CAreaParent)
        MESSAGE_HANDLER(WM_APP_AREA_VALID, OnValid)
    END_MSG_MAP()
    LRESULT OnValid(UINT, WPARAM wParam, LPARAM, BOOL&)
    {
        valid.push_back(wParam);
        return 0;
    }
};

class AreaSelectorTest : public ViewTest {
protected:
    void SetUp() override
    {
        // The data object makes the program's option sets.
        m_previousSets = SetCommandSetsFactory(&MakeCommandSets);
        ViewTest::SetUp();
        if (HasFatalFailure())
            return;
        m_previous = SetAreaSelectorFactory(nullptr);
        InstallDeviceAreaSelector();
        ASSERT_NE(m_areaParent.Create(nullptr, nullptr, L"area", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN), nullptr);
        m_areaParent.ResizeClient(720, 160);
        m_areaParent.ShowWindow(SW_SHOWNOACTIVATE);
        m_disk = Disk(0);
        ASSERT_NE(m_disk, nullptr);
        sNodeGeometry g;
        m_disk->GetGeometry(g);
        m_total = g.totalSectors;
        std::unique_ptr<IDeviceAreaSelector> made = CreateAreaSelector(m_disk);
        m_area.reset(dynamic_cast<CDeviceAreaSelector*>(made.get()));
        ASSERT_TRUE(m_area) << "the installed factory makes the disk-bar selector";
        made.release();
        ASSERT_NE(m_area->Create(m_areaParent, CRect(10, 10, 710, 150)), nullptr);
        PumpFor(50);
    }
    void TearDown() override
    {
        m_area.reset();
        if (m_areaParent.IsWindow())
            m_areaParent.DestroyWindow();
        SetAreaSelectorFactory(m_previous);
        ViewTest::TearDown();
        SetCommandSetsFactory(m_previousSets);
    }
    std::wstring EditText(AreaEdit e) { return kvtest::WindowText(m_area->GetEdit(e)); }
    // Types into an edit as the user does: the edit has the focus.
    void TypeInto(AreaEdit e, const std::wstring& text)
    {
        HWND edit = m_area->GetEdit(e);
        ::SetFocus(edit);
        ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    std::pair<uint64_t, uint64_t> Selection()
    {
        uint64_t first = 0, last = 0;
        m_area->GetSelection(first, last);
        return {first, last};
    }
    void Drag(int fromX, int toX)
    {
        CAreaSelectorCtrl& s = m_area->GetRangeSelector();
        s.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(fromX, 4));
        s.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(toX, 4));
        s.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(toX, 4));
    }
    std::wstring WarningText() { return m_area->GetWarningLine().GetLabel().GetText(); }
    bool WarningShown() { return m_area->GetWarningLine().IsWindowVisible() != FALSE; }

    AreaSelectorFactory m_previous = nullptr;
    CommandSetsFactory m_previousSets = nullptr;
    CAreaParent m_areaParent;
    std::unique_ptr<CDeviceAreaSelector> m_area;
    CNodeDevice* m_disk = nullptr;
    int64_t m_total = 0;
};

TEST_F(AreaSelectorTest, MarkersStandOnTheBoxEdgesOfTheDiskBar)
{
    EXPECT_EQ(m_total, 262144);
    EXPECT_EQ(m_area->GetFirstLabel().GetText(), L"First sector: 0");
    EXPECT_EQ(m_area->GetLastLabel().GetText(), L"Last sector: 262143");
    EXPECT_EQ(EditText(AreaEdit::first), L"0");
    EXPECT_EQ(EditText(AreaEdit::last), L"262143");
    uint64_t first = 1, last = 1;
    m_area->GetAllowedRange(first, last);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(last, 262143u);
    ASSERT_FALSE(m_areaParent.valid.empty());
    EXPECT_EQ(m_areaParent.valid.back(), 1u);

    // The bar and the selector share their columns: a box's first sector
    // and its end put the markers on the box's left and right edge.
    CDeviceLayout& bar = m_area->GetDiskBar();
    CAreaSelectorCtrl& selector = m_area->GetRangeSelector();
    const CRect barPlace = [&] {
        CRect r = bar.GetWindowRect();
        ::MapWindowPoints(nullptr, *m_area, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }();
    ASSERT_GE(bar.GetBoxes().size(), 4u);
    CRect c = selector.GetClientRect();
    CMemoryDC dc(c.Width(), c.Height());
    const int y = selector.GetBarRect().top + 4;
    const CPartitionLayout* previous = nullptr;
    for (const auto& box : bar.GetBoxes()) {
        // A container's sectors are its logical boxes': its end is the
        // end of its last one, inside its own frame.
        const CPartitionLayout* before = previous;
        previous = box.get();
        if (box->IsExtended())
            continue;
        const auto& s = box->GetState();
        SCOPED_TRACE(s.firstSector);
        m_area->SetSelection(static_cast<uint64_t>(s.firstSector), static_cast<uint64_t>(s.firstSector + s.totalSectors));
        const int leftEdge = before && before->IsExtended() && !before->GetNested().empty()
                                 ? before->GetNested().back()->GetRect().right
                                 : box->GetRect().left;
        EXPECT_EQ(selector.GetMarker(0), barPlace.left + leftEdge);
        EXPECT_EQ(selector.GetMarker(1), barPlace.left + box->GetRect().right);
        EXPECT_TRUE(selector.IsMarkerOnEdge(0));
        EXPECT_TRUE(selector.IsMarkerOnEdge(1));
        dc.Fill(RGB(255, 255, 255));
        selector.DrawSelector(dc);
        EXPECT_EQ(dc.Pixel(selector.GetMarker(0), y), RGB(200, 0, 0));
        EXPECT_EQ(dc.Pixel(selector.GetMarker(1), y), RGB(200, 0, 0));
        // Green between them, grey outside.
        if (box->GetRect().Width() > 8) {
            EXPECT_EQ(dc.Pixel((selector.GetMarker(0) + selector.GetMarker(1)) / 2, y), RGB(0, 220, 0));
        }
        // The range that goes out is inside the device.
        EXPECT_EQ(Selection().first, static_cast<uint64_t>(s.firstSector));
        EXPECT_EQ(Selection().second, static_cast<uint64_t>(std::min<int64_t>(s.firstSector + s.totalSectors, m_total - 1)));
    }
    dialogtest::Screenshot(m_areaParent, "area-selector");
}

TEST_F(AreaSelectorTest, DragsFillTheEditsAndStayInsideTheDevice)
{
    CAreaSelectorCtrl& selector = m_area->GetRangeSelector();
    m_area->SetSelection(0, 100000);
    const int left = selector.GetBarRect().left;
    // The last marker dragged past the bar's end: the device's last sector.
    Drag(selector.GetMarker(1), selector.GetClientRect().right + 50);
    EXPECT_EQ(Selection().second, static_cast<uint64_t>(m_total - 1));
    EXPECT_EQ(EditText(AreaEdit::last), L"262143");
    EXPECT_EQ(::GetFocus(), m_area->GetEdit(AreaEdit::last));
    // The first marker dragged: its edit takes the value, selected, and the focus.
    Drag(selector.GetMarker(0), left + 150);
    const uint64_t first = Selection().first;
    EXPECT_GT(first, 0u);
    EXPECT_LT(first, 100000u);
    EXPECT_EQ(EditText(AreaEdit::first), std::to_wstring(first));
    EXPECT_EQ(::GetFocus(), m_area->GetEdit(AreaEdit::first));
    DWORD selStart = 1, selEnd = 0;
    ::SendMessageW(m_area->GetEdit(AreaEdit::first), EM_GETSEL, reinterpret_cast<WPARAM>(&selStart),
                   reinterpret_cast<LPARAM>(&selEnd));
    EXPECT_EQ(selStart, 0u);
    EXPECT_EQ(selEnd, EditText(AreaEdit::first).size());
    // Back to the very start: sector 0.
    Drag(selector.GetMarker(0), -40);
    EXPECT_EQ(Selection().first, 0u);
    EXPECT_EQ(EditText(AreaEdit::first), L"0");
}

TEST_F(AreaSelectorTest, TypedSequencesCheckBothSectors)
{
    m_areaParent.valid.clear();
    // Past the device: refused with the maximum warning, the range invalid.
    TypeInto(AreaEdit::last, L"300000");
    EXPECT_TRUE(WarningShown());
    EXPECT_EQ(WarningText(), L"WARNING! The maximum amount allowed within 0 and 262143.");
    ASSERT_EQ(m_areaParent.valid, std::vector<WPARAM>{0});
    // A good first does not carry the refused last out.
    TypeInto(AreaEdit::first, L"100");
    EXPECT_TRUE(WarningShown());
    EXPECT_EQ(WarningText(), L"WARNING! The maximum amount allowed within 0 and 262143.");
    EXPECT_EQ(Selection(), (std::pair<uint64_t, uint64_t>{0, 262143}));
    EXPECT_EQ(m_areaParent.valid.size(), 1u);
    // Corrected: accepted, the warning gone, the markers moved.
    TypeInto(AreaEdit::last, L"50000");
    EXPECT_FALSE(WarningShown());
    EXPECT_EQ(Selection(), (std::pair<uint64_t, uint64_t>{100, 50000}));
    EXPECT_EQ(m_areaParent.valid, (std::vector<WPARAM>{0, 1}));
    CAreaSelectorCtrl& selector = m_area->GetRangeSelector();
    int64_t f = 0, l = 0;
    selector.GetSelection(f, l);
    EXPECT_EQ(f, 100);
    EXPECT_EQ(l, 50000);
    // The first equal to the last: the minimum warning with the current last.
    TypeInto(AreaEdit::first, L"50000");
    EXPECT_EQ(WarningText(), L"WARNING! The minimum amount allowed within 0 and 50000.");
    EXPECT_EQ(m_areaParent.valid.back(), 0u);
    // Pasted letters and a 20-digit number are refused, never wrapped.
    for (const wchar_t* text : {L"12ab", L"99999999999999999999", L""}) {
        TypeInto(AreaEdit::first, text);
        EXPECT_TRUE(WarningShown()) << text;
        EXPECT_EQ(Selection(), (std::pair<uint64_t, uint64_t>{100, 50000})) << text;
    }
    TypeInto(AreaEdit::first, L"2048");
    EXPECT_FALSE(WarningShown());
    EXPECT_EQ(Selection(), (std::pair<uint64_t, uint64_t>{2048, 50000}));
    EXPECT_EQ(m_areaParent.valid.back(), 1u);
}

TEST_F(AreaSelectorTest, UnallocatedViewAndFixedArea)
{
    // Range selection off: markers hidden, edits closed to typing.
    m_area->EnableRangeSelection(false);
    EXPECT_FALSE(m_area->GetRangeSelector().AreMarkersShown());
    EXPECT_FALSE(::IsWindowEnabled(m_area->GetEdit(AreaEdit::first)));
    EXPECT_FALSE(::IsWindowEnabled(m_area->GetEdit(AreaEdit::last)));
    m_area->EnableRangeSelection(true);
    EXPECT_TRUE(::IsWindowEnabled(m_area->GetEdit(AreaEdit::last)));

    // Unallocated only: the free sections green, the edits from the first
    // free area to the device's last sector (the free space at the end).
    m_area->ShowUnallocatedAreas(true);
    m_area->SetFixedArea(true);
    CAreaSelectorCtrl& selector = m_area->GetRangeSelector();
    EXPECT_TRUE(selector.IsSectionsView());
    EXPECT_TRUE(m_area->GetDiskBar().IsReadOnly());
    EXPECT_FALSE(::IsWindowEnabled(m_area->GetEdit(AreaEdit::first)));
    EXPECT_EQ(EditText(AreaEdit::last), L"262143");
    int64_t firstFree = -1;
    for (const auto& s : selector.GetSections().Sections())
        if (s.free) {
            firstFree = s.firstSector;
            break;
        }
    ASSERT_GE(firstFree, 0);
    EXPECT_EQ(EditText(AreaEdit::first), std::to_wstring(firstFree));
    CRect c = selector.GetClientRect();
    CMemoryDC dc(c.Width(), c.Height());
    selector.DrawSelector(dc);
    const int y = selector.GetBarRect().top + 4;
    // The free space at the device's end, left of the bar's right edge.
    EXPECT_EQ(dc.Pixel(selector.GetBarRect().right - 3, y), RGB(0, 220, 0));
    // The selection stays the whole device.
    EXPECT_EQ(Selection(), (std::pair<uint64_t, uint64_t>{0, 262143}));
    m_area->ShowUnallocatedAreas(false);
    m_area->SetFixedArea(false);
    EXPECT_TRUE(selector.AreMarkersShown());
    EXPECT_FALSE(m_area->GetDiskBar().IsReadOnly());
}

// The disk-scan dialog with the program's selector: a typed last sector
// past the disk turns Scan off, the last sector brings it back and the scan
// ends after the disk's last sector; "Scan Unallocated only" shows the free
// span in the closed edits.
TEST_F(AreaSelectorTest, TheScanDialogChoosesItsAreaOnTheDiskBar)
{
    CCommandSets* sets = CommandSetsOf(m_data->GetCommandSets());
    ASSERT_NE(sets, nullptr);
    CScanDeviceOptions& o = sets->scanDevice;
    ASSERT_TRUE(o.SetTarget(m_disk));
    o.SwitchSection(u"scan_device");
    CScanDeviceDlg dialog(IDD_SCAN_DEVICE, &o, nullptr);
    bool sawBar = false, offPastTheEnd = false, onAgain = false;
    std::wstring unallocatedLast;
    bool unallocatedClosed = false;
    const auto enabled = [](HWND d, int id) { return ::IsWindowEnabled(::GetDlgItem(d, id)) != FALSE; };
    std::thread user([&] {
        HWND wnd = kvtest::WaitForCaption(L"Disk Scan of ");
        if (!wnd)
            return;
        HWND selector = dialog.GetAreaSelector() ? dialog.GetAreaSelector()->GetHwnd() : nullptr;
        wchar_t cls[64] = L"";
        ::GetClassNameW(selector, cls, 64);
        sawBar = std::wstring(cls) == L"GUI_DeviceAreaSelector";
        ::SendMessageW(::GetDlgItem(wnd, IDC_SD_UNALLOCATED), BM_CLICK, 0, 0);
        unallocatedLast = kvtest::WindowText(::GetDlgItem(selector, CDeviceAreaSelector::kLastEdit));
        unallocatedClosed = !::IsWindowEnabled(::GetDlgItem(selector, CDeviceAreaSelector::kLastEdit));
        ::SendMessageW(::GetDlgItem(wnd, IDC_SD_AREA), BM_CLICK, 0, 0);
        HWND last = ::GetDlgItem(selector, CDeviceAreaSelector::kLastEdit);
        // A click gives the edit the focus, as the user's does.
        ::SendMessageW(last, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        ::SendMessageW(last, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        ::SendMessageW(last, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"262144"));
        offPastTheEnd = kvtest::WaitUntil([&] { return !enabled(wnd, IDOK); }, 10000);
        ::SendMessageW(last, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"262143"));
        onAgain = kvtest::WaitUntil([&] { return enabled(wnd, IDOK); }, 10000);
        ::PostMessageW(wnd, WM_COMMAND, IDOK, 0);
        kvtest::WaitUntil([&] { return !::IsWindow(wnd); }, 10000);
    });
    const INT_PTR result = dialog.DoModal();
    user.join();
    EXPECT_TRUE(sawBar);
    EXPECT_EQ(unallocatedLast, L"262143");
    EXPECT_TRUE(unallocatedClosed);
    EXPECT_TRUE(offPastTheEnd);
    EXPECT_TRUE(onAgain);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(o.area, CScanDeviceOptions::kAreaRange);
    EXPECT_EQ(o.firstSector, 0);
    EXPECT_EQ(o.endSector, 262144);
}

// An exception inside the selector's handlers reaches the error path; the
// selector goes on taking drags and typed sectors afterwards.
TEST_F(AreaSelectorTest, AnExceptionInAHandlerReachesTheErrorPath)
{
    framework::ExceptionReporter previous = framework::SetExceptionReporter(&ReportBoundaryException);
    std::atomic<bool> done{false};
    std::thread boxes([&] {
        while (!done) {
            for (const wchar_t* caption : {L"Error", L"Warning"})
                if (HWND box = kvtest::FindWindowNow(L"#32770", caption))
                    Click(box, ID_MB_OK);
            ::Sleep(20);
        }
    });
    for (const char* handler : {"CDeviceAreaSelector::OnEditChange", "CDeviceAreaSelector::OnAreaChanged"}) {
        InjectFaults faults({handler});
        const int before = InjectFaults::Thrown();
        TypeInto(AreaEdit::last, L"1000");
        m_area->SetSelection(0, 5000);
        EXPECT_GT(InjectFaults::Thrown(), before) << handler;
        EXPECT_NE(LogText().find(std::string("injected in ") + handler), std::string::npos) << handler;
    }
    done = true;
    boxes.join();
    framework::SetExceptionReporter(previous);
    // Working again: a typed range is taken, a refused one is not.
    TypeInto(AreaEdit::last, L"7000");
    EXPECT_EQ(Selection().second, 7000u);
    TypeInto(AreaEdit::last, L"999999999");
    EXPECT_TRUE(WarningShown());
    EXPECT_EQ(Selection().second, 7000u);
}

} // namespace
