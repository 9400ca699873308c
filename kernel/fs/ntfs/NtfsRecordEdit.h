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

} // namespace ntfs
