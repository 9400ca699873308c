/*
 * Hosts the hex view with its info and status panes, a toolbar and a floating data inspector, and
 * owns the one open item in m_context. Items come from a tree node, a ready context or the
 * open-disk dialog; each way closes the old item, builds the navigate tree and ends in
 * TakeContext, which connects the windows, while CloseItem undoes that. Toolbar and menu commands
 * meet in OnCommand. Changes stay in the context until SaveChanges writes them, so steps that
 * would lose them ask first, except CloseForced, which serves device and data changes.
 */
#include "ui/hexedit/win32/HexEditorWindow.h"

#include "app/ApplicationLog.h"
#include "app/CommandIds.h"
#include "app/ErrorMessages.h"
#include "app/GenericException.h"
#include "app/MessageButtons.h"
#include "app/ProductInfo.h"
#include "app/Profile.h"
#include "app/SystemMode.h"
#include "framework/FileDialog.h"
#include "framework/Menu.h"
#include "framework/WaitCursor.h"
#include "kernel/api/Device.h"
#include "kernel/api/Drive.h"
#include "kernel/api/File.h"
#include "kernel/api/Part.h"
#include "nodes/Node.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeFile.h"
#include "nodes/NodeKernel.h"
#include "nodes/NodePartition.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/ShellUtilities.h"
#include "ui/controls/WideString.h"
#include "ui/hexedit/HexEditorSettings.h"
#include "ui/hexedit/HexEditResource.h"
#include "ui/hexedit/NavigateTree.h"
#include "ui/hexedit/ViewContextKinds.h"
#include "ui/hexedit/win32/GoToDlg.h"
#include "ui/hexedit/win32/HexClipboard.h"
#include "ui/hexedit/win32/OpenDiskDlg.h"
#include "ui/shell/MessageBox.h"
#include "ui/shell/Preferences.h"

#include <commctrl.h>

