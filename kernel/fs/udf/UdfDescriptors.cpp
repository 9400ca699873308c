/*
 * Checks descriptor tags and decodes the descriptors behind them from raw bytes. CheckTagAnywhere
 * does the common tests and CheckTag adds the location. ParseFileIdentifier runs that check
 * itself, while ParseFileEntry looks at the tag's identifier alone, so a caller that needs a
 * verified tag has to check it separately. ParseFileEntry may leave its output partly filled when
 * it returns false.
 */
#include "kernel/fs/udf/UdfDescriptors.h"

#include "kernel/base/LittleEndian.h"

#include <cstring>

namespace udf {

uint16_t DescriptorCrc(const uint8_t* bytes, size_t count)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < count; ++i) {
        // Each byte enters at the high end and is shifted out top bit first. From 0, the byte 0x01
        // gives 0x0100, reaches 0x8000 after seven shifts and ends as 0x1021.
        crc ^= static_cast<uint16_t>(bytes[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

uint16_t TagIdentifier(const uint8_t* tag) { return le::Load16(tag + offsetof(sTag, identifier)); }
uint16_t TagVersion(const uint8_t* tag) { return le::Load16(tag + offsetof(sTag, version)); }
uint32_t TagLocation(const uint8_t* tag) { return le::Load32(tag + offsetof(sTag, location)); }

bool CheckTagAnywhere(const uint8_t* tag, uint16_t version, size_t available)
{
    // The size test comes first: the identifier and version reads need the tag's bytes, and the
    // subtraction from available below can't wrap because of it.
    if (available < sizeof(sTag) || TagIdentifier(tag) == 0 || TagVersion(tag) != version)
        return false;
    uint8_t sum = 0;
    for (size_t i = 0; i < sizeof(sTag); ++i)
        if (i != offsetof(sTag, checksum))
            sum = static_cast<uint8_t>(sum + tag[i]);
    if (sum != tag[offsetof(sTag, checksum)])
        return false;
    const uint16_t crcLength = le::Load16(tag + offsetof(sTag, crcLength));
    if (crcLength > available - sizeof(sTag))
        return false;
    return DescriptorCrc(tag + sizeof(sTag), crcLength) == le::Load16(tag + offsetof(sTag, crc));
}

bool CheckTag(const uint8_t* tag, uint16_t version, uint32_t location, size_t available)
{
    return CheckTagAnywhere(tag, version, available) && TagLocation(tag) == location;
}

bool DecodeCharacters(const uint8_t* bytes, size_t length, CKString& text)
{
    std::vector<char16_t> units;
    if (length == 0) {
        text = CKString();
        return true;
    }
    if (bytes[0] == 8) {
        for (size_t i = 1; i < length; ++i)
            units.push_back(bytes[i]);
    } else if (bytes[0] == 16) {
        // An odd byte at the end is dropped: 16, 0x00, 0x41, 0x30 gives the single character A.
        for (size_t i = 1; i + 1 < length; i += 2)
            units.push_back(static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1]));
    } else
        return false;
    // A character 0 ends the text.
    units.push_back(0);
    text = CKString(units.data());
    return true;
}

CKDateTime Timestamp(const uint8_t* b)
{
    CKDateTime t;
    t.Set(le::Load16(b + 2), b[4], b[5], b[6], b[7], b[8]);
    return t;
}

bool ParseFileEntry(const uint8_t* block, uint32_t blockBytes, sFileEntry& e)
{
    const uint16_t id = TagIdentifier(block);
    // The larger fixed size is required of both kinds, so every fixed field read below lies in the
    // block whichever offsets apply.
    if ((id != TagId::FileEntry && id != TagId::ExtendedFileEntry) || blockBytes < kEfeFixed)
        return false;
    e.extended = id == TagId::ExtendedFileEntry;
    const size_t fixed = e.extended ? kEfeFixed : kFeFixed;
    const uint64_t attributes = le::Load32(block + (e.extended ? kEfeAttributesLength : kFeAttributesLength));
    const uint64_t area = le::Load32(block + (e.extended ? kEfeAllocationLength : kFeAllocationLength));
    // Summed in 64 bits, so two large 32-bit lengths can't wrap and pass as a small total.
    if (fixed + attributes + area > blockBytes)
        return false;
    e.icbFlags = le::Load16(block + kIcbFlags);
    e.adType = static_cast<uint8_t>(e.icbFlags & 7);
    // Embedded data and unknown forms have no descriptor size and skip this test. For long
    // descriptors of 16 bytes, an area of 40 is refused.
    const uint32_t each = AdBytes(e.adType);
    if (each != 0 && area % each != 0)
        return false;
    e.folder = block[kIcbFileType] == kFileTypeDirectory;
    e.informationLength = le::Load64(block + kInformationLength);
    e.uniqueId = le::Load64(block + (e.extended ? kEfeUniqueId : kFeUniqueId));
    e.accessed = Timestamp(block + (e.extended ? kEfeAccessed : kFeAccessed));
    e.modified = Timestamp(block + (e.extended ? kEfeModified : kFeModified));
    // No creation time is read from a plain file entry, so it gets the modified time.
    e.created = e.extended ? Timestamp(block + kEfeCreated) : e.modified;
    const uint8_t* start = block + fixed + attributes;
    e.area.assign(start, start + area);
    return true;
}

bool ParseFileIdentifier(const uint8_t* bytes, size_t count, uint16_t version, uint32_t location,
                         sFileIdentifier& fid)
{
    if (count < kFidFixed || TagIdentifier(bytes) != TagId::FileIdentifier ||
        !CheckTag(bytes, version, location, count))
        return false;
    const uint32_t implementation = le::Load16(bytes + kFidImplementationLength);
    const uint32_t nameLength = bytes[kFidNameLength];
    const uint64_t length = kFidFixed + static_cast<uint64_t>(implementation) + nameLength;
    if (length > count)
        return false;
    fid.characteristics = bytes[kFidCharacteristics];
    fid.icbLength = le::Load32(bytes + kFidIcbLength);
    fid.icbLocation = le::Load32(bytes + kFidIcbLocation);
    // The step to the next identifier: 38 + 0 + 5 = 43 becomes 44. The test above used the
    // unrounded length, so this may pass count by up to 3 bytes.
    fid.bytes = static_cast<uint32_t>((length + 3) & ~3ull);
    fid.named = false;
    fid.name = CKString();
    // A name that is empty or can't be decoded doesn't fail the parse; the identifier is returned
    // with named false.
    if (nameLength > 0 && DecodeCharacters(bytes + kFidFixed + implementation, nameLength, fid.name))
        fid.named = !fid.name.IsEmpty();
    return true;
}

} // namespace udf
