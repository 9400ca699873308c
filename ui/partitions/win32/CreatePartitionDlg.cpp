/*
 * Turns the user's choices for a new partition on free space into the values of the option set.
 * ReadCreateFacts gathers what is known of the area once, and the dialog then works from its own
 * copy, m_facts. A change of kind, size, unit or letter ends in Validate, which sets the
 * m_...Valid flags that OnPaint draws marks from and that decide whether OK is on. Store reads and
 * checks the fields afresh, settles the alignment and writes m_options only after that.
 * m_converting holds back the edit notifications caused by the dialog's own writes.
 */
#include "ui/partitions/win32/CreatePartitionDlg.h"

#include "ui/commands/DialogHelp.h"

#include "app/GenericException.h"
#include "app/MessageButtons.h"
#include "kernel/api/Device.h"
#include "kernel/api/LogicalDrives.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/PartitionCodes.h"
#include "nodes/DeviceManagerOptions.h"
#include "nodes/DriveNames.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeKernel.h"
#include "nodes/NodePartition.h"
#include "ui/controls/HandlerHook.h"
#include "ui/partitions/win32/PartDialogControls.h"
#include "ui/shell/MessageBox.h"

using namespace partrules;

namespace {
// The controls of the exact geometry, enabled with it.
const int kExactControls[] = {IDC_CP_OFFSET_LABEL,     IDC_CP_SIZE_LABEL, IDC_CP_MIN_OFFSET_LABEL,
                              IDC_CP_AVAILABLE_LABEL,  IDC_CP_UNIT_LABEL, IDC_CP_OFFSET,
                              IDC_CP_SIZE,             IDC_CP_MIN_OFFSET, IDC_CP_AVAILABLE,
                              IDC_CP_MEGABYTES,        IDC_CP_SECTORS};
// Switched as a group by the format box, in UpdateLetterAndFormat.
const int kFormatControls[] = {IDC_PD_LABEL_CAPTION, IDC_PD_FILE_SYSTEM_CAPTION, IDC_PD_CLUSTER_CAPTION, IDC_PD_LABEL,
                               IDC_PD_FILE_SYSTEM,   IDC_PD_CLUSTER,             IDC_PD_QUICK};

// std::to_string gives only ASCII digits and a minus sign, so widening char by char yields correct
// UTF-16.
std::u16string Number(int64_t v)
{
    const std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}
} // namespace

// Both geometries are read before the first write to facts, so a read that throws leaves facts as
// it was.
bool ReadCreateFacts(CDeviceManagerOptions* options, sCreateFacts& facts)
{
    // The lock lasts as long as hold, which is until the function returns, so the node pointers
    // below must not outlive it. The target is not even looked up when the lock was not obtained.
    CKernelTry hold;
    CNodePartition* area = hold.Held() ? partdlg::TargetPartition(options) : nullptr;
    if (!area)
        return false;
    CNodeDevice* deviceNode = area->GetDeviceNode();
    Device* device = deviceNode ? deviceNode->GetDevice() : nullptr;
    if (!device || !area->IsUnallocated())
        return false;
    try {
        sNodeGeometry a, d;
        area->GetGeometry(a);
        deviceNode->GetGeometry(d);
        facts.area.firstSector = a.firstSector;
        facts.area.totalSectors = a.totalSectors;
        // A sector size of 0 becomes 512, so the conversions between sectors and megabytes are not
        // given a zero size.
        facts.area.bytesPerSector = a.bytesPerSector ? a.bytesPerSector : 512;
        // Tracks and cylinders come from the disk's geometry, not from the area's.
        facts.area.sectorsPerTrack = d.sectorsPerTrack;
        facts.area.tracksPerCylinder = d.tracksPerCylinder;
    } catch (const generic_exception&) {
        return false;
    }
    facts.kinds.mediaType = deviceNode->GetMediaType();
    facts.kinds.gpt = device->HasGpt();
    facts.kinds.hasLogical = device->GetPartitionCount(PartFilter::Logical) != 0;
    facts.kinds.hasFree = device->GetPartitionCount(PartFilter::Free) != 0;
    // An MBR partition table has four primary entries, so a count of 4 leaves no room for another.
    facts.kinds.primaryFull = device->GetPartitionCount(PartFilter::Primary | PartFilter::Used) >= 4;
    facts.kinds.areaLogical = area->IsLogical();
    facts.anyActive = false;
    for (int32_t i = 0; i < deviceNode->GetChildCount(); ++i) {
        // The cast gives null for a child that is not a partition, and such a child is skipped.
        auto* p = dynamic_cast<CNodePartition*>(deviceNode->GetChild(i));
        if (p && p->IsActive())
            facts.anyActive = true;
    }
    facts.usedLetters = GetLogicalDriveMask();
    return true;
}

