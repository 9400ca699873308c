/*
 * Turns the data object's current selection into work: a target is picked from it and loaded into
 * an option set, or used directly as a node, and then a dialog, a property sheet or a processing
 * run follows. Scan and recover reuse option sets that outlive the command, so targets left by an
 * earlier run must be replaced or cleared first; search builds a set of its own. Selections travel
 * through a temporary CNodes list, which is emptied without deleting its nodes. After recover and
 * search, broadcasts tell the node views or the documents what changed.
 */
#include "ui/commands/FrameCommands.h"

#include "ui/controls/AppMessenger.h"
#include "ui/shell/ApplicationData.h"
#include "ui/controls/WideString.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeKernel.h"
#include "nodes/NodeLists.h"
#include "nodes/NodePartition.h"
#include "nodes/NodeRoot.h"
#include "nodes/NodeSuperScan.h"
#include "ui/controls/NodeWindows.h"
#include "nodes/Nodes.h"
#include "ui/commands/OptionSets.h"
#include "ui/commands/ProcessingDlg.h"
#include "ui/commands/PropertySheetEx.h"
#include "ui/commands/RecoverDlg.h"
#include "ui/commands/ScanDeviceDlg.h"
#include "ui/commands/ScanDriveDlg.h"
#include "ui/commands/SearchCommand.h"
#include "ui/commands/SearchDlg.h"
#include "app/ErrorMessages.h"
#include "app/GenericException.h"
#include "app/MessageButtons.h"

#include <memory>
#include <typeinfo>

namespace {

// The selection as a node list (the list never owns its nodes).
void SelectionList(CApplicationData& data, CNodes& list)
{
    for (CNode* node : data.GetSelection())
        list.Add(node);
}

} // namespace

// The cases are tried in order: a partition, then the drives of the whole selection, then a
// device. The drive scan answers false even after its dialog ran, since true stands for a
// confirmed device scan.
bool RunScanCommand(CApplicationData* data, CNode* node, bool lowLevel)
{
    CCommandSets* sets = data ? CommandSetsOf(data->GetCommandSets()) : nullptr;
    CNodeRoot* root = data ? data->GetRootNode() : nullptr;
    if (!sets || !root || !root->GetDeviceList())
        return false;
    // From here on the target is read from the selection alone, whichever way the command was
    // given its node.
    if (node)
        data->SetSelectedNode(node);
    CNode* first = data->GetFirstSelected();
    if (!first)
        return false;
    // A partition: the device that holds it, with the partition's area.
    if (typeid(*first) == typeid(CNodePartition)) {
        // The type was compared exactly, so the static cast is sound and a class derived from
        // CNodePartition does not take this branch.
        CNodeDevice* device = static_cast<CNodePartition*>(first)->GetDeviceNode();
        CNodeDevices* devices = root->GetDeviceList();
        // A partition whose device is not in the root's device list is refused before the option
        // set is touched.
        if (!device || !devices->GetChildren().Contains(device))
            return false;
        if (!sets->scanDevice.SetTarget(device))
            return false;
        // A disk without a table: its free row stands for the whole disk.
        bool bare = false;
        {
            // When the lock is not obtained, bare stays false and the dialog gets the partition
            // itself.
            CKernelTry hold;
            bare = hold.Held() && !device->IsInitialized();
        }
        return ShowScanDeviceDialog(data, bare ? nullptr : first, lowLevel) == IDOK;
    }
    // Drives: the drive scan over the drives of the selection.
    CNodes list;
    SelectionList(*data, list);
    sets->scanDrive.SetTargets(&list);
    // False drops the entries without deleting the nodes, which the list does not own.
    list.RemoveAll(false);
    // The count after SetTargets decides: a selection that gave no drive target goes on to the
    // device case.
    if (sets->scanDrive.GetTargetCount() > 0) {
        ShowScanDriveDialog(data);
        return false;
    }
    // A device: its device scan. A target of an earlier command is never used.
    sets->scanDevice.CSingleContext::Clear();
    if (first->GetType() != nodetype::kDevice || !sets->scanDevice.SetTarget(first))
        return false;
    return ShowScanDeviceDialog(data, nullptr, lowLevel) == IDOK;
}

