// The folders-for-search, advanced filtering and disk area dialogs in
// process under wine over the search
// volumes (mkfs.fat/mcopy and mkntfs/ntfs-3g): the tree of scanned drives
// and their folders, how "Recursive" spreads checks, the summary, the
// targets OK makes, and which folder a current target marks; the structure
// masks of the scan-result filter; the disk area; a failing handler in
// each of them.
#include "kernel/os/devicemap/DeviceMap.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeFolder.h"
#include "nodes/NodeKernel.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeRoot.h"
#include "nodes/ScanDriveOptions.h"
#include "nodes/SearchContext.h"
#include "tests/commands/windows/DialogTestEnv.h"
#include "tests/commands/ScannedDrive.h"
#include "tests/support/TestEnv.h"
#include "app/CommandIds.h"
#include "framework/ExceptionBoundary.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeSuperScan.h"
#include "ui/commands/FoldersForSearchDlg.h"
#include "ui/commands/FrameCommands.h"
#include "ui/commands/ScanFilterAdvancedDlg.h"
#include "ui/commands/SelectDiskAreaDlg.h"
#include "ui/controls/ScanFilterPage.h"
#include "ui/shell/ErrorBox.h"
#include "ui/commands/SearchCommand.h"
#include "ui/commands/SearchDlg.h"

#include <commctrl.h>
#include <prsht.h>

#include <functional>
#include <map>

using namespace dialogtest;

namespace {

std::string SearchFixture(const std::string& name) { return kvtest::FixtureFile("commands_search", name); }

// Gives the waits in this file one shared limit, so a dialog that never reaches the expected state
// ends in a failed expectation instead of an endless poll.
bool WaitFor(const std::function<bool()>& condition) { return kvtest::WaitUntil(condition, 30000); }

// Every item of the tree by its path of texts ("top/docs/sub").
struct sTreeItem {
    // The handle stays usable only while the dialog's tree still holds the item; the record is a
    // snapshot and does not follow later changes.
    HTREEITEM item;
    bool checked;
};
// Takes a snapshot of what the tree holds at this moment: folders not yet inserted because their
// parent was never expanded are missing. Two siblings with the same text would share one key, and
// the later one would win. Keys compare by case, so "Docs" and "DOCS" stay apart.
std::map<std::wstring, sTreeItem> TreeItems(HWND tree)
{
    std::map<std::wstring, sTreeItem> out;
    std::function<void(HTREEITEM, const std::wstring&)> walk = [&](HTREEITEM item, const std::wstring& prefix) {
        // Siblings are walked by the loop and children by recursion. A null handle ends both, so
        // an empty tree or a leaf needs no special case.
        for (; item; item = TreeView_GetNextSibling(tree, item)) {
            wchar_t buf[256] = {};
            TVITEMW tv{};
            tv.mask = TVIF_TEXT | TVIF_STATE;
            tv.hItem = item;
            tv.pszText = buf;
            tv.cchTextMax = 256;
            tv.stateMask = TVIS_STATEIMAGEMASK;
            ::SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
            // The prefix is empty for top-level items, so a path has no leading slash: "top", then
            // "top/docs", then "top/docs/sub".
            const std::wstring path = prefix.empty() ? buf : prefix + L"/" + buf;
            // A tree with check boxes keeps the box as the state image index in bits 12 to 15: 1
            // is unchecked, 2 is checked. A state of 0x2000 shifted right by 12 gives 2, hence
            // checked.
            out[path] = {item, ((tv.state & TVIS_STATEIMAGEMASK) >> 12) == 2};
            walk(TreeView_GetChild(tree, item), path);
        }
    };
    walk(TreeView_GetRoot(tree), L"");
    return out;
}

// The checked items' paths.
std::vector<std::wstring> Checked(HWND tree)
{
    // The order is the map's, sorted by path, not the order of clicking. Expected lists must be
    // written that way; a parent sorts before its children because its path is their prefix.
    std::vector<std::wstring> out;
    for (const auto& [path, item] : TreeItems(tree))
        if (item.checked)
            out.push_back(path);
    return out;
}

// Walks the whole tree anew on each call, so it sees items added by an expansion since the last
// one. Null means that the path is not in the tree, which the tests also use to show that a level
// has not been filled yet.
HTREEITEM Item(HWND tree, const std::wstring& path)
{
    auto items = TreeItems(tree);
    auto it = items.find(path);
    return it == items.end() ? nullptr : it->second.item;
}

// Toggles an item's box as the space key does.
void Toggle(HWND tree, HTREEITEM item)
{
    ::SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    ::SendMessageW(tree, WM_KEYDOWN, VK_SPACE, 0);
    ::SendMessageW(tree, WM_CHAR, L' ', 0);
    ::SendMessageW(tree, WM_KEYUP, VK_SPACE, 0);
}

// The message is sent, so the expansion has been handled when this returns. A tree view notifies
// its parent on an item's first expansion, which is the moment the dialog adds the deeper folders.
void Expand(HWND tree, HTREEITEM item) { ::SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item)); }

