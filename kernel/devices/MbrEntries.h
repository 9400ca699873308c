#pragma once
// The four 16-byte entries of an MBR or EBR sector, as the editors change
// them: filled with their CHS values, removed, sorted.
#include <cstdint>

class CKDevice;

namespace mbr {

constexpr uint32_t kEntriesOffset = 446;
constexpr uint32_t kEntryBytes = 16;
// Table values are 32-bit: nothing may start or end beyond this sector.
constexpr int64_t kLimit = int64_t(1) << 32;

inline uint8_t* Entry(uint8_t* sector, int i) { return sector + kEntriesOffset + kEntryBytes * i; }
inline const uint8_t* Entry(const uint8_t* sector, int i) { return sector + kEntriesOffset + kEntryBytes * i; }

uint32_t EntryStart(const uint8_t* entry);
uint32_t EntrySize(const uint8_t* entry);
bool IsEntryEmpty(const uint8_t* entry);

// status, CHS of first and last (absolute LBAs, as the device converts
// them), type, and the two 32-bit fields as given.
void StoreEntry(const CKDevice& device, uint8_t* entry, uint8_t status, uint8_t type, int64_t first, int64_t last,
                uint32_t startField, uint32_t sizeField);
// Moves the entries after i up and empties the fourth.
void RemoveEntry(uint8_t* sector, int i);
// By start LBA, entries with start 0 last; entries are moved whole.
void SortEntries(uint8_t* sector);
// The first entry whose 16 bytes are all 0; -1 when none.
int FindEmptyEntry(const uint8_t* sector);

} // namespace mbr
