/*
 * Shows S.M.A.R.T. readings of the disks in a grouped list and steers the thread that takes them.
 * A data change arrives as a message, is stored, and starts a timer; once the kernel can be taken,
 * the timer handler fills the picker and device list, then sends the window a start or stop
 * command. Readings reach the list by two roads, a snapshot announced by the refresher or a direct
 * read on the window's thread, and both end in the same listing code. Device pointers are borrowed
 * from the nodes, so the refresher must be stopped and emptied before they are dropped.
 */
#include "ui/explorer/win32/SMARTWindow.h"

#include "app/CommandIds.h"
#include "app/Profile.h"
#include "framework/WaitCursor.h"
#include "kernel/api/Device.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeKernel.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeRoot.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/ShellUtilities.h"
#include "ui/controls/TabViewsCtrl.h"
#include "ui/explorer/ExplorerResource.h"
#include "ui/shell/ApplicationData.h"

namespace {

constexpr BYTE kOn = TBSTATE_ENABLED;
// The monitor's settings have no page of the Preferences sheet: its
// button is greyed, as the program's other commands without a window are.
constexpr BYTE kOff = 0;
constexpr BYTE kButton = BTNS_BUTTON | BTNS_AUTOSIZE;

// The rows are picked by index, so moving one means changing kDefaultOrder too. The last row is no
// real button: it is a separator carrying kComboId, which PlaceCombo looks up to learn where the
// picker goes.
const WCL::ToolBarButton kButtons[8] = {
    {-1, 0, kOn, BTNS_SEP, L"Separator", L""},
    {0, ID_SMART_START, kOn, kButton, L"Start", L"Run S.M.A.R.T. Monitor"},
    {1, ID_SMART_PAUSE, kOn, kButton, L"Pause", L"Pause S.M.A.R.T. Monitor"},
    {2, ID_SMART_STOP, kOn, kButton, L"Stop", L"Stop S.M.A.R.T. Monitor"},
    {3, ID_SMART_REFRESH, kOn, kButton, L"Refresh", L"Refresh SMART data"},
    {4, ID_SMART_PREFERENCES, kOff, kButton, L"Preferences", L"S.M.A.R.T. Monitor settings"},
    {5, ID_SMART_SHOW_ALL_DEVICES, kOn, BTNS_CHECK | BTNS_AUTOSIZE, L"Show All Devices",
     L"Show S.M.A.R.T. Monitor data for all devices installed"},
    {-1, static_cast<int32_t>(CSMARTWindow::kComboId), kOn, BTNS_SEP, L"", L""},
};
// Indexes into kButtons: Start, Stop, separator, Refresh, Preferences, separator, picker slot.
// Pause (2) and Show All Devices (6) are in the table but not in this default layout.
const int32_t kDefaultOrder[7] = {1, 3, 0, 4, 5, 0, 7};

struct sColumn {
    const wchar_t* header;
    int width;
    int format;
};
// The order must match the cells of a sSmartRow, since List puts cells[c] into column c. The
// widths are minimums: FillSmartDeviceList widens a column whose header needs more room.
const sColumn kColumns[kSmartColumns] = {
    {L"#ID", 35, LVCFMT_RIGHT},    {L"Name", 180, LVCFMT_LEFT},   {L"Value", 60, LVCFMT_LEFT},
    {L"Worst", 60, LVCFMT_LEFT},   {L"Threshold", 70, LVCFMT_LEFT}, {L"Type", 60, LVCFMT_LEFT},
    {L"Update", 60, LVCFMT_LEFT},  {L"Status", 60, LVCFMT_LEFT},  {L"Raw Value", 70, LVCFMT_LEFT},
    {L"Description", 140, LVCFMT_LEFT},
};

const wchar_t kNoData[] = L"No data to show in this view.\nTo display S.M.A.R.T. information select one or all "
                          L"S.M.A.R.T. supported devices.";
constexpr COLORREF kEvenRow = RGB(250, 250, 250);
constexpr int kCellPadding = 6;

// Copies unit by unit, which keeps surrogate pairs whole because wchar_t is also a UTF-16 unit on
// Windows.
std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

} // namespace

CSMARTWindow::CSMARTWindow() : m_toolBar(WCL::CToolBarCtrl::kSelectiveText, false, true, &GetSettings()) {}

