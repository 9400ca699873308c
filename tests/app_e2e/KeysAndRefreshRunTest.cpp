// Questions answered from the keyboard and what F5 leaves, in the built
// program over a scratch copy of the demo disk. The partition table
// editor's "Save Partition Table" question answers the letters its buttons
// show: "n" keeps the editor and writes nothing, "y" writes (sfdisk reads
// the entry made active); the place of the question and the editor shows
// the window beneath again while the program still writes. Then a disk
// image (sfdisk and mkfs.fat made its disk) opened with Disk Image >
// "Open..." and F5 pressed from "My Computer": the image is still a disk
// with its volume, and the status bar names no "My Computer" once the
// devices show, until "My Computer" is shown again.
#include "tests/app_e2e/ExplorerTree.h"
#include "tests/app_e2e/ProgramMenus.h"
#include "tests/app_e2e/RunningProgram.h"
#include "tests/app_e2e/ScreenPlaces.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

using namespace e2e;

namespace {

// Whether sfdisk reads partition 1 of the image as bootable.
bool FirstBootable(const std::string& image)
{
    std::string dump;
    kvtest::RunTool("sfdisk -d " + kvtest::ShellQuote(image), &dump);
    return std::regex_search(dump, std::regex(R"re(1 : start=[^\n]*bootable)re"));
}

// How many pixels two pictures of one place share, in per cent.
int SharedShare(const std::string& a, const std::string& b)
{
    const PpmLayout la = ReadPpmLayout(a), lb = ReadPpmLayout(b);
    if (la.width == 0 || la.width != lb.width || la.height != lb.height)
        return 0;
    size_t same = 0;
    for (size_t i = 0; i < la.Pixels(); ++i)
        same += PpmPixel(a, la, i) == PpmPixel(b, lb, i);
    return static_cast<int>(same * 100 / la.Pixels());
}

const char* const kModified = "' Partition Table has been modified.";

} // namespace

