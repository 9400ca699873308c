#pragma once
// CHexStatusWindow: the one-line bar below the hex control: the unit and the
// byte address at the caret, the byte's digits, "EDIT" or "R/O", "Modified",
// and the caption of the open item. It follows the control and the view
// context through their messages and changes nothing.
#include "framework/DialogImpl.h"
#include "ui/hexedit/HexCell.h"
#include "ui/hexedit/HexEditResource.h"
#include "ui/hexedit/HexMessages.h"

#include <memory>
#include <string>

class CViewContext;

class CHexStatusWindow : public CDialogImpl<CHexStatusWindow> {
public:
    enum { IDD = IDD_HEX_STATUS };

    std::wstring GetFieldText(int id) const;
    CViewContext* GetContext() const { return m_context; }

    BEGIN_MSG_MAP(CHexStatusWindow)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_HEX_VIEW_RESET, OnContextChanged)
        MESSAGE_HANDLER(WM_HEX_CARET_MOVED, OnPositionChanged)
        MESSAGE_HANDLER(WM_HEX_MODE_CHANGED, OnModeChanged)
        MESSAGE_HANDLER(WM_HEX_MODIFIED_STATE, OnModifiedState)
    END_MSG_MAP()

    void Clear();
    void Refresh();

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnContextChanged(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPositionChanged(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnModeChanged(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnModifiedState(UINT, WPARAM, LPARAM, BOOL&);
    void SetField(int id, const std::u16string& text);

    CViewContext* m_context = nullptr;
    std::unique_ptr<HexCellInfo> m_cell;
    bool m_editable = false;
    bool m_modified = false;
};
