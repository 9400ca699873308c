// The S.M.A.R.T. monitor in process over a device map whose disks answer
// identify, attribute and threshold pages: its device picker, its rows as
// `skdump --load` reads the same pages, its states, and what it does with
// spoilt settings, spoilt pages and failing drives.
#include "app/CommandIds.h"
#include "tests/app_shell/MainFrameTestEnv.h"
#include "tests/support/Utf8Text.h"
#include "tests/ui_explorer/win32/SkdumpTable.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeRoot.h"
#include "ui/commands/OptionSets.h"
#include "ui/controls/TabViewsCtrl.h"
#include "framework/ExceptionBoundary.h"
#include "ui/explorer/win32/SMARTWindow.h"
#include "ui/shell/ErrorBox.h"
#include "ui/shell/ApplicationData.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Fixture(const std::string& name = std::string()) { return kvtest::FixtureFile("ui_explorer_views", name); }

using sExpected = sSkdumpRow;

// Keyed by attribute id, so if a dump held the same id twice, the last line would win. Lines
// before the "ID#" header and lines under ten words are dropped by SkdumpRows.
std::map<int, sExpected> Skdump(const std::string& file) { return SkdumpRows(kvtest::ReadFileBytes(Fixture(file))); }

// Copies unit by unit from wchar_t to char16_t. Both are 16 bits wide on Windows, so surrogate
// pairs pass through unchanged.
std::string Utf8(const std::wstring& w) { return kvtest::Utf8(std::u16string(w.begin(), w.end()).c_str()); }

