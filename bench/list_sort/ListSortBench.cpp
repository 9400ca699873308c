// list_sort_bench NAMES_OUT ROWS_OUT: makes 100,000 nodes with random names,
// shows them in a node list view, clicks the name column's header (a
// descending sort) and reports the sort time and the longest answer of the
// window to a message sent every 10 ms meanwhile. The names go to NAMES_OUT,
// the rows in their shown order to ROWS_OUT.
#include "framework/WindowImpl.h"
#include "ui/controls/ExplorerListCtrl.h"

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>

namespace {

// The one column shared by the folder and its files. GetColumns hands out a pointer to it, so it
// lives as long as the program.
sNodeColumn g_columns[1] = {{1, u"Name", 200, 0, 1}};

// Holds plain pointers and doesn't own the nodes; wmain's vector does. GetFiltered gives out the
// list itself, not a copy, and the check state methods do nothing because the bench has no use for
// them.
class BenchNodes : public IListNodes {
public:
    std::vector<IListNode*>& GetFiltered() override { return items; }
    // Returns false until SetSortState has been called once; key and ascending are filled in
    // either way, at first with 0 and true.
    bool GetSortState(uint32_t& key, bool& ascending) override
    {
        key = sortKey;
        ascending = sortAscending;
        return sorted;
    }
    void SetSortState(uint32_t key, bool ascending) override
    {
        sorted = true;
        sortKey = key;
        sortAscending = ascending;
    }
    void SetChecked(IListNode*, bool) override {}
    bool HasChecked() override { return false; }
    bool AllChecked() override { return false; }
    void SetCheckState(int32_t, bool) override {}
    bool IsFileList() override { return true; }
    std::vector<IListNode*> items;
    bool sorted = false;
    uint32_t sortKey = 0;
    bool sortAscending = true;
};

class BenchNode : public IListNode {
public:
    explicit BenchNode(std::u16string n) : name(std::move(n)) {}
    uint32_t GetType() const override { return kTypeFile; }
    std::u16string GetColumnText(uint32_t) override { return name; }
    int32_t GetIcon() override { return 0; }
    // Orders by name whatever the column, always in the ascending sense: "abc" against "abd" gives
    // -1. The cast holds only because each node in the list is a BenchNode.
    int32_t Compare(IListNode* other, uint32_t) override
    {
        const std::u16string& o = static_cast<BenchNode*>(other)->name;
        return name < o ? -1 : name > o ? 1 : 0;
    }
    int32_t GetCheckState() override { return 0; }
    void SetCheckState(int32_t, bool) override {}
    std::u16string GetEmptyViewText() override { return u""; }
    // Null for the file nodes; wmain sets it for the folder alone.
    IListNodes* GetChildren() override { return children; }
    IListNode* GetParentNode() override { return nullptr; }
    sNodeColumn* GetColumns(int32_t& count) override
    {
        count = 1;
        return g_columns;
    }
    std::u16string name;
    BenchNodes* children = nullptr;
};

// A list view sends its notifications to its parent. This one has no handling of its own and
// reflects them, so that they come back to the view as OCM_NOTIFY.
class CParent : public CWindowImpl<CParent> {
public:
    DECLARE_WND_CLASS(L"KvBenchParent")
    BEGIN_MSG_MAP(CParent)
        REFLECT_NOTIFICATIONS()
    END_MSG_MAP()
};

// Runs the calling thread's message loop until done() holds. The condition is tested only once the
// queue is empty, and there is no time limit, so it must be one that comes true. Messages sent by
// the probing thread are answered inside PeekMessageW; the 1 ms sleep keeps the loop from
// spinning.
void Pump(const std::function<bool()>& done)
{
    while (!done()) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::Sleep(1);
    }
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: list_sort_bench NAMES_OUT ROWS_OUT\n");
        return 2;
    }
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&icc);
    const size_t n = 100000;
    // The fixed seed gives the same names on each run, so times and row files of different runs
    // can be compared.
    std::mt19937 rng(20261214);
    BenchNodes list;
    std::vector<std::unique_ptr<BenchNode>> nodes;
    FILE* names = _wfopen(argv[1], L"wb");
    for (size_t i = 0; i < n; ++i) {
        std::u16string name;
        for (int k = 0; k < 12; ++k)
            name += static_cast<char16_t>(u'a' + rng() % 26);
        nodes.push_back(std::make_unique<BenchNode>(name));
        // The pointer stays good when the vector grows: that moves the unique_ptrs, not the nodes
        // they own.
        list.items.push_back(nodes.back().get());
        // Narrowing each char16_t to char loses nothing, as the names hold only a to z. Without a
        // names file the bench still runs.
        if (names)
            std::fprintf(names, "%s\n", std::string(name.begin(), name.end()).c_str());
    }
    if (names)
        std::fclose(names);
    BenchNode folder(u"folder");
    folder.children = &list;

    CParent parent;
    RECT r{0, 0, 500, 400};
    parent.Create(nullptr, &r, L"bench", WS_POPUP);
    CNodeListView view;
    view.Create(parent, r, CExplorerListCtrl::kNoParentRow, LVS_OWNERDATA, 0, 0);
    view.SendMessage(WM_APP_NODE_OPEN, reinterpret_cast<WPARAM>(&folder), 0);
    // Opening has to be finished before the clock starts, or its work would count as part of the
    // header click's sort.
    Pump([&] { return view.GetShownNode() == &folder && !view.IsSorting(); });

    // A message every 10 ms while the header click's sort runs.
    std::atomic<bool> done{false};
    // In microseconds. Only the probing thread writes it, so the separate compare and store below
    // can't lose a larger value.
    std::atomic<long long> longest{0};
    HWND wnd = view;
    std::thread prober([&] {
        while (!done) {
            auto t0 = std::chrono::steady_clock::now();
            // The wait ends after 5000 ms, which bounds what one probe can report.
            DWORD_PTR answer = 0;
            ::SendMessageTimeoutW(wnd, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &answer);
            long long us =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
            if (us > longest)
                longest = us;
            ::Sleep(10);
        }
    });
    auto t0 = std::chrono::steady_clock::now();
    // Stands in for a real header click: the message is sent to the view in the reflected form the
    // parent would have passed on. Column clicks carry iItem -1 and the column index in iSubItem.
    NMLISTVIEW click{};
    click.hdr.hwndFrom = view;
    click.hdr.code = LVN_COLUMNCLICK;
    click.iItem = -1;
    click.iSubItem = 0;
    view.SendMessage(OCM_NOTIFY, 0, reinterpret_cast<LPARAM>(&click));
    Pump([&] { return !view.IsSorting() && view.CListViewCtrl::GetItemCount() == static_cast<int>(n); });
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    done = true;
    prober.join();

    FILE* rows = _wfopen(argv[2], L"wb");
    // Asks the view for each row's text, so the file shows the order on screen rather than that of
    // list.items.
    for (size_t i = 0; i < n && rows; ++i)
        std::fprintf(rows, "%ls\n", view.CListViewCtrl::GetItemText(static_cast<int>(i), 0).c_str());
    if (rows)
        std::fclose(rows);
    std::printf("rows %zu, descending=%d, sort %lld ms, longest answer %.1f ms, comparisons %llu\n", n,
                view.Ascending() ? 0 : 1, static_cast<long long>(ms), longest.load() / 1000.0,
                static_cast<unsigned long long>(CListSorting::ComparisonCount()));
    // The windows go while the nodes and the list they were given still exist.
    view.DestroyWindow();
    parent.DestroyWindow();
    return 0;
}
