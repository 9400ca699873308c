#pragma once
// CGoToDlg: "Go to offset": the unit (sector or cluster) to show, typed as
// a number, as a cluster of a logical drive, or as cylinder, head and
// sector of a whole device. "GO" is enabled only for a unit the view holds.
#include "framework/DialogImpl.h"
#include "ui/hexedit/HexEditResource.h"

#include <cstdint>

class CViewContext;

class CGoToDlg : public CDialogImpl<CGoToDlg> {
public:
    enum { IDD = IDD_HEX_GOTO };

    CGoToDlg(CViewContext& context, int64_t& result) : m_context(context), m_result(result) {}
    int64_t GetLargestUnit() const { return m_largest; }

    BEGIN_MSG_MAP(CGoToDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
    void SetMode(bool geometry);
    void OnEdited(int id);
    std::u16string Text(int id) const;
    void SetText(int id, const std::u16string& text);
    void HideClusterRow();

    CViewContext& m_context;
    int64_t& m_result;
    int64_t m_largest = 0;
    int64_t m_sectorsPerCluster = 0; // 0: no cluster row
    uint64_t m_lastCluster = 0;
    bool m_fat = false;
    uint32_t m_heads = 0;
    uint32_t m_sectorsPerTrack = 0;
    bool m_updating = false;
};

// Runs the dialog for the context: IDOK with the unit stored, else IDCANCEL
// (also without a context).
INT_PTR ShowGoToDialog(CViewContext* context, int64_t& unit);
