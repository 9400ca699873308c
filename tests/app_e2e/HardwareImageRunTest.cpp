// The built program's hardware information export and disk image over the
// demo disk, driven as a user drives them: "Save Hardware Info As..."
// (4032) with a path typed and the review declined, then "Create Disk
// Image" (4028) on the disk with the raw level chosen. xmllint judges the
// export; the image's data read back must equal the disk, and the image
// opened through Disk Image > "Open..." shows as a disk. Then the export
// with F5 pressed and the program closed while it writes.
#include "tests/app_e2e/ProgramMenus.h"
#include "tests/app_e2e/RunningProgram.h"
#include "app/Resource.h"
#include "ui/commands/ImageDlgResource.h"

#include <gtest/gtest.h>

#include <string>

using namespace e2e;

namespace {

// File > "Save Hardware Info As..." with the host path typed into its save dialog.
bool NameInfoFile(const RunningProgram& program, const std::string& xml)
{
    if (!program.Menu({L"File", L"Save Hardware Info As..."}))
        return false;
    HWND save = kvtest::WaitForWindow(L"#32770", L"Save Hardware Info", kvtest::kWindowTimeoutMs, program.ProcessId());
    return save && RunningProgram::AnswerFileDialog(save, xml);
}

std::string SavedLine(const std::string& xml)
{
    return "Info file '" + kvtest::NativePath(xml) + "' has been saved successfully!";
}

// What xmllint says of a written file: well formed, root hardware_info.
void ExpectHardwareInfoXml(const std::string& xml)
{
    std::string out;
    EXPECT_EQ(kvtest::RunTool("xmllint --noout " + kvtest::ShellQuote(xml) + " 2>&1", &out), 0) << xml << "\n" << out;
    out.clear();
    EXPECT_EQ(kvtest::RunTool("xmllint --xpath 'name(/*)' " + kvtest::ShellQuote(xml), &out), 0) << xml;
    EXPECT_EQ(out.substr(0, out.find_last_not_of("\r\n") + 1), "hardware_info") << xml;
}

enum class XmlFile { Absent, Writing, Whole };

// Where the export of a file stands, seen from outside: absent, being
// written (there, without the closing tag the export writes last), whole.
XmlFile StateOf(const std::string& xml)
{
    const std::wstring name = Wide(kvtest::NativePath(xml));
    HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_SHARING_VIOLATION ? XmlFile::Writing : XmlFile::Absent;
    LARGE_INTEGER size{};
    char tail[32] = {};
    DWORD got = 0;
    if (::GetFileSizeEx(h, &size) && size.QuadPart >= static_cast<LONGLONG>(sizeof tail)) {
        LARGE_INTEGER at{};
        at.QuadPart = size.QuadPart - static_cast<LONGLONG>(sizeof tail);
        if (::SetFilePointerEx(h, at, nullptr, FILE_BEGIN))
            ::ReadFile(h, tail, sizeof tail, &got, nullptr);
    }
    ::CloseHandle(h);
    return std::string(tail, got).find("</hardware_info>") != std::string::npos ? XmlFile::Whole : XmlFile::Writing;
}

// Checks the condition every millisecond until it holds; false after the
// timeout. Keys are pressed into a run that lasts tenths of a second.
template <typename Condition>
bool Soon(Condition condition, DWORD timeoutMs = 20000)
{
    const DWORD start = ::GetTickCount();
    while (!condition()) {
        if (::GetTickCount() - start > timeoutMs)
            return false;
        ::Sleep(1);
    }
    return true;
}

// The width of a window's client area.
int ClientWidth(HWND wnd)
{
    RECT r{};
    ::GetClientRect(wnd, &r);
    return r.right - r.left;
}

// The width a check box needs for its text in the dialogs' font (8 points
// of "MS Shell Dlg"), its box and the gap between them.
int CheckBoxNeeds(const std::wstring& text)
{
    HDC screen = ::GetDC(nullptr);
    HFONT font = ::CreateFontW(-::MulDiv(8, ::GetDeviceCaps(screen, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                               FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, L"MS Shell Dlg");
    HGDIOBJ old = ::SelectObject(screen, font);
    SIZE size{};
    ::GetTextExtentPoint32W(screen, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(screen, old);
    ::DeleteObject(font);
    ::ReleaseDC(nullptr, screen);
    return static_cast<int>(size.cx) + ::GetSystemMetrics(SM_CXMENUCHECK) + 4;
}

} // namespace

TEST(HardwareImageRun, HardwareInfoSavedAndTheDiskImagedRaw)
{
    const std::string dir = ScratchWith("hardware-image", {"demo-disk.img", "demo.map"},
                                        "[messages]\\r\\nmsg_di_create=512\\r\\nmsg_di_open=512\\r\\n");
    ASSERT_FALSE(dir.empty());
    RunningProgram program;
    ASSERT_TRUE(program.Start(dir, dir + "/demo.map")) << program.Log();

    // 4032: the path typed into the save dialog, the review declined.
    const std::string xml = dir + "/hardware.xml";
    ASSERT_TRUE(NameInfoFile(program, xml)) << program.Log();
    // The question's "Don't show this message again" whole beside its buttons.
    HWND question = kvtest::WaitForWindow(L"#32770", L"Hardware Info File", kvtest::kWindowTimeoutMs,
                                          program.ProcessId());
    ASSERT_NE(question, nullptr);
    HWND dontShow = ::GetDlgItem(question, IDC_MB_DONT_SHOW);
    ASSERT_NE(dontShow, nullptr);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowVisible(dontShow) != FALSE; }));
    EXPECT_EQ(kvtest::WindowText(dontShow), L"Don't show this message again");
    EXPECT_GE(ClientWidth(dontShow), CheckBoxNeeds(L"Don't show this message again"));
    EXPECT_GT(kvtest::ScreenshotColours(question, dir + "/question.png"), 1);
    ASSERT_TRUE(program.Answer(L"Hardware Info File", L"No")) << program.Log();
    const std::string saved = SavedLine(xml);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return program.Log().find(saved) != std::string::npos; }))
        << saved << "\n" << program.Log();
    ExpectHardwareInfoXml(xml);

    // Tools > Disk Image > "Create..." on the disk: the dialog names it and
    // offers the whole of it.
    ASSERT_TRUE(program.SelectDisk()) << program.RowTexts();
    ASSERT_TRUE(program.Menu({L"Tools", L"Disk Image", L"Create..."}));
    HWND dialog = program.WaitWindow(L"Create Disk Image");
    ASSERT_NE(dialog, nullptr) << program.Log();
    EXPECT_NE(ItemText(dialog, IDC_DI_DISK).find(L"QKV Image Disk"), std::wstring::npos)
        << Narrow(ItemText(dialog, IDC_DI_DISK));
    EXPECT_EQ(ItemText(dialog, IDC_DI_FIRST), L"0");
    EXPECT_EQ(ItemText(dialog, IDC_DI_LAST), std::to_wstring(64 * 2048 - 1));
    EXPECT_GT(kvtest::ScreenshotColours(dialog, dir + "/image-dialog.png"), 1);
    const std::string imageFile = dir + "/images/demo.img";
    const std::wstring path = Wide(kvtest::NativePath(imageFile));
    auto set = [&](int id, const std::wstring& text) {
        ::SendMessageW(::GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    };
    // An area off the disk or backwards, or a path that names no folder of
    // its own, is refused and the dialog stays.
    const struct {
        const wchar_t* first;
        const wchar_t* last;
        std::wstring file;
    } refused[] = {
        {L"0", L"131072", path},
        {L"200", L"100", path},
        {L"", L"100", path},
        {L"0", L"131071", L"demo.img"},
        {L"0", L"131071", L"images\\demo.img"},
    };
    for (const auto& r : refused) {
        set(IDC_DI_FIRST, r.first);
        set(IDC_DI_LAST, r.last);
        set(IDC_DI_PATH, r.file);
        ASSERT_TRUE(kvtest::ClickDialogButton(dialog, L"Create"));
        EXPECT_TRUE(program.Answer(L"Error", L"OK")) << Narrow(r.first) << ".." << Narrow(r.last) << " " << Narrow(r.file);
        EXPECT_TRUE(::IsWindowVisible(dialog));
    }
    set(IDC_DI_FIRST, L"0");
    set(IDC_DI_LAST, std::to_wstring(64 * 2048 - 1));
    set(IDC_DI_PATH, path);
    ASSERT_TRUE(kvtest::ClickDialogButton(dialog, L"None [Raw Data]"));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ::IsDlgButtonChecked(dialog, IDC_DI_RAW) == BST_CHECKED; }));
    ASSERT_TRUE(kvtest::ClickDialogButton(dialog, L"Create"));
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] { return program.Log().find("Disk Image creation has been completed") != std::string::npos; }))
        << program.Log();

    // Disk Image > "Open...": the image picked in the open dialog becomes a
    // disk of the tree.
    // The processing dialog closes itself once the image is written.
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !TopWindowNow(program.ProcessId(), L"Processing"); }));
    EXPECT_EQ(program.RowTexts().find("Image Hard Disk"), std::string::npos) << program.RowTexts();
    ASSERT_TRUE(PickMainMenu(KORVELIS_EXE, program.Remote(), program.ProcessId(), program.Frame(),
                             {L"Tools", L"Disk Image", L"Open..."}));
    HWND open = kvtest::WaitForWindow(L"#32770", L"Open Disk Image", kvtest::kWindowTimeoutMs, program.ProcessId());
    ASSERT_NE(open, nullptr) << program.Log();
    ASSERT_TRUE(RunningProgram::AnswerFileDialog(open, imageFile));
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] { return program.Log().find("Disk Image has been successfully opened.") != std::string::npos; }))
        << program.Log();
    EXPECT_NE(program.Log().find("Opening disk image with command .[PARAMS]"), std::string::npos) << program.Log();
    EXPECT_TRUE(kvtest::WaitUntil([&] { return program.RowTexts().find("Image Hard Disk") != std::string::npos; }))
        << program.RowTexts();
    EXPECT_GT(kvtest::ScreenshotColours(program.Frame(), dir + "/image-opened.png"), 1);
    EXPECT_TRUE(program.Exit()) << program.Log();

    // The raw chunks, in order, are the disk.
    std::string cmp;
    EXPECT_EQ(kvtest::RunTool("cat " + kvtest::ShellQuote(imageFile) + ".0* | cmp - " +
                                  kvtest::ShellQuote(dir + "/demo-disk.img") + " 2>&1",
                              &cmp),
              0)
        << cmp;
}

