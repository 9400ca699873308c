/*
 * Hosts view windows as tabs beside a help pane and manages the lifetime of the search result
 * views it opens. A finished search arrives as a message, gets a free command id and becomes a
 * view with a tab in m_tabs and an owner in m_views. The two lists are kept in step by hand,
 * because AddView also takes windows owned elsewhere. When a tab goes, a parent notification posts
 * one clean-up message, and ReapViews then destroys the owned views left without a tab. A
 * container found empty by a clean-up or a data change reports to its parent.
 */
#include "ui/explorer/win32/SDIContainer.h"

#include "app/Profile.h"
#include "app/SystemMode.h"
#include "nodes/SearchContext.h"
#include "ui/commands/SearchCommand.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/ShellUtilities.h"
#include "ui/explorer/ExplorerResource.h"
#include "ui/explorer/win32/HelpFile.h"
#include "ui/explorer/win32/SearchResWindow.h"

#include <algorithm>

namespace {

constexpr COLORREF kMagenta = RGB(255, 0, 255);

bool HelpFileBesideProgram()
{
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A return equal to the buffer size means the path was cut off, so it counts as no help file.
    if (n == 0 || n >= MAX_PATH)
        return false;
    std::wstring file(path, n);
    const size_t slash = file.find_last_of(L"\\/");
    // The slash is kept: C:\App\Tool.exe gives C:\App\Revenna.chm.
    file = (slash == std::wstring::npos ? std::wstring() : file.substr(0, slash + 1)) + L"Revenna.chm";
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    // A folder of that name does not count as the file.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The "How to..." pane has something to show.
bool HelpCanShow() { return !IsWinPEMode() && HelpFileBesideProgram(); }

} // namespace

CSDIContainer::CSDIContainer() = default;

CSDIContainer::~CSDIContainer()
{
    // The window goes while the members are whole, as OnDestroy uses the splitter, the tabs and
    // the view list.
    if (IsWindow())
        DestroyWindow();
    DestroyViews();
}

HWND CSDIContainer::Create(HWND parent, CSearchOptions* options)
{
    m_options = options;
    const RECT none{0, 0, 0, 0};
    return CWindowImpl<CSDIContainer>::Create(parent, &none, nullptr,
                                               WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
}

LRESULT CSDIContainer::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSDIContainer::OnCreate");
    const CRect none(0, 0, 0, 0);
    // Returning -1 from WM_CREATE makes the creation fail, so Create gives null when a needed
    // child is missing.
    if (!m_splitter.Create(m_hWnd, &none, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN))
        return -1;
    m_splitter.SetSplitterExtendedStyle(SPLIT_NONINTERACTIVE | SPLIT_RIGHTALIGNED);
    m_splitter.SetBarWidth(3);
    m_splitter.SetMinPaneSize(250);

    if (!m_tabs.Create(m_splitter, none, true))
        return -1;
    const bool masked = UseMaskedImageLists();
    if (m_tabImages.CreateFromBitmap(masked ? IDB_DOCUMENT_TABS_16 : IDB_DOCUMENT_TABS, 16, kMagenta, masked))
        m_tabs.SendMessage(TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(m_tabImages.Get()));

    m_helpPane.Create(m_splitter, L"How to...");
    // The dynamic help window's place in the pane.
    const CRect place(10, 10, 300, 300);
    if (!m_helpWindow.Create(m_helpPane, place))
        return -1;
    m_helpPane.SetClient(m_helpWindow);

    m_splitter.SetSplitterPanes(m_tabs, m_helpPane);
    // Joined once the child windows exist, as the handlers for these messages work on them.
    GetAppMessenger().AddListener(kGroups, m_hWnd);
    // The "How to..." pane shows at start as Preferences say, when there is
    // a help file to show in it.
    if (HelpCanShow() && GetSettings().GetBool(u"general", u"show_help", true))
        m_splitter.SetSinglePaneMode(SPLIT_PANE_NONE);
    else
        ShowTabsOnly();
    return 0;
}

void CSDIContainer::ShowTabsOnly()
{
    if (m_splitter.IsWindow())
        m_splitter.SetSinglePaneMode(SPLIT_PANE_LEFT);
}

LRESULT CSDIContainer::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSDIContainer::OnSize");
    if (!m_splitter.IsWindow())
        return 0;
    const CRect c = GetClientRect();
    m_splitter.SetWindowPos(nullptr, 0, 0, c.Width(), c.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    // The bar is placed once, at the first nonzero width: 1000 gives 1000 - 274 = 726, while a
    // width of 0 would give -274. Later sizes no longer set it here, so a bar the user moved is
    // not put back.
    if (!m_barPlaced && c.Width() > 0) {
        m_splitter.SetSplitterPos(c.Width() - kBarFromRight);
        m_barPlaced = true;
    }
    return 0;
}

LRESULT CSDIContainer::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    HandlerCheckpoint("CSDIContainer::OnDestroy");
    // Without a help file the pane never showed: the user's choice stays.
    if (HelpCanShow()) {
        // WM_DESTROY reaches a parent before its children are destroyed, so the splitter can still
        // tell whether both panes show.
        const bool both = m_splitter.IsWindow() && m_splitter.GetSinglePaneMode() == SPLIT_PANE_NONE;
        CSection(&GetSettings(), u"general").WriteInt(u"show_help", both ? 1 : 0);
    }
    // The tabs are emptied first, so that none refers to a view destroyed below.
    if (m_tabs.IsWindow())
        m_tabs.RemoveAllViews();
    DestroyViews();
    handled = FALSE;
    return 0;
}

