#pragma once
// CKorvelLetterDlg, "Change Drive Attributes": a volume's drive letter
// (or none) and its label.
#include "framework/DialogImpl.h"
#include "ui/partitions/PartDialogsResource.h"

#include <cstdint>
#include <string>

class CDeviceManagerOptions;
class CNode;
class CNodeDrive;

// The volume a target stands for: a partition's drive node, the drive node
// of a removable disk's first partition, or the drive node itself; null
// when there is none.
CNodeDrive* VolumeOfTarget(CNode* target);

struct sLetterFacts {
    CNodeDrive* drive = nullptr;
    std::u16string name;  // "E:", or the volume number and a colon
    bool showLabel = false;
    std::u16string label;
    uint32_t usedLetters = 0;
};

// 2 without an option set, -1 when the target has no volume; else 1 OK,
// 2 Cancel. The volume becomes the option set's target.
int ShowDriveLetterDialog(CDeviceManagerOptions* options);

class CKorvelLetterDlg : public CDialogImpl<CKorvelLetterDlg> {
public:
    enum { IDD = IDD_DRIVE_LETTER };

    CKorvelLetterDlg(CDeviceManagerOptions& options, const sLetterFacts& facts) : m_options(options), m_facts(facts) {}

    BEGIN_MSG_MAP(CKorvelLetterDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);

    CDeviceManagerOptions& m_options;
    sLetterFacts m_facts;
};
