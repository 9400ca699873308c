/*
 * Keeps the run's log and shows it in a virtual list, which stores no rows and asks for each cell
 * as it paints. Entries may arrive on any thread; they only cause a posted message, and the list
 * is touched when the window handles it. The log works before the window exists and catches up
 * when it is created. The view flags come from the "log" settings section, and menu commands write
 * their changes back there.
 */
#include "ui/shell/AppLogWindow.h"

#include "app/ErrorMessages.h"
#include "app/MessageButtons.h"
#include "app/Resource.h"
#include "framework/FileDialog.h"
#include "framework/Menu.h"
#include "ui/controls/AppMessenger.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/ShellUtilities.h"
#include "ui/controls/WideString.h"
#include "ui/shell/CompletionNotice.h"

#include <ctime>

namespace {

struct sLogColumn {
    const wchar_t* header;
    int width;
};
// The position is the subitem number FillDispInfo switches on: 0 has no text, 1 is the time, 2 the
// description. OnSize stretches column 2.
const sLogColumn kColumns[] = {{L" ", 24}, {L"Time", 140}, {L"Description", 1000}};

constexpr COLORREF kImageMask = RGB(255, 0, 255);
constexpr uint32_t kLogWindowGroups = 0x12;
constexpr DWORD kHelpTopic = 3001;
constexpr DWORD kContextHelpId = 2001;

// The image of a level; -1 for none.
int ImageOfLevel(int32_t level)
{
    switch (level) {
    case kLogDebug:
        return 0;
    case kLogError:
        return 1;
    case kLogWarning:
        return 3;
    case kLogQuestion:
        return 2;
    case kLogSuccess:
        return 6;
    // Levels without a case, kLogContinuation among them, show no image.
    default:
        return -1;
    }
}

std::wstring LoadText(UINT id, const wchar_t* fallback)
{
    std::wstring text;
    LoadResString(text, id);
    // The fallback keeps titles and menu items readable when the resource gives no text.
    return text.empty() ? fallback : text;
}

} // namespace

CAppLogWindow::CAppLogWindow(std::u16string filePath) : CApplicationLog(std::move(filePath)) {}

CAppLogWindow::~CAppLogWindow()
{
    // Cleared before the window goes, so that a line logged meanwhile on another thread finds no
    // target to post to.
    m_postTarget.store(nullptr);
    if (IsWindow())
        DestroyWindow();
}

