/*
 * Keeps one filter record in step with a tool bar, a mask box and three show buttons, and runs it
 * on the node last selected. Selection messages end in SetNode, which loads the node's filter into
 * the controls and enables the bar. Commands and the Enter key change the record and end in
 * ApplyFilter, which broadcasts it, filters the node and asks the views to open it again. The node
 * is held as a pointer plus serial and looked up through GetNode before use, since it may vanish
 * between messages. Most methods test their child windows first, because they can run before the
 * tool bar exists.
 */
#include "ui/explorer/win32/FilterBar.h"

#include "app/CommandIds.h"
#include "nodes/Node.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeFolder.h"
#include "nodes/NodeKernel.h"
#include "ui/commands/ProcessingDlg.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/ShellUtilities.h"
#include "ui/explorer/ExplorerResource.h"

#include <commctrl.h>

#include <vector>

namespace {

constexpr int kImageSize = 16;
// The colour handed over with each bitmap as its transparent one.
constexpr COLORREF kMagenta = RGB(255, 0, 255);

struct sFilterButton {
    UINT command;
    UINT tipId; // string resource, 0: the text below
    const wchar_t* tip;
};

const sFilterButton kTips[] = {
    {ID_FILTER_APPLY, IDS_FILTER_APPLY_TIP, L""},
    {ID_FILTER_SHOW_ALL, IDS_FILTER_ALL_TIP, L""},
    {ID_FILTER_SHOW_EXISTING, 0, L"Show only existing Files and Folders"},
    {ID_FILTER_SHOW_DELETED, IDS_FILTER_DELETED_TIP, L""},
    {ID_FILTER_RESET, 0, L"Reset (Set Defaults) Filter"},
};

// A folder, or a drive-like node (a drive node then).
bool IsFolder(CNode* node) { return node->GetType() == nodetype::kFolder; }

// The type flag is tested before the cast, and the cast is tested too: a drive-like node of
// another class counts as not scanned.
bool IsScannedDrive(CNode* node)
{
    if (!(node->GetType() & nodetype::kDriveLike))
        return false;
    auto* drive = dynamic_cast<CNodeDrive*>(node);
    return drive && (drive->scanned || drive->IsRead());
}

} // namespace

// Destroying the window here lets OnDestroy run while the members still exist. OnDestroy clears
// m_inLoop, so the removal below acts only if the filter is still registered by then; a loop left
// with this pointer would call a dead object.
CFilterBar::~CFilterBar()
{
    if (IsWindow())
        DestroyWindow();
    if (m_inLoop)
        if (CMessageLoop* loop = g_Module.GetMessageLoop())
            loop->RemoveMessageFilter(this);
}

HWND CFilterBar::CreateFilterBar(HWND parent, const RECT& rect, uint32_t listenMask, uint32_t sendGroup)
{
    // Stored before the window is made: WM_CREATE arrives inside Create, and OnCreate already
    // registers with m_listenMask.
    m_listenMask = listenMask;
    m_sendGroup = sendGroup;
    return CWindowImpl<CFilterBar>::Create(parent, &rect, nullptr,
                                           WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
}

LRESULT CFilterBar::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CFilterBar::OnCreate");
    BuildToolBar();
    if (CMessageLoop* loop = g_Module.GetMessageLoop())
        m_inLoop = loop->AddMessageFilter(this) != FALSE;
    Enable(false);
    GetAppMessenger().AddListener(m_listenMask | kLifeGroups, m_hWnd);
    // Set after Enable, which overwrites the record's mask with the text of the box.
    m_filter = DefaultFileFilter();
    Layout();
    return 0;
}

// The children still exist during WM_DESTROY, so Forget can disable them. Clearing m_inLoop keeps
// the destructor from removing the filter twice, and handled is set to FALSE so that further
// processing of the message goes on.
LRESULT CFilterBar::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    if (m_inLoop)
        if (CMessageLoop* loop = g_Module.GetMessageLoop())
            loop->RemoveMessageFilter(this);
    m_inLoop = false;
    Forget();
    handled = FALSE;
    return 0;
}

