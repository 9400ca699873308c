#pragma once
// The explorer's tree as the runs read and drive it: its items, expanded or
// not, a label waited for, an item clicked as a user clicks it.
#include "tests/app_e2e/RemoteWindows.h"
#include "tests/app_e2e/RunningProgram.h"
#include "tests/support/WindowDriver.h"

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

namespace e2e {

struct sTreeRow {
    HTREEITEM item;
    std::wstring text;
    int depth;
};

// Every item of a tree, expanded or not, depth first.
inline void WalkTree(const RemoteBuffer& remote, HWND tree, HTREEITEM first, int depth, std::vector<sTreeRow>& rows)
{
    for (HTREEITEM item = first; item;
         item = reinterpret_cast<HTREEITEM>(
             ::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
        rows.push_back({item, remote.TreeItemText(tree, item), depth});
        auto child = reinterpret_cast<HTREEITEM>(
            ::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
        WalkTree(remote, tree, child, depth + 1, rows);
    }
}

inline std::vector<sTreeRow> TreeRows(const RemoteBuffer& remote, HWND tree)
{
    std::vector<sTreeRow> rows;
    WalkTree(remote, tree, reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)), 0,
             rows);
    return rows;
}

inline std::string TreeTexts(const RemoteBuffer& remote, HWND tree)
{
    std::string all;
    for (const sTreeRow& row : TreeRows(remote, tree))
        all += std::string(static_cast<size_t>(row.depth) * 2, ' ') + Narrow(row.text) + "\n";
    return all;
}

// The first item below `under` (null: anywhere) whose text holds `part`,
// waited for; null when none comes.
inline HTREEITEM WaitTreeItem(const RemoteBuffer& remote, HWND tree, const std::wstring& part, HTREEITEM under = nullptr,
                       int timeoutMs = kvtest::kWindowTimeoutMs)
{
    HTREEITEM found = nullptr;
    kvtest::WaitUntil(
        [&] {
            const std::vector<sTreeRow> rows = TreeRows(remote, tree);
            int depth = -1;
            for (const sTreeRow& row : rows) {
                if (under && depth < 0) {
                    if (row.item == under)
                        depth = row.depth;
                    continue;
                }
                if (under && row.depth <= depth)
                    break;
                if (row.text.find(part) != std::wstring::npos) {
                    found = row.item;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

// The rows below the first item of a tree that shows the found partition
// of that label (its label holds it and " ["), depth first, their depths
// counted from 0 right below it.
inline std::vector<sTreeRow> RowsBelowFinding(const RemoteBuffer& remote, HWND tree, const std::wstring& label)
{
    std::vector<sTreeRow> below;
    int depth = -1;
    for (const sTreeRow& row : TreeRows(remote, tree)) {
        if (depth < 0) {
            if (row.text.find(label) != std::wstring::npos && row.text.find(L" [") != std::wstring::npos)
                depth = row.depth;
            continue;
        }
        if (row.depth <= depth)
            break;
        below.push_back({row.item, row.text, row.depth - depth - 1});
    }
    return below;
}

// The labels of the rows above every row of a tree whose label holds the
// text, expanded or not: one per such row.
inline std::vector<std::wstring> ParentsOf(const RemoteBuffer& remote, HWND tree, const std::wstring& label)
{
    std::vector<std::wstring> parents;
    for (const sTreeRow& row : TreeRows(remote, tree))
        if (row.text.find(label) != std::wstring::npos) {
            auto parent = reinterpret_cast<HTREEITEM>(
                ::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(row.item)));
            parents.push_back(parent ? remote.TreeItemText(tree, parent) : L"");
        }
    return parents;
}

inline std::string JoinedLabels(const std::vector<std::wstring>& labels)
{
    std::string all;
    for (const std::wstring& label : labels)
        all += Narrow(label) + "; ";
    return all;
}

inline HTREEITEM Caret(HWND tree)
{
    return reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
}

// A click on the item's label, once the tree's caret is on it and its
// 200 ms pause has passed (the tree then selects and opens its node).
inline bool ClickTreeItem(const RemoteBuffer& remote, HWND tree, HTREEITEM item)
{
    ::SendMessageW(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
    RECT r{};
    if (!remote.TreeItemRect(tree, item, r))
        return false;
    ClickAt(tree, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    if (!kvtest::WaitUntil([&] { return Caret(tree) == item; }))
        return false;
    ::Sleep(600);
    return true;
}

// The screen rectangle of a tree's row across the tree's width, the row
// scrolled into sight and painted first; empty when the row has no place.
inline RECT TreeRowOnScreen(const RemoteBuffer& remote, HWND tree, HTREEITEM item)
{
    ::SendMessageW(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
    ::Sleep(500); // painted
    RECT label{}, client{};
    if (!remote.TreeItemRect(tree, item, label))
        return RECT{};
    ::GetClientRect(tree, &client);
    POINT origin{0, 0};
    ::ClientToScreen(tree, &origin);
    return RECT{origin.x, origin.y + label.top, origin.x + client.right, origin.y + label.bottom};
}

// A right click on a row of the tree, the mouse moved there first, as a
// user's click reaches the tree; the menu it opens (null for none). The
// mouse is then parked out of the way of later runs.
inline HWND RightClickTreeItem(const RemoteBuffer& remote, DWORD processId, HWND tree, HTREEITEM item)
{
    RECT r{};
    remote.TreeItemRect(tree, item, r);
    POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    POINT screen = at;
    ::ClientToScreen(tree, &screen);
    // The tree finds the item under the message's pointer position: the
    // pointer has to be there before the click is posted, which on a busy
    // machine is a moment after it was asked to move.
    ::SetCursorPos(screen.x, screen.y);
    kvtest::WaitUntil([&] {
        POINT now{};
        return ::GetCursorPos(&now) && now.x == screen.x && now.y == screen.y;
    });
    ::PostMessageW(tree, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(at.x, at.y));
    ::PostMessageW(tree, WM_RBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    HWND menu = WaitMenuWindow(processId);
    // The pointer parked reaches the open menu as input, which the program
    // takes only after the messages posted to it: a move off the menu then
    // clears the item the caller's keys selected (a submenu's first item).
    // The move is let reach the menu before any key is posted.
    kvtest::ParkPointer();
    const int parkedX = ::GetSystemMetrics(SM_CXSCREEN) - 1, parkedY = ::GetSystemMetrics(SM_CYSCREEN) - 1;
    kvtest::WaitUntil([&] {
        POINT now{};
        return ::GetCursorPos(&now) && now.x == parkedX && now.y == parkedY;
    });
    ::Sleep(500);
    return menu;
}

// The first column of every row of a list, top to bottom.
inline std::vector<std::wstring> ListNames(const RemoteBuffer& remote, HWND list)
{
    std::vector<std::wstring> names;
    const int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row)
        names.push_back(remote.ListItemText(list, row, 0));
    return names;
}

// The row of a list whose first column is the name; -1 for none.
inline int ListRowOf(const RemoteBuffer& remote, HWND list, const std::wstring& name)
{
    const std::vector<std::wstring> names = ListNames(remote, list);
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return static_cast<int>(i);
    return -1;
}

// The row selected alone and focused, as a click on it leaves it.
inline void SelectListRow(const RemoteBuffer& remote, HWND list, int row)
{
    LVITEMW none{};
    none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    remote.Write(0, &none, sizeof none);
    ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(remote.At(0)));
    LVITEMW one{};
    one.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    one.state = LVIS_SELECTED | LVIS_FOCUSED;
    remote.Write(0, &one, sizeof one);
    ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote.At(0)));
}

// A list view's header.
inline HWND HeaderOf(HWND list)
{
    return reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
}

// The texts of the list's header, left to right.
inline std::vector<std::wstring> HeaderTexts(const RemoteBuffer& remote, HWND list)
{
    std::vector<std::wstring> texts;
    HWND header = HeaderOf(list);
    const int count = static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        texts.push_back(remote.HeaderItemText(header, i));
    return texts;
}

// The names of the properties pane's rows.
inline std::vector<std::wstring> PropertyRows(const RemoteBuffer& remote, HWND explorer)
{
    HWND pane = Descendant(explorer, L"KorvelisPropertiesPane");
    HWND grid = pane ? Descendant(pane, L"KorvelisPropertyList") : nullptr;
    HWND rows = grid ? Descendant(grid, WC_TREEVIEWW) : nullptr;
    std::vector<std::wstring> names;
    if (rows)
        for (const sTreeRow& row : TreeRows(remote, rows))
            names.push_back(row.text);
    return names;
}

// Whether the names hold that one.
inline bool Holds(const std::vector<std::wstring>& names, const std::wstring& name)
{
    for (const std::wstring& n : names)
        if (n == name)
            return true;
    return false;
}

// "My Computer" as View > "My Computer" shows it: its window, tree, list
// and tool bar.
struct sExplorer {
    HWND window = nullptr;
    HWND tree = nullptr;
    HWND list = nullptr;
    HWND bar = nullptr;
};

inline bool OpenMyComputer(const RunningProgram& program, sExplorer& out)
{
    if (!program.Menu({L"View", L"My Computer"}))
        return false;
    const std::wstring caption = L"My Computer";
    if (!kvtest::WaitUntil([&] {
            out.window = Descendant(program.Frame(), L"KorvelisExplorerWindow", nullptr, &caption);
            return out.window && ::IsWindowVisible(out.window);
        }))
        return false;
    out.tree = Descendant(out.window, L"KorvelisExplorerTreeCtrl");
    out.list = Descendant(out.window, L"KorvelisExplorerList");
    out.bar = Descendant(out.window, TOOLBARCLASSNAMEW, L"KorvelisToolBar");
    return out.tree && out.bar;
}

// The menu of a found partition in the explorer's tree, as the node builds it.
inline const MenuLayout kFindingMenu = {L"Scan", L"Restore Partition", L"", L"Search...", L"Create Raw Disk Image",
                                        L"Open in Hex Editor", L"", L"Active Table", L"Create Virtual Copy",
                                        L"Modify", L"Exclude", L"", L"Properties"};

// A device's menu in the explorer's tree, as the node builds it.
inline const MenuLayout kDeviceMenu = {L"Scan", L"", L"Create Raw Disk Image", L"Open in Hex Editor",
                                       L"Partition Table...", L"", L"Add Virtual Partition...", L"", L"Properties"};

// The node menu of the explorer tree's selected item, opened with the menu
// key, and the text picked in it (the layout as the node builds it).
inline bool ExplorerTreeMenu(const RunningProgram& program, HWND tree, const MenuLayout& layout,
                             const std::wstring& text)
{
    kvtest::ParkPointer();
    ::PostMessageW(tree, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tree), -1);
    HWND menu = WaitMenuWindow(program.ProcessId());
    return menu && PickInMenu(menu, layout, text);
}

// A device's menu shown in the explorer's tree: Scan > "Deleted
// Partitions", the scan dialog's "Scan" with its defaults, the run waited
// for and closed.
inline bool ScanFromDeviceMenu(const RunningProgram& program, HWND menu)
{
    if (!menu || !PickInMenu(menu, kDeviceMenu, L"Scan"))
        return false;
    HWND scanMenu = WaitMenuWindow(program.ProcessId(), menu);
    if (!scanMenu)
        return false;
    ::PostMessageW(scanMenu, WM_KEYDOWN, VK_RETURN, 0); // its first item, "Deleted Partitions"
    HWND scan = program.WaitWindow(L"Disk Scan of ");
    return scan && kvtest::ClickDialogButton(scan, L"Scan") && program.FinishProcessing();
}

// A found partition of the explorer's tree clicked and read through its
// file system with the tool bar's "Scan" (tip "Default scan"); its run
// waited for and closed.
inline bool ScanInExplorer(const RunningProgram& program, const sExplorer& explorer, const std::wstring& label)
{
    const RemoteBuffer& remote = program.Remote();
    HTREEITEM item = WaitTreeItem(remote, explorer.tree, label);
    if (!item || !ClickTreeItem(remote, explorer.tree, item) ||
        !kvtest::WaitUntil([&] { return ButtonWithText(remote, explorer.bar, L"Default scan") >= 0; }) ||
        !ClickButton(remote, explorer.bar, L"Default scan"))
        return false;
    return program.FinishProcessing();
}

// How the runs over a disk whose partition was deleted begin: the disk's
// "Scan for Deleted Partitions", then View > "My Computer" with the finding
// of that label read through its file system.
inline bool ScanFindingInMyComputer(RunningProgram& program, sExplorer& explorer, const std::wstring& label)
{
    return program.SelectDisk() && program.FindDeletedPartitions() && OpenMyComputer(program, explorer) &&
           ScanInExplorer(program, explorer, label);
}

// A row of a list view double-clicked on its label, as a user opens it.
inline bool DoubleClickRow(const RemoteBuffer& remote, HWND list, int row)
{
    RECT r{};
    r.left = LVIR_LABEL;
    remote.Write(0, &r, sizeof r);
    if (!::SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote.At(0))))
        return false;
    SIZE_T done = 0;
    if (!::ReadProcessMemory(remote.Process(), remote.At(0), &r, sizeof r, &done) || done != sizeof r)
        return false;
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ::PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(list, WM_LBUTTONUP, 0, at);
    ::PostMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    ::PostMessageW(list, WM_LBUTTONUP, 0, at);
    return true;
}

// A row of a list view clicked on its label, as a user selects it; true
// once the list has the keyboard focus.
inline bool ClickListRow(const RunningProgram& program, HWND list, int row)
{
    const RemoteBuffer& remote = program.Remote();
    RECT r{};
    r.left = LVIR_LABEL;
    remote.Write(0, &r, sizeof r);
    SIZE_T done = 0;
    if (!::SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote.At(0))) ||
        !::ReadProcessMemory(remote.Process(), remote.At(0), &r, sizeof r, &done) || done != sizeof r)
        return false;
    ClickAt(list, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    return kvtest::WaitUntil([&] { return kvtest::FocusOfThread(program.Frame()) == list; });
}

// The row of a list view whose first column reads the text; -1 when none does.
inline int RowWithText(const RemoteBuffer& remote, HWND list, const std::wstring& text)
{
    const int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row)
        if (remote.ListItemText(list, row, 0) == text)
            return row;
    return -1;
}

