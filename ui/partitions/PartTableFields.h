#pragma once
// The fields of a partition-table sector (MBR or extended boot record) as
// the partition table editor shows them: the disk signature, the four
// 16-byte entries (boot flag, start head, start sector and cylinder, type,
// end head, end sector and cylinder, sectors before, size) and the 55 AA
// word, each bound to its dialog control. Cylinder and sector share the
// packed word of their CHS address.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class ePartTableField : uint8_t {
    DiskSignature,
    BootFlag,
    StartHead,
    StartSector,
    StartCylinder,
    Type,
    EndHead,
    EndSector,
    EndCylinder,
    SectorsBefore,
    Size,
    SignatureWord,
};

struct sPartTableField {
    int32_t controlId;
    ePartTableField kind;
    int32_t entry; // 0-3; -1 for the disk signature and the 55 AA word
};

constexpr size_t kPartTableSectorBytes = 512;
constexpr uint32_t kPartTableEntryOffset = 446;
constexpr uint32_t kPartTableEntryBytes = 16;
constexpr int32_t kBootCodeBytes = 440;

// The 42 fields in the order of the change marks: 1231; per entry boot
// flag, start head, start sector, start cylinder, type, end head, end
// sector, end cylinder, sectors before, size; 1230.
const std::vector<sPartTableField>& PartTableFields();
const sPartTableField* FindPartTableField(int32_t controlId);

// The field's value in a sector of at least 512 bytes (unpacked for the
// CHS parts).
uint64_t ReadPartTableField(const uint8_t* sector, const sPartTableField& field);
// The largest value the field holds: 255, 63, 1023, 0xFFFF or 0xFFFFFFFF.
uint64_t MaxPartTableFieldValue(const sPartTableField& field);
// Stores the value; false, and the sector untouched, when it does not fit.
bool StorePartTableField(uint8_t* sector, const sPartTableField& field, uint64_t value);
// The field's name for messages: "Partition Table Entry #2: End cylinder".
std::u16string PartTableFieldName(const sPartTableField& field);
// Whether the field is shown in hexadecimal (signature, boot flag, type, 55 AA).
bool IsHexPartTableField(const sPartTableField& field);
