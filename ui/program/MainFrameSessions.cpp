// The main frame's session, scan-result and disk-image commands: they fill
// their option sets (action, target, file name) through the file dialogs
// and run them in the processing dialog.
#include "ui/program/MainFrame.h"

#include "app/AppModules.h"
#include "app/ErrorMessages.h"
#include "app/FileNames.h"
#include "app/GenericException.h"
#include "app/MessageButtons.h"
#include "app/Profile.h"
#include "framework/FileDialog.h"
#include "nodes/DriveNames.h"
#include "nodes/Node.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeFile.h"
#include "nodes/NodeRoot.h"
#include "nodes/NodeScanResults.h"
#include "nodes/NodeSuperScan.h"
#include "nodes/ScanResultFile.h"
#include "ui/commands/ImageDlg.h"
#include "ui/commands/OptionSets.h"
#include "ui/commands/ProcessingDlg.h"
#include "ui/commands/ScanGeneration.h"
#include "ui/controls/KernelWait.h"
#include "ui/controls/WideString.h"
#include "ui/shell/ApplicationData.h"
#include "ui/shell/MessageBox.h"

#include <mutex>
#include <typeinfo>

namespace {

constexpr wchar_t kSessionFilter[] = L"Quorvex Korvelis Session File (*.rvx)|*.rvx||";
constexpr wchar_t kScanResultFilter[] = L"Scan Result File (*.scaninfo)|*.scaninfo||";
constexpr wchar_t kDiskImageFilter[] = L"Disk Image (*.dim)|*.dim|All files|*.*||";

CPersistenceOptions* PersistenceOf(CApplicationData* data)
{
    CCommandSets* sets = data ? CommandSetsOf(data->GetCommandSets()) : nullptr;
    return sets ? &sets->persistence : nullptr;
}

// One file dialog of these commands (owner the active window); true with
// the chosen path.
struct sFileQuestion {
    bool open;
    const wchar_t* extension;
    std::wstring name;
    DWORD flags;
    const wchar_t* filter;
    const wchar_t* title;
    std::wstring folder;
};

bool AskFile(const sFileQuestion& q, std::u16string& path)
{
    CFileDialog dialog(q.open, q.extension, q.name.empty() ? nullptr : q.name.c_str(), q.flags, q.filter,
                       ::GetActiveWindow());
    dialog.SetTitle(q.title);
    if (!q.folder.empty())
        dialog.SetInitialFolder(q.folder.c_str());
    if (dialog.DoModal() != IDOK)
        return false;
    path = ToU16(dialog.GetPathName());
    return true;
}

void RunInProcessing(CCommandOptions& options)
{
    CProcessingDlg processing;
    processing.RunTask(&options);
}

} // namespace

void CMainFrame::OnSaveSession(UINT, LPARAM)
{
    CPersistenceOptions* options = PersistenceOf(m_data.get());
    if (!options || !m_data->GetRootNode())
        return;
    options->Reset();
    options->SetTarget(m_data->GetRootNode());
    options->action = CPersistenceOptions::kSaveSession;
    std::u16string unique;
    MakeUniqueName(unique);
    if (!AskFile({false, L"rvx", L"Quorvex Korvelis Session " + ToWide(unique), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                  kSessionFilter, L"Save Quorvex Korvelis Session file", L""},
                 options->fileName))
        throw generic_exception(u"Save Quorvex Korvelis Session has been canceled by user", kExCancelled);
    const uint32_t generation = scanresults::Generation();
    RunInProcessing(*options);
    if (::GetFileAttributesW(ToWide(options->fileName).c_str()) != INVALID_FILE_ATTRIBUTES)
        m_sessionScanGeneration = generation;
}

void CMainFrame::OnLoadSession(UINT id, LPARAM)
{
    CPersistenceOptions* options = PersistenceOf(m_data.get());
    if (!options || !m_data->GetRootNode())
        return;
    bool restart = false;
    if (HasUnsavedScanResults()) {
        if (!AskSaveSessionBefore(L"Open Session", L"loading the session"))
            return;
        restart = true;
    } else if (m_data->GetRootNode()->HasScanResults()) {
        if (CMessageBox::Show(L"Warning",
                              L"Loading application session clears all previous Scan and Search results.\n\n"
                              L"Proceed with loading session?",
                              kMbYes | kMbNo, kIconWarning) != kMbYes)
            return;
        restart = true;
    }
    options->Reset();
    options->action = CPersistenceOptions::kLoadSession;
    const char16_t* key = nullptr;
    switch (id) {
    case ID_RECENT_SESSION_1:
    case ID_LOAD_LAST_SESSION:
        key = u"session_1";
        break;
    case ID_RECENT_SESSION_2:
        key = u"session_2";
        break;
    case ID_RECENT_SESSION_3:
        key = u"session_3";
        break;
    case ID_RECENT_SESSION_4:
        key = u"session_4";
        break;
    default:
        break;
    }
    std::u16string path = key ? GetSettings().GetString(u"session", key, u"") : std::u16string();
    if (path.empty() && !AskFile({true, L"rvx", L"", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kSessionFilter,
                                  L"Load Quorvex Korvelis Session file", L""},
                                 path))
        return;
    // A file that cannot be loaded leaves the results there as they are.
    try {
        CNodeRoot::CheckSessionFile(path);
    } catch (const generic_exception& e) {
        ShowErrorMessage(e, kMbOK);
        return;
    }
    // The old results go with a new tree; the session is loaded into that
    // tree once it is built, and the restart loads no session of its own.
    if (restart && !m_data->RestartForLoad())
        return;
    {
        CKernelWait kernel;
        CNodeRoot* root = m_data->GetRootNode();
        if (!root)
            return;
        options->SetTarget(root);
    }
    options->fileName = path;
    const uint32_t generation = scanresults::Generation();
    RunInProcessing(*options);
    // What a session brings back is in its file already.
    m_sessionScanGeneration = generation;
}

