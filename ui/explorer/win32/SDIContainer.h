#pragma once
// CSDIContainer: the document container. A splitter with a tab strip of
// view windows on the left and the "How to..." help pane on the right. A
// finished search opens a result view tab in it (WM_APP_SEARCH_DONE); the
// container owns the views it opened and deletes them when their tab is
// closed, when the data change and when it goes itself.
//
// Each view tab carries a command id of the Window menu, 4130 to 4139: the
// lowest one no open tab holds. With all ten in use the oldest result view
// makes room for the new one.
//
// Help requests (WM_APP_HELP_TOPIC) open the help file's main window type
// at the topic through the HTML Help control; the control's error text is
// logged, never shown. The "How to..." pane holds the dynamic help window.
#include "framework/ImageList.h"
#include "framework/PaneContainer.h"
#include "framework/SplitterWindow.h"
#include "framework/WindowImpl.h"
#include "ui/controls/AppMessenger.h"
#include "ui/controls/TabViewsCtrl.h"
#include "ui/explorer/win32/HelpDynWindow.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSearchOptions;

// What a tab shows: its window, command id, image and caption.
struct TabViewInfo {
    HWND window = nullptr;
    uint32_t command = 0;
    int image = -1;
    std::wstring caption;
};

// The container's splitter passes its panes' parent notifications on, as
// it passes their commands.
class CContainerSplitter : public CSplitterWindow {
public:
    BEGIN_MSG_MAP(CContainerSplitter)
        MESSAGE_HANDLER(WM_PARENTNOTIFY, OnParentNotify)
        CHAIN_MSG_MAP(CSplitterBase)
    END_MSG_MAP()

private:
    LRESULT OnParentNotify(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        return ::SendMessageW(GetParent(), msg, wParam, lParam);
    }
};

class CSDIContainer : public CWindowImpl<CSDIContainer> {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisDocuments", 0, COLOR_BTNFACE)

    static constexpr uint32_t kFirstViewCommand = 4130;
    static constexpr uint32_t kLastViewCommand = 4139;
    static constexpr int kBarFromRight = 274;
    // The data (16), help (64) and documents (256).
    static constexpr uint32_t kGroups = kGroupData | kGroupHelp | kGroupDocuments;

    CSDIContainer();
    ~CSDIContainer() override;

    HWND Create(HWND parent, CSearchOptions* options);

    bool AddView(HWND window, int image, uint32_t command);
    bool RemoveView(int index);
    bool RemoveViewWindow(HWND window);
    void RemoveAllViews();
    int GetViewCount() const;
    int GetActiveView() const;
    bool GetViewInfo(int index, TabViewInfo& info) const;
    void ActivateView(HWND window);
    void ActivateViewAt(int index);
    int FindView(HWND window) const;
    void UpdateViewCaption(HWND window);
    CTabViewsCtrl& GetTabs() { return m_tabs; }
    CContainerSplitter& GetSplitter() { return m_splitter; }
    CPaneContainer& GetHelpPane() { return m_helpPane; }
    CHelpDynWindow& GetDynamicHelp() { return m_helpWindow; }

    // Opens the topic (0: the table of contents) in the help file's main
    // window type; nothing in WinPE.
    void ShowHelpTopic(uint32_t topic);
    // The window the last help request opened; null when it opened none.
    HWND GetHelpWindow() const { return m_help; }

    // Opens a result view over a finished search; it takes the record over
    // (CSearchOptions::Take). A record with no hits is left to its sender.
    void OpenSearchResults(CSearchOptions* record);
    // The lowest Window-menu id no tab holds; 0 when all are held.
    uint32_t FreeViewCommand() const;
    // Activates the tab of that Window-menu id; false when none has it.
    bool ActivateViewCommand(uint32_t command);
    // How many result views were opened so far.
    uint32_t GetOpenedCount() const { return m_opened; }
    // The owned views still alive (tests).
    size_t GetOwnedViewCount() const { return m_views.size(); }
    CWindowImplBase* GetOwnedView(size_t index) const
    {
        return index < m_views.size() ? m_views[index].get() : nullptr;
    }

    BEGIN_MSG_MAP(CSDIContainer)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_PARENTNOTIFY, OnParentNotify)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(WM_APP_SEARCH_DONE, OnSearchDone)
        MESSAGE_HANDLER(WM_APP_DATA_CHANGED, OnResetViews)
        MESSAGE_HANDLER(WM_APP_DYNAMIC_HELP, OnDynamicHelp)
        MESSAGE_HANDLER(WM_APP_HELP_TOPIC, OnHelpTopic)
        MESSAGE_HANDLER(kMsgHideHelp, OnHideHelp)
        MESSAGE_HANDLER(kMsgReapViews, OnReapViews)
        REFLECT_NOTIFICATIONS()
    END_MSG_MAP()

private:
    static constexpr UINT kMsgHideHelp = 35198;
    static constexpr UINT kMsgReapViews = WM_USER + 0x160;

    void ShowTabsOnly();
    void DestroyViews();
    // Destroys and deletes the owned views that no tab shows any more.
    void ReapViews();
    // Tells the parent when no view is left (WM_PARENTNOTIFY, WM_CLOSE).
    void AnnounceEmpty();

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnParentNotify(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
    LRESULT OnSearchDone(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnResetViews(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDynamicHelp(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnHelpTopic(UINT, WPARAM, LPARAM lParam, BOOL&);
    LRESULT OnHideHelp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnReapViews(UINT, WPARAM, LPARAM, BOOL&);

    CSearchOptions* m_options = nullptr;
    std::vector<std::unique_ptr<CWindowImplBase>> m_views;
    CContainerSplitter m_splitter;
    CTabViewsCtrl m_tabs;
    CImageList m_tabImages;
    CPaneContainer m_helpPane;
    CHelpDynWindow m_helpWindow;
    HWND m_help = nullptr;
    bool m_barPlaced = false;
    bool m_reapPosted = false;
    uint32_t m_opened = 0;
};