namespace {
constexpr BYTE kOn = TBSTATE_ENABLED;
constexpr BYTE kAuto = BTNS_AUTOSIZE;
// With BTNS_WHOLEDROPDOWN a click anywhere on the button opens its menu through TBN_DROPDOWN, so
// OnCommand has nothing to do for these ids.
constexpr BYTE kDrop = BTNS_DROPDOWN | BTNS_AUTOSIZE | BTNS_WHOLEDROPDOWN;

// OnCreate passes the number of entries separately, and kDefaultOrder refers to them by position,
// so adding or moving a button means changing both.
const WCL::ToolBarButton kButtons[8] = {
    {-1, 0, kOn, BTNS_SEP, L"Separator", L""},
    {0, ID_HEX_OPEN_DISK, kOn, kAuto, L"Open Disk", L"Open Physical Disk or Logical Drive"},
    {1, ID_HEX_SAVE, kOn, kAuto, L"Save", L"Save changes"},
    {2, ID_HEX_NAVIGATE_MENU, kOn, kDrop, L"Navigate", L""},
    {3, ID_HEX_EDIT_MENU, kOn, kDrop, L"Edit", L"Edit open object"},
    {4, ID_HEX_PREFERENCES, kOn, kAuto, L"Preferences", L"Hex Editor Options"},
    {5, ID_HEX_VIEW_MENU, kOn, kDrop, L"View", L""},
    {6, ID_HEX_ABOUT, kOn, kAuto, L"About", L"About"},
};
// Positions in kButtons: Open Disk, Save, the separator, then Navigate, Edit, Preferences and
// View. About is in the table but not in the default set.
const int32_t kDefaultOrder[7] = {1, 2, 0, 3, 4, 5, 6};

// In the order of hexsettings::kFontSizes, because SetViewStates pairs the two arrays by index.
const UINT kFontCommands[5] = {ID_HEX_TEXT_LARGEST, ID_HEX_TEXT_LARGER, ID_HEX_TEXT_MEDIUM, ID_HEX_TEXT_SMALLER,
                               ID_HEX_TEXT_SMALLEST};

uint32_t AskWithBox(const std::wstring& caption, const std::wstring& text, uint32_t buttons, uint32_t icon)
{
    return CMessageBox::Show(caption, text, buttons, icon);
}
// Never null, since SetAsk puts AskWithBox back when given null; AskUser can call it without a
// test.
CHexEditorWindow::Ask g_ask = &AskWithBox;
// Empty until SetTemplateEditors is called; OpenTemplateEditor tests the callback it needs and
// does nothing without it.
CHexEditorWindow::TemplateEditors g_templateEditors;

// The device a node's item lies on (-1: not known).
int64_t DeviceOf(CNode* node)
{
    // The node itself is tested first, then its parents, and the nearest device, partition or
    // drive decides. A file below a drive thus gets the drive's device.
    for (CNode* n = node; n; n = n->GetParent()) {
        if (auto* device = dynamic_cast<CNodeDevice*>(n))
            return device->GetDeviceId();
        // A partition without a device node ends the search with -1 rather than climbing further.
        if (auto* partition = dynamic_cast<CNodePartition*>(n))
            return partition->GetDeviceNode() ? partition->GetDeviceNode()->GetDeviceId() : -1;
        if (auto* drive = dynamic_cast<CNodeDrive*>(n))
            return drive->GetDeviceId();
    }
    return -1;
}

void SetCheck(HMENU menu, UINT command, bool checked)
{
    ::CheckMenuItem(menu, command, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

void SetEnabled(HMENU menu, UINT command, bool enabled)
{
    ::EnableMenuItem(menu, command, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

// The entry's children appended in the tree's order, which is the disk's:
// the first partition, and inside a volume the boot sector, come first.
void FillNavigateMenu(HMENU menu, const sNavigateEntry& entry)
{
    for (const sNavigateEntry& child : entry.children) {
        if (child.kind == navigate::kSeparator) {
            ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        } else if (!child.children.empty()) {
            // Once appended with MF_POPUP, the submenu belongs to its parent menu and is destroyed
            // with it.
            HMENU sub = ::CreatePopupMenu();
            FillNavigateMenu(sub, child);
            ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), ToWide(child.text).c_str());
        } else {
            // Greyed when there is no place to go to or no command to send; Navigate also refuses
            // a negative target.
            const bool grey = child.target < 0 || child.command == 0;
            ::AppendMenuW(menu, MF_STRING | (grey ? MF_GRAYED : 0), child.command, ToWide(child.text).c_str());
        }
    }
}

} // namespace

// Returns the previous callbacks so that the caller can put them back.
CHexEditorWindow::TemplateEditors CHexEditorWindow::SetTemplateEditors(TemplateEditors editors)
{
    TemplateEditors previous = g_templateEditors;
    g_templateEditors = editors;
    return previous;
}

// Null restores the ordinary message box. The return value lets a caller replace the questions for
// a while and then restore them.
CHexEditorWindow::Ask CHexEditorWindow::SetAsk(Ask ask)
{
    Ask previous = g_ask;
    g_ask = ask ? ask : &AskWithBox;
    return previous;
}

// The section is moved into m_section, so the inspector is given the member and not the emptied
// argument. This relies on m_section being declared before m_inspector.
CHexEditorWindow::CHexEditorWindow(CProfile& profile, std::u16string section)
    : m_profile(profile), m_section(std::move(section)),
      m_toolBar(WCL::CToolBarCtrl::kSelectiveText, false, true, &profile), m_inspector(profile, m_section)
{
}

CHexEditorWindow::~CHexEditorWindow()
{
    if (m_context) {
        m_context->NotifyViewReset(false);
        m_context.reset();
    }
    if (IsWindow()) {
        // The settings are read from the child controls, so they must be saved while the window
        // still exists.
        SaveSettings();
        DestroyWindow();
    }
}

HWND CHexEditorWindow::Create(HWND parent)
{
    // Created empty and without WS_VISIBLE; the splitters get their positions in OnSize, once
    // there is a real size.
    CRect none(0, 0, 0, 0);
    return CWindowImpl<CHexEditorWindow>::Create(parent, &none, nullptr,
                                                 WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
}

LRESULT CHexEditorWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexEditorWindow::OnCreate");
    SetWindowText(L"HEX Editor");
    m_commandBar.Create(m_hWnd, 0xE806);
    // The bar itself stays hidden; it serves to hold the menu images and to track the popup menus.
    m_commandBar.ShowWindow(SW_HIDE);
    m_commandBar.LoadImages(UseMaskedImageLists() ? IDR_HEX_MENU_IMAGES_MASKED : IDR_HEX_MENU_IMAGES,
                            RGB(255, 0, 255));

    WCL::ToolBarDescription tools;
    tools.parent = m_hWnd;
    tools.name = u"tlbhexeditor";
    tools.table = kButtons;
    tools.tableCount = 8;
    tools.defaultOrder = kDefaultOrder;
    tools.defaultCount = 7;
    tools.largeBitmap = IDB_HEX_TOOLBAR;
    tools.smallBitmap = IDB_HEX_TOOLBAR;
    tools.defaultLarge = false;
    tools.defaultLabelMode = WCL::CToolBarCtrl::kSelectiveText;
    m_toolBar.Create(tools);

    CRect none(0, 0, 0, 0);
    const DWORD child = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    m_outer.Create(m_hWnd, &none, nullptr, child);
    m_outer.SetSplitterExtendedStyle(SPLIT_PROPORTIONAL);
    m_outer.SetBarWidth(3);
    m_outer.SetMinPaneSize(200);
    m_info.Create(m_outer);
    m_inner.Create(m_outer, &none, nullptr, child);
    // The status pane below keeps its height when the window is resized, and the user cannot drag
    // the bar.
    m_inner.SetSplitterExtendedStyle(SPLIT_BOTTOMALIGNED | SPLIT_NONINTERACTIVE);
    m_inner.SetBarWidth(1);
    m_status.Create(m_inner);
    m_status.ShowWindow(SW_SHOW);
    m_hex.Create(m_inner, none);
    m_hex.SetBackgroundColour(RGB(255, 255, 255));
    // Panes are set from the inside out, after all the windows involved have been created.
    m_inner.SetSplitterPanes(m_hex, m_status);
    m_outer.SetSplitterPanes(m_info, m_inner);
    m_inspector.Create(m_hWnd);
    m_hex.SetFontFace(IsWinPEMode() ? L"Courier" : L"Courier New");

    // Registered with the handle, and taken back in OnDestroy before that handle becomes invalid.
    GetAppMessenger().AddListener(kGroups, m_hWnd);
    for (HWND listener : {m_hWnd, m_info.m_hWnd, m_status.m_hWnd, m_inspector.m_hWnd})
        m_hex.AddListener(listener);
    m_info.AddNotifyWindow(m_hex);
    // There is no item yet; this only brings the view and the buttons into the empty state.
    // LoadSettings comes after it because it acts on the splitters, the view and the inspector
    // made above.
    CloseItem();
    LoadSettings();
    ::SetWindowContextHelpId(m_hWnd, 2004);
    return 0;
}

LRESULT CHexEditorWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    HandlerCheckpoint("CHexEditorWindow::OnDestroy");
    GetAppMessenger().RemoveListener(m_hWnd);
    // The inspector floats: its owner is the frame, not this child window,
    // so it is not destroyed with it by the system.
    if (m_inspector.m_hWnd && ::IsWindow(m_inspector.m_hWnd))
        m_inspector.DestroyWindow();
    // Left unhandled so that the default processing of WM_DESTROY still takes place.
    handled = FALSE;
    return 0;
}

LRESULT CHexEditorWindow::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexEditorWindow::OnSize");
    CRect c = GetClientRect();
    // An empty size is ignored, so the one-time layout below is not used up on a window that has
    // no room yet.
    if (c.IsRectEmpty())
        return 0;
    int top = 0;
    if (m_toolBar.IsWindow()) {
        m_toolBar.MoveWindow(CRect(0, 0, c.Width(), kToolBarHeight));
        top = kToolBarHeight;
    }
    if (!m_outer.IsWindow())
        return 0;
    // When the window is lower than the toolbar, the bottom is raised to the top, giving a height
    // of zero and not a negative one.
    m_outer.MoveWindow(CRect(0, top, c.Width(), c.bottom > top ? c.bottom : top));
    // Done once, at the first real size; later sizes leave the splitter positions to the splitters
    // and the user.
    if (!m_firstLayout) {
        m_outer.SetSplitterPos(260);
        if (m_inner.IsWindow()) {
            CRect inner = m_inner.GetClientRect();
            // Leaves 20 pixels for the status pane: an inner height of 400 with a bar of 1 puts
            // the splitter at 379.
            m_inner.SetSplitterPos(inner.Height() - 20 - m_inner.GetBarWidth());
        }
        m_firstLayout = true;
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
    return 0;
}

// This is seen only where no child covers the window, because Create sets WS_CLIPCHILDREN.
LRESULT CHexEditorWindow::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexEditorWindow::OnPaint");
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    CRect c = GetClientRect();
    // The edge and the text are placed below the toolbar strip, so the message is centred in the
    // remaining area.
    if (m_toolBar.IsWindow())
        c.top += kToolBarHeight;
    ::DrawEdge(dc, &c, EDGE_SUNKEN, BF_RECT | BF_FLAT);
    HFONT font = ::CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"tahoma");
    // Kept so that the old font can be selected again before the new one is deleted.
    HGDIOBJ old = ::SelectObject(dc, font);
    ::SetTextColor(dc, RGB(0x80, 0x80, 0x80));
    ::SetBkMode(dc, TRANSPARENT);
    ::DrawTextW(dc, L"No data to show in this view", -1, &c, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_WORD_ELLIPSIS);
    ::SelectObject(dc, old);
    ::DeleteObject(font);
    ::EndPaint(m_hWnd, &ps);
    return 0;
}

