#pragma once
// CAppLogWindow: the application log and the window that shows it. The
// process's one log is this object (installed at start, so it holds every
// entry of the run); its window is made only when the user opens it: a
// list with one row per log line, newest first, and a context menu to save
// or clear the log, show or hide the debug entries, switch writing to the
// file and choose a mono-spaced font.
//
// Writers on any thread only post a refresh to the window (at most one
// waits at a time); the list reads the cache on the user-interface thread.
#include "app/ApplicationLog.h"
#include "app/LogRowOrder.h"
#include "app/Profile.h"
#include "framework/ImageList.h"
#include "framework/ListViewCtrl.h"
#include "framework/WindowImpl.h"
#include "ui/controls/TextPainter.h"

#include <atomic>
#include <memory>

class CAppLogWindow : public CWindowImpl<CAppLogWindow>, public CApplicationLog {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisAppLog", CS_DBLCLKS, COLOR_WINDOW)

    static constexpr UINT kListId = 1;
    static constexpr size_t kCellLimit = 260;

    explicit CAppLogWindow(std::u16string filePath = {});
    ~CAppLogWindow() override;

    // A visible child of the frame with the default rectangle.
    HWND CreateLogWindow(HWND parent);

    void OnEntriesAdded() override;

    // The view the list shows now: all entries, or only the non-debug ones.
    size_t GetShownCount() const;
    bool IsShowingServiceEvents() const { return m_showService; }
    bool IsMonoFont() const { return m_monoFont; }
    CListViewCtrl& GetList() { return m_list; }
    const CSection& GetSettingsSection() const { return m_settings; }
    // Reads [log] into the flags and the list's font.
    void ReadSettings();
    // The proposed file name of "Save Log As...".
    static std::wstring ProposedFileName();
    // "Save Log As...": asks for a file and writes the whole run there; the
    // log holds its entries whether or not its window was ever made.
    void SaveLogAs();

    BEGIN_MSG_MAP(CAppLogWindow)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_CLOSE, OnClose)
        MESSAGE_HANDLER(WM_SHOWWINDOW, OnShowWindow)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
        MESSAGE_HANDLER(kMsgRefresh, OnRefresh)
        MESSAGE_HANDLER(35188 /* WM_APP_SETTINGS_CHANGED */, OnSettingsChanged)
        NOTIFY_HANDLER(kListId, LVN_GETDISPINFOW, OnGetDispInfo)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

private:
    static constexpr UINT kMsgRefresh = WM_USER + 0x151;

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnShowWindow(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnContextMenu(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnRefresh(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSettingsChanged(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnGetDispInfo(int, LPNMHDR, BOOL&);
    LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);

    void RefreshCount();
    void FillDispInfo(NMLVDISPINFOW& info);
    void ApplyFont();

    CSection m_settings{nullptr, u"log"};
    bool m_showService = true;
    // Which line each row shows: entries newest first, each heading first.
    CLogRowOrder m_rowOrder;
    bool m_orderShowsService = true;
    bool m_monoFont = false;
    bool m_shown = false;
    CListViewCtrl m_list;
    std::unique_ptr<CTextPainter> m_monoPainter;
    HFONT m_listFont = nullptr;
    CImageList m_images;
    std::wstring m_cellText; // the text handed to the list for the cell asked last
    std::atomic<HWND> m_postTarget{nullptr};
    std::atomic<bool> m_refreshPosted{false};
};

// The log object of the program (installed as the process's log at start).
CAppLogWindow& GetAppLogWindow();
