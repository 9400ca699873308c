#pragma once
// What the tests of disks of large sectors share: the fixture's disks as
// disk 0 of the device map in their own sector size, what the tools made on
// them, and checks of a mounted volume against the tools' listings.
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/volumes/CKDrive.h"

#include <memory>
#include <string>
#include <vector>

namespace bigsec {

std::string Fixture(const std::string& name);
// A sparse copy of a fixture disk a test may change.
std::string ScratchCopy(const std::string& image, const std::string& name);

// The disks and their sector sizes.
struct sDisk {
    const char* name; // "gpt4k" (NAME.img, NAME.layout ...)
    uint32_t bps;
    bool gpt;
};
const std::vector<sDisk>& Disks();

struct sPlace {
    int64_t first = 0;
    int64_t count = 0;
    uint8_t code = 0;
};
// NAME.layout: the volumes the tools made, in the disk's sectors.
std::vector<sPlace> Layout(const std::string& name);

// The used partition that starts at first, or null.
CKPartition* PartitionAt(CKDevice* device, int64_t first);

// The image as disk 0 of the map with sectorsize= and the device object
// over it, its tables read (and its volumes mounted) as the kernel reads a
// disk.
class Disk {
public:
    Disk(const std::string& image, uint32_t bps, const std::string& options = "");
    ~Disk();
    CKDevice* Device() const { return m_device.get(); }

private:
    std::unique_ptr<CKDevice> m_device;
};

// The volume lists what the tools put there (FAT: the saved mdir listing
// with sizes; NTFS: the ntfsls paths when the fixture could fill it) and
// reads hello.txt, big.bin and Docs/Deep/deep.bin as they are in src/.
void ExpectHoldsWhatTheToolsWrote(CKDrive* drive, uint8_t code, const std::string& disk);

} // namespace bigsec
