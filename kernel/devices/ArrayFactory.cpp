/*
 * Turns an array description into a device object. CreateArrayDevice calls through a replaceable
 * factory pointer, which starts out at BuildArrayDevice; that one checks the source's lists, has
 * the shape tested, and only then picks the class by kind and by whether the members are devices
 * or partitions.
 */
#include "kernel/devices/ArrayFactory.h"

#include "kernel/devices/CKDeviceMirror.h"
#include "kernel/devices/CKDeviceRaid5.h"
#include "kernel/devices/CKDeviceSpan.h"
#include "kernel/devices/CKDeviceStripe.h"
#include "kernel/os/DriveInformation.h"

#include <new>

namespace {

ArrayFactory g_factory = &BuildArrayDevice;

// Needs one of the two lists to be non-null, so BuildArrayDevice tests the pointers before calling
// it.
uint32_t MissingMembers(const sArraySource& s)
{
    uint32_t missing = 0;
    const uint32_t n = s.devices ? s.devices->GetCount() : s.partitions->GetCount();
    for (uint32_t i = 0; i < n; ++i)
        if (s.devices ? *s.devices->GetAt(i) == nullptr : *s.partitions->GetAt(i) == nullptr)
            ++missing;
    return missing;
}

} // namespace

bool IsArrayShapeSound(uint8_t kind, uint64_t stripeSize, uint32_t members, uint32_t missing)
{
    // At least one member must be present, whatever the kind.
    if (members == 0 || missing >= members)
        return false;
    const bool raid5 = kind >= ArrayKind::Raid5First && kind <= ArrayKind::Raid5Last;
    if (kind == ArrayKind::Stripe || raid5) {
        if (stripeSize == 0 || stripeSize > UINT32_MAX)
            return false;
    }
    // A power of two shares no bit with its predecessor: 128 & 127 is 0 and passes, 96 & 95 is 64
    // and is refused. Parity can stand in for one absent member, not two.
    if (raid5)
        return (stripeSize & (stripeSize - 1)) == 0 && members >= 3 && missing <= 1;
    return kind >= ArrayKind::Simple && kind <= ArrayKind::Mirror;
}

CKDevice* BuildArrayDevice(const sArraySource& s)
{
    // Device members cannot do without their offsets, while the sizes are optional for both sorts
    // of member.
    if (!s.info || (!s.devices && !s.partitions) || (s.devices && !s.offsets))
        return nullptr;
    const uint32_t n = s.devices ? s.devices->GetCount() : s.partitions->GetCount();
    if (!IsArrayShapeSound(s.kind, s.stripeSize, n, MissingMembers(s)))
        return nullptr;
    // Takes the place of an absent size list, since the span constructors are passed a reference.
    tVECTOR<int64_t> none;
    const tVECTOR<int64_t>& sizes = s.sizes ? *s.sizes : none;
    if (s.devices) {
        switch (s.kind) {
        case ArrayKind::Simple:
        case ArrayKind::Span:
            // With nothrow, running out of memory answers null, just as a refused shape does.
            return new (std::nothrow) CKDeviceSpan(*s.info, *s.devices, *s.offsets, sizes, true);
        case ArrayKind::Stripe:
            return new (std::nothrow) CKDeviceStripe(*s.info, s.stripeSize, *s.devices, *s.offsets, true);
        case ArrayKind::Mirror:
            return new (std::nothrow) CKDeviceMirror(*s.info, *s.devices, *s.offsets, true);
        // Only the RAID 5 kinds get here, because the shape test has already refused every number
        // outside 1 to 8.
        default:
            return new (std::nothrow) CKDeviceRaid5(s.kind, *s.info, s.stripeSize, *s.devices, *s.offsets, true);
        }
    }
    switch (s.kind) {
    case ArrayKind::Simple:
    case ArrayKind::Span:
        return new (std::nothrow) CKDeviceSpan(s.fileSystem, *s.info, *s.partitions, sizes);
    case ArrayKind::Stripe:
        return new (std::nothrow) CKDeviceStripe(s.fileSystem, *s.info, s.stripeSize, *s.partitions);
    case ArrayKind::Mirror:
        return new (std::nothrow) CKDeviceMirror(s.fileSystem, *s.info, *s.partitions);
    default:
        return new (std::nothrow) CKDeviceRaid5(s.kind, s.fileSystem, *s.info, s.stripeSize, *s.partitions);
    }
}

CKDevice* CreateArrayDevice(const sArraySource& source) { return g_factory ? g_factory(source) : nullptr; }

void SetArrayFactory(ArrayFactory factory) { g_factory = factory; }
