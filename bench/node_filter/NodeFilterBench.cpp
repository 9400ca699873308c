// Populates the node tree of a FAT32 volume whose one folder holds a
// hundred thousand files (make-image.sh), applies the deleted-only and a
// mask filter, checks the folder, unchecks one file, asks the totals, checks
// every file singly and lets the tree go; prints how long each part took
// and the memory the file nodes take beyond the kernel's listing.
// Usage: node_filter_bench IMAGE
#include "app/AppModules.h"
#include "app/EventsMonitor.h"
#include "bench/support/BenchDriveX.h"
#include "kernel/api/CIRoot.h"
#include "kernel/api/Folder.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeFile.h"
#include "nodes/NodeFolder.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeRoot.h"
#include "nodes/ScanDriveOptions.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Resident memory in bytes.
uint64_t Resident()
{
    // The first two fields of statm are the total and the resident size, both in pages: 2560
    // resident pages of 4096 bytes make 10485760 bytes. If the file can't be read, the result is
    // 0.
    std::ifstream in("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    in >> size >> resident;
    return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

} // namespace

// Takes the steps in a fixed order, since each works on the state the one before left, and keeps
// the figures until the end so that no printing falls into a timed part. Returns 2 for a missing
// argument and 1 when the setup fails.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s IMAGE\n", argv[0]);
        return 2;
    }
    if (!bench::MapImageAsDriveX(argv[1]))
        return 1;
    // Declared before the kernel, which gets a pointer to it, so that it is destroyed after the
    // kernel on the early returns too.
    CEventsMonitor events;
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

    auto t = Clock::now();
    sScanDriveOptions scan;
    drive->Scan(&scan);
    const double scanned = Since(t);
    // The kernel's listing of the folder, before any node exists.
    {
        // Declared ahead of the two folders, so they are released before the lock is.
        std::lock_guard<std::recursive_mutex> lock(KernelLock());
        std::unique_ptr<Folder> top(drive->GetDrive()->GetRootFolder());
        std::unique_ptr<Folder> big(top ? top->GetFolder(0) : nullptr);
        // The count itself is dropped. The call is made for the listing it brings into memory,
        // which then is already part of the first memory reading below.
        if (big)
            big->GetFileCount(true);
    }
    const uint64_t before = Resident();
    t = Clock::now();
    drive->Populate(false);
    const double populated = Since(t);
    const uint64_t after = Resident();
    CNodeFolder* top = drive->GetRootFolder();
    // A missing root folder leaves big null too, so the one check below covers both and top can be
    // used freely after it.
    CNodeFolder* big = top ? top->FindFolderByPath(u"BIG") : nullptr;
    if (!big) {
        std::fprintf(stderr, "no folder BIG\n");
        return 1;
    }
    // Copied now, because the folder node is gone by the time the figures are printed.
    const uint64_t files = big->GetFileCount(false);

    CFileFilter deleted;
    deleted.deletedOnly = true;
    t = Clock::now();
    const int64_t foundDeleted = top->ApplyFilter(deleted);
    const double filterDeleted = Since(t);
    CFileFilter mask;
    mask.mask = u"*5.DAT";
    t = Clock::now();
    const int64_t foundMask = top->ApplyFilter(mask);
    const double filterMask = Since(t);
    // A filter left at its defaults lets all files through again. It is applied untimed, so that
    // the checking below works on the whole folder and not on what the mask kept.
    CFileFilter all;
    top->ApplyFilter(all);

    t = Clock::now();
    big->SetCheckState(1, true);
    const double checkFolder = Since(t);
    // The remainder keeps the index within a smaller folder: 100000 files give index 12345, 5000
    // files give 2345.
    CNode* one = big->CNode::GetChildren().GetAt(12345 % static_cast<int32_t>(files));
    t = Clock::now();
    one->SetCheckState(0, true);
    sCheckTotals totals;
    drive->GetCheckTotals(totals);
    // One interval for both calls, so work that the uncheck leaves to the totals is counted as
    // well.
    const double uncheckAndTotals = Since(t);
    // Clears the folder outside the timing, so the loop below starts from unchecked files and each
    // call has a state to change.
    big->SetCheckState(0, true);
    t = Clock::now();
    for (CNode* n : big->CNode::GetChildren().Nodes())
        n->SetCheckState(1, true);
    const double singly = Since(t);
    // Asked after the clock has stopped; its count shows whether the single checks reached the
    // files.
    sCheckTotals again;
    drive->GetCheckTotals(again);
    t = Clock::now();
    // Lets go of the nodes below the drive, so top, big and one must not be used from here on.
    drive->Depopulate();
    const double released = Since(t);

    std::printf("files in BIG:              %llu (deleted found %lld, '*5.DAT' found %lld)\n",
                static_cast<unsigned long long>(files), static_cast<long long>(foundDeleted),
                static_cast<long long>(foundMask));
    std::printf("drive scan (kernel):       %.3f s\n", scanned);
    std::printf("populate:                  %.3f s\n", populated);
    std::printf("filter deleted only:       %.3f s\n", filterDeleted);
    std::printf("filter '*5.DAT':           %.3f s\n", filterMask);
    std::printf("check the folder:          %.4f s\n", checkFolder);
    std::printf("uncheck one and totals:    %.4f s (%lld files, %lld bytes)\n", uncheckAndTotals,
                static_cast<long long>(totals.count), static_cast<long long>(totals.size));
    std::printf("check each file singly:    %.3f s (then %lld files checked)\n", singly,
                static_cast<long long>(again.count));
    std::printf("release:                   %.3f s\n", released);
    // Growth in resident memory over the populate, shared among the files: 30,000,000 bytes over
    // 100,000 files print as 300. An empty folder prints 0 instead of dividing by zero.
    std::printf("memory per file node:      %.0f bytes\n",
                files ? static_cast<double>(after - before) / static_cast<double>(files) : 0.0);
    // The root was given the kernel's plain pointer, so it goes first; the disk mapping goes last,
    // once the kernel is gone.
    root.reset();
    kernel.reset();
    DeviceMap::Unload();
    return 0;
}
