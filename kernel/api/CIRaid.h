/*
 * Declares the calls by which a caller sets up a RAID analysis, runs it and reads the candidates
 * by index, all on the single detector held here.
 */
#pragma once
// CIRaid: the Raid facade; it owns its CKRaid (and with it the candidates'
// arrays).
#include "kernel/api/Raid.h"

#include <memory>

// A forward declaration is enough for the unique_ptr member only because the constructor and
// destructor are defined in the .cpp file, where CKRaid is complete.
class CKRaid;

class CIRaid : public Raid {
public:
    CIRaid();
    ~CIRaid() override;
    CIRaid(const CIRaid&) = delete;
    CIRaid& operator=(const CIRaid&) = delete;

    // False when the detector could not be made.
    bool IsValid() const { return m_raid != nullptr; }

    uint32_t SetParameters(uint8_t kind, const tVECTOR<uint32_t>& stripeSizes, const tVECTOR<Device*>& members,
                           const tVECTOR<int64_t>& offsets, const tVECTOR<int64_t>& sizes, uint32_t deep) override;
    uint32_t Analyze() override;
    uint32_t GetCandidateCount() override;
    uint32_t GetEvaluatedCount() override;
    uint32_t GetResult(uint32_t index, uint32_t& strong, uint32_t& medium, uint32_t& weak, uint32_t& files,
                       uint32_t& folders, int64_t& bytes) override;
    // The return value is the stripe size, while the kind comes back by reference; the detector's
    // own call has these two the other way round.
    uint32_t GetCandidate(uint32_t index, uint8_t& kind, tVECTOR<Device*>& members, tVECTOR<int64_t>& offsets,
                          tVECTOR<int64_t>& sizes) override;
    Device* GetDevice(uint32_t index, uint32_t commit) override;
    void Clear() override;

private:
    std::unique_ptr<CKRaid> m_raid;
};
