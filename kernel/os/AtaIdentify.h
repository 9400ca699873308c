#pragma once
// What a drive's 512 bytes of ATA IDENTIFY data and its S.M.A.R.T. data
// page say, read as untrusted bytes: any content gives values, never a
// read outside the block or an overflow.
#include "kernel/base/CKString.h"

#include <cstdint>

struct sAtaIdentifyInfo {
    CKString model;    // words 27-46
    CKString serial;   // words 10-19
    CKString firmware; // words 23-26
    uint64_t capacity = 0;   // bytes: sectors x sector size
    uint64_t sectors = 0;    // addressable logical sectors
    uint32_t sectorBytes = 512;
    uint8_t ataVersion = 255;
    CKString ataStandard;
    uint8_t smartSupport = 0;        // 1 enabled, 2 status failed, 3 disabled
    uint8_t offlineStatus = 0;       // page byte 362
    uint8_t selfTestStatus = 0;      // 363
    uint16_t offlineTime = 0;        // 364-365, seconds
    uint8_t offlineCapability = 0;   // 367
    uint16_t smartCapability = 0;    // 368-369
    uint8_t errorLogging = 0;        // 370
    uint8_t shortTestTime = 0;       // 372, minutes
    uint8_t extendedTestTime = 0;    // 373
    uint8_t conveyanceTestTime = 0;  // 374
};

constexpr uint32_t kAtaBlockBytes = 512;

// Texts, capacity, ATA version and standard of an IDENTIFY block.
//
// Capacity: none unless LBA is supported (word 49 bit 9); the larger of the
// 28-bit count (words 60-61) and, when word 83 announces the 48-bit feature
// set, the 48-bit count (words 100-103) -- a count above 48 bits is no
// real count and is not taken. The sector size is 512 unless word 106
// (bits 15-14 = 01) says logical sectors are longer (bit 12), then words
// 117-118 in words; a size below 512 bytes or above 32 bits, or one that
// would overflow the capacity, is not taken.
void ParseAtaIdentify(const uint8_t* block, sAtaIdentifyInfo& info);

// Whether word 87 announces its bits (15-14 = 01) and S.M.A.R.T. is off
// (word 85 bit 0 clear): 3; 1 otherwise. needsStatus: word 87 is not valid,
// so the drive must be asked.
uint8_t SmartSupportFromIdentify(const uint8_t* block, bool& needsStatus);

// The capability bytes of a S.M.A.R.T. data page.
void ParseSmartCapabilities(const uint8_t* page, sAtaIdentifyInfo& info);

// One attribute of a data page and its threshold page, by id: false when
// no slot holds it (or the id is 0).
struct sSmartAttribute {
    uint8_t value = 0;
    uint8_t worst = 0;
    uint8_t threshold = 0;
    bool advisory = false; // not pre-failure
    bool offline = false;  // not collected on-line
    uint8_t status = 0;    // 2 failing now, 1 failed in the past, 0 good
    uint64_t raw = 0;
};
// The first slot of the data page holding the id; -1 when none does (or
// the id is 0).
int32_t FindSmartSlot(const uint8_t* page, uint8_t id);
// The attribute of a slot (0-29) with the threshold of the same slot.
void ReadSmartSlot(const uint8_t* page, const uint8_t* thresholds, int32_t slot, sSmartAttribute& a);
// The ids of the used slots, in slot order.
uint32_t SmartAttributeIds(const uint8_t* page, uint8_t* ids);
constexpr uint32_t kSmartSlots = 30;
