#pragma once
// GUID partition table records: the on-disk layouts (byte arrays, read and
// written through le::) and their decoded forms.
#include <cstddef>
#include <cstdint>

namespace gpt {

constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kHeaderBytes = 92;
constexpr uint32_t kRevision = 0x00010000;
constexpr uint32_t kEntryBytes = 128;
constexpr uint32_t kMaxEntries = 128;
// The largest entry array the kernel reads or writes: 128 entries of 128 bytes.
constexpr uint32_t kEntryArrayBytes = kMaxEntries * kEntryBytes;
constexpr uint32_t kNameUnits = 36;
// "EFI PART"
constexpr uint8_t kSignature[8] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};

// The header at the start of its sector.
struct sHeaderLayout {
    uint8_t signature[8];
    uint8_t revision[4];
    uint8_t headerSize[4];
    uint8_t headerCrc[4];
    uint8_t reserved[4];
    uint8_t myLba[8];
    uint8_t alternateLba[8];
    uint8_t firstUsableLba[8];
    uint8_t lastUsableLba[8];
    uint8_t diskGuid[16];
    uint8_t entryArrayLba[8];
    uint8_t entryCount[4];
    uint8_t entrySize[4];
    uint8_t entryArrayCrc[4];
};
static_assert(sizeof(sHeaderLayout) == kHeaderBytes);
static_assert(offsetof(sHeaderLayout, headerCrc) == 16);
static_assert(offsetof(sHeaderLayout, myLba) == 24);
static_assert(offsetof(sHeaderLayout, firstUsableLba) == 40);
static_assert(offsetof(sHeaderLayout, diskGuid) == 56);
static_assert(offsetof(sHeaderLayout, entryArrayLba) == 72);
static_assert(offsetof(sHeaderLayout, entryCount) == 80);
static_assert(offsetof(sHeaderLayout, entryArrayCrc) == 88);

struct sEntryLayout {
    uint8_t typeGuid[16];
    uint8_t uniqueGuid[16];
    uint8_t firstLba[8];
    uint8_t lastLba[8]; // inclusive
    uint8_t attributes[8];
    uint8_t name[kNameUnits * 2]; // UTF-16LE
};
static_assert(sizeof(sEntryLayout) == kEntryBytes);
static_assert(offsetof(sEntryLayout, firstLba) == 32);
static_assert(offsetof(sEntryLayout, attributes) == 48);
static_assert(offsetof(sEntryLayout, name) == 56);

} // namespace gpt

// A decoded GPT header.
struct sGptHeader {
    bool signatureOk = false; // "EFI PART"
    uint32_t revision = 0;
    uint32_t headerSize = 0;
    uint32_t headerCrc = 0;
    uint32_t reserved = 0;
    uint64_t myLba = 0;
    uint64_t alternateLba = 0;
    uint64_t firstUsableLba = 0;
    uint64_t lastUsableLba = 0;
    uint8_t diskGuid[16] = {};
    uint64_t entryArrayLba = 0;
    uint32_t entryCount = 0;
    uint32_t entrySize = 0;
    uint32_t entryArrayCrc = 0;
};

// A decoded GPT entry.
struct sGptEntry {
    uint8_t typeGuid[16] = {};
    uint8_t uniqueGuid[16] = {};
    uint64_t firstLba = 0;
    uint64_t lastLba = 0;
    uint64_t attributes = 0;
    char16_t name[gpt::kNameUnits] = {}; // not necessarily terminated
};

// Reads the first 92 bytes of a header sector.
sGptHeader LoadGptHeader(const uint8_t* sector);
// Writes the header (signature included) into the first 92 bytes of sector,
// with the header CRC computed over them; the rest of the sector is left.
void StoreGptHeader(const sGptHeader& header, uint8_t* sector);
// The CRC the first 92 bytes of a header sector should carry.
uint32_t ComputeGptHeaderCrc(const uint8_t* sector);

sGptEntry LoadGptEntry(const uint8_t* entry);
void StoreGptEntry(const sGptEntry& entry, uint8_t* out);
// An entry whose type GUID begins with 8 zero bytes is unused.
bool IsGptEntryUnused(const uint8_t* entry);
