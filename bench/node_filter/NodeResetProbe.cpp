// node_reset_probe (win64, under wine): the main frame over the bench
// volume of make-image.sh (its folder BIG of a hundred thousand files),
// found again by a disk scan and read by drive scans, then the frame's
// "Remove Scan Result" of the disk scan and "Exclude" of the drive, as the
// user runs them. Meanwhile a thread sends the frame a message every 10 ms
// and times each answer; per command it prints its time, the probes sent,
// the longest answer and how many took longer than 100 ms.
// Usage: node_reset_probe IMAGE  (a Linux path or a Windows one)
#include "app/CommandIds.h"
#include "app/Profile.h"
#include "framework/AppModule.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeFolder.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeRoot.h"
#include "nodes/NodeSuperScan.h"
#include "nodes/ScanDriveOptions.h"
#include "ui/commands/OptionSets.h"
#include "ui/commands/ProcessingDlg.h"
#include "ui/commands/ScanDriveCommand.h"
#include "ui/controls/AppMessenger.h"
#include "ui/controls/KernelWait.h"
#include "ui/program/MainFrame.h"
#include "ui/shell/AppLogWindow.h"
#include "ui/shell/ApplicationData.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kProbeEveryMs = 10;
constexpr double kSlowMs = 100;

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::string WindowsPath(std::string path)
{
    if (!path.empty() && path[0] == '/')
        path = "Z:" + path;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

struct sProbeFigures {
    int sent = 0;
    int slow = 0;
    double longest = 0;
};

void Probe(HWND wnd, const std::atomic<bool>& done, sProbeFigures& figures)
{
    while (!done.load()) {
        const auto sent = Clock::now();
        DWORD_PTR answer = 0;
        ::SendMessageTimeoutW(wnd, WM_NULL, 0, 0, SMTO_BLOCK, 60000, &answer);
        const double ms = MsSince(sent);
        ++figures.sent;
        if (ms > kSlowMs)
            ++figures.slow;
        if (ms > figures.longest)
            figures.longest = ms;
        const double rest = kProbeEveryMs - ms;
        if (rest >= 1)
            ::Sleep(static_cast<DWORD>(rest));
    }
}

void Pump(int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// Files under a folder node, its subfolders' too.
int64_t FilesBelow(CNodeFolder* folder) { return folder ? folder->GetFileCount(true) : -1; }

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: node_reset_probe IMAGE\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::wstring arg(argv[1]);
    const std::string image = WindowsPath(std::string(arg.begin(), arg.end()));
    ::CoInitialize(nullptr);
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_COOL_CLASSES};
    ::InitCommonControlsEx(&icc);
    g_Module.Init(::GetModuleHandleW(nullptr));
    if (!DeviceMap::LoadText("disk 0 \"" + image + "\"\nvolume X on=disk0 offset=0\n", u"Z:\\")) {
        std::fprintf(stderr, "cannot map %s: %s\n", image.c_str(), DeviceMap::LastError().c_str());
        return 1;
    }
    GetSettings().WriteBool(u"general", u"close_p", true);
    CAppLogWindow log(u"");
    SetAppLog(&log);
    SetCommandSetsFactory(&MakeCommandSets);
    CMessageLoop loop;
    g_Module.AddMessageLoop(&loop);
    auto frame = std::make_unique<CMainFrame>(&log);
    if (!frame->CreateMainFrame()) {
        std::fprintf(stderr, "no frame\n");
        return 1;
    }
    frame->ShowWindow(SW_SHOW);
    CApplicationData* data = frame->GetData();
    CNodeDrive* drive = nullptr;
    CNodeDevice* device = nullptr;
    for (int i = 0; i < 3000 && !drive; ++i) {
        Pump(10);
        if (!data->WaitForThreads(0) || !data->GetRootNode())
            continue;
        CNodeRoot* root = data->GetRootNode();
        for (int32_t k = 0; root->GetDriveList() && k < root->GetDriveList()->GetChildCount(); ++k)
            if (auto* d = dynamic_cast<CNodeDrive*>(root->GetDriveList()->GetChild(k)); d && d->GetDriveName() == u"X:")
                drive = d;
        if (root->GetDeviceList() && root->GetDeviceList()->GetChildCount() > 0)
            device = dynamic_cast<CNodeDevice*>(root->GetDeviceList()->GetChild(0));
    }
    std::printf("frame ready\n");
    if (!drive || !device) {
        std::fprintf(stderr, "no drive X: or no disk\n");
        return 1;
    }
    // The file-system scan of the node benchmark, through the processing dialog.
    const auto scanDrive = [&](CNode* target) {
        CScanDriveOptions scan(&data->GetEventsMonitor());
        scan.lowLevel = false;
        scan.mode = sScanDriveOptions().mode;
        scan.autosave = false;
        scan.showDocument = false;
        scan.AddTarget(target);
        CProcessingDlg dialog;
        dialog.RunTask(&scan);
    };
    scanDrive(drive);
    std::printf("drive X: read\n");
    // The disk scan finds the volume again; its found partition is read too.
    sScanDeviceOptions area;
    area.endSector = 1024;
    CNodeSuperScan* diskScan = device->Scan(&area);
    CNodeDrive* found = nullptr;
    {
        CKernelWait kernel;
        for (int32_t i = 0; diskScan && i < diskScan->GetChildCount() && !found; ++i)
            found = dynamic_cast<CNodeDrive*>(diskScan->GetChild(i));
        for (int32_t i = 0; !found && i < device->GetChildCount(); ++i)
            if (device->GetChild(i)->GetType() == nodetype::kDetected)
                found = dynamic_cast<CNodeDrive*>(device->GetChild(i));
    }
    if (found)
        scanDrive(found);
    Pump(500);
    std::printf("drive X: %lld files; disk scan %s, its found partition %lld files\n",
                static_cast<long long>(FilesBelow(drive->GetRootFolder())), diskScan ? "made" : "not made",
                static_cast<long long>(found ? FilesBelow(found->GetRootFolder()) : -1));

    const auto measured = [&](const char* what, CNode* node, UINT command) {
        if (!node) {
            std::printf("%-22s no node\n", what);
            return;
        }
        CNode* parent = node->GetParent();
        const int32_t before = parent ? parent->GetChildCount() : -1;
        frame->SendMessage(WM_APP_NODE_SELECTED, reinterpret_cast<WPARAM>(node), 0);
        Pump(200);
        std::atomic<bool> done{false};
        sProbeFigures figures;
        std::thread prober([&] { Probe(frame->m_hWnd, done, figures); });
        Pump(50);
        const auto t = Clock::now();
        frame->SendMessage(WM_COMMAND, MAKEWPARAM(command, 0), 0);
        const double ms = MsSince(t);
        Pump(100);
        done.store(true);
        prober.join();
        const int32_t after = parent ? parent->GetChildCount() : -1;
        std::printf("%-22s %8.0f ms, %s; %d probes, longest answer %.1f ms, %d over %.0f ms\n", what, ms,
                    after < before ? "taken out" : "still there", figures.sent, figures.longest, figures.slow,
                    kSlowMs);
    };
    measured("Remove Scan Result", diskScan, ID_REMOVE_ITEM);
    measured("Exclude", drive, ID_EXCLUDE);

    frame->SendMessage(WM_CLOSE);
    g_Module.RemoveMessageLoop();
    frame.reset();
    SetAppLog(nullptr);
    DeviceMap::Unload();
    g_Module.Term();
    ::CoUninitialize();
    return 0;
}
