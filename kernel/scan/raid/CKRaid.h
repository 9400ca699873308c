#pragma once
// CKRaid: finds how the members of a lost array were combined. It tries
// every combination of array kind, stripe size and member order the user
// leaves open, builds each candidate as a virtual array
// (kernel/devices/CKDeviceArray.h) that reads its partition table, runs the
// file-system plausibility checks on every partition found and records per
// candidate how many partitions pass the strong, medium or weak set of
// checks, with their folders, files and bytes.
//
// Candidates never join the device list: they keep device id 255, so any
// number of them uses no virtual-device id. A candidate's array is released
// after its score unless GetDevice asked for it.
#include "kernel/base/CKString.h"
#include "kernel/base/tVECTOR.h"

#include <cstdint>

class CKDevice;
class CKDeviceArray;
class CKPartition;

// The plausibility checks a partition of a candidate is scored with: the
// check mask (NTFS: the low 32 bits, then the high 32 bits), and the
// folders, files and bytes seen. fileSystem is the code the partition's
// first sector shows (FAT12, FAT16, FAT32 or NTFS). By default the
// plausibility checks of kernel/scan/verify/FsVerify.h run silently over the
// partition; tests put in their own, null puts the default back.
typedef uint64_t (*RaidVolumeCheck)(CKPartition& partition, uint8_t fileSystem, bool deep, uint32_t& folders,
                                    uint32_t& files, uint64_t& bytes);
void SetRaidVolumeCheck(RaidVolumeCheck check);

class CKRaid {
public:
    // One candidate's score record.
    struct _result {
        uint32_t chosen;
        uint32_t evaluated;
        uint32_t strong;
        uint32_t medium;
        uint32_t weak;
        uint32_t folders;
        uint32_t files;
        uint32_t reserved;
        uint64_t bytes;
    };

    // Kind requests: 2 span, 3 stripe, 5-8 one RAID 5 layout, 9 all four.
    static constexpr uint8_t kAllRaid5 = 9;

    CKRaid();
    ~CKRaid();
    CKRaid(const CKRaid&) = delete;
    CKRaid& operator=(const CKRaid&) = delete;

    // Discards the candidate space, the candidates' arrays and the scores.
    void Clear();
    // Sets up the candidate space; 1, or 0 (and empty) when the request
    // breaks a rule: span and stripe want 2 members or more, none missing;
    // RAID 5 3 or more, at most one missing; stripe sizes of 0 and, for
    // RAID 5, sizes that are not a power of two are refused; offsets and
    // sizes must not be negative; the candidate count must stay below 2^32
    // and its vectors fit in 256 MiB and be allocated. No stripe sizes
    // given: 1 to 128.
    uint32_t SetParameters(uint8_t kindRequest, const tVECTOR<uint32_t>& stripeSizes,
                           const tVECTOR<CKDevice*>& members, const tVECTOR<int64_t>& offsets,
                           const tVECTOR<int64_t>& sizes, uint32_t deep);

    uint32_t GetCandidateCount() const { return m_candidateCount; }
    uint32_t GetEvaluatedCount() const { return m_evaluatedCount; }
    // Null past the candidate count.
    const _result* GetResult(uint32_t k) const;
    // Candidate k's kind (0 past the count), stripe size and members in
    // order with their offsets and sizes.
    uint8_t GetCandidate(uint32_t k, uint32_t& stripeSize, tVECTOR<CKDevice*>& members, tVECTOR<int64_t>& offsets,
                         tVECTOR<int64_t>& sizes) const;
    // Builds candidate k's array (once).
    void BuildCandidate(uint32_t k);
    // Scores candidate k (once).
    void EvaluateCandidate(uint32_t k);
    // Scores the candidates from the first not yet scored on, in index
    // order: 1 when the user stopped it (a later call goes on from there) or
    // there is nothing to do, 0 when all are scored.
    uint32_t Analyze();
    // Candidate k's array (built when needed), or null. With commit, the
    // first time: its partitions are read again with file systems mounted.
    // The array stays CKRaid's.
    CKDevice* GetDevice(uint32_t k, bool commit);

private:
    void DropDevice(uint32_t k);

    tVECTOR<uint8_t> m_kinds;
    tVECTOR<uint32_t> m_stripeSizes;
    tVECTOR<CKDevice*> m_members;
    tVECTOR<int64_t> m_offsets;
    tVECTOR<int64_t> m_sizes;
    uint32_t m_deep = 0;
    uint32_t m_candidateCount = 0;
    uint32_t m_evaluatedCount = 0;
    tVECTOR<CKDeviceArray*> m_devices;
    tVECTOR<_result> m_results;
    tVECTOR<uint8_t> m_asked; // GetDevice wanted the array kept
};

static_assert(sizeof(CKRaid::_result) == 40, "score record");