int ShowCreatePartitionDialog(CDeviceManagerOptions* options)
{
    return partdlg::RunWithFacts<CKorvelCreateDlg>(options, &ReadCreateFacts);
}

std::u16string CKorvelCreateDlg::Text(int id) const { return partdlg::ControlText(m_hWnd, id); }

void CKorvelCreateDlg::SetText(int id, const std::u16string& text) { partdlg::SetControlText(m_hWnd, id, text); }

bool CKorvelCreateDlg::Checked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED; }

// An id without a control in the dialog is passed over.
void CKorvelCreateDlg::Enable(int id, bool on)
{
    if (HWND w = ::GetDlgItem(m_hWnd, id))
        ::EnableWindow(w, on ? TRUE : FALSE);
}

// Reads the texts of both geometry modes, whichever is chosen. The unit comes from m_sectors and
// not from the radio buttons: during a switch the buttons already show the new unit while the
// texts are still in the old one.
sCreateFields CKorvelCreateDlg::Fields() const
{
    sCreateFields f;
    f.exact = Checked(IDC_CP_EXACT_GEOMETRY);
    f.sectors = m_sectors;
    f.offset = Text(IDC_CP_OFFSET);
    f.size = Text(IDC_CP_SIZE);
    f.sizeMb = Text(IDC_CP_SIZE_MB);
    return f;
}

