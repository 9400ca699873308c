#pragma once
// What the scanner tests share: the fixture disks as disk 0 of the device
// map, the volumes the tools made on them, a scan run through the Scanner
// facade with a recording events sink, and what it found.
#include "kernel/api/CIScanner.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/scan/scanner/CKScanner.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/MappedDisk.h"

#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace scantest {

std::string Fixture(const std::string& name);
// A copy of a fixture image a test may change (sparse).
std::string ScratchCopy(const std::string& image, const std::string& name);

struct sVolume {
    int64_t first = 0;
    int64_t count = 0;
    uint8_t code = 0;
    bool operator==(const sVolume& o) const { return first == o.first && count == o.count && code == o.code; }
    bool operator<(const sVolume& o) const
    {
        return first != o.first ? first < o.first : count != o.count ? count < o.count : code < o.code;
    }
};
std::string ToString(const sVolume& v);
std::string ToString(const std::vector<sVolume>& list);

// NAME.layout: the volumes the tools made.
std::vector<sVolume> Layout(const std::string& image);
// The partitions in testdisk's log of the image, as first sector and size.
std::vector<sVolume> TestdiskFound(const std::string& image);

// Disk 0 of the device map as a fixed disk of 512-byte sectors.
using kvtest::Disk0Info;

// The image (Linux path) as disk 0 of the device map, options on its line,
// faults (map lines) added after it, in sectors of bytesPerSector.
class ScanDisk {
public:
    explicit ScanDisk(const std::string& image, const std::string& options = "", const std::string& faults = "",
                      uint32_t bytesPerSector = 512);
    ~ScanDisk();
    CKDevice* Device() const { return m_device.get(); }

private:
    std::unique_ptr<CKDevice> m_device;
};

// A scanner over the disk with the events sink installed.
class ScanRun {
public:
    explicit ScanRun(CKDevice* device);
    ~ScanRun();
    CIScanner& Scanner() { return *m_scanner; }
    CKScanner& Engine() { return *m_scanner->GetEngine(); }
    kvtest::FakeEvents events;
    // SetParameters (first, count 0: the whole device) and Run.
    uint8_t Run(uint8_t mode, int64_t first = 0, int64_t count = 0, bool unallocatedOnly = false,
                uint8_t fsMask = 0x1E);
    // What the scan found, in found-list order.
    std::vector<sVolume> Found();

private:
    std::unique_ptr<kvtest::ScopedKernelEvents> m_scope;
    std::unique_ptr<CIScanner> m_scanner;
};

// The paths of a recursive ntfsls listing ("/Docs:" then its names), "."
// and ".." left out: "Docs/Deep/deep.bin".
std::set<std::string> NtfslsPaths(const std::string& text);

// Whether every volume of want is in have.
bool Contains(const std::vector<sVolume>& have, const std::vector<sVolume>& want, std::string* missing);

} // namespace scantest
