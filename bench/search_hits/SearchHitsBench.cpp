// Times the kernel's search of a whole volume with the mask "*" alone, then
// the search command's run over the same populated drive with every hit
// looked up and recorded, in alternating rounds, and prints each round, the
// medians and the ratio of the medians.
// Usage: search_hits_bench IMAGE [ROUNDS]  (default 5 rounds;
// bench/node_filter/make-image.sh or make-folders.sh makes an image)
#include "app/EventsMonitor.h"
#include "bench/support/BenchDriveX.h"
#include "kernel/api/CIRoot.h"
#include "kernel/api/File.h"
#include "kernel/api/Folder.h"
#include "kernel/api/Search.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeRoot.h"
#include "nodes/ScanDriveOptions.h"
#include "ui/commands/SearchCommand.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Counts the hits; with options set, looks each up as the processing dialog does.
class Hits : public CEventsMonitor {
public:
    void OnFileFound(File* file, const CKString&, const CKString&) override
    {
        ++count;
        if (options && options->FindResultFileNode(file, true))
            ++recorded;
        delete file;
    }
    void OnFolderFound(Folder* folder, const CKString&, const CKString&) override
    {
        ++count;
        if (options && options->FindResultFolderNode(folder, true))
            ++recorded;
        delete folder;
    }
    CSearchOptions* options = nullptr;
    uint64_t count = 0;
    uint64_t recorded = 0;
};
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s IMAGE [ROUNDS]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (!bench::MapImageAsDriveX(argv[1]))
        return 1;
    Hits events;
    auto kernel = std::make_unique<CIRoot>();
    if (!kernel->Open(&events, 0, 0, 0)) {
        std::fprintf(stderr, "the kernel did not open\n");
        return 1;
    }
    auto root = std::make_unique<CNodeRoot>(u"(LOCAL)", kernel.get());
    root->Populate(true);
    CNodeDrive* drive = bench::FindDriveX(*root);
    if (!drive)
        return 1;
    sScanDriveOptions scan;
    drive->Scan(&scan);
    drive->Populate(false);

    std::unique_ptr<Search> search(drive->GetDrive()->CreateSearch());
    CSearchOptions options(&events);
    options.AddTarget(drive);
    options.maskText = u"*";
    std::vector<double> kernelTimes;
    std::vector<double> recordTimes;
    uint64_t hits = 0;
    for (int round = 1; round <= rounds; ++round) {
        // The kernel alone.
        events.options = nullptr;
        events.count = 0;
        search->Clear();
        search->AddMask(CKString(u"*"));
        auto t = Clock::now();
        search->Run(1);
        kernelTimes.push_back(Since(t));
        hits = events.count;

        // The command: the same search, each hit looked up and recorded.
        events.options = &options;
        events.count = 0;
        events.recorded = 0;
        t = Clock::now();
        CSearchOptions::SearchThreadProc(&options);
        recordTimes.push_back(Since(t));
        std::printf("round %d: kernel %.3f s, with recording %.3f s (%llu recorded, %llu found), ratio %.2f\n", round,
                    kernelTimes.back(), recordTimes.back(), static_cast<unsigned long long>(events.recorded),
                    static_cast<unsigned long long>(options.GetFoundCount()),
                    kernelTimes.back() > 0 ? recordTimes.back() / kernelTimes.back() : 0.0);
    }
    const double kernelOnly = Median(kernelTimes);
    const double recorded = Median(recordTimes);
    std::printf("hits:                   %llu\n", static_cast<unsigned long long>(hits));
    std::printf("kernel search alone:    %.3f s (median of %d)\n", kernelOnly, rounds);
    std::printf("search with recording:  %.3f s (median of %d)\n", recorded, rounds);
    std::printf("ratio:                  %.2f\n", kernelOnly > 0 ? recorded / kernelOnly : 0.0);
    return 0;
}
