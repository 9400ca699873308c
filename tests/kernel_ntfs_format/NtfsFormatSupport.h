#pragma once
// What the formatter tests share: blank images, an image as disk 0 of the
// device map, our NTFS volume mounted on it, and the independent tools'
// view of a formatted image.
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/fs/ntfs/CKDriveNTFS.h"

#include <memory>
#include <string>

namespace ntfsformattest {

std::string Quote(const std::string& s);
// An empty sparse image of sectors x 512 bytes in the program's scratch folder.
std::string BlankImage(const std::string& name, uint64_t sectors);
// The sectors of an image file as bytes.
std::string Sectors(const std::string& image, uint64_t first, uint64_t count);
// Writes text at the start of each sector given.
void Mark(const std::string& image, std::initializer_list<uint64_t> sectors);

// An image as disk 0 (255 heads, 63 sectors per track); options go on the map line.
class MappedDisk {
public:
    // The device reports heads and sectorsPerTrack as its geometry.
    explicit MappedDisk(const std::string& image, const std::string& options = "", uint32_t bytesPerSector = 512,
                        uint32_t heads = 255, uint32_t sectorsPerTrack = 63);
    ~MappedDisk();
    CKDevice* Device() const { return m_device.get(); }
    // Our NTFS volume on a partition over sectors [first, first + count).
    CKDriveNTFS* Mount(uint64_t first, uint64_t count);

private:
    std::unique_ptr<CKDevice> m_device;
    std::unique_ptr<CKPartition> m_partition;
};

// Loads a device map with the image as disk 0 (and the lines in more),
// collects the system's devices as the program does and answers disk 0's
// device (null, with a test failure, when any step fails).
std::unique_ptr<CKDevice> OpenSystemDisk(const std::string& image, const std::string& more = std::string());

// "key: value" of ntfsinfo -m, trimmed ("Cluster Size").
std::string InfoValue(const std::string& text, const std::string& key);
// Whether the FUSE mount of ntfs-3g works here.
bool FuseAvailable();

} // namespace ntfsformattest