// The fixture for the monitor tests. SetUp loads the device map and makes a parent window, and a
// test then writes its settings and calls Open. Settings that the window takes up as it is
// created, such as "rate", have to be written before that call.
class SmartTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // Registers the window classes of the toolbar, the list view and the extended combo box.
        // Creating a window of an unregistered class fails, so this comes before any test makes a
        // monitor.
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES |
                                                 ICC_USEREX_CLASSES};
        ::InitCommonControlsEx(&icc);
        // The map has to be in place before Open starts the data object, which finds its disks
        // there. A failed ASSERT here skips the test body, but gtest still runs TearDown.
        ASSERT_TRUE(DeviceMap::LoadText(kvtest::ReadFileBytes(Fixture("smart.map")),
                                        kvtest::NativePathU16(Fixture()).c_str()))
            << DeviceMap::LastError();
        m_previousFactory = SetCommandSetsFactory(&MakeCommandSets);
        // The parent is really shown, because IsWindowVisible calls a child visible only when all
        // its parents are, and the picker's layout test asks just that.
        m_parent.Create(L"STATIC", nullptr, nullptr, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
        ::SetWindowPos(m_parent, nullptr, 0, 0, 1000, 500, SWP_NOZORDER | SWP_SHOWWINDOW);
    }
    void TearDown() override
    {
        // The monitor goes first, while the data object and the parent window still exist. The
        // global pointer is cleared before the data object is freed, so nothing can reach a dead
        // object through it.
        m_window.reset();
        SetAppData(nullptr);
        m_data.reset();
        m_parent.DestroyWindow();
        SetCommandSetsFactory(m_previousFactory);
        ShellTest::TearDown();
    }
    // The monitor, then the data object whose start fills its picker.
    CSMARTWindow& Open()
    {
        m_window = std::make_unique<CSMARTWindow>();
        // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a function
        // returning a reference cannot do. The same holds for the wait below.
        EXPECT_NE(m_window->Create(m_parent, CRect(0, 0, 980, 460)), nullptr);
        m_data = std::make_unique<CApplicationData>();
        SetAppData(m_data.get());
        m_data->StartInit();
        // StartInit returns before the work is done, so messages are pumped until the root node
        // exists, the kernel is free and the picker has rows. On a timeout the log text is printed
        // with the failure.
        EXPECT_TRUE(PumpUntil([&] { return m_data->GetRootNode() && KernelIdle() && m_window->GetCombo().GetCount() > 0; }))
            << LogText();
        // Handles what was still queued when the last condition came true. The autorun test relies
        // on it, as it reads the title straight after Open.
        PumpFor(50);
        return *m_window;
    }
    // Tries for the kernel and does not wait for it, so the pump in Open keeps handling messages
    // while the kernel is held elsewhere.
    static bool KernelIdle()
    {
        CKernelTry hold;
        return hold.Held();
    }
    // Chooses a picker row as the user does.
    void Choose(int row)
    {
        // CB_SETCURSEL raises no CBN_SELCHANGE, so the notice a user's click would cause is sent
        // by hand. SendMessage returns after the handler has run, and tests read the rows at once.
        CImageComboBox& combo = m_window->GetCombo();
        combo.SetCurSel(row);
        m_window->SendMessage(WM_COMMAND, MAKEWPARAM(CSMARTWindow::kComboId, CBN_SELCHANGE),
                              reinterpret_cast<LPARAM>(combo.m_hWnd));
    }
    void Command(UINT id) { m_window->SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0); }
    std::wstring Title() { return kvtest::WindowText(*m_window); }
    int RowCount() { return m_window->GetList().GetItemCount(); }
    std::wstring Cell(int row, int column) { return m_window->GetList().GetItemText(row, column); }
    // The groups as the window gave them to the list (wine's list view
    // takes them but answers no question about them), rows in order.
    int GroupOf(int row)
    {
        // Walks the groups' row counts, taking each group's rows as one unbroken run. With groups
        // of 6 and 3 rows, row 5 is in group 0, row 6 is in group 1 (6 < 6 + 3), and row 9 is past
        // the end and gives -1.
        int first = 0;
        const auto& groups = m_window->GetListedGroups();
        for (size_t g = 0; g < groups.size(); ++g) {
            if (row < first + groups[g].second)
                return static_cast<int>(g);
            first += groups[g].second;
        }
        return -1;
    }
    // Also checks that the groups' counts add up to the rows in the list. GroupOf depends on that
    // sum, so tests call this before they compare rows by group.
    int GroupCount()
    {
        int rows = 0;
        for (const auto& g : m_window->GetListedGroups())
            rows += g.second;
        EXPECT_EQ(rows, RowCount());
        return static_cast<int>(m_window->GetListedGroups().size());
    }
    std::wstring GroupHeader(int id)
    {
        const auto& groups = m_window->GetListedGroups();
        // An id out of range gives an empty text, so a missing group shows as a failed comparison
        // and not as a read past the vector.
        return id >= 0 && id < static_cast<int>(groups.size()) ? groups[static_cast<size_t>(id)].first : L"";
    }
    // The rows of one group, by attribute id.
    std::map<int, int> RowsOfGroup(int group)
    {
        // A repeated id keeps only its last row, so doubled rows show up in RowCount and not in
        // this map. std::stoi throws on an empty id cell.
        std::map<int, int> rows;
        for (int r = 0; r < RowCount(); ++r)
            if (GroupOf(r) == group)
                rows[std::stoi(Cell(r, 0))] = r;
        return rows;
    }
    // The ASSERTs here leave only this helper, and the calling test goes on. Equal sizes, together
    // with every expected id being present, mean that both sides hold the same ids.
    void ExpectRowsAsSkdump(int group, const std::string& skdump)
    {
        const std::map<int, sExpected> expected = Skdump(skdump);
        // An empty table would make the loop below pass without comparing anything. The message
        // prints the whole file, to show what could not be parsed.
        ASSERT_FALSE(expected.empty()) << kvtest::ReadFileBytes(Fixture(skdump));
        const std::map<int, int> rows = RowsOfGroup(group);
        ASSERT_EQ(rows.size(), expected.size());
        for (const auto& [id, e] : expected) {
            ASSERT_EQ(rows.count(id), 1u) << id;
            const int r = rows.at(id);
            SCOPED_TRACE("attribute " + std::to_string(id));
            EXPECT_EQ(Cell(r, 2), std::to_wstring(e.value));
            EXPECT_EQ(Cell(r, 3), std::to_wstring(e.worst));
            EXPECT_EQ(Cell(r, 4), std::to_wstring(e.threshold));
            EXPECT_EQ(Cell(r, 5), std::to_wstring(e.type));
            EXPECT_EQ(Cell(r, 6), std::to_wstring(e.update));
            // 2 when skdump's "good" column says no, 1 when only "good in the past" says no,
            // otherwise 0. The present state wins when both say no.
            EXPECT_EQ(Cell(r, 7), std::to_wstring(e.status));
            // SkdumpRows has already brought this value to the kernel's form. For id 194, raw
            // bytes starting 45 01 give 0x0145 = 325, which is above 100 and so becomes 32.
            EXPECT_EQ(Cell(r, 8), std::to_wstring(e.raw));
            // The kernel names the attributes it knows.
            EXPECT_EQ(Cell(r, 1).empty(), id == 229);
        }
    }
    void SetSmart(const char16_t* key, const char16_t* value) { GetSettings().WriteString(u"smart", key, value); }

    CWindow m_parent;
    // Members are destroyed in reverse order, which would free m_data before the window. TearDown
    // therefore resets the two by hand, window first.
    std::unique_ptr<CSMARTWindow> m_window;
    std::unique_ptr<CApplicationData> m_data;
    CommandSetsFactory m_previousFactory = nullptr;
};

} // namespace

