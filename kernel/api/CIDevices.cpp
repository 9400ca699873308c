/*
 * Lists the kernel's devices and builds virtual RAID devices from members that callers pass as
 * facades. Each Create call checks its arguments, converts the members to kernel objects with gaps
 * kept as null, applies its own rule for missing members, and lets m_devices build the device,
 * which Wrap puts into a new facade. A null answer covers refused arguments, exhausted memory and
 * a failed build alike. The partition variants follow the same path without offsets.
 */
#include "kernel/api/CIDevices.h"

#include "kernel/api/CIDevice.h"
#include "kernel/api/CIPartition.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKDevices.h"
#include "kernel/devices/CKPartition.h"

#include <new>

namespace {

// The members' kernel objects (a null entry stays a missing member) and
// how many are missing; false when memory ran out.
template <class Facade, class Kernel, class Convert>
bool ToKernel(const tVECTOR<Facade*>& members, tVECTOR<Kernel*>& out, uint32_t& missing, Convert convert)
{
    missing = 0;
    for (uint32_t i = 0; i < members.GetCount(); ++i) {
        Kernel* k = convert(*members.GetAt(i));
        if (!k)
            ++missing;
        // A gap is added as null rather than skipped, so entry i of out still belongs to entry i
        // of members, offsets and sizes.
        if (!out.Add(k))
            return false;
    }
    return true;
}

bool ToKernelDevices(const tVECTOR<Device*>& members, tVECTOR<CKDevice*>& out, uint32_t& missing)
{
    return ToKernel(members, out, missing, [](Device* d) { return CIDevice::KernelObjectOf(d); });
}

bool ToKernelPartitions(const tVECTOR<Part*>& members, tVECTOR<CKPartition*>& out, uint32_t& missing)
{
    return ToKernel(members, out, missing, [](Part* p) { return CIPartition::KernelObjectOf(p); });
}

// A missing member needs its size given (a span cannot guess its length).
bool MissingHaveSizes(uint32_t count, const tVECTOR<CKDevice*>& devices, const tVECTOR<CKPartition*>& partitions,
                      const tVECTOR<int64_t>& sizes)
{
    for (uint32_t i = 0; i < count; ++i) {
        // The callers fill one list and leave the other empty: with no devices, each index falls
        // through to the partitions. An index past both lists counts as missing.
        const bool present = i < devices.GetCount() ? *devices.GetAt(i) != nullptr
                                                    : i < partitions.GetCount() && *partitions.GetAt(i) != nullptr;
        // A short sizes list counts as no size. With member 1 missing, sizes of 0, 5000, 0 pass,
        // while an empty list or a 0 at index 1 is refused; sizes of present members are not
        // looked at.
        if (!present && (i >= sizes.GetCount() || *sizes.GetAt(i) <= 0))
            return false;
    }
    return true;
}

// A null device stays null, so callers need not test the build's result first.
Device* Wrap(CKDevice* device) { return device ? new (std::nothrow) CIDevice(device) : nullptr; }

} // namespace

uint32_t CIDevices::GetCount() { return m_devices->GetCount(); }

Device* CIDevices::GetDevice(uint32_t index) { return Wrap(m_devices->GetAt(index)); }

uint32_t CIDevices::Refresh() { return m_devices->EnumerateDevices(); }

uint32_t CIDevices::CloseImage(int64_t identity) { return m_devices->CloseImage(identity); }

Device* CIDevices::CreateStripe(uint32_t stripeSize, const tVECTOR<Device*>& members, const tVECTOR<int64_t>& offsets,
                                const tVECTOR<int64_t>& sizes)
{
    tVECTOR<CKDevice*> k;
    uint32_t missing = 0;
    // The tests run left to right, so nothing is converted for a zero stripe size or fewer than
    // two members. The number missing is not tested: a stripe with gaps is passed on.
    if (stripeSize == 0 || members.GetCount() < 2 || !ToKernelDevices(members, k, missing))
        return nullptr;
    return Wrap(m_devices->CreateStripe(stripeSize, k, offsets, sizes));
}

