#pragma once
// One folder of a FAT volume as the write interface sees it: its slots read
// into memory (FAT's rule allows 2 MiB, other tools write more), name
// lookup with long and 8.3 names, the place for new slots (growing the
// folder by whole clusters where it is full), and slot writes.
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
    // The place for count new slots: where the folder's slots end (deleted
    // slots are kept for recovery, never reused). A full fixed root, or a
    // folder that would pass 2 MiB, gives 1; a folder that needs more room
    // grows by zeroed clusters (112 when none is free).
    uint16_t FindFreeSlots(uint32_t count, uint64_t& position);
    // Writes count slots at position (read earlier with FindFreeSlots);
    // when the slot after them is not an end-of-folder slot it becomes one,
    // so nothing left behind there becomes visible.
    uint16_t WriteNewSlots(uint64_t position, const uint8_t* slots, uint32_t count);
    // Reads and writes slots in place.
    const uint8_t* SlotAt(uint64_t position) const;
    uint16_t WriteSlots(uint64_t position, const uint8_t* slots, uint32_t count);
    // Volume sector and byte offset in it of the slot at position.
    bool SlotLocation(uint64_t position, uint64_t& sector, uint32_t& offset) const;

private:
    uint64_t EndPosition() const;

    CKDriveFAT* m_drive;
    bool m_fixedRoot;
    uint32_t m_first;
    std::unique_ptr<CKHandleFAT> m_handle;
    std::vector<uint8_t> m_data;
};