TEST_F(SmartTest, ThePickerOffersAllDevicesAndTheTwoDisksThatAnswer)
{
    CSMARTWindow& w = Open();
    CImageComboBox& combo = w.GetCombo();
    ASSERT_EQ(combo.GetCount(), 3);
    EXPECT_EQ(combo.GetItemText(0), L"Show All Devices");
    // Item data 0 marks the row that stands for all devices, which is why the disks' rows below
    // must carry something other than 0.
    EXPECT_EQ(combo.GetItemData(0), 0);
    for (int row = 1; row < 3; ++row) {
        const std::wstring text = combo.GetItemText(row);
        // The device node's display name: model and system name.
        const std::string expected = row == 1 ? "QV MONITOR DISK A (80h)" : "QV MONITOR DISK B (81h)";
        EXPECT_EQ(Utf8(text), expected);
        EXPECT_NE(combo.GetItemData(row), 0);
    }
    EXPECT_EQ(combo.GetPrompt(), L"<Select Device(s)>");
    EXPECT_EQ(w.GetDevices().size(), 2u);
    // Without "autorun" the monitor waits, its list empty.
    EXPECT_EQ(Title(), L"S.M.A.R.T. [Stopped]");
    EXPECT_FALSE(w.GetRefresher().IsStarted());
    EXPECT_EQ(RowCount(), 0);
    // Every header reads whole: each column wider than its text.
    HWND list = w.GetList().m_hWnd;
    HWND header = reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
    const int columns = static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    EXPECT_EQ(columns, 10);
    for (int c = 0; c < columns; ++c) {
        wchar_t text[64] = {};
        HDITEMW item{};
        item.mask = HDI_TEXT | HDI_WIDTH;
        item.pszText = text;
        item.cchTextMax = 64;
        ASSERT_TRUE(::SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&item)));
        // LVM_GETSTRINGWIDTH measures the bare text in the list's font, without margins. The 12
        // pixels allow for them: a text 40 wide needs a column of at least 52.
        const int needed = static_cast<int>(::SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text)));
        EXPECT_GE(item.cxy, needed + 12) << Utf8(text);
    }
}

TEST_F(SmartTest, EachRowIsWhatSkdumpReadsFromTheSamePages)
{
    CSMARTWindow& w = Open();
    Choose(0);
    ASSERT_EQ(GroupCount(), 2);
    // Six rows of disk A and three of disk B. Disk A's rows are 0 to 5, so row 5, read further
    // down, is the last of its group.
    EXPECT_EQ(RowCount(), 9);
    EXPECT_EQ(Utf8(GroupHeader(0)), "QV MONITOR DISK A [Hard Disk 0]");
    EXPECT_EQ(Utf8(GroupHeader(1)), "QV MONITOR DISK B [Hard Disk 1]");
    ExpectRowsAsSkdump(0, "a.skdump");
    ExpectRowsAsSkdump(1, "b.skdump");
    // Rows in slot order; descriptions by id, none for an unknown one.
    EXPECT_EQ(Cell(0, 0), L"1");
    EXPECT_EQ(Cell(4, 9), L"HDA Temperature Temperature of a Hard Disk Assembly");
    EXPECT_EQ(Cell(5, 0), L"229");
    EXPECT_EQ(Cell(5, 9), L"");

    // One disk chosen: its group alone.
    Choose(2);
    EXPECT_EQ(GroupCount(), 1);
    EXPECT_EQ(Utf8(GroupHeader(0)), "QV MONITOR DISK B [Hard Disk 1]");
    ExpectRowsAsSkdump(0, "b.skdump");
    // The picker's row 0 is not a device, so row 2 is the device at index 1.
    EXPECT_EQ(w.GetSelectedDevice(), w.GetDevices()[1]);
    // Refreshing again lists the rows once.
    Command(ID_SMART_REFRESH);
    Command(ID_SMART_REFRESH);
    EXPECT_EQ(RowCount(), 3);
}

