// Lists every entry and reads every file of a disc image (ISO 9660 or UDF,
// whichever the image holds) through the kernel's drivers, with the image
// as a CD/DVD drive of the device map, and prints how long each part took.
// Usage: iso_udf_bench IMAGE
#include "bench/support/ListingRun.h"
#include "kernel/base/FileSystemCodes.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s IMAGE\n", argv[0]);
        return 2;
    }
    return bench::RunListing(argv[1], true, FsCode::Cdfs, 0, "ISO 9660 or UDF");
}
