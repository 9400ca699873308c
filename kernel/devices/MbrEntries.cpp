/*
 * Edits the four table slots straight in the caller's sector buffer; nothing here reads or writes
 * the disk. Removal keeps the order of the remaining slots, while sorting orders them by their
 * start field and so pushes empty slots to the end.
 */
#include "kernel/devices/MbrEntries.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/devices/CKDevice.h"

#include <cstring>

namespace mbr {

uint32_t EntryStart(const uint8_t* entry) { return le::Load32(entry + 8); }

uint32_t EntrySize(const uint8_t* entry) { return le::Load32(entry + 12); }

bool IsEntryEmpty(const uint8_t* entry)
{
    for (uint32_t i = 0; i < kEntryBytes; ++i)
        if (entry[i] != 0)
            return false;
    return true;
}

void StoreEntry(const CKDevice& device, uint8_t* entry, uint8_t status, uint8_t type, int64_t first, int64_t last,
                uint32_t startField, uint32_t sizeField)
{
    uint8_t head = 0;
    uint16_t sectorCylinder = 0;
    entry[0] = status;
    // The CHS values come from absolute sectors, while startField is stored as given, so the two
    // may count from different origins.
    device.LbaToChs(first, head, sectorCylinder);
    entry[1] = head;
    le::Store16(entry + 2, sectorCylinder);
    entry[4] = type;
    device.LbaToChs(last, head, sectorCylinder);
    entry[5] = head;
    le::Store16(entry + 6, sectorCylinder);
    le::Store32(entry + 8, startField);
    le::Store32(entry + 12, sizeField);
}

void RemoveEntry(uint8_t* sector, int i)
{
    // Going upward copies each slot before it is overwritten: for i = 1, slot 2 moves to 1, then 3
    // to 2. For i = 3 only the clearing below runs.
    for (int k = i; k < 3; ++k)
        std::memcpy(Entry(sector, k), Entry(sector, k + 1), kEntryBytes);
    std::memset(Entry(sector, 3), 0, kEntryBytes);
}

void SortEntries(uint8_t* sector)
{
    // Selection sort: four entries, each moved whole.
    auto key = [&](int i) {
        const uint32_t start = EntryStart(Entry(sector, i));
        // kLimit is one more than the largest 32-bit start, so a zero start sorts behind even
        // 0xFFFFFFFF.
        return start == 0 ? kLimit : static_cast<int64_t>(start);
    };
    for (int i = 0; i < 3; ++i) {
        int best = i;
        for (int k = i + 1; k < 4; ++k)
            if (key(k) < key(best))
                best = k;
        if (best != i) {
            uint8_t swap[kEntryBytes];
            std::memcpy(swap, Entry(sector, i), kEntryBytes);
            std::memcpy(Entry(sector, i), Entry(sector, best), kEntryBytes);
            std::memcpy(Entry(sector, best), swap, kEntryBytes);
        }
    }
}

int FindEmptyEntry(const uint8_t* sector)
{
    for (int i = 0; i < 4; ++i)
        if (IsEntryEmpty(Entry(sector, i)))
            return i;
    return -1;
}

} // namespace mbr