TEST_F(SmartTest, StartPauseStartStopMoveTheTitleAndTheThread)
{
    SetSmart(u"rate", u"1");
    CSMARTWindow& w = Open();
    EXPECT_EQ(w.GetRefresher().GetInterval(), 1);
    Command(ID_SMART_START);
    EXPECT_EQ(Title(), L"S.M.A.R.T. [Running]");
    EXPECT_EQ(w.GetCaptionImage(), CSMARTWindow::kImageRunning);
    EXPECT_TRUE(w.GetRefresher().IsStarted());
    // The thread's readings reach the list, the rows never doubled.
    ASSERT_TRUE(PumpUntil([&] { return w.GetRefresher().GetRefreshCount() >= 2; }, 10000));
    // The refresh count can run ahead of the list, because a reading reaches the list through a
    // message to the window. This lets the last one arrive.
    PumpFor(50);
    EXPECT_EQ(RowCount(), 9);

    Command(ID_SMART_PAUSE);
    EXPECT_EQ(Title(), L"S.M.A.R.T. [Paused]");
    EXPECT_EQ(w.GetCaptionImage(), CSMARTWindow::kImageIdle);
    const uint32_t paused = w.GetRefresher().GetRefreshCount();
    // Longer than the one-second interval, so a thread that was still reading would have raised
    // the count by now.
    PumpFor(1500);
    EXPECT_EQ(w.GetRefresher().GetRefreshCount(), paused);
    // A second Pause changes nothing: one Start resumes.
    Command(ID_SMART_PAUSE);
    Command(ID_SMART_START);
    EXPECT_EQ(Title(), L"S.M.A.R.T. [Running]");
    ASSERT_TRUE(PumpUntil([&] { return w.GetRefresher().GetRefreshCount() > paused; }, 5000));

    Command(ID_SMART_STOP);
    EXPECT_EQ(Title(), L"S.M.A.R.T. [Stopped]");
    EXPECT_EQ(w.GetCaptionImage(), CSMARTWindow::kImageIdle);
    EXPECT_FALSE(w.GetRefresher().IsStarted());
    // Gives a message posted before the Stop time to arrive, so the checks below see what the
    // window made of it.
    PumpFor(100);
    // The last readings stay to be read; a reading posted before the Stop
    // is not listed after it.
    EXPECT_EQ(RowCount(), 9);
    EXPECT_EQ(w.GetRefresher().TakeSnapshot(), nullptr);

    Command(ID_SMART_START);
    EXPECT_TRUE(w.GetRefresher().IsStarted());
    ASSERT_TRUE(PumpUntil([&] { return RowCount() == 9; }, 5000));

    // The data gone (a refresh of the whole program): the devices and
    // their rows with them.
    Command(ID_SMART_STOP);
    w.SendMessage(WM_APP_DATA_CHANGED, 0, 0);
    EXPECT_EQ(RowCount(), 0);
    EXPECT_TRUE(w.GetDevices().empty());
}

TEST_F(SmartTest, AutorunStartsTheMonitorOnceTheDevicesAreKnown)
{
    SetSmart(u"autorun", u"1");
    CSMARTWindow& w = Open();
    // No command was sent, so the start must have happened while Open was pumping messages.
    EXPECT_EQ(Title(), L"S.M.A.R.T. [Running]");
    EXPECT_TRUE(w.GetRefresher().IsStarted());
    EXPECT_TRUE(PumpUntil([&] { return RowCount() == 9; }, 5000));
}

