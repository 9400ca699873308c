// The built program's hardware information export and disk image over the
// demo disk, driven as a user drives them: "Save Hardware Info As..."
// (4032) with a path typed and the review declined, then "Create Disk
// Image" (4028) on the disk with the raw level chosen. xmllint judges the
// export; the image's data read back must equal the disk.
#include "tests/app_e2e/RunningProgram.h"
#include "ui/commands/ImageDlgResource.h"

#include <gtest/gtest.h>

#include <string>

using namespace e2e;

TEST(HardwareImageRun, HardwareInfoSavedAndTheDiskImagedRaw)
{
    const std::string dir = ScratchWith("hardware-image", {"demo-disk.img", "demo.map"},
                                        "[messages]\\r\\nmsg_di_create=512\\r\\n");
    ASSERT_FALSE(dir.empty());
    RunningProgram program;
    ASSERT_TRUE(program.Start(dir, dir + "/demo.map")) << program.Log();

    // 4032: the path typed into the save dialog, the review declined.
    const std::string xml = dir + "/hardware.xml";
    program.Command(4032);
    HWND save = kvtest::WaitForWindow(L"#32770", L"Save Hardware Info", kvtest::kWindowTimeoutMs, program.ProcessId());
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(RunningProgram::AnswerFileDialog(save, xml));
    ASSERT_TRUE(program.Answer(L"Hardware Info File", ID_MB_NO)) << program.Log();
    const std::string saved = "Info file '" + kvtest::NativePath(xml) + "' has been saved successfully!";
    EXPECT_TRUE(kvtest::WaitUntil([&] { return program.Log().find(saved) != std::string::npos; }))
        << saved << "\n" << program.Log();
    std::string out;
    EXPECT_EQ(kvtest::RunTool("xmllint --noout " + kvtest::ShellQuote(xml) + " 2>&1", &out), 0) << out;
    out.clear();
    EXPECT_EQ(kvtest::RunTool("xmllint --xpath 'name(/*)' " + kvtest::ShellQuote(xml), &out), 0);
    EXPECT_EQ(out.substr(0, out.find_last_not_of("\r\n") + 1), "hardware_info");

    // 4028 on the disk: the dialog names it and offers the whole of it.
    ASSERT_TRUE(program.SelectDisk()) << program.RowTexts();
    program.Command(4028);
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
        Click(dialog, IDOK);
        EXPECT_TRUE(program.Answer(L"Error", ID_MB_OK)) << Narrow(r.first) << ".." << Narrow(r.last) << " " << Narrow(r.file);
        EXPECT_TRUE(::IsWindowVisible(dialog));
    }
    set(IDC_DI_FIRST, L"0");
    set(IDC_DI_LAST, std::to_wstring(64 * 2048 - 1));
    set(IDC_DI_PATH, path);
    Click(dialog, IDC_DI_RAW);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ::IsDlgButtonChecked(dialog, IDC_DI_RAW) == BST_CHECKED; }));
    Click(dialog, IDOK);
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] { return program.Log().find("Disk Image creation has been completed") != std::string::npos; }))
        << program.Log();
    EXPECT_TRUE(program.Exit()) << program.Log();

    // The raw chunks, in order, are the disk.
    std::string cmp;
    EXPECT_EQ(kvtest::RunTool("cat " + kvtest::ShellQuote(imageFile) + ".0* | cmp - " +
                                  kvtest::ShellQuote(dir + "/demo-disk.img") + " 2>&1",
                              &cmp),
              0)
        << cmp;
}
