/*
 * Edits the two structure masks of a partition filter through check boxes. Two tables tie each box
 * to its bit, and the same tables serve to fill, read and enable the boxes, so a new structure
 * needs one more row and a matching "any" constant. Each file system has a pair of radios: the
 * default one stands for the full mask, the other for the ticked boxes. The caller's record is
 * written in OnOk alone.
 */
#include "ui/commands/ScanFilterAdvancedDlg.h"

#include "nodes/NodeDetectedDrive.h"
#include "ui/commands/DialogHelp.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/ScanFilterPage.h"

namespace {
struct sStructureBox {
    int id;
    uint32_t bit;
};
// The bits add up to 0xFFF, which is kAnyNtfs; ticking every box therefore stores the same value
// as "Use default", and the dialog reopens on that radio.
constexpr sStructureBox kNtfsBoxes[] = {
    {IDC_SFA_NTFS_BOOT, 0x1},         {IDC_SFA_NTFS_BOOT_COPY, 0x2},          {IDC_SFA_NTFS_MFT, 0x4},
    {IDC_SFA_NTFS_MFT_MIRROR, 0x8},   {IDC_SFA_NTFS_VOLUME, 0x10},            {IDC_SFA_NTFS_ROOT, 0x20},
    {IDC_SFA_NTFS_BITMAP, 0x40},      {IDC_SFA_NTFS_BOOT_RECORD, 0x80},       {IDC_SFA_NTFS_MFT_COPY, 0x100},
    {IDC_SFA_NTFS_LOGFILE_COPY, 0x200}, {IDC_SFA_NTFS_MFT_MIRROR_COPY, 0x400}, {IDC_SFA_NTFS_VOLUME_COPY, 0x800},
};
// The bits have gaps, and 1 + 2 + 4 + 32 + 256 gives 295, which is kAnyFat.
constexpr sStructureBox kFatBoxes[] = {
    {IDC_SFA_FAT_BOOT, 0x1}, {IDC_SFA_FAT_BOOT_COPY, 0x2}, {IDC_SFA_FAT_FAT, 0x4},
    {IDC_SFA_FAT_ROOT, 0x20}, {IDC_SFA_FAT_FAT_COPY, 0x100},
};

// Adapts the INT_PTR result and pointer argument to the function type the filter page takes.
int EditThroughDialog(sPartitionFilter& filter) { return static_cast<int>(EditScanResultFilter(&filter)); }

template <size_t N> void CheckBoxes(HWND dialog, const sStructureBox (&boxes)[N], uint32_t mask)
{
    for (const sStructureBox& b : boxes)
        ::CheckDlgButton(dialog, b.id, (mask & b.bit) ? BST_CHECKED : BST_UNCHECKED);
}

// Builds the mask from nothing, so bits without a row in the table are not carried over. Ticked
// boxes for 0x1 and 0x4 give 0x5.
template <size_t N> uint32_t CheckedBits(HWND dialog, const sStructureBox (&boxes)[N])
{
    uint32_t mask = 0;
    for (const sStructureBox& b : boxes)
        if (::IsDlgButtonChecked(dialog, b.id) == BST_CHECKED)
            mask |= b.bit;
    return mask;
}

template <size_t N> void EnableGroup(HWND dialog, const sStructureBox (&boxes)[N], bool on)
{
    for (const sStructureBox& b : boxes)
        ::EnableWindow(::GetDlgItem(dialog, b.id), on ? TRUE : FALSE);
}

bool Checked(HWND dialog, int id) { return ::IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
} // namespace

INT_PTR EditScanResultFilter(sPartitionFilter* filter)
{
    if (!filter)
        return IDCANCEL;
    CFilterSSAdvDlg dialog(filter);
    return dialog.DoModal(::GetActiveWindow());
}

void InstallScanFilterDialog() { SetAdvancedFilterEditor(&EditThroughDialog); }

LRESULT CFilterSSAdvDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CFilterSSAdvDlg::OnInitDialog");
    ShowHelpButtonState(m_hWnd, IDC_HELP_BUTTON);
    CenterWindow();
    const bool anyNtfs = m_filter->ntfsMask == kAnyNtfs;
    ::CheckRadioButton(m_hWnd, IDC_SFA_NTFS_DEFAULT, IDC_SFA_NTFS_SET, anyNtfs ? IDC_SFA_NTFS_DEFAULT : IDC_SFA_NTFS_SET);
    // Under the default radio the boxes start empty, though the mask has all bits set.
    CheckBoxes(m_hWnd, kNtfsBoxes, anyNtfs ? 0 : m_filter->ntfsMask);
    const bool anyFat = m_filter->fatMask == kAnyFat;
    ::CheckRadioButton(m_hWnd, IDC_SFA_FAT_DEFAULT, IDC_SFA_FAT_SET, anyFat ? IDC_SFA_FAT_DEFAULT : IDC_SFA_FAT_SET);
    CheckBoxes(m_hWnd, kFatBoxes, anyFat ? 0 : m_filter->fatMask);
    // Must follow the radio setup, whose state it reads; CheckRadioButton sends no BN_CLICKED, so
    // OnMode does not run by itself.
    EnableBoxes();
    return TRUE;
}

// Greys the boxes without clearing them, so ticks survive a switch to the default and back.
void CFilterSSAdvDlg::EnableBoxes()
{
    EnableGroup(m_hWnd, kNtfsBoxes, Checked(m_hWnd, IDC_SFA_NTFS_SET));
    EnableGroup(m_hWnd, kFatBoxes, Checked(m_hWnd, IDC_SFA_FAT_SET));
}

LRESULT CFilterSSAdvDlg::OnMode(WORD code, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CFilterSSAdvDlg::OnMode");
    // The range entry in the message map passes on any notification code, not just clicks.
    if (code == BN_CLICKED)
        EnableBoxes();
    return 0;
}

LRESULT CFilterSSAdvDlg::OnOk(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CFilterSSAdvDlg::OnOk");
    // With the "set" radio on and no box ticked the mask is 0, which is distinct from "any" and
    // reopens as an empty set.
    m_filter->ntfsMask = Checked(m_hWnd, IDC_SFA_NTFS_SET) ? CheckedBits(m_hWnd, kNtfsBoxes) : kAnyNtfs;
    m_filter->fatMask = Checked(m_hWnd, IDC_SFA_FAT_SET) ? CheckedBits(m_hWnd, kFatBoxes) : kAnyFat;
    EndDialog(IDOK);
    return 0;
}

LRESULT CFilterSSAdvDlg::OnCancel(WORD, WORD, HWND, BOOL&)
{
    EndDialog(IDCANCEL);
    return 0;
}

LRESULT CFilterSSAdvDlg::OnHelp(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CFilterSSAdvDlg::OnHelp");
    BroadcastHelpTopic(HELP_ID_SCAN_FILTER_ADVANCED);
    return 0;
}