void CSDIContainer::DestroyViews()
{
    // Taken out of the list first: a view going may announce itself here.
    std::vector<std::unique_ptr<CWindowImplBase>> views;
    views.swap(m_views);
    // The loop only destroys windows; the objects are freed when the local list goes out of scope,
    // after the last window.
    for (auto& view : views)
        if (view->IsWindow())
            view->DestroyWindow();
}

bool CSDIContainer::AddView(HWND window, int image, uint32_t command)
{
    if (!IsWindow() || !m_tabs.IsWindow() || !::IsWindow(window))
        return false;
    // A window that already has a tab counts as added, and the image and command passed with it
    // are ignored.
    if (m_tabs.FindView(window) < 0 && !m_tabs.InsertView(window, image, command))
        return false;
    // Puts the tab strip back, which OnParentNotify takes out of the splitter when no tab is left.
    m_splitter.SetSplitterPanes(m_tabs, m_helpPane);
    return true;
}

bool CSDIContainer::RemoveView(int index)
{
    // Only the tab goes here; an owned view stays in m_views until a later clean-up.
    return IsWindow() && m_tabs.IsWindow() && m_tabs.RemoveViewAt(index);
}

bool CSDIContainer::RemoveViewWindow(HWND window)
{
    return IsWindow() && m_tabs.IsWindow() && m_tabs.RemoveView(window);
}

void CSDIContainer::RemoveAllViews()
{
    if (IsWindow() && m_tabs.IsWindow())
        m_tabs.RemoveAllViews();
}

int CSDIContainer::GetViewCount() const
{
    // Without a tab strip the count is -1, not 0, so AnnounceEmpty does not take a missing strip
    // for an empty one.
    return IsWindow() && m_tabs.IsWindow() ? static_cast<int>(m_tabs.GetViewCount()) : -1;
}

int CSDIContainer::GetActiveView() const
{
    if (!IsWindow() || !m_tabs.IsWindow())
        return -1;
    return m_tabs.FindView(m_tabs.GetCurrentView());
}

bool CSDIContainer::GetViewInfo(int index, TabViewInfo& info) const
{
    CTabViewsCtrl::ViewRecord record;
    // False past the last tab is what ends the index loops in FreeViewCommand and
    // ActivateViewCommand; info is then left as it was.
    if (!IsWindow() || !m_tabs.IsWindow() || !m_tabs.GetViewAt(index, record))
        return false;
    info.window = record.view;
    info.command = record.value;
    info.image = record.image;
    info.caption = record.caption;
    return true;
}