// Opens the simulated machine for each test and runs the folder dialog against it. The dialog is
// modal on the test's thread, while the lambda passed to Run works it from a second thread through
// window messages.
class FoldersForSearch : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        // An empty or absent marker stops the test here, before anything tries to open the images.
        ASSERT_FALSE(kvtest::ReadFileBytes(SearchFixture("DONE")).empty()) << "fixture images missing";
        // The map has to be loaded before StartInit below, which opens the machine from it.
        ASSERT_TRUE(DeviceMap::LoadText(kvtest::ReadFileBytes(SearchFixture("search.map")),
                                        kvtest::NativePathU16(SearchFixture("")).c_str()))
            << DeviceMap::LastError();
        // The machine as the program opens it.
        data->StartInit();
        // The root node is fetched after the opening threads have finished, so the tests never see
        // a half-built device tree.
        ASSERT_TRUE(data->WaitForThreads(120000));
        root = data->GetRootNode();
        ASSERT_NE(root, nullptr);
    }
    // The drive, scanned and populated.
    CNodeDrive* Scanned(const std::u16string& name)
    {
        return commandtest::ScannedDrive(root, name);
    }
    // Runs the dialog while `drive` works it from a second thread.
    INT_PTR Run(CSearchOptions& options, const std::function<void(HWND wnd, HWND tree)>& drive)
    {
        // Written on the test's thread and read after WithDriver has joined the driver, so it
        // needs no lock.
        INT_PTR result = 0;
        WithDriver([&] { result = SelectFoldersForSearch(root, &options); },
                   [&] {
                       HWND wnd = kvtest::WaitForCaption(L"Select Drives or Folders for search", true, 30000);
                       ASSERT_NE(wnd, nullptr);
                       drive(wnd, ::GetDlgItem(wnd, IDC_FFS_TREE));
                       // If `drive` left early, for example through a failed ASSERT, which returns
                       // from its lambda only, the dialog is still open. Cancelling it ends the
                       // modal loop; otherwise the test's thread would never get to the join.
                       if (::IsWindow(wnd)) {
                           ::PostMessageW(wnd, WM_COMMAND, IDCANCEL, 0);
                           EXPECT_TRUE(WaitFor([&] { return !::IsWindow(wnd); }));
                       }
                   });
        return result;
    }
    // Posts the button's command and then waits for the window to vanish, so that nothing later in
    // the driver talks to a dialog that is still closing.
    static void Close(HWND wnd, int button)
    {
        ::PostMessageW(wnd, WM_COMMAND, button, 0);
        EXPECT_TRUE(WaitFor([&] { return !::IsWindow(wnd); }));
    }
    // The folder nodes of the targets.
    static std::vector<CNode*> TargetFolders(CSearchOptions& options)
    {
        // Keeps the order of the search contexts, so the tests check the order of the targets as
        // well as their number.
        std::vector<CNode*> out;
        for (const auto& t : options.GetSearchContexts())
            out.push_back(t->GetFolderNode());
        return out;
    }
    // An empty path stands for the root folder; other paths are relative to it and separated by
    // backslashes.
    static CNode* FolderAt(CNodeDrive* drive, const std::u16string& path)
    {
        return path.empty() ? drive->GetRootFolder() : drive->GetRootFolder()->FindFolderByPath(path);
    }

    // Borrowed from `data`, which the base class destroys in TearDown; it must not be used after
    // that.
    CNodeRoot* root = nullptr;
};

} // namespace

// With no drive scanned the tree is empty, and OK is still accepted: it returns IDOK and makes no
// targets.
TEST_F(FoldersForSearch, NothingScannedListsNothing)
{
    CSearchOptions options(Monitor());
    EXPECT_EQ(Run(options,
                  [&](HWND wnd, HWND tree) {
                      EXPECT_TRUE(TreeItems(tree).empty());
                      EXPECT_EQ(ItemText(wnd, IDC_FFS_SUMMARY), L"");
                      Close(wnd, IDOK);
                  }),
              IDOK);
    EXPECT_TRUE(options.GetSearchContexts().empty());
    // No driver thread runs for these two calls, so they must return without showing a dialog; a
    // modal one would wait for ever.
    EXPECT_EQ(SelectFoldersForSearch(nullptr, &options), IDCANCEL);
    EXPECT_EQ(SelectFoldersForSearch(root, nullptr), IDCANCEL);
}

