#pragma once
// The images of MFT records 0-26 of a new volume and its root folder's
// index block, built in memory from the final places of the system streams.
#include "kernel/base/CKString.h"
#include "kernel/fs/ntfs/NtfsLayout.h"

#include <cstdint>
#include <vector>

namespace ntfsformat {

constexpr uint32_t kRecordBytes = 1024;
constexpr uint32_t kSystemRecords = 27;
constexpr uint32_t kIndexBlockBytes = 4096;

// A non-resident system stream: runs with clusters relative to the volume
// (kSparse for holes), allocated and data size in bytes.
struct sFormatStream {
    std::vector<sDataRun> runs;
    uint64_t allocated = 0;
    uint64_t dataSize = 0;
    uint64_t Clusters() const;
    // Bytes of the runs that are not sparse, at most the data size.
    uint64_t InitializedBytes(uint32_t clusterBytes) const;
};

struct sFormatStreams {
    sFormatStream mft, mftBitmap, mirror, log, attrDef, bitmap, boot, bad, upCase, rootIndex, rootSecurity, sds;
};

// Fills records (27 x 1024 bytes, update sequences not yet applied) and
// indexBlock (4096 bytes, fixups applied). now is a FILETIME; label at most
// 32 characters. False when an attribute does not fit its record.
bool BuildSystemRecords(const sFormatStreams& streams, const CKString& label, uint64_t now, uint32_t clusterBytes,
                        uint8_t* records, uint8_t* indexBlock);

} // namespace ntfsformat
