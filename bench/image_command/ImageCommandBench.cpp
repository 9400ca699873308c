// Writes images of a disk image file mapped as disk 0, alternately through
// the image command's thread (CImageOptions over the device node, a
// counting visualiser and event listener installed) and straight through
// the kernel's Device::CreateImage with the same arguments; prints each
// run's time and the medians.
// Usage: image_command_bench DISK OUTPUT_FOLDER LEVEL [ROUNDS]
//        (LEVEL 0: raw, 1-9: zlib; ROUNDS default 5)
#include "app/AppModules.h"
#include "app/EventsMonitor.h"
#include "app/VisualingThread.h"
#include "kernel/api/CIRoot.h"
#include "kernel/api/Device.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeRoot.h"
#include "ui/commands/ImageCommand.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A Linux path as the kernel's file layer takes it on the host ("Z:\...").
std::u16string KernelPath(const std::string& path)
{
    // /tmp/out becomes Z:\tmp\out. Each byte passes through unsigned char first, because a signed
    // char above 7F would be sign-extended: C3 must become 00C3, not FFC3.
    std::u16string p = u"Z:";
    for (char c : path)
        p += c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c));
    return p;
}

uint64_t FileSize(const std::string& path)
{
    struct stat st;
    // A file that cannot be examined counts as 0 bytes, so a missing image shows up as 0 in the
    // summary.
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

double Median(std::vector<double> v)
{
    // The vector came by value, so sorting leaves the caller's round order alone. An even count
    // averages the middle two: 4, 1, 3, 2 gives 2.5.
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// What the processing dialog would be handed: counted, nothing shown.
class CountingVisualiser : public CVisualingThread {
public:
    void BeginProgress(int32_t, int32_t, bool) override { ++calls; }
    void SetProgress(int32_t, bool) override { ++calls; }
    void StepProgress() override { ++calls; }
    void Finish(const std::u16string& text, const std::u16string&) override
    {
        ++calls;
        // The counters are atomic and need no lock; the string does, since an assignment from
        // another thread could otherwise overlap with a read.
        std::lock_guard<std::mutex> g(lock);
        finish = text;
    }
    void SetStatus(const std::u16string&, const std::u16string&) override { ++calls; }
    void Message(int32_t level, const std::u16string&) override
    {
        ++calls;
        // Only messages of level 2 count as errors; other levels add to calls alone.
        if (level == 2)
            ++errors;
    }
    std::atomic<uint64_t> calls{0};
    std::atomic<uint64_t> errors{0};
    std::mutex lock;
    std::u16string finish;
};

// The kernel's progress as the processing dialog hears it through the
// events monitor.
class CountingListener : public CEventsMonitor {
public:
    // Position and time reports share one counter, so the printed number is the sum of both kinds.
    void SetProgress(uint32_t, uint32_t) override { ++progress; }
    void SetTimes(uint32_t, uint32_t, const CKString&) override { ++progress; }
    std::atomic<uint64_t> progress{0};
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DISK OUTPUT_FOLDER LEVEL [ROUNDS]\n", argv[0]);
        return 2;
    }
    std::string disk = argv[1];
    const std::string out = argv[2];
    const int level = std::atoi(argv[3]);
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    // A relative path gets the current folder in front: disk.img, run from /data, becomes
    // /data/disk.img. If getcwd fails, the path stays as given.
    if (disk[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd))
            disk = std::string(cwd) + "/" + disk;
    }
    if (!DeviceMap::LoadText("disk 0 \"" + disk + "\"\n", u"/")) {
        std::fprintf(stderr, "cannot map %s: %s\n", disk.c_str(), DeviceMap::LastError().c_str());
        return 1;
    }
    // The monitor, listener and visualiser are declared before the kernel and the nodes, so they
    // outlive them even on the early returns below.
    CEventsMonitor events;
    CountingListener listener;
    CountingVisualiser visualiser;
    SetModuleVisualiser(kModuleCommands, &visualiser);
    SetModuleVisualiser(kModuleNodes, &visualiser);
    events.AddListener(&listener);
    auto kernel = std::make_unique<CIRoot>();
    if (!kernel->Open(&events, 0, 0, 0)) {
        std::fprintf(stderr, "the kernel did not open\n");
        return 1;
    }
    // The node tree is built on the kernel's raw pointer, so the kernel has to live longer than
    // the root; the teardown at the end keeps that order.
    auto root = std::make_unique<CNodeRoot>(u"(LOCAL)", kernel.get());
    root->Populate(true);
    CNodeDevices* list = root->GetDeviceList();
    // Disk 0 is the one disk mapped, so the first child is taken. An empty list or a child of
    // another type gives null and ends the run below.
    CNodeDevice* device = list && list->GetChildCount() > 0 ? dynamic_cast<CNodeDevice*>(list->GetChild(0)) : nullptr;
    if (!device || !device->GetDevice()) {
        std::fprintf(stderr, "no device node\n");
        return 1;
    }

    const std::string commandFile = out + "/command", kernelFile = out + "/kernel";
    std::vector<double> command, direct;
    uint64_t commandBytes = 0, kernelBytes = 0;
    int failures = 0;
    // Both ways take turns within each round, so a gradual change in disk cache or machine load
    // falls on both rather than on one.
    for (int r = 0; r < rounds; ++r) {
        // The command as the processing dialog runs it: the set's thread
        // procedure (here on this thread), the counting visualiser told.
        CImageOptions options(&events);
        options.SetTarget(device);
        options.compression = static_cast<uint8_t>(level);
        options.lockVolumes = 0;
        options.imageFile = KernelPath(commandFile);
        // The monitor is given the address of a local object. It must be withdrawn before the
        // round ends and options is destroyed, which happens right after the timed call.
        events.SetCurrentCommand(&options);
        auto t = Clock::now();
        const uint32_t result = CImageOptions::CreateImageThreadProc(&options);
        command.push_back(Since(t));
        events.SetCurrentCommand(nullptr);
        // The size must be read before the files are removed. Each round overwrites it, so the
        // summary shows the last round's size.
        commandBytes = FileSize(commandFile + ".001");
        // The comparison adds 1 for a failed run, whatever the error value, and the remaining
        // rounds still go on.
        failures += result != 0;
        // Removing the output lets each round start without the files of the one before. The
        // results are ignored, since not all of these names need exist.
        std::remove((commandFile + ".001").c_str());
        std::remove((commandFile + ".dim").c_str());
        std::remove(commandFile.c_str());

        // The kernel alone, the arguments the device node hands it.
        t = Clock::now();
        uint8_t flags = 0;
        {
            // The lock is held for the whole image and released at the end of the block. The clock
            // is already running, so any wait for the lock counts as kernel time.
            std::lock_guard<std::recursive_mutex> lock(KernelLock());
            flags = device->GetDevice()->CreateImage(CKString(KernelPath(kernelFile).c_str()), 0,
                                                     static_cast<uint8_t>(level), 0, 0, CKString(u"Raw Disk Image"),
                                                     0, 0, 1, false);
        }
        direct.push_back(Since(t));
        kernelBytes = FileSize(kernelFile + ".001");
        failures += flags != 0;
        std::remove((kernelFile + ".001").c_str());
        std::remove((kernelFile + ".dim").c_str());
        std::remove(kernelFile.c_str());
        std::printf("round %d: command %.3f s, kernel %.3f s\n", r + 1, command.back(), direct.back());
    }
    // With the default five rounds the median is the third fastest, so a single slow round, such
    // as a first one with a cold cache, does not set the result.
    const double c = Median(command), k = Median(direct);
    // A ratio above 1 means that the command thread was slower: 2.2 s against 2.0 s prints 1.100.
    // A kernel median of 0 prints 0 instead of dividing.
    std::printf("level %d: command thread %.3f s (%llu bytes), kernel %.3f s (%llu bytes), time command/kernel %.3f\n",
                level, c, static_cast<unsigned long long>(commandBytes), k, static_cast<unsigned long long>(kernelBytes),
                k > 0 ? c / k : 0.0);
    std::printf("visualiser calls %llu (errors %llu), kernel progress events %llu, failures %d\n",
                static_cast<unsigned long long>(visualiser.calls.load()),
                static_cast<unsigned long long>(visualiser.errors.load()),
                static_cast<unsigned long long>(listener.progress.load()), failures);
    // The monitor and the modules hold plain pointers to locals of this function, so these are
    // withdrawn before the locals go.
    events.RemoveListener(&listener);
    SetModuleVisualiser(kModuleCommands, nullptr);
    SetModuleVisualiser(kModuleNodes, nullptr);
    // Nodes first, then the kernel they refer to, then the disk map beneath both.
    root.reset();
    kernel.reset();
    DeviceMap::Unload();
    // One failed run out of the two in each round is enough for exit code 1.
    return failures == 0 ? 0 : 1;
}
