// The built program on a scratch copy of the demo disk, driven as a user
// drives it: L: deleted from its row's menu in the device view, "New
// Partition..." from the freed area's menu opens "Create Partition", a
// FAT32 volume with a label made there. sfdisk, fsck.fat and fatlabel judge
// the disk afterwards; a screenshot of the dialog is not one colour. On a
// second, empty disk the sizes asked are made: 120 MB as asked (FAT32, the
// file system chosen before OK, which alone asks) after the alignment
// question answered No once, 8 MB as the question said Yes makes it,
// and the maximum offered as the whole free rest, without a question.
#include "tests/app_e2e/ProgramMenus.h"
#include "tests/app_e2e/ProgramStart.h"
#include "tests/app_e2e/RunningProgram.h"
#include "tests/support/TestEnv.h"
#include "tests/support/WindowDriver.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// The create dialog's controls.
constexpr int kPrimary = 1286;
constexpr int kMaximum = 1106;
constexpr int kFormat = 1306;
constexpr int kLabel = 1297;
constexpr int kFileSystem = 1300;
constexpr int kLetter = 1298;
constexpr int kCluster = 1299;

// A window below the parent, at any depth, of the class.
HWND Find(HWND parent, const wchar_t* className)
{
    struct Search {
        const wchar_t* className;
        HWND found;
    } search{className, nullptr};
    ::EnumChildWindows(
        parent,
        [](HWND wnd, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            wchar_t name[64] = L"";
            ::GetClassNameW(wnd, name, 64);
            if (std::wstring(name) == s->className) {
                s->found = wnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The label of a tree item of the program's tree: the item is read through
// memory of the program's process.
std::wstring TreeItemText(HANDLE process, HWND tree, HTREEITEM item)
{
    constexpr size_t kChars = 256;
    const size_t size = sizeof(TVITEMW) + kChars * sizeof(wchar_t);
    char* remote = static_cast<char*>(::VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!remote)
        return L"";
    TVITEMW tv{};
    tv.mask = TVIF_TEXT | TVIF_HANDLE;
    tv.hItem = item;
    tv.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(TVITEMW));
    tv.cchTextMax = kChars;
    SIZE_T done = 0;
    ::WriteProcessMemory(process, remote, &tv, sizeof tv, &done);
    std::wstring text(kChars, L'\0');
    if (::SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote)))
        ::ReadProcessMemory(process, remote + sizeof(TVITEMW), text.data(), kChars * sizeof(wchar_t), &done);
    ::VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    text.resize(::wcsnlen(text.c_str(), kChars));
    return text;
}

std::vector<HTREEITEM> Children(HWND tree, HTREEITEM item)
{
    std::vector<HTREEITEM> out;
    auto child = reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
    for (; child; child = reinterpret_cast<HTREEITEM>(
                      ::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child))))
        out.push_back(child);
    return out;
}

std::string Narrow(const std::wstring& w)
{
    std::string s;
    for (wchar_t c : w)
        s += c < 128 ? static_cast<char>(c) : '?';
    return s;
}

// The combo box's entry of this text chosen, as a click on it does.
bool Choose(HWND dialog, int id, const std::wstring& text)
{
    HWND combo = ::GetDlgItem(dialog, id);
    const LRESULT count = ::SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t entry[128] = L"";
        if (::SendMessageW(combo, CB_GETLBTEXTLEN, i, 0) >= 128)
            continue;
        ::SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry));
        if (text != entry)
            continue;
        ::SendMessageW(combo, CB_SETCURSEL, i, 0);
        ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
        return true;
    }
    return false;
}

} // namespace

