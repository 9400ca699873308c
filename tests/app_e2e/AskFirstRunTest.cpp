// What the built program asks before it loses data, driven as a user
// drives it. "Format..." from a partition's menu and the view's tool bar
// asks "Format Volume" after its dialog, naming the volume; Enter (No, the
// focused button) and No leave the disk as it was (sha1), Yes formats it
// (fsck.fat judges); "Delete Partition" names the volume too and No
// leaves the disk as it was. Device scans not saved are asked about before F5,
// File > Open > "Session..." and "Scan Result..." drop them: Cancel stays,
// Yes saves the session first, No goes on; saved, the session's own
// warning still counts the device scan.
#include "tests/app_e2e/HostFiles.h"
#include "tests/app_e2e/ProgramMenus.h"
#include "tests/app_e2e/RunningProgram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace e2e;

namespace {

const MenuLayout kPartitionMenu = {L"Mark Partition as Active", L"", L"Change Drive Attributes...", L"Edit Boot...",
                                   L"Format...", L"", L"Delete Partition", L"", L"Properties"};

size_t Inits(const RunningProgram& program)
{
    return RunningProgram::Count(program.Log(), "\t OK\tInitialization complete.\r\n");
}

void PressF5(const RunningProgram& program)
{
    ::PostMessageW(program.Frame(), WM_KEYDOWN, VK_F5, 0);
    ::PostMessageW(program.Frame(), WM_KEYUP, VK_F5, 0);
}

// The format dialog of the selected partition, its choices as they open, OK.
bool FormatDialogOk(const RunningProgram& program)
{
    HWND dialog = program.WaitWindow(L"Format");
    if (!dialog || kvtest::WindowText(dialog) != L"Format")
        return false;
    return kvtest::ClickDialogButton(dialog, L"OK") && kvtest::WaitUntil([&] { return !::IsWindow(dialog); });
}

} // namespace

TEST(AskFirstRun, FormatAsksAndNoWritesNothing)
{
    const std::string dir = ScratchWith("ask-format", {"demo-disk.img", "demo.map"}, "[general]\\r\\nclose_p=0\\r\\n");
    ASSERT_FALSE(dir.empty());
    const std::string image = dir + "/demo-disk.img";
    const std::string before = Sha1(image);
    RunningProgram program;
    ASSERT_TRUE(program.Start(dir, dir + "/demo.map")) << program.Log();
    ASSERT_TRUE(program.Select(L"Primary FAT16")) << program.RowTexts();

    // The partition's menu: the question names the volume; Enter answers No.
    ASSERT_TRUE(program.TreeMenu(kPartitionMenu, L"Format..."));
    ASSERT_TRUE(FormatDialogOk(program));
    const std::wstring text = program.BoxText(L"Format Volume");
    EXPECT_NE(text.find(L"All data on this volume [DEMO-FAT16 (K:)] will be lost.\nContinue?"), std::wstring::npos)
        << Narrow(text);
    HWND box = kvtest::FindWindowNow(L"#32770", L"Format Volume", program.ProcessId());
    ASSERT_NE(box, nullptr);
    kvtest::ScreenshotColours(box, dir + "/format-question.png");
    HWND focus = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return (focus = kvtest::FocusOfThread(box)) != nullptr; }));
    EXPECT_EQ(kvtest::ShownText(kvtest::WindowText(focus)), L"No");
    ASSERT_TRUE(kvtest::PressKeyInFocus(box, VK_RETURN));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(box); }));
    ::Sleep(1000);
    EXPECT_EQ(TopWindowNow(program.ProcessId(), L"Processing"), nullptr);
    EXPECT_EQ(Sha1(image), before);

    // "Delete Partition" names the volume as Format does; No writes nothing.
    ASSERT_TRUE(program.TreeMenu(kPartitionMenu, L"Delete Partition"));
    const std::wstring deleting = program.BoxText(L"Delete Volume");
    EXPECT_NE(deleting.find(L"All data on this volume [DEMO-FAT16 (K:)] will be lost.\nContinue?"), std::wstring::npos)
        << Narrow(deleting);
    ASSERT_TRUE(program.Answer(L"Delete Volume", L"No"));
    ::Sleep(1000);
    EXPECT_EQ(TopWindowNow(program.ProcessId(), L"Processing"), nullptr);
    EXPECT_EQ(Sha1(image), before);

    // The view's tool bar: asked too; No.
    HWND view = Descendant(program.Frame(), L"KorvelisDeviceView");
    ASSERT_NE(view, nullptr);
    HWND bar = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        bar = Descendant(view, TOOLBARCLASSNAMEW);
        return bar && ButtonWithText(program.Remote(), bar, L"Format") >= 0;
    }));
    ASSERT_TRUE(ClickButton(program.Remote(), bar, L"Format"));
    ASSERT_TRUE(FormatDialogOk(program));
    ASSERT_TRUE(program.Answer(L"Format Volume", L"No"));
    ::Sleep(1000);
    EXPECT_EQ(TopWindowNow(program.ProcessId(), L"Processing"), nullptr);
    EXPECT_EQ(Sha1(image), before);

    // Yes: the volume is formatted, and sound.
    ASSERT_TRUE(program.TreeMenu(kPartitionMenu, L"Format..."));
    ASSERT_TRUE(FormatDialogOk(program));
    ASSERT_TRUE(program.Answer(L"Format Volume", L"Yes"));
    program.CloseNextProcessing(nullptr);
    EXPECT_NE(Sha1(image), before);
    std::string fsck;
    EXPECT_EQ(kvtest::RunTool("dd if=" + kvtest::ShellQuote(image) + " of=" + kvtest::ShellQuote(dir + "/k.img") +
                                  " bs=512 skip=2048 count=49152 status=none && fsck.fat -n " +
                                  kvtest::ShellQuote(dir + "/k.img"),
                              &fsck),
              0)
        << fsck;
    EXPECT_TRUE(program.Exit()) << program.Log();
}

