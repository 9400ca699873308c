#pragma once
// A device seen through ISectorIo, for the partition-table readers and
// writers: transfers of any length are split into the device's transfers
// of at most 255 sectors.
#include "kernel/os/SectorIo.h"

class CKDevice;

class CKDeviceSectorIo : public ISectorIo {
public:
    explicit CKDeviceSectorIo(CKDevice& device) : m_device(device) {}

    uint16_t ReadSectors(int64_t lba, uint32_t count, void* buffer) override;
    uint16_t WriteSectors(int64_t lba, uint32_t count, const void* buffer) override;
    int64_t GetTotalSectors() const override;
    uint32_t GetBytesPerSector() const override;
    CKString GetSystemName() const override;

private:
    CKDevice& m_device;
};
