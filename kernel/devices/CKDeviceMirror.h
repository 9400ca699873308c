#pragma once
// CKDeviceMirror: RAID 1. Every member holds the whole array; a read takes
// the first member that answers, sector by sector when none answers the
// whole request.
#include "kernel/devices/CKDeviceArray.h"

class CKDeviceMirror : public CKDeviceArray {
public:
    CKDeviceMirror(const sDeviceInformation& info, const tVECTOR<CKDevice*>& devices, const tVECTOR<int64_t>& offsets,
                   bool detectFileSystems);
    CKDeviceMirror(uint8_t fileSystem, const sDeviceInformation& info, const tVECTOR<CKPartition*>& partitions);

    uint8_t GetRaidType() override { return 4; }
    uint16_t ReadSectors(int64_t lba, uint8_t count, void* buffer) override;

private:
    // The request from the first member that reads it; else the last error.
    uint16_t ReadAnyMember(int64_t lba, uint8_t count, void* buffer);
};
