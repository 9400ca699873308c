#include "ui/program/Startup.h"

#include "app/ApplicationLog.h"
#include "app/MessageButtons.h"
#include "app/ProductInfo.h"
#include "app/Profile.h"
#include "app/TextConvert.h"
#include "framework/AppModule.h"
#include "ui/commands/OptionSets.h"
#include "ui/commands/ProcessingDlg.h"
#include "ui/commands/RestoreHooks.h"
#include "ui/commands/ScanFilterAdvancedDlg.h"
#include "ui/controls/WideString.h"
#include "ui/hexedit/win32/HexEditorWindow.h"
#include "ui/hexedit/win32/PageHexEditor.h"
#include "ui/partitions/SectorEditorsAt.h"
#include "ui/partitions/win32/BootSectorDlg.h"
#include "ui/partitions/win32/DeviceAreaSelector.h"
#include "ui/partitions/win32/PartDialogs.h"
#include "ui/partitions/win32/PartSyncronizeDlg.h"
#include "ui/partitions/win32/PartTableDlg.h"
#include "ui/partitions/win32/PartitionTasks.h"
#include "ui/program/MainFrame.h"
#include "ui/shell/ErrorBox.h"
#include "ui/shell/MessageBox.h"
#include "ui/shell/Preferences.h"

#include <memory>

namespace {

AdministratorTest g_administratorTest = &IsUserAdministrator;

const char16_t kTerminated[] = u"Unknown exception.\n\n Application terminated.";

// Asks whether to go on without administrator rights; false when the user
// chose to quit.
bool ConfirmWithoutAdministratorRights()
{
    GetAppLog().Write(kLogWarning, u"User is not a member of Administrators group.");
    std::wstring text = L"User is not a member of Administrators group.\n" + ToWide(GetProductTitle()) +
                        L" require Administrative rights to work properly.\nContinue?";
    bool useRemembered = true;
    uint32_t answer =
        CMessageBox::ShowRemembered(L"Warning", text, kMbYesNo, L"rsp_not_admin", useRemembered, kIconQuestion);
    if (answer != kMbNo)
        return true;
    // Forget any remembered answer, so that the question comes back next time.
    GetSettings().WriteInt(u"messages", u"rsp_not_admin", static_cast<int32_t>(CMessageButtons::kNoAnswer));
    return false;
}

// The device view's partition actions run in the processing dialog, as
// every other long job does.
INT_PTR RunInProcessingDialog(CCommandOptions& options)
{
    CProcessingDlg processing;
    processing.RunTask(&options);
    return 1;
}

} // namespace

bool IsUserAdministrator()
{
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!::AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                    0, 0, &administrators))
        return false;
    BOOL member = FALSE;
    if (!::CheckTokenMembership(nullptr, administrators, &member))
        member = FALSE;
    ::FreeSid(administrators);
    return member != FALSE;
}

AdministratorTest SetAdministratorTest(AdministratorTest test)
{
    AdministratorTest previous = g_administratorTest;
    g_administratorTest = test ? test : &IsUserAdministrator;
    return previous;
}

int RunApplication(LPWSTR, int showCommand)
{
    InstallExceptionPath();
    // The data object the frame creates owns the commands' option sets.
    SetCommandSetsFactory(&MakeCommandSets);
    partview::SetTaskRunner(&RunInProcessingDialog);
    // A restore's boot sector is chosen by the restore set.
    InstallRestoreHooks();
    // "Advanced..." of a disk scan's filter page.
    InstallScanFilterDialog();
    auto loop = std::make_unique<CMessageLoop>();
    g_Module.AddMessageLoop(loop.get());
    // The sector editors' dialogs.
    InstallPartTableDialog();
    InstallBootSectorDialog();
    // The view's create, format and drive-letter dialogs.
    InstallPartitionDialogs();
    // The restore's boot sector validation.
    InstallBootSectorSyncDialog();
    // The disk-scan dialogs choose their area on the device's disk bar.
    InstallDeviceAreaSelector();
    // The hex editor's template entries open them at the view's sector.
    CHexEditorWindow::SetTemplateEditors({&EditPartitionTableAt, &EditBootSectorAt});
    SetHexEditorPageMaker(&MakeHexEditorPage);
    auto mainWindow = std::make_unique<CMainFrame>();

    auto tearDown = [&] {
        g_Module.RemoveMessageLoop();
        mainWindow.reset();
        g_hMainWnd = nullptr;
        loop.reset();
    };

    try {
        // Whether the log writes its file is known before its first line.
        GetAppLog().SetWriteToFile(GetSettings().GetBool(u"log", u"write", true));
        GetAppLog().Write(kLogDebug, u"Application starts");
        if (g_administratorTest()) {
            GetAppLog().Write(kLogInfo, u"User is member of Administrators group.");
        } else if (!ConfirmWithoutAdministratorRights()) {
            ::PostQuitMessage(-1);
            tearDown();
            return 0;
        }

        g_hMainWnd = mainWindow->CreateMainFrame();
        if (!g_hMainWnd) {
            tearDown();
            return 0;
        }
        ::ShowWindow(g_hMainWnd, showCommand);
    } catch (const generic_exception& e) {
        ShowErrorMessage(e, kMbOK);
        ::PostQuitMessage(-1);
        tearDown();
        return 0;
    } catch (...) {
        ShowErrorText(kTerminated, kExError);
        ::PostQuitMessage(-1);
        tearDown();
        return 0;
    }

    int result;
    try {
        result = loop->Run();
    } catch (const generic_exception& e) {
        ShowErrorText(e.Describe() + u"\n\n Application terminated.", kExError);
        ::PostQuitMessage(-1);
        result = -1;
    } catch (const std::exception& e) {
        ShowErrorText(U16FromUtf8(e.what()) + u"\n\n Application terminated .", kExError);
        ::PostQuitMessage(-1);
        result = -1;
    } catch (...) {
        ShowErrorText(kTerminated, kExError);
        ::PostQuitMessage(-1);
        result = -1;
    }
    tearDown();
    return result;
}
