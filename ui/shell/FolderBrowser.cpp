/*
 * Lets the user pick a folder or a network computer, returning 1 for a choice and 2 for none, in
 * which case the caller's string is left alone. Normally the shell's folder browser is used. In
 * WinPE mode a file-open dialog is turned into a folder picker: its notifications remove files
 * from the list, and a window hook catches the press of OK and stores the folder in g_picker.
 * BrowseWinPE reads that state after the dialog has closed, and a mutex keeps it to one picker at
 * a time.
 */
#include "ui/shell/FolderBrowser.h"

#include "app/SystemMode.h"
#include "framework/ExceptionBoundary.h"
#include "ui/controls/HandlerHook.h"
#include "ui/shell/ComScope.h"

#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>
#include <shlobj.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

bool IsFolder(const std::wstring& path)
{
    if (path.empty() || path.size() > folderbrowser::kMaxPath)
        return false;
    DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Adds a backslash only where one is needed: "D:\" and "Data" give "D:\Data", and "D:\Work" and
// "Data" give "D:\Work\Data". An empty folder gives the bare name.
std::wstring Join(const std::wstring& folder, const std::wstring& name)
{
    if (name.empty())
        return folder;
    if (folder.empty() || folder.back() == L'\\' || folder.back() == L'/')
        return folder + name;
    return folder + L"\\" + name;
}

// ---- shell browser ----

int CALLBACK BrowseCallback(HWND wnd, UINT msg, LPARAM, LPARAM data) noexcept
{
    // No exception may pass through the system code that calls this, so a failure is caught and
    // answered with 0.
    return framework::GuardedCall(
        [&] {
            if (msg == BFFM_VALIDATEFAILEDW)
                return 1; // keep the browser open
            if (msg == BFFM_INITIALIZED && data) {
                ::SendMessageW(wnd, BFFM_SETSELECTIONW, TRUE, data);
                ::SendMessageW(wnd, BFFM_SETEXPANDED, TRUE, data);
            }
            HandlerCheckpoint("FolderBrowser:BrowseCallback");
            return 0;
        },
        0);
}

int BrowseShell(const std::wstring& title, std::wstring& folder, HWND owner)
{
    // The callback gets a pointer into this copy, so it must live until the dialog has returned.
    std::wstring start = folder;
    BROWSEINFOW bi{};
    bi.hwndOwner = owner;
    bi.lpszTitle = title.c_str();
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_VALIDATE | BIF_NEWDIALOGSTYLE;
    bi.lpfn = &BrowseCallback;
    bi.lParam = reinterpret_cast<LPARAM>(start.c_str());
    PIDLIST_ABSOLUTE list = ::SHBrowseForFolderW(&bi);
    if (!list)
        return 2;
    std::vector<wchar_t> path(MAX_PATH + 1, L'\0');
    // Fails for shell items without a file system path. The item list is freed before the result
    // is tested, so both outcomes release it.
    bool ok = ::SHGetPathFromIDListW(list, path.data()) != FALSE;
    ::CoTaskMemFree(list);
    if (!ok)
        return 2;
    folder = path.data();
    return 1;
}

// ---- WinPE picker: one at a time for the whole program ----

struct PickerState {
    // The dialog itself, not the child window passed to the hook procedure; null until the dialog
    // reports that it is ready.
    HWND dialog = nullptr;
    std::wstring chosen;
    bool chosenFlag = false;
    HHOOK hook = nullptr;
};
std::mutex g_pickerLock; // serialises pickers of different threads
// Global because the window hook procedure receives no pointer of ours.
PickerState g_picker;

// Null when the view or its list does not exist; both callers check for that.
HWND FileList(HWND dialog)
{
    HWND view = ::GetDlgItem(dialog, 1121);
    if (!view)
        return nullptr;
    return ::FindWindowExW(view, nullptr, WC_LISTVIEWW, nullptr);
}

std::wstring CurrentFolder(HWND dialog)
{
    std::vector<wchar_t> buf(32768, L'\0');
    LRESULT n = ::SendMessageW(dialog, CDM_GETFOLDERPATH, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
    if (n <= 0)
        return std::wstring();
    buf.back() = L'\0';
    return buf.data();
}

// Text beyond 1023 characters is cut to fit the buffer.
std::wstring ItemText(HWND list, int item)
{
    std::vector<wchar_t> buf(1024, L'\0');
    LVITEMW lv{};
    lv.iSubItem = 0;
    lv.pszText = buf.data();
    lv.cchTextMax = static_cast<int>(buf.size());
    ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lv));
    buf.back() = L'\0';
    return buf.data();
}

