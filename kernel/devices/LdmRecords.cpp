/*
 * Decodes the big-endian structures of a dynamic-disk database: the private header, the VMDB
 * header and the VBLK slots that describe components, partitions, disks and volumes. ParseSlot
 * runs a bounds-checked reader over the variable-length fields of one slot, so each field's
 * position depends on the ones before it and none may be left out or reordered. A slot's type is
 * published only after its required fields were read, which makes type 0 the sign of an unusable
 * record.
 */
#include "kernel/devices/LdmRecords.h"

#include "kernel/base/FileSystemCodes.h"

#include <cstring>

namespace ldm {

namespace {

// Most significant byte first, for at most 8 bytes: 01 00 gives 256, and zero bytes give 0.
uint64_t LoadBe(const uint8_t* p, uint32_t bytes)
{
    uint64_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    return v;
}

// ANSI text of a fixed field, up to its first zero byte.
CKString FieldText(const uint8_t* p, uint32_t bytes)
{
    CKString text;
    text.AppendAnsiN(reinterpret_cast<const char*>(p), bytes);
    return text;
}

// Walks the fields of one slot; any field that would pass the slot's end
// fails the walk for good.
class SlotReader {
public:
    // The start offset must not exceed kSlotBytes, or the remaining-space subtraction in Skip
    // would wrap.
    SlotReader(const uint8_t* slot, uint32_t at) : m_slot(slot), m_at(at) {}

    bool Ok() const { return m_ok; }
    bool Skip(uint32_t bytes)
    {
        // Comparing with the space left, rather than adding to m_at, cannot overflow. A failure
        // leaves m_at where it was and makes every later read fail too.
        if (!m_ok || bytes > kSlotBytes - m_at)
            return m_ok = false;
        m_at += bytes;
        return true;
    }
    uint8_t Byte()
    {
        if (!m_ok || m_at >= kSlotBytes) {
            m_ok = false;
            return 0;
        }
        return m_slot[m_at++];
    }
    uint64_t Fixed(uint32_t bytes)
    {
        // Saved before Skip moves past the field; the bytes are read only if all of them fit.
        const uint32_t at = m_at;
        return Skip(bytes) ? LoadBe(m_slot + at, bytes) : 0;
    }
    // A length byte, then that many bytes, most significant first.
    uint64_t Number()
    {
        // The bytes 02 01 00 give 256, and a length of 0 gives 0. More than 8 bytes would not fit
        // the result, so such a length fails the walk.
        const uint8_t length = Byte();
        if (length > 8)
            m_ok = false;
        return m_ok ? Fixed(length) : 0;
    }
    // A length byte, then that many ANSI characters.
    CKString Text()
    {
        const uint8_t length = Byte();
        const uint32_t at = m_at;
        return Skip(length) ? FieldText(m_slot + at, length) : CKString();
    }
    // Points into the slot itself, so it is valid only as long as the slot buffer; null when the
    // bytes do not fit.
    const uint8_t* Bytes(uint32_t bytes)
    {
        const uint32_t at = m_at;
        return Skip(bytes) ? m_slot + at : nullptr;
    }

private:
    const uint8_t* m_slot;
    uint32_t m_at;
    bool m_ok = true;
};

CKString GuidText(const uint8_t* g)
{
    static const char16_t kHex[] = u"0123456789abcdef";
    CKString text;
    for (uint32_t i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 form; the bytes are printed in
        // stored order, with no swapping.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += u"-";
        const char16_t two[3] = {kHex[g[i] >> 4], kHex[g[i] & 15], 0};
        text += two;
    }
    return text;
}

// The hexadecimal digits of a GUID text, lower case; others dropped.
CKString GuidDigits(const CKString& s)
{
    CKString digits;
    for (uint32_t i = 0; i < s.GetLength(); ++i) {
        char16_t c = s[i];
        if (c >= u'A' && c <= u'F')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')) {
            const char16_t one[2] = {c, 0};
            digits += one;
        }
    }
    return digits;
}

} // namespace

// The buffer must hold at least 0x13B bytes, where the last field ends. On a wrong signature the
// output is left untouched.
bool ParsePrivateHeader(const uint8_t* s, sPrivateHeader& h)
{
    if (std::memcmp(s, "PRIVHEAD", 8) != 0)
        return false;
    h.diskId = FieldText(s + 0x30, 64);
    h.groupId = FieldText(s + 0xB0, 64);
    h.logicalStart = static_cast<int64_t>(LoadBe(s + 0x11B, 8));
    h.databaseStart = static_cast<int64_t>(LoadBe(s + 0x12B, 8));
    h.databaseSize = static_cast<int64_t>(LoadBe(s + 0x133, 8));
    return true;
}