Device* CIDevices::CreateStripeFromPartitions(uint32_t stripeSize, const tVECTOR<Part*>& members,
                                              const tVECTOR<int64_t>& sizes)
{
    tVECTOR<CKPartition*> k;
    uint32_t missing = 0;
    if (stripeSize == 0 || members.GetCount() < 2 || !ToKernelPartitions(members, k, missing))
        return nullptr;
    return Wrap(m_devices->CreateStripeFromPartitions(stripeSize, k, sizes));
}

Device* CIDevices::CreateSpan(const tVECTOR<Device*>& members, const tVECTOR<int64_t>& offsets,
                              const tVECTOR<int64_t>& sizes)
{
    tVECTOR<CKDevice*> k;
    tVECTOR<CKPartition*> none;
    uint32_t missing = 0;
    // MissingHaveSizes comes last because it reads k, which ToKernelDevices fills.
    if (members.GetCount() < 2 || !ToKernelDevices(members, k, missing) ||
        !MissingHaveSizes(members.GetCount(), k, none, sizes))
        return nullptr;
    return Wrap(m_devices->CreateSpan(k, offsets, sizes));
}

Device* CIDevices::CreateSpanFromPartitions(const tVECTOR<Part*>& members, const tVECTOR<int64_t>& sizes)
{
    // Stays empty, which makes MissingHaveSizes look at the partitions.
    tVECTOR<CKDevice*> none;
    tVECTOR<CKPartition*> k;
    uint32_t missing = 0;
    if (members.GetCount() < 2 || !ToKernelPartitions(members, k, missing) ||
        !MissingHaveSizes(members.GetCount(), none, k, sizes))
        return nullptr;
    return Wrap(m_devices->CreateSpanFromPartitions(k, sizes));
}

Device* CIDevices::CreateMirror(const tVECTOR<Device*>& members, const tVECTOR<int64_t>& offsets,
                                const tVECTOR<int64_t>& sizes)
{
    tVECTOR<CKDevice*> k;
    uint32_t missing = 0;
    // A mirror needs each member present; one null or foreign entry refuses the whole call.
    if (members.GetCount() < 2 || !ToKernelDevices(members, k, missing) || missing > 0)
        return nullptr;
    return Wrap(m_devices->CreateMirror(k, offsets, sizes));
}

Device* CIDevices::CreateMirrorFromPartitions(const tVECTOR<Part*>& members, const tVECTOR<int64_t>& sizes)
{
    tVECTOR<CKPartition*> k;
    uint32_t missing = 0;
    if (members.GetCount() < 2 || !ToKernelPartitions(members, k, missing) || missing > 0)
        return nullptr;
    return Wrap(m_devices->CreateMirrorFromPartitions(k, sizes));
}

Device* CIDevices::CreateRaid5(uint8_t layout, uint32_t stripeSize, const tVECTOR<Device*>& members,
                               const tVECTOR<int64_t>& offsets, const tVECTOR<int64_t>& sizes)
{
    tVECTOR<CKDevice*> k;
    uint32_t missing = 0;
    // RAID 5 needs three members, and its parity can stand in for one of them: three members with
    // one missing pass, with two missing they are refused.
    if (stripeSize == 0 || members.GetCount() < 3 || !ToKernelDevices(members, k, missing) || missing > 1)
        return nullptr;
    return Wrap(m_devices->CreateRaid5(layout, stripeSize, k, offsets, sizes));
}

Device* CIDevices::CreateRaid5FromPartitions(uint8_t layout, uint32_t stripeSize, const tVECTOR<Part*>& members,
                                             const tVECTOR<int64_t>& sizes)
{
    tVECTOR<CKPartition*> k;
    uint32_t missing = 0;
    if (stripeSize == 0 || members.GetCount() < 3 || !ToKernelPartitions(members, k, missing) || missing > 1)
        return nullptr;
    return Wrap(m_devices->CreateRaid5FromPartitions(layout, stripeSize, k, sizes));
}
