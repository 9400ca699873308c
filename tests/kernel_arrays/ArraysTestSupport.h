#pragma once
// What the array and dynamic-disk tests share: the fixture's member images
// mapped as disks, a kernel opened over them through the interfaces, reading
// a whole device through the kernel, and listings of a mounted volume and of
// mdir to compare.
#include "kernel/api/CIRoot.h"
#include "kernel/api/KernelInterfaces.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CKDrive;

namespace arrtest {

inline std::string Fixture(const std::string& name = std::string())
{
    return kvtest::FixtureFile("kernel_arrays", name);
}

// The paths mdir -/ -b printed ("::/DOCS/", "::/BIG.BIN"), as a set.
std::set<std::string> ListFile(const std::string& linuxPath);
// The same paths as our volume lists them (folders end in "/").
std::set<std::string> VolumeList(CKDrive* drive);
// sectors sectors of a device from sector 0, through its ReadSectors in
// transfers of at most 255 sectors; empty on the first read error.
std::string ReadDevice(CKDevice* device, int64_t sectors);

template <class T>
void Put(tVECTOR<T>& v, std::initializer_list<T> items)
{
    v.RemoveAll();
    for (const T& x : items)
        v.Add(x);
}

// A kernel opened over a device map of the fixture's images.
class KernelTest : public ::testing::Test {
protected:
    void SetUp() override { Platform().Reset(); }
    void TearDown() override
    {
        m_devices.reset();
        m_root.reset();
        Platform().Reset();
        DeviceMap::Unload();
    }

    // Maps the images as disks 0, 1, ... (extra map lines after them) and
    // opens the kernel; false when either fails.
    bool Open(const std::vector<std::string>& disks, const std::string& extra = std::string());
    // Device index of the list (its facade, deleted by the test).
    std::unique_ptr<Device> DeviceAt(uint32_t index) { return std::unique_ptr<Device>(m_devices->GetDevice(index)); }
    static CKDevice* Kernel(Device* device);

    kvtest::FakeEvents events;
    std::unique_ptr<CIRoot> m_root;
    std::unique_ptr<Devices> m_devices;
};

} // namespace arrtest
