// The FAT volume: the label, in the root folder and the boot sector.
#include "kernel/fs/fat/CKDriveFAT.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/os/VolumeHelpers.h"
#include "kernel/fs/fat/CKFatFolder.h"
#include "kernel/fs/fat/FatNames.h"

#include <cstring>

namespace {

// Byte offsets of the 11-byte label field. FAT32 puts 28 more bytes of its own fields ahead of it,
// hence 43 + 28 = 71.
constexpr uint32_t kFat12LabelOffset = 43;
constexpr uint32_t kFat32LabelOffset = 71;

} // namespace

// Changes the existing label slot in place, or builds a new one when the root has none. label11
// must hold 11 bytes padded with spaces; it is not read when remove is set, and removing a label
// that does not exist succeeds.
uint16_t CKDriveFAT::WriteRootLabel(const uint8_t* label11, bool remove)
{
    const bool fixedRoot = m_geometry.code != FsCode::Fat32;
    // The root of FAT12/16 is a fixed area without a cluster chain, so it gets start cluster 0;
    // FAT32's root is a chain like any folder's.
    CKFatFolder root(this, fixedRoot, fixedRoot ? 0 : m_geometry.rootCluster);
    uint16_t error = root.Load();
    if (error != 0)
        return error;
    uint64_t position = 0;
    if (root.FindLabelSlot(position)) {
        uint8_t slot[fat::kSlotBytes];
        // Working on a copy of the whole slot keeps its attributes and times: only the name, or
        // its first byte, changes.
        std::memcpy(slot, root.SlotAt(position), sizeof(slot));
        if (remove)
            slot[0] = fat::kSlotDeleted;
        else
            std::memcpy(slot, label11, 11);
        return root.WriteSlots(position, slot, 1);
    }
    if (remove)
        return 0;
    error = root.FindFreeSlots(1, 0, position);
    if (error != 0) // a root without room refuses the slot; for a label the disk is full
        return error == kInvalidFunction ? kDiskFull : error;
    fat::sFatDirEntry e;
    std::memset(&e, 0, sizeof(e));
    std::memcpy(e.name, label11, 11);
    e.attributes = fat::kAttrVolumeLabel;
    CKDateTime now;
    now.SetNow();
    fat::StoreDosDateTime(e.modifiedDate, e.modifiedTime, now.ToDosDateTime());
    return root.WriteNewSlots(position, reinterpret_cast<const uint8_t*>(&e), 1);
}

// Patches sector 0 and then, on FAT32 with a backup, the copy. An error on one does not stop the
// other; the last error is returned.
uint16_t CKDriveFAT::WriteBootSectorLabel(const uint8_t* label11)
{
    const bool fat32 = m_geometry.code == FsCode::Fat32;
    const uint32_t offset = fat32 ? kFat32LabelOffset : kFat12LabelOffset;
    const int64_t copy = fat32 ? GetBootCopySector() : -1;
    uint16_t result = 0;
    for (const bool primary : {true, false}) {
        if (!primary && copy <= 0)
            break;
        const uint64_t sector = primary ? 0 : static_cast<uint64_t>(copy);
        uint8_t buffer[fat::kSectorBytes];
        // A boot sector held in memory (not yet written) gets the label too
        // and stays in memory.
        if (HasBootSectorOverride(primary) && ReadSectors(sector, 1, buffer) == 0) {
            std::memcpy(buffer + offset, label11, 11);
            SetBootSectorOverride(primary, buffer);
        }
        // Read again from the disk itself: the buffer may hold the sector kept in memory, and
        // writing that would put its other fields on the disk too.
        uint16_t error = ReadSectorsDirect(sector, 1, buffer);
        if (error == 0) {
            std::memcpy(buffer + offset, label11, 11);
            // Our own write of a label: what the check before a write
            // found stays true.
            ++m_ownWrites;
            error = TransferDirect(true, sector, 1, buffer);
            --m_ownWrites;
        }
        if (error != 0)
            result = error;
    }
    return result;
}

// A volume the system knows by letter or number is labelled through the system, with the caller's
// text unchanged. Otherwise the driver writes the slot and boot sectors itself, from the shortened
// upper-case copy.
bool CKDriveFAT::SetLabel(const CKString& text)
{
    if (m_writeDepth == 0)
        return false;
    CKString label(text);
    if (label.GetLength() > 11)
        label.Resize(11, 0);
    label.MakeUpper();
    bool ok = false;
    if (m_letter < 26 || m_osVolume >= 0) {
        ok = m_letter < 26 ? SetOsVolumeLabel(m_letter, false, text)
                           : SetOsVolumeLabel(static_cast<uint32_t>(m_osVolume), true, text);
    } else {
        if (WriteRefusal() != 0)
            return false;
        uint8_t bytes[11];
        // Short labels are padded with spaces: "Data" is stored as "DATA" and seven spaces.
        std::memset(bytes, ' ', sizeof(bytes));
        for (uint32_t i = 0; i < label.GetLength(); ++i) {
            const char16_t c = label[i];
            // A character that is not allowed ends the call before anything is written.
            if (c != u' ' && !fat::IsShortNameChar(c))
                return false;
            bytes[i] = static_cast<uint8_t>(c);
        }
        // No label at all: the root's label slot goes, the boot sector
        // says "NO NAME".
        CKString trimmed(label);
        trimmed.Trim();
        const bool remove = trimmed.IsEmpty();
        // The boot sectors are touched only once the root folder's slot has been written.
        ok = WriteRootLabel(bytes, remove) == 0 &&
             WriteBootSectorLabel(remove ? reinterpret_cast<const uint8_t*>("NO NAME    ") : bytes) == 0;
        FlushFat();
    }
    if (ok) {
        // Cut so that the terminating zero still fits.
        const uint32_t n = text.GetLength() < sBootSectorInfo::kLabelUnits - 1 ? text.GetLength()
                                                                             : sBootSectorInfo::kLabelUnits - 1;
        std::memcpy(m_info.label, text.c_str(), n * sizeof(char16_t));
        m_info.label[n] = 0;
    }
    return ok;
}
