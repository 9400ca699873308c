/*
 * Lets the user choose what a device scan covers and starts the scan after OK.
 * ShowScanDeviceDialog needs a target already set; it selects the section of the normal or
 * low-level variant, runs the dialog and then hands the options to the processing dialog. While
 * the dialog is open, the buttons, the area selector and m_signatures hold the choices, and OnOk
 * writes them to the options. The selector counts its last sector as inside the range, whereas the
 * options' end is exclusive.
 */
#include "ui/commands/ScanDeviceDlg.h"

#include "app/Profile.h"
#include "kernel/base/FileSystemCodes.h"
#include "ui/controls/AppMessenger.h"
#include "ui/shell/ApplicationData.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/WideString.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeKernel.h"
#include "nodes/NodePartition.h"
#include "nodes/SignatureList.h"
#include "ui/commands/CommandText.h"
#include "ui/commands/DialogHelp.h"
#include "ui/commands/FileSignaturesDlg.h"
#include "ui/commands/OptionSets.h"
#include "ui/commands/ProcessingDlg.h"

namespace {

// The volume's sectors as the selector takes them: first .. last, inclusive.
bool VolumeRange(CNode* node, uint64_t& first, uint64_t& last)
{
    sNodeGeometry g;
    if (auto* partition = dynamic_cast<CNodePartition*>(node))
        partition->GetGeometry(g);
    else if (auto* drive = dynamic_cast<CNodeDrive*>(node))
        drive->GetGeometry(g);
    else
        return false;
    // A negative start would become a huge number in the unsigned cast, and an empty volume would
    // put the last sector before the first.
    if (g.firstSector < 0 || g.totalSectors <= 0)
        return false;
    first = static_cast<uint64_t>(g.firstSector);
    // A volume at sector 63 with 100 sectors gives 63 to 162.
    last = first + static_cast<uint64_t>(g.totalSectors) - 1;
    return true;
}

} // namespace

INT_PTR ShowScanDeviceDialog(CApplicationData* data, CNode* areaNode, bool lowLevel)
{
    CCommandSets* sets = data ? CommandSetsOf(data->GetCommandSets()) : nullptr;
    if (!sets)
        return IDCANCEL;
    {
        // Only tries for the kernel lock: when it is busy the dialog is not opened and the caller
        // gets IDCANCEL. The hold ends before the modal loop starts.
        CKernelTry hold;
        if (!hold.Held() || !sets->scanDevice.GetTarget())
            return IDCANCEL;
    }
    CScanDeviceOptions& options = sets->scanDevice;
    // Must come before the dialog, whose OnInitDialog loads from whichever section is current.
    options.SwitchSection(lowLevel ? u"scan_device_low" : u"scan_device");
    CScanDeviceDlg dialog(lowLevel ? IDD_SCAN_DEVICE_LOW : IDD_SCAN_DEVICE, &options, areaNode);
    const INT_PTR result = dialog.DoModal(::GetActiveWindow());
    // The scan starts once the options dialog has closed. IDOK is returned however the scan itself
    // ends.
    if (result == IDOK) {
        CProcessingDlg processing;
        processing.RunTask(&options);
    }
    return result;
}

CScanDeviceDlg::CScanDeviceDlg(UINT templateId, CScanDeviceOptions* options, CNode* areaNode)
    : m_templateId(templateId), m_options(options), m_areaNode(areaNode)
{
}

CScanDeviceDlg::~CScanDeviceDlg() = default;

