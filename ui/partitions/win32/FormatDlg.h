#pragma once
// CKorvelFormatDlg, "Format": the file system, label, cluster size and
// quick flag a used partition is formatted with.
#include "framework/DialogImpl.h"
#include "ui/partitions/PartDialogsResource.h"

#include <cstdint>
#include <string>

class CDeviceManagerOptions;

// What the dialog knows of the partition, read under the kernel lock.
struct sFormatFacts {
    int64_t totalSectors = 0;
    uint8_t fileSystem = 0;
    std::u16string label;
};
bool ReadFormatFacts(CDeviceManagerOptions* options, sFormatFacts& facts);

// 2 without an option set or a partition target; else 1 OK, 2 Cancel.
int ShowFormatDialog(CDeviceManagerOptions* options);

class CKorvelFormatDlg : public CDialogImpl<CKorvelFormatDlg> {
public:
    enum { IDD = IDD_FORMAT_PARTITION };

    CKorvelFormatDlg(CDeviceManagerOptions& options, const sFormatFacts& facts) : m_options(options), m_facts(facts) {}

    BEGIN_MSG_MAP(CKorvelFormatDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);

    CDeviceManagerOptions& m_options;
    sFormatFacts m_facts;
};
