#pragma once
// Mapping pairs: the run lists of non-resident attributes.
#include "kernel/fs/ntfs/NtfsLayout.h"

#include <cstdint>
#include <vector>

namespace ntfs {

// Decodes the pair at p, which must end by end. run.start gets the signed
// cluster delta (0 and kSparse for a pair without one). used is the pair's
// bytes; 0 ends the list: the terminator, a width out of range (count 1-8,
// delta 0-8) or a pair that runs past end.
void DecodeDataRun(const uint8_t* p, const uint8_t* end, sDataRun& run, uint32_t& used);

// Decodes a whole list of bytes into runs with absolute clusters. Ends at
// the terminator (true), or at a broken pair, a count of 0 or below, a
// cluster below 0 or past lastCluster, or an overflowing sum (false): the
// runs before it stay.
bool DecodeRunList(const uint8_t* pairs, uint32_t bytes, int64_t lastCluster, std::vector<sDataRun>& runs);

// Encodes runs with absolute clusters (start 0 or below, or flags set:
// sparse) into buffer of size bytes: the bytes written including the zero
// terminator, or 0 when the pairs do not fit.
uint32_t EncodeDataRuns(const sDataRun* runs, uint32_t count, uint8_t* buffer, uint32_t size);

} // namespace ntfs
