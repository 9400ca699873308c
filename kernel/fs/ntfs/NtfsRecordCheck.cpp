/*
 * Checks FILE and INDX records of an NTFS volume, and can repair a FILE record in memory.
 * CheckNtfsRecord passes the record to CheckFileRecord, which tests the header, puts the update
 * sequence back and then walks the attributes: strict mode stops at the first fault, the other
 * mode hands over to RepairAttributes. Faults gather in a flags word, while the returned mask
 * tells which attribute types were met. The lookups at the end find attributes by type and name,
 * and need a record whose fixups have already been applied, because a unit's last two bytes hold a
 * sequence number until then.
 */
#include "kernel/fs/ntfs/NtfsRecordCheck.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsAttributeWalk.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsNames.h"

#include <algorithm>
#include <cstring>

namespace ntfs {

namespace {

// Go by the return value alone: offset and count may already hold the record's raw fields when the
// answer is false.
bool UsaFits(const uint8_t* buffer, uint32_t size, uint16_t& offset, uint16_t& count)
{
    if (buffer == nullptr || size < kUsaUnit || size % kUsaUnit != 0)
        return false;
    offset = le::Load16(buffer + kRecUsaOffset);
    count = le::Load16(buffer + kRecUsaCount);
    // The array holds the sequence number and one saved word for each unit, so a record of two
    // units needs a count of 3. It must end before the last two bytes of the first unit, since
    // that word is itself swapped out.
    return offset != 0 && offset % 2 == 0 && count == size / kUsaUnit + 1 &&
           static_cast<uint32_t>(offset) + 2u * count <= kUsaUnit - 2;
}

} // namespace

// Compares the last word of each unit with the sequence number; a difference means the units were
// not all written together. It has to run before ApplyFixups, which overwrites those words. An
// array that does not fit also gives false.
bool IsUpdateSequenceIntact(const uint8_t* buffer, uint32_t size)
{
    uint16_t offset = 0;
    uint16_t count = 0;
    if (!UsaFits(buffer, size, offset, count))
        return false;
    const uint16_t usn = le::Load16(buffer + offset);
    for (uint32_t i = 0; i + 1 < count; ++i)
        if (le::Load16(buffer + (i + 1) * kUsaUnit - 2) != usn)
            return false;
    return true;
}

bool CheckUpdateSequence(const uint8_t* buffer, uint32_t size, const char* magic)
{
    return buffer != nullptr && size >= 4 && std::memcmp(buffer, magic, 4) == 0 &&
           IsUpdateSequenceIntact(buffer, size);
}

// Copies the saved words back over the unit ends without testing what stood there, so a torn
// record must be detected beforehand. A repeated call does no harm as long as the record was not
// edited in between, because the array itself stays unchanged. Nothing is written when the array
// does not fit.
void ApplyFixups(uint8_t* buffer, uint32_t size)
{
    uint16_t offset = 0;
    uint16_t count = 0;
    if (!UsaFits(buffer, size, offset, count))
        return;
    for (uint32_t i = 0; i + 1 < count; ++i)
        std::memcpy(buffer + (i + 1) * kUsaUnit - 2, buffer + offset + 2 + 2 * i, 2);
}

// The reverse of ApplyFixups, meant as the last step before a record is written out. A second call
// without ApplyFixups in between would save the stamped numbers as if they were data. Returns 0
// with the buffer untouched when the array does not fit.
uint16_t PrepareFixups(uint8_t* buffer, uint32_t size)
{
    uint16_t offset = 0;
    uint16_t count = 0;
    if (!UsaFits(buffer, size, offset, count))
        return 0;
    uint16_t usn = static_cast<uint16_t>(le::Load16(buffer + offset) + 1);
    // 0xFFFF wraps to 0, which is passed over, so 1 follows.
    if (usn == 0)
        usn = 1;
    le::Store16(buffer + offset, usn);
    for (uint32_t i = 0; i + 1 < count; ++i) {
        uint8_t* end = buffer + (i + 1) * kUsaUnit - 2;
        // The real word must be saved before the number is stored over it.
        std::memcpy(buffer + offset + 2 + 2 * i, end, 2);
        le::Store16(end, usn);
    }
    return count;
}

namespace {

// The usual length of an attribute of type, for a header whose length is
// broken.
uint32_t UsualLength(uint32_t type)
{
    // Each value is a multiple of 8, so the search in RepairAttributes can go on from it in steps
    // of 8 and stay aligned.
    switch (type) {
    case kStandardInformation: return 72;
    case kFileName: return 96;
    case kIndexRoot: return 56;
    case kIndexAllocation: return 64;
    default: return 24;
    }
}

// Attributes stand in ascending order of type and types are multiples of 16. Behind type 0x30 a
// word of 0x80 or the end marker is accepted, while 0x10 is not.
bool PlausibleNext(uint32_t word, uint32_t type)
{
    return word == kEndMarker || (word >= type && word < 0x1000 && word % 16 == 0);
}

// The repairing check (the header has been checked and its update
// sequence put back).
uint16_t RepairAttributes(uint8_t* record, uint32_t size, uint16_t& flags)
{
    uint16_t mask = 0;
    uint32_t count = 0;
    uint32_t offset = le::Load16(record + kRecFirstAttribute);
    uint32_t used = offset;
    // Starting from the lowest type makes the order test below refuse a type of 0.
    uint32_t previous = kStandardInformation;
    bool ended = false;
    while (offset < size) {
        if (size - offset < 4)
            break;
        const uint32_t type = le::Load32(record + offset);
        if (type == kEndMarker) {
            ended = true;
            // The end marker counts as eight bytes: its own four and the four behind it.
            used = offset + 8;
            break;
        }
        const uint32_t left = size - offset;
        // A type that is out of order or out of range ends the walk; nothing behind it is
        // repaired.
        if (type % 16 != 0 || type > 0x1000 || type < previous || left < kAttrResidentHeader)
            break;
        uint8_t* p = record + offset;
        uint32_t length = le::Load32(p + kAttrLength);
        // A length that reaches the end of the record is refused as well, because an end marker
        // still has to follow.
        if (length < kAttrResidentHeader || length >= left || length % 8 != 0) {
            flags |= kCheckAttribute;
            length = UsualLength(type);
            // When the usual length does not fit, the search starts near the end of the record.
            // With left = 64 it starts at 56, which keeps eight bytes for the marker.
            if (length >= left)
                length = left >= 8 + kAttrResidentHeader ? (left - 8) / 8 * 8 : kAttrResidentHeader;
            // Steps forward until the word there could open the next attribute. A kFileName
            // attribute is tried at 96, 104, 112 and so on.
            while (length + 4 <= left && length < left && !PlausibleNext(le::Load32(p + length), type))
                length += 8;
            // No next header was found, so the walk ends here and this attribute is not counted.
            if (length >= left)
                break;
            le::Store32(p + kAttrLength, length);
        }
        // A reference into the record: each assignment below changes the record at once.
        uint8_t& nonResident = p[kAttrNonResident];
        const uint32_t nameOffset0 = le::Load16(p + kAttrNameOffset);
        // These types are resident by definition, so the flag byte is wrong, not the type.
        if (nonResident != 0 && (type == kStandardInformation || type == kFileName || type == kIndexRoot)) {
            nonResident = 0;
            flags |= kCheckAttribute;
        } else if (nonResident > 1) {
            // Any value above 1 is meaningless, so the form is guessed. An index allocation is
            // non-resident by definition; for the rest, a name offset of 24, directly behind a
            // resident header, speaks for resident.
            nonResident = type == kIndexAllocation ? 1 : (nameOffset0 != 24 ? 1 : 0);
            flags |= kCheckAttribute;
        } else if (nonResident == 0 && type == kIndexAllocation) {
            nonResident = 1;
            flags |= kCheckAttribute;
        }
        // Without room for the longer header, the VCN and size fields read further down would lie
        // outside the attribute.
        if (nonResident != 0 && length < kAttrNonResidentHeader) {
            nonResident = 0;
            flags |= kCheckAttribute;
        }
        // Names.
        uint32_t nameOffset = le::Load16(p + kAttrNameOffset);
        uint32_t nameLength = p[kAttrNameLength];
        // This correction and the next one set no flag.
        if (nameOffset == 0)
            p[kAttrNameLength] = 0, nameLength = 0;
        if (nameLength == 0 && nameOffset > length)
            le::Store16(p + kAttrNameOffset, 0);
        if (nameLength != 0) {
            // The first offset a name may have depends on the header form. Compressed attributes
            // that start at VCN 0 have a longer header than other non-resident ones.
            const uint32_t lowest = nonResident == 0 ? kAttrResidentHeader
                                    : ((le::Load16(p + kAttrFlags) & kAttrCompressed) != 0 &&
                                       le::Load64(p + kAttrFirstVcn) == 0 && p[kAttrCompressionUnit] >= 1 &&
                                       p[kAttrCompressionUnit] <= 4 && length > 64)
                                          ? kAttrHeaderCopy
                                          : kAttrNonResidentHeader;
            if (nameOffset % 8 != 0 || nameOffset >= length || nameOffset < lowest) {
                nameOffset = lowest;
                le::Store16(p + kAttrNameOffset, static_cast<uint16_t>(lowest));
                const uint32_t valueOffset = le::Load16(p + kAttrValueOffset);
                const uint32_t valueLength = le::Load32(p + kAttrValueLength);
                // The name length is recovered from the gap before the value, but only if the
                // value, rounded up to 8, ends exactly at the attribute's end. With lowest 24,
                // value offset 32, value length 20 and length 56, (20 + 32 + 7) / 8 * 8 is 56, so
                // the name has (32 - 24) / 2 = 4 units. Otherwise the name is given up.
                nameLength = (nonResident == 0 && valueOffset > lowest &&
                              (valueLength + valueOffset + 7) / 8 * 8 == length)
                                 ? (valueOffset - lowest) / 2
                                 : 0;
                p[kAttrNameLength] = static_cast<uint8_t>(std::min<uint32_t>(nameLength, 255));
                flags |= kCheckAttribute;
            }
            // The number of whole UTF-16 units between the name's start and the attribute's end.
            const uint32_t room = std::min<uint32_t>(nameOffset < length ? (length - nameOffset) / 2 : 0, 254);
            if (room < p[kAttrNameLength]) {
                // "$I30" is the name of a directory index, so its length is known to be 4. Testing
                // for room > 4 first keeps these reads inside the attribute.
                const bool i30 = type == kIndexAllocation && room > 4 && le::Load16(p + nameOffset) == u'$' &&
                                 le::Load16(p + nameOffset + 2) == u'I' && le::Load16(p + nameOffset + 4) == u'3' &&
                                 le::Load16(p + nameOffset + 6) == u'0';
                p[kAttrNameLength] = static_cast<uint8_t>(i30 ? 4 : room);
                flags |= kCheckAttribute;
            }
        }
        if (nonResident == 0) {
            uint32_t valueOffset = le::Load16(p + kAttrValueOffset);
            // The offset must be put right first: the next test subtracts it from length, and an
            // offset beyond length would wrap around.
            if (valueOffset < kAttrResidentHeader || valueOffset > length) {
                valueOffset = kAttrResidentHeader;
                le::Store16(p + kAttrValueOffset, static_cast<uint16_t>(valueOffset));
                flags |= kCheckAttribute;
            }
            if (le::Load32(p + kAttrValueLength) > length - valueOffset) {
                le::Store32(p + kAttrValueLength, length - valueOffset);
                flags |= kCheckAttribute;
            }
        } else {
            int64_t firstVcn = static_cast<int64_t>(le::Load64(p + kAttrFirstVcn));
            int64_t lastVcn = static_cast<int64_t>(le::Load64(p + kAttrLastVcn));
            int64_t allocated = static_cast<int64_t>(le::Load64(p + kAttrAllocatedSize));
            int64_t dataSize = static_cast<int64_t>(le::Load64(p + kAttrDataSize));
            uint32_t pairs = le::Load16(p + kAttrPairsOffset);
            // A last VCN of -1 marks an attribute without clusters. Both -1 and 0 pass whatever
            // the first VCN is.
            const bool sound = allocated >= 0 && dataSize >= 0 && dataSize <= allocated && firstVcn >= 0 &&
                               lastVcn >= -1 && (lastVcn == -1 || lastVcn == 0 || lastVcn >= firstVcn) &&
                               pairs >= kAttrNonResidentHeader && pairs <= length;
            // One bad field brings all five through the corrections. Negative VCNs are dealt with
            // before the two are compared with each other.
            if (!sound) {
                flags |= kCheckAttribute;
                if (pairs < kAttrNonResidentHeader || pairs > length)
                    pairs = kAttrNonResidentHeader;
                if (firstVcn < 0)
                    firstVcn = 0;
                if (lastVcn < -1)
                    lastVcn = 0;
                if (lastVcn >= 0 && lastVcn < firstVcn)
                    firstVcn = 0;
                if (allocated < 0)
                    allocated = 0;
                // An allocated size above 0 wins over the data size: 4096 against 5000 gives 4096
                // for both. If it is 0, the data size is taken over instead, so 0 against 5000
                // gives 5000 for both.
                if (dataSize < 0 || dataSize > allocated) {
                    if (allocated <= 0)
                        allocated = dataSize > 0 ? dataSize : 0;
                    else
                        dataSize = allocated;
                    if (dataSize < 0)
                        dataSize = 0;
                }
                le::Store16(p + kAttrPairsOffset, static_cast<uint16_t>(pairs));
                le::Store64(p + kAttrFirstVcn, static_cast<uint64_t>(firstVcn));
                le::Store64(p + kAttrLastVcn, static_cast<uint64_t>(lastVcn));
                le::Store64(p + kAttrAllocatedSize, static_cast<uint64_t>(allocated));
                le::Store64(p + kAttrDataSize, static_cast<uint64_t>(dataSize));
            }
        }
        ++count;
        // Type 0x10 sets bit 0, 0x80 bit 7 and 0x100 bit 15, the last one the mask can hold.
        // Higher types are counted but leave no bit.
        if (type <= 0x100)
            mask = static_cast<uint16_t>(mask | (1u << (type / 16 - 1)));
        previous = type;
        offset += length;
        used = offset;
    }
    if (!ended)
        flags |= kCheckAttribute;
    // The field is only lowered here, to the end of what the walk accepted. After an early stop
    // the rest of the record no longer counts as in use.
    if (used < le::Load32(record + kRecBytesInUse)) {
        le::Store32(record + kRecBytesInUse, (used + 7) / 8 * 8);
        flags |= kCheckBytesInUse;
    }
    if (count == 0)
        flags |= kCheckNoAttribute;
    return mask;
}

} // namespace

// Expects the record as it was read from disk, with the sequence numbers still at the unit ends.
// Strict mode changes nothing but those words; the other mode also writes its corrections into the
// record. A second call on the same buffer would normally report kCheckTorn, because the numbers
// are gone by then.
uint16_t CheckFileRecord(uint8_t* record, uint32_t size, bool strict, uint16_t& flags)
{
    flags = 0;
    if (record == nullptr || size < kUsaUnit || size % kUsaUnit != 0) {
        flags = kCheckNotFile;
        return 0;
    }
    // NTFS puts "BAAD" on a record it found torn. The repairing mode still tries to use it,
    // whereas any other foreign signature ends both modes.
    if (std::memcmp(record, "BAAD", 4) == 0) {
        flags |= kCheckBaad;
        if (strict)
            return 0;
    } else if (std::memcmp(record, "FILE", 4) != 0) {
        flags |= kCheckNotFile;
        return 0;
    }
    if (le::Load32(record + kRecAllocated) != size) {
        flags |= kCheckAllocated | kCheckBytesInUse;
        if (strict)
            return 0;
        // The caller's size wins over the one in the record.
        le::Store32(record + kRecAllocated, size);
    }
    const uint32_t inUse0 = le::Load32(record + kRecBytesInUse);
    if (inUse0 < kRecHeaderBytes || inUse0 > size || inUse0 % 8 != 0) {
        flags |= kCheckBytesInUse;
        if (strict)
            return 0;
        // The whole record counts as in use for now; RepairAttributes lowers this once it knows
        // where the attributes end.
        le::Store32(record + kRecBytesInUse, size);
    }
    // Both modes carry on with a deleted record, but in strict mode this flag alone makes
    // CheckNtfsRecord refuse it.
    if ((le::Load16(record + kRecFlags) & kRecInUse) == 0)
        flags |= kCheckNotInUse;
    uint16_t usaOffset = 0;
    uint16_t usaCount = 0;
    if (!UsaFits(record, size, usaOffset, usaCount) || usaOffset < 42) {
        flags |= kCheckUsa;
        if (strict)
            return 0;
        usaCount = static_cast<uint16_t>(size / kUsaUnit + 1);
        usaOffset = le::Load16(record + kRecUsaOffset);
        // 42 and 48 are the usual starts of the array, behind the short and the long record
        // header. If the first attribute is at 48, the array must come before it: for two units,
        // 42 + 2 * 3 = 48.
        if (usaOffset < 42 || usaOffset > 48 || usaOffset % 2 != 0)
            usaOffset = le::Load16(record + kRecFirstAttribute) == 48 ? 42 : 48;
        le::Store16(record + kRecUsaOffset, usaOffset);
        le::Store16(record + kRecUsaCount, usaCount);
    }
    // This has to be tested before ApplyFixups overwrites the words it compares.
    if (!IsUpdateSequenceIntact(record, size))
        flags |= kCheckTorn;
    ApplyFixups(record, size);
    // The return comes after the fixups, so the unit ends have been replaced even in a record
    // refused as torn.
    if (strict && (flags & kCheckTorn) != 0)
        return 0;
    // The first multiple of 8 behind the array: an array at 48 with count 3 ends at 54, which
    // gives 56.
    const uint32_t lowest = (static_cast<uint32_t>(usaOffset) + 2u * usaCount + 7) / 8 * 8;
    const uint32_t first = le::Load16(record + kRecFirstAttribute);
    if (first < lowest || first % 8 != 0 || first > 511) {
        flags |= kCheckFirstAttribute;
        if (strict)
            return 0;
        le::Store16(record + kRecFirstAttribute, static_cast<uint16_t>(lowest));
    }
    if (!strict)
        return RepairAttributes(record, size, flags);

    // Strict: the first fault ends the walk.
    uint16_t mask = 0;
    uint32_t count = 0;
    uint32_t previousType = 0;
    AttributeWalk walk(record, size);
    while (walk.Next()) {
        const uint32_t type = walk.Type();
        const uint32_t offset = walk.Offset();
        const uint32_t length = walk.Length();
        // Equal types may follow each other, since a record can hold several attributes of one
        // type.
        if (type == 0 || type % 16 != 0 || type < previousType || type > 0x1000)
            break;
        const bool nonResident = record[offset + kAttrNonResident] != 0;
        if (nonResident && length < kAttrNonResidentHeader)
            break;
        const uint32_t nameLength = record[offset + kAttrNameLength];
        const uint32_t nameOffset = le::Load16(record + offset + kAttrNameOffset);
        if (nameLength != 0 && (nameOffset >= length || nameOffset + 2 * nameLength > length))
            break;
        if (!nonResident) {
            const uint32_t valueOffset = le::Load16(record + offset + kAttrValueOffset);
            const uint32_t valueLength = le::Load32(record + offset + kAttrValueLength);
            // The offset is compared with length first, so that the subtraction cannot wrap
            // around.
            if (valueOffset < kAttrResidentHeader || valueOffset > length || valueLength > length - valueOffset)
                break;
        } else {
            const int64_t firstVcn = static_cast<int64_t>(le::Load64(record + offset + kAttrFirstVcn));
            const int64_t lastVcn = static_cast<int64_t>(le::Load64(record + offset + kAttrLastVcn));
            const int64_t allocated = static_cast<int64_t>(le::Load64(record + offset + kAttrAllocatedSize));
            const int64_t dataSize = static_cast<int64_t>(le::Load64(record + offset + kAttrDataSize));
            const uint32_t pairs = le::Load16(record + offset + kAttrPairsOffset);
            if (firstVcn < 0 || lastVcn < -1 || (lastVcn > 0 && lastVcn < firstVcn) || allocated < 0 ||
                dataSize < 0 || dataSize > allocated || pairs < kLowestPairsOffset || pairs > length)
                break;
        }
        ++count;
        if (type <= 0x100)
            mask = static_cast<uint16_t>(mask | (1u << (type / 16 - 1)));
        previousType = type;
    }
    // This one test covers the breaks above, since a walk left early has not ended. The mask still
    // names the attributes that came before the fault.
    if (!walk.Ended())
        flags |= kCheckAttribute;
    if (count == 0)
        flags |= kCheckNoAttribute;
    return mask;
}

// Turns the findings into one result, 0 for a usable record and 13 otherwise; flags and typeMask
// are filled in either case.
uint16_t CheckNtfsRecord(uint8_t* record, uint32_t size, bool strict, uint16_t& flags, uint16_t& typeMask)
{
    typeMask = CheckFileRecord(record, size, strict, flags);
    bool usable;
    // Strict mode tolerates no flag at all. The other mode accepts what could be repaired, but not
    // a record whose first attribute offset had to be replaced.
    if (strict)
        usable = flags == 0 && typeMask != 0;
    else
        usable = typeMask != 0 && (flags & (kCheckNoAttribute | kCheckNotFile | kCheckFirstAttribute)) == 0;
    return usable ? 0 : 13;
}

// Walks the entries without changing the block. The fixups must have been applied before, or an
// entry lying across a unit end would be read with a sequence number in it.
bool IsValidIndexRecord(const uint8_t* block, uint32_t size, int64_t vcn)
{
    if (block == nullptr || size < 64 || std::memcmp(block, "INDX", 4) != 0)
        return false;
    // A block with a sound signature can still belong to another place in the index; its own VCN
    // reveals that.
    if (static_cast<int64_t>(le::Load64(block + kIndxVcn)) != vcn)
        return false;
    const uint32_t firstEntry = le::Load32(block + kIndxHeader + kIdxFirstEntry);
    const uint32_t inUse = le::Load32(block + kIndxHeader + kIdxBytesInUse);
    const uint32_t allocated = le::Load32(block + kIndxHeader + kIdxAllocated);
    // The offsets and sizes in the index header count from that header, not from the block's
    // start. The sum is taken in 64 bits so that a huge value cannot wrap around to size.
    if (static_cast<uint64_t>(allocated) + kIndxHeader != size || inUse > allocated || inUse % 8 != 0)
        return false;
    if (static_cast<uint64_t>(firstEntry) + 16 > inUse)
        return false;
    uint64_t offset = static_cast<uint64_t>(kIndxHeader) + firstEntry;
    const uint64_t end = static_cast<uint64_t>(kIndxHeader) + inUse;
    while (offset + 16 <= end) {
        const uint32_t length = le::Load16(block + offset + kIeLength);
        const uint16_t flags = le::Load16(block + offset + kIeFlags);
        // Sixteen bytes is the smallest entry. The lower bound also guarantees progress, since a
        // length of 0 would repeat the same entry forever.
        if (length < 16 || offset + length > end)
            return false;
        if ((flags & kIeLast) != 0)
            return true;
        offset += length;
    }
    // The entries ran out before one carried the last-entry flag.
    return false;
}

// Returns 0 for not found, which cannot be mistaken for an attribute because the record header
// stands there.
uint32_t FindAttributeOffset(const uint8_t* record, uint32_t size, uint32_t type, uint32_t start)
{
    AttributeWalk walk(record, size, start);
    while (walk.Next()) {
        // Types ascend, so a higher one means that the wanted type cannot follow.
        if (walk.Type() > type)
            return 0;
        if (walk.Type() == type)
            return walk.Offset();
    }
    return 0;
}

// The offset must be that of an attribute inside the record, as FindAttributeOffset returns it,
// because size - offset is unsigned. An empty or null name matches only an attribute without a
// name.
bool AttributeNameIs(const uint8_t* record, uint32_t size, uint32_t offset, const char16_t* name,
                     uint32_t nameLength)
{
    const uint32_t length = le::Load32(record + offset + kAttrLength);
    if (length > size - offset)
        return false;
    const uint32_t n = record[offset + kAttrNameLength];
    if (nameLength == 0 || name == nullptr)
        return n == 0;
    const uint32_t nameOffset = le::Load16(record + offset + kAttrNameOffset);
    if (n != nameLength || nameOffset >= length || nameOffset + 2 * n > length)
        return false;
    return NamesEqualNoCase(record + offset + nameOffset, name, n);
}

// Attributes of one type are told apart by name, such as the unnamed data of a file and its named
// streams. Each mismatch therefore restarts the search by type directly behind the attribute just
// tried.
uint32_t FindAttributeByName(const uint8_t* record, uint32_t size, uint32_t type, const char16_t* name,
                             uint32_t nameLength)
{
    uint32_t offset = FindAttributeOffset(record, size, type);
    while (offset != 0) {
        if (AttributeNameIs(record, size, offset, name, nameLength))
            return offset;
        const uint32_t next = offset + le::Load32(record + offset + kAttrLength);
        // The last eight bytes have room for an end marker at most, not for another attribute.
        if (next >= size - 8)
            return 0;
        offset = FindAttributeOffset(record, size, type, next);
    }
    return 0;
}

} // namespace ntfs
