/*
 * Decodes ATA identify data and SMART pages already held in memory; no device is accessed here.
 * ParseAtaIdentify and ParseSmartCapabilities fill different fields of one info record from
 * different blocks. For attributes, FindSmartSlot turns an ID into a slot number, which
 * ReadSmartSlot applies to both the data page and the threshold page. Sizes aren't passed in, so
 * callers must supply blocks long enough for the offsets read.
 */
#include "kernel/os/AtaIdentify.h"

#include "kernel/base/AtaNames.h"
#include "kernel/base/LittleEndian.h"

#include <cstdint>

namespace {

constexpr uint32_t kSlotBytes = 12;

uint16_t Word(const uint8_t* block, uint32_t n) { return le::Load16(block + 2 * n); }

// Words first..first+count-1 as text: the high byte of each word comes
// first, zero bytes are left out, blanks trimmed.
CKString WordText(const uint8_t* block, uint32_t first, uint32_t count)
{
    char text[40];
    uint32_t n = 0;
    // Two bytes must still fit before a word is taken; the 20 words of the model fill the 40-byte
    // buffer exactly.
    for (uint32_t w = first; w < first + count && n + 2 <= sizeof(text); ++w) {
        const uint16_t word = Word(block, w);
        for (uint8_t c : {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word & 0xFF)})
            if (c != 0)
                text[n++] = static_cast<char>(c);
    }
    CKString result;
    result.AppendAnsiN(text, n);
    result.Trim();
    return result;
}

// The top two bits must be 01, which rules out words left at 0x0000 or 0xFFFF.
bool WordValid(uint16_t word) { return (word & 0xC000) == 0x4000; }

} // namespace

void ParseAtaIdentify(const uint8_t* block, sAtaIdentifyInfo& info)
{
    info.model = WordText(block, 27, 20);
    info.serial = WordText(block, 10, 10);
    info.firmware = WordText(block, 23, 4);

    info.sectors = 0;
    info.sectorBytes = 512;
    info.capacity = 0;
    // Without this bit the sector count and capacity stay 0.
    if (Word(block, 49) & 0x0200) {
        const uint64_t lba28 = static_cast<uint64_t>(Word(block, 61)) << 16 | Word(block, 60);
        uint64_t count = lba28;
        const uint16_t w83 = Word(block, 83);
        if (WordValid(w83) && (w83 & 0x0400)) {
            uint64_t lba48 = 0;
            // Word 103 is the most significant, so the loop runs downwards and shifts each lower
            // word in behind it.
            for (uint32_t w = 103; w >= 100; --w)
                lba48 = lba48 << 16 | Word(block, w);
            if (lba48 < (1ull << 48) && lba48 > count)
                count = lba48;
        }
        info.sectors = count;
        const uint16_t w106 = Word(block, 106);
        if (WordValid(w106) && (w106 & 0x1000)) {
            // The two words give the size in 16-bit units, hence the doubling: 2048 becomes 4096
            // bytes.
            const uint64_t bytes = (static_cast<uint64_t>(Word(block, 118)) << 16 | Word(block, 117)) * 2;
            // A size below a sector, or one whose capacity would overflow, is none.
            if (bytes >= 512 && (count == 0 || bytes <= static_cast<uint64_t>(INT64_MAX) / count))
                info.sectorBytes = static_cast<uint32_t>(bytes <= UINT32_MAX ? bytes : 512);
        }
        info.capacity = info.sectors * info.sectorBytes;
    }

    const uint16_t w80 = Word(block, 80);
    info.ataStandard = CKString();
    if (w80 == 0 || w80 == 0xFFFF) {
        info.ataVersion = 255;
        return;
    }
    uint8_t version = 0;
    const char16_t* text = GetAtaMinorVersionText(Word(block, 81), version);
    info.ataStandard = CKString(text);
    if (!info.ataStandard.IsEmpty()) {
        info.ataVersion = version;
        return;
    }
    // With no text for the minor version, the highest bit set from 15 down to 1 gives the version:
    // 0x01F0 gives 8. If just bit 0 is set, the version stays 1.
    info.ataVersion = 1;
    for (uint8_t bit = 15; bit >= 1; --bit)
        if (w80 & (1u << bit)) {
            info.ataVersion = bit;
            break;
        }
}

uint8_t SmartSupportFromIdentify(const uint8_t* block, bool& needsStatus)
{
    // The enabled bit in word 85 is believed only if word 87 is valid. Otherwise the result is 1
    // and needsStatus tells the caller that these words didn't settle it.
    const uint16_t w87 = Word(block, 87);
    needsStatus = !WordValid(w87);
    if (!needsStatus && (Word(block, 85) & 1) == 0)
        return 3;
    return 1;
}

void ParseSmartCapabilities(const uint8_t* page, sAtaIdentifyInfo& info)
{
    info.offlineStatus = page[362];
    info.selfTestStatus = page[363];
    info.offlineTime = le::Load16(page + 364);
    info.offlineCapability = page[367];
    info.smartCapability = le::Load16(page + 368);
    info.errorLogging = page[370];
    info.shortTestTime = page[372];
    info.extendedTestTime = page[373];
    info.conveyanceTestTime = page[374];
}

uint32_t SmartAttributeIds(const uint8_t* page, uint8_t* ids)
{
    // Slots with ID 0 are skipped, so the IDs come out packed in slot order and their index isn't
    // a slot number. The caller's array needs room for kSmartSlots entries.
    uint32_t n = 0;
    for (uint32_t i = 0; i < kSmartSlots; ++i)
        if (const uint8_t id = page[2 + i * kSlotBytes])
            ids[n++] = id;
    return n;
}

int32_t FindSmartSlot(const uint8_t* page, uint8_t id)
{
    // ID 0 marks an unused slot, so searching for it would find an empty one.
    if (id == 0)
        return -1;
    for (uint32_t i = 0; i < kSmartSlots; ++i)
        if (page[2 + i * kSlotBytes] == id)
            return static_cast<int32_t>(i);
    return -1;
}

void ReadSmartSlot(const uint8_t* page, const uint8_t* thresholds, int32_t slot, sSmartAttribute& a)
{
    // The slot must be a valid index: the -1 of FindSmartSlot has to be handled before this call.
    const uint8_t* e = page + 2 + static_cast<uint32_t>(slot) * kSlotBytes;
    const uint8_t id = e[0];
    const uint16_t flags = le::Load16(e + 1);
    a.value = e[3];
    a.worst = e[4];
    // The threshold is taken from the same slot position; the ID stored in the threshold page
    // isn't compared.
    a.threshold = thresholds[2 + static_cast<uint32_t>(slot) * kSlotBytes + 1];
    a.advisory = (flags & 1) == 0;
    a.offline = (flags & 2) == 0;
    // Status 2 means the current value is at or below the threshold, 1 that just the worst value
    // was: value 100, worst 40 and threshold 50 give 1.
    a.status = a.value <= a.threshold ? 2 : a.worst <= a.threshold ? 1 : 0;
    uint64_t raw = 0;
    // Six bytes, least significant first, so the loop starts with the last one.
    for (int i = 5; i >= 0; --i)
        raw = raw << 8 | e[5 + i];
    if (id == 3)
        raw &= 0xFFFF;
    // The low 16 bits are kept, and a reading above 100 is taken as tenths: 385 becomes 38.
    if (id == 194) {
        raw &= 0xFFFF;
        if (raw > 100)
            raw /= 10;
    }
    a.raw = raw;
}
