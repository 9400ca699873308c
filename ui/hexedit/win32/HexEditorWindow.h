#pragma once
// CHexEditorWindow: the hex editor, shown by the main frame as its client
// view. A tool bar above, the information pane on the left, the hex control
// with the status pane below it on the right. It turns a node (a device, a
// partition, a logical drive or a file) into a view context, runs the
// editor's commands (44004 .. 44500) and asks before unsaved changes are
// written or dropped. At most one item is open.
//
// The item closes without a question when the application data change, on
// a null WM_APP_OPEN_IN_HEX_EDITOR, and when a partition action or a
// re-read of the device it lies on begins (WM_APP_DEVICE_BUSY,
// WM_APP_DEVICE_REFRESH): the facades it holds and the sectors it cached
// would be stale, and a save would write old bytes back. Such a close with
// changes unsaved is logged as a warning.
#include "app/CommandIds.h"
#include "framework/CommandBarCtrl.h"
#include "framework/ImageList.h"
#include "framework/SplitterWindow.h"
#include "framework/WindowImpl.h"
#include "ui/controls/AppMessenger.h"
#include "ui/controls/ToolBarCtrl.h"
#include "ui/hexedit/HexMessages.h"
#include "ui/hexedit/win32/DataInspectorDlg.h"
#include "ui/hexedit/win32/HexEditXPCtrl.h"
#include "ui/hexedit/win32/HexInfoWindow.h"
#include "ui/hexedit/win32/HexStatusWindow.h"

#include <memory>
#include <string>

class CApplicationData;
class COpenDiskDlg;
class CNode;
class CProfile;
class CViewContext;
struct sNavigateEntry;

class CHexEditorWindow : public CWindowImpl<CHexEditorWindow> {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisHexEditor", CS_DBLCLKS, COLOR_BTNFACE)

    static constexpr uint32_t kGroups = kGroupData | kGroupCommands | kGroupPartitionParts;
    static constexpr int kToolBarHeight = 25;

    // The questions the window asks (a CMessageBox by default): caption,
    // text, button flags and icon; the answer is a button flag. Tests answer
    // through their own.
    using Ask = uint32_t (*)(const std::wstring& caption, const std::wstring& text, uint32_t buttons, uint32_t icon);
    static Ask SetAsk(Ask ask);

    // The sector editors the navigate menu's template entries open (they
    // belong to a window family above this one; the program installs
    // them). Each answers 1 when it saved. A missing one opens nothing.
    struct TemplateEditors {
        int (*partitionTable)(CViewContext* context, int64_t sector) = nullptr;
        int (*bootSector)(CViewContext* context, int64_t sector, bool allowDiskSave) = nullptr;
    };
    static TemplateEditors SetTemplateEditors(TemplateEditors editors);

    CHexEditorWindow(CProfile& profile, std::u16string section = u"hexeditor");
    ~CHexEditorWindow() override;

    // Created hidden as a child of the parent.
    HWND Create(HWND parent);
    // Opens a node; false when nothing was opened (the reason shown or logged).
    bool OpenElement(CNode* node);
    // Opens a view context built elsewhere (a device or drive picked without
    // a node); the unsaved-changes question first. False when the user kept the old item.
    bool OpenContext(std::unique_ptr<CViewContext> context);
    void CloseItem();
    // "NAME - Quorvex HEX Editor" while an item is open (the program's
    // window shows it while the editor is in front); "" without one.
    std::wstring GetFrameCaption() const;
    // Before the application data are rebuilt: "Save changes now?" when the
    // item is modified; false when the user cancelled (nothing is rebuilt).
    bool ConfirmDataChange() { return AskSaveNow(); }
    void LoadSettings();
    void SaveSettings();

    CViewContext* GetContext() const { return m_context.get(); }
    CHexEditXPCtrl& GetHexControl() { return m_hex; }
    CHexStatusWindow& GetStatusPane() { return m_status; }
    CHexInfoWindow& GetInfoPane() { return m_info; }
    CDataInspectorDlg& GetInspector() { return m_inspector; }
    WCL::CToolBarCtrl& GetToolBar() { return m_toolBar; }
    CSplitterWindow& GetOuterSplitter() { return m_outer; }
    CHorSplitterWindow& GetInnerSplitter() { return m_inner; }
    bool IsButtonEnabled(UINT command);
    // The navigate menu as the "Navigate" drop-down shows it (owned by the caller).
    HMENU BuildNavigateMenu();
    CCommandBarCtrl& GetCommandBar() { return m_commandBar; }

