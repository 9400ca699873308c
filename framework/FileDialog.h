#pragma once
// The system's open and save file dialogs:
//
//   CFileDialog save(false, L"txt", L"report.txt", OFN_OVERWRITEPROMPT, L"Text files|*.txt|All files|*.*||", owner);
//   save.SetTitle(L"Save report");
//   if (save.DoModal() == IDOK) use(save.GetPathName());
//
// The filter is written with "|" between the display texts and patterns and
// ends with "||"; the default extension is added to a name typed without one.
#include <windows.h>
#include <commdlg.h>

#include <string>

class CFileDialog {
public:
    CFileDialog(bool open, const wchar_t* defaultExtension = nullptr, const wchar_t* initialName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const wchar_t* filter = nullptr,
                HWND owner = nullptr);

    void SetTitle(const wchar_t* title) { m_title = title ? title : L""; }
    void SetInitialFolder(const wchar_t* folder) { m_folder = folder ? folder : L""; }
    // IDOK with a chosen path, IDCANCEL when cancelled or when the dialog
    // could not be shown.
    INT_PTR DoModal();

    const std::wstring& GetPathName() const { return m_path; }
    // The chosen name without its folder.
    std::wstring GetFileName() const;
    // The index (from 1) of the filter chosen last.
    DWORD GetFilterIndex() const { return m_filterIndex; }

    // "a|b||" as the system wants it: "a\0b\0\0".
    static std::wstring ConvertFilter(const wchar_t* filter);

private:
    bool m_open;
    std::wstring m_defaultExtension;
    std::wstring m_initialName;
    DWORD m_flags;
    std::wstring m_filter; // converted
    HWND m_owner;
    std::wstring m_title;
    std::wstring m_folder;
    std::wstring m_path;
    DWORD m_filterIndex = 1;
};
