/*
 * Recognises FAT starts, boot sector copies and volume labels in raw bytes the caller has already
 * read. CheckFatMarks alters the buffer it tests, while the other tests leave theirs as it was.
 * FindFatLabel applies IsFatLabelEntry slot by slot, and FindNtfsLabel repairs a private copy of
 * the record before it walks the attributes.
 */
#include "kernel/scan/partitions/FoundMarks.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsAttributeWalk.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"

#include <cstring>

// Eight bytes are needed for every code, since the FAT cases set or test bytes up to 7. The
// changes stay in the buffer even when the answer is false.
bool CheckFatMarks(uint8_t fileSystem, uint8_t* b, size_t length)
{
    if (length < 8)
        return false;
    switch (fileSystem) {
    case FsCode::Fat12:
        // Only the high half of the media byte counts: 0xF8 and 0xF0 both become 0xFF, while 0xE8
        // becomes 0xEF and fails. FAT12 entries 0 and 1 fill three bytes, so bytes 3 to 7 already
        // describe clusters and are not tested.
        b[0] |= 0x0F;
        b[3] = b[4] = b[5] = b[6] = b[7] = 0xFF;
        return b[0] == 0xFF && b[1] == 0xFF && b[2] == 0xFF;
    case FsCode::Fat16:
        // Entry 1's top two bits are the clean-shutdown and no-error flags:
        // a volume pulled out while mounted is still whole.
        b[0] |= 0x0F;
        b[3] |= 0xC0;
        b[4] = b[5] = b[6] = b[7] = 0xFF;
        return b[0] == 0xFF && b[1] == 0xFF && b[2] == 0xFF && b[3] == 0xFF;
    case FsCode::Fat32:
        b[0] |= 0x0F;
        b[3] |= 0xF0;
        b[7] |= 0xFC; // the free nibble, then the clean-shutdown and no-error flags
        for (int i = 0; i < 8; ++i)
            if (b[i] != 0xFF)
                return false;
        return true;
    case FsCode::Ntfs:
        return std::memcmp(b, "FILE", 4) == 0;
    default:
        return false;
    }
}

bool IsSameBootSector(const uint8_t* a, const uint8_t* b)
{
    // No length is passed, so both buffers must hold at least 512 bytes. Bytes 90 to 509 may
    // differ.
    return std::memcmp(a, b, 90) == 0 && a[510] == b[510] && a[511] == b[511];
}

bool IsFatLabelEntry(const uint8_t* slot)
{
    if (le::Load32(slot + 28) != 0 || le::Load16(slot + 26) != 0 || le::Load16(slot + 20) != 0)
        return false;
    // Setting 0x20 makes the archive bit irrelevant: 0x08 and 0x28 both pass, while a long-name
    // slot (0x0F) becomes 0x2F and fails.
    if ((slot[11] | 0x20) != 0x28)
        return false;
    for (int i = 0; i < 11; ++i)
        if (slot[i] < 0x20 || slot[i] > 0x7F)
            return false;
    return true;
}

bool FindFatLabel(const uint8_t* buffer, size_t length, CKString& label)
{
    for (size_t at = 0; at + 32 <= length && at < 512; at += 32) {
        if (!IsFatLabelEntry(buffer + at))
            continue;
        // Twelve zeroed bytes for eleven copied ones leave the terminator in place.
        char name[12] = {};
        std::memcpy(name, buffer + at, 11);
        label = name;
        label.Trim();
        return true;
    }
    return false;
}

bool FindNtfsLabel(const uint8_t* buffer, size_t length, CKString& label)
{
    constexpr size_t kRecord = 1024;
    if (length < kRecord || std::memcmp(buffer, "FILE", 4) != 0)
        return false;
    uint8_t r[kRecord];
    std::memcpy(r, buffer, kRecord);
    // The check has to run before the repair, which overwrites the sector ends that the check
    // compares.
    if (!ntfs::IsUpdateSequenceIntact(r, kRecord))
        return false;
    ntfs::ApplyFixups(r, kRecord);
    ntfs::AttributeWalk walk(r, kRecord);
    while (walk.Next()) {
        const uint8_t* a = walk.Attribute();
        if (walk.Type() != ntfs::kVolumeName || a[ntfs::kAttrNonResident] != 0)
            continue;
        const uint32_t valueLength = le::Load32(a + ntfs::kAttrValueLength);
        const uint32_t valueOffset = le::Load16(a + ntfs::kAttrValueOffset);
        // The offset is tested before it is subtracted. In an attribute of 96 bytes, a value at 24
        // may be at most 72 bytes long.
        if (valueOffset > walk.Length() || valueLength > walk.Length() - valueOffset)
            return false;
        // An odd last byte is dropped. The cap of 32 units leaves the 33rd element of text as the
        // terminator.
        size_t units = valueLength / 2;
        if (units > 32)
            units = 32;
        char16_t text[33] = {};
        for (size_t u = 0; u < units; ++u)
            text[u] = static_cast<char16_t>(le::Load16(a + valueOffset + 2 * u));
        label = text;
        return true;
    }
    return false;
}
