#pragma once
// Changes to a FILE record image held in memory (fixups undone, checked):
// a non-resident attribute takes new runs and sizes, the following
// attributes moving to make or give back room.
#include <cstdint>
#include <vector>

namespace ntfs {

// The attribute at offset takes the mapping pairs and sizes; false, image
// unchanged, when the attribute is not non-resident, starts past VCN 0, or
// the record has no room for the longer list.
bool SetNonResidentRuns(uint8_t* record, uint32_t size, uint32_t offset, const std::vector<uint8_t>& pairs,
                        int64_t lastVcn, int64_t allocated, int64_t dataSize, int64_t initialized);

// The resident attribute at offset takes a value of length bytes (new
// bytes zero, the value cut otherwise); false, image unchanged, when the
// record has no room.
bool ResizeResidentValue(uint8_t* record, uint32_t size, uint32_t offset, uint32_t length);
// Appends an attribute (its whole bytes, length a multiple of 8) in type
// order with the record's next attribute id; false when it does not fit.
bool InsertAttribute(uint8_t* record, uint32_t size, const std::vector<uint8_t>& attribute);

// The attribute at offset replaced by other bytes (a multiple of 8 long,
// keeping its id); false, image unchanged, when they do not fit.
bool ReplaceAttribute(uint8_t* record, uint32_t size, uint32_t offset, const std::vector<uint8_t>& attribute);

} // namespace ntfs
