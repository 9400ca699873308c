// The file and folder "General" pages in real property sheets under wine,
// read back from their controls.
#include "tests/nodes/FileNodeTestEnv.h"
#include "tests/support/WindowDriver.h"
#include "ui/controls/NodeWindows.h"

#include <commctrl.h>
#include <windows.h>

using namespace filetest;

namespace {
// A control's text (the pages show ASCII only).
std::string Read(HWND page, int id)
{
    std::string out;
    // The cast keeps only the low byte of each character, so text outside ASCII would come out
    // garbled and fail the comparison.
    for (wchar_t c : kvtest::WindowText(GetDlgItem(page, id)))
        out += static_cast<char>(c);
    return out;
}
} // namespace

// Each case looks up a node, lets it add its page to a fresh sheet, opens the sheet as a real
// window and compares the controls with the expected texts and check marks.
TEST_F(FileNodeTest, FileAndFolderPagesReadBack)
{
    CNodeFolder* top = Scanned("F:");
    ASSERT_NE(top, nullptr);
    // Created without WS_VISIBLE, so it stays hidden; it only serves as the parent window for the
    // sheets.
    HWND parent = CreateWindowExW(0, L"STATIC", L"pages", WS_POPUP, 0, 0, 300, 300, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    // Both lists are keyed by control id. An empty list skips that kind of check, as for the
    // folder's boxes.
    struct sCase {
        const char* path;
        std::vector<std::pair<int, std::string>> texts;
        std::vector<std::pair<int, bool>> boxes;
    };
    const std::vector<sCase> cases = {
        {"docs/report.txt",
         {{1067, "Healthy File"}, {1066, "report.txt"}, {1068, " Healthy"}, {1069, "F:\\docs\\"}},
         {{813, true}, {810, false}, {812, false}}},
        {"docs/_otes.md", {{1067, "File Deleted"}, {1068, " Recoverable"}}, {{813, true}}},
        {"docs/sub", {{1066, "sub"}, {1069, "F:\\docs\\"}, {1068, " Healthy"}}, {}},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.path);
        CNode* node = At(top, c.path);
        ASSERT_NE(node, nullptr);
        CNodePropertySheet sheet;
        node->AddPropertyPages(sheet);
        ASSERT_EQ(sheet.GetPageCount(), 1u);
        HWND wnd = reinterpret_cast<HWND>(sheet.Create(parent, u"Properties", true));
        ASSERT_NE(wnd, nullptr);
        // The first page is the active one when the sheet opens, so its window already exists
        // here.
        HWND page = PropSheet_IndexToHwnd(wnd, 0);
        ASSERT_NE(page, nullptr);
        for (const auto& [id, text] : c.texts)
            EXPECT_EQ(Read(page, id), text) << id;
        // Compared with the node's own column rather than a literal, which ties the page to the
        // list view's text for the same size.
        EXPECT_EQ(Read(page, 1216), U8(node->GetColumnText(nodecolumn::kTotalSizeExact)));
        // The boxes only display attributes: each must show the right state and be disabled, so
        // that a user cannot toggle it.
        for (const auto& [id, on] : c.boxes) {
            EXPECT_EQ(IsDlgButtonChecked(page, id) == BST_CHECKED, on) << id;
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, id))) << id;
        }
        // Closes this sheet before the next case opens its own and before the sheet object leaves
        // scope.
        DestroyWindow(wnd);
    }
    DestroyWindow(parent);
}
