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
#include "kernel/CKString.h"
#include "kernel/tVECTOR.h"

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

// Whether a vector can hand unitBytes bytes to the system from block 0.
bool HoldsUnit(const tVECTOR<uint8_t>& buffer, uint32_t unitBytes);
