#pragma once
// COpenDiskDlg: "Open Disk": the data storage devices and the logical
// drives of the application data, one list each; picking a row builds the
// view context of that device or drive, which the caller takes after
// "Open". The hex editor keeps one dialog and runs it for each "Open Disk".
//
// The context built for a row points into the nodes' kernel objects: it is
// dropped on "Cancel" and whenever the application data are rebuilt
// ("Refresh"), so it never outlives the objects it reads.
#include "framework/DialogImpl.h"
#include "framework/ImageList.h"
#include "ui/controls/AppMessenger.h"
#include "ui/hexedit/HexEditResource.h"

#include <memory>

class CApplicationData;
class CNode;
class CViewContext;

class COpenDiskDlg : public CDialogImpl<COpenDiskDlg> {
public:
    enum { IDD = IDD_HEX_OPEN_DISK };
    static constexpr UINT_PTR kFillTimer = 1;
    static constexpr UINT kFillRetryMs = 100;

    explicit COpenDiskDlg(CApplicationData* data) : m_data(data) {}
    ~COpenDiskDlg();

    // The data the lists show on the next run.
    void SetData(CApplicationData* data) { m_data = data; }
    // After "Open": the context built for the picked row (the dialog forgets it).
    std::unique_ptr<CViewContext> TakeContext();
    bool HasContext() const { return m_context != nullptr; }

    BEGIN_MSG_MAP(COpenDiskDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_APP_DATA_CHANGED, OnDataChanged)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        COMMAND_ID_HANDLER(IDOK, OnClose)
        COMMAND_ID_HANDLER(IDCANCEL, OnClose)
        COMMAND_ID_HANDLER(IDC_OPEN_DISK_REFRESH, OnRefresh)
        NOTIFY_CODE_HANDLER(LVN_ITEMCHANGED, OnItemChanged)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDataChanged(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClose(WORD, WORD id, HWND, BOOL&);
    LRESULT OnRefresh(WORD, WORD, HWND, BOOL&);
    LRESULT OnItemChanged(int, NMHDR*, BOOL&);

    void SetUpList(int id, bool drives);
    void FillLists();
    void FillList(int id, CNode* parent, bool drives);
    // Drops the built context; "Open" follows.
    void DropContext();

    CApplicationData* m_data;
    std::unique_ptr<CViewContext> m_context;
    CImageList m_images;
};

// Runs a new dialog over the data with the active window as parent: the
// built context after "Open", else null (also without data).
std::unique_ptr<CViewContext> ShowOpenDiskDialog(CApplicationData* data);