CSMARTWindow::~CSMARTWindow()
{
    // The window must go while the members are still alive, because OnDestroy uses the refresher,
    // list and picker. The Stop below also covers an object whose window was never created or is
    // already gone.
    if (IsWindow())
        DestroyWindow();
    m_refresher.Stop();
}

HWND CSMARTWindow::Create(HWND parent, const RECT& rect)
{
    return CWindowImpl<CSMARTWindow>::Create(parent, &rect, nullptr,
                                              WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
}

int32_t CSMARTWindow::ReadRate(int32_t def) const
{
    // A rate outside one second to one day (none, unreadable, 0 or
    // negative, or one whose milliseconds would overflow) takes the default.
    return static_cast<int32_t>(CSection(&GetSettings(), u"smart")
                                    .GetIntInRange(u"rate", CSmartRefresher::kMinInterval,
                                                   CSmartRefresher::kMaxInterval, def));
}

LRESULT CSMARTWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSMARTWindow::OnCreate");
    // The refresher needs the handle before it can run, as its snapshots are announced to this
    // window by message.
    m_refresher.SetWindow(m_hWnd);
    SetWindowTextW(L"S.M.A.R.T. Monitoring");
    CRect none(0, 0, 0, 0);
    m_list.Create(m_hWnd, &none, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | LVS_REPORT | LVS_NOSORTHEADER,
                  WS_EX_CLIENTEDGE);

    WCL::ToolBarDescription tools;
    tools.parent = m_hWnd;
    tools.name = u"tlbsmart";
    tools.table = kButtons;
    // The counts here and in defaultCount are kept by hand, so they must change together with
    // kButtons and kDefaultOrder.
    tools.tableCount = 8;
    tools.defaultOrder = kDefaultOrder;
    tools.defaultCount = 7;
    tools.largeBitmap = IDB_SMART_TOOLBAR;
    tools.smallBitmap = IDB_SMART_TOOLBAR;
    tools.defaultLarge = false;
    tools.defaultLabelMode = WCL::CToolBarCtrl::kSelectiveText;
    m_toolBar.Create(tools);

    // The height of 200 is for the dropped list; the closed picker takes its height from its font
    // and images.
    m_combo.Create(m_hWnd, CRect(0, 0, kComboWidth, 200), kComboId);
    if (m_comboImages.CreateFromBitmap(IDB_NODE_IMAGES, 16, RGB(255, 0, 255)))
        m_combo.SetImageList(m_comboImages);
    m_combo.SetFont(reinterpret_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)));
    // Paired with RemoveListener in OnDestroy; this registration is what brings
    // WM_APP_DATA_CHANGED to the window.
    GetAppMessenger().AddListener(kGroups, m_hWnd);
    // This class reads the rate only here, so an edited setting does not reach a running window
    // through it. A missing or out-of-range value gives kCreateRate, 60.
    m_refresher.SetInterval(ReadRate(kCreateRate));
    // Without group view the list would ignore the group numbers List gives its rows and show no
    // disk headers.
    m_list.SendMessage(LVM_ENABLEGROUPVIEW, TRUE);
    ::SetWindowContextHelpId(m_hWnd, 2007);
    return 0;
}

