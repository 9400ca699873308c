#include "kernel/fs/ntfs/NtfsRecordCheck.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsNames.h"

#include <cstring>

namespace ntfs {

namespace {

bool UsaFits(const uint8_t* buffer, uint32_t size, uint16_t& offset, uint16_t& count)
{
    if (buffer == nullptr || size < kUsaUnit || size % kUsaUnit != 0)
        return false;
    offset = le::Load16(buffer + kRecUsaOffset);
    count = le::Load16(buffer + kRecUsaCount);
    return offset != 0 && offset % 2 == 0 && count == size / kUsaUnit + 1 &&
           static_cast<uint32_t>(offset) + 2u * count <= kUsaUnit - 2;
}

} // namespace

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

void ApplyFixups(uint8_t* buffer, uint32_t size)
{
    uint16_t offset = 0;
    uint16_t count = 0;
    if (!UsaFits(buffer, size, offset, count))
        return;
    for (uint32_t i = 0; i + 1 < count; ++i)
        std::memcpy(buffer + (i + 1) * kUsaUnit - 2, buffer + offset + 2 + 2 * i, 2);
}

uint16_t PrepareFixups(uint8_t* buffer, uint32_t size)
{
    uint16_t offset = 0;
    uint16_t count = 0;
    if (!UsaFits(buffer, size, offset, count))
        return 0;
    uint16_t usn = static_cast<uint16_t>(le::Load16(buffer + offset) + 1);
    if (usn == 0)
        usn = 1;
    le::Store16(buffer + offset, usn);
    for (uint32_t i = 0; i + 1 < count; ++i) {
        uint8_t* end = buffer + (i + 1) * kUsaUnit - 2;
        std::memcpy(buffer + offset + 2 + 2 * i, end, 2);
        le::Store16(end, usn);
    }
    return count;
}

uint16_t CheckFileRecord(uint8_t* record, uint32_t size, bool strict, uint16_t& flags)
{
    flags = 0;
    if (record == nullptr || size < kUsaUnit || size % kUsaUnit != 0) {
        flags = kCheckNotFile;
        return 0;
    }
    if (std::memcmp(record, "BAAD", 4) == 0)
        flags |= kCheckBaad;
    else if (std::memcmp(record, "FILE", 4) != 0) {
        flags |= kCheckNotFile;
        return 0;
    }
    if (le::Load32(record + kRecAllocated) != size) {
        flags |= kCheckAllocated | kCheckBytesInUse;
        if (strict)
            return 0;
        le::Store32(record + kRecAllocated, size);
    }
    if ((le::Load16(record + kRecFlags) & kRecInUse) == 0)
        flags |= kCheckNotInUse;
    uint16_t usaOffset = 0;
    uint16_t usaCount = 0;
    if (!UsaFits(record, size, usaOffset, usaCount) || usaOffset < 42) {
        flags |= kCheckUsa;
        if (strict)
            return 0;
        // Repair: the count a record of this size has, at the usual place
        // when the stored one cannot hold it.
        usaCount = static_cast<uint16_t>(size / kUsaUnit + 1);
        if (usaOffset < 42 || usaOffset % 2 != 0 || usaOffset + 2u * usaCount > kUsaUnit - 2)
            usaOffset = 48;
        le::Store16(record + kRecUsaOffset, usaOffset);
        le::Store16(record + kRecUsaCount, usaCount);
    }
    if (!IsUpdateSequenceIntact(record, size))
        flags |= kCheckTorn;
    ApplyFixups(record, size);
    if (strict && (flags & kCheckTorn) != 0)
        return 0;

    const uint32_t first = le::Load16(record + kRecFirstAttribute);
    if (first < static_cast<uint32_t>(usaOffset) + 2u * usaCount || first % 8 != 0 || first + 8 > size) {
        flags |= kCheckFirstAttribute;
        return 0;
    }
    uint32_t inUse = le::Load32(record + kRecBytesInUse);
    if (inUse < kRecHeaderBytes || inUse > size || inUse % 8 != 0) {
        flags |= kCheckBytesInUse;
        if (strict)
            return 0;
        inUse = size;
    }
    uint16_t mask = 0;
    uint32_t count = 0;
    uint32_t offset = first;
    bool ended = false;
    uint32_t previousType = 0;
    while (offset + 8 <= inUse) {
        const uint32_t type = le::Load32(record + offset);
        if (type == kEndMarker) {
            ended = true;
            break;
        }
        const uint32_t length = le::Load32(record + offset + kAttrLength);
        if (type == 0 || type % 16 != 0 || type < previousType || length < kAttrResidentHeader || length % 8 != 0 ||
            length > inUse - offset)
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
            if (valueOffset < kAttrResidentHeader || valueOffset > length)
                break;
            if (valueLength > length - valueOffset) {
                flags |= kCheckAttribute;
                if (strict)
                    break;
                le::Store32(record + offset + kAttrValueLength, length - valueOffset);
            }
        } else {
            const int64_t firstVcn = static_cast<int64_t>(le::Load64(record + offset + kAttrFirstVcn));
            const int64_t lastVcn = static_cast<int64_t>(le::Load64(record + offset + kAttrLastVcn));
            const int64_t allocated = static_cast<int64_t>(le::Load64(record + offset + kAttrAllocatedSize));
            const int64_t dataSize = static_cast<int64_t>(le::Load64(record + offset + kAttrDataSize));
            const uint32_t pairs = le::Load16(record + offset + kAttrPairsOffset);
            if (firstVcn < 0 || lastVcn < -1 || (lastVcn > 0 && lastVcn < firstVcn) || allocated < 0 ||
                dataSize < 0 || (firstVcn == 0 && dataSize > allocated) || pairs < kAttrNonResidentHeader ||
                pairs > length)
                break;
        }
        ++count;
        if (type <= 0x100)
            mask = static_cast<uint16_t>(mask | (1u << (type / 16 - 1)));
        previousType = type;
        offset += length;
    }
    if (!ended)
        flags |= kCheckAttribute;
    else if (offset + 8 < inUse) {
        flags |= kCheckBytesInUse;
        if (!strict)
            le::Store32(record + kRecBytesInUse, offset + 8);
    }
    if (count == 0)
        flags |= kCheckNoAttribute;
    return mask;
}

