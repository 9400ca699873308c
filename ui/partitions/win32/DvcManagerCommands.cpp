// The device-and-partition view's commands (4500 to 4600, from its tool bar
// and its menus). Each acts on the node selected in the tree or the bars:
// it becomes the option set's target first, whatever an earlier dialog left
// there.
#include "ui/partitions/win32/DvcManagerWindow.h"

#include "app/ErrorMessages.h"
#include "app/GenericException.h"
#include "app/MessageButtons.h"
#include "app/Resource.h"
#include "ui/controls/KernelWait.h"
#include "ui/shell/AboutDlg.h"
#include "ui/shell/MessageBox.h"
#include "nodes/ColumnIds.h"
#include "nodes/DeviceManagerOptions.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodePartition.h"
#include "ui/partitions/win32/PartitionTasks.h"

#include <typeinfo>

namespace {
void SendCommandToFrame(UINT id, LPARAM lParam = 0)
{
    GetAppMessenger().Send(WM_COMMAND, kGroupCommands, MAKEWPARAM(id, 0), lParam);
}
} // namespace

// The user's command waits for a worker's hold on the kernel rather than
// doing nothing.
bool CDvcManagerWindow::TargetSelection()
{
    if (!m_options)
        return false;
    CKernelWait hold;
    CNode* node = m_selected.Live();
    m_options->SetTarget(node);
    return node != nullptr;
}

void CDvcManagerWindow::RunOptions()
{
    if (m_options)
        partview::RunTask(*m_options);
}

void CDvcManagerWindow::RunCommand(UINT id)
{
    const partview::sPartitionDialogs& dialogs = partview::GetPartitionDialogs();
    switch (id) {
    case ID_PARTITION_CREATE:
        if (TargetSelection() && dialogs.create && dialogs.create(m_options.get()) == 1)
            RunOptions();
        break;
    case ID_PARTITION_DELETE:
        if (ConfirmVolumeLoss(L"Delete Volume", VolumeNameOf(true)))
            DeleteSelected();
        break;
    case ID_PARTITION_FORMAT:
        // A format loses what the volume holds, as a delete does: asked
        // after the dialog's choices, before anything is written.
        if (TargetSelection() && dialogs.format && dialogs.format(m_options.get()) == 1 && ConfirmFormat())
            RunOptions();
        break;
    case ID_PARTITION_ATTRIBUTES: {
        if (!TargetSelection() || !dialogs.driveLetter)
            break;
        const int answer = dialogs.driveLetter(m_options.get());
        if (answer == 1)
            RunOptions();
        else if (answer == -1)
            CMessageBox::Show(L"Error", L"Unable to change drive attributes for selected item.", kMbOK, kIconError,
                              m_hWnd);
        break;
    }
    case ID_PARTVIEW_ABOUT:
        CAboutDlg::ShowUnderDevelopmentNotice();
        break;
    case ID_PARTVIEW_HEX_EDITOR:
        SendCommandToFrame(ID_HEX_EDITOR);
        break;
    case ID_PARTVIEW_PROPERTIES: {
        CNode* drive = nullptr;
        {
            CKernelWait hold;
            CNode* node = m_selected.Live();
            if (node && typeid(*node) == typeid(CNodePartition))
                drive = static_cast<CNodePartition*>(node)->GetDriveNode();
        }
        SendCommandToFrame(ID_PROPERTIES, reinterpret_cast<LPARAM>(drive));
        break;
    }
    case ID_PARTVIEW_REFRESH:
        SendCommandToFrame(ID_REFRESH);
        break;
    case ID_PARTITION_MARK_ACTIVE:
    case ID_PARTITION_MARK_INACTIVE:
        // The other fields stay as the last action left them.
        if (!TargetSelection())
            break;
        m_options->values.action = partaction::kSetActive;
        m_options->values.setActive = id == ID_PARTITION_MARK_ACTIVE;
        RunOptions();
        break;
    case ID_PARTVIEW_EXIT:
        // The frame's own exit: its close saves its place and logs the end.
        SendCommandToFrame(ID_EXIT);
        break;
    case ID_DISK_INITIALIZE:
        // A new table hides whatever the disk still holds: the user says so first.
        if (!TargetSelection() || !ConfirmInitialize())
            break;
        m_options->SetDefaults();
        m_options->values.action = partaction::kInitializeDisk;
        RunOptions();
        break;
    default:
        // 4505 (Help) and the rest of the range: nothing.
        break;
    }
}

bool CDvcManagerWindow::ConfirmFormat() { return ConfirmVolumeLoss(L"Format Volume", VolumeNameOf(false)); }

std::u16string CDvcManagerWindow::VolumeNameOf(bool selected)
{
    CKernelWait hold;
    CNode* node = selected ? m_selected.Live() : m_options ? m_options->GetTarget() : nullptr;
    if (!node)
        return std::u16string();
    std::u16string name = node->GetColumnText(nodecolumn::kVolumeName);
    return name.empty() ? node->GetDisplayName() : name;
}

bool CDvcManagerWindow::ConfirmVolumeLoss(const wchar_t* caption, const std::u16string& name)
{
    if (name.empty())
        return false;
    const std::wstring text = L"All data on this volume [" + std::wstring(name.begin(), name.end()) +
                              L"] will be lost.\nContinue?";
    // No is the box's rightmost button: Enter refuses as Escape does.
    return CMessageBox::Show(caption, text, kMbYesNo, kIconWarning, m_hWnd) == kMbYes;
}

bool CDvcManagerWindow::ConfirmInitialize()
{
    std::u16string name;
    {
        CKernelTry hold;
        CNode* node = hold.Held() ? m_selected.Live() : nullptr;
        if (!node)
            return false;
        name = node->GetDisplayName();
    }
    const std::wstring text = L"A new partition table will be written to the disk [" +
                              std::wstring(name.begin(), name.end()) +
                              L"].\nWhat the disk holds now is no longer seen through a partition.\nContinue?";
    // No is the box's rightmost button: Enter refuses as Escape does.
    return CMessageBox::Show(L"Initialize Disk", text, kMbYesNo, kIconWarning, m_hWnd) == kMbYes;
}

void CDvcManagerWindow::DeleteSelected()
{
    try {
        {
            CKernelWait hold;
            CNode* node = m_selected.Live();
            if (!node || typeid(*node) != typeid(CNodePartition))
                return;
        }
        GetAppMessenger().Send(WM_APP_NODE_SELECTED, kGroupNodeViews, 0, reinterpret_cast<LPARAM>(m_hWnd));
        GetAppMessenger().Send(WM_APP_OPEN_IN_HEX_EDITOR, kGroupData, 0, 0);
        if (!m_options)
            return;
        {
            CKernelWait hold;
            auto* partition = dynamic_cast<CNodePartition*>(m_selected.Live());
            if (!partition)
                return;
            // The last free space of an empty container: the container goes.
            CNode* target = partition;
            if (partition->IsLogical() && partition->IsUnallocated() && partition->GetParent()) {
                CNode* container = partition->GetParent();
                bool allFree = true;
                for (int32_t i = 0; i < container->GetChildCount(); ++i) {
                    auto* sibling = dynamic_cast<CNodePartition*>(container->GetChild(i));
                    if (sibling && !sibling->IsUnallocated())
                        allFree = false;
                }
                if (allFree)
                    target = container;
            }
            m_options->SetDefaults();
            m_options->SetTarget(target);
            m_options->values.action = partaction::kDelete;
        }
        // Outside the kernel lock: the action's thread takes it.
        RunOptions();
    } catch (const generic_exception& e) {
        ShowErrorMessage(e, kMbOK);
    }
}