// Lays the picker over its slot in the tool bar. The picker is a child of this window and not of
// the bar, so the slot's rectangle has to be converted to this window's coordinates, and the
// picker must be put on top to stay visible.
void CSMARTWindow::PlaceCombo()
{
    CToolBarWindow& bar = m_toolBar.Inner();
    // The picker sits on the place the layout gives button 1003; a layout
    // without it has no picker.
    const int index = bar.IsWindow() ? static_cast<int>(bar.SendMessage(TB_COMMANDTOINDEX, kComboId)) : -1;
    if (index < 0) {
        m_combo.ShowWindow(SW_HIDE);
        return;
    }
    TBBUTTONINFOW info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_SIZE;
    // The slot is widened before its rectangle is asked for, so that the answer already has the
    // new width. A slot 200 wide gives a picker 198 wide, starting 2 pixels in.
    info.cx = kComboWidth;
    bar.SendMessage(TB_SETBUTTONINFOW, kComboId, reinterpret_cast<LPARAM>(&info));
    CRect item;
    bar.SendMessage(TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    ::MapWindowPoints(bar, m_hWnd, reinterpret_cast<POINT*>(&item), 2);
    m_combo.SetWindowPos(HWND_TOP, item.left + 2, item.top, item.Width() - 2, 200, SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

LRESULT CSMARTWindow::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSMARTWindow::OnSize");
    CRect c = GetClientRect();
    // A minimised window has an empty client area; the children then keep their last layout.
    if (c.IsRectEmpty())
        return 0;
    m_toolBar.SetWindowPos(nullptr, 0, 0, c.Width(), kTopRow, SWP_NOZORDER | SWP_NOACTIVATE);
    // Comes after the bar has been sized, since the picker's place is read from the bar's buttons.
    PlaceCombo();
    // The list gets what the top row leaves: a height of 300 gives 276, and a height of 10 gives 0
    // instead of a negative size.
    m_list.SetWindowPos(nullptr, 0, kTopRow, c.Width(), std::max(0, static_cast<int>(c.Height()) - kTopRow),
                        SWP_NOZORDER | SWP_NOACTIVATE);
    // On the last column this width stretches it to the list's right edge. Before the first device
    // is found there are no columns, so the width test fails and nothing is done.
    if (m_list.SendMessage(LVM_GETHEADER) && m_list.GetColumnWidth(kSmartColumns - 1) > 0)
        m_list.SetColumnWidth(kSmartColumns - 1, LVSCW_AUTOSIZE_USEHEADER);
    return 0;
}

// WM_DESTROY reaches a parent before its children are destroyed, so the list and picker can still
// be emptied here. Killing the timer first keeps a pending fill from running on a window that is
// going away.
LRESULT CSMARTWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSMARTWindow::OnDestroy");
    ::KillTimer(m_hWnd, kFillTimer);
    StopAndClear();
    GetAppMessenger().RemoveListener(m_hWnd);
    return 0;
}

// A null wParam means there is no data any more: the tool bar is disabled, the devices are
// forgotten and no new fill is scheduled. Otherwise the old devices are dropped at once, and the
// new ones appear only when OnTimer succeeds.
LRESULT CSMARTWindow::OnDataChanged(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSMARTWindow::OnDataChanged");
    m_selected = nullptr;
    m_data = reinterpret_cast<CApplicationData*>(wParam);
    m_toolBar.EnableWindow(m_data != nullptr);
    ::KillTimer(m_hWnd, kFillTimer);
    StopAndClear();
    // The nodes name their devices only while the kernel is free: the list
    // is filled once the announcing thread has let it go.
    if (m_data)
        ::SetTimer(m_hWnd, kFillTimer, kFillRetryMs, nullptr);
    return 0;
}

// The timer repeats, so a failed attempt simply leaves it running and the next tick, about 50 ms
// later, tries again. Once the kernel is held the timer is killed before the fill, which makes the
// fill happen once per data change.
LRESULT CSMARTWindow::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    HandlerCheckpoint("CSMARTWindow::OnTimer");
    if (wParam != kFillTimer) {
        handled = FALSE;
        return 0;
    }
    // Stays held until the handler returns, so it covers the whole fill, including the start or
    // stop command sent at its end.
    CKernelTry kernel;
    if (!kernel.Held())
        return 0;
    ::KillTimer(m_hWnd, kFillTimer);
    FillSmartDeviceList();
    return 0;
}

void CSMARTWindow::StopAndClear()
{
    // The refresher is stopped and given an empty list before m_devices is cleared, so that it is
    // not left working with pointers this window has given up.
    m_refresher.Stop();
    m_refresher.SetDevices({}, 0);
    // The rows read from devices about to be forgotten go with them.
    if (m_list.IsWindow())
        m_list.SendMessage(LVM_DELETEALLITEMS);
    m_listedGroups.clear();
    m_devices.clear();
    m_selected = nullptr;
    if (m_combo.IsWindow())
        m_combo.ResetContent();
}