std::wstring RunRecoverCommand(CApplicationData* data)
{
    CCommandSets* sets = data ? CommandSetsOf(data->GetCommandSets()) : nullptr;
    // Nothing selected: nothing to recover, no dialog.
    if (!sets || data->GetSelection().empty())
        return std::wstring();
    CRecoverOptions& options = sets->recover;
    // The set is shared between runs, so it starts from no targets here.
    options.CMultiContext::Clear();
    CNodes list;
    SelectionList(*data, list);
    options.SetTargets(&list);
    list.RemoveAll(false);
    // A checkedOnly left true by another run would narrow this one to marked items; it is settled
    // before the items are counted.
    options.checkedOnly = false;
    options.CountItems();
    return RunRecoverWithOptions(data, &options);
}

std::wstring RunRecoverWithOptions(CApplicationData* data, CRecoverOptions* options)
{
    CCommandSets* sets = data ? CommandSetsOf(data->GetCommandSets()) : nullptr;
    // A null argument falls back to the data's own set; with neither there is no dialog and the
    // result is empty.
    if (!options && sets)
        options = &sets->recover;
    if (!options)
        return std::wstring();
    std::wstring open;
    if (ShowRecoverDialog(options) == IDOK) {
        // Each confirmed run starts with this off, whatever the previous run left in the set.
        options->skipInvalidNames = false;
        CProcessingDlg processing;
        // The recovery clears the marks of what it copied: the views show
        // them cleared as soon as it ends, not after its completion notice.
        processing.SetEndedAction([] {
            GetAppMessenger().Send(WM_APP_NODE_CHECKED, kGroupNodeViews, 0, 0);
            GetAppMessenger().Send(WM_APP_CHECKS_UPDATED, kGroupNodeViews, 0, 0);
        });
        processing.RunTask(options);
        // The folder is read after RunTask returns; the result stays empty when browse is off or
        // the dialog was not confirmed.
        if (options->browse)
            open = ToWide(options->runDestination);
    }
    // Reached after a cancelled dialog too, so the views are told in either case.
    GetAppMessenger().Send(WM_APP_NODE_CHECKED, kGroupNodeViews, 0, 0);
    return open;
}

void RunPropertiesCommand(CApplicationData* data, CNode* node)
{
    if (!data)
        return;
    ShowNodePropertySheet(node ? node : data->GetFirstSelected());
}

void RunScanFilterCommand(CApplicationData* data)
{
    CNode* first = data ? data->GetFirstSelected() : nullptr;
    // The type tag is tested first, then the cast confirms the class; if either fails, scan is
    // null and nothing opens.
    auto* scan = first && first->GetType() == nodetype::kDiskScan ? dynamic_cast<CNodeSuperScan*>(first) : nullptr;
    if (!scan)
        return;
    CNodePropertySheet pages;
    scan->AddFilterPage(pages);
    CPropertySheetEx sheet;
    for (HPROPSHEETPAGE page : pages.TakePages())
        sheet.AddPage(page);
    // A scan that added no filter page opens no empty sheet.
    if (sheet.GetPageCount() == 0)
        return;
    const std::wstring title = ToWide(scan->GetDisplayName());
    sheet.SetTitle(title.c_str());
    sheet.Run(::GetActiveWindow());
}

void RunResumeScanCommand(CApplicationData* data)
{
    CNode* first = data ? data->GetFirstSelected() : nullptr;
    if (!first || first->GetType() != nodetype::kDiskScan)
        return;
    CProcessingDlg processing;
    processing.RunNodeTask(first);
}

void RunSearchCommand(CApplicationData* data)
{
    if (!data)
        return;
    // On the heap, because a receiver of the final broadcast may keep the set beyond this
    // function.
    auto options = std::make_unique<CSearchOptions>(&data->GetEventsMonitor(), u"search");
    CNodes list;
    SelectionList(*data, list);
    try {
        options->SetTargets(&list);
    } catch (const generic_exception& e) {
        // A drive that is not ready, or a node that cannot be searched.
        list.RemoveAll(false);
        // A stop ends the command silently; errors of other kinds are shown.
        if (e.Kind() != kExStopped)
            ShowErrorMessage(e, kMbOK);
        return;
    }
    list.RemoveAll(false);
    if (ShowSearchDialog(data, options.get()) != IDOK)
        return;
    {
        CProcessingDlg processing;
        processing.RunTask(options.get());
    }
    // IsTaken is read right after this call, so a receiver has to take the set while it handles
    // the message, not later.
    GetAppMessenger().Send(WM_APP_SEARCH_DONE, kGroupDocuments, reinterpret_cast<WPARAM>(options.get()), 0);
    // A taken set belongs to its receiver: release keeps the unique_ptr from deleting it as well.
    if (options->IsTaken())
        options.release();
}
