// The built program over the disk whose FAT32 partition was deleted from
// its table: the partition found by a device scan and read through its file
// system ("Scan" on "My Computer"'s tool bar). Its folders and files must
// then show as rows of the devices tree under the finding, each named and
// typed (its property page read back) as fls lists it, deleted marks
// included; in "My Computer" the folder's "Recover" and the tool bar's
// "Recover" on the deleted file's row must recover them to host folders
// with the originals' sha1s (the deleted one: what tsk_recover gets), and
// the disk image must come out unchanged.
#include "tests/app_e2e/ExplorerTree.h"
#include "tests/app_e2e/HostFiles.h"
#include "tests/app_e2e/RunningProgram.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace e2e;

constexpr int kTypeText = 1067; // the "General" page's type text

// The name a deleted FAT entry shows: its first character is gone on disk,
// so each tool puts its own in; compared without it.
std::string WithoutFirst(const std::string& path)
{
    const size_t slash = path.rfind('/');
    std::string out = path;
    out[slash == std::string::npos ? 0 : slash + 1] = '_';
    return out;
}

// fls -r -p of the partition: path -> the type text a row of it must show
// (the file system's own entries and the volume label left out).
std::map<std::string, std::string> FlsRows(const std::string& image, int64_t startSector)
{
    std::string out;
    EXPECT_EQ(kvtest::RunTool("fls -r -p -o " + std::to_string(startSector) + " " + kvtest::ShellQuote(image), &out),
              0);
    std::map<std::string, std::string> rows;
    size_t at = 0;
    for (size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = out.substr(at, end - at);
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || line.find("(Volume Label Entry)") != std::string::npos)
            continue;
        const std::string path = line.substr(tab + 1);
        const bool folder = line.compare(0, 3, "d/d") == 0;
        const bool deleted = line.find(" * ") != std::string::npos && line.find(" * ") < tab;
        if (path.empty() || path[0] == '$' || (!folder && line.compare(0, 3, "r/r") != 0))
            continue;
        const char* type = folder ? (deleted ? "Folder Deleted" : "Healthy File Folder")
                                  : (deleted ? "File Deleted" : "Healthy File");
        rows[deleted ? WithoutFirst(path) : path] = type;
    }
    return rows;
}

struct sChildSearch {
    int id;
    HWND found;
};

BOOL CALLBACK MatchControlId(HWND wnd, LPARAM param)
{
    auto* s = reinterpret_cast<sChildSearch*>(param);
    if (::GetDlgCtrlID(wnd) != s->id)
        return TRUE;
    s->found = wnd;
    return FALSE;
}

// "Properties" on the selected row (its key, F4, pressed in the tree): the
// type text its page shows, read from the sheet whose caption names the
// row; the sheet is cancelled.
std::wstring TypeTextOfSelected(RunningProgram& program, const std::wstring& name)
{
    ::PostMessageW(program.Tree(), WM_KEYDOWN, VK_F4, 0);
    ::PostMessageW(program.Tree(), WM_KEYUP, VK_F4, 0);
    HWND sheet = nullptr;
    if (!kvtest::WaitUntil([&] { return (sheet = DialogWithCaptionPart(program.ProcessId(), name)) != nullptr; }))
        return L"(no sheet)";
    sChildSearch type{kTypeText, nullptr};
    kvtest::WaitUntil([&] {
        ::EnumChildWindows(sheet, &MatchControlId, reinterpret_cast<LPARAM>(&type));
        return type.found != nullptr;
    });
    const std::wstring text = type.found ? kvtest::WindowText(type.found) : L"(no type text)";
    EXPECT_TRUE(CancelSheet(sheet));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(sheet); }));
    return text;
}

} // namespace

