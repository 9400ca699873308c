#pragma once
// CHexInfoWindow: the column left of the hex control: "Item Details", the
// open item's property rows followed by the "Position" group that follows
// the caret (address, sector, cluster, the byte, the selection, the undo
// list, the clipboard).
#include "framework/PaneContainer.h"
#include "framework/WindowImpl.h"
#include "nodes/PropertyItem.h"
#include "ui/controls/PropertyListCtrl.h"
#include "ui/hexedit/HexMessages.h"

#include <memory>
#include <string>

class CViewContext;

class CHexInfoWindow : public CWindowImpl<CHexInfoWindow> {
public:
    DECLARE_WND_CLASS_EX(L"KorvelisHexInfo", 0, COLOR_BTNFACE)

    HWND Create(HWND parent);
    CPropertyListCtrl& GetList() { return m_list; }
    CPaneContainer& GetDetailsPane() { return m_details; }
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
    void SetRow(const std::u16string& name, const std::u16string& value);

    CPaneContainer m_details;
    CPropertyListCtrl m_list;
    CViewContext* m_context = nullptr;
    std::unique_ptr<CPropertyItem> m_position;
};