// Fills the controls from the options. The order matters: the selector has to exist before an area
// is clicked, and the boxes have to be set before the scan button is updated.
LRESULT CScanDeviceDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CScanDeviceDlg::OnInitDialog");
    ShowHelpButtonState(m_hWnd, IDC_HELP_BUTTON);
    CenterWindow();
    CScanDeviceOptions& o = *m_options;
    o.Load();
    m_device = dynamic_cast<CNodeDevice*>(o.GetTarget());
    // A working copy: the signature dialog changes this one, and the options get it only in OnOk.
    m_signatures = o.signatureMask;

    HWND place = GetDlgItem(IDC_SD_SELECTOR);
    // The selector takes the place of a placeholder control. Its screen rectangle is mapped to the
    // dialog's coordinates as two points, the upper left and lower right corners.
    CRect r = CWindow(place).GetWindowRect();
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    m_selector = CreateAreaSelector(m_device);
    // A selector whose window could not be created is dropped, so the rest of the class needs to
    // test only the pointer.
    if (m_selector && !m_selector->Create(m_hWnd, r))
        m_selector.reset();
    // Above the group box around it, which paints its whole area.
    if (m_selector)
        ::SetWindowPos(m_selector->GetHwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    // The general preference decides, whatever the section held.
    o.ignoreErrors = GetSettings().GetBool(u"general", u"ignore", true) ? 1 : 0;

    uint64_t first = 0, last = 0;
    // Opened for a volume, the dialog scans exactly that volume. Without a selector, or when the
    // volume has no usable range, the stored area decides instead.
    if (m_areaNode && m_selector && VolumeRange(m_areaNode, first, last)) {
        // The click has to come before m_fixedArea is set, because OnArea returns at once from
        // then on. The lock and the selection follow it, since OnArea unlocks the selector and
        // selects the whole allowed range.
        Click(IDC_SD_AREA);
        m_fixedArea = true;
        m_selector->SetFixedArea(true);
        m_selector->SetSelection(first, last);
        // The hidden buttons keep their state, and OnOk still finds the range chosen through them.
        for (int id : {IDC_SD_AREA, IDC_SD_UNALLOCATED, IDC_SD_ENTIRE})
            ::ShowWindow(GetDlgItem(id), SW_HIDE);
    } else if (o.area == CScanDeviceOptions::kAreaUnallocated) {
        Click(IDC_SD_UNALLOCATED);
    } else if (o.area == CScanDeviceOptions::kAreaRange && m_selector) {
        Click(IDC_SD_AREA);
    } else {
        // Also taken for a stored range when there is no selector to show it.
        Click(IDC_SD_ENTIRE);
    }

    const std::u16string name = m_device ? m_device->GetDisplayName() : std::u16string();
    if (!IsLowLevel()) {
        Click(o.scanType == CScanDeviceOptions::kNormal ? IDC_SD_NORMAL
              : o.scanType == CScanDeviceOptions::kFast ? IDC_SD_FAST
                                                         : IDC_SD_ADVANCED);
        // A mask of 24, for example, ticks FAT32 (8) and NTFS (16) and leaves the two others
        // empty.
        const struct {
            int id;
            uint8_t bit;
        } boxes[] = {{IDC_SD_FAT12, 2}, {IDC_SD_FAT16, 4}, {IDC_SD_FAT32, 8}, {IDC_SD_NTFS, 16}};
        for (const auto& b : boxes)
            ::CheckDlgButton(m_hWnd, b.id, (o.fileSystemMask & b.bit) ? BST_CHECKED : BST_UNCHECKED);
        SetWindowText(ToWide(commandtext::Fill(u"Disk Scan of %s", name)).c_str());
    } else {
        SetWindowText(ToWide(commandtext::Fill(u"Low Level Disk Scan of %s", name)).c_str());
        ShowSummary();
    }
    UpdateScanButton();
    // Registered last, when the controls the handlers use are in place; OnDestroy takes the window
    // off the list again.
    GetAppMessenger().AddListener(kGroupPartitionParts, m_hWnd);
    return TRUE;
}

LRESULT CScanDeviceDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    // Left unhandled so that the default processing of the message still takes place.
    handled = FALSE;
    GetAppMessenger().RemoveListener(m_hWnd);
    return 0;
}

void CScanDeviceDlg::ShowSummary()
{
    ::SetDlgItemTextW(m_hWnd, IDC_SD_SIGNATURES, ToWide(FormatSignatureList(m_signatures, kSummaryLength)).c_str());
}

// The button needs a valid area and, in the normal scan, at least one file system. The low-level
// scan has no such boxes, so there the area alone decides.
void CScanDeviceDlg::UpdateScanButton()
{
    bool on = m_areaValid;
    if (!IsLowLevel())
        on = on && (Checked(IDC_SD_NTFS) || Checked(IDC_SD_FAT32) || Checked(IDC_SD_FAT16) || Checked(IDC_SD_FAT12));
    ::EnableWindow(GetDlgItem(IDOK), on);
}

// Sets the selector up for the clicked kind of area. A volume's fixed area ignores the clicks, as
// its range must not change.
LRESULT CScanDeviceDlg::OnArea(WORD code, WORD id, HWND, BOOL&)
{
    HandlerCheckpoint("CScanDeviceDlg::OnArea");
    if (code != BN_CLICKED || !m_selector || m_fixedArea)
        return 0;
    uint64_t first = 0, last = 0;
    m_selector->GetAllowedRange(first, last);
    if (id == IDC_SD_ENTIRE) {
        m_selector->EnableRangeSelection(false);
        m_selector->ShowUnallocatedAreas(false);
        m_selector->SetSelection(first, last);
        m_selector->SetFixedArea(true);
    } else if (id == IDC_SD_AREA) {
        // Starts with the whole allowed range selected and unlocked, for the user to narrow.
        m_selector->EnableRangeSelection(true);
        m_selector->SetSelection(first, last);
        m_selector->SetFixedArea(false);
    } else {
        // The selection is left alone here: for this kind OnOk stores the whole allowed range, and
        // the area value tells the scan to keep to the unallocated parts.
        m_selector->ShowUnallocatedAreas(true);
        m_selector->SetFixedArea(true);
    }
    return 0;
}

