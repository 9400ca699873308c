/*
 * Runs the modal dialog that turns a typed sector, cluster or cylinder/head/sector address into
 * one unit number. OnInitDialog reads the limits from the view context while it holds the kernel
 * and shows only the rows it could fill. Whatever field is edited, OnEdited converts it into the
 * sector field, and that field alone decides whether OK is enabled and what is returned. The
 * caller's variable is written only when OK is accepted.
 */
#include "ui/hexedit/win32/GoToDlg.h"

#include "kernel/api/Device.h"
#include "kernel/api/Drive.h"
#include "kernel/api/File.h"
#include "kernel/api/Part.h"
#include "nodes/NodeKernel.h"
#include "ui/controls/HandlerHook.h"
#include "ui/controls/WideString.h"
#include "ui/hexedit/GoToArithmetic.h"
#include "ui/hexedit/ViewContextKinds.h"

#include <memory>

namespace {
// File system codes compared with GetFileSystem; these three make the cluster range start at 2
// instead of 0.
constexpr uint8_t kFsFat12 = 2, kFsFat16 = 4, kFsFat32 = 8;
} // namespace

INT_PTR ShowGoToDialog(CViewContext* context, int64_t& unit)
{
    if (!context)
        return IDCANCEL;
    CGoToDlg dialog(*context, unit);
    const INT_PTR result = dialog.DoModal(::GetActiveWindow());
    // DoModal returns -1 when the dialog cannot be created; that too reaches the caller as
    // IDCANCEL.
    return result == IDOK ? IDOK : IDCANCEL;
}

std::u16string CGoToDlg::Text(int id) const
{
    // Holds 63 characters and the NUL; longer input is cut there.
    wchar_t text[64] = {};
    ::GetDlgItemTextW(m_hWnd, id, text, 64);
    return ToU16(text);
}

void CGoToDlg::SetText(int id, const std::u16string& text)
{
    ::SetDlgItemTextW(m_hWnd, id, ToWide(text).c_str());
}

void CGoToDlg::HideClusterRow()
{
    for (int id : {IDC_GOTO_CLUSTER_LABEL, IDC_GOTO_CLUSTER, IDC_GOTO_CLUSTER_RANGE})
        ::ShowWindow(GetDlgItem(id), SW_HIDE);
}

LRESULT CGoToDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CGoToDlg::OnInitDialog");
    // The largest unit is what the view holds: its block count less one.
    m_largest = m_context.GetBlockCount() - 1;
    bool geometry = false;
    {
        // The device and drive are read only while the kernel is held. If it is busy, the dialog
        // still opens, with geometry disabled and the cluster row hidden, and a plain number can
        // be entered.
        CKernelTry kernel;
        if (auto* device = dynamic_cast<CViewContextDevice*>(&m_context); device && device->GetDevice() && kernel.Held()) {
            Device* d = device->GetDevice();
            m_heads = d->GetTracksPerCylinder();
            m_sectorsPerTrack = d->GetSectorsPerTrack();
            geometry = m_heads > 0 && m_sectorsPerTrack > 0;
            if (geometry) {
                // Cylinders and heads count from 0, sectors of a track from 1: 255 heads and 63
                // sectors show 0 to 254 and 1 to 63.
                SetText(IDC_GOTO_CYLINDER_RANGE, gotodlg::RangeText(0, d->GetCylinders() - 1));
                SetText(IDC_GOTO_HEAD_RANGE, gotodlg::RangeText(0, m_heads - 1));
                SetText(IDC_GOTO_TRACK_SECTOR_RANGE, gotodlg::RangeText(1, m_sectorsPerTrack));
            }
        } else if (auto* drive = dynamic_cast<CViewContextDrive*>(&m_context); drive && drive->GetDrive() && kernel.Held()) {
            Drive* d = drive->GetDrive();
            const uint32_t bytesPerSector = d->GetBytesPerSector();
            // Guards the division, and keeps a cluster size below one sector from giving a count
            // of 0. With 4096-byte clusters and 512-byte sectors the count is 8.
            if (bytesPerSector > 0 && d->GetBytesPerCluster() >= bytesPerSector) {
                m_sectorsPerCluster = d->GetBytesPerCluster() / bytesPerSector;
                const uint8_t fs = d->GetFileSystem();
                m_fat = fs == kFsFat12 || fs == kFsFat16 || fs == kFsFat32;
                m_lastCluster = d->GetLastCluster();
                SetText(IDC_GOTO_CLUSTER_RANGE, gotodlg::RangeText(m_fat ? 2 : 0, static_cast<int64_t>(m_lastCluster)));
            }
        }
    }
    // Still 0 for a device, for a drive with unusable sizes and when the kernel was busy.
    if (m_sectorsPerCluster == 0)
        HideClusterRow();
    ::EnableWindow(GetDlgItem(IDC_GOTO_GEOMETRY), geometry);
    SetText(IDC_GOTO_SECTOR_RANGE, gotodlg::RangeText(0, m_largest));
    ::CheckRadioButton(m_hWnd, IDC_GOTO_LOGICAL, IDC_GOTO_GEOMETRY, IDC_GOTO_LOGICAL);
    // Also puts the focus in the sector field.
    SetMode(false);
    ::EnableWindow(GetDlgItem(IDOK), FALSE);
    // FALSE keeps the focus SetMode chose; TRUE would let the dialog manager give it to the first
    // tab stop.
    return FALSE;
}

