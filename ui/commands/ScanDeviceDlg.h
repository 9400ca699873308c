#pragma once
// CScanDeviceDlg: "Disk Scan Options" (10638) or, for the low-level scan,
// "Low Level Disk Scan" (10696). Edits the device-scan options, with the
// device's area selector for the scanned range, and saves them on Scan.
// Opened for a drive or partition, the area is that volume's sectors and
// cannot be changed.
#include "framework/DialogImpl.h"
#include "ui/commands/CommandsResource.h"
#include "ui/commands/DeviceAreaSelector.h"

#include <cstdint>
#include <memory>

class CApplicationData;
class CNode;
class CNodeDevice;
class CScanDeviceOptions;

// Runs the dialog over the data object's device-scan options (their target
// is the device) and, on Scan, the scan in a processing dialog. Returns the
// dialog's result; IDCANCEL without a data object or a device target.
INT_PTR ShowScanDeviceDialog(CApplicationData* data, CNode* areaNode, bool lowLevel);

class CScanDeviceDlg : public CDialogImplBaseT<CWindow> {
public:
    static constexpr uint32_t kSummaryLength = 169;

    // templateId: IDD_SCAN_DEVICE or IDD_SCAN_DEVICE_LOW; areaNode: a drive
    // or partition of the device, or null.
    CScanDeviceDlg(UINT templateId, CScanDeviceOptions* options, CNode* areaNode);
    ~CScanDeviceDlg() override;

    INT_PTR DoModal(HWND owner = ::GetActiveWindow()) { return RunModal(m_templateId, owner, 0); }
    IDeviceAreaSelector* GetAreaSelector() const { return m_selector.get(); }

    BEGIN_MSG_MAP(CScanDeviceDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_APP_AREA_VALID, OnAreaValid)
        MESSAGE_HANDLER(kNodeSelected, OnNodeSelected)
        COMMAND_ID_HANDLER(IDOK, OnOk)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
        COMMAND_ID_HANDLER(IDC_HELP_BUTTON, OnHelp)
        COMMAND_RANGE_HANDLER(IDC_SD_UNALLOCATED, IDC_SD_AREA, OnArea)
        COMMAND_RANGE_HANDLER(IDC_SD_NTFS, IDC_SD_FAT12, OnFileSystem)
        COMMAND_HANDLER(IDC_SD_OPTIONS, BN_CLICKED, OnSignatures)
    END_MSG_MAP()

private:
    static constexpr UINT kNodeSelected = 35173; // WM_APP_NODE_SELECTED

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnAreaValid(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNodeSelected(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnOk(WORD, WORD, HWND, BOOL&);
    LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
    LRESULT OnHelp(WORD, WORD, HWND, BOOL&);
    LRESULT OnArea(WORD, WORD, HWND, BOOL&);
    LRESULT OnFileSystem(WORD, WORD, HWND, BOOL&);
    LRESULT OnSignatures(WORD, WORD, HWND, BOOL&);

    bool Checked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED; }
    void Click(int id) { ::SendDlgItemMessageW(m_hWnd, id, BM_CLICK, 0, 0); }
    bool IsLowLevel() const { return m_templateId == IDD_SCAN_DEVICE_LOW; }
    // Scan is on while the typed range is valid and, in the normal scan, a
    // file system is chosen.
    void UpdateScanButton();
    void ShowSummary();

    UINT m_templateId;
    CScanDeviceOptions* m_options;
    CNode* m_areaNode;
    CNodeDevice* m_device = nullptr;
    std::unique_ptr<IDeviceAreaSelector> m_selector;
    uint64_t m_signatures = 0;
    bool m_areaValid = true;
    bool m_fixedArea = false;
};
