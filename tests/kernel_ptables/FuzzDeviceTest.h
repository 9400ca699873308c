#pragma once
// Devices over the damaged disks of the mutation tests: each case's image
// written to a scratch file and mapped as disk 0, with the kernel's own
// volume drivers behind its partitions.
#include "tests/kernel_ptables/PtablesTestSupport.h"
#include "tests/kernel_ptables/FuzzCases.h"

#include <memory>
#include <string>
#include <vector>

namespace pttest {

class FuzzDeviceTest : public DeviceTest {
protected:
    void SetUp() override;

    // The case's disk as disk 0 (an empty image is a drive without
    // medium); the user answers the question of differing GPT headers as
    // the case says.
    std::unique_ptr<CKDevice> OpenCase(Case& c);
    // The scratch image of the last case opened.
    const std::string& ImagePath() const { return m_path; }

    // The device's layout as records (codes as the volumes corrected them).
    static std::vector<_part_info> Records(const CKDevice& device);
    // The bounds the layout of the device must keep: its size, and on a
    // GPT disk the usable range of the header in use (disk holds the same
    // bytes as the image).
    static sLayoutBounds Bounds(const CKDevice& device, MemoryDisk& disk);

private:
    std::string m_path;
};

} // namespace pttest
