#pragma once
// CNodeSuperScan: one low-level disk scan. It owns its scanner, keeps the
// scan record and has one detected-partition node per found partition.
// (Its result pages, filter and saving come with the scan-result files.)
#include "nodes/Node.h"

#include <cstdint>

class Scanner;
class CNodeDevice;

// What a device scan is asked for: the fields of the device-scan options
// that the device node reads.
struct sScanDeviceOptions {
    uint8_t scanType = 0;
    uint8_t area = 0; // 1: unallocated areas only
    int64_t firstSector = 0;
    int64_t endSector = 0;
    uint8_t fileSystemMask = 0x1E;
    uint64_t signatureMask = 0;
    uint8_t ignoreErrors = 0;
};

class CNodeSuperScan : public CNode, public IScannable {
public:
    CNodeSuperScan(Scanner* scanner, CNodeDevice* device, CNode* parent);
    ~CNodeSuperScan() override;

    std::u16string GetColumnText(int32_t id) override;
    std::u16string GetDetails() override;
    // Builds the found-partition children from the scanner.
    void Populate(bool force) override;

    Scanner* GetScanner() const { return m_scanner; }
    CNodeDevice* GetDeviceNode() const { return m_device; }

private:
    Scanner* m_scanner = nullptr;
    CNodeDevice* m_device = nullptr;
};