void CGoToDlg::SetMode(bool geometry)
{
    for (int id : {IDC_GOTO_SECTOR_LABEL, IDC_GOTO_CLUSTER_LABEL, IDC_GOTO_SECTOR, IDC_GOTO_CLUSTER})
        ::EnableWindow(GetDlgItem(id), !geometry);
    for (int id : {IDC_GOTO_CYLINDER_LABEL, IDC_GOTO_HEAD_LABEL, IDC_GOTO_TRACK_SECTOR_LABEL, IDC_GOTO_CYLINDER,
                   IDC_GOTO_HEAD, IDC_GOTO_TRACK_SECTOR})
        ::EnableWindow(GetDlgItem(id), geometry);
    ::SetFocus(GetDlgItem(geometry ? IDC_GOTO_CYLINDER : IDC_GOTO_SECTOR));
}

void CGoToDlg::OnEdited(int id)
{
    // Setting a control's text sends EN_CHANGE back before the call returns. The flag makes
    // OnCommand ignore it, or the sector and cluster fields would keep rewriting each other.
    m_updating = true;
    // Without a cluster size a sector edit matches no branch and only the OK button is updated.
    if (id == IDC_GOTO_SECTOR && m_sectorsPerCluster > 0) {
        const auto sector = gotodlg::ParseNumber(Text(IDC_GOTO_SECTOR));
        SetText(IDC_GOTO_CLUSTER, sector ? nodetext::Num(*sector / m_sectorsPerCluster) : u"");
    } else if (id == IDC_GOTO_CLUSTER) {
        const auto cluster = gotodlg::ParseNumber(Text(IDC_GOTO_CLUSTER));
        // Stays empty for an unreadable or out-of-range cluster and for a busy kernel; the empty
        // sector field then disables OK.
        std::u16string sector;
        if (cluster && gotodlg::IsClusterInRange(static_cast<uint64_t>(*cluster), m_lastCluster, m_fat)) {
            CKernelTry kernel;
            auto* drive = dynamic_cast<CViewContextDrive*>(&m_context);
            if (drive && drive->GetDrive() && kernel.Held())
                sector = nodetext::Num(static_cast<int64_t>(drive->GetDrive()->ClusterToSector(static_cast<uint64_t>(*cluster))));
        }
        SetText(IDC_GOTO_SECTOR, sector);
    } else if (id == IDC_GOTO_CYLINDER || id == IDC_GOTO_HEAD || id == IDC_GOTO_TRACK_SECTOR) {
        const auto c = gotodlg::ParseNumber(Text(IDC_GOTO_CYLINDER));
        const auto h = gotodlg::ParseNumber(Text(IDC_GOTO_HEAD));
        const auto s = gotodlg::ParseNumber(Text(IDC_GOTO_TRACK_SECTOR));
        std::optional<int64_t> unit;
        // All three parts are needed; while one is missing the sector field is cleared, so OK
        // cannot use an earlier address.
        if (c && h && s)
            unit = gotodlg::ChsToUnit(*c, *h, *s, m_heads, m_sectorsPerTrack);
        SetText(IDC_GOTO_SECTOR, unit ? nodetext::Num(*unit) : u"");
    }
    m_updating = false;
    ::EnableWindow(GetDlgItem(IDOK), gotodlg::CanGo(gotodlg::ParseNumber(Text(IDC_GOTO_SECTOR)), m_largest));
}

LRESULT CGoToDlg::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HandlerCheckpoint("CGoToDlg::OnCommand");
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    switch (id) {
    case IDOK: {
        // Parsed and checked again instead of relying on the button's state; a refused value
        // leaves the dialog open.
        const auto value = gotodlg::ParseNumber(Text(IDC_GOTO_SECTOR));
        if (!gotodlg::CanGo(value, m_largest))
            return 0;
        // A reference to the caller's variable, so it must be written before the dialog ends.
        m_result = *value;
        EndDialog(IDOK);
        return 0;
    }
    case IDCANCEL:
        EndDialog(IDCANCEL);
        return 0;
    case IDC_GOTO_LOGICAL:
    case IDC_GOTO_GEOMETRY:
        if (code == BN_CLICKED)
            SetMode(id == IDC_GOTO_GEOMETRY);
        return 0;
    default:
        // Controls without a case of their own come here; only edit changes made by the user go on
        // to OnEdited.
        if (code == EN_CHANGE && !m_updating)
            OnEdited(id);
        return 0;
    }
}
