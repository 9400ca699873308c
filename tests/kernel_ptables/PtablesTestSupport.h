#pragma once
// What the partition-table tests share: the fixture images, a disk held in
// memory (loaded from an image, saved back for the independent tools),
// the partitions sfdisk reports, records as comparable text, and devices
// over the fixture images.
#include "kernel/base/CKString.h"
#include "kernel/devices/LayoutRecords.h"
#include "kernel/os/SectorIo.h"
#include "tests/support/DeviceTestSupport.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Utf8Text.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pttest {

std::string Fixture(const std::string& name = std::string());
using kvtest::Narrow;
// Output of a Linux command (stdout and stderr); the status lands in *status.
std::string Tool(const std::string& command, int* status = nullptr);
// The text after the first `key` up to the next `stop` (or the end);
// empty when key does not occur.
std::string TextAfter(const std::string& text, const std::string& key, const std::string& stop);
// A fresh copy of a fixture image that a test may change; Linux path.
std::string ScratchCopy(const std::string& image);

// A disk image held in memory. Reads and writes beyond the end fail with
// 27 (sector not found), like a real disk's.
class MemoryDisk : public ISectorIo {
public:
    // The image at a Linux path.
    explicit MemoryDisk(const std::string& linuxPath);
    // A disk of zeros.
    explicit MemoryDisk(uint32_t sectors) : m_bytes(static_cast<size_t>(sectors) * 512, '\0') {}
    void Save(const std::string& linuxPath) const;

    uint16_t ReadSectors(int64_t lba, uint32_t count, void* buffer) override;
    uint16_t WriteSectors(int64_t lba, uint32_t count, const void* buffer) override;
    int64_t GetTotalSectors() const override { return static_cast<int64_t>(m_bytes.size() / 512); }
    uint32_t GetBytesPerSector() const override { return 512; }
    CKString GetSystemName() const override { return CKString(u"\\\\.\\PhysicalDrive0"); }

    std::string& Bytes() { return m_bytes; }
    uint8_t* Sector(int64_t lba) { return reinterpret_cast<uint8_t*>(&m_bytes[static_cast<size_t>(lba) * 512]); }
    uint32_t writes = 0; // sectors written

private:
    std::string m_bytes;
};

struct sToolPartition {
    int64_t start = 0;
    int64_t size = 0;
    std::string type; // sfdisk's lower-case hex ("7", "f", "83")
    bool bootable = false;
};
// The partitions of `sfdisk -J`, in its order.
std::vector<sToolPartition> SfdiskPartitions(const std::string& linuxPath);

// "a1 0+63 n16002 c4 t0e": active, segment + start, size, code, type.
std::string RecordText(const _part_info& r);
std::vector<std::string> RecordTexts(const PartInfoList& list);
// The records that are not free gaps / only the gaps.
std::vector<_part_info> Used(const PartInfoList& list);
std::vector<_part_info> Gaps(const PartInfoList& list);

// Devices over this program's fixture images (kvtest::DeviceTest).
class DeviceTest : public kvtest::DeviceTest {
protected:
    DeviceTest() : kvtest::DeviceTest("kernel_ptables") {}

    // The device's records as text, in list order.
    static std::vector<std::string> Layout(const CKDevice& device);
};

} // namespace pttest
