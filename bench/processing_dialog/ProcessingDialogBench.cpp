// processing_dialog_bench: a worker sends 100,000 signature finds (over
// five types) and 10,000 permille steps through the events monitor, once
// to a recording listener and visualiser, once to the processing dialog;
// it reports both times, their ratio, and the longest answer of the
// dialog's window to a message sent every millisecond while the finds come.
#include "app/CommandBase.h"
#include "app/CommandSets.h"
#include "app/EventsMonitor.h"
#include "ui/shell/ApplicationData.h"
#include "kernel/base/FileSignatureTypes.h"
#include "ui/commands/ProcessingDlg.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFinds = 100000;
// One progress step goes out for every kFinds / kSteps = 10 finds. kSteps must not exceed kFinds,
// or that quotient is 0 and the flood divides by zero.
constexpr int kSteps = 10000;

// What a test's recording stand-in does with each call: keep a line.
class Recording : public CVisualingThread {
public:
    // Locks for each line, since a visualiser can be called from a worker thread while another
    // thread uses it.
    void Add(std::string line)
    {
        std::lock_guard<std::mutex> g(lock);
        lines.push_back(std::move(line));
    }
    void SetProgress(int32_t p, bool) override { Add("Progress " + std::to_string(p)); }
    std::mutex lock;
    std::vector<std::string> lines;
};

// Baseline listener: finds and progress each become one line in the Recording, and the other
// events are dropped or answered at once with a fixed value or the caller's own text. The
// Recording is held by reference and must outlive it.
class RecordingEvents : public Events {
public:
    explicit RecordingEvents(Recording& r) : m_r(r) {}
    void ShowStatus(const CKString&) override {}
    void BeginFolderRead(const CKString&) override {}
    void EndFolderRead() override {}
    void BeginTask(uint8_t) override {}
    void EndTask() override {}
    void SetTaskTitle(const CKString&) override {}
    void SetTaskText(const CKString&) override {}
    // Turns permille into whole percent, rounding down: 437 becomes 43.
    void SetProgress(uint32_t part, uint32_t) override { m_r.SetProgress(static_cast<int32_t>(part / 10), true); }
    void SetTimes(uint32_t, uint32_t, const CKString&) override {}
    void OnSmartValue(uint64_t, uint8_t, uint64_t) override {}
    bool IsCancelled() override { return false; }
    uint8_t Confirm(uint8_t, const CKString&, uint8_t) override { return 0; }
    void Message(uint8_t, const CKString&) override {}
    uint8_t Error(uint8_t, const CKString&, uint8_t) override { return 0; }
    CKString AskFileName(uint32_t, const CKString&, const CKString& p) override { return p; }
    CKString AskFolder(const CKString&, const CKString& p) override { return p; }
    void OnFileFound(File*, const CKString&, const CKString&) override {}
    void OnFolderFound(Folder*, const CKString&, const CKString&) override {}
    void OnPartitionFound(uint32_t, uint8_t, uint64_t, uint64_t, uint8_t, const CKString&, uint8_t) override {}
    void OnSignatureFileFound(uint64_t bit, uint64_t, uint64_t, const CKString&) override
    {
        m_r.Add("Found " + std::to_string(bit));
    }
    bool ChooseBootSector(uint32_t, tVECTOR<unsigned char>&, tVECTOR<unsigned char>&, tVECTOR<unsigned char>&) override
    {
        return false;
    }
    void OnImageChunkFile(const CKString&) override {}
    void Unused(uint32_t, uint32_t) override {}

private:
    Recording& m_r;
};

