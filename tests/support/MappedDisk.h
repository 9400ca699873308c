#pragma once
// An image as disk 0 of a fresh device map, and the disk object over it
// built by hand as a fixed disk (80h, 255 heads) in a sector size the
// test chooses, as the kernel tests that mount or scan an image build it.
#include "kernel/devices/CKDevice.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kvtest {

sDeviceInformation Disk0Info(int64_t totalSectors, uint32_t sectorsPerTrack = 63, uint32_t bytesPerSector = 512);

// Loads "disk 0 IMAGE OPTIONS" and the lines after it (relative paths are
// the fixture's), collects the drives, and builds disk 0 over the image's
// whole sectors of bytesPerSector.
std::unique_ptr<CKDevice> MapImageAsDisk0(const std::string& image, const std::string& fixture,
                                          uint32_t bytesPerSector = 512, const std::string& options = "",
                                          const std::string& lines = "");
// The map unloaded and the platform reset, once the disk object is gone.
void UnmapDisk0();

} // namespace kvtest
