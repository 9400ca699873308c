// node_filter_probe (win64, under wine): the bench volume of make-image.sh
// as drive X:, scanned and populated by the scan-drive command, then three
// file-filter runs over its root folder (deleted only, '*5.DAT', all
// files), each through the processing dialog as the application runs them.
// Meanwhile a thread sends the dialog a message every 10 ms and times each
// answer; per run it prints the run's time, the probes sent, the longest
// answer and how many took longer than 100 ms.
// Usage: node_filter_probe IMAGE  (a Linux path or a Windows one)
#include "app/EventsMonitor.h"
#include "bench/node_filter/AnswerProbe.h"
#include "kernel/api/CIRoot.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeFolder.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeRoot.h"
#include "nodes/ScanDriveOptions.h"
#include "ui/commands/ProcessingDlg.h"
#include "ui/commands/ScanDriveCommand.h"
#include "ui/shell/ApplicationData.h"

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace answerprobe;

// A Linux path as wine sees it (Z: is the root).
std::string WindowsPath(std::string path)
{
    if (!path.empty() && path[0] == '/')
        path = "Z:" + path;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// What a visualiser stand-in for the main frame does: nothing.
class QuietFrame : public CVisualingThread {};

// Probes the processing dialog while it is up, every 10 ms.
void Probe(const std::atomic<bool>& done, sProbeFigures& figures)
{
    HWND wnd = nullptr;
    while (!done.load() && !wnd) {
        wnd = ::FindWindowW(L"#32770", L"Processing...");
        ::Sleep(1);
    }
    if (wnd)
        ProbeWindow(wnd, done, 5000, figures);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: node_filter_probe IMAGE\n");
        return 2;
    }
    std::wstring arg(argv[1]);
    const std::string image = WindowsPath(std::string(arg.begin(), arg.end()));
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    if (!DeviceMap::LoadText("disk 0 \"" + image + "\"\nvolume X on=disk0 offset=0\n", u"Z:\\")) {
        std::fprintf(stderr, "cannot map %s: %s\n", image.c_str(), DeviceMap::LastError().c_str());
        return 1;
    }

    CApplicationData data;
    SetAppData(&data);
    QuietFrame frame;
    data.SetMainVisualiser(&frame);
    GetSettings().WriteBool(u"general", u"close_p", true);
    auto kernel = std::make_unique<CIRoot>();
    if (!kernel->Open(&data.GetEventsMonitor(), 0, 0, 0)) {
        std::fprintf(stderr, "the kernel did not open\n");
        return 1;
    }
    auto root = std::make_unique<CNodeRoot>(u"(LOCAL)", kernel.get());
    root->Populate(true);
    CNodeDrive* drive = nullptr;
    for (int32_t i = 0; !drive && i < root->GetDriveList()->GetChildCount(); ++i)
        if (auto* d = dynamic_cast<CNodeDrive*>(root->GetDriveList()->GetChild(i)); d && d->GetDriveName() == u"X:")
            drive = d;
    if (!drive) {
        std::fprintf(stderr, "no drive X:\n");
        return 1;
    }
    // One task through the processing dialog with the probe running.
    const auto measured = [](const char* what, const auto& run, const auto& after) {
        std::atomic<bool> done{false};
        sProbeFigures figures;
        std::thread prober([&] { Probe(done, figures); });
        const auto t = Clock::now();
        {
            CProcessingDlg dialog;
            run(dialog);
        }
        const double ms = MsSince(t);
        done.store(true);
        prober.join();
        std::printf("%-22s %8.0f ms, %s; %d probes, longest answer %.1f ms, %d over %.0f ms\n", what, ms,
                    after().c_str(), figures.sent, figures.longest, figures.slow, kSlowMs);
    };
    const auto bigCount = [&drive]() {
        CNodeFolder* top = drive->GetRootFolder();
        CNodeFolder* big = top ? top->FindFolderByPath(u"BIG") : nullptr;
        return big ? big->CNode::GetChildren().GetCount() : -1;
    };

    // The file-system scan of the node benchmark (deleted entries too), not
    // the signature scan the settings default to.
    CScanDriveOptions scan(&data.GetEventsMonitor());
    scan.lowLevel = false;
    scan.mode = sScanDriveOptions().mode;
    scan.AddTarget(drive);
    measured(
        "scan and populate", [&](CProcessingDlg& dialog) { dialog.RunTask(&scan); },
        [&]() { return std::to_string(bigCount()) + " files in BIG"; });
    CNodeFolder* top = drive->GetRootFolder();
    if (!top) {
        std::fprintf(stderr, "no root folder\n");
        return 1;
    }
    CFileFilter deleted;
    deleted.deletedOnly = true;
    CFileFilter mask;
    mask.mask = u"*5.DAT";
    CFileFilter all;
    const struct {
        const char* what;
        CFileFilter* filter;
    } runs[] = {{"filter deleted only", &deleted}, {"filter '*5.DAT'", &mask}, {"filter all files", &all}};
    for (const auto& run : runs)
        measured(
            run.what, [&](CProcessingDlg& dialog) { dialog.RunNodeFilter(top, run.filter); },
            [&]() {
                // The run's own count: what the root folder's subtree kept.
                return "kept " + std::to_string(top->GetFileCount(true)) + " of " + std::to_string(bigCount());
            });
    root.reset();
    kernel.reset();
    data.SetMainVisualiser(nullptr);
    SetAppData(nullptr);
    DeviceMap::Unload();
    return 0;
}