void CSDIContainer::ActivateView(HWND window)
{
    if (IsWindow() && m_tabs.IsWindow())
        m_tabs.SelectView(window);
}

void CSDIContainer::ActivateViewAt(int index)
{
    if (IsWindow() && m_tabs.IsWindow())
        m_tabs.SelectViewAt(index);
}

int CSDIContainer::FindView(HWND window) const
{
    return IsWindow() && m_tabs.IsWindow() ? m_tabs.FindView(window) : -1;
}

void CSDIContainer::UpdateViewCaption(HWND window)
{
    if (IsWindow() && m_tabs.IsWindow())
        m_tabs.UpdateCaption(window);
}

uint32_t CSDIContainer::FreeViewCommand() const
{
    // Each id is checked against the open tabs. With 4130 and 4132 held, 4130 finds its tab, 4131
    // finds none and is returned, so ids of closed tabs are used again.
    for (uint32_t command = kFirstViewCommand; command <= kLastViewCommand; ++command) {
        bool held = false;
        TabViewInfo info;
        for (int i = 0; !held && GetViewInfo(i, info); ++i)
            held = info.command == command;
        if (!held)
            return command;
    }
    return 0;
}

bool CSDIContainer::ActivateViewCommand(uint32_t command)
{
    TabViewInfo info;
    for (int i = 0; GetViewInfo(i, info); ++i)
        if (info.command == command) {
            ActivateViewAt(i);
            return true;
        }
    return false;
}

void CSDIContainer::OpenSearchResults(CSearchOptions* record)
{
    if (!record || !IsWindow())
        return;
    int32_t hits = 0;
    // Hits are summed over all contexts of the search, so one context with a hit is enough for a
    // view.
    for (const auto& context : record->GetSearchContexts())
        hits += context->found.GetCount();
    if (hits == 0)
        return;
    // Ten tabs hold every Window-menu id: the oldest result view goes.
    while (FreeViewCommand() == 0 && !m_views.empty()) {
        // Views are appended as they open, so the front one is the oldest. It leaves the list
        // before its tab and window go, so notifications sent meanwhile do not meet it there.
        std::unique_ptr<CWindowImplBase> oldest = std::move(m_views.front());
        m_views.erase(m_views.begin());
        RemoveViewWindow(*oldest);
        if (oldest->IsWindow())
            oldest->DestroyWindow();
    }
    const uint32_t command = FreeViewCommand();
    // Still 0 when windows added through AddView hold all ten ids and no owned view is left to
    // drop. The record then stays with its sender.
    if (command == 0)
        return;
    // The returns above leave the record to its sender. From here it is owned by this method and
    // then moved on to the view, so a failure below does not hand it back.
    record->Take();
    std::unique_ptr<CSearchOptions> owned(record);
    auto view = std::make_unique<CSearchResWindow>();
    view->SetTabs(&m_tabs);
    // Listed once it has its tab: filling it runs a modal loop, in which a
    // pending clean-up would take a listed view without a tab for a gone one.
    if (!view->Create(m_hWnd, m_options, std::move(owned)) || !AddView(*view, CSearchResWindow::kTabImage, command))
        return;
    // Kept because the move on the next line empties view.
    CSearchResWindow* window = view.get();
    m_views.push_back(std::move(view));
    ActivateView(*window);
    ++m_opened;
}

LRESULT CSDIContainer::OnSearchDone(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSDIContainer::OnSearchDone");
    OpenSearchResults(reinterpret_cast<CSearchOptions*>(wParam));
    return 0;
}