LRESULT CHexEditorWindow::OnEraseBackground(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    CRect c = GetClientRect();
    ::FillRect(reinterpret_cast<HDC>(wParam), &c, ::GetSysColorBrush(COLOR_BTNFACE));
    // Nonzero tells the system that the background has been erased.
    return 1;
}

LRESULT CHexEditorWindow::OnSetFocus(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexEditorWindow::OnSetFocus");
    // Focus is passed on at once, so that keys reach the hex view.
    if (m_hex.IsWindow())
        m_hex.SetFocus();
    return 0;
}

LRESULT CHexEditorWindow::OnShowWindow(UINT, WPARAM shown, LPARAM, BOOL& handled)
{
    HandlerCheckpoint("CHexEditorWindow::OnShowWindow");
    handled = FALSE;
    // The inspector is not a child of this window and does not hide with it, so it is made to
    // follow here. Its flag is left alone, which brings it back at the next show, without taking
    // the focus.
    if (m_inspector.m_hWnd)
        m_inspector.ShowWindow(shown && m_inspector.IsShownFlag() ? SW_SHOWNOACTIVATE : SW_HIDE);
    GetAppMessenger().Send(WM_APP_DYNAMIC_HELP, kGroupHelp, 0, 3004);
    if (shown && m_hex.IsWindow())
        m_hex.SetFocus();
    return 0;
}

// Closing only hides the window, yet the parent receives the notice it would get for a destroyed
// child.
LRESULT CHexEditorWindow::OnClose(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexEditorWindow::OnClose");
    ::SendMessageW(GetParent(), WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, 0), reinterpret_cast<LPARAM>(m_hWnd));
    ShowWindow(SW_HIDE);
    return 0;
}

// ---- items -----------------------------------------------------------------------

bool CHexEditorWindow::OpenElement(CNode* node)
{
    // Each refusal below is thrown as a generic_exception, so there is a single place that shows
    // the message and returns false.
    CWaitCursor wait;
    try {
        if (!node)
            throw generic_exception(u"Incorrect element to open in Hex Editor", kExCancelled);
        const int32_t type = node->GetType();
        std::unique_ptr<CViewContext> context;
        std::u16string name;
        {
            // Held only to the end of this block, and only if it can be had; otherwise the user is
            // told that the program is busy and the open item stays.
            CKernelTry kernel;
            if (!kernel.Held())
                throw generic_exception(u"The program is busy; try again when the current task ends", kExError);
            // Asked before anything is closed, so that a refusal leaves the old item and its
            // changes in place. OnAskSave answers 0 to go on.
            if (m_context && m_context->IsModified() && SendMessage(WM_HEX_ASK_SAVE) != 0)
                throw generic_exception(u"User action is canceled", kExStopped);
            // Named as the trees name it (a disk by its model and number).
            name = node->GetDisplayName();
            if (type == nodetype::kFile) {
                auto* file = dynamic_cast<CNodeFile*>(node);
                // The old item is closed as soon as the type is recognised. If no context can be
                // made afterwards, the editor is left empty and the error below is shown.
                CloseItem();
                if (file && file->GetFile())
                    context = CreateFileViewContext(file->GetFile());
            } else if (type & nodetype::kDriveLike) {
                auto* drive = dynamic_cast<CNodeDrive*>(node);
                CloseItem();
                if (drive && drive->GetDrive())
                    context = CreateDriveViewContext(drive->GetDrive());
            } else if (type == nodetype::kDevice) {
                auto* device = dynamic_cast<CNodeDevice*>(node);
                CloseItem();
                if (device && device->GetDevice())
                    context = CreateDeviceViewContext(device->GetDevice());
            } else if (type == nodetype::kPartition) {
                auto* part = dynamic_cast<CNodePartition*>(node);
                CloseItem();
                if (part && part->GetPartition())
                    context = CreatePartitionViewContext(part->GetPartition());
            } else {
                // An unknown type is refused before any CloseItem call, so the current item stays
                // open.
                throw generic_exception(u"Incorrect element to open in Hex Editor", kExCancelled);
            }
            if (!context) {
                std::u16string text = u"Unable to open '" + name + u"' in HEX Editor";
                throw generic_exception(text, kExError);
            }
            // The name has to be set before TakeContext, which builds the window caption from it.
            context->SetItemName(name);
            navigate::BuildTree(*context);
        }
        // Outside the kernel lock: a device's S.M.A.R.T. reader takes it on
        // a thread of its own, which the lock held here would keep waiting.
        context->SetProperties(node->BuildProperties());
        return TakeContext(std::move(context), node);
    } catch (const generic_exception& e) {
        ShowErrorMessage(e, kMbOK);
    }
    return false;
}