TEST_F(SmartTest, ARateOutsideOneSecondToADayTakesTheDefault)
{
    const struct {
        const char16_t* text;
        // 1 and 86400, the seconds of a day, are the outermost accepted values, and 0 and 86401
        // lie just beyond them. 2147483648 is one more than an int32_t holds, so it must not wrap
        // into a value that looks usable.
        int32_t expected;
    } cases[] = {{u"0", 60},   {u"-5", 60},  {u"2147483648", 60}, {u"86401", 60},
                 {u"x", 60},   {u"", 60},    {u"1", 1},           {u"86400", 86400}};
    for (const auto& c : cases) {
        SetSmart(u"rate", c.text);
        // A new window for each case, as the interval is already set when Create returns. No data
        // object is needed for that.
        CSMARTWindow w;
        ASSERT_NE(w.Create(m_parent, CRect(0, 0, 600, 300)), nullptr);
        EXPECT_EQ(w.GetRefresher().GetInterval(), c.expected) << kvtest::Utf8(c.text);
    }
}

TEST_F(SmartTest, ThePickerSitsOnButton1003WhereverTheLayoutPutsIt)
{
    const struct {
        const char16_t* layout; // [windows] tlbsmart
        bool shown;
    } cases[] = {
        {nullptr, true},                 // the default layout
        {u"junk|||", true},              // unusable: the default
        {u"0|1|4|7|1|3|4", true},        // the place moved to the front
        {u"0|1|3|1|2|3", false},         // no place: no picker
    };
    for (const auto& c : cases) {
        // The nullptr case has to stay first: it writes nothing and so sees the default only while
        // no earlier case has stored a layout.
        if (c.layout)
            GetSettings().WriteString(u"windows", u"tlbsmart", c.layout);
        CSMARTWindow w;
        ASSERT_NE(w.Create(m_parent, CRect(0, 0, 900, 300)), nullptr);
        // One pixel wider than at creation, so that the window gets a real size change and lays
        // out its toolbar and picker again.
        w.SetWindowPos(nullptr, 0, 0, 901, 300, SWP_NOZORDER | SWP_NOMOVE);
        PumpFor(20);
        SCOPED_TRACE(c.layout ? kvtest::Utf8(c.layout) : std::string("default"));
        EXPECT_EQ(w.GetCombo().IsWindowVisible() != FALSE, c.shown);
        if (!c.shown)
            continue;
        CToolBarWindow& bar = w.GetToolBar().Inner();
        // TB_COMMANDTOINDEX gives -1 when the bar has no such button, and the rectangle below
        // would then mean nothing.
        const int index = static_cast<int>(bar.SendMessage(TB_COMMANDTOINDEX, CSMARTWindow::kComboId));
        ASSERT_GE(index, 0);
        CRect item;
        bar.SendMessage(TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
        EXPECT_EQ(item.Width(), CSMARTWindow::kComboWidth);
        ::MapWindowPoints(bar, w, reinterpret_cast<POINT*>(&item), 2);
        // This rectangle is in screen coordinates and the button's is in the toolbar's. Both are
        // mapped into the monitor's client area before they are compared: a button from 50 to 250
        // wants the picker from 52 to 250.
        CRect combo = w.GetCombo().GetWindowRect();
        ::MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&combo), 2);
        EXPECT_EQ(combo.left, item.left + 2);
        EXPECT_EQ(combo.right, item.right);
    }
}

TEST_F(SmartTest, ADriveFailingItsReadsIsLeftOutAndSpoiltPagesStayBounded)
{
    Open();
    Choose(0);
    ASSERT_EQ(GroupCount(), 2);
    // The first disk's data reads fail: only the second is listed.
    DeviceMap::AddLines("ioctl disk0 SMART_RCV_DRIVE_DATA 31 31 31 31 31 31 31 31 31 31\n");
    // The disk was listed before its reads began to fail, so this refresh has to remove its six
    // old rows and not just skip adding new ones.
    Command(ID_SMART_REFRESH);
    EXPECT_EQ(GroupCount(), 1);
    EXPECT_EQ(Utf8(GroupHeader(0)), "QV MONITOR DISK B [Hard Disk 1]");
    EXPECT_EQ(RowCount(), 3);
}

