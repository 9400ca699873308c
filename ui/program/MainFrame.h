#pragma once
// CMainFrame: the program's one top-level window. It owns the command bar
// (the menu shown as a tool bar), the status bar with its progress bar and
// the client view; when its window is created it creates the application
// data object and starts the kernel's initialisation. It is the main
// visualiser (progress, status texts and completion notices of everything
// outside the processing dialog) and a listener of the kernel's events and
// of the application messages. Its commands are in MainFrameCommands.cpp
// (the command table), its application messages in MainFrameMessages.cpp;
// the command states in MainFrame.cpp (the command-state table).
//
// Visualiser and Events calls come from worker threads too: they touch the
// frame's child windows only through messages, and the command states,
// which the idle handler reads, are changed on the user-interface thread.
#include "app/CommandIds.h"
#include "app/VisualingThread.h"
#include "framework/CommandBarCtrl.h"
#include "framework/CommandTable.h"
#include "framework/FrameWindow.h"
#include "framework/UpdateUI.h"
#include "kernel/base/Events.h"
#include "nodes/NodeUI.h"
#include "ui/controls/ToolBarCtrl.h"
#include "ui/explorer/win32/ExplorerWindow.h"
#include "ui/explorer/win32/SDIContainer.h"
#include "ui/explorer/win32/SMARTWindow.h"
#include "ui/hexedit/win32/HexEditorWindow.h"
#include "ui/partitions/win32/DvcManagerWindow.h"
#include "ui/program/NodeRemoval.h"
#include "ui/shell/MainStatusCtrl.h"
#include "ui/shell/MainWindow.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class CApplicationData;
class Device;
class CAppLogWindow;
class CNode;
class CNodes;
namespace keptimages {
struct sImage;
}