// The shown list of "My Computer" (the drives) or of the drive or folder it shows.
inline HWND ShownList(HWND explorer)
{
    if (HWND welcome = Descendant(explorer, L"KorvelisWelcomeWindow"))
        return Descendant(welcome, WC_LISTVIEWW);
    return Descendant(explorer, L"KorvelisExplorerList");
}

// The first column of every row, for a message.
inline std::string RowsOf(const RemoteBuffer& remote, HWND list)
{
    std::string all;
    const int count = list ? static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) : 0;
    for (int row = 0; row < count; ++row)
        all += Narrow(remote.ListItemText(list, row, 0)) + "; ";
    return all;
}

inline std::wstring CaretText(const RemoteBuffer& remote, HWND tree)
{
    HTREEITEM caret = Caret(tree);
    return caret ? remote.TreeItemText(tree, caret) : L"";
}

// A drive of "My Computer"'s list of drives opened with a double-click and
// read as the program offers first (the scan for deleted files and
// folders), after `inDialog` has seen its dialog; its run waited for and
// closed.
inline bool ScanDriveFromList(const RunningProgram& program, const sExplorer& explorer, const std::wstring& name,
                              const std::string& screenshot = {},
                              const std::function<void(HWND)>& inDialog = nullptr)
{
    const RemoteBuffer& remote = program.Remote();
    HWND drives = nullptr;
    int row = -1;
    if (!kvtest::WaitUntil([&] {
            drives = ShownList(explorer.window);
            return drives && (row = RowWithText(remote, drives, name)) >= 0;
        }) ||
        !DoubleClickRow(remote, drives, row))
        return false;
    HWND scan = program.WaitWindow(L"Scan Logical Drive - " + name);
    if (!scan)
        return false;
    if (!kvtest::ClickDialogButton(scan, L"Scan selected drive(s) for deleted Files and Folders that can be "
                                         L"recovered. Files also can be organized in separate Document View by "
                                         L"their extensions, File Types or Associated Applications."))
        return false;
    // The program has no document view: that box is greyed.
    HWND documentView = kvtest::FindButton(scan, L"Show scan results in Document View");
    EXPECT_TRUE(documentView && !::IsWindowEnabled(documentView));
    if (!screenshot.empty())
        kvtest::ScreenshotColours(scan, screenshot);
    if (inDialog)
        inDialog(scan);
    if (!kvtest::ClickDialogButton(scan, L"Scan!"))
        return false;
    return program.FinishProcessing();
}

} // namespace e2e
