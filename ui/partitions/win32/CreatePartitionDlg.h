#pragma once
// CKorvelCreateDlg, "Create Partition": the kind, place and size of a new
// partition on a free area, its drive letter, active mark and format,
// checked as they are typed and aligned to the disk's tracks and cylinders
// before they go into the partition-action option set. The facts it needs
// of the nodes are read once, under the kernel lock, when it opens.
#include "framework/DialogImpl.h"
#include "ui/partitions/CreateRules.h"
#include "ui/partitions/PartDialogsResource.h"

#include <cstdint>

class CDeviceManagerOptions;

// What the dialog knows of the area and its disk.
struct sCreateFacts {
    partrules::sCreateArea area;
    partrules::sKindFacts kinds;
    bool anyActive = false;   // a partition of the disk is active
    uint32_t usedLetters = 0; // bit 0: A:
};
// Reads them from the option set's target; false when it is not a free
// area of a device or the kernel is busy.
bool ReadCreateFacts(CDeviceManagerOptions* options, sCreateFacts& facts);

// 2 without an option set or target; else the dialog's answer (1 OK, 2 Cancel).
int ShowCreatePartitionDialog(CDeviceManagerOptions* options);

class CKorvelCreateDlg : public CDialogImpl<CKorvelCreateDlg> {
public:
    enum { IDD = IDD_CREATE_PARTITION };

    CKorvelCreateDlg(CDeviceManagerOptions& options, const sCreateFacts& facts) : m_options(options), m_facts(facts) {}

    BEGIN_MSG_MAP(CKorvelCreateDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);

    void KindChanged();
    void GeometryChanged();
    void UpdateLetterAndFormat();
    void UnitChanged(bool toSectors);
    void Validate();
    void FillClusterSizes(uint8_t fsCode, int64_t sectors);
    void RefillClusterSizes();
    // The fields into the option set, the alignment asked where it applies;
    // only OK stores: every answer to the question then does what it says.
    bool Store();

    partrules::sCreateFields Fields() const;
    std::u16string Text(int id) const;
    void SetText(int id, const std::u16string& text);
    bool Checked(int id) const;
    void Enable(int id, bool on);
    uint8_t SelectedFileSystem() const;

    CDeviceManagerOptions& m_options;
    sCreateFacts m_facts;
    bool m_converting = false;
    bool m_sectors = true;
    bool m_offsetValid = true;
    bool m_exactSizeValid = true;
    bool m_defaultSizeValid = true;
    bool m_letterValid = true;
};
