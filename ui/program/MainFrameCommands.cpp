// The main frame's commands: every menu, accelerator and view command
// arrives here; 0 answers "acted on", 1 "not mine".
#include "ui/program/MainFrame.h"

#include "app/AppModules.h"
#include "app/ApplicationLog.h"
#include "app/ErrorMessages.h"
#include "app/FileNames.h"
#include "app/MessageButtons.h"
#include "app/ProductInfo.h"
#include "app/Profile.h"
#include "app/Resource.h"
#include "app/SystemInfo.h"
#include "framework/FileDialog.h"
#include "kernel/api/Drive.h"
#include "kernel/base/FileSystemCodes.h"
#include "nodes/Node.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeFolder.h"
#include "nodes/NodeKernel.h"
#include "nodes/NodeLists.h"
#include "nodes/NodePartition.h"
#include "nodes/NodeRoot.h"
#include "nodes/Nodes.h"
#include "ui/controls/AppMessenger.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/KernelWait.h"
#include "ui/controls/PendingSelection.h"
#include "ui/controls/ShellUtilities.h"
#include "ui/controls/WideString.h"
#include "ui/partitions/win32/PartAddDlg.h"
#include "ui/shell/AboutDlg.h"
#include "ui/shell/AppLogWindow.h"
#include "ui/shell/ApplicationData.h"
#include "ui/shell/Preferences.h"

#include <shellapi.h>

#include <algorithm>
#include <iterator>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <typeinfo>
#include <utility>

namespace {

std::atomic<CMainFrame::ShellOpen> g_shellOpen{nullptr};

// Settings of [general] that name the maker's addresses; empty unless set.
std::u16string GeneralAddress(const char16_t* key)
{
    return GetSettings().GetString(u"general", key, u"");
}

std::wstring ResText(UINT id)
{
    std::wstring text;
    LoadResString(text, id);
    return text;
}

} // namespace

CMainFrame::ShellOpen CMainFrame::SetShellOpen(ShellOpen open)
{
    return g_shellOpen.exchange(open);
}

