// The main frame's question before it closes: scan results of the run that
// were not saved are saved as the [general] save_s preference says (1 ask,
// 2 save without asking, 0 close without saving). A refresh and the loads
// that drop the tree's results ask the same question every time.
#include "ui/program/MainFrame.h"

#include "app/ApplicationLog.h"
#include "app/FileNames.h"
#include "app/GenericException.h"
#include "app/MessageButtons.h"
#include "app/Profile.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeRoot.h"
#include "ui/commands/OptionSets.h"
#include "ui/commands/ProcessingDlg.h"
#include "ui/commands/ScanGeneration.h"
#include "ui/controls/KernelWait.h"
#include "ui/controls/WideString.h"
#include "ui/shell/ApplicationData.h"
#include "ui/shell/MessageBox.h"

#include <shlobj.h>

#include <mutex>

namespace {

constexpr int32_t kExitWithoutSaving = 0, kAskBeforeExit = 1, kAutosave = 2;

bool FileExists(const std::u16string& path)
{
    return !path.empty() && ::GetFileAttributesW(ToWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::u16string DocumentsFolder()
{
    wchar_t path[MAX_PATH + 1] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path)))
        return {};
    return ToU16(path);
}

} // namespace

bool CMainFrame::HasUnsavedScanResults()
{
    CNodeRoot* root = m_data ? m_data->GetRootNode() : nullptr;
    if (!root || m_sessionScanGeneration == scanresults::Generation())
        return false;
    if (root->GetScanResults())
        return true;
    // A device scan's results stay with its device.
    if (CNode* devices = root->GetDeviceList())
        for (int32_t i = 0; i < devices->GetChildCount(); ++i)
            if (auto* device = dynamic_cast<CNodeDevice*>(devices->GetChild(i)); device && device->GetScanCount() > 0)
                return true;
    // The drives' scans are read under the kernel lock; a worker holding it
    // (the start-up, a refresh) has made none of them.
    CKernelTry hold;
    if (!hold.Held())
        return false;
    return root->HasScanResults();
}

bool CMainFrame::SaveSessionOnExit(bool ask)
{
    try {
        if (ask) {
            OnSaveSession(ID_SAVE_SESSION, 0);
        } else {
            CCommandSets* sets = CommandSetsOf(m_data->GetCommandSets());
            const std::u16string folder = DocumentsFolder();
            if (!sets || folder.empty())
                return false;
            std::u16string unique;
            MakeUniqueName(unique);
            CPersistenceOptions& options = sets->persistence;
            options.Reset();
            options.SetTarget(m_data->GetRootNode());
            options.action = CPersistenceOptions::kSaveSession;
            options.fileName = folder + u"\\Quorvex Korvelis Session " + unique + u".rvx";
            CProcessingDlg processing;
            processing.RunTask(&options);
        }
    } catch (const generic_exception&) {
        return false; // cancelled, or failed and reported by the command
    }
    CCommandSets* sets = CommandSetsOf(m_data->GetCommandSets());
    return sets && FileExists(sets->persistence.fileName);
}

bool CMainFrame::ConfirmExit()
{
    if (!m_data || !HasUnsavedScanResults())
        return true;
    const int32_t choice = GetSettings().GetInt(u"general", u"save_s", kAskBeforeExit);
    if (choice == kExitWithoutSaving)
        return true;
    if (choice == kAutosave) {
        if (SaveSessionOnExit(false))
            return true;
        // Saving failed: the user decides, as if asked.
    }
    return AskSaveSessionBefore(L"Exit", L"exit");
}

bool CMainFrame::ConfirmDropScanResults(const wchar_t* caption, const wchar_t* what)
{
    if (!m_data || !HasUnsavedScanResults())
        return true;
    return AskSaveSessionBefore(caption, what);
}

bool CMainFrame::AskSaveSessionBefore(const wchar_t* caption, const wchar_t* what)
{
    const std::wstring text =
        std::wstring(L"The scan results of this run have not been saved.\n\nSave the session before ") + what + L"?";
    for (;;) {
        const uint32_t answer = CMessageBox::Show(caption, text, kMbYes | kMbNo | kMbCancel, kIconQuestion);
        if (answer == kMbNo)
            return true;
        if (answer != kMbYes)
            return false;
        if (SaveSessionOnExit(true))
            return true;
        // Not saved (the file dialog cancelled, or the save failed): ask again.
    }
}