// Opens a context made elsewhere, which belongs to this window once it is accepted. When the user
// keeps the old item, the new context is destroyed on return.
bool CHexEditorWindow::OpenContext(std::unique_ptr<CViewContext> context)
{
    if (!context)
        return false;
    if (m_context && m_context->IsModified() && SendMessage(WM_HEX_ASK_SAVE) != 0)
        return false;
    CloseItem();
    navigate::BuildTree(*context);
    // With no node the device is unknown, so OnDeviceChanging will close this item at a change to
    // any device.
    return TakeContext(std::move(context), nullptr);
}

bool CHexEditorWindow::TakeContext(std::unique_ptr<CViewContext> context, CNode* node)
{
    // Ownership ends up here; the hex view is given only a plain pointer below, which CloseItem
    // has to take away again.
    m_context = std::move(context);
    m_itemDevice = DeviceOf(node);
    // The windows are registered before NotifyViewReset(true), so the context already knows them
    // when it announces itself.
    for (HWND window : {m_hWnd, m_info.m_hWnd, m_inspector.m_hWnd, m_status.m_hWnd})
        m_context->AddWindow(window);
    m_context->NotifyViewReset(true);
    m_hex.AttachContext(m_context.get());
    m_hex.EnableWindow(TRUE);
    // The panes start from the control's mode.
    m_status.SendMessage(WM_HEX_MODE_CHANGED, m_hex.IsReadOnly() ? 1 : 0, m_hex.IsHexOffsets() ? 1 : 0);
    m_hex.NotifyCaretCell();
    m_outer.ShowWindow(SW_SHOW);
    // The program's window names the item as the editor's own caption.
    ::SetWindowTextW(::GetAncestor(m_hWnd, GA_PARENT), GetFrameCaption().c_str());
    // False means not busy: the item's commands become available, and Save only if the context is
    // already modified.
    EnableItemButtons(false);
    LoadSettings();
    return true;
}

std::wstring CHexEditorWindow::GetFrameCaption() const
{
    // Without an item the caption is empty. CloseItem compares against this exact text, so both
    // must keep using this method.
    return m_context ? ToWide(m_context->GetItemName()) + L" - Quorvex HEX Editor" : std::wstring();
}

void CHexEditorWindow::CloseItem()
{
    if (m_context) {
        // The program's window lets go of the item's name with it.
        HWND parent = ::GetAncestor(m_hWnd, GA_PARENT);
        // The title is put back only if it still shows this item, so one set by others is not
        // overwritten. It must happen before the context goes, as the caption is read from it.
        if (parent && CWindow(parent).GetWindowText() == GetFrameCaption())
            ::SetWindowTextW(parent, ToWide(GetProductTitle()).c_str());
        m_context->NotifyViewReset(false);
        m_context.reset();
    }
    m_itemDevice = -1;
    // The view may not exist yet or no longer, as closing is also possible around creation and
    // destruction.
    if (m_hex.IsWindow())
        m_hex.AttachContext(nullptr);
    // Passing true greys the item's commands, whatever the context.
    EnableItemButtons(true);
}

// Closes without a question, for cases where the item cannot be kept. Unsaved changes are lost, so
// a warning naming the item and the cause is logged before the name is gone.
void CHexEditorWindow::CloseForced(const char16_t* why)
{
    if (!m_context)
        return;
    if (m_context->IsModified())
        GetAppLog().Write(kLogWarning, u"HEX Editor: the changes to '" + m_context->GetItemName() + u"' were dropped (" +
                                           why + u")");
    CloseItem();
}

LRESULT CHexEditorWindow::OnOpenInHexEditor(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexEditorWindow::OnOpenInHexEditor");
    // The message carries a node to open; null asks for the current item to be closed.
    if (wParam)
        OpenElement(reinterpret_cast<CNode*>(wParam));
    else
        CloseForced(u"the item was closed by a command");
    return 0;
}

LRESULT CHexEditorWindow::OnDataChanged(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexEditorWindow::OnDataChanged");
    // The item is dropped before m_data changes, so that none opened from the old data outlives
    // the switch.
    CloseForced(u"the application data changed");
    m_data = reinterpret_cast<CApplicationData*>(wParam);
    return 0;
}

LRESULT CHexEditorWindow::OnDeviceChanging(UINT message, WPARAM wParam, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CHexEditorWindow::OnDeviceChanging");
    // WM_APP_DEVICE_BUSY matters only with an lParam of 1; the other messages handled here count
    // whatever their lParam.
    if (!m_context || (message == WM_APP_DEVICE_BUSY && lParam != 1))
        return 0;
    // A view of a file lies on a volume, a drive or partition on a device:
    // any of them may be re-read or rewritten by what begins now.
    auto* device = reinterpret_cast<CNode*>(wParam);
    // Stays -1 when no node is given, the item's device is unknown or the kernel lock is not free;
    // the node's parents are only walked under the lock.
    int64_t id = -1;
    if (device && m_itemDevice >= 0) {
        CKernelTry kernel;
        if (kernel.Held())
            id = DeviceOf(device);
    }
    // In doubt the item is closed. With the item on device 2, a change to device 3 leaves it open,
    // while an unknown id or a change to device 2 closes it.
    if (id < 0 || m_itemDevice < 0 || id == m_itemDevice)
        CloseForced(u"the device is being changed");
    return 0;
}

// ---- questions and changes -------------------------------------------------------------

std::wstring CHexEditorWindow::ItemText(UINT textId) const
{
    std::wstring format;
    LoadResString(format, textId);
    const std::wstring name = m_context ? ToWide(m_context->GetItemName()) : std::wstring();
    // The name is inserted by hand and not by a format call, so a percent sign in a file name
    // stays plain text. Only the first mark is replaced, and a text without one is returned
    // unchanged.
    const size_t at = format.find(L"%s");
    return at == std::wstring::npos ? format : format.substr(0, at) + name + format.substr(at + 2);
}

