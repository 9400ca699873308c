/*
 * Connects the core's prompts to real windows: a message box, a save dialog and a folder browser,
 * with strings converted to wide text on the way in and back on the way out. InstallExceptionPath
 * sets these prompts first and then adds the reporter for exceptions caught at a boundary.
 */
#include "ui/shell/ErrorBox.h"

#include "app/TextConvert.h"
#include "app/UserPrompts.h"
#include "framework/ExceptionBoundary.h"
#include "framework/FileDialog.h"
#include "ui/controls/WideString.h"
#include "ui/shell/FolderBrowser.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/MessageBox.h"

namespace {

uint32_t BoxByMessageBox(const sBoxRequest& request)
{
    return CMessageBox::Show(ToWide(request.caption), ToWide(request.text), request.buttons, request.icon);
}

bool SaveFileByDialog(const std::u16string& title, const std::u16string& initialName, std::u16string& chosen)
{
    HWND owner = PromptOwner();
    CFileDialog dialog(false, nullptr, ToWide(initialName).c_str(),
                       OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, nullptr, owner);
    dialog.SetTitle(ToWide(title).c_str());
    if (dialog.DoModal() != IDOK)
        return false;
    chosen = ToU16(dialog.GetPathName());
    return true;
}

bool FolderByBrowser(const std::u16string& title, const std::u16string& initial, std::u16string& chosen)
{
    std::wstring folder = ToWide(initial);
    // Only 1 means that a folder was chosen; otherwise chosen keeps its old value.
    if (BrowseForFolder(ToWide(title), folder, PromptOwner()) != 1)
        return false;
    chosen = ToU16(folder);
    return true;
}

} // namespace

void ReportBoundaryException(std::exception_ptr error)
{
    try {
        // Rethrowing lets the handlers below sort the error by type. The pointer must not be null,
        // as rethrow_exception requires.
        std::rethrow_exception(error);
    } catch (const generic_exception& e) {
        ShowErrorMessage(e, kMbOK);
    } catch (const std::exception& e) {
        ShowErrorText(U16FromUtf8(e.what()), kExError);
    } catch (...) {
        ShowErrorText(u"Unknown exception.", kExError);
    }
}

void InstallPrompts()
{
    SetBoxPrompt(&BoxByMessageBox);
    SetSaveFilePrompt(&SaveFileByDialog);
    SetFolderPrompt(&FolderByBrowser);
}

void InstallExceptionPath()
{
    InstallPrompts();
    framework::SetExceptionReporter(&ReportBoundaryException);
}