// Rebuilds the picker and m_devices from the node tree, then starts or stops the monitor. It does
// not take the kernel itself; OnTimer calls it with the kernel held. With no data or no device
// list it still sets the prompt and sends the command, with an empty device list.
void CSMARTWindow::FillSmartDeviceList()
{
    StopAndClear();
    CNodeRoot* root = m_data ? m_data->GetRootNode() : nullptr;
    CNodeDevices* list = root ? root->GetDeviceList() : nullptr;
    if (list) {
        // Item data 0 is read back by OnCommand as a null selection, which is passed on as device
        // id 0, the same value used when nothing is picked.
        m_combo.AddItem(L"Show All Devices", list->GetIcon(), list->GetSelectedIcon(), 0);
        for (int32_t i = 0; i < list->GetChildCount(); ++i) {
            auto* node = dynamic_cast<CNodeDevice*>(list->GetChild(i));
            Device* device = node && node->IsReady() ? node->GetDevice() : nullptr;
            // The three values are only needed for the call; what counts is whether the device has
            // a bus position at all. One without it gets neither a picker item nor a place in
            // m_devices.
            bool ata = false, primary = false, master = false;
            if (!device || !device->GetBusPosition(ata, primary, master))
                continue;
            m_devices.push_back(device);
            std::wstring text = Wide(node->GetDisplayName());
            // A node whose columns are not set up yet answers its name.
            if (text.empty())
                text = Wide(node->GetName());
            // Short names are padded to 20 characters: a name of 6 gets 14 trailing spaces.
            if (text.size() < 20)
                text.resize(20, L' ');
            // The item carries the bare device pointer that OnCommand casts back. It is valid only
            // as long as the node's device is, which is why StopAndClear empties the picker along
            // with m_devices.
            m_combo.AddItem(text, node->GetIcon(), node->GetSelectedIcon(), reinterpret_cast<LPARAM>(device));
        }
        if (!m_devices.empty()) {
            // StopAndClear removes rows but not columns, so a second fill would double them.
            // Column 0 is deleted until the list reports failure, meaning none is left.
            while (m_list.SendMessage(LVM_DELETECOLUMN, 0))
                ;
            // Each at least as wide as its header reads.
            for (int i = 0; i < kSmartColumns; ++i)
                m_list.InsertColumn(i, kColumns[i].header,
                                    ListColumnWidthFor(m_list, kColumns[i].header, kColumns[i].width),
                                    kColumns[i].format);
            m_list.SetColumnWidth(kSmartColumns - 1, LVSCW_AUTOSIZE_USEHEADER);
        }
    }
    m_combo.SetPrompt(L"<Select Device(s)>");
    m_refresher.SetDevices(m_devices, 0);
    const bool autorun = CSection(&GetSettings(), u"smart").GetFlagStrict(u"autorun", false);
    // Sent as a command so that autorun takes the same path as a click, with title, caption image
    // and buttons set alike. SendMessage returns only after Start or Stop has run.
    SendMessage(WM_COMMAND, MAKEWPARAM(autorun ? ID_SMART_START : ID_SMART_STOP, 0), 0);
}

void CSMARTWindow::RefreshSmartAttributes()
{
    // The window's thread never waits for the kernel: a kernel busy with
    // another operation leaves the list as it is.
    CKernelTry kernel;
    if (!kernel.Held())
        return;
    List(ReadSmartSnapshot(m_devices, m_selected ? m_selected->GetId() : 0));
}

// Replaces the whole list with the snapshot. The group's index serves as its id and ties rows to
// it, while row numbers run on across groups: groups of 3 and 2 rows get ids 0 and 1 and rows 0 to
// 2 and 3 to 4. A snapshot without groups leaves the list empty, and OnCustomDraw then shows the
// hint text.
void CSMARTWindow::List(const sSmartSnapshot& snapshot)
{
    // Goes round SetState on purpose of keeping m_image: it still holds the image of the running,
    // paused or stopped state, which the last line puts back.
    ShowCaptionImage(kImageRefreshing);
    CWaitCursor wait;
    m_list.SendMessage(WM_SETREDRAW, FALSE);
    m_list.SendMessage(LVM_DELETEALLITEMS);
    m_list.SendMessage(LVM_REMOVEALLGROUPS);
    m_listedGroups.clear();
    int row = 0;
    for (size_t g = 0; g < snapshot.groups.size(); ++g) {
        const sSmartGroup& group = snapshot.groups[g];
        LVGROUP lg{};
        lg.cbSize = sizeof lg;
        lg.mask = LVGF_HEADER | LVGF_GROUPID;
        lg.pszHeader = const_cast<wchar_t*>(group.header.c_str());
        lg.iGroupId = static_cast<int>(g);
        m_list.SendMessage(LVM_INSERTGROUP, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&lg));
        m_listedGroups.push_back({group.header, static_cast<int>(group.rows.size())});
        for (const sSmartRow& r : group.rows) {
            LVITEMW item{};
            item.mask = LVIF_TEXT | LVIF_GROUPID;
            item.iItem = row;
            item.iGroupId = static_cast<int>(g);
            item.pszText = const_cast<wchar_t*>(r.cells[0].c_str());
            // The list answers the index it really used, and the other cells are written there. A
            // failed insert is skipped without advancing row, so the numbering stays free of gaps.
            const int at = static_cast<int>(m_list.SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
            if (at < 0)
                continue;
            for (int c = 1; c < kSmartColumns; ++c) {
                LVITEMW sub{};
                sub.iSubItem = c;
                sub.pszText = const_cast<wchar_t*>(r.cells[c].c_str());
                m_list.SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&sub));
            }
            ++row;
        }
    }
    m_list.SendMessage(WM_SETREDRAW, TRUE);
    // Painting was switched off during the refill, so the new content must be invalidated to
    // appear.
    m_list.Invalidate();
    ShowCaptionImage(m_image);
}

