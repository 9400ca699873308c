/*
 * Converts GPT headers and partition entries between raw bytes and host structures. Both
 * directions go through a byte layout that is copied whole and then handled field by field, so the
 * caller's pointer needs no alignment. StoreGptHeader computes the header checksum itself, while
 * LoadGptHeader only hands on the stored one; comparing it with ComputeGptHeaderCrc is left to the
 * caller.
 */
#include "kernel/devices/GptLayout.h"

#include "kernel/base/Crc32.h"
#include "kernel/base/LittleEndian.h"

#include <cstring>

using gpt::sEntryLayout;
using gpt::sHeaderLayout;

sGptHeader LoadGptHeader(const uint8_t* sector)
{
    sHeaderLayout raw;
    std::memcpy(&raw, sector, sizeof(raw));
    sGptHeader h;
    // A wrong signature does not stop the load. The other fields are filled from whatever the
    // sector holds, so look at signatureOk before using them.
    h.signatureOk = std::memcmp(raw.signature, gpt::kSignature, sizeof(raw.signature)) == 0;
    h.revision = le::Load32(raw.revision);
    h.headerSize = le::Load32(raw.headerSize);
    h.headerCrc = le::Load32(raw.headerCrc);
    h.reserved = le::Load32(raw.reserved);
    h.myLba = le::Load64(raw.myLba);
    h.alternateLba = le::Load64(raw.alternateLba);
    h.firstUsableLba = le::Load64(raw.firstUsableLba);
    h.lastUsableLba = le::Load64(raw.lastUsableLba);
    std::memcpy(h.diskGuid, raw.diskGuid, sizeof(h.diskGuid));
    h.entryArrayLba = le::Load64(raw.entryArrayLba);
    h.entryCount = le::Load32(raw.entryCount);
    h.entrySize = le::Load32(raw.entrySize);
    h.entryArrayCrc = le::Load32(raw.entryArrayCrc);
    return h;
}

uint32_t ComputeGptHeaderCrc(const uint8_t* sector)
{
    uint8_t copy[gpt::kHeaderBytes];
    std::memcpy(copy, sector, sizeof(copy));
    // The checksum is defined with its own field taken as zero. Clearing it in a copy leaves the
    // sector unchanged. The length is fixed at kHeaderBytes, whatever headerSize says.
    std::memset(copy + offsetof(sHeaderLayout, headerCrc), 0, 4);
    return Crc32(copy, sizeof(copy));
}

void StoreGptHeader(const sGptHeader& h, uint8_t* sector)
{
    sHeaderLayout raw;
    // The signature comes from the constant, and h.signatureOk and h.headerCrc are ignored.
    std::memcpy(raw.signature, gpt::kSignature, sizeof(raw.signature));
    le::Store32(raw.revision, h.revision);
    le::Store32(raw.headerSize, h.headerSize);
    le::Store32(raw.headerCrc, 0);
    le::Store32(raw.reserved, h.reserved);
    le::Store64(raw.myLba, h.myLba);
    le::Store64(raw.alternateLba, h.alternateLba);
    le::Store64(raw.firstUsableLba, h.firstUsableLba);
    le::Store64(raw.lastUsableLba, h.lastUsableLba);
    std::memcpy(raw.diskGuid, h.diskGuid, sizeof(raw.diskGuid));
    le::Store64(raw.entryArrayLba, h.entryArrayLba);
    le::Store32(raw.entryCount, h.entryCount);
    le::Store32(raw.entrySize, h.entrySize);
    le::Store32(raw.entryArrayCrc, h.entryArrayCrc);
    std::memcpy(sector, &raw, sizeof(raw));
    // The header must already be in the sector, because the checksum is computed from there.
    le::Store32(sector + offsetof(sHeaderLayout, headerCrc), ComputeGptHeaderCrc(sector));
}

sGptEntry LoadGptEntry(const uint8_t* entry)
{
    sEntryLayout raw;
    std::memcpy(&raw, entry, sizeof(raw));
    sGptEntry e;
    std::memcpy(e.typeGuid, raw.typeGuid, sizeof(e.typeGuid));
    std::memcpy(e.uniqueGuid, raw.uniqueGuid, sizeof(e.uniqueGuid));
    e.firstLba = le::Load64(raw.firstLba);
    e.lastLba = le::Load64(raw.lastLba);
    e.attributes = le::Load64(raw.attributes);
    // Unit i lies at byte 2 * i, so unit 3 takes bytes 6 and 7. No terminator is looked for or
    // added.
    for (uint32_t i = 0; i < gpt::kNameUnits; ++i)
        e.name[i] = static_cast<char16_t>(le::Load16(raw.name + 2 * i));
    return e;
}

void StoreGptEntry(const sGptEntry& e, uint8_t* out)
{
    sEntryLayout raw;
    std::memcpy(raw.typeGuid, e.typeGuid, sizeof(raw.typeGuid));
    std::memcpy(raw.uniqueGuid, e.uniqueGuid, sizeof(raw.uniqueGuid));
    le::Store64(raw.firstLba, e.firstLba);
    le::Store64(raw.lastLba, e.lastLba);
    le::Store64(raw.attributes, e.attributes);
    for (uint32_t i = 0; i < gpt::kNameUnits; ++i)
        le::Store16(raw.name + 2 * i, static_cast<uint16_t>(e.name[i]));
    std::memcpy(out, &raw, sizeof(raw));
}

bool IsGptEntryUnused(const uint8_t* entry)
{
    // Only the first 8 bytes, half of the type GUID, decide; the LBAs and the name are not looked
    // at.
    for (int i = 0; i < 8; ++i)
        if (entry[i] != 0)
            return false;
    return true;
}