void DropFiles(HWND dialog)
{
    HWND list = FileList(dialog);
    if (!list)
        return;
    std::wstring folder = CurrentFolder(dialog);
    int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    // Runs backwards because deleting a row moves the later ones up. With three rows, deleting row
    // 1 turns row 2 into row 1, which has already been checked.
    for (int i = count - 1; i >= 0; --i) {
        std::wstring path = Join(folder, ItemText(list, i));
        DWORD a = ::GetFileAttributesW(path.c_str());
        // Only confirmed files go. A row whose joined path does not exist, such as a drive shown
        // by its label, stays in the list.
        if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY))
            ::SendMessageW(list, LVM_DELETEITEM, static_cast<WPARAM>(i), 0);
    }
}

void OnOkPressed()
{
    HandlerCheckpoint("FolderBrowser:OnOkPressed");
    HWND dialog = g_picker.dialog;
    HWND list = FileList(dialog);
    // Searching from -1 finds the first selected row. Without a list or a selection the result is
    // -1, and ChoosePath then takes the current folder.
    int selected = list ? static_cast<int>(::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED))
                        : -1;
    std::wstring text = selected >= 0 ? ItemText(list, selected) : std::wstring();
    std::wstring path = folderbrowser::ChoosePath(CurrentFolder(dialog), text, selected >= 0);
    if (path.empty())
        return;
    if (IsFolder(path)) {
        // Stored before the close message is posted, because this is all that BrowseWinPE looks at
        // afterwards.
        g_picker.chosen = path;
        g_picker.chosenFlag = true;
        ::PostMessageW(dialog, WM_CLOSE, 0, 0);
    } else {
        ::MessageBoxW(dialog, L"Invalid location", L"Error", MB_OK | MB_ICONERROR);
    }
}

