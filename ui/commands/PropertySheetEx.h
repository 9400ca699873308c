#pragma once
// CPropertySheetEx: the program's property sheet. It centres itself on its
// owner the first time it is shown. Built without the Apply button (pages
// that need one clear the flag) and without Help.
//
// ShowNodePropertySheet: the node's own pages in such a sheet, titled with
// the node's name and the system's word for properties; nothing is shown
// for a node that adds no page.
#include "framework/PropertySheet.h"

class CNode;

class CPropertySheetEx : public CPropertySheetImpl<CPropertySheetEx> {
public:
    static constexpr DWORD kDefaultFlags = PSH_NOAPPLYNOW;

    explicit CPropertySheetEx(const wchar_t* title = L"", UINT startPage = 0);

    // The Apply button for a page that needs one.
    void ShowApplyButton() { RemoveFlags(PSH_NOAPPLYNOW); }
    DWORD GetFlags() const { return m_sheetFlags; }
    void AddSheetFlags(DWORD flags);
    void RemoveFlags(DWORD flags) { m_sheetFlags &= ~flags; }
    INT_PTR Run(HWND owner);
    bool IsCentred() const { return m_centred; }

    BEGIN_MSG_MAP(CPropertySheetEx)
        MESSAGE_HANDLER(WM_SHOWWINDOW, OnShowWindow)
    END_MSG_MAP()

private:
    LRESULT OnShowWindow(UINT, WPARAM wParam, LPARAM, BOOL& handled);

    DWORD m_sheetFlags = kDefaultFlags;
    bool m_centred = false;
};

void ShowNodePropertySheet(CNode* node);
