#pragma once
// CNodeSuperScan: one low-level disk scan. It owns its scanner, keeps the
// scan record and has one detected-partition node per found partition.
// (Its result pages, filter and saving come with the scan-result files.)
//
// Found-partition nodes made elsewhere with the scanner (the partition
// view's tree adds them under the scanned device) borrow it: they are
// deleted before the scanner, when this node goes, and the views are told
// (a device refresh without a device: drop what names a node that is gone).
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
    // The scan node that owns the scanner, or null once it is gone.
    static CNodeSuperScan* OwnerOf(const Scanner* scanner);
    // A found-partition node outside this node's children that uses the
    // scanner (registered by the found-partition node itself).
    static void AddBorrower(const Scanner* scanner, uint64_t serial);
    static void RemoveBorrower(const Scanner* scanner, uint64_t serial);
    CNodeDevice* GetDeviceNode() const { return m_device; }

private:
    Scanner* m_scanner = nullptr;
    CNodeDevice* m_device = nullptr;
};
