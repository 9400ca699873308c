#pragma once
// Room for whole sectors of a device's own size, zeroed. Every buffer a
// sector is read into is one of these (or a vector sized the same way): a
// fixed 512-byte array takes a 4096-byte sector's read past its end.
//
// It converts to a byte pointer so that table code reads it as it read an
// array; sizeof does not give its size, Bytes() does.
#include <cstddef>
#include <cstdint>
#include <vector>

// The sector sizes the kernel reads and writes: 512, 1024, 2048 (CD/DVD
// and disks) and 4096 bytes. A device of any other size is refused.
inline bool IsSectorSizeTaken(uint32_t bytesPerSector)
{
    return bytesPerSector == 512 || bytesPerSector == 1024 || bytesPerSector == 2048 || bytesPerSector == 4096;
}

class SectorBuffer {
public:
    // A sector size of 0 is taken as 512, and the buffer never holds less
    // than 512 bytes: the structures that lie in a sector (boot sectors,
    // tables) are read from the first 512 bytes whatever the sector size.
    explicit SectorBuffer(uint32_t bytesPerSector, uint32_t count = 1)
        : m_bytes(static_cast<size_t>(Room(bytesPerSector)) * (count != 0 ? count : 1), 0)
    {
    }

    uint8_t* data() { return m_bytes.data(); }
    const uint8_t* data() const { return m_bytes.data(); }
    size_t Bytes() const { return m_bytes.size(); }
    operator uint8_t*() { return m_bytes.data(); }

private:
    static uint32_t Room(uint32_t bytesPerSector) { return bytesPerSector < 512 ? 512 : bytesPerSector; }

    std::vector<uint8_t> m_bytes;
};
