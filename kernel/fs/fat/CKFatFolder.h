#pragma once
// One folder of a FAT volume as the write interface sees it: its slots read
// into memory (FAT's rule allows 2 MiB, other tools write more), name
// lookup with long and 8.3 names, the place for new slots (the folder
// grown by whole clusters, deleted slots reused only where it cannot
// grow), and slot writes.
#include "kernel/base/CKString.h"
#include "kernel/fs/fat/FatLayout.h"

#include <cstdint>
#include <memory>
#include <vector>

class CKDriveFAT;
class CKHandleFAT;

struct sFatSlotMatch {
    uint64_t firstSlot = 0; // byte position of the first slot (long-name slots included)
    uint32_t slotCount = 0; // long-name slots and the short one
    uint64_t shortSlot = 0; // byte position of the short slot
    fat::sFatDirEntry entry{};
};

class CKFatFolder {
public:
    // fixedRoot: the root folder of FAT12/16; else the folder whose chain
    // starts at firstCluster (FAT32's root included).
    CKFatFolder(CKDriveFAT* drive, bool fixedRoot, uint32_t firstCluster);
    ~CKFatFolder();

    // Reads the folder's slots; 0 or the read error.
    uint16_t Load();
    bool IsFixedRoot() const { return m_fixedRoot; }
    uint32_t GetFirstCluster() const { return m_first; }

    // The live entry whose long or 8.3 name equals name without regard to
    // case, folded as the system's upper-case table does.
    bool Find(const CKString& name, sFatSlotMatch& match) const;
    // Whether a live entry already has these 11 short-name bytes.
    bool IsShortNameTaken(const uint8_t* name11) const;
    // Byte position of the first live volume-label slot before the end; false
    // when there is none.
    bool FindLabelSlot(uint64_t& position) const;
    // The place for count new slots of an entry whose data will take
    // dataClusters: behind the folder's last entry while the folder has
    // room there; else the folder grows by zeroed clusters while it can
    // (not the fixed root, not past FAT's 65,536 slots, with free clusters
    // left for the growth and the data); only else the first run of free
    // slots (deleted ones, and the unused end) long enough. Without one, a
    // fixed root or a folder at the limit gives 1, a full volume 112.
    uint16_t FindFreeSlots(uint32_t count, uint32_t dataClusters, uint64_t& position);
    // Writes count slots at position (read earlier with FindFreeSlots);
    // when they reach into the unused end and the slot after them is not
    // an end-of-folder slot it becomes one, so nothing left behind there
    // becomes visible.
    uint16_t WriteNewSlots(uint64_t position, const uint8_t* slots, uint32_t count);
    // Reads and writes slots in place.
    const uint8_t* SlotAt(uint64_t position) const;
    uint16_t WriteSlots(uint64_t position, const uint8_t* slots, uint32_t count);
    // Volume sector and byte offset in it of the slot at position.
    bool SlotLocation(uint64_t position, uint64_t& sector, uint32_t& offset) const;

private:
    // Byte position of the end-of-folder slot (the folder's size without one).
    uint64_t EndPosition() const;
    // A deleted slot, or one at or past the end-of-folder slot.
    bool IsFreeSlot(uint64_t position, uint64_t end) const;
    // The first run of count free slots that lies below FAT's limit.
    bool FindFreeRun(uint32_t count, uint64_t end, uint64_t& position) const;

    CKDriveFAT* m_drive;
    bool m_fixedRoot;
    uint32_t m_first;
    std::unique_ptr<CKHandleFAT> m_handle;
    std::vector<uint8_t> m_data;
};
