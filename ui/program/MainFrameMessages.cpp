// The main frame's application messages: what the messenger broadcasts and
// what views send the frame directly (35169 to 35267). Each is consumed.
#include "ui/program/MainFrame.h"

#include "app/AppModules.h"
#include "app/ApplicationLog.h"
#include "app/ExternalLib.h"
#include "app/Profile.h"
#include "app/Resource.h"
#include "app/SystemMode.h"
#include "app/TextConvert.h"
#include "kernel/api/Device.h"
#include "ui/controls/KernelWait.h"
#include "ui/controls/AppMessenger.h"
#include "nodes/KeptImages.h"
#include "nodes/Node.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeKernel.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeRoot.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/WideString.h"
#include "ui/shell/AppLogWindow.h"
#include "ui/shell/ApplicationData.h"

#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <vector>

// Routes each application message to a handler or command of the frame, casting wParam and lParam
// to the node, list, device or struct pointer that the message carries. Node and list messages go
// on to the selection handlers, which leave a selection timer running when a worker holds the
// kernel; OnTimer then applies the kept selection. Some cases send WM_COMMAND to the frame itself,
// so views open by the same path as from a menu. The result is 0 except for the popup menu
// request, which returns the chosen command id.
LRESULT CMainFrame::OnAppMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_APP_DATA_CHANGED:
        // wParam carries the application data, null when there is none. The flag is cleared only
        // by an announcement with data, so a null one before it does not use up the log window's
        // turn; later announcements with data open the device view.
        if (wParam && m_logAtStart) {
            // The first data of the run, with "Show Log Window at Start" on.
            m_logAtStart = false;
            OnAppLog(ID_APP_LOG, 0);
        } else if (wParam)
            SendMessage(WM_COMMAND, MAKEWPARAM(ID_DEVICE_VIEW, 0), 0);
        else if (m_logWindow && m_logWindow->IsWindow())
            ActivateView(*m_logWindow);
        break;
    case WM_APP_INIT_DONE:
        SendMessage(WM_APP_AFTER_INIT, 0, 0);
        break;
    case WM_APP_NODE_SELECTED:
        OnNodeSelected(reinterpret_cast<CNode*>(wParam));
        break;
    case WM_APP_NODES_SELECTED:
        OnNodesSelected(reinterpret_cast<CNodes*>(wParam));
        break;
    case WM_APP_NODE_ACTIVATED:
        OnNodeActivated(reinterpret_cast<CNode*>(wParam));
        break;
    case WM_APP_PROPERTIES_PANE:
        UISetCheck(ID_PROPERTIES_PANE, wParam != 0);
        UpdateLayout();
        break;
    case WM_APP_RECOVER:
        OnRecoverList(reinterpret_cast<CNodes*>(wParam));
        break;
    case WM_APP_SETTINGS_CHANGED:
        OnSettingsChanged();
        break;
    case WM_APP_POPUP_MENU:
        return OnPopupMenuRequest(wParam);
    case WM_APP_REFRESH:
        // A refresh asked for while a worker holds the kernel is dropped here, not queued.
        if (m_data && CKernelTry::Free()) {
            GetAppLog().Write(kLogDebug, u"Refreshing application data");
            m_data->Restart();
        }
        break;
    case WM_APP_APPLY_FILTER:
        UpdateLayout();
        break;
    case WM_APP_SCAN_DONE:
        if (lParam)
            SendMessage(WM_COMMAND, MAKEWPARAM(ID_DOCUMENT_VIEW, 0), 0);
        break;
    case WM_APP_DEVICE_ADDED:
        OnDeviceAdded(reinterpret_cast<Device*>(wParam), reinterpret_cast<const keptimages::sImage*>(lParam));
        break;
    case WM_APP_SELECTION_STATS:
        OnSelectionStats(wParam);
        break;
    case WM_APP_FORWARD_COMMAND:
        // The message number itself serves as the command id; wParam is not read, and a zero
        // lParam sends nothing.
        if (lParam)
            SendMessage(WM_COMMAND, MAKEWPARAM(WM_APP_FORWARD_COMMAND, 0), 0);
        break;
    case WM_APP_OPEN_IN_HEX_EDITOR:
        // A node: the editor comes to the front (made first when there is
        // none; a new one is sent the node, as it missed this broadcast).
        // Null: the editor, a listener itself, closes its item.
        if (wParam) {
            const bool existed = m_hexEditor && m_hexEditor->IsWindow();
            if (existed)
                ActivateView(*m_hexEditor);
            else
                OpenInHexEditor(reinterpret_cast<CNode*>(wParam));
        }
        break;
    case WM_APP_NODE_OPEN:
        OnNodeOpen(reinterpret_cast<CNode*>(wParam));
        break;
    case WM_APP_CONTEXT_MENU:
        OnNodeMenuRequest(reinterpret_cast<CNodes*>(wParam), lParam);
        break;
    default:
        break;
    }
    return 0;
}

