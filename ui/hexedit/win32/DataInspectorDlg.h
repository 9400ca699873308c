#pragma once
// CDataInspectorDlg: the floating "Data Inspector" of the hex editor: the
// eight bytes at the caret and their values as ten number types in
// decimal, hexadecimal or octal. Created hidden with the editor window;
// shown while the editor is active and its shown flag is set.
#include "framework/DialogImpl.h"
#include "framework/ListViewCtrl.h"
#include "ui/hexedit/HexEditResource.h"
#include "ui/hexedit/HexMessages.h"
#include "ui/hexedit/InspectorValues.h"

#include <array>
#include <string>

class CProfile;
class CViewContext;

class CDataInspectorDlg : public CDialogImpl<CDataInspectorDlg> {
public:
    enum { IDD = IDD_HEX_INSPECTOR };
    enum : UINT { kShowAll = 201, kHide = 200 };

    CDataInspectorDlg(CProfile& profile, std::u16string section);

    bool IsShownFlag() const { return m_shown; }
    void SetShownFlag(bool shown) { m_shown = shown; }
    int32_t GetMode() const { return m_mode; }
    // Re-reads the ten show keys, rebuilds the rows and refreshes the values.
    void LoadShowFlags();
    // The menu's choices (the types' ids, 100 .. 102, 200, 201); the keys written after.
    void Choose(UINT command);
    std::wstring GetBytesText() const;
    CListViewCtrl& GetList() { return m_list; }

    BEGIN_MSG_MAP(CDataInspectorDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_HEX_VIEW_RESET, OnContextChanged)
        MESSAGE_HANDLER(WM_HEX_CARET_MOVED, OnPositionChanged)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnContextMenu(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnContextChanged(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPositionChanged(UINT, WPARAM, LPARAM, BOOL&);
    void Detach();
    void BuildRows();
    void RefreshValues();
    void WriteShowFlags();

    CProfile& m_profile;
    std::u16string m_section;
    bool m_shown = false;
    CViewContext* m_context = nullptr;
    CListViewCtrl m_list;
    int32_t m_mode = inspector::kDecimal;
    inspector::Bytes m_bytes{};
    bool m_haveBytes = false;
    std::array<bool, inspector::kTypeCount> m_showType{};
};
