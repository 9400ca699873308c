#pragma once
// CFileSignaturesDlg, "Select File Signatures": the signature types a
// low-level scan looks for, as a tree of the type groups with check boxes,
// and a one-line summary of the chosen types under it.
#include "framework/DialogImpl.h"
#include "ui/commands/CommandsResource.h"

#include <commctrl.h>

#include <cstdint>
#include <map>

// Edits the mask: it is written back only on OK. Returns the dialog's
// result (IDOK, IDCANCEL); IDCANCEL without a mask.
INT_PTR SelectFileSignatures(uint64_t* mask);

class CFileSignaturesDlg : public CDialogImpl<CFileSignaturesDlg> {
public:
    enum { IDD = IDD_FILE_SIGNATURES };
    static constexpr uint32_t kSummaryLength = 179;

    explicit CFileSignaturesDlg(uint64_t mask) : m_mask(mask) {}
    uint64_t GetMask() const { return m_mask; }

    BEGIN_MSG_MAP(CFileSignaturesDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(kMsgToggled, OnToggled)
        COMMAND_ID_HANDLER(IDOK, OnOk)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
        COMMAND_ID_HANDLER(IDC_SIG_SELECT_ALL, OnSelectAll)
        COMMAND_ID_HANDLER(IDC_SIG_CLEAR_ALL, OnClearAll)
        NOTIFY_HANDLER(IDC_SIG_TREE, NM_CLICK, OnTreeClick)
        NOTIFY_HANDLER(IDC_SIG_TREE, TVN_KEYDOWN, OnTreeKey)
    END_MSG_MAP()

private:
    // Posted after a check box was toggled: wParam the item.
    static constexpr UINT kMsgToggled = WM_APP + 0x41;

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnToggled(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnOk(WORD, WORD, HWND, BOOL&);
    LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
    LRESULT OnSelectAll(WORD, WORD, HWND, BOOL&);
    LRESULT OnClearAll(WORD, WORD, HWND, BOOL&);
    LRESULT OnTreeClick(int, LPNMHDR, BOOL&);
    LRESULT OnTreeKey(int, LPNMHDR, BOOL&);

    void LayOut();
    void SetAll(bool checked);
    // The OR of the bits of every checked type item.
    uint64_t CheckedMask() const;
    void ShowSummary();

    HWND m_tree = nullptr;
    HIMAGELIST m_images = nullptr;
    uint64_t m_mask;
    std::map<HTREEITEM, uint64_t> m_types;
};
