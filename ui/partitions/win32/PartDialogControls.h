#pragma once
// The controls the partition dialogs share: texts of edits and combo
// boxes, and the file-system and cluster-size lists filled by their rules.
#include <windows.h>

#include <cstdint>
#include <string>

class CDeviceManagerOptions;
class CNodePartition;
struct sPartitionActionOptions;

namespace partdlg {

// The option set's target when it is a partition node; null otherwise.
// The caller holds the kernel lock.
CNodePartition* TargetPartition(CDeviceManagerOptions* options);

// Reads what a dialog needs of the nodes, then runs it modally over the
// active window: 2 without an option set, a target or its facts.
template <class Dialog, class Facts>
int RunWithFacts(CDeviceManagerOptions* options, bool (*read)(CDeviceManagerOptions*, Facts&))
{
    Facts facts;
    if (!options || !read(options, facts))
        return 2;
    Dialog dialog(*options, facts);
    return static_cast<int>(dialog.DoModal(::GetActiveWindow()));
}

std::u16string ControlText(HWND dialog, int id);
void SetControlText(HWND dialog, int id, const std::u16string& text);
// Adds an entry to a combo box with its data; answers its index.
int AddString(HWND dialog, int id, const std::u16string& text, LPARAM data);
std::u16string ItemText(HWND dialog, int id, int index);
// The selected entry's data as a byte (0 when nothing is selected).
uint8_t SelectedData(HWND dialog, int id);
// The file systems a size allows; the code stays selected when it is
// offered, else the last entry is.
void FillFileSystems(HWND dialog, int id, int64_t sectors, uint8_t selectCode);
// The format fields (label, file system, cluster size, quick flag) into
// the option record, the format flag on.
void StoreFormatFields(HWND dialog, sPartitionActionOptions& values);
// Cancel closes the dialog with 2, Help (9) asks for the dialogs' help
// topic; false for any other command.
bool CancelOrHelp(HWND dialog, int id);

// "Default" and the cluster sizes the file system allows for the size;
// "Default" selected.
void FillClusterSizes(HWND dialog, int id, uint8_t fsCode, int64_t sectors);

} // namespace partdlg
