#pragma once
// What the MBR editing and backup tests share: scratch copies
// of this program's fixture disks mapped as disk 0, the table as sfdisk
// dumps it and judges it, and byte ranges of an image compared.
#include "tests/kernel_ptables/PtablesTestSupport.h"

#include <string>
#include <vector>

namespace mbrtest {

std::string Fixture(const std::string& name);
// A fresh copy of a fixture image (Linux path); sparse images stay sparse.
std::string ScratchCopy(const std::string& image);
// The partition lines of `sfdisk -d` without the device name:
// "start=2048 size=4096 type=6 bootable".
std::vector<std::string> SfdiskLines(const std::string& linuxPath);
// `sfdisk -V` says "No errors detected"; its output in *output.
bool SfdiskClean(const std::string& linuxPath, std::string* output = nullptr);
// The bytes of [first, first + count) sectors of an image.
std::string SectorBytes(const std::string& linuxPath, int64_t first, int64_t count);
// `fsck.fat -n` over a volume copied out of the image with dd.
bool FatVolumeClean(const std::string& linuxPath, int64_t first, int64_t count, std::string* output = nullptr);
// A Linux path in the form the kernel file layer takes (Z:\...).
CKString KernelPath(const std::string& linuxPath);

class MbrDevice : public pttest::DeviceTest {
protected:
    // A scratch copy of a fixture image as disk 0 (path keeps its name).
    std::unique_ptr<CKDevice> OpenCopy(const std::string& image, const std::string& more = std::string());
    void ExpectValidTable();
    std::string path;
};

} // namespace mbrtest
