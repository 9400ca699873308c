#pragma once
// CKEntryFAT: a file or folder of a FAT volume, placed by the folder sector
// and slot of its first 32-byte slot. Slot 255 marks a folder found by the
// lost-folder search; the lost-items folder itself uses sector 0xFFFFFFFF.
#include "kernel/volumes/CKEntry.h"

#include <cstdint>

class CKEntryFAT : public CKEntry {
public:
    static constexpr uint32_t kLostItemsSector = 0xFFFFFFFF;
    static constexpr uint8_t kLostItemsSlot = 15;
    static constexpr uint8_t kFoundSlot = 255;

    CKEntryFAT(CKDrive* drive, CKEntry* parent, uint32_t directorySector, uint8_t slot);

    // Folder sector x 16 + slot.
    uint64_t GetId() override;
    bool GetExtents(int32_t stream, tVECTOR<uint64_t>& firstClusters, tVECTOR<uint64_t>& clusterCounts) override;
    CKHandle* OpenHandle(int32_t stream) override;
    // The entry record, then the folder sector (4 bytes) and the slot (1).
    bool Load(CKFile& file) override;
    bool Save(CKFile& file) override;

    uint32_t GetDirectorySector() const { return m_sector; }
    uint8_t GetSlot() const { return m_slot; }
    bool IsLostItemsFolder() const { return m_sector == kLostItemsSector && m_slot == kLostItemsSlot; }

    // An empty entry for the table loader.
    static CKEntry* Make(CKDrive* drive);

private:
    uint32_t m_sector;
    uint8_t m_slot;
};