void CFilterBar::BuildToolBar()
{
    // The three show buttons form one check group, bounded by the separators around them: pressing
    // one releases the others.
    const BYTE check = BTNS_CHECKGROUP | BTNS_AUTOSIZE;
    const BYTE button = BTNS_BUTTON | BTNS_AUTOSIZE;
    std::vector<TBBUTTON> buttons = {
        {I_IMAGENONE, static_cast<int>(kPlaceholderId), TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0},
        {0, ID_FILTER_APPLY, TBSTATE_ENABLED, button, {}, 0, 0},
        {0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0},
        {1, ID_FILTER_SHOW_ALL, TBSTATE_ENABLED, check, {}, 0, 0},
        {2, ID_FILTER_SHOW_EXISTING, TBSTATE_ENABLED, check, {}, 0, 0},
        {3, ID_FILTER_SHOW_DELETED, TBSTATE_ENABLED, check, {}, 0, 0},
        {0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0},
        {4, ID_FILTER_RESET, TBSTATE_ENABLED, button, {}, 0, 0},
        {0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0},
    };
    // The entries above leave iString at 0, which would name the first string of the tool bar; -1
    // gives the buttons no text.
    for (TBBUTTON& b : buttons)
        b.iString = -1;
    // No WS_CLIPCHILDREN: the "Filter by:" label is see-through, and every
    // repaint of the tool bar under it must reach it too (with the style, an
    // erase of the bar alone left the label blank).
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NODIVIDER |
                        CCS_NORESIZE | CCS_NOPARENTALIGN;
    if (!m_toolBar.CreateWithButtons(m_hWnd, style, kToolBarId, 0, 0, kImageSize, kImageSize, {}))
        return;
    // The plain branch makes no disabled list. The tool bar then gets just the normal one and
    // derives the greyed images from it.
    if (UseMaskedImageLists()) {
        m_images.CreateFromBitmap(IDB_FILTER_IMAGES_16, kImageSize, kMagenta, true);
        m_disabledImages.CreateFromBitmap(IDB_FILTER_IMAGES_DISABLED, kImageSize, kMagenta, true);
    } else {
        m_images.CreateFromBitmap(IDB_FILTER_IMAGES, kImageSize, kMagenta);
    }
    m_toolBar.SetImageList(m_images);
    if (m_disabledImages.Get())
        m_toolBar.SetDisabledImageList(m_disabledImages);
    m_toolBar.SendMessage(TB_ADDBUTTONSW, buttons.size(), reinterpret_cast<LPARAM>(buttons.data()));

    const RECT none{0, 0, 0, 0};
    const WPARAM guiFont = reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT));
    m_label.Create(m_toolBar, none, L"Filter by:", ::GetSysColor(COLOR_BTNTEXT), true);
    // Measured in the GUI font: drawn in it too, on one line.
    m_label.SendMessage(WM_SETFONT, guiFont, FALSE);
    m_edit.Create(L"EDIT", m_toolBar, &none, nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
                  WS_EX_CLIENTEDGE);
    m_edit.SendMessage(WM_SETFONT, guiFont, FALSE);
    // The filter takes no more than this; a box that showed more would
    // apply something else than it shows.
    m_edit.SendMessage(EM_LIMITTEXT, kMaskLimit, 0);
    m_info.Create(m_toolBar, none, L"", ::GetSysColor(COLOR_BTNTEXT), true);
    m_info.SendMessage(WM_SETFONT, guiFont, FALSE);
    m_info.SetFormat(DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    // Hidden until ShowInfo brings the first text.
    m_info.ShowWindow(SW_HIDE);
}

