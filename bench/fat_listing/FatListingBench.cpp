// Lists every entry and reads every file of a FAT volume image through the
// kernel's FAT driver, and prints how long each part took.
// Usage: fat_listing_bench IMAGE
#include "bench/support/ListingRun.h"
#include "kernel/base/FileSystemCodes.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s IMAGE\n", argv[0]);
        return 2;
    }
    return bench::RunListing(argv[1], false, FsCode::Fat32, 0x0C, "FAT");
}
