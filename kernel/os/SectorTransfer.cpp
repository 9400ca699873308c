/*
 * Moves sectors between a buffer and a device or volume at explicit byte offsets. RawSectorIo and
 * RawHandleRead check their arguments and share one positioned transfer; TransferSectors builds on
 * RawSectorIo, trying the whole run first and then single sectors, for a number of rounds. The
 * retry setting and the clock are the only state kept here, both atomic, so they can be changed
 * while transfers run on other threads.
 */
#include "kernel/os/SectorTransfer.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/base/SectorBuffer.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/DeviceApi.h"
#include "kernel/os/LastError.h"
#include "kernel/base/LocalClock.h"

#include <atomic>
#include <cstring>

namespace {

constexpr uint32_t kSecondsPerRound = 5;

std::atomic<uint8_t> g_retrySetting{2};
std::atomic<TransferClockFunction> g_clock{nullptr};

uint32_t Now()
{
    const TransferClockFunction clock = g_clock.load();
    return clock ? clock() : GetLocalUnixTime();
}

// One positioned transfer of bytes at offset through h.
uint16_t HandleTransfer(uint32_t direction, HANDLE h, uint64_t offset, uint32_t bytes, void* buffer)
{
    // The byte offset is split over two 32-bit fields: sector 8388608 of 512 bytes starts at
    // 4294967296, which gives Offset 0 and OffsetHigh 1.
    const sDeviceApi api = DeviceApi();
    OVERLAPPED at;
    std::memset(&at, 0, sizeof at);
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD done = 0;
    const BOOL ok = direction ? api.WriteFile(h, buffer, bytes, &done, &at) : api.ReadFile(h, buffer, bytes, &done, &at);
    if (!ok)
        return GetFailure16();
    // The system can report success for fewer bytes than asked, for example at the end of a
    // device; that counts as a failure here.
    return done < bytes ? kGeneralFailure : 0;
}

} // namespace

bool IsTransferSectorSize(uint32_t bytesPerSector) { return IsSectorSizeTaken(bytesPerSector); }

uint8_t GetRetrySetting() { return g_retrySetting.load(); }

void SetRetrySetting(uint8_t rounds) { g_retrySetting.store(rounds); }

void SetTransferClock(TransferClockFunction clock) { g_clock.store(clock); }

uint16_t RawSectorIo(uint32_t direction, uint8_t id, uint64_t lba, uint8_t count, void* buffer, uint32_t bufferBytes,
                     uint32_t bytesPerSector, uint32_t /*lbaMode*/, uint32_t /*heads*/, uint32_t /*sectorsPerTrack*/,
                     uint32_t volumeRecord)
{
    // Size 0 is tested before the general size check so that it gets its own error code.
    if (bytesPerSector == 0)
        return kNotReady;
    if (!IsTransferSectorSize(bytesPerSector))
        return kInsufficientBuffer;
    const uint64_t bytes = static_cast<uint64_t>(count) * bytesPerSector;
    if (!buffer || bytes > bufferBytes)
        return kInsufficientBuffer;
    if (!Platform().IsWindowsNT())
        return kGeneralFailure;
    // Dividing the limit instead of multiplying the sector number keeps the test itself from
    // overflowing.
    if (lba > static_cast<uint64_t>(INT64_MAX) / bytesPerSector || bytes > 0xFFFFFFFFu)
        return kGeneralFailure;
    // The same id means different things in the two tables, so volumeRecord must match the kind of
    // id passed.
    HANDLE h = volumeRecord ? Platform().GetVolumeHandle(id) : Platform().GetDeviceHandle(id);
    return HandleTransfer(direction, h, lba * bytesPerSector, static_cast<uint32_t>(bytes), buffer);
}

uint16_t RawHandleRead(HANDLE h, uint64_t lba, uint32_t count, void* buffer, uint32_t bytesPerSector)
{
    if (!IsTransferSectorSize(bytesPerSector) || !buffer)
        return kInsufficientBuffer;
    const uint64_t bytes = static_cast<uint64_t>(count) * bytesPerSector;
    // The count is 32 bits wide here, so the length can outgrow the system's 32-bit byte count:
    // 8388608 sectors of 512 bytes are one byte too many.
    if (count == 0 || bytes > 0xFFFFFFFFu || lba > static_cast<uint64_t>(INT64_MAX) / bytesPerSector)
        return kGeneralFailure;
    return HandleTransfer(0, h, lba * bytesPerSector, static_cast<uint32_t>(bytes), buffer);
}

uint16_t TransferSectors(uint32_t direction, uint8_t id, uint64_t lba, uint8_t count, void* buffer,
                         uint32_t bufferBytes, uint32_t bytesPerSector, uint32_t lbaMode, uint32_t heads,
                         uint32_t sectorsPerTrack, uint32_t volumeRecord)
{
    // Size 0 ends here too, so RawSectorIo's separate answer for it reaches only direct callers.
    if (!IsTransferSectorSize(bytesPerSector))
        return kInsufficientBuffer;
    const uint32_t sectorBytes = bytesPerSector;
    if (count == 0)
        return kGeneralFailure;
    if (!buffer || static_cast<uint64_t>(count) * sectorBytes > bufferBytes)
        return kInsufficientBuffer;
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    // A read that fails leaves zeros where no sector could be read. The
    // buffer is cleared only then: a whole read fills it.
    const auto clear = [&] {
        if (!direction)
            std::memset(bytes, 0, static_cast<size_t>(count) * sectorBytes);
    };
    // Sector numbers must stay byte offsets a system can take.
    if (lba > static_cast<uint64_t>(INT64_MAX) / sectorBytes - count) {
        // Nothing has been read yet, but a failed read still hands back zeros, not the buffer's
        // old content.
        clear();
        return kGeneralFailure;
    }

    // The setting is read once, so a change during the transfer does not affect it. With 2 rounds
    // a lasting failure runs whole, singles, whole, singles, and then returns.
    uint8_t rounds = GetRetrySetting();
    if (rounds == 0)
        rounds = 1;
    uint16_t lastError = 0;
    for (;;) {
        const uint16_t whole = RawSectorIo(direction, id, lba, count, bytes, bufferBytes, sectorBytes, lbaMode, heads,
                                           sectorsPerTrack, volumeRecord);
        if (whole == 0)
            return 0;
        // Done in each round, so sectors read singly in an earlier round are wiped and must be
        // read again.
        clear();
        // Piece by piece: every sector that can be transferred is.
        const uint32_t start = Now();
        // Reset per round, so that a round whose single sectors all succeed returns 0 whatever the
        // round before it met.
        lastError = 0;
        for (uint32_t i = 0; i < count; ++i) {
            // Each piece gets its own slot and a buffer size of one sector, so sector i of the run
            // lands at i * sectorBytes even when its neighbours fail.
            const uint16_t error = RawSectorIo(direction, id, lba + i, 1, bytes + i * sectorBytes, sectorBytes,
                                               sectorBytes, lbaMode, heads, sectorsPerTrack, volumeRecord);
            if (error == 0)
                continue;
            // The time limit is checked only after a failing sector, and in whole seconds: 5
            // elapsed goes on, 6 ends the transfer. The sectors after it are then not tried; on a
            // read they stay zero.
            lastError = error;
            // A clock set back does not end the round.
            if (static_cast<int32_t>(Now() - start) > static_cast<int32_t>(kSecondsPerRound))
                return error;
        }
        if (lastError == 0)
            return 0;
        if (--rounds == 0)
            return lastError;
    }
}