uint32_t CHexEditorWindow::AskUser(UINT textId, uint32_t buttons, uint32_t icon)
{
    return g_ask(L"HEX Editor", ItemText(textId), buttons, icon);
}

LRESULT CHexEditorWindow::OnAskSave(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexEditorWindow::OnAskSave");
    // Yes drops the changes; No keeps the item, as Cancel does.
    const uint32_t answer = AskUser(IDS_HEX_LOSE_CHANGES_OPEN, kMbYes | kMbNo | kMbCancel, kIconQuestion);
    // Zero is the go-ahead that OpenElement and OpenContext test for; any other answer keeps the
    // item.
    return answer == kMbYes ? 0 : 1;
}

// True means that the caller may go on. No also returns true, with the changes still in the
// context; Cancel returns false.
bool CHexEditorWindow::AskSaveNow()
{
    if (!m_context || !m_context->IsModified())
        return true;
    const uint32_t answer = AskUser(IDS_HEX_SAVE_NOW, kMbYes | kMbNo | kMbCancel, kIconWarning);
    if (answer == kMbYes) {
        SaveChanges();
        // Yes alone is not enough: SaveChanges asks once more, and the program may be busy or a
        // write may fail. The caller may go on only if nothing modified remains.
        return !m_context || !m_context->IsModified();
    }
    return answer == kMbNo;
}

void CHexEditorWindow::SaveChanges()
{
    if (!m_context)
        return;
    if (AskUser(IDS_HEX_SAVE_SURE, kMbYes | kMbNo, kIconWarning) != kMbYes)
        return;
    // The outcomes are logged by priority: busy, then failed sectors, then success. The advice to
    // refresh is left out for a file's context.
    const HexSaveResult result = m_context->WriteModifiedBlocks();
    if (result.busy)
        GetAppLog().Write(kLogWarning, u"HEX Editor: the program is busy; nothing was saved");
    else if (result.failed)
        GetAppLog().Write(kLogError, u"HEX Editor: some sectors of '" + m_context->GetItemName() + u"' could not be written");
    else if (result.written && !dynamic_cast<CViewContextFile*>(m_context.get()))
        GetAppLog().Write(kLogWarning, u"'" + m_context->GetItemName() +
                                           u"' was changed on disk: refresh the application (F5) to see the changes");
    // Runs after every outcome, since the Save button must follow what is really left unsaved.
    FollowModified();
    m_hex.Invalidate();
}

void CHexEditorWindow::RevertAll()
{
    if (!m_context || !m_context->IsModified())
        return;
    if (AskUser(IDS_HEX_LOSE_CHANGES, kMbYes | kMbCancel, kIconWarning) != kMbYes)
        return;
    // The item's commands are greyed while the changes are being dropped, and come back once the
    // undo history has been attached afresh.
    EnableItemButtons(true);
    m_hex.GoToBlock(0);
    m_context->DiscardChanges();
    // Nothing is left to undo once the changes are gone.
    m_hex.GetEditing().Attach(m_context.get());
    EnableItemButtons(false);
    FollowModified();
    m_hex.Invalidate();
}

void CHexEditorWindow::ToggleReadOnly()
{
    if (m_context && m_hex.IsReadOnly() && !AskSaveNow())
        return;
    m_hex.SetReadOnly(!m_hex.IsReadOnly());
    m_hex.Invalidate();
}

// Brings the Save button and the status pane into line with the context. Code that writes, drops
// or reloads blocks calls it afterwards.
void CHexEditorWindow::FollowModified()
{
    const bool modified = m_context && m_context->IsModified();
    EnableButton(ID_HEX_SAVE, modified);
    m_status.SendMessage(WM_HEX_MODIFIED_STATE, 0, 0);
}

LRESULT CHexEditorWindow::OnModifiedChanged(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CHexEditorWindow::OnModifiedChanged");
    FollowModified();
    return 0;
}

void CHexEditorWindow::EnableButton(UINT command, bool enabled)
{
    if (m_toolBar.IsWindow())
        m_toolBar.SendMessage(TB_ENABLEBUTTON, command, MAKELPARAM(enabled ? TRUE : FALSE, 0));
}

// Asks the toolbar itself and keeps no copy of the state. A button that is not on the bar makes
// the message return a negative value, which counts as disabled.
bool CHexEditorWindow::IsButtonEnabled(UINT command)
{
    if (!m_toolBar.IsWindow())
        return false;
    TBBUTTONINFOW info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_STATE;
    if (m_toolBar.SendMessage(TB_GETBUTTONINFOW, command, reinterpret_cast<LPARAM>(&info)) < 0)
        return false;
    return (info.fsState & TBSTATE_ENABLED) != 0;
}

void CHexEditorWindow::EnableItemButtons(bool busy)
{
    // Open requires an item and no work in progress; because of the short circuit, the context is
    // used below only when there is one.
    const bool open = !busy && m_context;
    EnableButton(ID_HEX_SAVE, open && m_context->IsModified());
    EnableButton(ID_HEX_NAVIGATE_MENU, open);
    EnableButton(ID_HEX_EDIT_MENU, open);
    EnableButton(ID_HEX_OPEN_DISK, true);
    EnableButton(ID_HEX_PREFERENCES, true);
    EnableButton(ID_HEX_VIEW_MENU, true);
}

// ---- settings ----------------------------------------------------------------------

void CHexEditorWindow::LoadSettings()
{
    m_hex.SetHexOffsets(m_profile.GetBool(m_section, u"is_hex_address", false));
    // A stored size goes through SanitizeFontSize before use, with 12 when none is stored.
    m_hex.SetFontSize(hexsettings::SanitizeFontSize(m_profile.GetInt64(m_section, u"font_size", 12)));
    // Single-pane mode names the pane that stays: RIGHT leaves the hex side and hides the info
    // pane, and TOP in the next line hides the status pane.
    m_outer.SetSinglePaneMode(m_profile.GetBool(m_section, u"show_info", true) ? SPLIT_PANE_NONE : SPLIT_PANE_RIGHT);
    m_inner.SetSinglePaneMode(m_profile.GetBool(m_section, u"show_stat", true) ? SPLIT_PANE_NONE : SPLIT_PANE_TOP);
    if (m_inspector.m_hWnd)
        m_inspector.LoadShowFlags();
}

