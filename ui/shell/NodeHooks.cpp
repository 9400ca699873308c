#include "ui/shell/NodeHooks.h"

#include "app/UserPrompts.h"
#include "framework/FileDialog.h"
#include "nodes/NodeNotify.h"
#include "ui/controls/AppMessenger.h"
#include "ui/controls/WideString.h"
#include "ui/shell/ComScope.h"
#include "ui/shell/MainWindow.h"

namespace {

// Node questions are the program's message box, through the core's prompt.
uint32_t AskNodeQuestion(const std::u16string& caption, const std::u16string& text, uint32_t buttons, uint32_t icon)
{
    return ShowBox(caption, text, buttons, icon);
}

void SendToViews(uint32_t message, uint32_t groupMask, void* wParam, void* lParam)
{
    GetAppMessenger().Send(message, groupMask, reinterpret_cast<WPARAM>(wParam), reinterpret_cast<LPARAM>(lParam));
}

} // namespace

std::u16string AskNodeFile(const nodequestion::sFileQuestion& question)
{
    ComScope com;
    // The dialog takes the extension without its dot.
    std::wstring extension = ToWide(question.defaultExtension);
    if (!extension.empty() && extension[0] == L'.')
        extension.erase(0, 1);
    const DWORD flags = question.save ? OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT : OFN_HIDEREADONLY | OFN_FILEMUSTEXIST;
    // Owned like the message box: over the dialog in front when there is one.
    HWND owner = PromptOwner();
    CFileDialog dialog(!question.save, extension.c_str(), ToWide(question.initialName).c_str(), flags,
                       ToWide(question.filter).c_str(), owner);
    dialog.SetTitle(ToWide(question.title).c_str());
    if (dialog.DoModal() != IDOK)
        return std::u16string();
    return ToU16(dialog.GetPathName());
}

void InstallNodeHooks()
{
    nodequestion::SetAsker(&AskNodeQuestion);
    nodequestion::SetFileAsker(&AskNodeFile);
    nodenotify::SetSender(&SendToViews);
}