TEST(AskFirstRun, DeviceScansNotSavedAreAskedAboutBeforeTheyGo)
{
    const std::string dir = ScratchWith("ask-scans", {"lost-disk.img", "lost.map"},
                                        "[general]\\r\\nclose_p=0\\r\\n[messages]\\r\\nmsg_sesssion=512\\r\\n");
    ASSERT_FALSE(dir.empty());
    RunningProgram program;
    ASSERT_TRUE(program.Start(dir, dir + "/lost.map")) << program.Log();
    ASSERT_TRUE(program.FindDeletedPartitions()) << program.Log();
    const size_t inits = Inits(program);

    // F5: the exit's question; Cancel keeps the results.
    PressF5(program);
    const std::wstring text = program.BoxText(L"Refresh");
    EXPECT_NE(text.find(L"The scan results of this run have not been saved.\n\nSave the session before refresh?"),
              std::wstring::npos)
        << Narrow(text);
    ASSERT_TRUE(program.Answer(L"Refresh", L"Cancel"));
    ::Sleep(1000);
    EXPECT_EQ(Inits(program), inits);
    // F5, No: the refresh runs.
    PressF5(program);
    ASSERT_TRUE(program.Answer(L"Refresh", L"No"));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Inits(program) == inits + 1; })) << program.Log();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return RunningProgram::Count(program.Log(), "\t OK\tReady\r\n") >= 2; }));

    // A new scan; File > Open > "Scan Result...": asked; Cancel opens nothing.
    ASSERT_TRUE(program.FindDeletedPartitions()) << program.Log();
    ASSERT_TRUE(program.Menu({L"File", L"Open", L"Scan Result..."}));
    ASSERT_TRUE(program.Answer(L"Open Scan Result", L"Cancel"));
    ::Sleep(1000);
    EXPECT_EQ(kvtest::FindWindowNow(L"#32770", L"Load Scan Result", program.ProcessId()), nullptr);

    // File > Open > "Session...": asked; Yes saves the session first, then
    // the open dialog comes (cancelled here).
    ASSERT_TRUE(program.Menu({L"File", L"Open", L"Session..."}));
    ASSERT_TRUE(program.Answer(L"Open Session", L"Yes"));
    HWND save = kvtest::WaitForWindow(L"#32770", L"Save Quorvex Korvelis Session file", kvtest::kWindowTimeoutMs,
                                      program.ProcessId());
    ASSERT_NE(save, nullptr) << program.Log();
    const std::string session = dir + "/before-open.rvx";
    ASSERT_TRUE(RunningProgram::AnswerFileDialog(save, session));
    program.CloseNextProcessing(nullptr);
    HWND open = kvtest::WaitForWindow(L"#32770", L"Load Quorvex Korvelis Session file", kvtest::kWindowTimeoutMs,
                                      program.ProcessId());
    ASSERT_NE(open, nullptr) << program.Log();
    ASSERT_TRUE(kvtest::ClickDialogButton(open, L"Cancel"));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(open); }));
    std::string path;
    EXPECT_EQ(kvtest::RunTool("crudini --get " + kvtest::ShellQuote(session) + " session path_log", &path), 0)
        << kvtest::ReadFileBytes(session).substr(0, 400);

    // Saved now: the session's own warning, which counts the device scan; No.
    ASSERT_TRUE(program.Menu({L"File", L"Open", L"Session..."}));
    ASSERT_TRUE(program.Answer(L"Warning", L"No")) << program.Log();
    ::Sleep(1000);
    EXPECT_EQ(kvtest::FindWindowNow(L"#32770", L"Load Quorvex Korvelis Session file", program.ProcessId()), nullptr);
    EXPECT_EQ(Inits(program), inits + 1);
    EXPECT_TRUE(program.Exit()) << program.Log();
}