// Opens the dialog three times on the same options. The first run makes two targets, the second
// reads them back and replaces them, and the third changes the checks and cancels. Each run
// depends on the targets the one before it left.
TEST_F(FoldersForSearch, RecursiveSpreadsChecksAndOkMakesTheTargets)
{
    CNodeDrive* drive = Scanned(u"S:");
    ASSERT_NE(drive, nullptr);
    // The drive's item shows this name, so the item paths below start with it rather than with
    // "S:".
    const std::wstring top = ToWide(drive->GetDisplayName());
    CSearchOptions options(Monitor());
    options.recursive = true;
    EXPECT_EQ(Run(options,
                  [&](HWND wnd, HWND tree) {
                      EXPECT_TRUE(IsChecked(wnd, IDC_FFS_RECURSIVE));
                      // The drive's first level is listed; deeper ones come on expanding.
                      ASSERT_NE(Item(tree, top + L"/docs"), nullptr);
                      ASSERT_NE(Item(tree, top + L"/data"), nullptr);
                      // Only the first level exists so far, so the path is not found although the
                      // folder is on the volume.
                      EXPECT_EQ(Item(tree, top + L"/docs/sub/deep"), nullptr);
                      Expand(tree, Item(tree, top + L"/docs"));
                      ASSERT_NE(Item(tree, top + L"/docs/sub"), nullptr);
                      // Two levels down: the short path form.
                      Toggle(tree, Item(tree, top + L"/docs/sub"));
                      // The summary is polled rather than read at once, because the dialog need
                      // not have updated it by the time Toggle returns. The folder docs\sub is
                      // shortened to S:\...\sub\, while the first-level one further down is
                      // written out as S:\docs\.
                      EXPECT_TRUE(WaitFor([&] { return ItemText(wnd, IDC_FFS_SUMMARY) == L"S:\\...\\sub\\; "; }));
                      // The folder above takes in the one below.
                      Toggle(tree, Item(tree, top + L"/docs"));
                      // "docs/sub" stays checked, but the summary names just the topmost checked
                      // folder of a branch, so one entry replaces the other.
                      EXPECT_TRUE(WaitFor([&] { return ItemText(wnd, IDC_FFS_SUMMARY) == L"S:\\docs\\; "; }));
                      // Expanding gives the new items their parent's check.
                      Expand(tree, Item(tree, top + L"/docs/sub"));
                      EXPECT_EQ(Checked(tree), (std::vector<std::wstring>{top + L"/docs", top + L"/docs/sub",
                                                                           top + L"/docs/sub/deep"}));
                      // Checking deeper unchecks every ancestor.
                      Toggle(tree, Item(tree, top + L"/docs/sub/deep"));
                      // "deep" had taken its parent's check, so this toggle turns it off. "docs"
                      // and "docs/sub" lose theirs with it, which leaves no check and an empty
                      // summary.
                      EXPECT_TRUE(WaitFor([&] { return ItemText(wnd, IDC_FFS_SUMMARY).empty(); }));
                      // The second toggle checks "deep" again, this time without its ancestors.
                      Toggle(tree, Item(tree, top + L"/docs/sub/deep"));
                      EXPECT_TRUE(WaitFor([&] { return ItemText(wnd, IDC_FFS_SUMMARY) == L"S:\\...\\deep\\; "; }));
                      EXPECT_EQ(Checked(tree), (std::vector<std::wstring>{top + L"/docs/sub/deep"}));
                      // Without "Recursive" a click changes only its item.
                      Press(wnd, IDC_FFS_RECURSIVE);
                      // "deep" is still checked from before, and the drive joins it without
                      // spreading to "docs" or "data".
                      Toggle(tree, Item(tree, top));
                      EXPECT_TRUE(WaitFor([&] {
                          return ItemText(wnd, IDC_FFS_SUMMARY) == L"S:\\; S:\\...\\deep\\; ";
                      }));
                      EXPECT_EQ(Checked(tree), (std::vector<std::wstring>{top, top + L"/docs/sub/deep"}));
                      const std::string shot = kvtest::ScratchDir("search-shots") + "/folders.png";
                      // Counts the colours in a picture of the dialog; a window that painted
                      // little or nothing would stay at a handful. The path is printed on failure
                      // so the picture can be looked at.
                      EXPECT_GT(kvtest::ScreenshotColours(wnd, shot), 8) << shot;
                      Close(wnd, IDOK);
                  }),
              IDOK);
    // Every checked item is a target when the check does not spread.
    EXPECT_EQ(TargetFolders(options), (std::vector<CNode*>{FolderAt(drive, u""), FolderAt(drive, u"docs\\sub\\deep")}));
    EXPECT_TRUE(options.recursive); // the dialog's box is never written back

    // Opened again: the targets are marked with what lies below them.
    EXPECT_EQ(Run(options,
                  [&](HWND wnd, HWND tree) {
                      EXPECT_TRUE(IsChecked(wnd, IDC_FFS_RECURSIVE));
                      // The targets are the root and "deep", but the options still have
                      // `recursive` set, so the root covers "deep" and a single entry is left.
                      EXPECT_EQ(ItemText(wnd, IDC_FFS_SUMMARY), L"S:\\; ");
                      // Indexing a missing path creates an unchecked entry, so this also fails
                      // when the item is not in the tree. Nothing was expanded in this run, so the
                      // dialog itself must have filled the branch down to the target.
                      EXPECT_TRUE(TreeItems(tree)[top + L"/docs/sub/deep"].checked);
                      EXPECT_TRUE(TreeItems(tree)[top + L"/data"].checked);
                      // Clear All, then one folder with what is below it.
                      Press(wnd, IDC_FFS_CLEAR_ALL);
                      EXPECT_TRUE(Checked(tree).empty());
                      // Read without waiting: Press sends the click, so the handler has run by the
                      // time it returns.
                      EXPECT_EQ(ItemText(wnd, IDC_FFS_SUMMARY), L"");
                      Toggle(tree, Item(tree, top + L"/docs"));
                      EXPECT_TRUE(WaitFor([&] { return ItemText(wnd, IDC_FFS_SUMMARY) == L"S:\\docs\\; "; }));
                      Close(wnd, IDOK);
                  }),
              IDOK);
    // OK replaces the former list, so the root and "deep" are gone, and "docs" stands for
    // everything below it.
    EXPECT_EQ(TargetFolders(options), (std::vector<CNode*>{FolderAt(drive, u"docs")}));

    // Cancel keeps the targets.
    EXPECT_EQ(Run(options,
                  [&](HWND wnd, HWND tree) {
                      Press(wnd, IDC_FFS_CLEAR_ALL);
                      Toggle(tree, Item(tree, top + L"/data"));
                      // Waits until the new check has taken effect; cancelling before that would
                      // not show that a real change is dropped.
                      EXPECT_TRUE(WaitFor([&] { return !ItemText(wnd, IDC_FFS_SUMMARY).empty(); }));
                      Close(wnd, IDCANCEL);
                  }),
              IDCANCEL);
    EXPECT_EQ(TargetFolders(options), (std::vector<CNode*>{FolderAt(drive, u"docs")}));
}