LRESULT CScanDeviceDlg::OnFileSystem(WORD code, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CScanDeviceDlg::OnFileSystem");
    if (code == BN_CLICKED)
        UpdateScanButton();
    return 0;
}

LRESULT CScanDeviceDlg::OnAreaValid(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CScanDeviceDlg::OnAreaValid");
    // Kept in a member because UpdateScanButton also runs on file-system clicks, when no new
    // message about the area arrives.
    m_areaValid = wParam != 0;
    UpdateScanButton();
    return 0;
}

LRESULT CScanDeviceDlg::OnNodeSelected(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CScanDeviceDlg::OnNodeSelected");
    // A partition of this device picks the range, while the range is the user's to choose.
    if (!m_selector || m_fixedArea || !Checked(IDC_SD_AREA))
        return 0;
    auto* partition = dynamic_cast<CNodePartition*>(reinterpret_cast<CNode*>(wParam));
    if (!partition || partition->GetType() != nodetype::kPartition)
        return 0;
    // A worker may hold the kernel lock while it sends: never wait for it here.
    CKernelTry hold;
    // The sector numbers of another device's partition would mean nothing on this disk, so it is
    // ignored, as is the selection while the lock is busy.
    if (!hold.Held() || partition->GetDeviceNode() != m_device)
        return 0;
    uint64_t first = 0, last = 0;
    if (VolumeRange(partition, first, last))
        m_selector->SetSelection(first, last);
    return 0;
}

LRESULT CScanDeviceDlg::OnSignatures(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CScanDeviceDlg::OnSignatures");
    if (SelectFileSignatures(&m_signatures) == IDOK)
        ShowSummary();
    return 0;
}

// Turns the controls into options, saves them to the current section and closes the dialog with
// IDOK.
LRESULT CScanDeviceDlg::OnOk(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CScanDeviceDlg::OnOk");
    CScanDeviceOptions& o = *m_options;
    uint64_t first = 0, last = 0;
    // The whole allowed range is the starting value; only a chosen range replaces it below.
    if (m_selector)
        m_selector->GetAllowedRange(first, last);
    // Without a selector the whole disk is scanned, and the range SetTarget gave the options stays
    // as it is.
    if (Checked(IDC_SD_ENTIRE) || !m_selector) {
        o.area = CScanDeviceOptions::kAreaDisk;
    } else if (Checked(IDC_SD_UNALLOCATED)) {
        o.area = CScanDeviceOptions::kAreaUnallocated;
    } else {
        o.area = CScanDeviceOptions::kAreaRange;
        m_selector->GetSelection(first, last);
    }
    // The selection is inclusive; the scan's end is the sector after it.
    if (m_selector) {
        // A selection of 0 to 999 is stored as first sector 0 and end 1000.
        o.firstSector = static_cast<int64_t>(first);
        o.endSector = static_cast<int64_t>(last) + 1;
    }
    if (!IsLowLevel()) {
        o.scanType = Checked(IDC_SD_FAST) ? CScanDeviceOptions::kFast
                     : Checked(IDC_SD_NORMAL) ? CScanDeviceOptions::kNormal
                                              : CScanDeviceOptions::kAdvanced;
        uint8_t mask = 0;
        mask |= Checked(IDC_SD_FAT12) ? FsCode::Fat12 : 0;
        mask |= Checked(IDC_SD_FAT16) ? FsCode::Fat16 : 0;
        mask |= Checked(IDC_SD_FAT32) ? FsCode::Fat32 : 0;
        mask |= Checked(IDC_SD_NTFS) ? FsCode::Ntfs : 0;
        o.fileSystemMask = mask;
        // Zero keeps signatures out of the normal scan, even if its section held some.
        o.signatureMask = 0;
    } else {
        // The low-level dialog offers no scan type and no file systems: the type is fixed here,
        // and the file-system mask stays as loaded from its section.
        o.scanType = CScanDeviceOptions::kAdvanced;
        o.signatureMask = m_signatures;
    }
    o.Save();
    EndDialog(IDOK);
    return 0;
}

// Nothing is saved, but the options object keeps what OnInitDialog loaded into it and the
// ignoreErrors value taken from the general preference.
LRESULT CScanDeviceDlg::OnCancel(WORD, WORD, HWND, BOOL&)
{
    EndDialog(IDCANCEL);
    return 0;
}

LRESULT CScanDeviceDlg::OnHelp(WORD, WORD, HWND, BOOL&)
{
    HandlerCheckpoint("CScanDeviceDlg::OnHelp");
    BroadcastHelpTopic(HELP_ID_SCAN_DEVICE);
    return 0;
}
