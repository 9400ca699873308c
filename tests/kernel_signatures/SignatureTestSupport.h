#pragma once
// What the signature finder tests share: the planted files of the fixture
// volume, and a scan for file signatures over an image.
#include "tests/kernel_scan/ScanTestSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sigtest {

constexpr uint64_t kAllTypes = (uint64_t{1} << 57) - 1;

struct sPlanted {
    std::string name;
    int bit = 0;          // type bit; -1 neighbour, -2 start and first bytes only, -3 filler
    int64_t sector = 0;   // first sector on the volume
    uint64_t size = 0;
};

std::string Fixture(const std::string& name);
// The planted files with their start sectors worked out from the volume's
// boot sector.
std::vector<sPlanted> Planted();
// The same files on the NTFS volume (NAME TYPEBIT FIRSTSECTOR SIZE); empty
// when the fixture could not mount it.
std::vector<sPlanted> NtfsPlanted();
std::string ReadFile(const std::string& path);
// A Linux path as the kernel's file layer takes it ("Z:\\x\\y").
CKString KernelPath(const std::string& linuxPath);

// A raw image of sectors x 512 bytes (zeros) with the given bytes at the
// given byte offsets, in a scratch folder.
struct sPatch {
    uint64_t offset;
    std::string bytes;
};
std::string MakeImage(const std::string& name, uint64_t sectors, const std::vector<sPatch>& patches);

// A full scan for the signature types of mask (no file systems).
uint8_t ScanFiles(scantest::ScanRun& run, uint64_t mask, int64_t first = 0, int64_t count = 0);

struct sResult {
    uint64_t bit;
    uint64_t start;
    uint64_t size;
    std::string name;
};
std::vector<sResult> Results(scantest::ScanRun& run);
std::string ToString(const std::vector<sResult>& list);

std::string Le16(uint16_t v);
std::string Le32(uint32_t v);
std::string Be32(uint32_t v);

} // namespace sigtest