    BEGIN_MSG_MAP(CHexEditorWindow)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
        MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
        MESSAGE_HANDLER(WM_SHOWWINDOW, OnShowWindow)
        MESSAGE_HANDLER(WM_CLOSE, OnClose)
        MESSAGE_HANDLER(WM_ENABLE, OnNothing)
        MESSAGE_HANDLER(WM_KILLFOCUS, OnNothing)
        MESSAGE_HANDLER(WM_HEX_MODE_CHANGED, OnNothing)
        MESSAGE_HANDLER(WM_HEX_BYTES_CHANGED, OnModifiedChanged)
        MESSAGE_HANDLER(WM_HEX_ASK_SAVE, OnAskSave)
        MESSAGE_HANDLER(WM_HEX_CONTEXT_MENU, OnControlContextMenu)
        MESSAGE_HANDLER(WM_APP_OPEN_IN_HEX_EDITOR, OnOpenInHexEditor)
        MESSAGE_HANDLER(WM_APP_DATA_CHANGED, OnDataChanged)
        MESSAGE_HANDLER(WM_APP_DEVICE_BUSY, OnDeviceChanging)
        MESSAGE_HANDLER(WM_APP_DEVICE_REFRESH, OnDeviceChanging)
        NOTIFY_CODE_HANDLER(TBN_DROPDOWN, OnToolbarDropDown)
        COMMAND_ID_HANDLER(CPaneContainer::kCloseCommand, OnPaneClose)
        COMMAND_ID_HANDLER(0xE146, OnHelp)
        COMMAND_RANGE_HANDLER(ID_HEX_COMMAND_FIRST, ID_HEX_COMMAND_LAST, OnCommand)
    END_MSG_MAP()

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnShowWindow(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNothing(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
    LRESULT OnModifiedChanged(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnAskSave(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnControlContextMenu(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnOpenInHexEditor(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDataChanged(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDeviceChanging(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnToolbarDropDown(int, NMHDR*, BOOL&);
    LRESULT OnPaneClose(WORD, WORD, HWND, BOOL&);
    LRESULT OnHelp(WORD, WORD, HWND, BOOL&) { return 0; }
    LRESULT OnCommand(WORD, WORD, HWND, BOOL&);

    // The context becomes the open item (after the question when one is open and modified).
    bool TakeContext(std::unique_ptr<CViewContext> context, CNode* node);
    // Closes the item because something else asks to; logs unsaved changes.
    void CloseForced(const char16_t* why);
    // "Save changes now?" when modified: false on Cancel (or a save that failed).
    bool AskSaveNow();
    void SaveChanges();
    void RevertAll();
    void ToggleReadOnly();
    // "Open Disk": a device or drive picked in the open-disk dialog.
    void OpenDisk();
    void JumpTo();
    void Navigate(UINT command);
    // The template entries' images for the menus: the partition-table and
    // boot-sector icons of the menu strip.
    void SetNavigateIcons(const sNavigateEntry& entry);
    void OpenTemplateEditor(uint32_t kind, int64_t sector);
    void Copy(UINT command);
    void SaveSelectionToFile();
    void PasteFromFile();
    void EnableItemButtons(bool busy);
    void FollowModified();
    void EnableButton(UINT command, bool enabled);
    void SetFontSize(int size);
    // The Edit and View menus' states.
    void SetEditStates(HMENU menu);
    void SetViewStates(HMENU menu);
    void ShowMenuBelow(HMENU menu, const RECT& button);
    uint32_t AskUser(UINT textId, uint32_t buttons, uint32_t icon);
    std::wstring ItemText(UINT textId) const;

    CProfile& m_profile;
    std::u16string m_section;
    WCL::CToolBarCtrl m_toolBar;
    CHexEditXPCtrl m_hex;
    CDataInspectorDlg m_inspector;
    CHexInfoWindow m_info;
    CHexStatusWindow m_status;
    CSplitterWindow m_outer;
    CHorSplitterWindow m_inner;
    CCommandBarCtrl m_commandBar;
    std::unique_ptr<CViewContext> m_context;
    std::unique_ptr<COpenDiskDlg> m_openDisk; // made on the first "Open Disk", then reused
    // The device the open item lies on (-1: not known; any device change closes it).
    int64_t m_itemDevice = -1;
    CApplicationData* m_data = nullptr;
    bool m_firstLayout = false;
};