TEST(FileRowsRun, AScannedFindingShowsItsFilesAsRowsAndRecoversThemByRow)
{
    const std::string dir =
        ScratchWith("file-rows", {"lost-disk.img", "lost.map"}, "[general]\\r\\nclose_p=0\\r\\n");
    ASSERT_FALSE(dir.empty());
    const std::string image = dir + "/lost-disk.img";
    const std::map<std::string, std::string> original = LostFilesSha1s();
    ASSERT_EQ(original.count("GONE.BIN"), 1u);
    // The partition started at sector 2048 before sfdisk deleted it (fixtures.sh).
    const std::map<std::string, std::string> expected = FlsRows(image, 2048);
    ASSERT_EQ(expected.size(), 5u) << "fls listed other entries than the fixture made";

    RunningProgram program;
    ASSERT_TRUE(program.Start(dir, dir + "/lost.map")) << program.Log();
    // View > "My Computer": the finding read through its file system;
    // Tools > "Korvelis": the device view, where its rows show.
    sExplorer explorer;
    ASSERT_TRUE(ScanFindingInMyComputer(program, explorer, L"LOSTFAT32")) << program.RowTexts() << program.Log();
    ASSERT_TRUE(program.Menu({L"Tools", L"Korvelis"}));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowVisible(program.Tree()) != FALSE; }));

    // The rows below the finding, as paths of their labels.
    std::map<std::string, HTREEITEM> rows;
    const auto readRows = [&] {
        rows.clear();
        std::map<HTREEITEM, std::wstring> labels;
        HTREEITEM finding = nullptr;
        for (const auto& [item, text] : program.Rows()) {
            labels[item] = text;
            if (text.find(L"LOSTFAT32") != std::wstring::npos)
                finding = item;
        }
        for (const auto& [item, text] : labels) {
            std::string path = Narrow(text);
            HTREEITEM up = program.ParentOf(item);
            for (; up && up != finding; up = program.ParentOf(up))
                path = Narrow(labels[up]) + "/" + path;
            if (finding && up == finding)
                rows[path] = item;
        }
        return rows.size() == expected.size();
    };
    EXPECT_TRUE(kvtest::WaitUntil(readRows)) << program.RowTexts();
    EXPECT_GT(kvtest::ScreenshotColours(program.Frame(), dir + "/rows.png"), 1);

    // Each row's name and type; the deleted file's name without the
    // character the disk no longer holds.
    std::map<std::string, std::string> shown;
    std::string deletedRow;
    for (const auto& [path, item] : rows) {
        ASSERT_TRUE(program.SelectItem(item)) << path;
        const size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        const std::string type = Narrow(TypeTextOfSelected(program, Wide(name)));
        const bool deleted = type.find("Deleted") != std::string::npos;
        if (deleted)
            deletedRow = path;
        shown[deleted ? WithoutFirst(path) : path] = type;
    }
    EXPECT_EQ(shown, expected);
    ASSERT_FALSE(deletedRow.empty());
    ASSERT_EQ(rows.count("DOCS"), 1u) << program.RowTexts();

    // "My Computer" again: the folder's menu "Recover": its files, path
    // rebuilt, with the originals' sha1s.
    const RemoteBuffer& remote = program.Remote();
    ASSERT_TRUE(OpenMyComputer(program, explorer)) << program.Log();
    HTREEITEM finding = WaitTreeItem(remote, explorer.tree, L"LOSTFAT32");
    ASSERT_NE(finding, nullptr) << TreeTexts(remote, explorer.tree);
    HTREEITEM docs = WaitTreeItem(remote, explorer.tree, L"DOCS", finding);
    ASSERT_NE(docs, nullptr) << TreeTexts(remote, explorer.tree);
    ASSERT_TRUE(ClickTreeItem(remote, explorer.tree, docs));
    ASSERT_TRUE(ExplorerTreeMenu(program, explorer.tree, {L"Recover", L"Search...", L"", L"Properties"}, L"Recover"));
    ASSERT_TRUE(program.AnswerRecoveryTo(dir + "/folder")) << program.Log();
    const std::map<std::string, std::string> folder{{"DOCS/PLAN.TXT", original.at("DOCS/PLAN.TXT")},
                                                    {"DOCS/DATA.BIN", original.at("DOCS/DATA.BIN")}};
    EXPECT_EQ(FilesBelow(dir + "/folder"), folder);

    // 4027 on the deleted file: what tsk_recover gets from the partition,
    // which is the file as it was before mdel.
    ASSERT_EQ(kvtest::RunTool("tsk_recover -o 2048 " + kvtest::ShellQuote(image) + " " +
                              kvtest::ShellQuote(dir + "/tsk") + " >/dev/null"),
              0);
    const std::map<std::string, std::string> tsk = FilesBelow(dir + "/tsk");
    ASSERT_EQ(tsk.size(), 1u);
    EXPECT_EQ(tsk.begin()->second, original.at("GONE.BIN"));
    // The deleted file's row in the finding's list, highlighted, and the
    // tool bar's "Recover".
    ASSERT_TRUE(ClickTreeItem(remote, explorer.tree, finding));
    const std::wstring deletedName = Wide(deletedRow);
    HWND list = nullptr;
    int row = -1;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        list = Descendant(explorer.window, L"KorvelisExplorerList");
        const int count = list ? static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) : 0;
        for (row = 0; row < count; ++row)
            if (remote.ListItemText(list, row, 0) == deletedName)
                return true;
        return false;
    })) << deletedRow;
    const std::wstring pane = program.StatusText();
    LVITEMW one{};
    one.stateMask = one.state = LVIS_SELECTED | LVIS_FOCUSED;
    remote.Write(0, &one, sizeof one);
    ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote.At(0)));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return program.StatusText() != pane; }));
    ASSERT_TRUE(ClickButton(remote, explorer.bar, L"Recover highlighted Files and Folders"));
    ASSERT_TRUE(program.AnswerRecoveryTo(dir + "/deleted")) << program.Log();
    const std::map<std::string, std::string> deleted = FilesBelow(dir + "/deleted");
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(WithoutFirst(deleted.begin()->first), tsk.begin()->first);
    EXPECT_EQ(deleted.begin()->second, tsk.begin()->second);

    EXPECT_TRUE(program.Exit()) << program.Log();
    std::string before = kvtest::ReadFileBytes(kvtest::FixtureFile("app_e2e", "lost-disk.sha1"));
    before.resize(40);
    EXPECT_EQ(Sha1(image), before);
}