// The export reads the kernel on a thread of its own beside the frame. F5
// pressed while it writes finds the kernel taken and does nothing; the
// program closed while it writes waits for it, asks its question and ends
// with 0. Empty GPT disks beside the demo disk, each of whose entry arrays
// the export reads sector by sector, keep it writing long enough to press
// keys into.
TEST(HardwareImageRun, RefreshAndCloseWhileTheInfoFileIsWritten)
{
    constexpr int kSpareDisks = 30;
    const std::string dir = ScratchWith("hardware-export", {"demo-disk.img", "demo.map"}, "");
    ASSERT_FALSE(dir.empty());
    std::string lines;
    for (int n = 1; n <= kSpareDisks; ++n)
        lines += "disk " + std::to_string(n) + " spare.img readonly\\n";
    ASSERT_EQ(kvtest::RunTool("cd " + kvtest::ShellQuote(dir) +
                              " && truncate -s 4M spare.img && sgdisk -o spare.img >/dev/null && printf '" + lines +
                              "' >> demo.map"),
              0);
    RunningProgram program;
    ASSERT_TRUE(program.Start(dir, dir + "/demo.map")) << program.Log();
    // The tree fills once the initialisation is ready: the demo disk's four
    // rows, then a disk and its free space for each spare disk.
    const LRESULT rowCount = 4 + 2 * kSpareDisks;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ::SendMessageW(program.Tree(), TVM_GETCOUNT, 0, 0) >= rowCount; }))
        << program.RowTexts();
    const std::string rows = program.RowTexts();

    // One F5 into an export, with "Status Bar" (8040) posted behind it:
    // once the bar has flipped, the frame has handled the key. It was
    // pressed into the export when the file was being written before it and
    // still is after; one that came later may refresh (the question is
    // asked without the kernel), and the next export is tried once that
    // refresh is ready.
    HWND status = ::GetDlgItem(program.Frame(), 59393);
    ASSERT_NE(status, nullptr);
    bool pressedWhileWriting = false;
    for (int attempt = 0; attempt < 6 && !pressedWhileWriting; ++attempt) {
        const std::string xml = dir + "/refresh-" + std::to_string(attempt) + ".xml";
        const size_t logBefore = program.Log().size();
        const size_t readyBefore = RunningProgram::Count(program.Log(), "\t OK\tReady\r\n");
        ASSERT_TRUE(NameInfoFile(program, xml)) << program.Log();
        XmlFile state = XmlFile::Absent;
        ASSERT_TRUE(Soon([&] { return (state = StateOf(xml)) != XmlFile::Absent; }, kvtest::kWindowTimeoutMs));
        if (state == XmlFile::Writing) {
            const bool shown = ::IsWindowVisible(status) != FALSE;
            ::PostMessageW(program.Frame(), WM_KEYDOWN, VK_F5, 0);
            ::PostMessageW(program.Frame(), WM_KEYUP, VK_F5, 0);
            program.Command(ID_VIEW_STATUS_BAR);
            ASSERT_TRUE(Soon([&] { return (::IsWindowVisible(status) != FALSE) != shown; }));
            pressedWhileWriting = StateOf(xml) == XmlFile::Writing;
            program.Command(ID_VIEW_STATUS_BAR);
            EXPECT_TRUE(Soon([&] { return (::IsWindowVisible(status) != FALSE) == shown; }));
        }
        ASSERT_TRUE(program.Answer(L"Hardware Info File", L"No")) << program.Log();
        EXPECT_TRUE(kvtest::WaitUntil([&] { return program.Log().find(SavedLine(xml)) != std::string::npos; }))
            << program.Log();
        ExpectHardwareInfoXml(xml);
        const std::string since = program.Log().substr(logBefore);
        if (pressedWhileWriting) {
            // Nothing was refreshed: no new initialisation, the same rows.
            EXPECT_EQ(since.find("Refreshing application data"), std::string::npos) << since;
            EXPECT_EQ(RunningProgram::Count(program.Log(), "\t OK\tReady\r\n"), readyBefore) << since;
            EXPECT_EQ(program.RowTexts(), rows);
        } else if (since.find("Refreshing application data") != std::string::npos) {
            ASSERT_TRUE(kvtest::WaitUntil([&] {
                return RunningProgram::Count(program.Log(), "\t OK\tReady\r\n") > readyBefore &&
                       ::SendMessageW(program.Tree(), TVM_GETCOUNT, 0, 0) >= rowCount;
            })) << program.Log();
        }
    }
    EXPECT_TRUE(pressedWhileWriting) << "no F5 was handled while the file was being written";

    // Closed while another file is written: the close is logged before
    // the file is whole, the question still comes, the file is whole and
    // the program ends with 0. An export that was whole before the frame
    // took the close proves nothing; the program is started again for
    // another try.
    bool closedWhileWriting = false;
    for (int attempt = 0; attempt < 3 && !closedWhileWriting; ++attempt) {
        RunningProgram again;
        RunningProgram& closing = attempt == 0 ? program : again;
        if (attempt > 0) {
            ASSERT_TRUE(closing.Start(dir, dir + "/demo.map")) << closing.Log();
            ASSERT_TRUE(kvtest::WaitUntil(
                [&] { return ::SendMessageW(closing.Tree(), TVM_GETCOUNT, 0, 0) >= rowCount; }))
                << closing.RowTexts();
        }
        const std::string xml = dir + "/closing-" + std::to_string(attempt) + ".xml";
        ASSERT_TRUE(NameInfoFile(closing, xml)) << closing.Log();
        ASSERT_TRUE(Soon([&] { return StateOf(xml) != XmlFile::Absent; }, kvtest::kWindowTimeoutMs));
        // The frame's close box. The log goes on from the earlier runs.
        const char* const closed = "\t DBG\tApplication closed normally.\r\n";
        const size_t closedBefore = RunningProgram::Count(closing.Log(), closed);
        ::PostMessageW(closing.Frame(), WM_SYSCOMMAND, SC_CLOSE, 0);
        ASSERT_TRUE(Soon([&] {
            if (RunningProgram::Count(closing.Log(), closed) == closedBefore)
                return false;
            closedWhileWriting = StateOf(xml) == XmlFile::Writing;
            return true;
        }, kvtest::kWindowTimeoutMs));
        EXPECT_TRUE(closing.Answer(L"Hardware Info File", L"No")) << closing.Log();
        EXPECT_TRUE(closing.Ended()) << closing.Log();
        EXPECT_NE(closing.Log().find(SavedLine(xml)), std::string::npos) << closing.Log();
        ExpectHardwareInfoXml(xml);
    }
    EXPECT_TRUE(closedWhileWriting) << "no close was handled while the file was being written";
}
