// The titles of the built program's menu bar after their menus were used,
// read back from the screen. View is clicked, "My Computer" picked and the
// explorer's tree clicked; then Tools, "Korvelis" and the devices tree:
// each time the title clicked shows a box while its menu is open, and
// afterwards every title looks as it did before any menu was opened (the
// program's own drawing of it, so whatever the font). The clicks reach the
// titles without the pointer, parked in the screen's corner, ever crossing
// the bar, as a pen's or a touch screen's do: the bar then hears of no
// move to tell it the pointer is not there.
#include "tests/app_e2e/ExplorerTree.h"
#include "tests/app_e2e/ProgramMenus.h"
#include "tests/app_e2e/RunningProgram.h"
#include "tests/app_e2e/ScreenPlaces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace e2e;

namespace {

struct sTitle {
    std::wstring text;
    RECT place; // in the bar's picture
};

// The bar's titles and where each stands.
std::vector<sTitle> Titles(const RemoteBuffer& remote, HWND bar)
{
    std::vector<sTitle> titles;
    const int count = static_cast<int>(::SendMessageW(bar, TB_BUTTONCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        TBBUTTON button{};
        RECT place{};
        SIZE_T done = 0;
        if (!::SendMessageW(bar, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(remote.At(512))) ||
            !::ReadProcessMemory(remote.Process(), remote.At(512), &button, sizeof button, &done) ||
            !::SendMessageW(bar, TB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(remote.At(512))) ||
            !::ReadProcessMemory(remote.Process(), remote.At(512), &place, sizeof place, &done))
            continue;
        titles.push_back({PlainMenuText(ButtonTextOf(remote, bar, button.idCommand)), place});
    }
    return titles;
}

// The bar as the screen shows it (a PPM picture, kept at `path`).
std::string BarPicture(HWND bar, const std::string& path)
{
    RECT r{};
    ::GetClientRect(bar, &r);
    ::MapWindowPoints(bar, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return ScreenPixels(r, path);
}

// The titles whose pixels differ between two pictures of the bar.
std::vector<std::wstring> Changed(const std::vector<sTitle>& titles, const std::string& before, const std::string& now)
{
    std::vector<std::wstring> changed;
    const PpmLayout a = ReadPpmLayout(before), b = ReadPpmLayout(now);
    if (a.width == 0 || a.width != b.width || a.height != b.height) {
        for (const sTitle& t : titles)
            changed.push_back(t.text);
        return changed;
    }
    for (const sTitle& t : titles) {
        bool differs = false;
        for (long y = std::max(0L, t.place.top); y < std::min<long>(a.height, t.place.bottom) && !differs; ++y)
            for (long x = std::max(0L, t.place.left); x < std::min<long>(a.width, t.place.right) && !differs; ++x) {
                const size_t i = static_cast<size_t>(y) * static_cast<size_t>(a.width) + static_cast<size_t>(x);
                differs = PpmPixel(before, a, i) != PpmPixel(now, b, i);
            }
        if (differs)
            changed.push_back(t.text);
    }
    return changed;
}

std::string Joined(const std::vector<std::wstring>& texts)
{
    std::string all;
    for (const std::wstring& t : texts)
        all += (all.empty() ? "" : ", ") + Narrow(t);
    return all.empty() ? "none" : all;
}

} // namespace

TEST(MenuTitlesRun, TitlesLookAsBeforeOnceTheirMenusAreUsed)
{
    const std::string dir = ScratchWith("menu-titles", {"demo-disk.img", "demo.map"}, "");
    ASSERT_FALSE(dir.empty());
    RunningProgram program;
    ASSERT_TRUE(program.Start(dir, dir + "/demo.map")) << program.Log();
    HWND bar = CommandBarOf(program.Frame());
    ASSERT_NE(bar, nullptr);
    const std::vector<sTitle> titles = Titles(program.Remote(), bar);
    ASSERT_GE(titles.size(), 3u);
    kvtest::ParkPointer();
    ::Sleep(500); // painted
    const std::string flat = BarPicture(bar, dir + "/bar-flat.ppm");
    ASSERT_NE(ReadPpmLayout(flat).width, 0) << "no picture of the bar";

    struct sUse {
        const wchar_t* title;
        const wchar_t* item;
        const char* stem;
    };
    int n = 0;
    for (const sUse& use : {sUse{L"View", L"My Computer", "view"}, sUse{L"Tools", L"Korvelis", "tools"}}) {
        SCOPED_TRACE(Narrow(use.title));
        ++n;
        // The title clicked: its menu opens, and it alone shows a box.
        ASSERT_TRUE(ClickButton(program.Remote(), bar, use.title));
        HWND menu = WaitMenuWindow(program.ProcessId());
        ASSERT_NE(menu, nullptr);
        ::Sleep(300); // painted
        const std::string open = BarPicture(bar, dir + "/bar-" + use.stem + "-open.ppm");
        EXPECT_EQ(Joined(Changed(titles, flat, open)), Narrow(use.title));
        if (n == 1)
            kvtest::ScreenshotColours(program.Frame(), dir + "/menu-open.png");
        ASSERT_TRUE(PickInMenu(menu, LayoutOf(ResourceSubMenu(KORVELIS_EXE, {use.title})), use.item));

        // The view the item shows, and a click in its tree.
        HWND tree = nullptr;
        if (n == 1) {
            const std::wstring caption = L"My Computer";
            ASSERT_TRUE(kvtest::WaitUntil([&] {
                HWND explorer = Descendant(program.Frame(), L"KorvelisExplorerWindow", nullptr, &caption);
                tree = explorer && ::IsWindowVisible(explorer) ? Descendant(explorer, L"KorvelisExplorerTreeCtrl")
                                                               : nullptr;
                return tree != nullptr;
            }));
        } else {
            ASSERT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowVisible(program.Tree()) != FALSE; }));
            tree = program.Tree();
        }
        const std::vector<sTreeRow> rows = TreeRows(program.Remote(), tree);
        ASSERT_GE(rows.size(), 2u) << TreeTexts(program.Remote(), tree);
        ASSERT_TRUE(ClickTreeItem(program.Remote(), tree, rows[1].item));

        // Every title as before.
        std::string now;
        const bool same = kvtest::WaitUntil([&] {
            now = BarPicture(bar, dir + "/bar-" + use.stem + "-after.ppm");
            return Changed(titles, flat, now).empty();
        }, 5000);
        EXPECT_TRUE(same) << "boxed: " << Joined(Changed(titles, flat, now)) << " (see " << dir << ")";
    }
    Screenshot(program.Frame(), dir + "/after-menus.png");
    EXPECT_TRUE(program.Exit()) << program.Log();
}