HWND CAppLogWindow::CreateLogWindow(HWND parent)
{
    return Create(parent, nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
}

size_t CAppLogWindow::GetShownCount() const
{
    // The cache is asked for the count without service entries when they are hidden; FillDispInfo
    // passes the same flag, so row numbers and count agree.
    return const_cast<CAppLogWindow*>(this)->GetCache().GetCount(!m_showService);
}

void CAppLogWindow::OnEntriesAdded()
{
    // Any thread, possibly holding the log's or the kernel's lock: only post.
    HWND target = m_postTarget.load();
    // Only the caller that turns the flag from false to true posts: 500 lines logged before the
    // window gets to the message cost one refresh. The target is tested first, as a flag set
    // without a window would have no message to clear it.
    if (!target || m_refreshPosted.exchange(true))
        return;
    // A failed post must give the flag back, or no later entry would post again.
    if (!::PostMessageW(target, kMsgRefresh, 0, 0))
        m_refreshPosted.store(false);
}

void CAppLogWindow::RefreshCount()
{
    if (m_list.IsWindow())
        m_list.SetItemCountEx(static_cast<int>(GetShownCount()), LVSICF_NOSCROLL);
    // After a switch of views the same row number can stand for another entry, so the visible rows
    // are painted anew.
    if (m_list.IsWindow())
        m_list.Invalidate(FALSE);
}

LRESULT CAppLogWindow::OnRefresh(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("LogOnRefresh");
    // Cleared before the count is read: an entry added from here on posts again. Cleared
    // afterwards, one arriving in between could stay unseen until the next.
    m_refreshPosted.store(false);
    RefreshCount();
    return 0;
}

LRESULT CAppLogWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    SetWindowText(LoadText(IDS_LOG_WINDOW_TITLE, L"Application Log").c_str());
    // LVS_OWNERDATA makes the list ask OnGetDispInfo for its cells. With LVS_SHAREIMAGELISTS it
    // does not destroy the image list, so OnDestroy does.
    m_list.Create(m_hWnd, nullptr,
                  WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | LVS_REPORT | LVS_SINGLESEL | LVS_OWNERDATA |
                      LVS_NOSORTHEADER | LVS_SHAREIMAGELISTS,
                  WS_EX_CLIENTEDGE, kListId);
    if (!m_list.IsWindow())
        return -1;
    m_list.SetExtendedListViewStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    m_list.SendMessage(LVM_SETCALLBACKMASK, LVIS_STATEIMAGEMASK);
    if (m_images.CreateFromBitmap(IDB_LOG_LEVELS, 16, kImageMask, UseMaskedImageLists()))
        m_list.SetImageList(m_images, LVSIL_SMALL);
    m_monoPainter = std::make_unique<CTextPainter>(L"Lucida Console", 11, ::GetSysColor(COLOR_BTNTEXT),
                                                   ::GetSysColor(COLOR_BTNFACE));
    m_listFont = m_list.GetFont();
    for (int i = 0; i < 3; ++i)
        m_list.InsertColumn(i, kColumns[i].header, kColumns[i].width);
    SetWindowSmallIcon(m_hWnd, IDI_LOG_WINDOW);
    ::SetWindowContextHelpId(m_hWnd, kContextHelpId);
    GetAppMessenger().AddListener(kLogWindowGroups, m_hWnd);
    // The frame broadcast its settings before this window existed: take them now.
    m_settings = CSection(&GetSettings(), u"log");
    ReadSettings();
    // Set once the list and settings are ready, and before the count is taken: an entry logged
    // earlier is in that count, a later one posts its own refresh.
    m_postTarget.store(m_hWnd);
    RefreshCount();
    return 0;
}

void CAppLogWindow::ReadSettings()
{
    // Each flag defaults to on. The count is not updated here although m_showService can change
    // it; callers follow with RefreshCount.
    SetWriteToFile(m_settings.GetBool(u"write", true));
    m_showService = m_settings.GetBool(u"debug", true);
    m_monoFont = m_settings.GetBool(u"mono", true);
    ApplyFont();
}

void CAppLogWindow::ApplyFont()
{
    if (!m_list.IsWindow())
        return;
    HFONT font = m_monoFont && m_monoPainter ? m_monoPainter->GetFont()
                                             : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    m_list.SetFont(font);
}

LRESULT CAppLogWindow::OnSize(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("LogOnSize");
    if (m_list.IsWindow()) {
        m_list.SetWindowPos(nullptr, 0, 0, LOWORD(lParam), HIWORD(lParam), SWP_NOZORDER | SWP_NOACTIVATE);
        // For the last column this style fills the width left over: about 836 of 1000 pixels
        // beside the initial 24 and 140.
        m_list.SetColumnWidth(2, LVSCW_AUTOSIZE_USEHEADER);
    }
    return 0;
}

LRESULT CAppLogWindow::OnClose(UINT, WPARAM, LPARAM, BOOL& handled)
{
    HandlerCheckpoint("LogOnClose");
    m_shown = false;
    // Stored only on a close; OnDestroy does not write it, so a window destroyed without WM_CLOSE
    // leaves the stored value as it was.
    m_settings.WriteBool(u"show", false);
    handled = FALSE;
    return 0;
}

LRESULT CAppLogWindow::OnShowWindow(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    HandlerCheckpoint("LogOnShowWindow");
    if (wParam)
        GetAppMessenger().Send(WM_APP_DYNAMIC_HELP, kGroupHelp, 0, kHelpTopic);
    else
        GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupNodeViews, 0, reinterpret_cast<LPARAM>(m_hWnd));
    handled = FALSE;
    return 0;
}