class CMainFrame : public CFrameWindowImpl<CMainFrame>,
                   public CUpdateUI,
                   public CMessageFilter,
                   public CIdleHandler,
                   public CVisualingThread,
                   public Events {
public:
    DECLARE_FRAME_WND_CLASS(L"KorvelisMainFrame", 100)

    // The command-state table: one row per command whose state the frame
    // keeps, with where the state shows (menus, tool bars or both) and when
    // the frame itself turns it off: the main tool bar's commands while a
    // progress runs, the node commands while no node enables them.
    enum : uint8_t { kAlwaysOn = 0, kOffWhileBusy = 1, kOffWithoutNode = 2 };
    struct sCommandState {
        uint16_t id;
        uint16_t kinds; // CUpdateUI::kMenu, CUpdateUI::kToolBar
        uint8_t rule;   // kOffWhileBusy, kOffWithoutNode
    };
    static const sCommandState kCommandStates[98];
    // The table's ids whose rule has the bit.
    static std::vector<UINT> CommandsWithRule(uint8_t rule);
    // Commands that act on the selected node (settled before they run).
    static bool TakesSelectedNode(UINT id);
    static constexpr uint32_t kFrameGroups = 0xC97;
    static constexpr UINT kCommandBarId = 0xE805; // apart from the status bar's 59393 (0xE801)

    explicit CMainFrame(CAppLogWindow* logWindow = nullptr);
    ~CMainFrame() override;

    // No parent, the default rectangle and styles.
    HWND CreateMainFrame();

    CApplicationData* GetData() const { return m_data.get(); }
    CCommandBarCtrl& GetCommandBar() { return m_commandBar; }
    CMainStatusCtrl& GetStatusBar() { return m_statusBar; }
    CDvcManagerWindow& GetDeviceView() { return m_deviceView; }
    // The hex editor, made on the first request (null until then).
    CHexEditorWindow* GetHexEditor() const { return m_hexEditor.get(); }
    CAppLogWindow* GetLogWindow() const { return m_logWindow; }
    // The document container: its window is made by the first search.
    CSDIContainer& GetDocuments() { return m_documents; }
    // The explorer window ("My Computer") and the S.M.A.R.T. monitor: made
    // by their commands as tabs of the document container (null until then).
    CExplorerWindow* GetExplorer() const { return m_explorer.get(); }
    CSMARTWindow* GetSmartMonitor() const { return m_smart.get(); }
    // The view the client area shows (the device view or the log window).
    HWND GetActiveView() const { return m_hWndClient; }
    bool IsToolBarShown() const { return m_toolBarShown; }

    // Command routing: 0 when the frame acted on the id, 1 otherwise.
    LRESULT OnAppCommand(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnAppMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Broadcasts WM_APP_NODE_RESET for a node and, recursively, its children
    // up to the first plain folder among them.
    void AnnounceNodeReset(void* node);
    // The web-page commands' target: an http:// or https:// address goes to
    // the shell (the system's browser); anything else is logged and left.
    void OpenWebPage(const std::wstring& title, const std::wstring& address);
    void DisableNodeCommands();

    int GetTopBarHeight() const { return m_commandBar.IsWindow() ? m_commandBar.GetIdealHeight() : 0; }

    // CMessageFilter, CIdleHandler
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnIdle() override;

    // CVisualingThread
    void BeginProgress(int32_t minimum, int32_t maximum, bool single) override;
    void SetProgress(int32_t position, bool flag) override;
    void StepProgress() override;
    void Finish(const std::u16string& text, const std::u16string& key) override;
    void SetStatus(const std::u16string& text, const std::u16string& second) override;
    void Message(int32_t level, const std::u16string& text) override;

    // Events
    void ShowStatus(const CKString& text) override;
    void BeginFolderRead(const CKString&) override {}
    void EndFolderRead() override {}
    void BeginTask(uint8_t taskKind) override;
    void EndTask() override {}
    void SetTaskTitle(const CKString& text) override;
    void SetTaskText(const CKString& text) override;
    void SetProgress(uint32_t partPermille, uint32_t totalPermille) override;
    void SetTimes(uint32_t, uint32_t, const CKString&) override {}
    void OnSmartValue(uint64_t, uint8_t, uint64_t) override {}
    bool IsCancelled() override { return false; }
    uint8_t Confirm(uint8_t, const CKString&, uint8_t) override { return 0; }
    // A kernel message (the events monitor has logged it): the status pane.
    void Message(uint8_t messageClass, const CKString& text) override;
    uint8_t Error(uint8_t, const CKString&, uint8_t) override { return 0; }
    CKString AskFileName(uint32_t, const CKString&, const CKString&) override;
    CKString AskFolder(const CKString&, const CKString&) override;
    void OnFileFound(File*, const CKString&, const CKString&) override {}
    void OnFolderFound(Folder*, const CKString&, const CKString&) override {}
    void OnPartitionFound(uint32_t, uint8_t, uint64_t, uint64_t, uint8_t, const CKString&, uint8_t) override {}
    void OnSignatureFileFound(uint64_t, uint64_t, uint64_t, const CKString&) override {}
    bool ChooseBootSector(uint32_t, tVECTOR<unsigned char>&, tVECTOR<unsigned char>&, tVECTOR<unsigned char>&) override
    {
        return false;
    }
    void OnImageChunkFile(const CKString&) override {}
    void Unused(uint32_t, uint32_t) override {}

    // Tests: what opens a link or a file with the shell (null: ShellExecuteW).
    using ShellOpen = void (*)(const std::wstring& verb, const std::wstring& target);
    static ShellOpen SetShellOpen(ShellOpen open);
    // Hands the target to the shell, or to the tests' hook when one is set.
    static void OpenWithShell(const std::wstring& verb, const std::wstring& target);

    BEGIN_MSG_MAP(CMainFrame)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_CLOSE, OnClose)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_HELP, OnHelp)
        MESSAGE_HANDLER(WM_INITMENUPOPUP, OnInitMenuPopup)
        MESSAGE_HANDLER(WM_MENUSELECT, OnMenuSelect)
        MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
        MESSAGE_HANDLER(kMsgEnableCommands, OnEnableCommands)
        MESSAGE_HANDLER(CNodeRemoval::kMsgOpenParent, OnOpenAfterRemoval)
        MESSAGE_HANDLER(CNodeRemoval::kMsgStep, OnRemovalStep)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_HANDLER(WM_PARENTNOTIFY, OnParentNotify)
        COMMAND_ID_HANDLER(ID_VIEW_TOOLBAR, OnViewToolBar)
        COMMAND_ID_HANDLER(ID_VIEW_STATUS_BAR, OnViewStatusBar)
        MESSAGE_RANGE_HANDLER(35169, 35267, OnAppMessageRange)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        CHAIN_MSG_MAP(CFrameWindowImpl<CMainFrame>)
    END_MSG_MAP()