// Targets are matched by folder node, not by name. One target has a twin that differs only in
// case, and the other loses its node when its drive is populated again.
TEST_F(FoldersForSearch, ATargetMarksItsOwnFolderOnly)
{
    // The file is expected to be empty or absent; when it has text, that text becomes the failure
    // message.
    ASSERT_TRUE(kvtest::ReadFileBytes(SearchFixture("NTFS.SKIPPED")).empty())
        << kvtest::ReadFileBytes(SearchFixture("NTFS.SKIPPED"));
    CNodeDrive* ntfs = Scanned(u"O:");
    CNodeDrive* fat = Scanned(u"S:");
    ASSERT_TRUE(ntfs && fat);
    const std::wstring top = ToWide(ntfs->GetDisplayName());
    CSearchOptions options(Monitor());
    CNode* upper = nullptr;
    {
        // The kernel lock is held while the child list is walked and the folder nodes are handed
        // to the options. The block ends before Populate and the dialog, so it is not held during
        // either.
        std::lock_guard<std::recursive_mutex> lock(KernelLock());
        // "DOCS", the second of two names that differ only in case.
        for (CNode* c : ntfs->GetRootFolder()->GetChildren().Nodes())
            if (c->GetName() == u"DOCS")
                upper = c;
        // Checked before AddTarget, so a volume without the folder fails here and not in the
        // dialog.
        ASSERT_NE(upper, nullptr);
        options.AddTarget(upper);
        // A folder of S: whose node a repopulate replaces.
        options.AddTarget(fat->GetRootFolder()->FindFolderByPath(u"docs"));
    }
    // Both targets must be in place before the repopulate, or the single one at the end would
    // prove nothing.
    ASSERT_EQ(options.GetSearchContexts().size(), 2u);
    // Rebuilds the nodes of S:, so the "docs" that the dialog lists is a different node from the
    // one the target was made for.
    fat->Populate(true);
    EXPECT_EQ(Run(options,
                  [&](HWND wnd, HWND tree) {
                      auto items = TreeItems(tree);
                      // Both spellings must be listed; otherwise the check below could pass merely
                      // because the twin is missing.
                      ASSERT_TRUE(items.count(top + L"/Docs"));
                      ASSERT_TRUE(items.count(top + L"/DOCS"));
                      // The case twin is not the target, nor is the new "docs" of S:.
                      EXPECT_EQ(Checked(tree), (std::vector<std::wstring>{top + L"/DOCS"}));
                      EXPECT_EQ(ItemText(wnd, IDC_FFS_SUMMARY), L"O:\\DOCS\\; ");
                      Close(wnd, IDOK);
                  }),
              IDOK);
    // OK builds the list from the checked items, so the target on S:, which marked nothing, drops
    // out.
    ASSERT_EQ(options.GetSearchContexts().size(), 1u);
    // Compares the node itself, which tells the two case twins apart.
    EXPECT_EQ(options.GetSearchContexts()[0]->GetFolderNode(), upper);
}

// Two modal dialogs are nested here: the search dialog, and the folder dialog that its Browse
// button opens. One driver thread works both, the inner one first.
TEST_F(FoldersForSearch, BrowseOfTheSearchDialogReplacesTheTargets)
{
    CNodeDrive* drive = Scanned(u"S:");
    ASSERT_NE(drive, nullptr);
    CSearchOptions options(Monitor());
    options.AddTarget(drive);
    const std::wstring top = ToWide(drive->GetDisplayName());
    INT_PTR result = 0;
    WithDriver([&] { result = ShowSearchDialog(data.get(), &options); },
               [&] {
                   HWND search = kvtest::WaitForCaption(L"Search for Files and Folders", true, 30000);
                   ASSERT_NE(search, nullptr);
                   ::PostMessageW(::GetDlgItem(search, IDC_SRC_BROWSE), BM_CLICK, 0, 0);
                   // The click above is posted, not sent. A sent one would not return until the
                   // folder dialog had closed, and this thread is the one that has to work that
                   // dialog.
                   HWND wnd = kvtest::WaitForCaption(L"Select Drives or Folders for search", true, 30000);
                   ASSERT_NE(wnd, nullptr);
                   HWND tree = ::GetDlgItem(wnd, IDC_FFS_TREE);
                   EXPECT_EQ(ItemText(wnd, IDC_FFS_SUMMARY), L"S:\\; ");
                   Press(wnd, IDC_FFS_CLEAR_ALL);
                   Toggle(tree, Item(tree, top + L"/data"));
                   EXPECT_TRUE(WaitFor([&] { return ItemText(wnd, IDC_FFS_SUMMARY) == L"S:\\data\\; "; }));
                   Close(wnd, IDOK);
                   // The outer dialog refreshes its target text after the inner one has closed,
                   // hence the wait before it is cancelled.
                   EXPECT_TRUE(WaitFor([&] { return ItemText(search, IDC_SRC_TARGETS).find(L"data") != std::wstring::npos; }));
                   Close(search, IDCANCEL);
               });
    EXPECT_EQ(result, IDCANCEL);
    // The new target stays although the search dialog was cancelled: OK in the folder dialog
    // writes to the options at once.
    EXPECT_EQ(TargetFolders(options), (std::vector<CNode*>{FolderAt(drive, u"data")}));
}