LRESULT CKorvelCreateDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CKorvelCreateDlg::OnInitDialog");
    ShowHelpButtonState(m_hWnd, 9);
    CenterWindow(GetParent());
    // Setting an edit's text sends EN_CHANGE. The flag keeps Validate from running on fields that
    // are only half filled.
    m_converting = true;
    ::SendDlgItemMessageW(m_hWnd, IDC_CP_OFFSET, EM_LIMITTEXT, 10, 0);
    ::SendDlgItemMessageW(m_hWnd, IDC_CP_SIZE, EM_LIMITTEXT, 10, 0);
    ::SendDlgItemMessageW(m_hWnd, IDC_CP_SIZE_MB, EM_LIMITTEXT, 7, 0);
    ::SendDlgItemMessageW(m_hWnd, IDC_PD_LABEL, EM_LIMITTEXT, 63, 0);
    ::SendDlgItemMessageW(m_hWnd, IDC_PD_LETTER, CB_LIMITTEXT, 4, 0); // "none"
    SetText(IDC_PD_LABEL, u"");
    ::CheckDlgButton(m_hWnd, IDC_PD_QUICK, m_options.values.quickFormat ? BST_CHECKED : BST_UNCHECKED);

    // The first letter nobody uses is chosen; "none" last.
    for (const std::u16string& l : FreeLetters(m_facts.usedLetters))
        partdlg::AddString(m_hWnd, IDC_PD_LETTER, l, 0);
    // As the last entry, "none" becomes entry 0 when no letter is free, so the selection of entry
    // 0 below still finds something.
    partdlg::AddString(m_hWnd, IDC_PD_LETTER, drivename::kNoLetterText, 0);
    ::SendDlgItemMessageW(m_hWnd, IDC_PD_LETTER, CB_SETCURSEL, 0, 0);
    partdlg::FillClusterSizes(m_hWnd, IDC_PD_CLUSTER, FsCode::Unknown, 0);

    const sCreateArea& a = m_facts.area;
    // These are plain sector counts, which fits the initial m_sectors of true and the sectors
    // button checked below.
    SetText(IDC_CP_OFFSET, Number(a.firstSector));
    SetText(IDC_CP_MIN_OFFSET, Number(a.firstSector));
    SetText(IDC_CP_SIZE, Number(a.totalSectors));
    SetText(IDC_CP_AVAILABLE, Number(a.totalSectors));
    const int64_t mb = SectorsToMb(a.totalSectors, a.bytesPerSector);
    SetText(IDC_CP_SIZE_MB, Number(mb));
    SetText(IDC_CP_MAXIMUM, u"Maximum: " + Number(mb) + u" MB");
    partdlg::FillFileSystems(m_hWnd, IDC_PD_FILE_SYSTEM, a.totalSectors, DefaultFileSystem(m_facts.kinds.mediaType));
    m_converting = false;

    ::CheckDlgButton(m_hWnd, IDC_CP_SECTORS, BST_CHECKED);
    ::CheckDlgButton(m_hWnd, IDC_CP_DEFAULT_GEOMETRY, BST_CHECKED);
    // Validates before a kind or the letter box is checked. KindChanged validates again at the
    // end, with those in place.
    GeometryChanged();

    // The first kind the area allows; none leaves OK off.
    const sKinds kinds = AllowedKinds(m_facts.kinds);
    Enable(IDC_CP_PRIMARY, kinds.primary);
    Enable(IDC_CP_EXTENDED, kinds.extended);
    Enable(IDC_CP_LOGICAL, kinds.logical);
    // Primary goes before extended and extended before logical: where only the last two are
    // allowed, extended is chosen.
    const int kind = kinds.primary ? IDC_CP_PRIMARY : kinds.extended ? IDC_CP_EXTENDED : kinds.logical ? IDC_CP_LOGICAL : 0;
    if (kind)
        ::CheckDlgButton(m_hWnd, kind, BST_CHECKED);
    ::CheckDlgButton(m_hWnd, IDC_CP_ASSIGN_LETTER, BST_CHECKED);
    // Has to follow the checks above, since it reads the kind and the letter box from the
    // controls.
    KindChanged();
    return TRUE;
}

// An extended partition is only a container, so it gets no letter, active mark or format. Those
// boxes are unticked as well as greyed, and going back to another kind enables them without
// restoring their ticks.
void CKorvelCreateDlg::KindChanged()
{
    const bool extended = Checked(IDC_CP_EXTENDED);
    for (int id : {IDC_CP_ASSIGN_LETTER, IDC_CP_ACTIVE, IDC_CP_FORMAT}) {
        if (extended)
            ::CheckDlgButton(m_hWnd, id, BST_UNCHECKED);
        Enable(id, !extended);
    }
    // Comes after the ticks are changed, so that the letter list and the format fields follow the
    // boxes as they now stand.
    UpdateLetterAndFormat();
    // One active partition a disk; never a logical drive's mark.
    const bool active = Checked(IDC_CP_PRIMARY) && !m_facts.anyActive && !m_facts.kinds.gpt;
    if (!active)
        ::CheckDlgButton(m_hWnd, IDC_CP_ACTIVE, BST_UNCHECKED);
    // The loop above enables this box for primary and logical alike, and this line narrows that.
    // On an MBR disk with an active partition already there, a new primary one finds the box
    // greyed and unticked.
    Enable(IDC_CP_ACTIVE, active);
    Validate();
}

// Either the megabyte field or the exact fields are enabled. The disabled ones keep their texts,
// so switching back shows what was typed before.
void CKorvelCreateDlg::GeometryChanged()
{
    const bool exact = Checked(IDC_CP_EXACT_GEOMETRY);
    Enable(IDC_CP_SIZE_MB, !exact);
    Enable(IDC_CP_SIZE_MB_LABEL, !exact);
    for (int id : kExactControls)
        Enable(id, exact);
    Validate();
}

