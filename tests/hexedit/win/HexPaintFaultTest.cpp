// What the control paints (a screenshot), that it never waits for the
// kernel, and that a failure in any handler reaches the error path.
#include "app/AppModules.h"
#include "tests/hexedit/win/HexWindowEnv.h"
#include "ui/hexedit/win32/EditHexLineCtrl.h"

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

using namespace hexwin;
using hextest::MappedKernel;

namespace {

// A 32-bit bottom-up BMP of a memory DC.
void SaveBitmap(const CMemoryDC& dc, const std::string& linuxPath)
{
    // Each pixel takes four bytes, so a row's length is already a multiple of four and needs no
    // padding. The buffer starts zeroed, which leaves the header fields not set below, such as the
    // compression, at 0 for plain uncompressed pixels. The cast to size_t comes first so that the
    // product is not computed in int.
    const int w = dc.Width(), h = dc.Height();
    std::vector<uint8_t> file(54 + static_cast<size_t>(w) * h * 4);
    // Stores the low byte first, as BMP needs: 54 becomes 36 00 00 00 in hex.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(file.size()));
    // Pixels begin after the 14-byte file header and the 40-byte info header, hence 54 here and 40
    // in the next field.
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    // A positive height declares the rows bottom-up, so the loop below must start at the last row;
    // otherwise the picture would be upside down.
    put32(22, static_cast<uint32_t>(h));
    // Planes and bits per pixel are 16-bit fields; writing the low byte is enough because the high
    // one is already zero.
    file[26] = 1;
    file[28] = 32;
    size_t at = 54;
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            const COLORREF c = dc.Pixel(x, y);
            // BMP keeps blue first, the reverse of the order in a COLORREF.
            file[at++] = GetBValue(c);
            file[at++] = GetGValue(c);
            file[at++] = GetRValue(c);
            file[at++] = 0;
        }
    // Without binary mode a pixel byte of 0x0A would be written as two bytes on Windows. The
    // temporary stream closes at the end of this statement, so the file is complete before a tool
    // reads it.
    std::ofstream(kvtest::NativePath(linuxPath), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

} // namespace

TEST_F(HexWindowTest, ScreenshotOfTheControlOverADiskWithABadSector)
{
    MappedKernel k(kvtest::ReadFileBytes(hextest::Fixture("fat.map")));
    ASSERT_TRUE(k.opened);
    auto context = CreateDeviceViewContext(k.GetDevice(0));
    ASSERT_NE(context, nullptr);
    MakeControl(context.get());
    m_control.SetReadOnly(false);
    // Rows of sector 49999, the bad 50000 and 50001, a change and a selection.
    m_control.GoToOffset(49999ull * 512 + 480);
    const uint8_t b = 0x99;
    // The changed byte 483 lies in the row that starts at 480; the selection, bytes 488 to 499,
    // runs over into the row at 496.
    context->WriteRange(49999ull * 512 + 483, &b, 1);
    context->SetSelection(49999ull * 512 + 488, 12);
    const CRect client = m_control.GetClientRect();
    CMemoryDC dc(client.Width(), client.Height());
    // Painting straight into the memory DC makes the pixels independent of what the screen shows.
    m_control.PaintHexView(dc);
    const std::string dir = kvtest::ScratchDir("hexwin-shot");
    SaveBitmap(dc, dir + "/control.bmp");
    std::string colours;
    // The %k format prints the number of different colours, which the next check reads as a
    // number.
    ASSERT_EQ(kvtest::RunTool("identify -format %k " + kvtest::ShellQuote(dir + "/control.bmp"), &colours), 0);
    EXPECT_GT(std::stoi(colours), 4) << "not one colour";
    kvtest::RunTool("convert " + kvtest::ShellQuote(dir + "/control.bmp") + " " +
                    kvtest::ShellQuote(dir + "/control.png"));
    // An unreadable line shows its own offset and "??", not bytes that look
    // read: its first row differs from a row of zeros (sector 49998) in the
    // hex pane and from line 0 ("00000000") in the offset column.
    auto rowPixels = [&](uint64_t offset, const HexRect& column) {
        // The offset must land in the top row, since only the pixels of row 0 are collected.
        m_control.GoToOffset(offset);
        m_control.PaintHexView(dc);
        std::vector<COLORREF> pixels;
        const CHexLayout& L = m_control.GetLayout();
        for (int y = L.RowTop(0); y < L.RowTop(1); ++y)
            for (int x = column.left; x < column.right; ++x)
                pixels.push_back(dc.Pixel(x, y));
        // The pixels are returned as a copy because the next call paints over the same DC.
        return pixels;
    };
    const HexRect hexPane = m_control.GetLayout().HexPane(), offsets = m_control.GetLayout().OffsetColumn();
    EXPECT_NE(rowPixels(50000ull * 512, hexPane), rowPixels(49998ull * 512, hexPane));
    EXPECT_NE(rowPixels(50000ull * 512, offsets), rowPixels(0, offsets));
    // The bad sector asked once however often it was painted.
    for (int i = 0; i < 5; ++i)
        m_control.PaintHexView(dc);
    EXPECT_EQ(k.events.Count("Error"), 1u);
    // The control holds a plain pointer to the context, so it lets go first; the context in turn
    // goes before the kernel whose device it was made from.
    m_control.AttachContext(nullptr);
    context.reset();
    k.Release();
}

TEST_F(HexWindowTest, PaintingNeverWaitsForTheKernel)
{
    hextest::MemoryContext context(hextest::Pattern(4 << 20), 512);
    MakeControl(&context);
    // One promise tells the test that the lock is taken, the other tells the worker to give it up.
    std::promise<void> held, release;
    std::thread worker([&] {
        // The lock is recursive, so it has to be held by another thread: this one could simply
        // take it again and the test would prove nothing.
        std::lock_guard<std::recursive_mutex> lock(KernelLock());
        held.set_value();
        release.get_future().wait();
    });
    // Without this wait the paint could run before the worker has the lock.
    held.get_future().wait();
    m_control.GoToOffset(3 << 20); // blocks never read yet
    // RDW_UPDATENOW paints before the call returns, so the time measured covers the whole paint.
    const auto start = std::chrono::steady_clock::now();
    ::RedrawWindow(m_control, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ms, 100);
    // Offset 3 MiB is sector 3145728 / 512 = 6144; no read of it may have been counted while the
    // lock was held.
    EXPECT_EQ(context.reads.count(static_cast<int64_t>((3 << 20) / 512)), 0u) << "pending, not read";
    // The lock is given up before the wait below, so that the read can now go through.
    release.set_value();
    worker.join();
    // The pending lines are asked for again shortly.
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        // The control gets its posted messages and timers only while this thread pumps.
        Pump();
        return context.reads.count(static_cast<int64_t>((3 << 20) / 512)) != 0;
    }, 5000));
    // The context is a local and dies with this function, while the control belongs to the
    // fixture.
    m_control.AttachContext(nullptr);
}