// The flood, on the calling thread; its duration.
double Flood(Events* events)
{
    const auto start = Clock::now();
    const CKString name(u"found.jpg");
    for (int i = 0; i < kFinds; ++i) {
        // The bit runs through 1, 2, 4, 8 and 16 in turn, which gives the five types an equal
        // share of the finds.
        events->OnSignatureFileFound(uint64_t{1} << (i % 5), static_cast<uint64_t>(i), 4096, name);
        // Find 12,340 is a multiple of 10 and sends step 1234 % 1000 = 234; over the whole flood
        // the progress runs from 0 to 999 ten times.
        if (i % (kFinds / kSteps) == 0)
            events->SetProgress(static_cast<uint32_t>((i / (kFinds / kSteps)) % 1000), 0);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The command the dialog runs: Start hands this object to a new thread, where Proc sends the flood
// through the command's events. The object must therefore outlive that thread.
class FloodCommand : public CCommandOptions {
public:
    explicit FloodCommand(Events* events) : CCommandOptions(events) {}
    platform::ThreadHandle Start() override { return StartThread(&Proc, this); }
    static uint32_t Proc(void* arg)
    {
        auto* self = static_cast<FloodCommand*>(arg);
        self->BeginProgress(0, 10, false);
        ::Sleep(200); // the window is up and painted
        // Raised after the pause, so the prober leaves the opening of the dialog out of its
        // longest answer.
        self->flooding.store(true);
        self->ms = Flood(self->GetEvents());
        self->flooding.store(false);
        self->Finish(u"Flood done", u"");
        return 0;
    }
    // A plain double: the worker writes it before it calls Finish, and wmain reads it after
    // RunTask has returned.
    double ms = 0;
    std::atomic<bool> flooding{false};
};

} // namespace

int wmain()
{
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);

    // The recording stand-ins.
    CEventsMonitor monitor;
    Recording recording;
    RecordingEvents listener(recording);
    // This first flood runs on the calling thread with no window involved, and its time is the
    // divisor of the ratio.
    monitor.AddListener(&listener);
    const double recorded = Flood(&monitor);
    monitor.RemoveListener(&listener);

    // The dialog.
    CApplicationData data;
    SetAppData(&data);
    Recording frame;
    data.SetMainVisualiser(&frame);
    GetSettings().WriteBool(u"general", u"close_p", true);
    // Built on the data's own events monitor, not on the local one used for the recording run.
    FloodCommand command(&data.GetEventsMonitor());
    std::atomic<bool> done{false};
    std::atomic<double> longest{0};
    // Needs a thread of its own because RunTask keeps this one busy until the dialog is done. Both
    // loops also watch done, so the prober ends even if it never finds the window.
    std::thread prober([&] {
        HWND wnd = nullptr;
        while (!done.load() && !wnd) {
            // #32770 is the window class Windows gives to dialogs; the title picks out the right
            // one.
            wnd = ::FindWindowW(L"#32770", L"Processing...");
            ::Sleep(1);
        }
        while (!done.load() && ::IsWindow(wnd)) {
            const auto sent = Clock::now();
            // WM_NULL asks for no work, so the time to its answer is how long the window's thread
            // took to get round to it. The wait is capped at 5000 ms, which also bounds the figure
            // for a window that hangs.
            DWORD_PTR answer = 0;
            ::SendMessageTimeoutW(wnd, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &answer);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
            // A separate load and store are enough here, as this thread alone writes longest.
            if (command.flooding.load() && ms > longest.load())
                longest.store(ms);
            ::Sleep(command.flooding.load() ? 1 : 10);
        }
    });
    {
        // The block destroys the dialog before the prober is stopped and the application data is
        // taken down.
        CProcessingDlg dialog;
        dialog.RunTask(&command);
    }
    done.store(true);
    prober.join();
    data.SetMainVisualiser(nullptr);
    SetAppData(nullptr);
    // The floor of 0.001 ms keeps the ratio finite if the recording run measures as zero.
    std::printf("%d finds and %d permille steps: recording %.1f ms, dialog %.1f ms, "
                "ratio %.2f, longest answer %.1f ms\n",
                kFinds, kSteps, recorded, command.ms, command.ms / std::max(recorded, 0.001), longest.load());
    return 0;
}