TEST(KeysAndRefreshRun, QuestionsTakeTheirLettersAndF5KeepsTheOpenedImage)
{
    // Completion notices answered in advance: the log tells the outcome.
    const std::string dir = ScratchWith("keys-refresh", {"demo-disk.img", "demo.map"},
                                        "[messages]\\r\\nmsg_mbr_modif=512\\r\\nmsg_di_open=512\\r\\n");
    ASSERT_FALSE(dir.empty());
    const std::string disk = dir + "/demo-disk.img";
    ASSERT_FALSE(FirstBootable(disk));
    // The image: a disk with one FAT volume, and a descriptor naming it as
    // the one raw chunk of an image.
    ASSERT_EQ(kvtest::RunTool("cd " + kvtest::ShellQuote(dir) +
                              " && truncate -s 8M kept.img && echo 'start=2048, type=6' | sfdisk -q kept.img"
                              " && mkfs.fat --offset 2048 -n KEPTIMG kept.img >/dev/null"
                              " && printf '[PARAMS]\\r\\nNAME=KEPT\\r\\nDESCRIPTION=kept over F5\\r\\n"
                              "IMAGE_TYPE=SECTORS\\r\\nBYTES_PER_SECTOR=512\\r\\nSECTORS_PER_TRACK=63\\r\\n"
                              "NUMBER_OF_SECTORS=16384\\r\\n[FILES]\\r\\nNUMBER_OF_FILES=1\\r\\nFILE1=kept.img\\r\\n'"
                              " > kept.dim"),
              0);

    RunningProgram program;
    ASSERT_TRUE(program.Start(dir, dir + "/demo.map")) << program.Log();
    // Entry 1 made active in the disk's table editor.
    HWND table = program.OpenDiskTableEditor();
    ASSERT_NE(table, nullptr) << program.RowTexts() << program.Log();
    RunningProgram::Type(::GetDlgItem(table, 1217), L"80");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ItemText(table, 1217) == L"80"; })) << Narrow(ItemText(table, 1217));

    // "n", typed: No. The editor stays and nothing is written.
    const auto ask = [&] {
        EXPECT_TRUE(kvtest::ClickDialogButton(table, L"Save"));
        HWND question = kvtest::WaitForWindow(L"#32770", L"Save Partition Table", kvtest::kWindowTimeoutMs,
                                              program.ProcessId());
        if (question)
            ::Sleep(300); // painted
        return question;
    };
    HWND question = ask();
    ASSERT_NE(question, nullptr) << program.Log();
    ASSERT_TRUE(TypeKeys(question, {'N'}));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(question); })) << "\"n\" did not answer the question";
    ::Sleep(500);
    EXPECT_TRUE(::IsWindow(table));
    EXPECT_EQ(program.Log().find(kModified), std::string::npos);
    EXPECT_FALSE(FirstBootable(disk));

    // "y", typed: Yes. The question and the editor go from the screen at
    // once; the program writes the table and reads it again afterwards.
    question = ask();
    ASSERT_NE(question, nullptr) << program.Log();
    RECT place{};
    ::GetWindowRect(table, &place);
    const std::string asked = ScreenPixels(place, dir + "/asked.ppm");
    ASSERT_TRUE(TypeKeys(question, {'Y'}));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(question); })) << "\"y\" did not answer the question";
    std::string shown;
    bool writing = false;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        writing = program.Log().find(kModified) == std::string::npos;
        shown = ScreenPixels(place, dir + "/answered.ppm");
        return SharedShare(asked, shown) < 90;
    })) << "the editor's picture stayed (see " << dir << ")";
    EXPECT_TRUE(writing) << "the editor's place was painted again only once the table was written";
    EXPECT_TRUE(kvtest::WaitUntil([&] { return program.Log().find(kModified) != std::string::npos; }))
        << program.Log();
    EXPECT_TRUE(FirstBootable(disk));
    Screenshot(program.Frame(), dir + "/table-written.png");

    // Disk Image > "Open..." of the image: a disk of the tree, with its volume.
    ASSERT_TRUE(program.Menu({L"Tools", L"Disk Image", L"Open..."}));
    HWND open = kvtest::WaitForWindow(L"#32770", L"Open Disk Image", kvtest::kWindowTimeoutMs, program.ProcessId());
    ASSERT_NE(open, nullptr) << program.Log();
    ASSERT_TRUE(RunningProgram::AnswerFileDialog(open, dir + "/kept.dim"));
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] { return program.Log().find("Disk Image has been successfully opened.") != std::string::npos; }))
        << program.Log();
    if (HWND processing = TopWindowNow(program.ProcessId(), L"Processing"))
        kvtest::WaitUntil([&] { return !::IsWindow(processing); });
    ASSERT_TRUE(kvtest::WaitUntil([&] { return program.RowTexts().find("Image KEPT; ") != std::string::npos; }))
        << program.RowTexts();
    const std::string imageRows = program.RowTexts();

    // F5 from "My Computer".
    sExplorer explorer;
    ASSERT_TRUE(OpenMyComputer(program, explorer));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return program.StatusText() == L"My Computer"; }))
        << Narrow(program.StatusText());
    const size_t ready = RunningProgram::Count(program.Log(), "\t OK\tReady\r\n");
    ASSERT_TRUE(TypeKeys(program.Frame(), {VK_F5}));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return RunningProgram::Count(program.Log(), "\t OK\tReady\r\n") > ready; }))
        << program.Log();
    // The devices show, with nothing selected, and the status bar says so.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowVisible(program.Tree()) != FALSE; }));
    ::Sleep(1000); // the views filled
    EXPECT_EQ(Caret(program.Tree()), nullptr);
    const std::wstring status = program.StatusText();
    EXPECT_TRUE(status.empty() || status == L"Ready") << Narrow(status);
    // The image is a disk as before, its volume read again from its file.
    EXPECT_TRUE(kvtest::WaitUntil([&] { return program.RowTexts() == imageRows; }))
        << program.RowTexts() << "\nbefore F5: " << imageRows;
    EXPECT_EQ(program.Log().find("could not be opened again"), std::string::npos) << program.Log();
    Screenshot(program.Frame(), dir + "/after-f5.png");
    // A row selected: the status bar follows it.
    ASSERT_TRUE(program.Select(L"Image KEPT")) << program.RowTexts();
    EXPECT_NE(program.StatusText().find(L"KEPT"), std::wstring::npos) << Narrow(program.StatusText());
    // "My Computer" again: its selection again.
    ASSERT_TRUE(program.Menu({L"View", L"My Computer"}));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return program.StatusText() == L"My Computer"; }))
        << Narrow(program.StatusText());
    // The image's volume by the label mkfs.fat gave it.
    EXPECT_NE(WaitTreeItem(program.Remote(), explorer.tree, L"KEPTIMG"), nullptr)
        << TreeTexts(program.Remote(), explorer.tree);
    EXPECT_TRUE(program.Exit()) << program.Log();
}