void CKorvelCreateDlg::UpdateLetterAndFormat()
{
    // The enabled state matters beyond its look: Store takes a letter only from an enabled list.
    Enable(IDC_PD_LETTER, Checked(IDC_CP_ASSIGN_LETTER));
    const bool format = Checked(IDC_CP_FORMAT);
    for (int id : kFormatControls)
        Enable(id, format);
}

// A click on the unit already in use returns early, or texts that are already converted would be
// converted again.
void CKorvelCreateDlg::UnitChanged(bool toSectors)
{
    if (toSectors == m_sectors)
        return;
    // Without the flag the first SetText below would set off Validate with a converted offset
    // beside an unconverted size.
    m_converting = true;
    // Fields() must be read while m_sectors still names the old unit, so the switch of m_sectors
    // comes after this. When nothing can be converted the texts stay as typed.
    const std::optional<sUnitTexts> t = ConvertUnits(m_facts.area, Fields(), toSectors);
    if (t) {
        SetText(IDC_CP_OFFSET, t->offset);
        SetText(IDC_CP_SIZE, t->size);
    }
    m_sectors = toSectors;
    Validate();
    m_converting = false;
}

uint8_t CKorvelCreateDlg::SelectedFileSystem() const { return partdlg::SelectedData(m_hWnd, IDC_PD_FILE_SYSTEM); }

