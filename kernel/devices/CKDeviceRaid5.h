#pragma once
// CKDeviceRaid5: striping with one parity unit per row, in one of the four
// layouts; one missing member is rebuilt by XOR of the others.
#include "kernel/devices/CKDeviceArray.h"

class CKDeviceRaid5 : public CKDeviceArray {
public:
    // layout: 5 left symmetric, 6 left asymmetric, 7 right symmetric, 8 right
    // asymmetric (anything else becomes 5). The unit must be a power of two
    // and there must be 3 members or more with at most one missing (the
    // creators refuse other shapes); otherwise every read fails with 0xFFFF
    // instead of reading the wrong sectors.
    CKDeviceRaid5(uint8_t layout, const sDeviceInformation& info, uint32_t unit, const tVECTOR<CKDevice*>& devices,
                  const tVECTOR<int64_t>& offsets, bool detectFileSystems);
    CKDeviceRaid5(uint8_t layout, uint8_t fileSystem, const sDeviceInformation& info, uint32_t unit,
                  const tVECTOR<CKPartition*>& partitions);

    uint8_t GetRaidType() override { return static_cast<uint8_t>(m_layout); }
    uint16_t ReadSectors(int64_t lba, uint8_t count, void* buffer) override;
    uint32_t GetStripeSize() override { return static_cast<uint32_t>(1) << m_shift; }
    // The missing member's index; -1 when every member is present.
    int32_t GetMissingMember() const { return m_missing; }

private:
    void SetUp(uint8_t layout, uint32_t unit);
    uint16_t ReadOne(int64_t lba, uint8_t* sector);

    int32_t m_layout = 5;
    int32_t m_members = 0;
    int32_t m_missing = -1;
    int32_t m_shift = 0;
    uint32_t m_mask = 0;
    bool m_usable = false;
};