void CHexEditorWindow::SaveSettings()
{
    m_profile.WriteBool(m_section, u"is_hex_address", m_hex.IsHexOffsets());
    m_profile.WriteInt(m_section, u"font_size", hexsettings::SanitizeFontSize(m_hex.GetFontSize()));
    // A pane counts as shown when its splitter is not in single-pane mode, the reverse of what
    // LoadSettings sets.
    m_profile.WriteBool(m_section, u"show_info", m_outer.GetSinglePaneMode() == SPLIT_PANE_NONE);
    m_profile.WriteBool(m_section, u"show_stat", m_inner.GetSinglePaneMode() == SPLIT_PANE_NONE);
}

void CHexEditorWindow::SetFontSize(int size)
{
    m_hex.SetFontSize(size);
    SaveSettings();
}

// ---- commands ------------------------------------------------------------------------

void CHexEditorWindow::OpenDisk()
{
    // The question comes first, as the old item is closed before the dialog opens.
    if (!AskSaveNow() || !m_data)
        return;
    // The dialog object is made once and reused, so it is given the current data before each run.
    if (!m_openDisk)
        m_openDisk = std::make_unique<COpenDiskDlg>(m_data);
    m_openDisk->SetData(m_data);
    // From here the old item is gone: cancelling the dialog leaves the editor empty.
    CloseItem();
    if (m_openDisk->DoModal(m_hWnd) != IDOK)
        return;
    std::unique_ptr<CViewContext> context = m_openDisk->TakeContext();
    if (!context)
        return;
    navigate::BuildTree(*context);
    TakeContext(std::move(context), nullptr);
}

void CHexEditorWindow::JumpTo()
{
    if (!m_context)
        return;
    int64_t unit = 0;
    // The dialog's unit is used only after OK; on Cancel the view does not move.
    if (ShowGoToDialog(m_context.get(), unit) == IDOK)
        m_hex.GoToBlock(unit);
}

void CHexEditorWindow::Navigate(UINT command)
{
    if (!m_context)
        return;
    // The command id is looked up in the current item's tree each time, so an id that the tree
    // does not hold does nothing.
    const sNavigateEntry* entry = navigate::FindEntry(m_context->GetNavigateRoot(), command);
    if (!entry || entry->target < 0)
        return;
    // The view moves first, for all kinds of entries; the two editor kinds then open their editor
    // on the same sector.
    m_hex.GoToBlock(entry->target);
    if (entry->kind == navigate::kBootSectorEditor || entry->kind == navigate::kPartitionTableEditor)
        OpenTemplateEditor(entry->kind, entry->target);
}

void CHexEditorWindow::OpenTemplateEditor(uint32_t kind, int64_t sector)
{
    const bool table = kind == navigate::kPartitionTableEditor;
    // Tested before the save question, so the user is not asked for an editor that is not there.
    if (table ? !g_templateEditors.partitionTable : !g_templateEditors.bootSector)
        return;
    // The editors write the disk themselves: a changed block left cached
    // here would later write the old sector back over theirs.
    if (!AskSaveNow() || !m_context)
        return;
    const int result = table ? g_templateEditors.partitionTable(m_context.get(), sector)
                             : g_templateEditors.bootSector(m_context.get(), sector, true);
    // Only a result of 1 leads to a reload. The context is tested again because the item can be
    // closed while the editor is open.
    if (result != 1 || !m_context)
        return;
    // False means that the program was busy and the view may still show the old sectors, hence the
    // hint in the log.
    if (!m_context->ReloadUnmodified())
        GetAppLog().Write(kLogWarning, u"HEX Editor: the program is busy; refresh (F5) to see the saved sectors");
    FollowModified();
    m_hex.Invalidate();
}

void CHexEditorWindow::Copy(UINT command)
{
    if (m_context)
        CopyHexSelection(m_hWnd, *m_context, CopyKindOfCommand(command, m_hex.IsHexOffsets()));
}

void CHexEditorWindow::SaveSelectionToFile()
{
    if (!m_context)
        return;
    CFileDialog dialog(false, L".log", L"rawdat.bin", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, L"All Files\0*.*\0",
                       ::GetActiveWindow());
    dialog.SetTitle(L"Save File As");
    if (dialog.DoModal() != IDOK)
        return;
    try {
        m_context->SaveSelectionToFile(ToU16(dialog.GetPathName()));
    } catch (const generic_exception& e) {
        ShowErrorMessage(e, kMbOK);
    }
}

void CHexEditorWindow::PasteFromFile()
{
    // The read-only state is tested here as well as in the menu, since the command can arrive
    // without the menu.
    if (!m_context || m_hex.IsReadOnly())
        return;
    CFileDialog dialog(true, nullptr, L"rawdat.bin", OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, L"All Files\0*.*\0",
                       ::GetActiveWindow());
    dialog.SetTitle(L"Insert from File");
    if (dialog.DoModal() != IDOK)
        return;
    try {
        m_context->InsertFromFile(ToU16(dialog.GetPathName()));
    } catch (const generic_exception& e) {
        ShowErrorMessage(e, kMbOK);
    }
    // Redrawn after a failure too, when part of the file may already have been inserted.
    m_hex.Invalidate();
}