LRESULT CALLBACK PickerHook(int code, WPARAM wParam, LPARAM lParam) noexcept
{
    if (code == HC_ACTION) {
        const auto* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
        // BM_SETSTATE with 1 arrives when the button is drawn pressed, so the choice is read
        // before the dialog handles the click. The parent check keeps out the OK button of the
        // "Invalid location" box, which has the same identifier but another parent.
        if (m->message == BM_SETSTATE && m->wParam == 1 && g_picker.dialog && ::GetDlgCtrlID(m->hwnd) == IDOK &&
            ::GetParent(m->hwnd) == g_picker.dialog) {
            wchar_t cls[16] = {};
            ::GetClassNameW(m->hwnd, cls, 16);
            if (::lstrcmpiW(cls, L"button") == 0)
                framework::GuardedCall([] { OnOkPressed(); return 0; }, 0);
        }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

UINT_PTR CALLBACK OpenDialogHook(HWND hookWnd, UINT msg, WPARAM, LPARAM lParam) noexcept
{
    if (msg != WM_NOTIFY)
        return 0;
    return framework::GuardedCall(
        [&]() -> UINT_PTR {
            const auto* n = reinterpret_cast<const OFNOTIFYW*>(lParam);
            // With an Explorer-style dialog the hook procedure gets a child window; the controls
            // and the CDM messages belong to its parent.
            HWND dialog = ::GetParent(hookWnd);
            if (n->hdr.code == CDN_INITDONE) {
                ::SendMessageW(dialog, CDM_SETCONTROLTEXT, 1090, reinterpret_cast<LPARAM>(L"Folder Name:"));
                ::SendMessageW(dialog, CDM_HIDECONTROL, 1089, 0);
                ::SendMessageW(dialog, CDM_HIDECONTROL, 1136, 0);
                g_picker.dialog = dialog;
                // Limited to this thread and set once per dialog; BrowseWinPE removes it.
                if (!g_picker.hook)
                    g_picker.hook = ::SetWindowsHookExW(WH_CALLWNDPROC, &PickerHook, nullptr, ::GetCurrentThreadId());
            } else if (n->hdr.code == CDN_FOLDERCHANGE) {
                // The list is filled anew for each folder, so files have to be removed each time.
                DropFiles(dialog);
            }
            HandlerCheckpoint("FolderBrowser:OpenDialogHook");
            return 0;
        },
        UINT_PTR(0));
}

int BrowseWinPE(const std::wstring& title, std::wstring& folder, HWND owner)
{
    // Held while the dialog is open, so a picker started on another thread waits until this one is
    // closed.
    std::lock_guard<std::mutex> guard(g_pickerLock);
    g_picker = PickerState();
    std::vector<wchar_t> file(MAX_PATH + 1, L'\0');
    static const wchar_t kFilter[] = L"*.__ABC\0*.__ABC__\0\0";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = kFilter;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrInitialDir = folder.c_str();
    ofn.lpstrTitle = title.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_ENABLEHOOK | OFN_ENABLEINCLUDENOTIFY | OFN_PATHMUSTEXIST |
                OFN_HIDEREADONLY;
    // The dialog's own result is ignored: a choice closes it with WM_CLOSE, which it reports as a
    // cancel. What counts is chosenFlag.
    ofn.lpfnHook = &OpenDialogHook;
    ::GetOpenFileNameW(&ofn);
    if (g_picker.hook)
        ::UnhookWindowsHookEx(g_picker.hook);
    // Copied and then reset, so no closed dialog or removed hook stays behind in the global state.
    PickerState done = g_picker;
    g_picker = PickerState();
    if (!done.chosenFlag)
        return 2;
    folder = done.chosen;
    return 1;
}

} // namespace

namespace folderbrowser {

// Turns the selection into a path, or an empty string when the selected item is no folder. In
// "Data (D:)" the last four characters are "(D:)", so the result is "D:\"; only capital letters
// match. Other names are joined to the current folder and must be an existing folder. With nothing
// selected the current folder itself is the choice.
std::wstring ChoosePath(const std::wstring& currentFolder, const std::wstring& itemText, bool itemSelected)
{
    if (itemSelected) {
        size_t n = itemText.size();
        // "... (D:)": a drive, its root folder.
        if (n >= 4 && itemText[n - 4] == L'(' && itemText[n - 3] >= L'A' && itemText[n - 3] <= L'Z' &&
            itemText[n - 2] == L':' && itemText[n - 1] == L')')
            return std::wstring(1, itemText[n - 3]) + L":\\";
        std::wstring path = Join(currentFolder, itemText);
        DWORD a = path.size() > kMaxPath ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(path.c_str());
        if (path.size() > kMaxPath || (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)))
            return path; // too long: refused as an invalid location, never cut
        return std::wstring();
    }
    return currentFolder;
}

} // namespace folderbrowser

int BrowseForFolder(const std::wstring& title, std::wstring& folder, HWND owner)
{
    // Must be constructed before the dialog opens and last until it has closed, so it stands first
    // in the function.
    ComScope com;
    return IsWinPEMode() ? BrowseWinPE(title, folder, owner) : BrowseShell(title, folder, owner);
}

int BrowseForComputer(std::wstring& name, HWND owner)
{
    ComScope com;
    PIDLIST_ABSOLUTE root = nullptr;
    if (FAILED(::SHGetSpecialFolderLocation(owner, CSIDL_NETWORK, &root)))
        return 2;
    std::vector<wchar_t> display(MAX_PATH + 1, L'\0');
    BROWSEINFOW bi{};
    bi.hwndOwner = owner;
    bi.pidlRoot = root;
    bi.pszDisplayName = display.data();
    bi.lpszTitle = L"Select the computer to connect to";
    bi.ulFlags = BIF_BROWSEFORCOMPUTER | BIF_VALIDATE;
    PIDLIST_ABSOLUTE list = ::SHBrowseForFolderW(&bi);
    ::CoTaskMemFree(root);
    if (!list)
        return 2;
    ::CoTaskMemFree(list);
    // This is the display name of the chosen computer, not a path.
    name = display.data();
    return 1;
}