TEST(CreatePartitionRun, DeletedVolumesAreaTakesANewFat32Volume)
{
    const std::string dir = kvtest::ScratchDir("createpart");
    for (const char* name : {"demo-disk.img", "demo.map"})
        ASSERT_EQ(kvtest::RunTool("cp " + kvtest::ShellQuote(kvtest::FixtureFile("app_e2e", name)) + " " +
                                  kvtest::ShellQuote(dir + "/" + name)),
                  0);
    // A second disk, 200 MiB with an empty MBR (sfdisk), for sizes asked.
    const std::string sizes = kvtest::ShellQuote(dir + "/sizes-disk.img");
    ASSERT_EQ(kvtest::RunTool("truncate -s 200M " + sizes + " && echo 'label: dos' | sfdisk -q " + sizes +
                              " && printf 'disk 1 sizes-disk.img\\n' >> " + kvtest::ShellQuote(dir + "/demo.map")),
              0);
    const std::string image = kvtest::ShellQuote(dir + "/demo-disk.img");
    auto tool = [](const std::string& command) {
        std::string out;
        kvtest::RunTool(command, &out);
        return out;
    };
    auto partitions = [&] { return tool("sfdisk -d " + image + " | grep -c start="); };
    ASSERT_EQ(partitions(), "2\n");

    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(e2e::StartProgram(dir, kvtest::NativePath(dir + "/demo.map"), pi));
    e2e::ProgramStopper stopper{pi.hProcess};
    auto log = [&] { return kvtest::ReadFileBytes(dir + "/applog.txt"); };
    HWND frame = e2e::WaitForFrame(pi.dwProcessId);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return log().find("\t OK\tReady\r\n") != std::string::npos; })) << log();
    HWND view = Find(frame, L"KorvelisDeviceView");
    HWND devices = view ? Find(view, L"KorvelisDevicesTree") : nullptr;
    HWND tree = devices ? Find(devices, WC_TREEVIEWW) : nullptr;
    ASSERT_TRUE(view && tree);
    e2e::RemoteBuffer remote(pi.hProcess);
    ASSERT_TRUE(remote.Valid());
    // The selected row's menu, opened with the menu key, and a text picked in it.
    auto treeMenu = [&](const e2e::MenuLayout& layout, const std::wstring& text) {
        ::PostMessageW(tree, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tree), -1);
        HWND menu = e2e::WaitMenuWindow(pi.dwProcessId);
        return menu && e2e::PickInMenu(menu, layout, text);
    };

    // The disk's rows ("Unallocated", "Primary FAT16", "Primary FAT32"); L:'s selected.
    HTREEITEM disk = nullptr;
    auto rowWith = [&](const std::wstring& part, std::string& seen) -> HTREEITEM {
        seen.clear();
        disk = reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
        for (HTREEITEM item : disk ? Children(tree, disk) : std::vector<HTREEITEM>()) {
            const std::wstring text = TreeItemText(pi.hProcess, tree, item);
            seen += "[" + Narrow(text) + "] ";
            if (text.find(part) != std::wstring::npos)
                return item;
        }
        return nullptr;
    };
    std::string rows;
    HTREEITEM volume = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return (volume = rowWith(L"Primary FAT32", rows)) != nullptr; }, 60000)) << rows;
    ::SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(volume));
    ::Sleep(300);

    // "Delete Partition" from its menu, answered Yes.
    ASSERT_TRUE(treeMenu({L"Mark Partition as Active", L"", L"Change Drive Attributes...", L"Edit Boot...",
                          L"Format...", L"", L"Delete Partition", L"", L"Properties"},
                         L"Delete Partition"));
    HWND question = kvtest::WaitForWindow(L"#32770", L"Delete Volume", kvtest::kWindowTimeoutMs, pi.dwProcessId);
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(kvtest::ClickDialogButton(question, L"Yes"));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return partitions() == "1\n"; })) << tool("sfdisk -d " + image);
    EXPECT_NE(tool("sfdisk -d " + image).find("start=        2048, size=       49152"), std::string::npos)
        << tool("sfdisk -d " + image);

    // The freed area's row (the last, after K:'s) selected; "New
    // Partition..." from its menu opens the dialog.
    HTREEITEM freed = nullptr;
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            rowWith(L"\n", rows); // no row has it: every row's text is seen
            const std::vector<HTREEITEM> children = disk ? Children(tree, disk) : std::vector<HTREEITEM>();
            if (children.size() < 3)
                return false;
            freed = children.back();
            return TreeItemText(pi.hProcess, tree, freed) == L"Unallocated" &&
                   TreeItemText(pi.hProcess, tree, children[1]) == L"Primary FAT16";
        },
        60000))
        << rows;
    ::SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(freed));
    ::Sleep(300);
    ASSERT_TRUE(treeMenu(e2e::kFreeSpaceMenu, L"New Partition..."));
    HWND dialog = kvtest::WaitForWindow(L"#32770", L"Create Partition", kvtest::kWindowTimeoutMs, pi.dwProcessId);
    ASSERT_NE(dialog, nullptr) << rows;
    EXPECT_EQ(kvtest::WindowText(::GetDlgItem(dialog, kPrimary)), L"Primary Partition");
    EXPECT_EQ(kvtest::WindowText(::GetDlgItem(dialog, kFormat)), L"Format partition");
    EXPECT_EQ(kvtest::WindowText(::GetDlgItem(dialog, kMaximum)).rfind(L"Maximum: ", 0), 0u)
        << Narrow(kvtest::WindowText(::GetDlgItem(dialog, kMaximum)));
    EXPECT_EQ(::SendMessageW(::GetDlgItem(dialog, kPrimary), BM_GETCHECK, 0, 0), BST_CHECKED);
    // The letters: none the system (C:, Z: under wine) or the map (K:) uses,
    // the first free one chosen, "none" last.
    {
        const DWORD used = ::GetLogicalDrives() | (1u << (L'K' - L'A'));
        std::wstring chosen;
        const std::vector<std::wstring> items = e2e::ComboItems(::GetDlgItem(dialog, kLetter), &chosen);
        ASSERT_GE(items.size(), 2u);
        std::wstring firstFree;
        for (wchar_t c = L'C'; c <= L'Y' && firstFree.empty(); ++c)
            if (!(used & (1u << (c - L'A'))))
                firstFree = std::wstring(1, c) + L":";
        EXPECT_EQ(items.front(), firstFree);
        EXPECT_EQ(chosen, items.front());
        EXPECT_EQ(items.back(), L"none");
        for (const std::wstring& l : items)
            EXPECT_TRUE(l == L"none" || (l.size() == 2 && l[0] >= L'C' && l[0] <= L'Y' && !(used & (1u << (l[0] - L'A')))))
                << Narrow(l);
    }
    if (::SendMessageW(::GetDlgItem(dialog, kFormat), BM_GETCHECK, 0, 0) != BST_CHECKED) {
        ASSERT_TRUE(kvtest::ClickDialogButton(dialog, L"Format partition"));
        ASSERT_TRUE(kvtest::WaitUntil(
            [&] { return ::SendMessageW(::GetDlgItem(dialog, kFormat), BM_GETCHECK, 0, 0) == BST_CHECKED; }));
    }
    ::SendMessageW(::GetDlgItem(dialog, kLabel), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"FRESH32"));
    EXPECT_TRUE(Choose(dialog, kFileSystem, L"FAT32"));
    ::SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    ::RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    ::Sleep(300);
    const std::string shot = dir + "/create-partition.png";
    EXPECT_GT(kvtest::ScreenshotColours(dialog, shot), 1) << shot;
    ASSERT_TRUE(kvtest::ClickDialogButton(dialog, L"OK"));

    // The table holds the new partition and its volume carries the label.
    std::string start, size;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        if (partitions() != "2\n")
            return false;
        start = tool("sfdisk -d " + image + " | grep start= | sed -n 2p | sed 's/.*start= *\\([0-9]*\\).*/\\1/'");
        size = tool("sfdisk -d " + image + " | grep start= | sed -n 2p | sed 's/.*size= *\\([0-9]*\\).*/\\1/'");
        return !start.empty() && !size.empty() &&
               tool("dd if=" + image + " of=" + kvtest::ShellQuote(dir + "/new.img") + " bs=512 skip=" + start +
                    " count=" + size + " status=none && fatlabel " + kvtest::ShellQuote(dir + "/new.img") +
                    " 2>/dev/null")
                       .find("FRESH32") != std::string::npos;
    })) << tool("sfdisk -d " + image) << log();
    const std::string table = tool("sfdisk -d " + image + " | grep start= | sed -n 2p");
    EXPECT_TRUE(table.find("type=c") != std::string::npos || table.find("type=b") != std::string::npos) << table;
    // The maximum offered is the freed area whole, to the disk's end.
    EXPECT_EQ(std::stoll(start), 51200) << table;
    EXPECT_EQ(std::stoll(start) + std::stoll(size), 131072) << table;
    std::string fsck;
    EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + kvtest::ShellQuote(dir + "/new.img"), &fsck), 0) << fsck;
    std::string label = tool("fatlabel " + kvtest::ShellQuote(dir + "/new.img"));
    EXPECT_EQ(label, "FRESH32\n");
    // K: stands as it was.
    EXPECT_EQ(tool("dd if=" + image + " of=" + kvtest::ShellQuote(dir + "/k.img") +
                   " bs=512 skip=2048 count=49152 status=none && fatlabel " + kvtest::ShellQuote(dir + "/k.img")),
              "DEMO-FAT16\n");
    EXPECT_EQ(kvtest::RunTool("fsck.fat -n " + kvtest::ShellQuote(dir + "/k.img")), 0);

    // The two "Completed" boxes, of the partition's making and of its
    // format, answered, and the finished processing dialog closed, as a user
    // does before the menu. The second box may come a moment after the
    // first is gone.
    std::vector<HWND> answered;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        HWND done = kvtest::FindWindowNow(L"#32770", L"Completed", pi.dwProcessId);
        HWND processing = e2e::TopWindowNow(pi.dwProcessId, L"Processing");
        if (done && kvtest::FindButton(done, L"OK")) {
            if (std::find(answered.begin(), answered.end(), done) == answered.end())
                answered.push_back(done);
            kvtest::ClickDialogButton(done, L"OK");
        } else if (processing && kvtest::WindowText(processing) == L"Processing completed") {
            kvtest::ClickDialogButton(processing, L"Close");
        }
        return answered.size() >= 2 && !done && !processing && ::IsWindowEnabled(frame) != FALSE;
    })) << answered.size() << " boxes answered";

    // The second disk: sizes are made as asked, or after the alignment
    // question that says what each answer makes; the maximum offered fills
    // the free space.
    auto secondDiskRows = [&]() {
        const auto first = reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
        const auto second = reinterpret_cast<HTREEITEM>(
            ::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(first)));
        if (second)
            ::SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(second));
        return second ? Children(tree, second) : std::vector<HTREEITEM>();
    };
    // The largest free row of the second disk, once it has `entries` partitions.
    auto freeRow = [&](size_t entries) {
        HTREEITEM found = nullptr;
        kvtest::WaitUntil(
            [&] {
                found = nullptr;
                size_t used = 0;
                for (HTREEITEM item : secondDiskRows()) {
                    const std::wstring text = TreeItemText(pi.hProcess, tree, item);
                    if (text == L"Unallocated")
                        found = item;
                    else if (text.rfind(L"Primary ", 0) == 0)
                        ++used;
                }
                return used == entries && found != nullptr;
            },
            60000);
        return found;
    };
    auto sizesTable = [&] { return tool("sfdisk -d " + sizes + " | grep start="); };
    // One entry of sfdisk -d: start and size.
    auto entry = [&](int n) {
        const std::string line = tool("sfdisk -d " + sizes + " | grep start= | sed -n " + std::to_string(n) + "p");
        const size_t start = line.find("start="), size = line.find("size=");
        if (start == std::string::npos || size == std::string::npos)
            return std::make_pair(int64_t{-1}, int64_t{-1});
        return std::make_pair(std::stoll(line.substr(start + 6)), std::stoll(line.substr(size + 5)));
    };
    // The "Completed" boxes answered and the processing dialog closed; a
    // box that comes a moment after (a format's) answered too.
    auto finishCreate = [&] {
        bool answeredBox = false;
        int quiet = 0;
        return kvtest::WaitUntil([&] {
            HWND done = kvtest::FindWindowNow(L"#32770", L"Completed", pi.dwProcessId);
            HWND processing = e2e::TopWindowNow(pi.dwProcessId, L"Processing");
            if (done && kvtest::FindButton(done, L"OK")) {
                kvtest::ClickDialogButton(done, L"OK");
                answeredBox = true;
            } else if (processing && kvtest::WindowText(processing) == L"Processing completed") {
                kvtest::ClickDialogButton(processing, L"Close");
            }
            const bool settled = answeredBox && !done && !processing && ::IsWindowEnabled(frame) != FALSE;
            quiet = settled ? quiet + 1 : 0;
            if (settled)
                ::Sleep(200);
            return quiet >= 8;
        });
    };
    // "New Partition..." on the free row: the dialog, its area's first
    // sector and sectors as it shows them.
    auto openCreate = [&](HTREEITEM row, int64_t& first, int64_t& total) -> HWND {
        ::SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(row));
        ::Sleep(300);
        if (!treeMenu(e2e::kFreeSpaceMenu, L"New Partition..."))
            return nullptr;
        HWND d = kvtest::WaitForWindow(L"#32770", L"Create Partition", kvtest::kWindowTimeoutMs, pi.dwProcessId);
        if (d) {
            first = std::stoll(kvtest::WindowText(::GetDlgItem(d, 1105)));
            total = std::stoll(kvtest::WindowText(::GetDlgItem(d, 1103)));
        }
        return d;
    };
    auto alignQuestion = [&](std::wstring& text) -> HWND {
        HWND alignBox = kvtest::WaitForWindow(L"#32770", L"Warning", kvtest::kWindowTimeoutMs, pi.dwProcessId);
        text.clear();
        for (HWND c = alignBox ? ::GetWindow(alignBox, GW_CHILD) : nullptr; c; c = ::GetWindow(c, GW_HWNDNEXT))
            text += kvtest::WindowText(c) + L"\n";
        return alignBox;
    };

    // 120 MB asked, to be formatted FAT32: choosing the file system and
    // opening the cluster sizes ask nothing; OK asks, and the alignText says
    // the aligned size Yes makes and the 120 MB No makes; the first No makes
    // 120 MB, 245,760 sectors, where the area starts.
    int64_t areaFirst = 0, areaTotal = 0;
    HWND create = openCreate(freeRow(0), areaFirst, areaTotal);
    ASSERT_NE(create, nullptr) << sizesTable();
    e2e::RunningProgram::Type(::GetDlgItem(create, 1304), L"120");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::WindowText(::GetDlgItem(create, 1304)) == L"120"; }));
    if (::SendMessageW(::GetDlgItem(create, kFormat), BM_GETCHECK, 0, 0) != BST_CHECKED) {
        ASSERT_TRUE(kvtest::ClickDialogButton(create, L"Format partition"));
        ASSERT_TRUE(kvtest::WaitUntil(
            [&] { return ::SendMessageW(::GetDlgItem(create, kFormat), BM_GETCHECK, 0, 0) == BST_CHECKED; }));
    }
    // Posted as the clicks come: a box they opened would not block the run.
    auto askedEarly = [&](const char* what) {
        ::Sleep(1000);
        HWND early = kvtest::FindWindowNow(L"#32770", L"Warning", pi.dwProcessId);
        EXPECT_EQ(early, nullptr) << "asked at " << what << ", before OK was pressed";
        if (early)
            kvtest::ClickDialogButton(early, L"Cancel");
        EXPECT_TRUE(kvtest::WaitUntil([&] { return ::IsWindowEnabled(create) != FALSE; }));
    };
    HWND fileSystems = ::GetDlgItem(create, kFileSystem);
    const std::vector<std::wstring> offered = e2e::ComboItems(fileSystems, nullptr);
    const auto fat32 = std::find(offered.begin(), offered.end(), L"FAT32");
    ASSERT_NE(fat32, offered.end());
    // FAT32 chosen with the arrow keys, the cluster sizes' list opened and
    // closed with F4, as a user does from the keyboard.
    const int want = static_cast<int>(fat32 - offered.begin());
    const int now = static_cast<int>(::SendMessageW(fileSystems, CB_GETCURSEL, 0, 0));
    for (int i = now < 0 ? -1 : now; i != want; i += want > i ? 1 : -1)
        ::PostMessageW(fileSystems, WM_KEYDOWN, want > i ? VK_DOWN : VK_UP, 0);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ::SendMessageW(fileSystems, CB_GETCURSEL, 0, 0) == want; }));
    askedEarly("the file system's choice");
    HWND clusters = ::GetDlgItem(create, kCluster);
    ::PostMessageW(clusters, WM_KEYDOWN, VK_F4, 0);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ::SendMessageW(clusters, CB_GETDROPPEDSTATE, 0, 0) != 0; }));
    askedEarly("the cluster sizes' list");
    ::PostMessageW(clusters, WM_KEYDOWN, VK_F4, 0);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !::SendMessageW(clusters, CB_GETDROPPEDSTATE, 0, 0); }));
    ASSERT_TRUE(kvtest::ClickDialogButton(create, L"OK"));
    std::wstring alignText;
    HWND alignBox = alignQuestion(alignText);
    ASSERT_NE(alignBox, nullptr);
    EXPECT_NE(alignText.find(L"Partition geometry is not aligned with disk track borders."), std::wstring::npos)
        << Narrow(alignText);
    EXPECT_NE(alignText.find(L"Align partition boundaries on track borders?"), std::wstring::npos) << Narrow(alignText);
    EXPECT_NE(alignText.find(L"No makes it as asked: "), std::wstring::npos) << Narrow(alignText);
    EXPECT_NE(alignText.find(L"(245760 sectors from sector " + std::to_wstring(areaFirst) + L")."), std::wstring::npos)
        << Narrow(alignText);
    ::SetWindowPos(alignBox, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    ::Sleep(300);
    EXPECT_GT(kvtest::ScreenshotColours(alignBox, dir + "/align-question.png"), 1);
    ASSERT_TRUE(kvtest::ClickDialogButton(alignBox, L"No"));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !::IsWindow(create); })) << "the first No makes the partition";
    ASSERT_TRUE(finishCreate());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return entry(1).first >= 0; })) << sizesTable();
    EXPECT_EQ(entry(1), std::make_pair(areaFirst, int64_t{245760})) << sizesTable();
    {
        const std::string made = kvtest::ShellQuote(dir + "/sized.img");
        std::string fsck;
        EXPECT_EQ(kvtest::RunTool("dd if=" + sizes + " of=" + made + " bs=512 skip=" + std::to_string(areaFirst) +
                                      " count=245760 status=none && fsck.fat -n " + made + " && rm -f " + made,
                                  &fsck),
                  0)
            << fsck;
        const std::string line = tool("sfdisk -d " + sizes + " | grep start= | sed -n 1p");
        EXPECT_TRUE(line.find("type=c") != std::string::npos || line.find("type=b") != std::string::npos) << line;
    }

    // 16 MB, answered Yes: what the alignText said Yes makes is made.
    create = openCreate(freeRow(1), areaFirst, areaTotal);
    ASSERT_NE(create, nullptr) << sizesTable();
    e2e::RunningProgram::Type(::GetDlgItem(create, 1304), L"16");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::WindowText(::GetDlgItem(create, 1304)) == L"16"; }));
    ASSERT_TRUE(kvtest::ClickDialogButton(create, L"OK"));
    alignBox = alignQuestion(alignText);
    ASSERT_NE(alignBox, nullptr);
    const size_t yes = alignText.find(L"Yes makes the partition ");
    ASSERT_NE(yes, std::wstring::npos) << Narrow(alignText);
    const size_t open = alignText.find(L"(", yes), from = alignText.find(L" sectors from sector ", yes);
    ASSERT_TRUE(open != std::wstring::npos && from != std::wstring::npos) << Narrow(alignText);
    const int64_t saidSize = std::stoll(alignText.substr(open + 1)), saidFirst = std::stoll(alignText.substr(from + 21));
    ASSERT_TRUE(kvtest::ClickDialogButton(alignBox, L"Yes"));
    ASSERT_TRUE(finishCreate());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return entry(2).first >= 0; })) << sizesTable();
    EXPECT_EQ(entry(2), std::make_pair(saidFirst, saidSize)) << sizesTable();
    EXPECT_LT(saidSize, int64_t{32768}) << Narrow(alignText);

    // The maximum offered: made at once, the whole free area after it.
    create = openCreate(freeRow(2), areaFirst, areaTotal);
    ASSERT_NE(create, nullptr) << sizesTable();
    const std::wstring maximum = kvtest::WindowText(::GetDlgItem(create, kMaximum));
    EXPECT_EQ(maximum, L"Maximum: " + kvtest::WindowText(::GetDlgItem(create, 1304)) + L" MB") << Narrow(maximum);
    ASSERT_TRUE(kvtest::ClickDialogButton(create, L"OK"));
    ASSERT_TRUE(finishCreate());
    EXPECT_EQ(kvtest::FindWindowNow(L"#32770", L"Warning", pi.dwProcessId), nullptr);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return entry(3).first >= 0; })) << sizesTable();
    EXPECT_EQ(entry(3), std::make_pair(areaFirst, areaTotal)) << sizesTable();
    // Nothing left unallocated after it; sfdisk finds the table sound.
    EXPECT_EQ(areaFirst + areaTotal, int64_t{200} * 2048) << sizesTable();
    std::string verify;
    EXPECT_EQ(kvtest::RunTool("sfdisk -V " + sizes + " 2>&1", &verify), 0) << verify;

    ASSERT_TRUE(e2e::PickMainMenu(KORVELIS_EXE, remote, pi.dwProcessId, frame, {L"File", L"Exit"}));
    EXPECT_EQ(::WaitForSingleObject(pi.hProcess, kvtest::kWindowTimeoutMs), WAIT_OBJECT_0);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    stopper.process = nullptr;
}