namespace {

// Takes over the opened machine and the scan helper from the folder tests, and adds what the
// filter and disk area dialogs need.
class SmallDialogs : public FoldersForSearch {
protected:
    // Gives the first device of the machine, or null when there is no list, the list is empty or
    // the node is of another type. Callers assert on the result.
    CNodeDevice* Device()
    {
        CNode* list = root->GetDeviceList();
        return list && list->GetChildCount() ? dynamic_cast<CNodeDevice*>(list->GetChild(0)) : nullptr;
    }
    // Runs `open` while `drive` works the dialog with the caption.
    static void Drive(const std::wstring& caption, const std::function<void()>& open,
                      const std::function<void(HWND)>& drive)
    {
        // Works like Run, but for any caption and with no result of its own: `open` stores what it
        // needs in variables it has captured.
        WithDriver(open, [&] {
            HWND wnd = kvtest::WaitForCaption(caption, true, 30000);
            ASSERT_NE(wnd, nullptr);
            drive(wnd);
            if (::IsWindow(wnd)) {
                ::PostMessageW(wnd, WM_COMMAND, IDCANCEL, 0);
                EXPECT_TRUE(WaitFor([&] { return !::IsWindow(wnd); }));
            }
        });
    }
};

// Twelve boxes, as many as the default mask 4095 has bits. From the cases below, IDC_SFA_NTFS_BOOT
// is 0x1, IDC_SFA_NTFS_MFT is 0x4 and IDC_SFA_NTFS_MFT_COPY is 0x100.
constexpr int kNtfsBoxes[] = {IDC_SFA_NTFS_BOOT,         IDC_SFA_NTFS_BOOT_COPY,       IDC_SFA_NTFS_MFT,
                              IDC_SFA_NTFS_MFT_MIRROR,   IDC_SFA_NTFS_VOLUME,          IDC_SFA_NTFS_ROOT,
                              IDC_SFA_NTFS_BITMAP,       IDC_SFA_NTFS_BOOT_RECORD,     IDC_SFA_NTFS_MFT_COPY,
                              IDC_SFA_NTFS_LOGFILE_COPY, IDC_SFA_NTFS_MFT_MIRROR_COPY, IDC_SFA_NTFS_VOLUME_COPY};
// Five boxes for the five bits set in the default mask: 295 is 0x127, which is 0x100 + 0x20 + 0x7.
// The bits are not contiguous, unlike those of the NTFS default.
constexpr int kFatBoxes[] = {IDC_SFA_FAT_BOOT, IDC_SFA_FAT_BOOT_COPY, IDC_SFA_FAT_FAT, IDC_SFA_FAT_ROOT,
                             IDC_SFA_FAT_FAT_COPY};

} // namespace

