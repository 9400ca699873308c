#pragma once
// The device, partition and volume tests over this program's fixture
// images: the shared device helpers (tests/support/DeviceTestSupport.h)
// with the images mapped as disks, and dd/cmp helpers.
#include "tests/support/DeviceTestSupport.h"

#include <string>

namespace devtest {

using kvtest::kDisk0;
using kvtest::MemoryDevice;
using kvtest::Narrow;
using kvtest::ProgramPath;
using kvtest::RecordingDrive;
using kvtest::RecordingFactory;

inline std::string Fixture(const std::string& name = std::string()) { return kvtest::FixtureFile("kernel_device", name); }

inline std::string Quote(const std::string& s) { return kvtest::ShellQuote(s); }

// count sectors of a Linux file from sector first, as dd reads them.
inline std::string Dd(const std::string& linuxPath, uint64_t first, uint64_t count)
{
    return kvtest::DdSectors(linuxPath, first, count, "dd");
}

// A fresh copy of a fixture image that a test may change; Linux path.
inline std::string ScratchCopy(const std::string& image) { return kvtest::ScratchCopyOf(Fixture(image), "image-" + image); }

// A device map over this program's fixture images for one test.
class MapTest : public kvtest::MapTest {
protected:
    MapTest() : kvtest::MapTest("kernel_device") {}
};

} // namespace devtest