bool ParseVmdb(const uint8_t* s, uint32_t& slotCount, uint32_t& firstSlotSectors)
{
    if (std::memcmp(s, "VMDB", 4) != 0)
        return false;
    slotCount = static_cast<uint32_t>(LoadBe(s + 4, 4));
    // Stored in bytes; the division drops any part of a sector.
    firstSlotSectors = static_cast<uint32_t>(LoadBe(s + 12, 4)) / kSectorBytes;
    return true;
}

void ParseSlot(const uint8_t* slot, sSlotRecord& record)
{
    // Stays 0 on every early return, so a caller must test the type before using the other
    // members, which may be half filled.
    record.type = 0;
    if (std::memcmp(slot, "VBLK", 4) != 0 || LoadBe(slot + 8, 4) == 0 || LoadBe(slot + 12, 2) != 0 ||
        LoadBe(slot + 16, 2) != 0)
        return;
    const uint8_t type = slot[0x13];
    // The variable part starts at 0x18, with the id as the first field of every type.
    SlotReader r(slot, 0x18);
    const uint64_t id = r.Number();
    switch (type) {
    case 0x32: {
        DynamicVolumes::_ldm_32_component& c = record.component;
        // The record may be reused from slot to slot, so old values are cleared before the fields
        // are read.
        c = DynamicVolumes::_ldm_32_component();
        c.id = id;
        r.Text(); // name
        r.Text(); // state
        c.type = r.Byte();
        r.Skip(4);
        c.children = static_cast<uint8_t>(r.Number());
        r.Skip(16);
        c.parent = r.Number();
        r.Skip(1);
        // Only striped components carry a stripe size; the others end here.
        if (c.type == 1 || c.type == 3)
            c.stripeSize = r.Number();
        break;
    }
    case 0x33: {
        DynamicVolumes::_ldm_33_partition& p = record.partition;
        p = DynamicVolumes::_ldm_33_partition();
        p.id = id;
        p.name = r.Text();
        r.Skip(12);
        p.start = r.Fixed(8);
        p.volumeOffset = r.Fixed(8);
        p.size = r.Number();
        p.parent = r.Number();
        p.disk = r.Number();
        // Checked before the optional field, since the required ones must all be present.
        if (!r.Ok())
            return;
        // The column index is there only in striped volumes' partitions.
        SlotReader column = r;
        // Read through a copy of the reader, so a missing index fails only the copy: the partition
        // still counts, with column 0.
        const uint64_t index = column.Number();
        p.column = column.Ok() ? index : 0;
        break;
    }
    case 0x34:
    case 0x44: {
        DynamicVolumes::_ldm_34_device& d = record.disk;
        d = DynamicVolumes::_ldm_34_device();
        d.id = id;
        r.Text(); // name
        if (type == 0x34) {
            d.diskId = r.Text();
        } else if (const uint8_t* guid = r.Bytes(16)) {
            // Type 0x44 stores the disk id as 16 raw bytes where 0x34 stores text; formatting it
            // here gives both the same kind of diskId.
            d.diskId = GuidText(guid);
            d.guidRecord = true;
        }
        break;
    }
    case 0x51: {
        DynamicVolumes::_ldm_51_drive& v = record.volume;
        v = DynamicVolumes::_ldm_51_drive();
        v.id = id;
        v.name = r.Text();
        r.Text();   // volume type ("gen", "raid5")
        r.Text();   // a length-prefixed field, often empty or "8000000000000000"
        r.Skip(21); // state text, type, number, flags
        r.Number(); // children
        r.Skip(16);
        v.size = r.Number();
        r.Skip(4);
        v.fileSystem = PartitionTypeToFsCode(r.Byte());
        r.Skip(16);
        if (!r.Ok())
            return;
        // Two optional texts may follow; the later one names the volume.
        SlotReader names = r;
        // With a first text of Data and an empty second one, the volume is called Data; when both
        // are empty or run past the slot, the name read earlier stays.
        const CKString a = names.Text();
        const CKString b = names.Text();
        if (!b.IsEmpty() && names.Ok())
            v.name = b;
        else if (!a.IsEmpty())
            v.name = a;
        break;
    }
    default:
        return;
    }
    // Disks of both kinds are reported as 0x34, and guidRecord tells them apart.
    if (r.Ok())
        record.type = type == 0x44 ? 0x34 : type;
}

bool SameGuidText(const CKString& a, const CKString& b)
{
    const CKString x = GuidDigits(a);
    // Case, dashes and braces do not matter. Requiring 32 digits keeps two empty or malformed
    // texts from counting as the same GUID.
    return x.GetLength() == 32 && x.IsEqual(GuidDigits(b).c_str());
}

} // namespace ldm
