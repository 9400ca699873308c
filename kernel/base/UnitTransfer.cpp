/*
 * Moves one unit between a caller's vector and a mover, repeating until it succeeds or the user's
 * answer ends the loop.
 */
#include "kernel/base/UnitTransfer.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/ErrorCodes.h"

namespace {


} // namespace

bool HoldsUnit(const tVECTOR<uint8_t>& buffer, uint32_t unitBytes)
{
    uint32_t inBlock = 0;
    return unitBytes != 0 && buffer.IsSingleBlock(&inBlock) && inBlock >= unitBytes;
}

uint16_t TransferUnit(bool read, bool sector, int64_t number, uint32_t unitBytes, tVECTOR<uint8_t>& buffer,
                      UnitMover& mover)
{
    if (read && unitBytes != 0)
        buffer.SetSize(unitBytes);
    for (;;) {
        // The buffer is tested on each pass, and a refusal goes to the user like a device error,
        // without Move being called.
        const uint16_t code = HoldsUnit(buffer, unitBytes) ? mover.Move(buffer.GetBlock(0)) : kInsufficientBuffer;
        if (code == 0)
            return 0;
        uint16_t result = code;
        if (!GetKernelProgress().AskIoError(result, code, read, sector, number, mover.Name()))
            return result;
    }
}

bool PatternOf(tVECTOR<uint8_t>& pattern, uint16_t& length, const uint8_t*& bytes)
{
    uint32_t n = 0;
    // The length is returned in 16 bits, so 65535 bytes is the limit; on false neither output is
    // set.
    if (!pattern.IsSingleBlock(&n) || n > 0xFFFF)
        return false;
    length = static_cast<uint16_t>(n);
    bytes = pattern.GetBlock(0);
    return true;
}
