#include "ui/explorer/win32/HelpFile.h"

#include "app/ErrorMessages.h"
#include "app/GenericException.h"
#include "app/MessageButtons.h"
#include "app/Platform.h"
#include "ui/controls/WideString.h"

#include <cwchar>

std::wstring HelpFilePath(const wchar_t* windowType)
{
    const std::u16string folder = platform::ModuleFolder();
    if (folder.empty())
        return {};
    return ToWide(folder) + kHelpFileName + L">" + windowType;
}

void LogHelpError(const std::wstring& prefix, HRESULT result, const std::wstring& description)
{
    wchar_t code[16];
    std::swprintf(code, 16, L"%08X", static_cast<unsigned>(result));
    ShowErrorMessage(generic_exception(ToU16(prefix + code + L"\n" + description), kExItemFailed), kMbOK);
}