// Each case fills a fresh record, opens the dialog on it, acts as the user would, presses a button
// and compares both masks. The two file systems have separate mode buttons, so one can be left at
// its default while the other is changed.
TEST_F(SmallDialogs, AdvancedFilteringEditsTheStructureMasks)
{
    struct sCase {
        const char* name;
        uint32_t ntfs, fat;               // the record before
        std::function<void(HWND)> act;    // what the user does
        int button;
        uint32_t ntfsAfter, fatAfter;
    };
    const sCase cases[] = {
        {"defaults open as defaults and stay", 4095, 295,
         [](HWND wnd) {
             // A mask equal to the default opens in default mode, where the single boxes are
             // disabled.
             EXPECT_TRUE(IsChecked(wnd, IDC_SFA_NTFS_DEFAULT));
             EXPECT_TRUE(IsChecked(wnd, IDC_SFA_FAT_DEFAULT));
             for (int id : kNtfsBoxes)
                 EXPECT_FALSE(Enabled(wnd, id)) << id;
             for (int id : kFatBoxes)
                 EXPECT_FALSE(Enabled(wnd, id)) << id;
             const std::string shot = kvtest::ScratchDir("search-shots") + "/advanced-filtering.png";
             EXPECT_GT(kvtest::ScreenshotColours(wnd, shot), 8) << shot;
         },
         IDOK, 4095, 295},
        {"two NTFS boxes, no FAT box", 4095, 295,
         [](HWND wnd) {
             Press(wnd, IDC_SFA_NTFS_SET);
             for (int id : kNtfsBoxes)
                 EXPECT_TRUE(Enabled(wnd, id)) << id;
             // The boxes start unchecked after the switch from the default, so these two alone
             // make the mask: 0x4 + 0x100 = 0x104.
             Press(wnd, IDC_SFA_NTFS_MFT);
             Press(wnd, IDC_SFA_NTFS_MFT_COPY);
             // Switching to the set mode and checking nothing gives a FAT mask of 0; it is stored
             // as 0 and not turned back into the default.
             Press(wnd, IDC_SFA_FAT_SET);
             EXPECT_TRUE(Enabled(wnd, IDC_SFA_FAT_ROOT));
         },
         IDOK, 0x104, 0},
        {"a mask opens on its boxes; back to the default", 0x5, 0x21,
         [](HWND wnd) {
             // 0x5 is 0x1 + 0x4, so the boot and MFT boxes are checked and the boot copy, whose
             // bit is clear, is not.
             EXPECT_TRUE(IsChecked(wnd, IDC_SFA_NTFS_SET));
             EXPECT_TRUE(IsChecked(wnd, IDC_SFA_NTFS_BOOT));
             EXPECT_TRUE(IsChecked(wnd, IDC_SFA_NTFS_MFT));
             EXPECT_FALSE(IsChecked(wnd, IDC_SFA_NTFS_BOOT_COPY));
             EXPECT_TRUE(IsChecked(wnd, IDC_SFA_FAT_BOOT));
             EXPECT_TRUE(IsChecked(wnd, IDC_SFA_FAT_ROOT));
             EXPECT_TRUE(Enabled(wnd, IDC_SFA_FAT_ROOT));
             // Choosing the default overrides the boxes that are still checked: 0x21 becomes 295
             // on OK, while the NTFS side keeps its 0x5.
             Press(wnd, IDC_SFA_FAT_DEFAULT);
             EXPECT_FALSE(Enabled(wnd, IDC_SFA_FAT_ROOT));
         },
         IDOK, 0x5, 295},
        {"Cancel keeps the record", 0x5, 0x21,
         [](HWND wnd) {
             // Both sides are changed first, so an unchanged record shows that Cancel really
             // discarded something.
             Press(wnd, IDC_SFA_NTFS_DEFAULT);
             Press(wnd, IDC_SFA_FAT_FAT_COPY);
         },
         IDCANCEL, 0x5, 0x21},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.name);
        sPartitionFilter filter;
        filter.ntfsMask = c.ntfs;
        filter.fatMask = c.fat;
        // A copy for checking the fields that the dialog has no business with.
        const sPartitionFilter before = filter;
        INT_PTR result = 0;
        Drive(L"Advanced Filtering", [&] { result = EditScanResultFilter(&filter); },
              [&](HWND wnd) {
                  c.act(wnd);
                  ::PostMessageW(wnd, WM_COMMAND, c.button, 0);
                  EXPECT_TRUE(WaitFor([&] { return !::IsWindow(wnd); }));
              });
        // The function returns the identifier of the button that closed the dialog.
        EXPECT_EQ(result, c.button);
        EXPECT_EQ(filter.ntfsMask, c.ntfsAfter);
        EXPECT_EQ(filter.fatMask, c.fatAfter);
        EXPECT_EQ(filter.qualityMask, before.qualityMask); // the rest of the record is not the dialog's
        EXPECT_EQ(filter.fileSystemMask, before.fileSystemMask);
    }
    // No driver runs here, so a null record has to be refused without opening a window.
    EXPECT_EQ(EditScanResultFilter(nullptr), IDCANCEL);
    // The program's hook is this dialog.
    InstallScanFilterDialog();
    // One call does two things: the returned former hook shows that the installation took place,
    // and the null removes it again for later tests.
    EXPECT_TRUE(SetAdvancedFilterEditor(nullptr) != nullptr);
}

// A range whose ends are equal stands for the entire disk: 5..5 opens with the entire option
// chosen, and OK then writes back 0..0. A real range such as 10..20 opens as an area and comes
// back unchanged from both OK and Cancel.
TEST_F(SmallDialogs, SelectDiskAreaOpensOnTheRangeItIsGiven)
{
    CNodeDevice* device = Device();
    ASSERT_NE(device, nullptr);
    struct sCase {
        uint64_t first, last;
        int button;
        bool entire;
        uint64_t firstAfter, lastAfter;
    };
    const sCase cases[] = {
        {5, 5, IDOK, true, 0, 0},
        {0, 0, IDOK, true, 0, 0},
        {10, 20, IDOK, false, 10, 20},
        {10, 20, IDCANCEL, false, 10, 20},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last) + " " + std::to_string(c.button));
        uint64_t first = c.first, last = c.last;
        // The dialog takes `first` and `last` by reference, so its answer is read from them after
        // Drive has returned.
        Drive(L"Select Disk Area", [&] { SelectDiskArea(device, first, last); },
              [&](HWND wnd) {
                  EXPECT_EQ(IsChecked(wnd, IDC_SDA_ENTIRE), c.entire);
                  EXPECT_EQ(IsChecked(wnd, IDC_SDA_AREA), !c.entire);
                  // A message without a node changes nothing.
                  ::SendMessageW(wnd, WM_APP_NODE_SELECTED, 0, 0);
                  if (c.entire) {
                      const std::string shot = kvtest::ScratchDir("search-shots") + "/disk-area.png";
                      EXPECT_GT(kvtest::ScreenshotColours(wnd, shot), 8) << shot;
                  }
                  ::PostMessageW(wnd, WM_COMMAND, c.button, 0);
                  EXPECT_TRUE(WaitFor([&] { return !::IsWindow(wnd); }));
              });
        EXPECT_EQ(first, c.firstAfter);
        EXPECT_EQ(last, c.lastAfter);
    }
}