TEST_F(HexWindowTest, AFailureInEveryHandlerReachesTheErrorPath)
{
    hextest::MemoryContext context(hextest::Pattern(1 << 20), 512);
    MakeControl(&context);
    CEditHexLineCtrl edit;
    ASSERT_TRUE(edit.Create(m_parent, RECT{0, 0, 200, 20}, 300));
    const POINT cell = CellPoint(1, 1);
    const LPARAM at = MAKELPARAM(cell.x, cell.y);
    HWND control = m_control;
    struct Case {
        const char* handler;
        std::function<void()> trigger;
    };
    // Each entry pairs a handler's name with a message that reaches it. They are sent, not posted,
    // so a report is there when the trigger returns. The button goes down, moves and comes up in
    // that order.
    const Case cases[] = {
        {"CHexEditXPCtrl::OnSize", [&] { ::SendMessageW(control, WM_SIZE, 0, MAKELPARAM(800, 500)); }},
        {"CHexEditXPCtrl::OnPaint", [&] { ::RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }},
        {"CHexEditXPCtrl::OnNcPaint", [&] { ::SendMessageW(control, WM_NCPAINT, 1, 0); }},
        {"CHexEditXPCtrl::OnEnable", [&] { ::SendMessageW(control, WM_ENABLE, 1, 0); }},
        {"CHexEditXPCtrl::OnSetFocus", [&] { ::SendMessageW(control, WM_SETFOCUS, 0, 0); }},
        {"CHexEditXPCtrl::OnKillFocus", [&] { ::SendMessageW(control, WM_KILLFOCUS, 0, 0); }},
        {"CHexEditXPCtrl::OnMouseActivate", [&] { ::SendMessageW(control, WM_MOUSEACTIVATE, 0, 0); }},
        {"CHexEditXPCtrl::OnKeyDown", [&] { ::SendMessageW(control, WM_KEYDOWN, VK_RIGHT, 0); }},
        {"CHexEditXPCtrl::OnSysKeyDown", [&] { ::SendMessageW(control, WM_SYSKEYDOWN, VK_BACK, 0); }},
        {"CHexEditXPCtrl::OnChar", [&] { ::SendMessageW(control, WM_CHAR, 'a', 0); }},
        {"CHexEditXPCtrl::OnContextMenu", [&] { ::SendMessageW(control, WM_CONTEXTMENU, 0, MAKELPARAM(-1, -1)); }},
        {"CHexEditXPCtrl::OnVScroll", [&] { ::SendMessageW(control, WM_VSCROLL, SB_LINEDOWN, 0); }},
        {"CHexEditXPCtrl::OnHScroll", [&] { ::SendMessageW(control, WM_HSCROLL, SB_LINERIGHT, 0); }},
        {"CHexEditXPCtrl::OnLButtonDown", [&] { ::SendMessageW(control, WM_LBUTTONDOWN, 0, at); }},
        {"CHexEditXPCtrl::OnMouseMove", [&] { ::SendMessageW(control, WM_MOUSEMOVE, MK_LBUTTON, at); }},
        {"CHexEditXPCtrl::OnLButtonUp", [&] { ::SendMessageW(control, WM_LBUTTONUP, 0, at); }},
        {"CHexEditXPCtrl::OnRButtonDown", [&] { ::SendMessageW(control, WM_RBUTTONDOWN, 0, at); }},
        {"CHexEditXPCtrl::OnMouseWheel", [&] { ::SendMessageW(control, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0); }},
        {"CHexEditXPCtrl::OnTimer", [&] { ::SendMessageW(control, WM_TIMER, CHexEditXPCtrl::kPendingTimer, 0); }},
        {"CHexEditXPCtrl::OnCaretMoved", [&] { ::SendMessageW(control, WM_HEX_CARET_MOVED, 0, 0); }},
        {"CHexEditXPCtrl::OnPaneNote", [&] { ::SendMessageW(control, WM_HEX_PANE_NOTE, 0, 0); }},
        {"CHexEditXPCtrl::OnGoToBlock", [&] { ::SendMessageW(control, WM_HEX_GOTO_BLOCK, 0, 0); }},
        {"CEditHexLineCtrl::OnChar", [&] { ::SendMessageW(edit, WM_CHAR, '1', 0); }},
        {"CEditHexLineCtrl::OnKeyDown", [&] { ::SendMessageW(edit, WM_KEYDOWN, VK_DELETE, 0); }},
        {"CEditHexLineCtrl::OnKillFocus", [&] { ::SendMessageW(edit, WM_KILLFOCUS, 0, 0); }},
        {"CEditHexLineCtrl::OnTextChange", [&] { ::SendMessageW(edit, WM_PASTE, 0, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        // Reports of the case before must not count for this one.
        Reports().clear();
        FaultNames() = {c.handler};
        c.trigger();
        // Cleared before the checks, which can leave the loop, so that later messages run without
        // the fault.
        FaultNames().clear();
        // This has to stop the test, as back() on an empty list is undefined.
        ASSERT_FALSE(Reports().empty());
        EXPECT_EQ(Reports().back(), U16FromAscii(std::string("injected in ") + c.handler));
    }
    // The control goes on working.
    ::SendMessageW(control, WM_KEYDOWN, VK_HOME, 0);
    // A line holds 16 bytes, so Home leaves the caret on a multiple of 16.
    EXPECT_EQ(m_control.GetCaretOffset() % 16, 0u);
    // Creation and destruction fail cleanly too.
    FaultNames() = {"CHexEditXPCtrl::OnCreate"};
    Reports().clear();
    CHexEditXPCtrl failing;
    // A failed creation shows to the caller as a null window.
    EXPECT_EQ(failing.Create(m_parent, RECT{0, 0, 100, 100}, 7), nullptr);
    EXPECT_FALSE(Reports().empty());
    // The assignment also drops the creation fault, so the next control can be created and fails
    // only on its way out.
    FaultNames() = {"CHexEditXPCtrl::OnDestroy"};
    Reports().clear();
    CHexEditXPCtrl going;
    ASSERT_TRUE(going.Create(m_parent, RECT{0, 0, 100, 100}, 8));
    going.DestroyWindow();
    // The window must be gone even though its destroy handler failed.
    EXPECT_FALSE(going.IsWindow());
    EXPECT_FALSE(Reports().empty());
    FaultNames() = {"CEditHexLineCtrl::OnCreate"};
    Reports().clear();
    CEditHexLineCtrl failingEdit;
    EXPECT_EQ(failingEdit.Create(m_parent, RECT{0, 0, 100, 20}, 9), nullptr);
    EXPECT_FALSE(Reports().empty());
    // Cleared before the remaining windows are destroyed, so that no fault outlives the test.
    FaultNames().clear();
    m_control.AttachContext(nullptr);
    edit.DestroyWindow();
}
