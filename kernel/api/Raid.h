#pragma once
// Raid: the RAID parameter detector (kernel/scan/raid/CKRaid.h) for the user
// interface. Root::GetRaid hands out a new one, which owns its detector and
// the candidate arrays it builds; deleting it deletes them. Members are
// Device facades of the device list (a null entry: a missing member); every
// Device it returns is a new facade the caller deletes.
//
// The order of the operations is fixed: the virtual destructor, then the
// eight operations below.
#include "kernel/base/tVECTOR.h"

#include <cstdint>

class Device;

class Raid {
public:
    virtual ~Raid() {}

    // Kind 2 span, 3 stripe, 5-8 one RAID 5 layout, 9 the four; stripe
    // sizes in sectors (none: 1 to 128); offsets and sizes per member (0 or
    // missing: none given); deep: the checks walk subfolders. 1 when the
    // candidate space is set up, else 0.
    virtual uint32_t SetParameters(uint8_t kind, const tVECTOR<uint32_t>& stripeSizes, const tVECTOR<Device*>& members,
                                   const tVECTOR<int64_t>& offsets, const tVECTOR<int64_t>& sizes, uint32_t deep) = 0;
    // Scores the candidates not yet scored; 1 when stopped (a later call
    // goes on) or there is nothing to do, 0 when all are scored.
    virtual uint32_t Analyze() = 0;
    virtual uint32_t GetCandidateCount() = 0;
    virtual uint32_t GetEvaluatedCount() = 0;
    // Candidate index's score; 0 past the candidate count.
    virtual uint32_t GetResult(uint32_t index, uint32_t& strong, uint32_t& medium, uint32_t& weak, uint32_t& files,
                               uint32_t& folders, int64_t& bytes) = 0;
    // Candidate index's kind, members (new facades, null for the missing
    // one), offsets and sizes; returns its stripe size (0 past the count).
    virtual uint32_t GetCandidate(uint32_t index, uint8_t& kind, tVECTOR<Device*>& members,
                                  tVECTOR<int64_t>& offsets, tVECTOR<int64_t>& sizes) = 0;
    // A new facade over the candidate's array, or null; with commit its
    // partitions are read again with their volumes mounted.
    virtual Device* GetDevice(uint32_t index, uint32_t commit) = 0;
    virtual void Clear() = 0;
};
