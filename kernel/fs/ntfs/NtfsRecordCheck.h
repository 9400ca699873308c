#pragma once
// Checks of raw FILE records and INDX blocks as they come from disk: the
// update sequence, the header and the chain of attributes. Every field is
// hostile; the checks never read outside the buffer they are given.
#include <cstdint>

namespace ntfs {

// Record check flags.
constexpr uint16_t kCheckAttribute = 0x0002;
constexpr uint16_t kCheckBytesInUse = 0x0008;
constexpr uint16_t kCheckReadError = 0x0080;
constexpr uint16_t kCheckBaad = 0x0100;
constexpr uint16_t kCheckNotFile = 0x0200;
constexpr uint16_t kCheckAllocated = 0x0400;
constexpr uint16_t kCheckUsa = 0x0800;
constexpr uint16_t kCheckTorn = 0x1000;
constexpr uint16_t kCheckFirstAttribute = 0x2000;
constexpr uint16_t kCheckNoAttribute = 0x4000;
constexpr uint16_t kCheckNotInUse = 0x8000;

// Whether the update sequence of a size-byte record or block is sound: a
// count of size / 512 + 1, the array inside the first unit, and every unit
// ending in the sequence number.
bool IsUpdateSequenceIntact(const uint8_t* buffer, uint32_t size);
// The magic matches and the update sequence is intact.
bool CheckUpdateSequence(const uint8_t* buffer, uint32_t size, const char* magic);
// Puts the saved words back at the end of each unit. The array must have
// been checked (offset and count inside the buffer).
void ApplyFixups(uint8_t* buffer, uint32_t size);
// Before a record or block goes to disk: raises the sequence number (never
// 0) and stores it over each unit's last word; the count, or 0 when the
// array does not fit the size.
uint16_t PrepareFixups(uint8_t* buffer, uint32_t size);

// Checks a FILE record of size bytes in place: undoes the update sequence,
// checks the header and walks the attributes. strict refuses every fault;
// otherwise the record is repaired where it can be (bytes in use lowered to
// the attributes, value lengths cut to their attribute). Returns the type
// mask (bit type / 16 - 1 for types 0x10 to 0x100) of the attributes
// passed; flags gets the k-Check flags.
uint16_t CheckFileRecord(uint8_t* record, uint32_t size, bool strict, uint16_t& flags);
// 0 when the record is usable under the strictness, else 13.
uint16_t CheckNtfsRecord(uint8_t* record, uint32_t size, bool strict, uint16_t& flags, uint16_t& typeMask);

// An INDX block of size bytes whose update sequence has been applied: its
// VCN, sizes and entries within bytes in use, ending in a last entry.
bool IsValidIndexRecord(const uint8_t* block, uint32_t size, int64_t vcn);

// Offset of the first attribute of type in a checked record (from the
// first attribute offset, or from start when it is not 0); 0 when none.
uint32_t FindAttributeOffset(const uint8_t* record, uint32_t size, uint32_t type, uint32_t start = 0);
// The first attribute of type with that name (case-insensitive, name
// inside the attribute) or, for an empty name, without a name; 0 when none.
uint32_t FindAttributeByName(const uint8_t* record, uint32_t size, uint32_t type, const char16_t* name,
                             uint32_t nameLength);
// Whether the attribute at offset names itself name (case-insensitively).
bool AttributeNameIs(const uint8_t* record, uint32_t size, uint32_t offset, const char16_t* name,
                     uint32_t nameLength);

} // namespace ntfs