LRESULT CAppLogWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    m_postTarget.store(nullptr);
    GetAppMessenger().RemoveListener(m_hWnd);
    m_images.Destroy();
    handled = FALSE;
    return 0;
}

LRESULT CAppLogWindow::OnSettingsChanged(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("LogOnSettingsChanged");
    auto* profile = reinterpret_cast<CProfile*>(wParam);
    m_settings = CSection(profile, u"log");
    // Without a profile nothing is read, and the flags keep their last values.
    if (profile) {
        ReadSettings();
        RefreshCount();
    }
    return 0;
}

void CAppLogWindow::FillDispInfo(NMLVDISPINFOW& info)
{
    HandlerCheckpoint("LogOnGetDispInfo");
    LVITEMW& item = info.item;
    size_t n = GetShownCount();
    // The list asks by the count it was last given, while the log may have been cleared since; a
    // row beyond the present count stays blank.
    if (item.iItem < 0 || static_cast<size_t>(item.iItem) >= n)
        return;
    // The rows follow the view in use; a switch of views starts the order over.
    if (m_orderShowsService != m_showService) {
        m_rowOrder.Reset();
        m_orderShowsService = m_showService;
    }
    const bool nonDebug = !m_showService;
    // The row order is told which positions begin an entry: a continuation line does not, nor does
    // a position that has no entry.
    const size_t position = m_rowOrder.PositionOfRow(static_cast<size_t>(item.iItem), n, [&](size_t p) {
        const CLogEntry* line = GetCache().GetEntry(p, nonDebug);
        return line && line->level != kLogContinuation;
    });
    const CLogEntry* e = GetCache().GetEntry(position, nonDebug);
    if (!e)
        return;
    if (item.mask & LVIF_TEXT) {
        switch (item.iSubItem) {
        case 1:
            if (e->time == 0)
                return;
            m_cellText = ToWide(FormatTime(e->time, "%H:%M, %B %d"));
            break;
        case 2:
            // Cut before the conversion, so a huge entry costs no more than kCellLimit characters.
            m_cellText = ToWide(e->text.size() > kCellLimit ? e->text.substr(0, kCellLimit) : e->text);
            break;
        default:
            m_cellText.clear();
            break;
        }
        if (item.pszText && item.cchTextMax > 0) {
            // One place is kept for the terminator, which copy does not write: with cchTextMax
            // 260, a text of 300 gives 259 characters and the null at index 259.
            size_t room = static_cast<size_t>(item.cchTextMax) - 1;
            size_t len = m_cellText.size() < room ? m_cellText.size() : room;
            m_cellText.copy(item.pszText, len);
            item.pszText[len] = L'\0';
        }
    }
    if (item.mask & LVIF_IMAGE)
        item.iImage = ImageOfLevel(e->level);
}

LRESULT CAppLogWindow::OnGetDispInfo(int, LPNMHDR header, BOOL&)
{
    // The control calls in while it paints, so no exception may pass through its frames.
    try {
        FillDispInfo(*reinterpret_cast<NMLVDISPINFOW*>(header));
    } catch (...) {
        ShowErrorMessage(generic_exception(u"Unknown exception in 'LogViewList:OnGetDispInfo'", kExTrace), kMbOK);
    }
    return 0;
}

