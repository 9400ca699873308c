#pragma once
// The kernel's raw sector transfer: every multi-sector read and write of a
// device or lettered volume comes through TransferSectors, which adds zero
// filling, sector-by-sector retry rounds and a time limit on top of the one
// positioned transfer of RawSectorIo.
//
// Transfers use the offset of each call (positioned I/O), never a shared
// file position, so two threads using the same cached handle cannot land
// at each other's offsets.
#include "kernel/os/Win32Api.h"

#include <cstdint>

// direction: 0 read, non-zero write. With volumeRecord set, id is the index
// of a volume record instead of a device id. bufferBytes is the size of the
// caller's buffer: nothing is read or written beyond it. Sectors of 512,
// 1024, 2048 (CD/DVD) and 4096 bytes are transferred, everything counted in
// that size: any other size, or count x size beyond the buffer, answers 122
// without touching the device; count 0 answers 0xFFFF.
// A read first fills the count's sectors with zeros, so unreadable ones
// come back as zeros. On failure every round reads sector by sector, and
// the error of the last failing sector is returned after the rounds of the
// retry setting, or at once when a round's single sectors have taken more
// than 5 seconds. lbaMode, heads and sectorsPerTrack are kept for systems
// that address sectors by cylinder, head and sector; the NT family does not
// use them.
uint16_t TransferSectors(uint32_t direction, uint8_t id, uint64_t lba, uint8_t count, void* buffer,
                         uint32_t bufferBytes, uint32_t bytesPerSector, uint32_t lbaMode, uint32_t heads,
                         uint32_t sectorsPerTrack, uint32_t volumeRecord);

// One attempt, no zero filling, no retry: 0, the system's error code, 21
// for a sector size of 0, 122 for another size the transfer does not take
// or a buffer too small, 0xFFFF for a short
// transfer or an offset beyond 64 bits.
uint16_t RawSectorIo(uint32_t direction, uint8_t id, uint64_t lba, uint8_t count, void* buffer, uint32_t bufferBytes,
                     uint32_t bytesPerSector, uint32_t lbaMode, uint32_t heads, uint32_t sectorsPerTrack,
                     uint32_t volumeRecord);

// One positioned read of count sectors through a handle of the caller's
// own (CKPlatform::OpenReadHandle), as RawSectorIo: 0, the system's error
// code, 122 for a sector size it does not take, 0xFFFF for a short
// transfer, a count of 0 or an offset beyond 64 bits. Safe beside other
// threads' transfers on other handles.
uint16_t RawHandleRead(HANDLE h, uint64_t lba, uint32_t count, void* buffer, uint32_t bytesPerSector);

// 512, 1024, 2048 or 4096.
bool IsTransferSectorSize(uint32_t bytesPerSector);

// The retry setting: the number of rounds a failing transfer is tried
// (at least one is always made); 2 until the kernel root sets it.
uint8_t GetRetrySetting();
void SetRetrySetting(uint8_t rounds);

// The clock of the time limit, in seconds; tests put in a clock of their
// own. Null restores GetLocalUnixTime.
typedef uint32_t (*TransferClockFunction)();
void SetTransferClock(TransferClockFunction clock);
