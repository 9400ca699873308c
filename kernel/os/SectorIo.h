#pragma once
// What the partition-table readers and writers need of a device: whole
// sectors in and out, its size and a name for messages. A device answers it
// through an adapter; tests answer it from image files.
#include "kernel/base/CKString.h"

#include <cstdint>

class ISectorIo {
public:
    virtual ~ISectorIo() {}
    // count sectors at lba into or out of buffer (count x GetBytesPerSector
    // bytes); 0 or an error code.
    virtual uint16_t ReadSectors(int64_t lba, uint32_t count, void* buffer) = 0;
    virtual uint16_t WriteSectors(int64_t lba, uint32_t count, const void* buffer) = 0;
    virtual int64_t GetTotalSectors() const = 0;
    virtual uint32_t GetBytesPerSector() const = 0;
    // The device's system name, for messages.
    virtual CKString GetSystemName() const = 0;
};