// For each handler in the table a fault is injected, the handler is provoked, and the test checks
// that the exception was thrown, was logged under the handler's name and left the data alone. The
// options, the filter and the range are shared by all cases, so the checks after the loop cover
// the whole table.
TEST_F(SmallDialogs, AnExceptionInAnyHandlerReachesTheErrorPath)
{
    CNodeDrive* drive = Scanned(u"S:");
    ASSERT_NE(drive, nullptr);
    CNodeDevice* device = Device();
    ASSERT_NE(device, nullptr);
    const std::wstring top = ToWide(drive->GetDisplayName());
    framework::ExceptionReporter previous = framework::SetExceptionReporter(&ReportBoundaryException);
    std::atomic<bool> done{false};
    // The reported error shows a modal "Warning" box on the dialog's thread. This third thread
    // clicks such boxes away, because the driver is busy waiting and the test's thread is stuck
    // inside the box.
    std::thread boxes([&] {
        while (!done) {
            if (HWND box = kvtest::FindWindowNow(L"#32770", L"Warning"))
                Click(box, ID_MB_OK);
            ::Sleep(20);
        }
    });
    CSearchOptions options(Monitor());
    sPartitionFilter filter;
    uint64_t first = 10, last = 20;
    const std::wstring folders = L"Select Drives or Folders for search";
    // These openers capture by reference, so what they use must outlive the loop.
    auto openFolders = [&] { SelectFoldersForSearch(root, &options); };
    auto openFilter = [&] { EditScanResultFilter(&filter); };
    auto openArea = [&] { SelectDiskArea(device, first, last); };
    // Builds a trigger for a command identifier. The inner lambda copies `id`, since the parameter
    // is gone once the factory returns. The message is posted so that the driver does not block
    // inside the failing handler and its message box.
    auto command = [](int id) { return [id](HWND wnd) { ::PostMessageW(wnd, WM_COMMAND, id, 0); }; };
    auto click = [](int id) { return [id](HWND wnd) { ::PostMessageW(::GetDlgItem(wnd, id), BM_CLICK, 0, 0); }; };
    // A failed opening ends the dialog at once (no window to drive).
    const std::function<void(HWND)> opening;
    struct sCase {
        // Used twice: as the name of the place where the fault is injected and as the text looked
        // for in the log.
        const char* handler;
        std::wstring caption;
        std::function<void()> open;
        std::function<void(HWND)> trigger;
    };
    const sCase cases[] = {
        {"CFoldersForSearchDlg::OnInitDialog", folders, openFolders, opening},
        {"CFoldersForSearchDlg::OnItemExpanding", folders, openFolders,
         [&](HWND wnd) {
             // The handle is looked up on the driver's thread first; only the expansion itself is
             // posted, as its handler will throw.
             HWND tree = ::GetDlgItem(wnd, IDC_FFS_TREE);
             ::PostMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(Item(tree, top + L"/docs")));
         }},
        {"CFoldersForSearchDlg::OnTreeClick", folders, openFolders,
         [&](HWND wnd) {
             HWND tree = ::GetDlgItem(wnd, IDC_FFS_TREE);
             // TVM_GETITEMRECT reads the item handle from the start of the very rectangle it then
             // fills, hence the cast. TRUE asks for the bounds of the text alone, not of the whole
             // row.
             RECT r{};
             *reinterpret_cast<HTREEITEM*>(&r) = Item(tree, top);
             ::SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
             // A point a few pixels into the label and halfway down the row, so the click lands on
             // the drive's item.
             const LPARAM at = MAKELPARAM(r.left + 5, (r.top + r.bottom) / 2);
             ::PostMessageW(tree, WM_LBUTTONDOWN, MK_LBUTTON, at);
             ::PostMessageW(tree, WM_LBUTTONUP, 0, at);
         }},
        {"CFoldersForSearchDlg::OnTreeKey", folders, openFolders,
         [&](HWND wnd) {
             HWND tree = ::GetDlgItem(wnd, IDC_FFS_TREE);
             Toggle(tree, Item(tree, top));
         }},
        {"CFoldersForSearchDlg::OnToggled", folders, openFolders,
         [&](HWND wnd) {
             // The same key press as in the case before, with the fault in another handler: one
             // toggle passes through both.
             HWND tree = ::GetDlgItem(wnd, IDC_FFS_TREE);
             Toggle(tree, Item(tree, top));
         }},
        {"CFoldersForSearchDlg::OnOk", folders, openFolders, command(IDOK)},
        {"CFoldersForSearchDlg::OnCancel", folders, openFolders, command(IDCANCEL)},
        {"CFoldersForSearchDlg::OnClearAll", folders, openFolders, click(IDC_FFS_CLEAR_ALL)},
        {"CFilterSSAdvDlg::OnInitDialog", L"Advanced Filtering", openFilter, opening},
        {"CFilterSSAdvDlg::OnMode", L"Advanced Filtering", openFilter, click(IDC_SFA_NTFS_SET)},
        {"CFilterSSAdvDlg::OnOk", L"Advanced Filtering", openFilter, command(IDOK)},
        {"CFilterSSAdvDlg::OnHelp", L"Advanced Filtering", openFilter, click(IDC_HELP_BUTTON)},
        {"CSelectDiskAreaDlg::OnInitDialog", L"Select Disk Area", openArea, opening},
        {"CSelectDiskAreaDlg::OnArea", L"Select Disk Area", openArea, click(IDC_SDA_ENTIRE)},
        {"CSelectDiskAreaDlg::OnNodeSelected", L"Select Disk Area", openArea,
         [](HWND wnd) { ::PostMessageW(wnd, WM_APP_NODE_SELECTED, 0, 0); }},
        {"CSelectDiskAreaDlg::OnOk", L"Select Disk Area", openArea, command(IDOK)},
        {"CSelectDiskAreaDlg::OnHelp", L"Select Disk Area", openArea, click(IDC_HELP_BUTTON)},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.handler);
        {
            // Armed for this case only; the block ends before the log is read.
            InjectFaults faults({c.handler});
            // An empty trigger marks a failing OnInitDialog. The dialog ends by itself, so it is
            // opened straight on this thread without a driver.
            if (!c.trigger) {
                c.open();
                EXPECT_GE(InjectFaults::Thrown().load(), 1);
            } else {
                Drive(c.caption, c.open, [&](HWND wnd) {
                    // Waits for the window to show, so the trigger is not posted while the dialog
                    // is still being opened.
                    EXPECT_TRUE(WaitFor([&] { return ::IsWindowVisible(wnd) != FALSE; }));
                    c.trigger(wnd);
                    // Must come before the reset below; clearing the faults earlier could let the
                    // handler run without throwing.
                    EXPECT_TRUE(WaitFor([] { return InjectFaults::Thrown() >= 1; }));
                    // Disarms the fault so that the closing IDCANCEL from Drive works. In the
                    // OnCancel case it would otherwise throw again and the dialog would stay open.
                    InjectFaults::Set({});
                });
            }
        }
        EXPECT_NE(LogText().find(std::string("injected in ") + c.handler), std::string::npos);
    }
    // The flag has to be set before the join, as the thread loops until it sees it, and the join
    // must come before the locals it uses go away.
    done = true;
    boxes.join();
    framework::SetExceptionReporter(previous);
    // The failures changed nothing.
    EXPECT_TRUE(options.GetSearchContexts().empty());
    EXPECT_EQ(filter, sPartitionFilter());
    EXPECT_EQ(first, 10u);
    EXPECT_EQ(last, 20u);
}