LRESULT CHexEditorWindow::OnCommand(WORD, WORD id, HWND, BOOL&)
{
    HandlerCheckpoint("CHexEditorWindow::OnCommand");
    // The lower bound is excluded and the upper one included; ids outside the editor's range are
    // ignored.
    if (id <= ID_HEX_COMMAND_FIRST || id > ID_HEX_NAVIGATE_LAST)
        return 0;
    // Navigate ids stand for entries of the item's tree and not for fixed commands, so they are
    // resolved there and not in the switch.
    if (id >= ID_HEX_NAVIGATE_FIRST) {
        Navigate(id);
        return 0;
    }
    switch (id) {
    case ID_HEX_DATA_INSPECTOR:
        m_inspector.SetShownFlag(!m_inspector.IsShownFlag());
        m_inspector.ShowWindow(m_inspector.IsShownFlag() ? SW_SHOWNOACTIVATE : SW_HIDE);
        break;
    case ID_HEX_HEX_OFFSETS:
        m_hex.SetHexOffsets(!m_hex.IsHexOffsets());
        m_hex.Invalidate();
        SaveSettings();
        break;
    case ID_HEX_ALLOW_EDIT:
        ToggleReadOnly();
        break;
    case ID_HEX_SAVE:
        SaveChanges();
        break;
    case ID_HEX_COPY_HEX:
    case ID_HEX_COPY_TEXT:
    case ID_HEX_COPY_SCREEN:
        Copy(id);
        break;
    case ID_HEX_SAVE_SELECTION:
        SaveSelectionToFile();
        break;
    case ID_HEX_PASTE_FROM_FILE:
        PasteFromFile();
        break;
    case ID_HEX_PASTE:
        // Menu states are set only when a menu opens, so the cases here test again what they need.
        if (m_context)
            m_hex.PasteFromClipboard();
        break;
    case ID_HEX_UNDO:
        if (m_hex.CanUndo())
            m_hex.Undo();
        break;
    case ID_HEX_REDO:
        if (m_hex.CanRedo())
            m_hex.Redo();
        break;
    case ID_HEX_JUMP_TO:
        JumpTo();
        break;
    case ID_HEX_REVERT_ALL:
        RevertAll();
        break;
    case ID_HEX_SELECT_SECTOR:
        if (m_context)
            m_hex.SelectCaretBlock();
        break;
    case ID_HEX_TEXT_LARGEST:
    case ID_HEX_TEXT_LARGER:
    case ID_HEX_TEXT_MEDIUM:
    case ID_HEX_TEXT_SMALLER:
    case ID_HEX_TEXT_SMALLEST:
        // The id serves as an index, so the five text-size ids must be consecutive and in the
        // order of kFontSizes.
        SetFontSize(hexsettings::kFontSizes[id - ID_HEX_TEXT_LARGEST]);
        break;
    case ID_HEX_SHOW_INFO_PANE:
        m_outer.SetSinglePaneMode(m_outer.GetSinglePaneMode() == SPLIT_PANE_NONE ? SPLIT_PANE_RIGHT : SPLIT_PANE_NONE);
        SaveSettings();
        break;
    case ID_HEX_SHOW_STATUS_PANE:
        m_inner.SetSinglePaneMode(m_inner.GetSinglePaneMode() == SPLIT_PANE_NONE ? SPLIT_PANE_TOP : SPLIT_PANE_NONE);
        SaveSettings();
        break;
    case ID_HEX_OPEN_DISK:
        OpenDisk();
        break;
    case ID_HEX_PREFERENCES:
        ShowPreferences(kPageHexEditor);
        // Read again, as the preferences may have changed the stored values that the view and
        // splitters show.
        LoadSettings();
        break;
    case ID_HEX_EDIT_MENU:
    case ID_HEX_VIEW_MENU:
    case ID_HEX_NAVIGATE_MENU:
        // Drop-down buttons: their menus open on TBN_DROPDOWN.
        break;
    // Ids of the range that have no case, such as ID_HEX_ABOUT, are left to the parent window.
    default:
        ::SendMessageW(GetParent(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        break;
    }
    return 0;
}

LRESULT CHexEditorWindow::OnPaneClose(WORD, WORD, HWND from, BOOL&)
{
    HandlerCheckpoint("CHexEditorWindow::OnPaneClose");
    // The sender's handle tells which pane was closed; only the info pane is hidden, and the new
    // state is saved at once.
    if (from == m_info.m_hWnd) {
        m_outer.SetSinglePaneMode(SPLIT_PANE_RIGHT);
        SaveSettings();
    }
    return 0;
}

// ---- menus ------------------------------------------------------------------------------

void CHexEditorWindow::SetEditStates(HMENU menu)
{
    const bool open = m_context != nullptr;
    const bool selection = open && m_context->GetSelectionLength() > 0;
    const bool writable = open && !m_hex.IsReadOnly();
    // Registering a format name again returns the same id, so this can be repeated for each menu.
    // Plain text or the editor's own binary format is enough for Paste.
    const bool clip = ::IsClipboardFormatAvailable(CF_TEXT) ||
                      ::IsClipboardFormatAvailable(::RegisterClipboardFormatW(L"HEX_EDIT_BIN"));
    SetEnabled(menu, ID_HEX_PASTE, writable && clip);
    SetEnabled(menu, ID_HEX_SELECT_SECTOR, open);
    SetEnabled(menu, ID_HEX_UNDO, open && m_hex.CanUndo());
    SetEnabled(menu, ID_HEX_REDO, open && m_hex.CanRedo());
    SetCheck(menu, ID_HEX_ALLOW_EDIT, !m_hex.IsReadOnly());
    // The side the caret is on decides: with a selection, exactly one of the hex and text copies
    // is available, while the screen copy works from either side.
    SetEnabled(menu, ID_HEX_COPY_HEX, selection && m_hex.IsCaretInHex());
    SetEnabled(menu, ID_HEX_COPY_TEXT, selection && !m_hex.IsCaretInHex());
    SetEnabled(menu, ID_HEX_COPY_SCREEN, selection);
    SetEnabled(menu, ID_HEX_SAVE_SELECTION, selection);
    SetEnabled(menu, ID_HEX_PASTE_FROM_FILE, writable);
    SetEnabled(menu, ID_HEX_REVERT_ALL, open && m_context->IsModified());
}

void CHexEditorWindow::SetViewStates(HMENU menu)
{
    SetCheck(menu, ID_HEX_DATA_INSPECTOR, m_inspector.IsShownFlag());
    SetCheck(menu, ID_HEX_SHOW_INFO_PANE, m_outer.GetSinglePaneMode() == SPLIT_PANE_NONE);
    SetCheck(menu, ID_HEX_SHOW_STATUS_PANE, m_inner.GetSinglePaneMode() == SPLIT_PANE_NONE);
    SetCheck(menu, ID_HEX_HEX_OFFSETS, m_hex.IsHexOffsets());
    // Checks the size in use; if the current size is not among the five, none is checked.
    for (int i = 0; i < 5; ++i)
        SetCheck(menu, kFontCommands[i], m_hex.GetFontSize() == hexsettings::kFontSizes[i]);
}

// Goes down the whole tree and gives the two template editor entries their images. Entries without
// a command are passed over, but their children are still visited.
void CHexEditorWindow::SetNavigateIcons(const sNavigateEntry& entry)
{
    // Places of the two navigate icons in the menu strip.
    constexpr size_t kTableIcon = 5, kBootIcon = 6;
    if (entry.command && entry.kind == navigate::kPartitionTableEditor)
        m_commandBar.SetCommandImage(entry.command, kTableIcon);
    else if (entry.command && entry.kind == navigate::kBootSectorEditor)
        m_commandBar.SetCommandImage(entry.command, kBootIcon);
    for (const sNavigateEntry& child : entry.children)
        SetNavigateIcons(child);
}

// Returns a new menu that the caller must take over, as OnToolbarDropDown does with a CMenu and
// OnControlContextMenu by attaching it as a submenu.
HMENU CHexEditorWindow::BuildNavigateMenu()
{
    if (m_context && !UseMaskedImageLists())
        SetNavigateIcons(m_context->GetNavigateRoot());
    // Both inserts below go to position 0, so the separator is put in first and "Jump to..." ends
    // up above it. Without an item only these two appear.
    HMENU menu = ::CreatePopupMenu();
    if (m_context)
        FillNavigateMenu(menu, m_context->GetNavigateRoot());
    ::InsertMenuW(menu, 0, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    ::InsertMenuW(menu, 0, MF_BYPOSITION | MF_STRING, ID_HEX_JUMP_TO, L"Jump to... \tCtrl+G");
    return menu;
}

void CHexEditorWindow::ShowMenuBelow(HMENU menu, const RECT& button)
{
    // The button's lower right corner goes with TPM_RIGHTALIGN, so the menu's right edge lines up
    // with the button. The rectangle is relative to the inner toolbar and is converted from there.
    POINT p{button.right, button.bottom};
    ::ClientToScreen(m_toolBar.Inner(), &p);
    // With TPM_RETURNCMD the choice is returned and not sent, so it is passed to OnCommand by
    // hand; 0 means that nothing was chosen.
    const UINT id = m_commandBar.TrackPopupMenu(menu, TPM_RIGHTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, p.x, p.y);
    if (id)
        SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

LRESULT CHexEditorWindow::OnToolbarDropDown(int, NMHDR* header, BOOL&)
{
    HandlerCheckpoint("CHexEditorWindow::OnToolbarDropDown");
    const auto* drop = reinterpret_cast<const NMTOOLBARW*>(header);
    RECT button = drop->rcButton;
    switch (drop->iItem) {
    case ID_HEX_EDIT_MENU: {
        CMenu menu;
        if (!menu.LoadMenu(IDR_HEX_EDIT_MENU))
            break;
        HMENU popup = menu.GetSubMenu(0);
        // The menu is loaded anew for each click, so its states have to be set each time before it
        // is shown.
        SetEditStates(popup);
        ShowMenuBelow(popup, button);
        break;
    }
    case ID_HEX_VIEW_MENU: {
        CMenu menu;
        if (!menu.LoadMenu(IDR_HEX_VIEW_MENU))
            break;
        HMENU popup = menu.GetSubMenu(0);
        SetViewStates(popup);
        ShowMenuBelow(popup, button);
        break;
    }
    case ID_HEX_NAVIGATE_MENU: {
        CMenu menu(BuildNavigateMenu());
        ShowMenuBelow(menu, button);
        break;
    }
    default:
        // For a button without a menu here, the toolbar is told that the drop-down was not
        // handled.
        return TBDDRET_NODEFAULT;
    }
    SaveSettings();
    return TBDDRET_DEFAULT;
}

LRESULT CHexEditorWindow::OnControlContextMenu(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CHexEditorWindow::OnControlContextMenu");
    // The menu comes from the sender and is extended in place; the two submenus attached below
    // become part of it and go when it is destroyed.
    HMENU menu = reinterpret_cast<HMENU>(wParam);
    if (!menu || !m_context)
        return 0;
    HMENU view = ::CreatePopupMenu();
    ::AppendMenuW(view, MF_STRING, ID_HEX_DATA_INSPECTOR, L"Data Inspector");
    ::AppendMenuW(view, MF_STRING, ID_HEX_SHOW_STATUS_PANE, L"Show Status Pane");
    ::AppendMenuW(view, MF_STRING, ID_HEX_SHOW_INFO_PANE, L"Show Info Pane");
    ::AppendMenuW(view, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(view, MF_STRING, ID_HEX_HEX_OFFSETS, L"Hexadecimal Offset");
    // Also tries commands that this short menu lacks, such as the text sizes; CheckMenuItem does
    // nothing for an id it cannot find.
    SetViewStates(view);
    // From the top: Open Disk, a separator, Navigate to..., View, a separator.
    ::InsertMenuW(menu, 0, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    ::InsertMenuW(menu, 0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(view), L"View");
    ::InsertMenuW(menu, 0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(BuildNavigateMenu()),
                  L"Navigate to...");
    ::InsertMenuW(menu, 0, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    ::InsertMenuW(menu, 0, MF_BYPOSITION | MF_STRING, ID_HEX_OPEN_DISK, L"Open Disk");
    // The casts to short keep the sign of the coordinates, which are negative on a monitor left of
    // or above the main one: 0xFFF6 is -10, not 65526.
    const UINT id = m_commandBar.TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD,
                                                static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
    if (id)
        SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0);
    return 0;
}
