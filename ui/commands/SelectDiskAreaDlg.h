#pragma once
// CSelectDiskAreaDlg, "Select Disk Area": the whole device or a sector
// range picked on the device area selector; a partition selected in the
// device view meanwhile becomes the range.
#include "framework/DialogImpl.h"
#include "ui/commands/CommandsResource.h"
#include "ui/commands/DeviceAreaSelector.h"
#include "ui/controls/AppMessenger.h"

#include <cstdint>
#include <memory>

class CNodeDevice;

// Runs the dialog over the active window on the range (inclusive sectors;
// both 0: the whole device). The range is copied back whatever the result.
void SelectDiskArea(CNodeDevice* device, uint64_t& first, uint64_t& last);

class CSelectDiskAreaDlg : public CDialogImpl<CSelectDiskAreaDlg> {
public:
    enum { IDD = IDD_SELECT_DISK_AREA };

    CSelectDiskAreaDlg(CNodeDevice* device, uint64_t first, uint64_t last)
        : m_device(device), m_first(first), m_last(last)
    {
    }
    uint64_t GetFirst() const { return m_first; }
    uint64_t GetLast() const { return m_last; }

    BEGIN_MSG_MAP(CSelectDiskAreaDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_APP_NODE_SELECTED, OnNodeSelected)
        COMMAND_ID_HANDLER(IDOK, OnOk)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
        COMMAND_ID_HANDLER(IDC_HELP_BUTTON, OnHelp)
        COMMAND_RANGE_HANDLER(IDC_SDA_ENTIRE, IDC_SDA_AREA, OnArea)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNodeSelected(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnOk(WORD, WORD, HWND, BOOL&);
    LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
    LRESULT OnHelp(WORD, WORD, HWND, BOOL&);
    LRESULT OnArea(WORD, WORD, HWND, BOOL&);

    CNodeDevice* m_device;
    uint64_t m_first;
    uint64_t m_last;
    std::unique_ptr<IDeviceAreaSelector> m_selector;
};
