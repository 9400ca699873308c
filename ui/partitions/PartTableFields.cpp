/*
 * Maps each field of a partition-table sector to a control id, a byte offset and a largest value,
 * and reads or stores it there as little-endian data. The table from MakeFields drives the lookup
 * by control id; FieldOffset then places the field, and reading and storing choose the width by
 * its kind. Start and end sector and cylinder go through UnpackChs and PackChs, since a sector and
 * its cylinder share one 16-bit word.
 */
#include "ui/partitions/PartTableFields.h"

#include "kernel/base/LittleEndian.h"
#include "ui/partitions/ChsAddress.h"

namespace {

// Control ids per entry, in the order of ePartTableField from BootFlag to Size.
constexpr int32_t kEntryControls[4][10] = {
    {1217, 1007, 1008, 1009, 1010, 1011, 1012, 1214, 1215, 1216},
    {1221, 1013, 1014, 1015, 1016, 1017, 1018, 1218, 1219, 1220},
    {1225, 1019, 1020, 1021, 1022, 1023, 1024, 1222, 1223, 1224},
    {1229, 1025, 1026, 1027, 1028, 1029, 1030, 1226, 1227, 1228},
};

std::vector<sPartTableField> MakeFields()
{
    std::vector<sPartTableField> fields;
    fields.push_back({1231, ePartTableField::DiskSignature, -1});
    // Column k maps to enumerator k + 1 because DiskSignature takes value 0: k = 0 gives BootFlag
    // and k = 9 gives Size. Inserting an enumerator between them would shift the mapping.
    for (int32_t e = 0; e < 4; ++e)
        for (int32_t k = 0; k < 10; ++k)
            fields.push_back({kEntryControls[e][k], static_cast<ePartTableField>(k + 1), e});
    fields.push_back({1230, ePartTableField::SignatureWord, -1});
    return fields;
}

// Where the field's bytes start in the sector.
uint32_t FieldOffset(const sPartTableField& f)
{
    // Entry 2 starts at 446 + 16 * 2 = 478, so its Size lies at 490. An entry of -1 counts as 0 to
    // keep the cast from wrapping; the kinds listed with -1 return fixed offsets below.
    const uint32_t entry = kPartTableEntryOffset + kPartTableEntryBytes * static_cast<uint32_t>(f.entry < 0 ? 0 : f.entry);
    switch (f.kind) {
    case ePartTableField::DiskSignature: return 440;
    case ePartTableField::SignatureWord: return 510;
    case ePartTableField::BootFlag: return entry;
    case ePartTableField::StartHead: return entry + 1;
    case ePartTableField::StartSector:
    case ePartTableField::StartCylinder: return entry + 2;
    case ePartTableField::Type: return entry + 4;
    case ePartTableField::EndHead: return entry + 5;
    case ePartTableField::EndSector:
    case ePartTableField::EndCylinder: return entry + 6;
    case ePartTableField::SectorsBefore: return entry + 8;
    case ePartTableField::Size: return entry + 12;
    }
    return 0;
}

bool IsChsSector(ePartTableField k) { return k == ePartTableField::StartSector || k == ePartTableField::EndSector; }
bool IsChsCylinder(ePartTableField k)
{
    return k == ePartTableField::StartCylinder || k == ePartTableField::EndCylinder;
}

} // namespace

const std::vector<sPartTableField>& PartTableFields()
{
    // Built on the first call and not changed afterwards, so pointers handed out by
    // FindPartTableField stay valid across calls.
    static const std::vector<sPartTableField> fields = MakeFields();
    return fields;
}

const sPartTableField* FindPartTableField(int32_t controlId)
{
    for (const sPartTableField& f : PartTableFields())
        if (f.controlId == controlId)
            return &f;
    return nullptr;
}

uint64_t ReadPartTableField(const uint8_t* sector, const sPartTableField& field)
{
    const uint8_t* p = sector + FieldOffset(field);
    switch (field.kind) {
    case ePartTableField::DiskSignature:
    case ePartTableField::SectorsBefore:
    case ePartTableField::Size: return le::Load32(p);
    case ePartTableField::SignatureWord: return le::Load16(p);
    case ePartTableField::StartSector:
    case ePartTableField::EndSector: return UnpackChs(le::Load16(p)).sector;
    case ePartTableField::StartCylinder:
    case ePartTableField::EndCylinder: return UnpackChs(le::Load16(p)).cylinder;
    // BootFlag, StartHead, Type and EndHead are single bytes.
    default: return *p;
    }
}

uint64_t MaxPartTableFieldValue(const sPartTableField& field)
{
    switch (field.kind) {
    case ePartTableField::DiskSignature:
    case ePartTableField::SectorsBefore:
    case ePartTableField::Size: return 0xFFFFFFFFu;
    case ePartTableField::SignatureWord: return 0xFFFFu;
    case ePartTableField::StartSector:
    case ePartTableField::EndSector: return kMaxChsSector;
    case ePartTableField::StartCylinder:
    case ePartTableField::EndCylinder: return kMaxChsCylinder;
    default: return 0xFFu;
    }
}

bool StorePartTableField(uint8_t* sector, const sPartTableField& field, uint64_t value)
{
    // The test runs on the full 64 bits before the narrowing below; otherwise 0x100000005 would be
    // stored as 5.
    if (value > MaxPartTableFieldValue(field))
        return false;
    uint8_t* p = sector + FieldOffset(field);
    const uint32_t v = static_cast<uint32_t>(value);
    if (IsChsSector(field.kind) || IsChsCylinder(field.kind)) {
        // The word is unpacked first so that the half not being edited is packed back unchanged:
        // storing cylinder 500 over cylinder 3, sector 7 writes cylinder 500, sector 7. The sector
        // buffer is written only once PackChs succeeds.
        const sChsSectorCylinder chs = UnpackChs(le::Load16(p));
        uint16_t word = 0;
        if (!PackChs(IsChsCylinder(field.kind) ? v : chs.cylinder, IsChsSector(field.kind) ? v : chs.sector, word))
            return false;
        le::Store16(p, word);
        return true;
    }
    switch (field.kind) {
    case ePartTableField::DiskSignature:
    case ePartTableField::SectorsBefore:
    case ePartTableField::Size: le::Store32(p, v); break;
    case ePartTableField::SignatureWord: le::Store16(p, static_cast<uint16_t>(v)); break;
    default: *p = static_cast<uint8_t>(v); break;
    }
    return true;
}

std::u16string PartTableFieldName(const sPartTableField& field)
{
    // Indexed by the enumerator's value, so the order must match ePartTableField.
    static const char16_t* const kNames[] = {u"Disk Index",     u"Active partition", u"Start head",
                                             u"Start sector",   u"Start cylinder",   u"Operating system",
                                             u"End head",       u"End sector",       u"End cylinder",
                                             u"Sectors before partition", u"Number of sectors",
                                             u"Signature (55 AA)"};
    const std::u16string name = kNames[static_cast<size_t>(field.kind)];
    if (field.entry < 0)
        return name;
    // Entries count from 0 but are shown from 1: entry 1 gives '1' + 1, which is '2'. One digit is
    // enough for four entries.
    return u"Partition Table Entry #" + std::u16string(1, static_cast<char16_t>(u'1' + field.entry)) + u": " + name;
}

bool IsHexPartTableField(const sPartTableField& field)
{
    return field.kind == ePartTableField::DiskSignature || field.kind == ePartTableField::BootFlag ||
           field.kind == ePartTableField::Type || field.kind == ePartTableField::SignatureWord;
}