// Judges the fields as they stand now and renews the marks, the shown limits and the OK button
// together.
void CKorvelCreateDlg::Validate()
{
    const sCreateCheck c = CheckCreateFields(m_facts.area, Fields());
    m_offsetValid = c.offsetValid;
    m_exactSizeValid = c.exactSizeValid;
    m_defaultSizeValid = c.defaultSizeValid;
    if (Checked(IDC_CP_EXACT_GEOMETRY)) {
        // The earlier value is put back, not plain false, because UnitChanged calls this with the
        // flag already set and still needs it.
        const bool was = m_converting;
        m_converting = true;
        SetText(IDC_CP_MIN_OFFSET, Number(c.shownMin));
        SetText(IDC_CP_AVAILABLE, Number(c.shownAvailable));
        m_converting = was;
    }
    const std::optional<uint8_t> letter = ParseLetter(Text(IDC_PD_LETTER));
    // With the letter box unticked the text of the list is ignored, so an unreadable letter there
    // does not block OK.
    m_letterValid = !Checked(IDC_CP_ASSIGN_LETTER) || letter.has_value();
    // The file systems on offer depend on the new size. The current choice is passed along so that
    // the refill can select it again.
    if (Checked(IDC_CP_FORMAT) && c.newSize > 0)
        partdlg::FillFileSystems(m_hWnd, IDC_PD_FILE_SYSTEM, c.newSize, SelectedFileSystem());
    Enable(IDOK, c.AllValid() && m_letterValid && AllowedKinds(m_facts.kinds).Any());
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

// Each return of false comes before the first write to m_options, so a failed or cancelled attempt
// leaves the option set as it was.
bool CKorvelCreateDlg::Store()
{
    const sCreateFields fields = Fields();
    const std::optional<sPlace> typed = PlaceFromFields(m_facts.area, fields);
    const std::optional<uint8_t> letter = ParseLetter(Text(IDC_PD_LETTER));
    if (!typed || !CheckCreateFields(m_facts.area, fields).AllValid() ||
        (Checked(IDC_CP_ASSIGN_LETTER) && !letter)) {
        // Renews the marks, so the user sees which field stopped the store.
        Validate();
        return false;
    }
    sPlace place = *typed;
    const sPlacement placement = PlacementOf(m_facts.area, place, MinimumOf(fields), m_facts.kinds.gpt);
    // Starts from the place as typed. Only a Yes below, which moves to the aligned place, clears
    // it again.
    bool ignoreAlignment = placement.unaligned;
    if (placement.ask) {
        // Asked before anything is adjusted, with the size each answer makes.
        const std::u16string question = AlignmentQuestion(placement, m_facts.area.bytesPerSector);
        // wchar_t has 16 bits on Windows, so the text can be copied unit by unit.
        const std::wstring text(question.begin(), question.end());
        bool remembered = true;
        uint32_t answer = CMessageBox::ShowRemembered(L"Warning", text, kMbYesNoCancel, L"msg_part_tracks",
                                                      remembered, kIconWarning, m_hWnd);
        // A stored answer that is none of the three asks again.
        if (answer != kMbYes && answer != kMbNo && answer != kMbCancel) {
            remembered = false;
            answer = CMessageBox::ShowRemembered(L"Warning", text, kMbYesNoCancel, L"msg_part_tracks", remembered,
                                                 kIconWarning, m_hWnd);
        }
        // Cancel, or any other answer still left, returns to the open dialog with the fields as
        // typed.
        if (answer != kMbYes && answer != kMbNo)
            return false;
        if (answer == kMbYes && !placement.aligned) {
            // Nothing may be left once aligned, or less than the unit allows.
            if (fields.exact)
                m_exactSizeValid = false;
            else
                m_defaultSizeValid = false;
            // OK is switched off here and not through Validate, which would find the typed fields
            // valid and switch it on. It stays off until a later change validates again.
            Enable(IDOK, false);
            ::InvalidateRect(m_hWnd, nullptr, TRUE);
            return false;
        }
        if (answer == kMbYes) {
            // Yes takes the aligned place and drops the exemption. No keeps the typed place and
            // the flag from above.
            place = *placement.aligned;
            ignoreAlignment = false;
        }
    }

    sPartitionActionOptions& v = m_options.values;
    // Must come before the assignments below, or the defaults would overwrite them. v is a
    // reference and sees the new values.
    m_options.SetDefaults();
    v.action = partaction::kCreate;
    // A container is asked for by its code; without a format the table
    // type is FAT16's.
    v.fileSystem = Checked(IDC_CP_EXTENDED) ? FsCode::Extended : FsCode::Fat16;
    v.firstSector = place.first;
    v.sectorCount = place.total;
    v.ignoreAlignment = ignoreAlignment;
    // For an extended partition KindChanged has unticked the letter box, which disables the list,
    // so kNoLetter is stored whatever text the list still shows.
    v.letter = ::IsWindowEnabled(GetDlgItem(IDC_PD_LETTER)) && letter ? *letter : kNoLetter;
    // With the box disabled, the value from SetDefaults stands.
    if (::IsWindowEnabled(GetDlgItem(IDC_CP_ACTIVE)))
        v.setActive = Checked(IDC_CP_ACTIVE);
    // Runs last, so that what it writes to v stands over the values set above.
    if (Checked(IDC_CP_FORMAT))
        partdlg::StoreFormatFields(m_hWnd, v);
    return true;
}

LRESULT CKorvelCreateDlg::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    HandlerCheckpoint("CKorvelCreateDlg::OnCommand");
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    switch (id) {
    case IDOK:
        // A notification that comes while OK is off does nothing, and a false from Store keeps the
        // dialog open.
        if (code == BN_CLICKED && ::IsWindowEnabled(GetDlgItem(IDOK)) && Store())
            EndDialog(IDOK);
        return 0;
    case IDC_CP_PRIMARY:
    case IDC_CP_EXTENDED:
    case IDC_CP_LOGICAL:
        if (code == BN_CLICKED)
            KindChanged();
        return 0;
    case IDC_CP_DEFAULT_GEOMETRY:
    case IDC_CP_EXACT_GEOMETRY:
        if (code == BN_CLICKED)
            GeometryChanged();
        return 0;
    case IDC_CP_MEGABYTES:
    case IDC_CP_SECTORS:
        if (code == BN_CLICKED)
            UnitChanged(id == IDC_CP_SECTORS);
        return 0;
    case IDC_CP_ASSIGN_LETTER:
    case IDC_CP_FORMAT:
        if (code == BN_CLICKED) {
            // The letter box decides whether the letter is checked and the format box whether the
            // file systems are refilled, so both need a new validation.
            UpdateLetterAndFormat();
            Validate();
        }
        return 0;
    case IDC_CP_OFFSET:
    case IDC_CP_SIZE:
    case IDC_CP_SIZE_MB:
        if (code == EN_CHANGE && !m_converting)
            Validate();
        return 0;
    case IDC_PD_LETTER:
        // This notification comes after the edit shows the typed text, so Validate can read it at
        // once.
        if (code == CBN_EDITCHANGE) {
            Validate();
        } else if (code == CBN_SELCHANGE) {
            // The edit shows the new entry only after this notification.
            const LRESULT sel = ::SendDlgItemMessageW(m_hWnd, IDC_PD_LETTER, CB_GETCURSEL, 0, 0);
            if (sel != CB_ERR)
                SetText(IDC_PD_LETTER, partdlg::ItemText(m_hWnd, IDC_PD_LETTER, static_cast<int>(sel)));
            Validate();
        }
        return 0;
    case IDC_PD_CLUSTER:
        // The sizes depend on fields that may have changed since the last fill, so they are
        // renewed just before the list opens.
        if (code == CBN_DROPDOWN)
            RefillClusterSizes();
        return 0;
    case IDC_PD_FILE_SYSTEM:
        if (code == CBN_SELCHANGE) {
            RefillClusterSizes();
            Validate();
        }
        return 0;
    default:
        // A command that is neither cancel nor help is marked unhandled and passed on.
        if (!partdlg::CancelOrHelp(m_hWnd, id))
            handled = FALSE;
        return 0;
    }
}

