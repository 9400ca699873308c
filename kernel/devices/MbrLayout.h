#pragma once
// The layout records of a disk partitioned with a master boot record: the
// MBR's entries, the chain of extended boot records (EBR) inside the
// extended container, and the free gaps between them.
#include "kernel/devices/LayoutRecords.h"
#include "kernel/os/SectorIo.h"

#include <cstdint>
#include <functional>

// What sector 0 said besides the records.
struct sMbrFacts {
    bool signatureValid = false; // sector 0 carried the 0xAA55 mark
    uint32_t diskSignature = 0;
    bool dynamic = false;        // an entry of the dynamic-disk type
};

struct sMbrProbes {
    // Called when the first entry is a protective GPT entry with a start LBA
    // other than 0; true when the GPT reader built the layout.
    std::function<bool(int64_t headerLba)> tryGpt;
    // True when the device holds a UDF volume from sector 0.
    std::function<bool()> isUdf;
};

// Walks sector 0 and the extended chain into records (unsorted, no gaps).
// Returns false when tryGpt took over (records untouched then). Read
// errors, a missing mark and a damaged chain end the walk with a message;
// the records found so far stay. The chain is cut at an EBR outside the
// extended container, at one already visited, and after as many EBRs as the
// container could hold.
bool ReadMbrRecords(ISectorIo& io, PartInfoList& records, sMbrFacts& facts, const sMbrProbes& probes);

// Sorts the records and adds the free gaps of the main table and of the
// extended container, a track apart from the tables around them. However
// the entries lie, no gap covers a partition or reaches past the disk's
// end, and no gap of the container past the container's end.
void AddMbrGaps(PartInfoList& records, int64_t sectorsPerTrack, int64_t totalSectors);
