#pragma once
// CPartAddDlg, "Add Virtual Partition": a file system and a place on a
// device, checked against the file system's bounds and the device's size,
// become a virtual partition under the device node. Nothing is written to
// the disk.
#include "framework/DialogImpl.h"
#include "ui/partitions/PartDialogsResource.h"

#include <cstdint>

class CNodeDevice;

// Without a device node nothing happens.
void ShowAddVirtualPartitionDialog(CNodeDevice* device);

class CPartAddDlg : public CDialogImpl<CPartAddDlg> {
public:
    enum { IDD = IDD_ADD_VIRTUAL_PARTITION };

    explicit CPartAddDlg(CNodeDevice& device) : m_device(device) {}

    BEGIN_MSG_MAP(CPartAddDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
    uint8_t FileSystem() const;
    bool Valid() const;
    void Create();

    CNodeDevice& m_device;
    int64_t m_deviceSectors = 0;
};
