#pragma once
// The single-unit transfer of the Device, Part and Drive facades: one
// sector or one cluster between a kernel object and block 0 of the
// caller's byte vector, with the user's answer after a failure.
//
// A read sizes the vector to the unit first. The transfer is refused with
// 122 -- and the device is not touched -- when the vector does not lie in
// one block, when it holds less than one unit (a write would read past the
// caller's bytes) or when the unit size is 0. A failure is put to the user
// (CKProgress::AskIoError with the number the caller passed and the
// facade's display name); Retry repeats the transfer. The result is the
// last code, 0 on success.
#include "kernel/base/CKString.h"
#include "kernel/base/tVECTOR.h"

#include <cstdint>

// The kernel call: moves one unit from or to data; a 16-bit result.
class UnitMover {
public:
    virtual uint16_t Move(uint8_t* data) = 0;
    // Only asked for after a failure.
    virtual CKString Name() = 0;

protected:
    ~UnitMover() = default;
};

uint16_t TransferUnit(bool read, bool sector, int64_t number, uint32_t unitBytes, tVECTOR<uint8_t>& buffer,
                      UnitMover& mover);

// The mover of a kernel object with ReadSectors / WriteSectors (device,
// partition or volume): count sectors from first, named by the object's
// display name.
template <class Kernel, class Sector>
class SectorMover final : public UnitMover {
public:
    SectorMover(Kernel* kernel, bool read, Sector first, uint8_t count)
        : m_kernel(kernel), m_read(read), m_first(first), m_count(count)
    {
    }
    uint16_t Move(uint8_t* data) override
    {
        return m_read ? m_kernel->ReadSectors(m_first, m_count, data) : m_kernel->WriteSectors(m_first, m_count, data);
    }
    CKString Name() override { return m_kernel->GetDisplayName(); }

private:
    Kernel* m_kernel;
    bool m_read;
    Sector m_first;
    uint8_t m_count;
};

// One sector of a kernel object, in the object's own sector size, read
// into or written from the buffer.
template <class Kernel, class Sector>
uint16_t TransferSector(Kernel* kernel, bool read, Sector sector, tVECTOR<uint8_t>& buffer)
{
    SectorMover<Kernel, Sector> mover(kernel, read, sector, 1);
    return TransferUnit(read, true, static_cast<int64_t>(sector), kernel->GetBytesPerSector(), buffer, mover);
}

// Whether a vector can hand unitBytes bytes to the system from block 0.
bool HoldsUnit(const tVECTOR<uint8_t>& buffer, uint32_t unitBytes);
// A search pattern's bytes: false when the vector does not lie in one block
// (or is longer than a pattern can be).
bool PatternOf(tVECTOR<uint8_t>& pattern, uint16_t& length, const uint8_t*& bytes);
