#pragma once
// Devices over mapped images: a fixture that points the platform at a
// device map (no waiting in the system's table re-read, a recording events
// sink), builds the CKDevice of disk 0, and gives every partition that the
// kernel decides to mount a stand-in volume that records its file system.
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "tests/kernel_ptables/PtablesTestSupport.h"
#include "tests/support/FakeEvents.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace pttest {

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads the map and builds disk 0; paths in the map are Linux paths.
    std::unique_ptr<CKDevice> Open(const std::string& mapText);
    // "disk 0 <fixture image>"
    std::unique_ptr<CKDevice> OpenFixture(const std::string& image, const std::string& more = std::string());

    // The device's records as text, in list order.
    static std::vector<std::string> Layout(const CKDevice& device);
    static std::vector<CKPartition*> Partitions(const CKDevice& device);
    static CKPartition* PartitionAt(const CKDevice& device, int64_t first);
    // Transfers of the map that wrote to disk 0.
    static std::vector<sDeviceMapCall> Writes();

    kvtest::FakeEvents events;

private:
    std::unique_ptr<kvtest::ScopedKernelEvents> m_scope;
};

} // namespace pttest
