/*
 * Translates between the Device facades of the interface and the CKDevice pointers the RAID
 * detector works on. SetParameters unwraps the members, Analyze runs the detector, and the
 * candidates are then read by index and wrapped again. All state lies in the detector; this layer
 * keeps none of its own.
 */
#include "kernel/api/CIRaid.h"

#include "kernel/api/CIDevice.h"
#include "kernel/scan/raid/CKRaid.h"

#include <new>

namespace {

Device* Wrap(CKDevice* device) { return device ? new (std::nothrow) CIDevice(device) : nullptr; }

} // namespace

// A failed allocation leaves m_raid null, and the other methods use it untested, so IsValid must
// have answered true before they are called.
CIRaid::CIRaid() : m_raid(new (std::nothrow) CKRaid) {}

CIRaid::~CIRaid() = default;

uint32_t CIRaid::SetParameters(uint8_t kind, const tVECTOR<uint32_t>& stripeSizes, const tVECTOR<Device*>& members,
                               const tVECTOR<int64_t>& offsets, const tVECTOR<int64_t>& sizes, uint32_t deep)
{
    tVECTOR<CKDevice*> kernel;
    // The kernel list keeps the order of members. If it cannot grow, 0 is returned before the
    // detector has seen any of the new parameters.
    for (uint32_t i = 0; i < members.GetCount(); ++i)
        if (!kernel.Add(CIDevice::KernelObjectOf(*members.GetAt(i))))
            return 0;
    return m_raid->SetParameters(kind, stripeSizes, kernel, offsets, sizes, deep);
}

uint32_t CIRaid::Analyze() { return m_raid->Analyze(); }

uint32_t CIRaid::GetCandidateCount() { return m_raid->GetCandidateCount(); }

uint32_t CIRaid::GetEvaluatedCount() { return m_raid->GetEvaluatedCount(); }

uint32_t CIRaid::GetResult(uint32_t index, uint32_t& strong, uint32_t& medium, uint32_t& weak, uint32_t& files,
                           uint32_t& folders, int64_t& bytes)
{
    const CKRaid::_result* r = m_raid->GetResult(index);
    // Without a result at this index the six out values stay as the caller left them.
    if (!r)
        return 0;
    strong = r->strong;
    medium = r->medium;
    weak = r->weak;
    files = r->files;
    folders = r->folders;
    bytes = static_cast<int64_t>(r->bytes);
    return 1;
}

uint32_t CIRaid::GetCandidate(uint32_t index, uint8_t& kind, tVECTOR<Device*>& members, tVECTOR<int64_t>& offsets,
                              tVECTOR<int64_t>& sizes)
{
    uint32_t stripe = 0;
    tVECTOR<CKDevice*> kernel;
    kind = m_raid->GetCandidate(index, stripe, kernel, offsets, sizes);
    members.RemoveAll();
    for (uint32_t i = 0; i < kernel.GetCount(); ++i) {
        Device* member = Wrap(*kernel.GetAt(i));
        // A facade the vector could not take has no other holder, so it is deleted here.
        if (!members.Add(member))
            delete member;
    }
    return stripe;
}

Device* CIRaid::GetDevice(uint32_t index, uint32_t commit) { return Wrap(m_raid->GetDevice(index, commit != 0)); }

void CIRaid::Clear() { m_raid->Clear(); }
