#pragma once
// The header of a saved device scan: the device-file header (with the scan
// mode in the magic's top four bits) and the scan's parameters and
// progress. Little-endian, packed.
#include "kernel/devices/DeviceFileHeader.h"

#include <cstdint>

struct sScanSessionHeader {
    sDeviceFileHeader device; // first date: start of the last run, second: its end
    uint8_t firstSector[8];
    uint8_t sectorCount[8];
    uint8_t currentSector[8];
    uint8_t resumeStage;
    uint8_t resultFlags;
    uint8_t elapsedSeconds[4];
    uint8_t signatureMask[8];
    uint8_t fileSystemMask;
    uint8_t ignoreReadErrors;
    uint8_t reserved[52];
};
static_assert(sizeof(sScanSessionHeader) == 256, "sScanSessionHeader is 256 bytes");

// What ReadSessionInfo tells of a saved scan.
struct sScanSessionInfo {
    CKString deviceText;
    uint8_t mode = 0;
    int32_t unallocatedOnly = 0;
    CKDateTime start;
    CKDateTime end;
    uint8_t fileSystemMask = 0;
    uint64_t signatureMask = 0;
    uint64_t firstSector = 0;
    uint64_t sectorCount = 0;
    uint64_t processed = 0; // current - first
};

namespace scansession {
// Top nibble: mode + 1, plus 8 for a scan of the free areas only.
uint32_t MakeMagic(uint8_t mode, bool unallocatedOnly);
// Only modes 0-2, with or without the flag: a nibble of 0, 4-8 or 12-15 is
// no session (8 would otherwise read as mode 7).
bool DecodeMagic(uint32_t magic, uint8_t& mode, bool& unallocatedOnly);
} // namespace scansession
