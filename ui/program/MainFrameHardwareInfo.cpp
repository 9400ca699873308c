// "Save Hardware Info As..." (4032): the file is named in the save dialog
// and written by the hardware-information option set on its own thread,
// which the application data waits for at exit.
#include "ui/program/MainFrame.h"

#include "app/MessageButtons.h"
#include "framework/FileDialog.h"
#include "ui/commands/OptionSets.h"
#include "ui/controls/WideString.h"
#include "ui/shell/ApplicationData.h"
#include "ui/shell/ComScope.h"
#include "ui/shell/MessageBox.h"

#include <ctime>

namespace {

// Asked on the writing thread once the file is there; the shell opens it
// with COM of that thread's own.
void OfferHardwareInfo(const std::u16string& path)
{
    bool useRemembered = true;
    const uint32_t answer = CMessageBox::ShowRemembered(
        L"Hardware Info File", L"Hardware Info File has been saved.\nWould you like to review Hardware Info File?",
        kMbYes | kMbNo, L"rsp_view_hddinfo", useRemembered, kIconQuestion);
    if (answer != kMbYes)
        return;
    ComScope com;
    CMainFrame::OpenWithShell(L"open", ToWide(path));
}

} // namespace

void CMainFrame::OnSaveHardwareInfo(UINT, LPARAM)
{
    CCommandSets* sets = m_data ? CommandSetsOf(m_data->GetCommandSets()) : nullptr;
    if (!sets)
        return;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_s(&tm, &now);
    wchar_t stamp[64] = {};
    std::wcsftime(stamp, 64, L"%d_%m_%y-%H_%M_%S", &tm);
    std::wstring name = std::wstring(L"hddinfo_") + stamp + L".xml";
    CFileDialog dialog(false, L"xml", name.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       L"Hardware Info File(*.xml)|*.xml||", ::GetActiveWindow());
    dialog.SetTitle(L"Save Hardware Info");
    if (dialog.DoModal() != IDOK)
        return;
    CPCInfoOptions::SetReviewOffer(&OfferHardwareInfo);
    CPCInfoOptions& options = sets->pcInfo;
    options.path = ToU16(dialog.GetPathName());
    options.Save();
    // No processing dialog: the thread runs beside the frame.
    m_data->AdoptThread(options.Start());
}
