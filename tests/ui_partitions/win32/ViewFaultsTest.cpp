// An exception at a checkpoint in any handler of the view's windows reaches
// the program's error path (the log), and the window goes on working.
#include "ui/shell/ErrorBox.h"
#include "framework/ExceptionBoundary.h"
#include "tests/ui_partitions/win32/ViewTestEnv.h"
#include "ui/partitions/win32/AreaSelectorCtrl.h"

using namespace viewtest;

// Runs a table of named cases against live windows, a case being a handler's name and a lambda
// that sends the message leading to it. The boundary's reporter is swapped first, then the windows
// and notification records the lambdas need are set up, and ExpectEachFaultLogged gets the table
// with a way to read the log. The lambdas capture by reference, so the table has to be used while
// these locals live. One view, tree, bar and selector serve the whole table, so a case must leave
// them usable for the ones after it.
TEST_F(ViewTest, AFailureInAnyHandlerReachesTheErrorPath)
{
    // Setting a reporter hands back the one in force; it is kept so that the last line can restore
    // it for whatever runs next in this process.
    framework::ExceptionReporter previous = framework::SetExceptionReporter(&ReportBoundaryException);
    CDevicesTreeCtrl& tree = m_view.GetTree();
    CDeviceLayout* bar = BarOf(Disk(0));
    HWND treeWindow = tree.GetTreeWindow();
    HTREEITEM item = tree.FindItem(Disk(1));
    NMTREEVIEWW changed{};
    // The sender named here is the inner tree window, while the message goes to the control around
    // it, the way a child's notification reaches its parent.
    changed.hdr = NMHDR{treeWindow, 0, static_cast<UINT>(TVN_SELCHANGEDW)};
    changed.itemNew.hItem = item;
    NMHDR click{treeWindow, 0, static_cast<UINT>(NM_CLICK)};
    CAreaSelectorCtrl selector;
    // The rectangle is 290 wide and 30 high (300 - 10, 40 - 10), the size the WM_SIZE case
    // repeats; the mouse cases at x 50 and 150, y 5 fall inside it.
    selector.Create(m_parent, CRect(10, 10, 300, 40), 0, 100000);
    // Declared outside the table so that the window object made in the first case outlives its
    // lambda.
    std::unique_ptr<CDvcManagerWindow> another;
    auto paint = [](HWND wnd) {
        // The DC may be a local because SendMessage returns after the paint is done. Passing it in
        // wParam also means the bar needs no invalid area; the list and the selector are painted
        // through RedrawWindow instead.
        CMemoryDC dc(50, 50);
        ::SendMessageW(wnd, WM_PAINT, reinterpret_cast<WPARAM>(static_cast<HDC>(dc)), 0);
    };
    // SendMessage, and RedrawWindow with RDW_UPDATENOW, deliver at once, so a handler has returned
    // when its lambda ends. WM_CLOSE goes to the same view that later cases use, so its window has
    // to outlast that case.
    const FaultCase cases[] = {
        {"CDvcManagerWindow::OnCreate", [&] {
             another = std::make_unique<CDvcManagerWindow>();
             // A failure while WM_CREATE is handled makes the creation itself fail, so the result
             // is null and no window is left behind.
             EXPECT_EQ(another->Create(m_parent, CRect(0, 0, 10, 10)), nullptr);
         }},
        {"CDvcManagerWindow::OnSize", [&] { m_view.SendMessage(WM_SIZE, 0, MAKELPARAM(900, 600)); }},
        {"CDvcManagerWindow::OnClose", [&] { m_view.SendMessage(WM_CLOSE); }},
        {"CDvcManagerWindow::OnShowWindow", [&] { m_view.SendMessage(WM_SHOWWINDOW, 1, 0); }},
        {"CDvcManagerWindow::OnTimer", [&] { m_view.SendMessage(WM_TIMER, 2, 0); }},
        {"CDvcManagerWindow::OnDataChanged", [&] { m_view.SendMessage(WM_APP_DATA_CHANGED, 0, 0); }},
        {"CDvcManagerWindow::OnNodeSelected",
         [&] { m_view.SendMessage(WM_APP_NODE_SELECTED, reinterpret_cast<WPARAM>(Disk(0)), 0); }},
        {"CDvcManagerWindow::OnContextMenu",
         [&] { m_view.SendMessage(WM_APP_CONTEXT_MENU, reinterpret_cast<WPARAM>(Disk(0)), MAKELPARAM(5, 5)); }},
        {"CDvcManagerWindow::OnPartitionRestored", [&] { m_view.SendMessage(WM_APP_PARTITION_RESTORED, 0, 0); }},
        {"CDvcManagerWindow::OnDeviceRefresh", [&] { m_view.SendMessage(WM_APP_DEVICE_REFRESH, 0, 0); }},
        {"CDvcManagerWindow::OnViewCommand", [&] { m_view.SendMessage(WM_COMMAND, ID_PARTVIEW_HELP, 0); }},
        {"CDevicesTreeCtrl::OnSize", [&] { tree.SendMessage(WM_SIZE, 0, MAKELPARAM(500, 300)); }},
        {"CDevicesTreeCtrl::OnTimer", [&] { tree.SendMessage(WM_TIMER, 4, 0); }},
        {"CDevicesTreeCtrl::OnSelChanged",
         [&] { tree.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&changed)); }},
        {"CDevicesTreeCtrl::OnClick", [&] { tree.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&click)); }},
        {"CDevicesTreeCtrl::OnContextMenu", [&] { tree.SendMessage(WM_CONTEXTMENU, 0, -1); }},
        {"CDevicesTreeCtrl::OnNodeSelected", [&] { tree.SendMessage(WM_APP_NODE_SELECTED, 0, 0); }},
        {"CDevicesTreeCtrl::OnDeviceBusy", [&] { tree.SendMessage(WM_APP_DEVICE_BUSY, 0, 0); }},
        {"CDevicesTreeCtrl::OnDeviceRefresh", [&] { tree.SendMessage(WM_APP_DEVICE_REFRESH, 0, 0); }},
        {"CDevicesTreeCtrl::OnScanResultAdded", [&] { tree.SendMessage(WM_APP_SCAN_RESULT_ADDED, 0, 0); }},
        {"CDevicesTreeCtrl::OnNodeReset", [&] { tree.SendMessage(WM_APP_NODE_RESET, 0, 0); }},
        {"CLayoutListCtrl::OnSize", [&] { m_view.GetBarList().SendMessage(WM_SIZE, 0, MAKELPARAM(500, 200)); }},
        {"CLayoutListCtrl::OnKeyDown", [&] { m_view.GetBarList().SendMessage(WM_KEYDOWN, VK_F2, 0); }},
        {"CLayoutListCtrl::OnSetFocus", [&] { m_view.GetBarList().SendMessage(WM_SETFOCUS, 0, 0); }},
        {"CLayoutListCtrl::OnNodeSelected", [&] { m_view.GetBarList().SendMessage(WM_APP_NODE_SELECTED, 0, 0); }},
        {"CLayoutListCtrl::OnPaint", [&] { m_view.GetBarList().RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }},
        {"CDeviceLayout::OnPaint", [&] { paint(*bar); }},
        {"CDeviceLayout::OnSize", [&] { bar->SendMessage(WM_SIZE, 0, 0); }},
        {"CDeviceLayout::OnKeyDown", [&] { bar->SendMessage(WM_KEYDOWN, VK_F2, 0); }},
        {"CDeviceLayout::OnContextMenu", [&] { bar->SendMessage(WM_CONTEXTMENU, 0, MAKELPARAM(5, 5)); }},
        {"CDeviceLayout::OnTimer", [&] { bar->SendMessage(WM_TIMER, 9, 0); }},
        {"CDeviceLayout::OnNodeSelected", [&] { bar->SendMessage(WM_APP_NODE_SELECTED, 0, 0); }},
        {"CDeviceLayout::OnDeviceBusy", [&] { bar->SendMessage(WM_APP_DEVICE_BUSY, 0, 0); }},
        {"CDeviceLayout::OnDeviceRefresh", [&] { bar->SendMessage(WM_APP_DEVICE_REFRESH, 0, 0); }},
        {"CDeviceLayout::OnSetFocus", [&] { bar->SendMessage(WM_SETFOCUS, 0, 0); }},
        {"CDeviceLayout::OnButtonDown", [&] { bar->SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(150, 20)); }},
        {"CAreaSelectorCtrl::OnSize", [&] { selector.SendMessage(WM_SIZE, 0, MAKELPARAM(290, 30)); }},
        {"CAreaSelectorCtrl::OnMouseMove", [&] { selector.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(50, 5)); }},
        {"CAreaSelectorCtrl::OnLButtonDown", [&] { selector.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(150, 5)); }},
        {"CAreaSelectorCtrl::OnLButtonUp", [&] { selector.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(150, 5)); }},
        {"CAreaSelectorCtrl::OnPaint", [&] { selector.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }},
    };
    ExpectEachFaultLogged(cases, [&] { return LogText(); });
    // The view still answers: a selection sets its buttons.
    SelectInTree(PartitionAt(Disk(0), 2048));
    // EXPECT, not ASSERT: a failure here must not skip the two clean-up lines below.
    EXPECT_TRUE(m_view.IsButtonEnabled(ID_PARTITION_DELETE));
    // The selector is a local whose window is a child of m_parent; the window goes first, so that
    // no message can reach an object that is gone.
    selector.DestroyWindow();
    framework::SetExceptionReporter(previous);
}