TEST_F(SmartTest, PagesOfAllOnesAndRepeatedIdsGiveBoundedRows)
{
    const std::string folder = kvtest::ScratchDir("smart-hostile");
    auto put = [&](const std::string& name, const std::string& bytes) {
        // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
        // before the map that names the file is loaded. The path comes back quoted, ready for a
        // map line.
        std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
        return "\"" + kvtest::NativePath(folder + "/" + name) + "\"";
    };
    std::string repeated(512, '\0');
    // Attribute slots are 12 bytes each and start at offset 2, with the id first and the current
    // value three bytes on. All 30 slots get id 194 with values 0 to 29; the last slot starts at 2
    // + 29 * 12 = 350, well inside the 512 bytes.
    for (int slot = 0; slot < 30; ++slot) {
        repeated[2 + slot * 12] = static_cast<char>(194);
        repeated[2 + slot * 12 + 3] = static_cast<char>(slot);
    }
    put("x.img", std::string(1 << 20, '\0'));
    // Both disks answer identify with a good page, so they still count as devices and only their
    // attribute and threshold pages are spoilt.
    const std::string id = kvtest::NativePath(Fixture("a-id.bin"));
    DeviceMap::Unload();
    ASSERT_TRUE(DeviceMap::LoadText("disk 0 x.img identify=\"" + id + "\" smart=" + put("ff.bin", std::string(512, '\xFF')) +
                                        " thresholds=" + put("fft.bin", std::string(512, '\xFF')) +
                                        "\ndisk 1 x.img identify=\"" + id + "\" smart=" + put("rep.bin", repeated) +
                                        " thresholds=" + put("rept.bin", std::string(512, '\0')) + "\n",
                                    kvtest::NativePathU16(folder).c_str()))
        << DeviceMap::LastError();
    CSMARTWindow& w = Open();
    Choose(0);
    // Two disks of at most 30 slots each.
    EXPECT_LE(RowCount(), 60);
    for (int r = 0; r < RowCount(); ++r)
        EXPECT_FALSE(Cell(r, 0).empty());
    EXPECT_EQ(w.GetDevices().size(), 2u);
}

TEST_F(SmartTest, DataDroppedWhileTheThreadRunsEndsItAndEmptiesThePicker)
{
    SetSmart(u"rate", u"1");
    SetSmart(u"autorun", u"1");
    CSMARTWindow& w = Open();
    // Waits for a first reading, so that Close meets a thread that is really at work.
    ASSERT_TRUE(PumpUntil([&] { return w.GetRefresher().GetRefreshCount() >= 1; }, 5000));
    // The data object ends as the program closes: its notice comes first.
    m_data->Close();
    // Nothing is pumped between Close and these checks: the thread must have ended and the picker
    // must be empty by the time Close returns.
    EXPECT_FALSE(w.GetRefresher().IsStarted());
    EXPECT_EQ(w.GetCombo().GetCount(), 0);
    EXPECT_TRUE(w.GetDevices().empty());
    EXPECT_FALSE(w.GetToolBar().IsWindowEnabled());
    PumpFor(100);
    // Commands on an empty monitor find nothing to read.
    Command(ID_SMART_REFRESH);
    Command(ID_SMART_START);
    PumpFor(100);
    EXPECT_EQ(RowCount(), 0);
}

