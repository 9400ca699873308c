#pragma once
// CKDeviceSpan: members joined one after another (a simple volume when
// there is one member).
#include "kernel/devices/CKDeviceArray.h"

class CKDeviceSpan : public CKDeviceArray {
public:
    // A member's length is the given one when above 0, else the member's own
    // (devices: from its offset to its end).
    CKDeviceSpan(const sDeviceInformation& info, const tVECTOR<CKDevice*>& devices, const tVECTOR<int64_t>& offsets,
                 const tVECTOR<int64_t>& lengths, bool detectFileSystems);
    CKDeviceSpan(uint8_t fileSystem, const sDeviceInformation& info, const tVECTOR<CKPartition*>& partitions,
                 const tVECTOR<int64_t>& lengths);

    uint8_t GetRaidType() override { return GetMemberCount() == 1 ? 1 : 2; }
    uint16_t ReadSectors(int64_t lba, uint8_t count, void* buffer) override;

private:
    void TakeLengths(const tVECTOR<int64_t>& lengths);

    tVECTOR<int64_t> m_lengths;
};
