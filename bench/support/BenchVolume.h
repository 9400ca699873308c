#pragma once
// What the volume benchmarks share: an image file mapped as one device, the
// walk that lists and reads a whole tree, and the stopwatch.
#include "kernel/devices/CKDevice.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CKEntry;

namespace bench {

double Seconds(std::chrono::steady_clock::time_point since);

// The image as disk 0 (512-byte sectors) or, with cdrom, as CD/DVD drive 0
// (2,048-byte sectors) of a device map; null (with the reason printed) when
// it cannot be opened or mapped.
std::unique_ptr<CKDevice> MapImage(const std::string& image, bool cdrom);

struct sTotals {
    uint64_t folders = 0;
    uint64_t files = 0;
    uint64_t bytes = 0;
    uint64_t errors = 0;
};

// Counts every folder and file below folder; with read, reads each file's
// default stream in pieces of the buffer (1 MiB when it is empty).
void ReadTree(CKEntry* folder, std::vector<uint8_t>& buffer, sTotals& totals, bool read = true);

} // namespace bench