void CMainFrame::OpenWithShell(const std::wstring& verb, const std::wstring& target)
{
    if (ShellOpen open = g_shellOpen.load()) {
        open(verb, target);
        return;
    }
    ::ShellExecuteW(nullptr, verb.empty() ? nullptr : verb.c_str(), target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

std::u16string MakeScanResultFileName(const std::u16string& nodeName, const std::u16string& unique)
{
    std::u16string name = nodeName + u" " + unique + u".scaninfo";
    // Device names ("\\.\PhysicalDrive0") and image paths hold more than ':'.
    for (auto& c : name)
        if (IsInvalidFileName(std::u16string(1, c)))
            c = u'_';
    return name;
}

std::wstring ComposeSupportMailLink(const std::wstring& address, const std::wstring& editionName)
{
    const std::wstring rule = std::wstring(91, L'=') + L"%0D%0A";
    wchar_t version[64];
    std::swprintf(version, 64, L"Version:%d.%d.%03d", 1, 4, 5);
    std::wstring link = L"mailto:" + address;
    link += L"?subject=<Enter%20your%20subject%20here>";
    link += L"&body= ....    ";
    link += rule;
    link += version;
    link += L"%0D%0A";
    link += L"OS:%20" + editionName + L"%0D%0A%0D%0A";
    link += L"%20%20%20*%20Please%20include%20information%20about%20your%20ORDER%20ID%20and%20sequence%20of%20"
            L"actions%20caused%20data%20loss.%0D%0A";
    link += L"%20%20**%20To%20let%20us%20know%20your%20system%20better,%20please%20attach%20the%20Hardware%20"
            L"Info%20File%20to%20this%20e-mail.%0D%0A";
    link += rule + L"%0D%0A" + L"<Enter%20your%20message%20here>%0D%0A";
    return link;
}

bool IsWebPageAddress(const std::wstring& address)
{
    auto startsWith = [&](const wchar_t* scheme) {
        const size_t n = std::wcslen(scheme);
        if (address.size() <= n)
            return false;
        for (size_t i = 0; i < n; ++i)
            if (std::towlower(address[i]) != scheme[i])
                return false;
        return true;
    };
    if (!startsWith(L"http://") && !startsWith(L"https://"))
        return false;
    // The shell hands the address to the browser's command line: a blank or
    // a quote there would end the address and start arguments of its own.
    for (wchar_t c : address)
        if (c <= L' ' || c == L'"' || c == 0x7F)
            return false;
    return true;
}

void CMainFrame::OpenWebPage(const std::wstring& title, const std::wstring& address)
{
    if (address.empty())
        return;
    // Anything else handed to the shell could start any program.
    if (!IsWebPageAddress(address)) {
        GetAppLog().Write(kLogWarning, ToU16(L"Web page \"" + title + L"\" not opened: \"" + address +
                                            L"\" is not an http:// or https:// address."));
        return;
    }
    try {
        HandlerCheckpoint("CMainFrame::OpenWebPage");
        OpenWithShell(L"open", address);
    } catch (...) {
        GetAppLog().Write(kLogError, ToU16(L"Unable to open the web page " + address));
    }
}

void CMainFrame::AnnounceNodeReset(void* node)
{
    if (!node)
        return;
    GetAppMessenger().Send(WM_APP_NODE_RESET, 0x900, reinterpret_cast<WPARAM>(node), 0);
    // The children the node holds now; none is populated for the announce.
    // A folder's contents are not told one by one (a scanned volume holds
    // hundreds of thousands of files): the views drop what lies below an
    // announced node themselves, and the node lists forget every node as
    // it is freed.
    CNodes& children = static_cast<CNode*>(node)->GetChildren();
    for (int32_t i = 0; i < children.GetCount(); ++i) {
        CNode* child = children.GetAt(i);
        if (child && typeid(*child) == typeid(CNodeFolder))
            break;
        AnnounceNodeReset(child);
    }
}

const CommandRoute<CMainFrame> CMainFrame::kCommandRoutes[] = {
    {ID_PREFERENCES, &CMainFrame::OnPreferences},
    {ID_SEARCH, &CMainFrame::OnSearch},
    {ID_EXIT, &CMainFrame::OnExit},
    {ID_HEX_EDITOR, &CMainFrame::OnHexEditor},
    {ID_SMART_MONITOR, &CMainFrame::OnSmartMonitor},
    {ID_CUSTOMIZE, &CMainFrame::OnCustomize},
    {ID_DOCUMENT_VIEW, &CMainFrame::OnNoAction},
    {ID_SUPPORT_PAGE, &CMainFrame::OnWebPage},
    {ID_SUPPORT_MAIL, &CMainFrame::OnSupportMail},
    {ID_ABOUT, &CMainFrame::OnAbout},
    {ID_REFRESH, &CMainFrame::OnRefresh},
    {ID_DEVICE_VIEW, &CMainFrame::OnDeviceView},
    {ID_SCAN, &CMainFrame::OnScan},
    {ID_RECOVER, &CMainFrame::OnRecover},
    {ID_CREATE_IMAGE, &CMainFrame::OnCreateImage},
    {ID_OPEN_IMAGE, &CMainFrame::OnOpenImage},
    {ID_SAVE_HARDWARE_INFO, &CMainFrame::OnSaveHardwareInfo},
    {ID_APP_LOG, &CMainFrame::OnAppLog},
    {ID_SAVE_LOG_AS, &CMainFrame::OnSaveLogAs},
    {ID_PROPERTIES_PANE, &CMainFrame::OnPropertiesPane},
    {ID_FILE_PREVIEW, &CMainFrame::OnNoAction},
    {ID_ADD_VIRTUAL_PARTITION, &CMainFrame::OnAddVirtualPartition},
    {ID_CREATE_VIRTUAL_COPY, &CMainFrame::OnVirtualCopy},
    {ID_MODIFY_BOOT_RECORDS, &CMainFrame::OnEditBootSector},
    {ID_EXCLUDE, &CMainFrame::OnRemoveNode},
    {ID_ACTIVE_TABLE_1, &CMainFrame::OnActiveTable},
    {ID_ACTIVE_TABLE_2, &CMainFrame::OnActiveTable},
    {ID_MY_COMPUTER, &CMainFrame::OnMyComputer},
    {ID_RESTORE_PARTITION, &CMainFrame::OnRestorePartition},
    {ID_MANUAL_PAGE, &CMainFrame::OnWebPage},
    {ID_HOME_PAGE, &CMainFrame::OnWebPage},
    {ID_RECOVER_MARKED, &CMainFrame::OnRecoverWithOptions},
    {ID_PROPERTIES, &CMainFrame::OnProperties},
    {ID_LOAD_SESSION, &CMainFrame::OnLoadSession},
    {ID_SAVE_SESSION, &CMainFrame::OnSaveSession},
    {ID_SCAN_DELETED_PARTITIONS, &CMainFrame::OnScan},
    {ID_CLOSE_ALL_WINDOWS, &CMainFrame::OnCloseDocument},
    {ID_SAVE_SCAN_RESULT, &CMainFrame::OnSaveScanResult},
    {ID_LOAD_SCAN_RESULT, &CMainFrame::OnLoadScanResult},
    {ID_RESUME_SCAN, &CMainFrame::OnResumeScan},
    {ID_SCAN_FILTER, &CMainFrame::OnScanFilter},
    {ID_LOW_LEVEL_SCAN, &CMainFrame::OnScan},
    {ID_RECENT_SESSION_1, &CMainFrame::OnLoadSession, ID_RECENT_SESSION_4},
    {ID_REMOVE_ITEM, &CMainFrame::OnRemoveNode},
    {ID_LOAD_LAST_SESSION, &CMainFrame::OnLoadSession},
    {ID_CHECK_SELECTION, &CMainFrame::OnCheckSelection},
    {ID_CLOSE_WINDOW, &CMainFrame::OnCloseDocument},
    {ID_SEARCH_BACK, &CMainFrame::OnSearchBack},
    {ID_LOAD_SCAN_RESULT_ROOT, &CMainFrame::OnLoadScanResult},
    {ID_WINDOW_FIRST, &CMainFrame::OnWindowTab, ID_WINDOW_LAST},
    {ID_WINDOW_HEX_EDITOR, &CMainFrame::OnWindowHexEditor},
    {ID_NO_ACTION_1, &CMainFrame::OnNoAction},
    {ID_PARTITION_TABLE, &CMainFrame::OnEditPartitionTable},
    {ID_NO_ACTION_2, &CMainFrame::OnNoAction},
};

bool CMainFrame::TakesSelectedNode(UINT id)
{
    static const UINT kAlso[] = {ID_HEX_EDITOR, ID_CHECK_SELECTION, ID_PARTITION_TABLE, ID_SAVE_SCAN_RESULT,
                                 ID_CREATE_IMAGE};
    if (std::find(std::begin(kAlso), std::end(kAlso), id) != std::end(kAlso))
        return true;
    const std::vector<UINT> nodeCommands = CommandsWithRule(kOffWithoutNode);
    return std::find(nodeCommands.begin(), nodeCommands.end(), id) != nodeCommands.end();
}

LRESULT CMainFrame::OnAppCommand(UINT, WPARAM wParam, LPARAM lParam)
{
    UINT id = LOWORD(wParam);
    if (id < ID_FRAME_COMMAND_FIRST || id > ID_FRAME_COMMAND_LAST)
        return 1;
    const CommandRoute<CMainFrame>* route = FindCommandRoute(kCommandRoutes, id);
    if (!route)
        return 1;
    try {
        // A row the user chose while a worker held the kernel lock reaches
        // the selection first: the command never acts on the row before.
        if (TakesSelectedNode(id))
            pendingselection::SettleAll();
        HandlerCheckpoint("RunCommand");
        (this->*route->handler)(id, lParam);
    } catch (const generic_exception& e) {
        ShowErrorMessage(e, kMbOK);
    } catch (...) {
        std::wstring text = ResText(IDS_UNKNOWN_COMMAND_EXCEPTION);
        ShowErrorText(ToU16(text.empty() ? L"Unknown exception during application command processing" : text),
                      kExTrace);
    }
    return 0;
}

CNode* CMainFrame::NodeArgument(LPARAM lParam) const
{
    // A tool bar button sends its own handle (the main tool bar's or a
    // view's): no node then.
    if (!lParam || reinterpret_cast<HWND>(lParam) == m_hWndToolBar || ::IsWindow(reinterpret_cast<HWND>(lParam)))
        return nullptr;
    return reinterpret_cast<CNode*>(lParam);
}

void CMainFrame::OnNoAction(UINT, LPARAM) {}

void CMainFrame::OpenFolder(const std::wstring& folder)
{
    OpenWithShell(L"", folder);
}

void CMainFrame::OnPreferences(UINT, LPARAM)
{
    if (ShowPreferences(0xFFFF) == 1)
        GetAppMessenger().Send(WM_APP_SETTINGS_CHANGED, kGroupData, reinterpret_cast<WPARAM>(&GetSettings()), 0);
}

void CMainFrame::OnExit(UINT, LPARAM)
{
    PostMessage(WM_CLOSE);
}

void CMainFrame::OnCustomize(UINT, LPARAM)
{
    m_toolBar.Customize();
}

void CMainFrame::OnAbout(UINT, LPARAM)
{
    CAboutDlg::Run();
}

void CMainFrame::OnHexEditor(UINT, LPARAM lParam)
{
    // The node the command carries, else the selected one.
    CNode* node = NodeArgument(lParam);
    if (!node && m_data)
        node = m_data->GetFirstSelected();
    if (node && m_data)
        m_data->SetSelectedNode(node);
    OpenInHexEditor(node);
}

void CMainFrame::OpenInHexEditor(CNode* node)
{
    if (!m_hexEditor)
        m_hexEditor = std::make_unique<CHexEditorWindow>(GetSettings());
    if (!m_hexEditor->IsWindow()) {
        if (!m_hexEditor->Create(m_hWnd))
            return;
        // It hears the messenger from now on; the data object is the current one.
        m_hexEditor->SendMessage(WM_APP_DATA_CHANGED, reinterpret_cast<WPARAM>(m_data.get()), 0);
    }
    ActivateView(*m_hexEditor);
    if (node)
        m_hexEditor->SendMessage(WM_APP_OPEN_IN_HEX_EDITOR, reinterpret_cast<WPARAM>(node), 0);
}

void CMainFrame::OnWebPage(UINT id, LPARAM)
{
    struct sWebPage {
        UINT command;
        UINT title;
        const char16_t* key;
    };
    static const sWebPage kPages[] = {
        {ID_SUPPORT_PAGE, IDS_SUPPORT_PAGE_TITLE, u"support_page"},
        {ID_MANUAL_PAGE, IDS_MANUAL_PAGE_TITLE, u"manual_page"},
        {ID_HOME_PAGE, IDS_HOME_PAGE_TITLE, u"home_page"},
    };
    for (const sWebPage& page : kPages)
        if (page.command == id)
            OpenWebPage(ResText(page.title), ToWide(GeneralAddress(page.key)));
}

void CMainFrame::OnRefresh(UINT, LPARAM)
{
    // Unsaved changes in the hex editor would go with the rebuilt data.
    if (m_hexEditor && m_hexEditor->IsWindow() && !m_hexEditor->ConfirmDataChange())
        return;
    // So would the scans' results.
    if (!ConfirmDropScanResults(L"Refresh", L"refresh"))
        return;
    if (CKernelTry::Free())
        GetAppMessenger().Send(WM_APP_REFRESH, kGroupFrame, 0, 0);
}

void CMainFrame::OnDeviceView(UINT, LPARAM)
{
    if (!m_deviceView.IsWindow())
        m_deviceView.CreateView(m_hWnd);
    ActivateView(m_deviceView);
}

void CMainFrame::OnAppLog(UINT, LPARAM)
{
    if (!m_logWindow)
        return;
    if (!m_logWindow->IsWindow())
        m_logWindow->CreateLogWindow(m_hWnd);
    m_logOpened = m_logWindow->IsWindow();
    ActivateView(*m_logWindow);
}

void CMainFrame::OnSaveLogAs(UINT, LPARAM)
{
    if (!m_logWindow)
        return;
    // The log holds the run from the start: it is saved whether or not its
    // window was ever opened.
    if (m_logWindow->IsWindow())
        m_logWindow->SendMessage(WM_COMMAND, MAKEWPARAM(ID_SAVE_LOG_AS, 0), 0);
    else
        m_logWindow->SaveLogAs();
}

void CMainFrame::OnPropertiesPane(UINT, LPARAM)
{
    bool shown = GetSettings().GetBool(u"general", u"show_prop", true);
    GetAppMessenger().Send(WM_APP_PROPERTIES_PANE, kGroupNodeViews, shown ? 0 : 1, 0);
}

void CMainFrame::OnVirtualCopy(UINT, LPARAM)
{
    CNode* node = m_data ? m_data->GetFirstSelected() : nullptr;
    if (!node)
        throw generic_exception(u"Invalid context", kExStopped);
    CNodeRoot* root = m_data->GetRootNode();
    CNode* devices = root ? root->GetDeviceList() : nullptr;
    if (!devices)
        throw generic_exception(u"Invalid data item", kExStopped);
    // The node's place and the new node come from the kernel; the notice
    // is shown after the lock is let go.
    CKernelWait kernel;
    sNodeGeometry geometry;
    int64_t deviceId = 0;
    if (auto* drive = dynamic_cast<CNodeDrive*>(node); drive && (node->GetType() & nodetype::kDriveLike)) {
        drive->GetGeometry(geometry);
        deviceId = drive->GetDeviceId();
    } else if (auto* part = dynamic_cast<CNodePartition*>(node); part && node->GetType() == nodetype::kPartition) {
        part->GetGeometry(geometry);
        if (CNodeDevice* device = part->GetDeviceNode())
            deviceId = device->GetDeviceId();
    } else {
        throw generic_exception(u"Invalid context item", kExStopped);
    }
    CNodes& list = devices->GetChildren();
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        auto* device = dynamic_cast<CNodeDevice*>(list.GetAt(i));
        if (!device || device->GetDeviceId() != deviceId)
            continue;
        CNode* copy = device->CreateVirtualPartition(geometry.fileSystem, geometry.firstSector, geometry.totalSectors);
        GetAppMessenger().Send(WM_APP_NODE_OPEN, kGroupNodeViews, reinterpret_cast<WPARAM>(copy), 0);
        const std::u16string text = u"Partition Virtual Copy created on " + device->GetDisplayName() +
                                    u" at sector " + ToU16(std::to_wstring(geometry.firstSector)) + u", length " +
                                    ToU16(std::to_wstring(geometry.totalSectors)) + u" sectors";
        kernel.Release();
        Finish(text, u"msg_cloned");
        return;
    }
    // The device is gone from the list: nothing to copy onto.
}

// A device's virtual partition; the device node shows it in the tree.
void CMainFrame::OnAddVirtualPartition(UINT, LPARAM)
{
    CNode* node = m_data ? m_data->GetFirstSelected() : nullptr;
    ShowAddVirtualPartitionDialog(dynamic_cast<CNodeDevice*>(node));
}

void CMainFrame::OnActiveTable(UINT id, LPARAM)
{
    CNode* node = m_data ? m_data->GetFirstSelected() : nullptr;
    auto* drive = dynamic_cast<CNodeDrive*>(node);
    if (!drive || !(node->GetType() & nodetype::kDriveLike)) {
        Message(kLogError, u"Incorrect item to assign Active Table.");
        return;
    }
    GetAppMessenger().Send(WM_APP_OPEN_IN_HEX_EDITOR, kGroupData, 0, 0);
    GetAppMessenger().Send(WM_APP_NODE_OPEN, kGroupNodeViews, 0, 0);
    GetAppMessenger().Send(WM_APP_CLEAR_VIEWS, kGroupNodeViews, 0, 0);
    const uint8_t table = id == ID_ACTIVE_TABLE_1 ? 1 : 2;
    // The drive only tries the lock: a worker holding it now would make
    // the switch fail although nothing is wrong with the volume.
    CKernelWait kernel;
    const bool done = drive->SetActiveTable(table);
    Drive* kernelDrive = drive->GetDrive();
    const bool ntfs = kernelDrive && kernelDrive->GetFileSystem() == FsCode::Ntfs;
    const std::u16string name = ntfs ? (table == 1 ? u"$MFT" : u"$MFT Mirror") : (table == 1 ? u"FAT 1" : u"FAT 2");
    const std::u16string volume = node->GetDisplayName();
    kernel.Release();
    if (done)
        Finish(name + u" has been assigned as an Active Table for Logical Drive '" + volume + u"'.",
               u"msg_active_table");
    else
        Message(kLogError, u"Failed to assign " + name + u" as an Active Table for Logical Drive '" + volume + u"'.");
}

void CMainFrame::OnRemoveNode(UINT, LPARAM)
{
    m_removal.Start();
}

LRESULT CMainFrame::OnRemovalStep(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CMainFrame::OnRemovalStep");
    m_removal.Step();
    return 0;
}

LRESULT CMainFrame::OnOpenAfterRemoval(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CMainFrame::OnOpenAfterRemoval");
    m_removal.OpenParent();
    return 0;
}

void CMainFrame::OnCheckSelection(UINT, LPARAM)
{
    if (!m_data)
        return;
    CKernelWait kernel;
    CNodes selection;
    for (CNode* node : m_data->GetSelection())
        selection.Add(node);
    selection.SetCheckState(1, true);
    GetAppMessenger().Send(WM_APP_NODE_CHECKED, kGroupNodeViews, reinterpret_cast<WPARAM>(&selection), 1);
    selection.RemoveAll(false);
}

void CMainFrame::OnWindowTab(UINT id, LPARAM)
{
    if (m_documents.ActivateViewCommand(id))
        ActivateView(m_documents);
}

void CMainFrame::OnCloseDocument(UINT id, LPARAM)
{
    // The container destroys a view whose tab went, and says so when none is
    // left; the log view only steps back behind the devices.
    if (id == ID_CLOSE_ALL_WINDOWS) {
        if (!CloseHexEditor())
            return;
        m_documents.RemoveAllViews();
        m_logOpened = false;
        if (IsLogShown())
            OnDeviceView(ID_DEVICE_VIEW, 0);
    } else if (IsHexEditorShown()) {
        CloseHexEditor();
    } else if (IsLogShown()) {
        m_logOpened = false;
        OnDeviceView(ID_DEVICE_VIEW, 0);
    } else if (IsDocumentShown()) {
        m_documents.RemoveView(m_documents.GetActiveView());
    }
}

bool CMainFrame::IsHexEditorShown() const
{
    return m_hexEditor && m_hexEditor->IsWindow() && m_hWndClient == m_hexEditor->m_hWnd;
}

bool CMainFrame::IsDocumentShown() const
{
    return m_documents.IsWindow() && m_hWndClient == m_documents.m_hWnd && m_documents.GetActiveView() >= 0;
}

bool CMainFrame::IsLogShown() const
{
    return m_logWindow && m_logWindow->IsWindow() && m_hWndClient == m_logWindow->m_hWnd;
}

bool CMainFrame::IsLogOpen() const
{
    return IsLogShown() || (m_logOpened && m_logWindow && m_logWindow->IsWindow());
}

void CMainFrame::OnWindowHexEditor(UINT, LPARAM)
{
    if (m_hexEditor && m_hexEditor->IsWindow())
        ActivateView(*m_hexEditor);
}

bool CMainFrame::CloseHexEditor()
{
    if (!m_hexEditor || !m_hexEditor->IsWindow())
        return true;
    if (!m_hexEditor->ConfirmDataChange())
        return false;
    // The devices take its place; the editor goes with its item and its
    // data inspector, and the next "Hex Editor" makes a new one.
    if (IsHexEditorShown())
        OnDeviceView(ID_DEVICE_VIEW, 0);
    m_hexEditor.reset();
    return true;
}

void CMainFrame::ActivateView(HWND view)
{
    if (!view || !::IsWindow(view))
        return;
    HWND previous = m_hWndClient;
    // The container's tab view is hidden and shown with it, so that it lets
    // go of the selection while out of sight and announces its own again.
    HWND document = nullptr;
    TabViewInfo tab;
    if (m_documents.IsWindow() && m_documents.GetViewInfo(m_documents.GetActiveView(), tab))
        document = tab.window;
    if (previous && previous != view && ::IsWindow(previous)) {
        if (previous == m_documents.m_hWnd && document && ::IsWindowVisible(document))
            ::ShowWindow(document, SW_HIDE);
        ::ShowWindow(previous, SW_HIDE);
    }
    m_hWndClient = view;
    // The title names the hex editor's item while the editor is in front.
    const std::wstring caption =
        m_hexEditor && view == m_hexEditor->m_hWnd ? m_hexEditor->GetFrameCaption() : std::wstring();
    SetWindowText((caption.empty() ? ToWide(GetProductTitle()) : caption).c_str());
    ::ShowWindow(view, SW_SHOWNOACTIVATE);
    UpdateLayout();
    if (view == m_documents.m_hWnd && document && !::IsWindowVisible(document))
        ::ShowWindow(document, SW_SHOW);
    if (view == m_deviceView.m_hWnd && previous != view) {
        // The commands act on the node the devices tree shows selected.
        CKernelTry hold;
        if (CNode* node = hold.Held() ? m_deviceView.GetSelectedNode() : nullptr)
            GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupNodeViews, reinterpret_cast<WPARAM>(node), 0);
    }
    // The keys go to the view shown: a hidden view's control keeping the
    // focus would announce its node again whenever the focus came back to
    // it (after a menu, say), and the commands would act on that node.
    HWND focus = ::GetFocus();
    if (previous && previous != view && focus && (focus == previous || ::IsChild(previous, focus)))
        ::SetFocus(view);
}

void CMainFrame::OnSupportMail(UINT, LPARAM)
{
    std::wstring address = ToWide(GeneralAddress(u"support_mail"));
    try {
        std::wstring format = ResText(IDS_SENDING_MAIL);
        size_t at = format.find(L"%s");
        std::wstring text = at == std::wstring::npos ? format + L" " + address
                                                     : format.substr(0, at) + address + format.substr(at + 2);
        GetAppLog().Write(kLogInfo, ToU16(text));
        OpenWithShell(L"open", ComposeSupportMailLink(address, ToWide(GetSystemInfo().GetEditionName())));
    } catch (...) {
        std::wstring failed = ResText(IDS_MAIL_FAILED);
        GetAppLog().Write(kLogError, ToU16(failed.empty() ? L"Failed to send e-mail..." : failed));
    }
}