void CMainFrame::OnSaveScanResult(UINT, LPARAM)
{
    CPersistenceOptions* options = PersistenceOf(m_data.get());
    CNode* node = options ? m_data->GetFirstSelected() : nullptr;
    if (!node)
        return;
    options->SetTarget(node);
    options->action = CPersistenceOptions::kSaveScanResults;
    std::u16string unique;
    MakeUniqueName(unique);
    if (!AskFile({false, L"scaninfo", ToWide(MakeScanResultFileName(drivename::FileNameBase(node), unique)),
                  OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kScanResultFilter, L"Save Scan Result", L""},
                 options->fileName))
        throw generic_exception(u"Save Scan Result has been canceled by user", kExStopped);
    // Written as a ".scaninfo" file whatever name was typed.
    options->fileName = scanfile::ChosenResultPath(options->fileName);
    RunInProcessing(*options);
}

void CMainFrame::OnLoadScanResult(UINT id, LPARAM)
{
    CPersistenceOptions* options = PersistenceOf(m_data.get());
    if (!options)
        return;
    // A loaded scan takes the place of the one it was saved from; the
    // question comes first, as saving the session uses the same options.
    if (!ConfirmDropScanResults(L"Open Scan Result", L"loading the scan result"))
        return;
    CNode* node = m_data->GetFirstSelected();
    if (!node && id == ID_LOAD_SCAN_RESULT)
        return;
    options->Reset();
    // A drive or a scan-result node takes a file into itself; anything else
    // (and File, Open) loads into the whole tree.
    const bool own = id == ID_LOAD_SCAN_RESULT && node &&
                     (typeid(*node) == typeid(CNodeDrive) || typeid(*node) == typeid(CNodeSuperScan) ||
                      typeid(*node) == typeid(CNodeScanRes) || typeid(*node) == typeid(CNodeScanDev));
    CNode* target = own ? node : m_data->GetRootNode();
    if (!target)
        return;
    options->SetTarget(target);
    options->action = CPersistenceOptions::kLoadScanResults;
    if (!AskFile({true, L"scaninfo", L"", OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, kScanResultFilter,
                  L"Load Scan Result", L""},
                 options->fileName))
        throw generic_exception(u"Load Scan Result has been canceled by user", kExCancelled);
    RunInProcessing(*options);
}

void CMainFrame::OnCreateImage(UINT, LPARAM lParam)
{
    CCommandSets* sets = m_data ? CommandSetsOf(m_data->GetCommandSets()) : nullptr;
    if (!sets)
        return;
    CNode* node = NodeArgument(lParam);
    if (!node)
        node = m_data->GetFirstSelected();
    CImageOptions& options = sets->image;
    options.task = CImageOptions::eTask::Create;
    // An image file is opened, never imaged.
    if (!options.SetTarget(node) || !options.GetTarget() || dynamic_cast<CNodeFile*>(node)) {
        // Nothing that holds sectors is selected: the user is told what to pick.
        CMessageBox::Show(L"Create Disk Image",
                          L"A disk image copies a disk, a partition or a logical drive.\n\n"
                          L"Select one of them in the devices tree, then choose Tools > Disk Image > Create... again.",
                          kMbOK, kIconInformation);
        return;
    }
    // The image is proposed under the name of what it copies, in the
    // folder used last, as the descriptor Open lists; the dialog takes the rest.
    std::u16string name = node->GetDisplayName() + u".dim";
    for (auto& c : name)
        if (IsInvalidFileName(std::u16string(1, c)))
            c = u'_';
    std::u16string folder = options.imageFolder;
    if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/')
        folder += u'\\';
    options.imageFile = folder + name;
    CImageDlg dialog(options);
    if (dialog.DoModal(::GetActiveWindow()) != IDOK)
        return;
    RunInProcessing(options);
}

void CMainFrame::OnOpenImage(UINT, LPARAM lParam)
{
    CCommandSets* sets = m_data ? CommandSetsOf(m_data->GetCommandSets()) : nullptr;
    if (!sets)
        return;
    CImageOptions& options = sets->image;
    // A ".dim" file of a volume (its Open or its menu item), else the
    // descriptor the user picks.
    CNode* node = NodeArgument(lParam);
    if (!node)
        node = m_data->GetFirstSelected();
    auto* file = dynamic_cast<CNodeFile*>(node);
    std::u16string path;
    if (file && file->IsDiskImage()) {
        CKernelWait kernel;
        options.SetTarget(file);
        path = file->GetPath();
    } else {
        options.SetTarget(nullptr);
        if (!AskFile({true, L"dim", L"", OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST, kDiskImageFilter,
                      L"Open Disk Image", ToWide(options.imageFolder)},
                     path))
            return;
    }
    options.ReadDescriptor(path);
    options.task = CImageOptions::eTask::Open;
    RunInProcessing(options);
    options.task = CImageOptions::eTask::Create;
}