// Rereads three [general] switches, each on when its key is absent. The events monitor and the
// command sets are reached through the application data, so without data only the sound and the
// pane's check mark change.
void CMainFrame::OnSettingsChanged()
{
    CProfile& settings = GetSettings();
    bool showProp = settings.GetBool(u"general", u"show_prop", true);
    bool ignore = settings.GetBool(u"general", u"ignore", true);
    bool sound = settings.GetBool(u"general", u"sound", true);
    if (m_data) {
        m_data->GetEventsMonitor().SetIgnoreErrors(ignore);
        if (CCommandSetsBase* sets = m_data->GetCommandSets())
            sets->ReloadSettings();
    }
    SetSoundEnabled(sound);
    UISetCheck(ID_PROPERTIES_PANE, showProp);
}

// The request is still read after the menu closes and the command has run, so the sender must keep
// it alive until this returns.
LRESULT CMainFrame::OnPopupMenuRequest(WPARAM wParam)
{
    const auto* request = reinterpret_cast<const sPopupMenu*>(wParam);
    if (!request)
        return 0;
    // TPM_RETURNCMD makes the call return the chosen id instead of posting a command, which lets
    // the frame try it first. A nonzero answer from the frame hands the same id and param to the
    // requesting window, if that still exists.
    UINT id = m_commandBar.TrackPopupMenu(request->menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD,
                                          request->x, request->y);
    LRESULT notMine = SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), request->param);
    if (notMine && ::IsWindow(request->window))
        ::SendMessageW(request->window, WM_COMMAND, MAKEWPARAM(id, 0), request->param);
    return id;
}

// Shows the selection's totals in the progress pane; null, invalid or zero-file statistics clear
// its icon and text.
void CMainFrame::OnSelectionStats(WPARAM wParam)
{
    const auto* stats = reinterpret_cast<const sSelectionStats*>(wParam);
    if (!m_statusBar.IsWindow())
        return;
    if (stats && stats->valid && stats->fileCount > 0) {
        // Loaded on first need and kept for later calls; a failed load leaves it null, so the next
        // call tries again.
        if (!m_selectionIcon)
            m_selectionIcon = static_cast<HICON>(::LoadImageW(g_Module.GetResourceInstance(),
                                                              MAKEINTRESOURCEW(IDI_COMPLETED), IMAGE_ICON, 16, 16, 0));
        m_statusBar.SetPaneIcon(CMainStatusCtrl::kPaneProgress, m_selectionIcon);
        std::u16string size;
        GetExternalLib().FormatByteSize(static_cast<int64_t>(stats->totalSize), size, true);
        // The longest 64-bit decimal, -9223372036854775808, needs 20 characters and a terminator,
        // so 32 is enough. A count of 3 gives "Selected 3 files, size: " and the formatted size.
        char count[32];
        std::snprintf(count, sizeof count, "%" PRId64, stats->fileCount);
        std::u16string text = u"Selected " + U16FromAscii(count) + u" files, size: " + size;
        m_statusBar.SetPaneText(CMainStatusCtrl::kPaneProgress, ToWide(text));
    } else {
        m_statusBar.SetPaneIcon(CMainStatusCtrl::kPaneProgress, nullptr);
        m_statusBar.SetPaneText(CMainStatusCtrl::kPaneProgress, L"");
    }
}

LRESULT CMainFrame::OnTimer(UINT, WPARAM id, LPARAM, BOOL& handled)
{
    // Clearing handled lets other timers go on to the rest of the message map.
    if (id != kTimerSelection) {
        handled = FALSE;
        return 0;
    }
    // The timer is stopped before the selection is applied, because ApplySelectedNode sets it
    // again for 40 ms if the kernel is still held; stopping it afterwards would cancel that retry.
    HandlerCheckpoint("CMainFrame::OnTimer");
    ::KillTimer(m_hWnd, kTimerSelection);
    ApplySelectedNode();
    return 0;
}

// Takes ownership of the device on every path: it is deleted here when there is no device list,
// else handed to its new node. A null source is allowed and leaves the node's file and description
// as constructed.
void CMainFrame::OnDeviceAdded(Device* device, const keptimages::sImage* source)
{
    if (!device)
        return;
    // Taken before the root is looked up, so that the list found is the one the node is added to
    // under the same hold.
    CKernelWait kernel;
    CNodeRoot* root = m_data ? m_data->GetRootNode() : nullptr;
    CNodeDevices* devices = root ? root->GetDeviceList() : nullptr;
    if (!devices) {
        // Nobody to show it: the device goes with the message.
        delete device;
        return;
    }
    // The node owns the device from here.
    auto* node = new CNodeDevice(device, devices);
    // An image shows where it was opened from, and a refresh opens it again from there.
    if (source) {
        node->sourceFile = source->descriptor;
        node->description = source->description;
    }
    // The node joins the list before it is populated, and its tree item is expanded only after
    // that, as an item without children has nothing to expand.
    devices->AddChild(node, true, false);
    node->Populate(false);
    if (node->GetTreeItem() && node->GetTree()) {
        node->GetTree()->Expand(node->GetTreeItem(), true);
        node->GetTree()->EnsureVisible(node->GetTreeItem());
    }
    // The device view shows the new disk with the others.
    if (m_deviceView.IsWindow())
        m_deviceView.Refill();
}