uint16_t CheckNtfsRecord(uint8_t* record, uint32_t size, bool strict, uint16_t& flags, uint16_t& typeMask)
{
    typeMask = CheckFileRecord(record, size, strict, flags);
    bool usable;
    if (strict)
        usable = (flags & static_cast<uint16_t>(~kCheckNotInUse)) == 0 && typeMask != 0;
    else
        usable = typeMask != 0 && (flags & (kCheckNoAttribute | kCheckNotFile | kCheckFirstAttribute)) == 0;
    return usable ? 0 : 13;
}

bool IsValidIndexRecord(const uint8_t* block, uint32_t size, int64_t vcn)
{
    if (block == nullptr || size < 64 || std::memcmp(block, "INDX", 4) != 0)
        return false;
    if (static_cast<int64_t>(le::Load64(block + kIndxVcn)) != vcn)
        return false;
    const uint32_t firstEntry = le::Load32(block + kIndxHeader + kIdxFirstEntry);
    const uint32_t inUse = le::Load32(block + kIndxHeader + kIdxBytesInUse);
    const uint32_t allocated = le::Load32(block + kIndxHeader + kIdxAllocated);
    if (static_cast<uint64_t>(allocated) + kIndxHeader != size || inUse > allocated || inUse % 8 != 0)
        return false;
    if (static_cast<uint64_t>(firstEntry) + 16 > inUse)
        return false;
    uint64_t offset = static_cast<uint64_t>(kIndxHeader) + firstEntry;
    const uint64_t end = static_cast<uint64_t>(kIndxHeader) + inUse;
    while (offset + 16 <= end) {
        const uint32_t length = le::Load16(block + offset + kIeLength);
        const uint16_t flags = le::Load16(block + offset + kIeFlags);
        if (length < 16 || offset + length > end)
            return false;
        if ((flags & kIeLast) != 0)
            return true;
        offset += length;
    }
    return false;
}

uint32_t FindAttributeOffset(const uint8_t* record, uint32_t size, uint32_t type, uint32_t start)
{
    if (record == nullptr || size < kRecHeaderBytes)
        return 0;
    uint32_t offset = start != 0 ? start : le::Load16(record + kRecFirstAttribute);
    while (offset >= kAttrResidentHeader && offset % 8 == 0 && offset + 8 < size) {
        const uint32_t t = le::Load32(record + offset);
        if (t == kEndMarker || t > type)
            return 0;
        const uint32_t length = le::Load32(record + offset + kAttrLength);
        if (length < kAttrResidentHeader || length > size - offset)
            return 0;
        if (t == type)
            return offset;
        offset += length;
    }
    return 0;
}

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

uint32_t FindAttributeByName(const uint8_t* record, uint32_t size, uint32_t type, const char16_t* name,
                             uint32_t nameLength)
{
    uint32_t offset = FindAttributeOffset(record, size, type);
    while (offset != 0) {
        if (AttributeNameIs(record, size, offset, name, nameLength))
            return offset;
        const uint32_t next = offset + le::Load32(record + offset + kAttrLength);
        if (next >= size - 8)
            return 0;
        offset = FindAttributeOffset(record, size, type, next);
    }
    return 0;
}

} // namespace ntfs