// Follows the masks through the whole chain: the command opens a property sheet for the selected
// scan, its page opens the advanced dialog through the installed hook, and the two OKs carry the
// result back into the scan node.
TEST_F(SmallDialogs, TheFilterCommandOpensTheScanFilterPageAndItsAdvancedDialog)
{
    // The node hangs in no tree and belongs to this test, so the selection must be cleared before
    // it is destroyed.
    auto scan = std::make_unique<CNodeSuperScan>(nullptr, nullptr, nullptr);
    InstallScanFilterDialog();
    data->SetSelectedNode(scan.get());
    const std::wstring title = ToWide(scan->GetDisplayName());
    WithDriver([&] { RunScanFilterCommand(data.get()); },
               [&] {
                   HWND sheet = kvtest::WaitForCaption(title, true, 30000);
                   ASSERT_NE(sheet, nullptr);
                   // The page may not exist yet when the sheet's caption is found, and its handle
                   // is needed to reach the button.
                   EXPECT_TRUE(WaitFor([&] { return PropSheet_GetCurrentPageHwnd(sheet) != nullptr; }));
                   HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                   // "Advanced..." opens the structure masks.
                   ::PostMessageW(::GetDlgItem(page, 1153), BM_CLICK, 0, 0);
                   // The button press was posted because the advanced dialog is modal and this
                   // thread has to go on and work it.
                   HWND advanced = kvtest::WaitForCaption(L"Advanced Filtering", true, 30000);
                   ASSERT_NE(advanced, nullptr);
                   Press(advanced, IDC_SFA_NTFS_SET);
                   Press(advanced, IDC_SFA_NTFS_MFT);
                   Press(advanced, IDC_SFA_NTFS_MFT_COPY);
                   ::PostMessageW(advanced, WM_COMMAND, IDOK, 0);
                   // The inner dialog must be gone before OK goes to the sheet, so that its masks
                   // have already reached the page.
                   EXPECT_TRUE(WaitFor([&] { return !::IsWindow(advanced); }));
                   ::PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
                   EXPECT_TRUE(WaitFor([&] { return !::IsWindow(sheet); }));
               });
    data->SetSelectedNode(nullptr);
    // The two boxes give 0x4 + 0x100 = 0x104, and the FAT side, never touched, keeps its default
    // of 295.
    EXPECT_EQ(scan->GetPartitionFilter().ntfsMask, 0x104u);
    EXPECT_EQ(scan->GetPartitionFilter().fatMask, 295u);
    SetAdvancedFilterEditor(nullptr);
    // Nothing selected, or no disk scan: no sheet.
    RunScanFilterCommand(data.get());
    // Neither this call nor the one above has a driver, so both must return without opening a
    // modal sheet.
    RunScanFilterCommand(nullptr);
}