private:
    static constexpr UINT kMsgEnableCommands = WM_USER + 0x150;
    // Reads the selected node again once the kernel lock is free.
    static constexpr UINT_PTR kTimerSelection = 0x4B56;

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnHelp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnInitMenuPopup(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMenuSelect(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEnableCommands(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnOpenAfterRemoval(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnRemovalStep(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnParentNotify(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnViewToolBar(WORD, WORD, HWND, BOOL&);
    LRESULT OnViewStatusBar(WORD, WORD, HWND, BOOL&);
    LRESULT OnAppMessageRange(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);

    // The command table (MainFrameCommands.cpp): every id the frame acts
    // on, with its handler; an id in no row is not the frame's.
    static const CommandRoute<CMainFrame> kCommandRoutes[];
    // The handlers: the command's id and the message's lParam (a node, the
    // tool bar's handle, or for ID_RECOVER_MARKED an option set).
    void OnPreferences(UINT id, LPARAM lParam);
    void OnExit(UINT id, LPARAM lParam);
    void OnCustomize(UINT id, LPARAM lParam);
    void OnAbout(UINT id, LPARAM lParam);
    void OnHexEditor(UINT id, LPARAM lParam);
    void OnWebPage(UINT id, LPARAM lParam);
    void OnSupportMail(UINT id, LPARAM lParam);
    void OnRefresh(UINT id, LPARAM lParam);
    void OnDeviceView(UINT id, LPARAM lParam);
    void OnSaveHardwareInfo(UINT id, LPARAM lParam);
    void OnAppLog(UINT id, LPARAM lParam);
    void OnSaveLogAs(UINT id, LPARAM lParam);
    void OnPropertiesPane(UINT id, LPARAM lParam);
    void OnVirtualCopy(UINT id, LPARAM lParam);
    void OnAddVirtualPartition(UINT id, LPARAM lParam);
    void OnActiveTable(UINT id, LPARAM lParam);
    // The sector editors for the selected node (MainFrameEditors.cpp).
    void OnEditBootSector(UINT id, LPARAM lParam);
    void OnEditPartitionTable(UINT id, LPARAM lParam);
    void OnRemoveNode(UINT id, LPARAM lParam);
    void OnCheckSelection(UINT id, LPARAM lParam);
    void OnWindowTab(UINT id, LPARAM lParam);
    // "Close Window" (4123): the window shown (a document tab, the hex
    // editor or the log view); "Close All Windows" (4087): every one.
    void OnCloseDocument(UINT id, LPARAM lParam);
    // The Window menu's hex editor entry: its view in front again.
    void OnWindowHexEditor(UINT id, LPARAM lParam);
    // Closes the hex editor after its question about unsaved changes;
    // false when the user keeps it.
    bool CloseHexEditor();
    bool IsHexEditorShown() const;
    // The container with a tab in front, and the log view in front.
    bool IsDocumentShown() const;
    bool IsLogShown() const;
    // The log view is one of the open windows: in front, or opened by its
    // command and not closed since.
    bool IsLogOpen() const;
    // The container's views (MainFrameViews.cpp): "My Computer" (4057),
    // "Back" of a result view (4116) and the S.M.A.R.T. monitor (4013).
    void OnMyComputer(UINT id, LPARAM lParam);
    void OnSearchBack(UINT id, LPARAM lParam);
    void OnSmartMonitor(UINT id, LPARAM lParam);
    // The document container's window, made hidden when there is none.
    bool EnsureDocuments();
    // Shows a view as the container's tab with that command id.
    void ShowDocument(HWND view, int image, uint32_t command);
    // The container's views go before the data whose nodes they show.
    void DestroyDocumentViews();
    // A view's node command menu: the list becomes the selection and its
    // menu is tracked; the chosen command comes to the frame.
    void OnNodeMenuRequest(CNodes* list, LPARAM point);
    // A folder being opened is populated.
    void OnNodeOpen(CNode* node);
    // The command family's commands (MainFrameNodes.cpp): scans, recovery,
    // properties and the resumed disk scan.
    void OnScan(UINT id, LPARAM lParam);
    void OnRecover(UINT id, LPARAM lParam);
    void OnRecoverWithOptions(UINT id, LPARAM lParam);
    void OnProperties(UINT id, LPARAM lParam);
    void OnResumeScan(UINT id, LPARAM lParam);
    void OnRestorePartition(UINT id, LPARAM lParam);
    // Sessions and scan results (MainFrameSessions.cpp).
    void OnSaveSession(UINT id, LPARAM lParam);
    void OnLoadSession(UINT id, LPARAM lParam);
    void OnSaveScanResult(UINT id, LPARAM lParam);
    void OnLoadScanResult(UINT id, LPARAM lParam);
    // Before closing (MainFrameExit.cpp): scan results not saved are saved
    // as the preference says, or the user keeps the program open (false).
    bool ConfirmExit();
    bool HasUnsavedScanResults();
    // Before a refresh or a load drops the tree's scan results: with results
    // not saved, the exit's question ("Save the session before <what>?"):
    // Yes saves first, No goes on, Cancel (false) stays.
    bool ConfirmDropScanResults(const wchar_t* caption, const wchar_t* what);
    // The question itself, asked until the session is saved or the user
    // says No (true) or Cancel (false).
    bool AskSaveSessionBefore(const wchar_t* caption, const wchar_t* what);
    // The scans' count when a session was last saved or loaded: results
    // are unsaved only when a scan ended since (ScanGeneration.h).
    uint32_t m_sessionScanGeneration = UINT32_MAX;
    // The session saved through its file dialog (ask) or into the documents
    // folder under a new name; true once the file is there.
    bool SaveSessionOnExit(bool ask);
    // "Create Raw Disk Image" (4028) of the node it carries or the selection.
    void OnCreateImage(UINT id, LPARAM lParam);
    void OnOpenImage(UINT id, LPARAM lParam);
    void OnSearch(UINT id, LPARAM lParam);
    void OnScanFilter(UINT id, LPARAM lParam);
    // Node commands without a selected node, and commands of views and
    // dialogs that come with their own work: acted on, nothing done.
    void OnNoAction(UINT id, LPARAM lParam);
    // The node a command carries in lParam; null for none or the tool bar.
    CNode* NodeArgument(LPARAM lParam) const;
    void ActivateView(HWND view);
    // Creates the hex editor when needed, shows it and opens the node in it.
    void OpenInHexEditor(CNode* node);
    // Opens a folder with the shell (no verb, shown normally).
    void OpenFolder(const std::wstring& folder);
    // Application messages (MainFrameMessages.cpp).
    void OnSettingsChanged();
    // An array device the kernel made: a node under the device list.
    void OnDeviceAdded(Device* device, const keptimages::sImage* source);
    LRESULT OnPopupMenuRequest(WPARAM wParam);
    void OnSelectionStats(WPARAM wParam);
    // Selections and activations of the views (MainFrameNodes.cpp). A
    // selected node (the sender vouches that it lives) becomes the
    // selection, its status text goes to pane 0 and it sets the commands.
    void OnNodeSelected(CNode* node);
    void OnNodesSelected(CNodes* list);
    void OnNodeActivated(CNode* node);
    // A view asks to recover a list: it becomes the selection, then 4027.
    void OnRecoverList(CNodes* list);
    // The selection sets the node commands' states.
    void ApplySelectionStates();
    // Reads the selected node's status text and command states; false while
    // the kernel lock is taken (a retry is scheduled).
    bool ApplySelectedNode();

    void EnableCommands(bool enable);
    void ApplyCommandStates(bool enable);
    void RebuildRecentSessions(HMENU menu);
    void RebuildWindowMenu(HMENU menu);
    // The states that follow the windows shown and the settings: the
    // properties pane's toggle while "My Computer" is shown, the web and
    // e-mail commands while their address is set.
    void UpdateShownStates();
    bool IsUiThread() const { return ::GetCurrentThreadId() == m_uiThread; }
    void SetPaneText(int pane, const std::u16string& text);

    CAppLogWindow* m_logWindow;
    CDvcManagerWindow m_deviceView;
    CSDIContainer m_documents;
    std::unique_ptr<CHexEditorWindow> m_hexEditor;
    std::unique_ptr<CExplorerWindow> m_explorer;
    std::unique_ptr<CSMARTWindow> m_smart;
    CMenu m_mainMenu; // menu 100: the command bar shows it, the frame owns it
    // Constructed but never created: its Customize does nothing.
    WCL::CToolBarCtrl m_toolBar{1, true, true, &GetSettings()};
    CCommandBarCtrl m_commandBar;
    CMainStatusCtrl m_statusBar;
    std::unique_ptr<CApplicationData> m_data;
    bool m_toolBarShown = true;
    // Preferences, "Show Log Window at Start": the log stays in front when
    // the first data of the run comes.
    bool m_logAtStart = false;
    // The log view was opened by its command ("Application Log", the
    // Window menu's entry, the log at start) and not closed since; shown by
    // a refresh only, it goes again when the devices come back.
    bool m_logOpened = false;
    std::atomic<uint32_t> m_lastPercent{0};
    DWORD m_uiThread = 0;
    HICON m_selectionIcon = nullptr;
    // The node last selected (it is read only while alive).
    sNodeRef m_selected;
    // "Exclude" and "Remove Scan Result", in steps from the message loop.
    CNodeRemoval m_removal{*this};

    // The command states as the nodes set them.
    class CNodeCommandStates : public CUpdateUIBase {
    public:
        explicit CNodeCommandStates(CUpdateUI& states) : m_states(states) {}
        void UIEnable(uint32_t command, bool enabled) override;
        void UISetCheck(uint32_t command, int32_t check) override { m_states.UISetCheck(command, check != 0); }
        void UISetText(uint32_t command, const std::u16string& text) override;
        void UISetDefault(uint32_t command, bool isDefault) override { m_states.UISetDefault(command, isDefault); }
        void UIUpdateToolBar(bool force) override { m_states.UIUpdateToolBar(force); }

    private:
        CUpdateUI& m_states;
    };
    CNodeCommandStates m_nodeStates{*this};
};

// The scan-result file name proposed for a node: "%s %s%s" of the node's
// name, a unique time-stamped name and ".scaninfo", with every character a
// file name cannot hold replaced.
std::u16string MakeScanResultFileName(const std::u16string& nodeName, const std::u16string& unique);
// True for an address the web-page commands may hand to the shell: http://
// or https:// (any case) and no blank, control character or quote.
bool IsWebPageAddress(const std::wstring& address);
// The "mailto:" link of the support e-mail.
std::wstring ComposeSupportMailLink(const std::wstring& address, const std::wstring& editionName);