// Places the children by the width t of the label text. With t = 50 the label starts at 6, the
// mask box covers 62 to 162, the placeholder separator is 168 wide and the info label starts at
// 308. The placeholder reserves the room under label and box, so the first button begins 6 pixels
// after the box.
void CFilterBar::Layout()
{
    if (!m_toolBar.IsWindow())
        return;
    const int t = m_label.IsWindow() ? m_label.GetTextWidth() : 0;
    if (m_label.IsWindow())
        m_label.SetWindowPos(nullptr, 6, 0, t + 6, 24, SWP_NOZORDER | SWP_NOACTIVATE);
    if (m_edit.IsWindow())
        m_edit.SetWindowPos(nullptr, t + 12, 2, 100, 20, SWP_NOZORDER | SWP_NOACTIVATE);
    TBBUTTONINFOW info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_SIZE;
    info.cx = static_cast<WORD>(t + 118);
    m_toolBar.SendMessage(TB_SETBUTTONINFOW, kPlaceholderId, reinterpret_cast<LPARAM>(&info));
    if (m_info.IsWindow())
        m_info.SetWindowPos(nullptr, t + 258, 0, t + 518, 24, SWP_NOZORDER | SWP_NOACTIVATE);
    const CRect c = GetClientRect();
    m_toolBar.SetWindowPos(nullptr, 0, 0, c.Width(), c.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

// Just the tool bar follows the new size. Its children keep the places Layout gave them, which
// depend on the label text and not on the width of the bar.
LRESULT CFilterBar::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CFilterBar::OnSize");
    if (m_toolBar.IsWindow()) {
        const CRect c = GetClientRect();
        m_toolBar.SetWindowPos(nullptr, 0, 0, c.Width(), c.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return 0;
}

std::u16string CFilterBar::ReadMask() const
{
    if (!m_edit.IsWindow())
        return std::u16string();
    std::wstring text = m_edit.GetWindowText();
    // A text set from outside may pass the box's limit.
    if (text.size() > static_cast<size_t>(kMaskLimit))
        text.resize(kMaskLimit);
    // Both character types are 16 bits wide on Windows, so copying unit by unit loses nothing.
    return std::u16string(text.begin(), text.end());
}

// Reads the mask back from the box, because the apply button is enabled only with a non-empty
// mask. Disabling also releases the three show buttons; enabling presses none of them, which is
// left to SetFilter.
void CFilterBar::Enable(bool flag)
{
    if (!IsWindow())
        return;
    // A disabled parent already blocks input to its children, but they are drawn greyed only when
    // disabled themselves, hence the separate calls below.
    EnableWindow(flag);
    if (m_label.IsWindow())
        m_label.EnableWindow(flag);
    if (m_edit.IsWindow())
        m_edit.EnableWindow(flag);
    m_filter.mask = ReadMask();
    if (!m_toolBar.IsWindow())
        return;
    m_toolBar.SendMessage(TB_ENABLEBUTTON, ID_FILTER_APPLY, MAKELPARAM(flag && !m_filter.mask.empty(), 0));
    for (UINT id : {ID_FILTER_SHOW_ALL, ID_FILTER_SHOW_EXISTING, ID_FILTER_SHOW_DELETED, ID_FILTER_RESET})
        m_toolBar.SendMessage(TB_ENABLEBUTTON, id, MAKELPARAM(flag, 0));
    if (!flag)
        for (UINT id : {ID_FILTER_SHOW_ALL, ID_FILTER_SHOW_EXISTING, ID_FILTER_SHOW_DELETED})
            m_toolBar.SendMessage(TB_CHECKBUTTON, id, MAKELPARAM(FALSE, 0));
}

// Copies field by field and accepts the bar's own record, as ApplyFilter passes it. If both flags
// are set, deletedOnly decides which button is pressed.
void CFilterBar::SetFilter(const CFileFilter& filter)
{
    m_filter.mask = filter.mask.size() > static_cast<size_t>(kMaskLimit) ? filter.mask.substr(0, kMaskLimit)
                                                                          : filter.mask;
    m_filter.deletedOnly = filter.deletedOnly;
    m_filter.existingOnly = filter.existingOnly;
    m_filter.recursive = filter.recursive;
    // Keeps the low 32 bits, read as unsigned: 4294967301 becomes 5 and -1 becomes 4294967295.
    m_filter.foundCount = static_cast<int64_t>(static_cast<uint32_t>(filter.foundCount));
    const UINT pressed = m_filter.deletedOnly    ? ID_FILTER_SHOW_DELETED
                         : m_filter.existingOnly ? ID_FILTER_SHOW_EXISTING
                                                 : ID_FILTER_SHOW_ALL;
    if (m_toolBar.IsWindow())
        m_toolBar.SendMessage(TB_CHECKBUTTON, pressed, MAKELPARAM(TRUE, 0));
    if (m_edit.IsWindow()) {
        const std::wstring text(m_filter.mask.begin(), m_filter.mask.end());
        m_edit.SetWindowText(text.c_str());
    }
}

// The pointer alone proves nothing, since a new node may reuse the address of a freed one. The
// serial must still lead to the same pointer, and the kept node is not dereferenced to find out.
CNode* CFilterBar::GetNode() const
{
    return m_node && livenodes::Find(m_serial) == m_node ? m_node : nullptr;
}

void CFilterBar::Forget()
{
    m_node = nullptr;
    m_serial = 0;
    Enable(false);
}

// The node must be alive on entry, as its type is read at once.
void CFilterBar::SetNode(CNode* node)
{
    if (!node) {
        Forget();
        return;
    }
    const bool folder = IsFolder(node);
    const bool drive = (node->GetType() & nodetype::kDriveLike) != 0;
    if (!folder && !drive) {
        Forget();
        return;
    }
    m_node = node;
    m_serial = node->GetSerial();
    if (folder || IsScannedDrive(node)) {
        // Before Enable, which judges the apply button by the text SetFilter has just put in the
        // box.
        SetFilter(node->GetFilter());
        Enable(true);
    } else {
        Enable(false);
    }
}

// Climbs from the kept node towards the root. With folder F in root folder R of drive D, the walk
// goes F, R, then D through GetDriveNode, so Covers(D) is true while F is kept. With D kept,
// Covers(F) is false. The depth limit ends a walk through parents that form a loop, and a folder
// naming itself as its drive ends it too.
bool CFilterBar::Covers(CNode* node) const
{
    CNode* n = GetNode();
    for (int depth = 0; n && depth < 100000; ++depth) {
        if (n == node)
            return true;
        CNode* up = n->GetParent();
        // A drive's root folder has no parent: the drive stands above it.
        if (!up)
            if (auto* folder = dynamic_cast<CNodeFolder*>(n))
                up = folder->GetDriveNode() != n ? folder->GetDriveNode() : nullptr;
        n = up;
    }
    return false;
}

// Runs the record as it stands; callers update the fields first. While m_filtering is set a
// further call returns early, so a command arriving during a run cannot start another.
void CFilterBar::ApplyFilter()
{
    // Nothing runs on a node that went or from a bar that is off.
    CNode* node = GetNode();
    if (m_node && !node)
        Forget();
    if (!IsWindow() || !IsWindowEnabled() || m_filtering)
        return;
    m_filter.foundCount = 0;
    if (m_target)
        ::SendMessageW(m_target, WM_APP_APPLY_FILTER, reinterpret_cast<WPARAM>(&m_filter), 0);
    else
        GetAppMessenger().Send(WM_APP_APPLY_FILTER, m_sendGroup, reinterpret_cast<WPARAM>(&m_filter), 0);
    // Looked up again: a listener reached by the broadcast may have made the bar let go of the
    // node.
    node = GetNode();
    if (node) {
        m_filtering = true;
        try {
            CProcessingDlg dialog;
            dialog.RunNodeFilter(node, &m_filter);
        } catch (...) {
            // Without this reset a failed run would block every later one.
            m_filtering = false;
            throw;
        }
        m_filtering = false;
        // The run may have replaced the node (a reset while it ran).
        if ((node = GetNode()) != nullptr)
            GetAppMessenger().Send(WM_APP_NODE_OPEN, kGroupNodeViews, reinterpret_cast<WPARAM>(node), 0);
    }
    // Brings the controls in line with the record. After a reset this is what replaces the old
    // text in the box.
    SetFilter(m_filter);
}

void CFilterBar::ShowInfo(const std::wstring& text)
{
    if (!m_info.IsWindow())
        return;
    m_info.SetText(text);
    m_info.ShowWindow(SW_SHOW);
}

bool CFilterBar::IsButtonEnabled(UINT command) const
{
    return m_toolBar.IsWindow() && m_toolBar.SendMessage(TB_ISBUTTONENABLED, command) != 0;
}

bool CFilterBar::IsButtonChecked(UINT command) const
{
    return m_toolBar.IsWindow() && m_toolBar.SendMessage(TB_ISBUTTONCHECKED, command) != 0;
}

// Takes Enter in the mask box, for which a single-line edit sends no command. It uses the mask
// that EN_CHANGE keeps current, and works with an empty mask too, while the apply button is
// disabled then.
BOOL CFilterBar::PreTranslateMessage(MSG* msg)
{
    if (!msg || msg->message != WM_KEYDOWN || msg->wParam != VK_RETURN || !m_edit.IsWindow() ||
        msg->hwnd != m_edit.m_hWnd)
        return FALSE;
    // Called from the message loop: a failure is reported here, and the
    // key is consumed all the same.
    return framework::GuardedCall(
        [&] {
            HandlerCheckpoint("CFilterBar::PreTranslateMessage");
            ApplyFilter();
            return TRUE;
        },
        TRUE);
}

// Messages from the box are recognised by its handle, before the command ids are looked at. The
// show buttons keep deletedOnly and existingOnly from being set together.
LRESULT CFilterBar::OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    HandlerCheckpoint("CFilterBar::OnCommand");
    const UINT id = LOWORD(wParam);
    if (m_edit.IsWindow() && reinterpret_cast<HWND>(lParam) == m_edit.m_hWnd) {
        if (HIWORD(wParam) == EN_CHANGE) {
            m_filter.mask = ReadMask();
            if (m_toolBar.IsWindow())
                m_toolBar.SendMessage(TB_ENABLEBUTTON, ID_FILTER_APPLY,
                                      MAKELPARAM(IsWindowEnabled() && !m_filter.mask.empty(), 0));
        }
        return 0;
    }
    switch (id) {
    case ID_FILTER_APPLY:
        m_filter.mask = ReadMask();
        break;
    case ID_FILTER_SHOW_ALL:
        m_filter.deletedOnly = false;
        m_filter.existingOnly = false;
        break;
    case ID_FILTER_SHOW_DELETED:
        m_filter.deletedOnly = true;
        m_filter.existingOnly = false;
        break;
    case ID_FILTER_SHOW_EXISTING:
        m_filter.existingOnly = true;
        // Showing existing files drops the mask, unlike the other two show buttons: with "*.txt"
        // in the box, show deleted still filters by it.
        m_filter.deletedOnly = false;
        if (m_edit.IsWindow())
            m_edit.SetWindowText(L"");
        m_filter.mask.clear();
        break;
    case ID_FILTER_RESET:
        m_filter = DefaultFileFilter();
        break;
    default:
        handled = FALSE;
        return 0;
    }
    ApplyFilter();
    return 0;
}

LRESULT CFilterBar::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (!header || header->code != TTN_GETDISPINFOW) {
        handled = FALSE;
        return 0;
    }
    HandlerCheckpoint("CFilterBar::OnNotify");
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
    for (const sFilterButton& b : kTips)
        if (b.command == header->idFrom) {
            // The tooltip gets a pointer to this text, so it must outlive the call. It is shared
            // and holds the last tip asked for.
            static std::wstring text;
            text = b.tip;
            if (b.tipId)
                LoadResString(text, b.tipId);
            info->lpszText = const_cast<wchar_t*>(text.c_str());
            info->hinst = nullptr;
        }
    return 0;
}

LRESULT CFilterBar::OnNodeSelected(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CFilterBar::OnNodeSelected");
    SetNode(reinterpret_cast<CNode*>(wParam));
    return 0;
}

// A non-zero wParam disables the bar but keeps the node; zero changes nothing.
LRESULT CFilterBar::OnNodesSelected(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CFilterBar::OnNodesSelected");
    if (wParam)
        Enable(false);
    return 0;
}

// A zero wParam means the data are gone, and the node with them.
LRESULT CFilterBar::OnDataChanged(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CFilterBar::OnDataChanged");
    if (!wParam)
        Forget();
    return 0;
}

// Lets go when the kept node is already dead, or is the given one or lies below it. Covers merely
// compares the given pointer and does not read through it.
LRESULT CFilterBar::OnNodeReset(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CFilterBar::OnNodeReset");
    auto* node = reinterpret_cast<CNode*>(wParam);
    if (m_node && (!GetNode() || (node && Covers(node))))
        Forget();
    return 0;
}
