// The open/save file dialog answered from a second thread, its filter
// text, and the wait cursor.
#include "framework/FileDialog.h"
#include "framework/WaitCursor.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WindowDriver.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The bar-separated text turns into strings that each end in a null character, with one more null
// to close the list.
TEST(FileDialog, FilterTextBecomesTheSystemsPairs)
{
    std::wstring f = CFileDialog::ConvertFilter(L"Text files|*.txt|All files|*.*||");
    // The length is given because the text contains nulls and would otherwise stop at the first.
    // It adds up as 11 + 6 + 10 + 4 characters for the four strings with their nulls, plus the
    // closing one: 32.
    EXPECT_EQ(f, std::wstring(L"Text files\0*.txt\0All files\0*.*\0\0", 32));
    // Without the trailing bars the result is closed in the same way: 5 + 6 + 1 = 12.
    EXPECT_EQ(CFileDialog::ConvertFilter(L"Logs|*.log"), std::wstring(L"Logs\0*.log\0\0", 12));
    EXPECT_TRUE(CFileDialog::ConvertFilter(nullptr).empty());
    EXPECT_TRUE(CFileDialog::ConvertFilter(L"").empty());
}

// Types a name into the dialog with the title and presses the button.
std::thread Answer(const std::wstring& title, const std::wstring& name, int button)
{
    // Captures copies, because the thread goes on after this function and its reference parameters
    // have ended. The caller has to join the returned thread.
    return std::thread([title, name, button] {
        HWND dlg = kvtest::WaitForWindow(L"#32770", title);
        if (!dlg)
            return;
        // An empty name leaves the box untouched, as the cancel case needs.
        if (!name.empty()) {
            HWND edit = ::GetDlgItem(dlg, 0x47c); // the file name box
            if (!edit)
                edit = ::GetDlgItem(dlg, 0x480);
            ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
        }
        ::PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dlg, button)));
    });
}

// Each answering thread is started before its DoModal, which blocks until that thread has pressed
// a button.
TEST(FileDialog, SaveAddsTheDefaultExtensionAndCancelChoosesNothing)
{
    std::string dir = kvtest::ScratchDir("filedialog");
    std::string native = kvtest::NativePath(dir);
    std::wstring folder(native.begin(), native.end());

    CFileDialog save(false, L"txt", L"first", OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, L"Text files|*.txt||");
    save.SetTitle(L"Save Test Report");
    save.SetInitialFolder(folder.c_str());
    // The typed name replaces the proposed "first" and has no extension, so the dialog has to add
    // "txt" to make report.txt.
    std::thread user = Answer(L"Save Test Report", folder + L"\\report", IDOK);
    EXPECT_EQ(save.DoModal(), IDOK);
    user.join();
    EXPECT_EQ(save.GetPathName(), folder + L"\\report.txt");
    EXPECT_EQ(save.GetFileName(), L"report.txt");

    CFileDialog open(true, nullptr, nullptr, OFN_FILEMUSTEXIST, nullptr);
    open.SetTitle(L"Open Test File");
    std::thread user2 = Answer(L"Open Test File", L"", IDCANCEL);
    EXPECT_EQ(open.DoModal(), IDCANCEL);
    user2.join();
    EXPECT_TRUE(open.GetPathName().empty());
}

// Follows one object through construction, Restore, Set and destruction, checking the actual
// cursor after each step. The arrow is set beforehand so that the previous cursor is known.
TEST(WaitCursor, ShowsTheHourglassAndPutsThePreviousBack)
{
    HCURSOR arrow = ::LoadCursorW(nullptr, IDC_ARROW);
    HCURSOR wait = ::LoadCursorW(nullptr, IDC_WAIT);
    ::SetCursor(arrow);
    {
        CWaitCursor busy;
        EXPECT_EQ(::GetCursor(), wait);
        busy.Restore();
        EXPECT_EQ(::GetCursor(), arrow);
        busy.Set();
        EXPECT_EQ(::GetCursor(), wait);
    }
    EXPECT_EQ(::GetCursor(), arrow);
    {
        // With false the constructor leaves the cursor alone, and the destructor must then not
        // disturb it either.
        CWaitCursor later(false);
        EXPECT_EQ(::GetCursor(), arrow);
    }
    EXPECT_EQ(::GetCursor(), arrow);
}

} // namespace
