#pragma once
// What the ISO 9660 and UDF tests share: the fixture images, devices over
// them (in memory, or a CD/DVD drive or disk of the device map), the tree
// of a mounted volume by path, and the independent tools' listings.
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKEntry.h"
#include "kernel/volumes/CKHandle.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Utf8Text.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace optest {

std::string Fixture(const std::string& name);
std::string Bytes(const std::string& linuxPath);
// A scratch file holding bytes; its Linux path.
std::string ScratchFile(const std::string& name, const std::string& bytes);

// A device over bytes in memory; writes are counted and refused.
class MemoryDisc : public CKDevice {
public:
    MemoryDisc(const std::string& image, uint32_t bytesPerSector, uint8_t kind);
    uint16_t ReadSectors(int64_t lba, uint8_t count, void* buffer) override;
    uint16_t WriteSectors(int64_t lba, uint8_t count, const void* buffer) override;
    std::string bytes;
    uint64_t writes = 0;
    uint64_t reads = 0;
};

// A device of the device map: "cdrom 0 IMAGE" (id 127) or "disk 0 IMAGE
// sectorsize=N" (id 128); the map is unloaded again at the end.
class MappedDevice {
public:
    MappedDevice(const std::string& image, bool cdrom, uint32_t bytesPerSector = 512);
    ~MappedDevice();
    CKDevice* Device() const { return m_device.get(); }

private:
    std::unique_ptr<CKDevice> m_device;
};

// The volume over a whole device (one partition object from sector first).
class WholeVolume {
public:
    WholeVolume(CKDevice* device, uint8_t code, int64_t first = 0, int64_t sectors = -1, uint8_t type = 0);
    CKDrive* Drive() const { return m_partition ? m_partition->GetVolume() : nullptr; }

private:
    std::unique_ptr<CKPartition> m_partition;
};

struct sListed {
    bool folder = false;
    uint64_t size = 0;
    std::string date; // "2021-03-07"
    std::string time; // "15:03:00" when the tool gives it
    bool hidden = false;
    CKEntry* entry = nullptr;
};

// Every entry below the root by path ("SUB/A.TXT").
std::map<std::string, sListed> Tree(CKDrive* drive);
// `isoinfo -l` (or -J -l) output by the same paths: names without ";1"
// and without a "." that ends them.
std::map<std::string, sListed> IsoinfoListing(const std::string& text);
// `7zz l -slt` output by path, the archive itself left out.
std::map<std::string, sListed> SevenZipListing(const std::string& text);
// One "key=value" line of udfinfo's output.
std::string UdfinfoValue(const std::string& text, const std::string& key);
// The whole data of an entry.
std::string ReadAll(CKEntry* entry, uint16_t* error = nullptr);
// Where two listings differ (empty when equal); times only where both have them.
std::string Differences(const std::map<std::string, sListed>& ours, const std::map<std::string, sListed>& theirs,
                        bool compareHidden);

} // namespace optest

namespace optest {

// A Linux path as the kernel file layer names it on every build ("Z:\...").
CKString KernelPath(const std::string& linuxPath);
// The drive's saved state as bytes (through a scratch file).
std::string SaveStateBytes(CKDrive* drive, const std::string& name);
// Loads bytes as a saved state into the drive; LoadState's answer.
bool LoadStateBytes(CKDrive* drive, const std::string& name, const std::string& bytes);
// The entry table as text: one line per entry (name, size, start, flags,
// parent and first child indexes), and the values and mount mode.
std::string TableDump(CKDrive* drive);

} // namespace optest