LRESULT CAppLogWindow::OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("LogOnContextMenu");
    if (lParam == -1)
        return 0; // not from the keyboard
    CMenu menu;
    if (!menu.CreatePopupMenu())
        return 0;
    InsertCheckMenuItemFirst(menu, ID_LOG_MONO_FONT, L"Use Mono-spaced font", m_monoFont);
    InsertMenuItemFirst(menu, 0, L"");
    InsertMenuItemFirst(menu, ID_SAVE_LOG_AS, LoadText(IDS_LOG_SAVE_AS, L"Save Log &As..."));
    InsertMenuItemFirst(menu, 0, L"");
    InsertMenuItemFirst(menu, ID_CLEAR_LOG, LoadText(IDS_LOG_CLEAR, L"&Clear Log"));
    InsertCheckMenuItemFirst(menu, ID_LOG_ENABLE_WRITING, LoadText(IDS_LOG_ENABLE_WRITING, L"Enable writing &Log"),
                             GetWriteToFile());
    InsertCheckMenuItemFirst(menu, ID_LOG_SHOW_SERVICE, LoadText(IDS_LOG_SHOW_SERVICE, L"Show S&ervice events"),
                             m_showService);
    // Signed, as a monitor left of the primary one has negative coordinates: 0xFFF6 must mean -10,
    // not 65526.
    sPopupMenu request{menu, m_hWnd, 0, static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
    HWND owner = GetTopLevelParent();
    // Sent, not posted: the request and the menu are locals and must last until the owner has
    // finished with them.
    if (owner && owner != m_hWnd)
        ::SendMessageW(owner, WM_APP_POPUP_MENU, reinterpret_cast<WPARAM>(&request), 0);
    return 0;
}

LRESULT CAppLogWindow::OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    HandlerCheckpoint("LogOnCommand");
    // A menu choice has the high word 0 and an accelerator 1, both with a zero lParam.
    if (lParam != 0 || HIWORD(wParam) > 1) {
        handled = FALSE; // notifications from controls
        return 0;
    }
    switch (LOWORD(wParam)) {
    case ID_SAVE_LOG_AS:
        SaveLogAs();
        break;
    case ID_CLEAR_LOG:
        // The list is emptied before the cache, so that it does not ask for rows that have gone.
        if (m_list.IsWindow())
            m_list.SetItemCountEx(0);
        GetCache().Clear();
        break;
    case ID_LOG_SHOW_SERVICE:
        // The row order is not reset here; FillDispInfo does that when it next sees the flag
        // changed.
        m_showService = !m_showService;
        m_settings.WriteBool(u"debug", m_showService);
        break;
    case ID_LOG_MONO_FONT:
        m_monoFont = !m_monoFont;
        ApplyFont();
        m_settings.WriteBool(u"mono", m_monoFont);
        break;
    case ID_LOG_ENABLE_WRITING:
        SetWriteToFile(!GetWriteToFile());
        m_settings.WriteBool(u"write", GetWriteToFile());
        break;
    default:
        handled = FALSE;
        return 0;
    }
    // Reached after each command handled above; an unknown one has already returned.
    RefreshCount();
    return 0;
}

std::wstring CAppLogWindow::ProposedFileName()
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_s(&tm, &now);
    wchar_t buf[64];
    // The time is UTC, the month counts from 0 and nothing is padded: 5 March, 09:07 gives
    // "log3597.log".
    swprintf(buf, 64, L"log%d%d%d%d%ls", tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, L".log");
    return buf;
}

void CAppLogWindow::SaveLogAs()
{
    std::wstring name = ProposedFileName();
    CFileDialog dialog(false, L"log", name.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       L"Application Log File(*.log)|*.log||", ::GetActiveWindow());
    dialog.SetTitle(L"Save Application Log File");
    if (dialog.DoModal() != IDOK)
        return;
    try {
        SaveAs(ToU16(dialog.GetPathName()), false);
        // Reached only when SaveAs has not thrown; a generic_exception shows its error instead.
        ShowCompletionNotice(L"Application log has been saved successfully.", L"msg_log_save");
    } catch (const generic_exception& e) {
        ShowErrorMessage(e, kMbOK);
    }
}

CAppLogWindow& GetAppLogWindow()
{
    // Built on the first call and kept until the process exits, so wWinMain can install it as the
    // log before any window exists.
    static CAppLogWindow log;
    return log;
}