LRESULT CSDIContainer::OnParentNotify(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSDIContainer::OnParentNotify");
    // The low word holds the event. WM_CLOSE is accepted too, the form AnnounceEmpty itself uses
    // towards its parent.
    const UINT code = LOWORD(wParam);
    if (code != WM_DESTROY && code != WM_CLOSE)
        return 0;
    if (m_tabs.IsWindow() && m_tabs.GetViewCount() == 0)
        m_splitter.SetSplitterPanes(nullptr, m_helpPane);
    // A view whose tab went is destroyed once its own handler has returned.
    if (!m_reapPosted && IsWindow()) {
        // Several notices before the message is handled share one clean-up, since ReapViews walks
        // the whole list.
        m_reapPosted = true;
        PostMessage(kMsgReapViews);
    }
    return 0;
}

void CSDIContainer::ReapViews()
{
    std::vector<std::unique_ptr<CWindowImplBase>> gone;
    for (auto it = m_views.begin(); it != m_views.end();) {
        // A view stays only while its window lives and a tab shows it.
        if ((*it)->IsWindow() && m_tabs.IsWindow() && m_tabs.FindView(**it) >= 0) {
            ++it;
            continue;
        }
        // Views are moved out before any is destroyed: DestroyWindow can send notifications back
        // into this container, which must not meet a list that is still being walked.
        gone.push_back(std::move(*it));
        it = m_views.erase(it);
    }
    for (auto& view : gone)
        if (view->IsWindow())
            view->DestroyWindow();
    // Runs even when no owned view went, as the last tab may have belonged to a window owned
    // elsewhere.
    AnnounceEmpty();
}

void CSDIContainer::AnnounceEmpty()
{
    if (IsWindow() && GetViewCount() == 0)
        ::SendMessageW(GetParent(), WM_PARENTNOTIFY, MAKEWPARAM(WM_CLOSE, 0), reinterpret_cast<LPARAM>(m_hWnd));
}

LRESULT CSDIContainer::OnReapViews(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSDIContainer::OnReapViews");
    // Cleared before the work, so that a view closed while ReapViews runs can post another
    // clean-up.
    m_reapPosted = false;
    ReapViews();
    return 0;
}

LRESULT CSDIContainer::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    HandlerCheckpoint("CSDIContainer::OnCommand");
    // The help pane's close button only hides the pane; its windows live on and can be shown
    // again.
    if (LOWORD(wParam) == CPaneContainer::kCloseCommand) {
        ShowTabsOnly();
        return 0;
    }
    handled = FALSE;
    return 0;
}

LRESULT CSDIContainer::OnResetViews(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSDIContainer::OnResetViews");
    // A data change drops every tab, also those of windows owned elsewhere, and destroys the owned
    // views at once instead of posting a clean-up.
    if (m_tabs.IsWindow())
        m_tabs.RemoveAllViews();
    DestroyViews();
    AnnounceEmpty();
    return 0;
}

LRESULT CSDIContainer::OnDynamicHelp(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSDIContainer::OnDynamicHelp");
    // Only a forced request (nonzero wParam) brings the pane back; an unforced one leaves a pane
    // the user closed hidden. Opening the topic is the work of the dynamic help window, which
    // handles the same message.
    if (wParam && HelpCanShow())
        m_splitter.SetSinglePaneMode(SPLIT_PANE_NONE);
    return 0;
}

LRESULT CSDIContainer::OnHelpTopic(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    HandlerCheckpoint("CSDIContainer::OnHelpTopic");
    ShowHelpTopic(static_cast<uint32_t>(lParam));
    return 0;
}

void CSDIContainer::ShowHelpTopic(uint32_t topic)
{
    if (IsWinPEMode() || !IsWindow())
        return;
    // Each request replaces the kept handle, so a failed one leaves null.
    m_help = ShowMainHelpTopic(m_hWnd, topic);
}

// The message has the same number, 35198, as CHelpDynWindow::kMsgClosePane, but here it only hides
// the pane and destroys nothing.
LRESULT CSDIContainer::OnHideHelp(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CSDIContainer::OnHideHelp");
    ShowTabsOnly();
    return 0;
}