TEST_F(SmartTest, EvenRowsArePaleGreyAndAnEmptyListExplainsItself)
{
    CSMARTWindow& w = Open();
    const std::string empty = m_dir + "/smart-empty.png";
    EXPECT_GT(kvtest::ScreenshotColours(w, empty), 1) << empty;
    Choose(0);
    // Paints what is still pending, since GetPixel reads what is on the screen now.
    w.GetList().UpdateWindow();
    HDC dc = ::GetDC(w.GetList());
    auto pixel = [&](int row) {
        CRect cell;
        // LVM_GETSUBITEMRECT takes its input in the rectangle it fills: the column index in top
        // and the wanted part in left. Column 2 is the attribute's value.
        cell.top = 2;
        cell.left = LVIR_BOUNDS;
        w.GetList().SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
        // Samples close to the cell's top right corner, to get the row's background and not its
        // text.
        return ::GetPixel(dc, cell.right - 2, cell.top + 1);
    };
    EXPECT_EQ(pixel(0), RGB(250, 250, 250));
    EXPECT_EQ(pixel(1), ::GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(pixel(2), RGB(250, 250, 250));
    ::ReleaseDC(w.GetList(), dc);
    const std::string shot = m_dir + "/smart-rows.png";
    EXPECT_GT(kvtest::ScreenshotColours(w, shot), 3) << shot;
}

TEST_F(SmartTest, AFailureInAHandlerOrTheThreadReachesTheErrorPath)
{
    SetSmart(u"rate", u"1");
    CSMARTWindow& w = Open();
    // Sends exceptions caught at the boundaries to the reporter whose text is looked for in the
    // log below. The previous reporter is put back before those checks.
    framework::ExceptionReporter previous = framework::SetExceptionReporter(&ReportBoundaryException);
    {
        InjectFaults faults({"CSMARTWindow::OnCommand", "SmartRefreshThread", "CSMARTWindow::OnSnapshotReady"});
        Command(ID_SMART_REFRESH);
        EXPECT_EQ(RowCount(), 0);
        // OnCommand must work again for Start to get through, while the thread still fails.
        InjectFaults::Set({"SmartRefreshThread"});
        Command(ID_SMART_START);
        // The count runs on across the Set calls: the failed refresh was the first throw, the
        // thread's is the second, and the snapshot handler's further down is the third.
        ASSERT_TRUE(PumpUntil([] { return InjectFaults::Thrown().load() >= 2; }, 5000));
        // The failed thread is no thread: Start runs a new one.
        ASSERT_TRUE(PumpUntil([&] { return !w.GetRefresher().IsStarted(); }, 5000));
        InjectFaults::Set({});
        Command(ID_SMART_START);
        ASSERT_TRUE(PumpUntil([&] { return RowCount() == 9; }, 5000));
        Command(ID_SMART_STOP);
        InjectFaults::Set({"CSMARTWindow::OnSnapshotReady"});
        Command(ID_SMART_START);
        ASSERT_TRUE(PumpUntil([] { return InjectFaults::Thrown().load() >= 3; }, 5000));
        // The readings the Stop kept stay as they were: nothing half listed.
        EXPECT_EQ(RowCount(), 9);
        Command(ID_SMART_STOP);
    }
    framework::SetExceptionReporter(previous);
    EXPECT_NE(LogText().find("injected in CSMARTWindow::OnCommand"), std::string::npos);
    EXPECT_NE(LogText().find("injected in SmartRefreshThread"), std::string::npos);
    EXPECT_NE(LogText().find("injected in CSMARTWindow::OnSnapshotReady"), std::string::npos);
    // The monitor works on.
    Choose(0);
    EXPECT_EQ(RowCount(), 9);
    EXPECT_TRUE(w.IsWindow());
}

TEST_F(SmartTest, TheHostingTabShowsTheStateAndTheTitle)
{
    CSMARTWindow& w = Open();
    CTabViewsCtrl tabs;
    ASSERT_NE(tabs.Create(m_parent, CRect(0, 0, 980, 30), false), nullptr);
    ASSERT_TRUE(tabs.InsertView(w, CSMARTWindow::kImageIdle, 0));
    w.SetTabStrip(&tabs);
    // Reads the tab's record afresh on each call, because a record fetched earlier would not show
    // later changes.
    auto tab = [&] {
        CTabViewsCtrl::ViewRecord record;
        EXPECT_TRUE(tabs.GetViewAt(tabs.FindView(w), record));
        return record;
    };
    SetSmart(u"rate", u"60");
    Command(ID_SMART_START);
    EXPECT_EQ(tab().image, CSMARTWindow::kImageRunning);
    EXPECT_EQ(tab().caption, L"S.M.A.R.T. [Running]");
    // A listing shows its own image only while it runs.
    Choose(1);
    EXPECT_EQ(tab().image, CSMARTWindow::kImageRunning);
    Command(ID_SMART_PAUSE);
    EXPECT_EQ(tab().image, CSMARTWindow::kImageIdle);
    EXPECT_EQ(tab().caption, L"S.M.A.R.T. [Paused]");
    Command(ID_SMART_STOP);
    EXPECT_EQ(tab().caption, L"S.M.A.R.T. [Stopped]");
    // The strip is a local and the monitor lives on until TearDown, so the monitor must let go of
    // the pointer before the strip is destroyed.
    w.SetTabStrip(nullptr);
    tabs.DestroyWindow();
}
