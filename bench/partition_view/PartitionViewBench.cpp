// partition_view_bench MAP: opens the kernel over the device map (disk 0 a
// GPT disk of 128 partitions, disk 1 a container of 300 logicals, made by
// run.sh), shows the device-and-partition view over it and times, each as
// the best and the median of 5 runs: the view's refill (tree and bars made
// anew), one device's rebuild after an action (the busy broadcasts), and
// the repaint of each disk's bar with its boxes.
#include "app/ApplicationLog.h"
#include "ui/shell/ApplicationData.h"
#include "ui/controls/AppMessenger.h"
#include "ui/shell/ErrorBox.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeRoot.h"
#include "ui/partitions/win32/DvcManagerWindow.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Handles what is queued for this thread and returns as soon as the queue is empty, without
// waiting. wmain has no message loop of its own, so messages posted to the view wait until this is
// called.
void Pump()
{
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

// Tries for the kernel's lock and gives it up again on return, so the answer holds for that moment
// only.
bool KernelIdle()
{
    CKernelTry hold;
    return hold.Held();
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes the times by value because it sorts them. There must be at least one; of 5 the median is
// index 2, the third smallest, and of an even count it is the upper of the two middle ones.
void Report(const char* what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-40s best %8.1f ms   median %8.1f ms\n", what, ms.front(), ms[ms.size() / 2]);
}

// Pumps after the clock is read, so messages a run leaves in the queue aren't part of its time and
// don't spill into the next run's.
std::vector<double> Time(int runs, const std::function<void()>& work)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        ms.push_back(Ms(Clock::now() - start));
        Pump();
    }
    return ms;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: partition_view_bench MAP\n");
        return 2;
    }
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES | ICC_TREEVIEW_CLASSES};
    ::InitCommonControlsEx(&icc);
    std::wstring mapPath = argv[1];
    std::wstring folder = mapPath.substr(0, mapPath.find_last_of(L"\\/"));
    FILE* f = _wfopen(mapPath.c_str(), L"rb");
    if (!f) {
        std::fprintf(stderr, "cannot read the map\n");
        return 2;
    }
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        text.append(buffer, n);
    std::fclose(f);
    // wchar_t is 16 bits wide on Windows, so copying the folder unit by unit into a u16string
    // keeps its UTF-16 as it is.
    if (!DeviceMap::LoadText(text, std::u16string(folder.begin(), folder.end()).c_str())) {
        std::fprintf(stderr, "the map was refused\n");
        return 2;
    }
    InstallPrompts();

    CWindow parent;
    parent.Create(L"STATIC", nullptr, nullptr, L"bench", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE);
    ::SetWindowPos(parent, nullptr, 0, 0, 1200, 800, SWP_NOZORDER);
    CDvcManagerWindow view;
    view.Create(parent, parent.GetClientRect());
    CApplicationData data;
    SetAppData(&data);
    data.StartInit();
    const auto deadline = Clock::now() + std::chrono::minutes(5);
    // Pumps while it waits so that the view's messages get through. A root node alone isn't
    // enough: the kernel must be idle and both disks must have their bars, as the timings below
    // reach for bars 0 and 1.
    while (Clock::now() < deadline && !(data.GetRootNode() && KernelIdle() && view.GetBarList().GetBarCount() >= 2)) {
        Pump();
        ::Sleep(10);
    }
    if (view.GetBarList().GetBarCount() < 2) {
        std::fprintf(stderr, "the view did not fill\n");
        return 1;
    }
    CNodeDevices* devices = data.GetRootNode()->GetDeviceList();
    size_t nested = 0;
    for (const auto& box : view.GetBarList().GetBarAt(1)->GetBoxes())
        nested += box->GetNested().size();
    std::printf("devices: %d, boxes of disk 0: %zu, of disk 1: %zu with %zu nested\n", devices->GetChildCount(),
                view.GetBarList().GetBarAt(0)->GetBoxes().size(), view.GetBarList().GetBarAt(1)->GetBoxes().size(),
                nested);

    // Each run sends null data and then the same data again, so one time covers both the emptying
    // and the filling.
    Report("refill (tree and bars anew)", Time(5, [&] {
               GetAppMessenger().Send(WM_APP_DATA_CHANGED, kGroupData, 0, 0);
               GetAppMessenger().Send(WM_APP_DATA_CHANGED, kGroupData, reinterpret_cast<WPARAM>(&data), 0);
           }));
    for (int d = 0; d < 2; ++d) {
        // Looked up here and not before the refill, which makes the bars anew and would leave an
        // older pointer stale.
        CNode* device = view.GetBarList().GetBarAt(d)->GetDeviceRef().node;
        const std::string name = "rebuild of disk " + std::to_string(d);
        // One run is a pair of broadcasts: the device named with 1, then 0 and 0 to end the busy
        // state.
        Report(name.c_str(), Time(5, [&] {
                   GetAppMessenger().Send(WM_APP_DEVICE_BUSY, kGroupPartitionParts, reinterpret_cast<WPARAM>(device), 1);
                   GetAppMessenger().Send(WM_APP_DEVICE_BUSY, kGroupPartitionParts, 0, 0);
               }));
    }
    for (int d = 0; d < 2; ++d) {
        CDeviceLayout* bar = view.GetBarList().GetBarAt(d);
        const std::string name = "repaint of disk " + std::to_string(d) + "'s bar";
        // RDW_UPDATENOW has the painting done before RedrawWindow returns. Without it the bar
        // would be painted in the Pump after the clock was read. RDW_ALLCHILDREN takes in the
        // boxes.
        Report(name.c_str(), Time(5, [&] {
                   ::RedrawWindow(*bar, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
               }));
    }
    // The view is told to let go of the data while its window still exists; the global pointer is
    // cleared last, before the local data object dies.
    GetAppMessenger().Send(WM_APP_DATA_CHANGED, kGroupData, 0, 0);
    view.DestroyWindow();
    parent.DestroyWindow();
    SetAppData(nullptr);
    return 0;
}
