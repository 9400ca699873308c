#pragma once
// CKDeviceStripe: RAID 0. The array's sectors go round the members in units
// of a fixed number of sectors.
#include "kernel/devices/CKDeviceArray.h"

class CKDeviceStripe : public CKDeviceArray {
public:
    // Over member devices (each at its offset); reads the partition table.
    CKDeviceStripe(const sDeviceInformation& info, uint32_t unit, const tVECTOR<CKDevice*>& devices,
                   const tVECTOR<int64_t>& offsets, bool detectFileSystems);
    // Over member partitions: one record over the whole array with the
    // volume's file system.
    CKDeviceStripe(uint8_t fileSystem, const sDeviceInformation& info, uint32_t unit,
                   const tVECTOR<CKPartition*>& partitions);

    uint8_t GetRaidType() override { return 3; }
    uint16_t ReadSectors(int64_t lba, uint8_t count, void* buffer) override;
    uint32_t GetStripeSize() override { return m_unit; }

private:
    uint32_t m_unit;
};
