/*
 * Wraps the common open and save dialogs. The constructor stores the settings and converts the
 * filter, DoModal builds the system structure from them and runs the dialog, and the chosen path
 * and filter index stay in the object for the getters.
 */
#include "framework/FileDialog.h"

#include <commdlg.h>

#include <vector>

CFileDialog::CFileDialog(bool open, const wchar_t* defaultExtension, const wchar_t* initialName, DWORD flags,
                         const wchar_t* filter, HWND owner)
    : m_open(open), m_defaultExtension(defaultExtension ? defaultExtension : L""),
      m_initialName(initialName ? initialName : L""), m_flags(flags), m_filter(ConvertFilter(filter)), m_owner(owner)
{
}

std::wstring CFileDialog::ConvertFilter(const wchar_t* filter)
{
    std::wstring out;
    // An empty result makes DoModal pass a null filter.
    if (!filter || !*filter)
        return out;
    for (const wchar_t* p = filter; *p; ++p)
        out += *p == L'|' ? L'\0' : *p;
    // Exactly two zeros at the end, whether or not the text ended in "||".
    while (!out.empty() && out.back() == L'\0')
        out.pop_back();
    out += L'\0';
    out += L'\0';
    return out;
}

INT_PTR CFileDialog::DoModal()
{
    // Room for a long path; the initial name is cut to fit.
    std::vector<wchar_t> file(32768, L'\0');
    // copy writes no terminator; the last element is left zero and ends even a cut name.
    m_initialName.copy(file.data(), file.size() - 1);

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_owner && ::IsWindow(m_owner) ? m_owner : nullptr;
    ofn.lpstrFilter = m_filter.empty() ? nullptr : m_filter.c_str();
    ofn.nFilterIndex = m_filterIndex;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrInitialDir = m_folder.empty() ? nullptr : m_folder.c_str();
    ofn.lpstrTitle = m_title.empty() ? nullptr : m_title.c_str();
    ofn.Flags = m_flags | OFN_EXPLORER | OFN_ENABLESIZING;
    ofn.lpstrDefExt = m_defaultExtension.empty() ? nullptr : m_defaultExtension.c_str();

    BOOL ok = m_open ? ::GetOpenFileNameW(&ofn) : ::GetSaveFileNameW(&ofn);
    // Returning here leaves the path and filter index of an earlier successful run in place.
    if (!ok)
        return IDCANCEL;
    m_path = file.data();
    // The next DoModal on this object starts with this filter selected.
    m_filterIndex = ofn.nFilterIndex;
    return IDOK;
}

std::wstring CFileDialog::GetFileName() const
{
    size_t slash = m_path.find_last_of(L"\\/");
    // Either slash counts as a separator, so "C:\a/b.txt" gives "b.txt".
    return slash == std::wstring::npos ? m_path : m_path.substr(slash + 1);
}
