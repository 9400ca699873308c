/*
 * Builds the help file's path with a window type and opens topics through the HTML Help control.
 * ShowMainHelpTopic takes its path from HelpFilePath and, when no window comes back, asks the
 * control for its last error and hands it to LogHelpError.
 */
#include "ui/explorer/win32/HelpFile.h"

#include "app/ErrorMessages.h"
#include "app/GenericException.h"
#include "app/MessageButtons.h"
#include "app/Platform.h"
#include "framework/HtmlHelp.h"
#include "ui/controls/WideString.h"

#include <cwchar>

std::wstring HelpFilePath(const wchar_t* windowType)
{
    const std::u16string folder = platform::ModuleFolder();
    if (folder.empty())
        return {};
    // No separator is added, so the folder has to come with its trailing backslash.
    return ToWide(folder) + kHelpFileName + L">" + windowType;
}

void LogHelpError(const std::wstring& prefix, HRESULT result, const std::wstring& description)
{
    wchar_t code[16];
    std::swprintf(code, 16, L"%08X", static_cast<unsigned>(result));
    ShowErrorMessage(generic_exception(ToU16(prefix + code + L"\n" + description), kExItemFailed), kMbOK);
}

HWND ShowMainHelpTopic(HWND owner, uint32_t topic)
{
    const std::wstring path = HelpFilePath(L"main_win");
    if (path.empty())
        return nullptr;
    HWND help = topic ? framework::CallHtmlHelp(owner, path.c_str(), framework::kHHHelpContext, topic)
                      : framework::CallHtmlHelp(owner, path.c_str(), framework::kHHDisplayToc, 0);
    if (help)
        return help;
    const framework::sHtmlHelpError error = framework::GetHtmlHelpLastError(nullptr, kHelpFileName);
    // Only an error that carries a description is logged; the caller gets null either way.
    if (error.hasDescription)
        LogHelpError(L"ERROR ", error.result, error.description);
    return nullptr;
}
