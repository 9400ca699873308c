#pragma once
// The chain of extended boot records (EBR) as the editors see it: walked
// strictly from the container's first sector, and planned anew for a list
// of logical drives before anything is written.
#include "kernel/devices/LayoutRecords.h"
#include "kernel/os/SectorIo.h"

#include <cstdint>
#include <vector>

struct sChainWalk {
    // Every EBR visited, in chain order (for the partitioning backup).
    std::vector<int64_t> ebrs;
    // The logical drives as layout records (segment: the EBR holding the
    // entry, start relative to it), sorted by their first sector.
    PartInfoList logicals;
};

// Walks the chain of the container at [containerStart, containerStart +
// containerSize). 0 when it is whole; 4 when a sector cannot be read; 7
// when it is damaged: an EBR without its mark (an all-zero first EBR is an
// empty chain), a link outside the container, back to an EBR already seen,
// or more links than the container could hold, an EBR with two links or two
// drives, a drive outside the container or overlapping its EBR, another
// drive or another EBR. What was visited stays in walk either way.
uint8_t WalkExtendedChain(ISectorIo& io, int64_t containerStart, int64_t containerSize, sChainWalk& walk);

// Type bytes that tools walk as a link to further EBRs (0x05, 0x0F, 0x85).
bool IsContainerType(uint8_t type);

// Where each drive's EBR goes when the chain is written for list (sorted
// by first sector): a drive that already has an EBR (segment not 0) keeps
// it; a new one (segment 0, start absolute) gets one a track before it. False when that is
// impossible: an EBR before the container start or the previous drive's
// end, at or after its drive's start, or any value that does not fit the
// 32-bit fields.
bool PlanExtendedChain(int64_t containerStart, int64_t sectorsPerTrack, const PartInfoList& list,
                       std::vector<int64_t>& ebrs);