void CKorvelCreateDlg::FillClusterSizes(uint8_t fsCode, int64_t sectors)
{
    partdlg::FillClusterSizes(m_hWnd, IDC_PD_CLUSTER, fsCode, sectors);
}

// While the place or size is invalid there is no sector count to go by, and the list keeps its
// earlier entries.
void CKorvelCreateDlg::RefillClusterSizes()
{
    // The size as typed: choosing a file system asks nothing (an answer
    // given here would make no partition).
    const sCreateFields fields = Fields();
    const std::optional<sPlace> typed = PlaceFromFields(m_facts.area, fields);
    if (!typed || !CheckCreateFields(m_facts.area, fields).AllValid())
        return;
    FillClusterSizes(Checked(IDC_CP_EXTENDED) ? FsCode::Extended : SelectedFileSystem(), typed->total);
}

LRESULT CKorvelCreateDlg::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    HandlerCheckpoint("CKorvelCreateDlg::OnPaint");
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    // A system icon is shared and must not be destroyed after use.
    HICON warning = ::LoadIconW(nullptr, MAKEINTRESOURCEW(32515)); // IDI_WARNING
    // Each mark goes beside the field it is about.
    auto beside = [&](bool valid, int id) {
        // The window rectangle is in screen coordinates and is mapped to the client area before
        // drawing. For a field 20 pixels high with its top at 100, the 16-pixel icon starts at 100
        // + (20 - 16) / 2 = 102, 3 pixels right of the field.
        RECT r;
        HWND field = GetDlgItem(id);
        if (valid || !warning || !field || !::GetWindowRect(field, &r))
            return;
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        ::DrawIconEx(dc, r.right + 3, r.top + (r.bottom - r.top - 16) / 2, warning, 16, 16, 0, nullptr, DI_NORMAL);
    };
    // A valid field draws nothing. Its old mark is gone because Validate invalidates the window
    // with erasing.
    beside(m_offsetValid, IDC_CP_OFFSET);
    beside(m_exactSizeValid, IDC_CP_SIZE);
    beside(m_defaultSizeValid, IDC_CP_SIZE_MB);
    beside(m_letterValid, IDC_PD_LETTER);
    ::EndPaint(m_hWnd, &ps);
    return 0;
}
