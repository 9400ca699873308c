/*
 * Shows a node's property pages in a modal sheet: ShowNodePropertySheet gathers the pages, and an
 * empty set ends the call before any window opens.
 */
#include "ui/commands/PropertySheetEx.h"

#include "ui/controls/HandlerHook.h"
#include "ui/controls/WideString.h"
#include "nodes/Node.h"
#include "ui/controls/NodeWindows.h"

CPropertySheetEx::CPropertySheetEx(const wchar_t* title, UINT startPage)
    : CPropertySheetImpl<CPropertySheetEx>(title, startPage)
{
}

void CPropertySheetEx::AddSheetFlags(DWORD flags)
{
    m_sheetFlags |= flags;
}

INT_PTR CPropertySheetEx::Run(HWND owner)
{
    // The gathered flags reach the sheet only here, so they must be set before Run; PSH_HASHELP is
    // masked out even if added.
    AddFlags(m_sheetFlags & ~PSH_HASHELP);
    return DoModal(owner);
}

LRESULT CPropertySheetEx::OnShowWindow(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    handled = FALSE; // the sheet's own handling goes on
    HandlerCheckpoint("CPropertySheetEx::OnShowWindow");
    // WM_SHOWWINDOW also comes on hiding, with wParam zero. Later shows leave the sheet where the
    // user moved it.
    if (wParam && !m_centred) {
        m_centred = true;
        CenterWindow(GetOwner() ? GetOwner() : GetParent());
    }
    return 0;
}

void ShowNodePropertySheet(CNode* node)
{
    if (!node)
        return;
    CNodePropertySheet pages;
    node->AddPropertyPages(pages);
    if (pages.GetPageCount() == 0)
        return;
    CPropertySheetEx sheet;
    for (HPROPSHEETPAGE page : pages.TakePages())
        sheet.AddPage(page);
    if (sheet.GetPageCount() == 0)
        return;
    const std::wstring title = ToWide(node->GetDisplayName());
    sheet.SetTitle(title.c_str());
    sheet.AddSheetFlags(PSH_PROPTITLE);
    sheet.Run(::GetActiveWindow());
}