LRESULT CSMARTWindow::OnSnapshotReady(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSMARTWindow::OnSnapshotReady");
    // An empty result means there is nothing to take, and the list stays as it is. The kernel is
    // not needed here because the values were already read.
    if (std::unique_ptr<sSmartSnapshot> snapshot = m_refresher.TakeSnapshot())
        List(*snapshot);
    return 0;
}

void CSMARTWindow::ShowCaptionImage(int image)
{
    if (m_tabs && m_tabs->IsWindow())
        m_tabs->UpdateCaptionImage(m_hWnd, image);
}

// m_image is kept even when there is no tab strip, since GetCaptionImage reports it and List
// returns to it after a refill.
void CSMARTWindow::SetState(const wchar_t* title, int image)
{
    SetWindowTextW(title);
    m_image = image;
    ShowCaptionImage(image);
}

void CSMARTWindow::EnableButton(UINT command, bool enable)
{
    m_toolBar.SendMessage(TB_ENABLEBUTTON, command, MAKELONG(enable ? TRUE : FALSE, 0));
}

// Serves both a fresh start and the return from a pause: a refresher that already counts as
// started is resumed and not started a second time.
void CSMARTWindow::Start()
{
    if (!m_refresher.IsStarted())
        m_refresher.Start();
    else
        m_refresher.Resume();
    SetState(L"S.M.A.R.T. [Running]", kImageRunning);
    EnableButton(ID_SMART_STOP, true);
    EnableButton(ID_SMART_START, false);
}

void CSMARTWindow::Pause()
{
    m_refresher.Pause();
    SetState(L"S.M.A.R.T. [Paused]", kImageIdle);
    // Start resumes a paused monitor, so it is offered again.
    EnableButton(ID_SMART_START, true);
}

void CSMARTWindow::Stop()
{
    // The last readings stay in the list; only the refreshing ends.
    m_refresher.Stop();
    SetState(L"S.M.A.R.T. [Stopped]", kImageIdle);
    EnableButton(ID_SMART_STOP, false);
    EnableButton(ID_SMART_START, true);
}

LRESULT CSMARTWindow::OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CSMARTWindow::OnCommand");
    const UINT id = LOWORD(wParam);
    // Both the id and the sender's handle are checked, so only messages from the picker itself are
    // taken as its notifications.
    if (id == kComboId && lParam == reinterpret_cast<LPARAM>(m_combo.m_hWnd)) {
        if (HIWORD(wParam) == CBN_SELCHANGE) {
            const int sel = m_combo.GetCurSel();
            m_selected = sel >= 0 ? reinterpret_cast<Device*>(m_combo.GetItemData(sel)) : nullptr;
            // The refresher gets the new choice first, so later background readings match the
            // list. The direct read that follows shows the choice at once, unless the kernel is
            // busy.
            m_refresher.SetDevices(m_devices, m_selected ? m_selected->GetId() : 0);
            RefreshSmartAttributes();
        }
        return 0;
    }
    switch (id) {
    case ID_SMART_START:
        Start();
        break;
    case ID_SMART_PAUSE:
        Pause();
        break;
    case ID_SMART_STOP:
        Stop();
        break;
    case ID_SMART_REFRESH:
        RefreshSmartAttributes();
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CSMARTWindow::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled)
{
    HandlerCheckpoint("CSMARTWindow::OnNotify");
    auto* n = reinterpret_cast<NMHDR*>(lParam);
    if (n->hwndFrom == m_list.m_hWnd && n->code == NM_CUSTOMDRAW)
        return OnCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
    // The cells are drawn here to fit their column, with alignment and ellipsis, so a changed
    // column needs a full repaint. The header may send either the wide or the ANSI form of the
    // code.
    if (n->code == HDN_ITEMCHANGEDW || n->code == HDN_ITEMCHANGEDA) {
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_ERASENOW);
        return 0;
    }
    handled = FALSE;
    return 0;
}

