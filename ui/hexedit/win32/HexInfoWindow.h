#pragma once
// CHexInfoWindow: the column left of the hex control: "Item Details", the
// open item's property rows followed by the "Position" group that follows
// the caret (address, sector, cluster, the byte, the selection, the undo
// list, the clipboard); below it, for a file, "File Cluster Chain": the
// file's runs, a row picked moves the view to its run.
#include "framework/PaneContainer.h"
#include "framework/SplitterWindow.h"
#include "framework/WindowImpl.h"
#include "nodes/PropertyItem.h"
#include "ui/controls/PropertyListCtrl.h"
#include "ui/hexedit/HexMessages.h"

#include <memory>
#include <string>
#include <vector>

class CViewContext;

class CHexInfoWindow : public CWindowImpl<CHexInfoWindow> {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisHexInfo", 0, COLOR_BTNFACE)

    HWND Create(HWND parent);
    CPropertyListCtrl& GetList() { return m_list; }
    CPaneContainer& GetDetailsPane() { return m_details; }
    CPaneContainer& GetChainPane() { return m_chainPane; }
    HWND GetChainList() const { return m_chain; }
    CHorSplitterWindow& GetSplitter() { return m_split; }
    // Windows told to show a run picked in the chain (WM_HEX_GOTO_BLOCK).
    void AddNotifyWindow(HWND window) { m_notify.push_back(window); }
    // The value of a "Position" row (empty without the group).
    std::u16string GetPositionValue(const std::u16string& row) const;
    void Clear();

    BEGIN_MSG_MAP(CHexInfoWindow)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_CLOSE, OnClose)
        MESSAGE_HANDLER(WM_HEX_VIEW_RESET, OnContextChanged)
        MESSAGE_HANDLER(WM_HEX_CARET_MOVED, OnPositionChanged)
        MESSAGE_HANDLER(WM_HEX_CONTEXT_ATTACHED, OnUndoSizeChanged)
        NOTIFY_CODE_HANDLER(LVN_ITEMCHANGED, OnChainItemChanged)
        COMMAND_ID_HANDLER(CPaneContainer::kCloseCommand, OnPaneClose)
    END_MSG_MAP()

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnContextChanged(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPositionChanged(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnUndoSizeChanged(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaneClose(WORD, WORD, HWND, BOOL&);
    LRESULT OnChainItemChanged(int, NMHDR*, BOOL&);
    void FillChain();
    void SetRow(const std::u16string& name, const std::u16string& value);

    CPaneContainer m_details;
    CPropertyListCtrl m_list;
    CPaneContainer m_chainPane;
    HWND m_chain = nullptr;
    CHorSplitterWindow m_split;
    std::vector<int64_t> m_chainUnits; // the unit each chain row shows
    std::vector<HWND> m_notify;
    bool m_firstLayout = false;
    CViewContext* m_context = nullptr;
    std::unique_ptr<CPropertyItem> m_position;
};
