/*
 * Moves text and values between the partition dialogs' controls and the types the rest of the
 * program uses, char16_t strings and byte codes. The combo boxes carry a code as item data beside
 * each text: AddString stores it and SelectedData reads it back. The two Fill functions build on
 * AddString, and StoreFormatFields gathers the finished choices into the option record.
 */
#include "ui/partitions/win32/PartDialogControls.h"

#include "nodes/DeviceManagerOptions.h"
#include "nodes/NodePartition.h"
#include "nodes/PartitionActions.h"
#include "ui/commands/DialogHelp.h"
#include "ui/partitions/CreateRules.h"
#include "ui/partitions/PartDialogsResource.h"

#include <typeinfo>
#include <vector>

namespace partdlg {

namespace {
// Copied unit by unit: wchar_t has 16 bits on Windows, so surrogate pairs come through unchanged.
std::wstring Wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }
} // namespace

CNodePartition* TargetPartition(CDeviceManagerOptions* options)
{
    CNode* target = options ? options->GetTarget() : nullptr;
    // The type must match exactly; a class derived from CNodePartition is refused, where
    // dynamic_cast would accept it. The null test comes first because typeid on a null target
    // throws.
    return target && typeid(*target) == typeid(CNodePartition) ? static_cast<CNodePartition*>(target) : nullptr;
}

std::u16string ControlText(HWND dialog, int id)
{
    HWND w = ::GetDlgItem(dialog, id);
    if (!w)
        return std::u16string();
    const int n = ::GetWindowTextLengthW(w);
    // One more for the terminator. An empty text or a failed call gives a buffer of one zero, and
    // the loop below ends at once.
    std::vector<wchar_t> text(static_cast<size_t>(n > 0 ? n : 0) + 1, L'\0');
    ::GetWindowTextW(w, text.data(), static_cast<int>(text.size()));
    std::u16string out;
    // The reported length may exceed the real one, so the terminator decides where the text ends.
    for (const wchar_t* c = text.data(); *c; ++c)
        out += static_cast<char16_t>(*c);
    return out;
}

void SetControlText(HWND dialog, int id, const std::u16string& text)
{
    ::SetDlgItemTextW(dialog, id, Wide(text).c_str());
}

int AddString(HWND dialog, int id, const std::u16string& text, LPARAM data)
{
    const std::wstring w = Wide(text);
    const LRESULT at = ::SendDlgItemMessageW(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(w.c_str()));
    // Failure is negative, and then there is no entry to attach data to. The returned index is
    // used since a sorted box may insert anywhere.
    if (at >= 0)
        ::SendDlgItemMessageW(dialog, id, CB_SETITEMDATA, static_cast<WPARAM>(at), data);
    return static_cast<int>(at);
}

std::u16string ItemText(HWND dialog, int id, int index)
{
    const LRESULT n = ::SendDlgItemMessageW(dialog, id, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    // An index outside the list gives an empty text.
    if (n == CB_ERR || n < 0)
        return std::u16string();
    std::vector<wchar_t> text(static_cast<size_t>(n) + 1, L'\0');
    ::SendDlgItemMessageW(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    std::u16string out;
    for (const wchar_t* c = text.data(); *c; ++c)
        out += static_cast<char16_t>(*c);
    return out;
}

uint8_t SelectedData(HWND dialog, int id)
{
    const LRESULT sel = ::SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0);
    if (sel == CB_ERR)
        return 0;
    // Only the low byte comes back, so entries read this way must carry data from 0 to 255. A
    // stored 0 looks the same as no selection.
    return static_cast<uint8_t>(::SendDlgItemMessageW(dialog, id, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
}

void FillFileSystems(HWND dialog, int id, int64_t sectors, uint8_t selectCode)
{
    // ChoiceIndex answers a position in this list, so the box has to hold its entries in the same
    // order.
    const std::vector<partrules::sFileSystemChoice> list = partrules::FileSystemChoices(sectors);
    ::SendDlgItemMessageW(dialog, id, CB_RESETCONTENT, 0, 0);
    for (const auto& e : list)
        AddString(dialog, id, e.name, e.code);
    ::SendDlgItemMessageW(dialog, id, CB_SETCURSEL, partrules::ChoiceIndex(list, selectCode), 0);
}

void StoreFormatFields(HWND dialog, sPartitionActionOptions& values)
{
    values.format = true;
    values.fileSystem = SelectedData(dialog, IDC_PD_FILE_SYSTEM);
    // Longer labels are cut: of 70 characters the first 63 stay. An empty label passes through.
    values.label = ControlText(dialog, IDC_PD_LABEL).substr(0, 63);
    values.sectorsPerCluster = SelectedData(dialog, IDC_PD_CLUSTER);
    values.quickFormat = ::IsDlgButtonChecked(dialog, IDC_PD_QUICK) == BST_CHECKED;
}

bool CancelOrHelp(HWND dialog, int id)
{
    if (id == IDCANCEL) {
        ::EndDialog(dialog, IDCANCEL);
        return true;
    }
    if (id == 9) {
        BroadcastHelpTopic(HELP_ID_PARTITION_DIALOGS);
        return true;
    }
    return false;
}

void FillClusterSizes(HWND dialog, int id, uint8_t fsCode, int64_t sectors)
{
    ::SendDlgItemMessageW(dialog, id, CB_RESETCONTENT, 0, 0);
    // The old entries are gone by now, so a change of file system replaces the sizes instead of
    // adding to them.
    for (const partrules::sClusterSize& e : partrules::ClusterSizeChoices(fsCode, sectors))
        AddString(dialog, id, e.text, e.sectorsPerCluster);
    ::SendDlgItemMessageW(dialog, id, CB_SETCURSEL, 0, 0);
}

} // namespace partdlg