// Each stage has to ask for the next: the list's answer requests item and post-paint calls, the
// item's answer requests the cells. Dropping one of these flags would silence the later stages.
LRESULT CSMARTWindow::OnCustomDraw(NMLVCUSTOMDRAW* draw)
{
    switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    case CDDS_ITEMPREPAINT:
        return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
        // A group header is not a row, so DrawSubItem could not look it up; the list draws it
        // itself.
        if (draw->dwItemType == LVCDI_GROUP)
            return CDRF_DODEFAULT;
        DrawSubItem(draw);
        return CDRF_SKIPDEFAULT;
    case CDDS_POSTPAINT:
        if (m_list.GetItemCount() == 0)
            DrawEmptyText(draw->nmcd.hdc);
        return CDRF_DODEFAULT;
    default:
        return CDRF_DODEFAULT;
    }
}

void CSMARTWindow::DrawSubItem(NMLVCUSTOMDRAW* draw)
{
    HDC dc = draw->nmcd.hdc;
    const int row = static_cast<int>(draw->nmcd.dwItemSpec);
    const int column = draw->iSubItem;
    // Rows 0, 2, 4 get the light grey and the odd ones the window colour. The row number runs
    // across groups, so the banding does not restart at a header.
    const COLORREF back = row % 2 == 0 ? kEvenRow : ::GetSysColor(COLOR_WINDOW);
    CRect cell;
    if (column == 0) {
        // The message reads the wanted part from left before overwriting the rectangle. Column 0
        // is handled apart because LVM_GETSUBITEMRECT would answer the bounds of the whole row for
        // it; its right edge comes from the column width.
        cell.left = LVIR_SELECTBOUNDS;
        m_list.SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
        cell.right = cell.left + m_list.GetColumnWidth(0);
    } else {
        // Here top carries the column number and left the wanted part; both are replaced by the
        // answer.
        cell.top = column;
        cell.left = LVIR_BOUNDS;
        m_list.SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
        ::SetBkColor(dc, back);
        ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &cell, nullptr, 0, nullptr);
    }
    cell.DeflateRect(kCellPadding, 0);
    LVCOLUMNW col{};
    col.mask = LVCF_FMT;
    m_list.SendMessage(LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&col));
    const int format = col.fmt & LVCFMT_JUSTIFYMASK;
    UINT align = format == LVCFMT_RIGHT ? DT_RIGHT : format == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
    const std::wstring text = m_list.GetItemText(row, column);
    // The default drawing is skipped, so the list's font is selected by hand. The old one is put
    // back afterwards because the device context belongs to the control.
    HGDIOBJ oldFont = ::SelectObject(dc, reinterpret_cast<HFONT>(m_list.SendMessage(WM_GETFONT)));
    ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
    ::SetBkMode(dc, TRANSPARENT);
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &cell,
                align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    ::SelectObject(dc, oldFont);
}

void CSMARTWindow::DrawEmptyText(HDC dc)
{
    CRect area = m_list.GetClientRect();
    // The text starts at the middle: in a list 400 high its top is at 200.
    area.top += area.Height() / 2;
    area.DeflateRect(30, 0);
    // Twelve points in pixels: at 96 dpi, 12 * 96 / 72 = 16. The minus sign asks for character
    // height instead of cell height.
    const int height = -::MulDiv(12, ::GetDeviceCaps(dc, LOGPIXELSY), 72);
    HFONT font = ::CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"tahoma");
    // The old font must be selected again before the new one is deleted, as GDI objects should not
    // be deleted while in use. The font is made anew for each painting, so skipping the delete
    // would leak one every time.
    HGDIOBJ oldFont = ::SelectObject(dc, font);
    ::SetTextColor(dc, RGB(160, 160, 160));
    ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
    ::SetBkMode(dc, TRANSPARENT);
    ::DrawTextW(dc, kNoData, -1, &area, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    ::SelectObject(dc, oldFont);
    ::DeleteObject(font);
}
