// Virtual arrays of the device list: their size, names and record, made
// here; the array object itself comes from the array factory.
#include "kernel/devices/ArrayFactory.h"
#include "kernel/devices/BootSectorInfo.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKDevices.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/os/DriveInformation.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/os/VirtualDeviceIds.h"
#include "kernel/base/SectorBuffer.h"

#include <cstdint>
#include <limits>
#include <new>

// One array to build, as the creation functions were given it.
struct sArrayRequest {
    // Decides how CreateArray works out the size: added up for a span, taken from the smallest
    // member for the others.
    uint8_t kind; // ArrayKind::Span, Stripe, Mirror or a RAID 5 layout
    // Counted in sectors, as it divides member sizes in sectors; the span and mirror functions
    // pass 0.
    uint32_t stripeSize;
    // The Create functions below set either devices or partitions and leave the other null; Count,
    // Present and MemberSize branch on that. The lists stay the caller's and are only pointed to.
    const tVECTOR<CKDevice*>* devices;
    const tVECTOR<CKPartition*>* partitions;
    const tVECTOR<int64_t>* offsets;
    const tVECTOR<int64_t>* sizes;

    uint32_t Count() const { return devices ? devices->GetCount() : partitions->GetCount(); }
    bool Present(uint32_t i) const
    {
        return devices ? *devices->GetAt(i) != nullptr : *partitions->GetAt(i) != nullptr;
    }
    // The given size, or the member's own (a device's from its offset on:
    // the array's data cannot reach past the member's end); -1 for a missing
    // member without a given size.
    int64_t MemberSize(uint32_t i) const
    {
        // A list that is too short, or an entry of 0 or less, counts as not given, so a caller can
        // fix some sizes and leave the rest to be measured. The offset shortens only a measured
        // size.
        if (sizes && i < sizes->GetCount() && *sizes->GetAt(i) > 0)
            return *sizes->GetAt(i);
        if (!Present(i))
            return -1;
        int64_t own = devices ? (*devices->GetAt(i))->GetTotalSectors() : (*partitions->GetAt(i))->GetSize();
        const int64_t offset = devices && offsets && i < offsets->GetCount() ? *offsets->GetAt(i) : 0;
        // A device of 1000 sectors with offset 63 gives 937. An offset of 1000 or more gives 0,
        // not a negative number, because -1 is kept for a missing member.
        if (offset > 0)
            own = offset < own ? own - offset : 0;
        return own > 0 ? own : 0;
    }
    // Needs the RAID 5 layout codes to stay one unbroken range with no other kind between them.
    bool IsRaid5() const { return kind >= ArrayKind::Raid5First && kind <= ArrayKind::Raid5Last; }
};

namespace {

constexpr int64_t kMaxSectors = std::numeric_limits<int64_t>::max();

const char16_t* Raid5Name(uint8_t layout)
{
    switch (layout) {
    case 6:
        return u"Raid5 (left async)";
    case 7:
        return u"Raid5 (right sync)";
    case 8:
        return u"Raid5 (right async)";
    default:
        return u"Raid5 (left sync)";
    }
}

// "[80h]+[BAD]+[82h]": each member's system name (a partition's own name),
// "BAD" for a missing one.
CKString MemberList(const sArrayRequest& r)
{
    CKString text;
    for (uint32_t i = 0; i < r.Count(); ++i) {
        text += i == 0 ? u"[" : u"+[";
        // Must come first: the branches below call through the member pointer, which is null for a
        // missing member.
        if (!r.Present(i))
            text += u"BAD";
        else if (r.devices)
            text += (*r.devices->GetAt(i))->GetSystemName();
        else
            text += (*r.partitions->GetAt(i))->GetName();
        text += u"]";
    }
    return text;
}

// "Physical Stripe 1", "Physical Raid5 (left sync)2"; "Dynamic Span #3",
// "Dynamic Stripe  #4".
CKString ArrayName(const sArrayRequest& r, uint8_t kind, uint8_t number)
{
    CKString name(r.devices ? u"Physical " : u"Dynamic ");
    const bool devices = r.devices != nullptr;
    switch (kind) {
    case ArrayKind::Simple:
        name += devices ? u"Simple " : u"Simple";
        break;
    case ArrayKind::Span:
        name += devices ? u"Span " : u"Span";
        break;
    case ArrayKind::Stripe:
        name += u"Stripe ";
        break;
    case ArrayKind::Mirror:
        name += devices ? u"Mirror " : u"Mirror";
        break;
    default:
        name += Raid5Name(kind);
        break;
    }
    // The partition form brings its own space before the "#", which is why most names above drop
    // their trailing space for it; Stripe keeps it, hence the two spaces.
    name += devices ? u"%d" : u" #%d";
    name.FormatDec(number);
    return name;
}

// The file-system code in the first sector of the first member (a mirror:
// the first that can be read); 255 when none can be read.
uint8_t PartitionMembersFileSystem(const sArrayRequest& r)
{
    for (uint32_t i = 0; i < r.Count(); ++i) {
        if (!r.Present(i))
            continue;
        CKPartition* member = *r.partitions->GetAt(i);
        // The buffer must hold a whole sector of the member's device; 512 serves a partition that
        // has no device.
        SectorBuffer sector(member->GetDevice() ? member->GetDevice()->GetBytesPerSector() : 512);
        if (member->ReadSectors(0, 1, sector) == 0)
            return MatchFileSystem(sector, sector.Bytes(), 0xFF);
        // Mirror members carry the same data, so the next one can stand in for a failed read.
        // Other kinds stop at the first present member, readable or not.
        if (r.kind != ArrayKind::Mirror)
            break;
    }
    return FsCode::Unknown;
}

} // namespace

// Checks the request, computes the size, describes the array in an sDeviceInformation and passes
// that to the factory. Shape, size and geometry are settled before an id is taken, so those early
// returns have nothing to undo. Null means no array was added.
CKDevice* CKDevices::CreateArray(const sArrayRequest& r)
{
    const uint32_t n = r.Count();
    if (n == 0)
        return nullptr;
    // Use this copy from here on, not r.kind. Only a span is ever changed, so r.IsRaid5() still
    // answers correctly.
    uint8_t kind = r.kind;
    if (kind == ArrayKind::Span && n == 1)
        kind = ArrayKind::Simple;
    // Missing members are only counted here; whether the kind can bear that many is left to the
    // shape check.
    uint32_t missing = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (!r.Present(i))
            ++missing;
    if (!IsArrayShapeSound(kind, r.stripeSize, n, missing))
        return nullptr;

    // Size in sectors. Striped kinds round the smallest member down to
    // whole stripes; a stripe of 0 sectors makes no array.
    int64_t size = 0;
    if (kind == ArrayKind::Span || kind == ArrayKind::Simple) {
        for (uint32_t i = 0; i < n; ++i) {
            const int64_t member = r.MemberSize(i);
            // Compared by subtraction because size + member could overflow. An unknown size (-1)
            // also ends the attempt, since a span's total needs every member.
            if (member < 0 || member > kMaxSectors - size)
                return nullptr;
            size += member;
        }
    } else {
        int64_t smallest = -1;
        for (uint32_t i = 0; i < n; ++i) {
            const int64_t member = r.MemberSize(i);
            // A missing member without a given size yields -1 and is passed over, so the others
            // set the size. A member of size 0 does count and makes the array fail below.
            if (member >= 0 && (smallest < 0 || member < smallest))
                smallest = member;
        }
        if (smallest <= 0)
            return nullptr;
        if (kind == ArrayKind::Mirror)
            size = smallest;
        else {
            if (r.stripeSize == 0)
                return nullptr;
            // RAID 5 spends one member's worth of space on parity. Four members, the smallest of
            // 1000 sectors, with a stripe of 128: 1000 / 128 * 128 = 896 usable per member, so 3 *
            // 896 = 2688 sectors, against 4 * 896 = 3584 for a plain stripe.
            const int64_t dataMembers = r.IsRaid5() ? static_cast<int64_t>(n) - 1 : n;
            const int64_t stripes = smallest / r.stripeSize * r.stripeSize;
            // dataMembers is tested first because it is the divisor: a RAID 5 of one member would
            // give 0.
            if (dataMembers <= 0 || stripes > kMaxSectors / dataMembers)
                return nullptr;
            size = stripes * dataMembers;
        }
    }
    if (size <= 0)
        return nullptr;

    // The first present member gives the geometry.
    uint32_t first = 0;
    while (first < n && !r.Present(first))
        ++first;
    if (first == n)
        return nullptr;
    // For partitions, heads and sectors per track come from the disk underneath, but the sector
    // size from the partition itself.
    const CKDevice* geometry = r.devices ? *r.devices->GetAt(first) : (*r.partitions->GetAt(first))->GetDevice();
    const uint32_t bytesPerSector =
        r.devices ? geometry->GetBytesPerSector() : (*r.partitions->GetAt(first))->GetBytesPerSector();
    if (bytesPerSector != 512)
        return nullptr;

    // From here until the array exists, a failure has to give the id back.
    const uint8_t id = AcquireVirtualDeviceId();
    if (id == kNoDevice)
        return nullptr;
    sDeviceInformation info;
    info.deviceId = id;
    info.kind = r.devices ? kKindHardwareRaid : kKindDynamicRaid;
    info.lbaMode = 1;
    info.heads = geometry->GetHeads();
    info.sectorsPerTrack = geometry->GetSectorsPerTrack();
    info.bytesPerSector = bytesPerSector;
    info.totalSectors = size;
    // The number goes into name and serial now but is raised only once the array is in the list,
    // so a failed attempt uses none up.
    info.system_name = ArrayName(r, kind, m_nextVirtualNumber);
    info.bios_version = MemberList(r);
    info.bios_serial = u"%d";
    info.bios_serial.FormatDec(m_nextVirtualNumber);

    sArraySource source;
    // The source points to this local record and to the caller's lists, so its pointers hold only
    // for the duration of the call.
    source.info = &info;
    source.kind = kind;
    source.stripeSize = r.stripeSize;
    source.devices = r.devices;
    source.offsets = r.offsets;
    source.sizes = r.sizes;
    source.partitions = r.partitions;
    source.fileSystem = r.partitions ? PartitionMembersFileSystem(r) : FsCode::Unknown;
    CKDevice* array = CreateArrayDevice(source);
    if (!array) {
        ReleaseVirtualDeviceId(id);
        return nullptr;
    }
    // The array holds the id from here on; a failed append deletes it.
    if (!AddDevice(array))
        return nullptr;
    ++m_nextVirtualNumber;
    return array;
}

CKDevice* CKDevices::CreateStripe(uint32_t stripeSize, const tVECTOR<CKDevice*>& members,
                                  const tVECTOR<int64_t>& offsets, const tVECTOR<int64_t>& sizes)
{
    // The braces fill sArrayRequest by position, so a change to its field order must be made in
    // all eight functions.
    return CreateArray({ArrayKind::Stripe, stripeSize, &members, nullptr, &offsets, &sizes});
}

CKDevice* CKDevices::CreateSpan(const tVECTOR<CKDevice*>& members, const tVECTOR<int64_t>& offsets,
                                const tVECTOR<int64_t>& sizes)
{
    return CreateArray({ArrayKind::Span, 0, &members, nullptr, &offsets, &sizes});
}

CKDevice* CKDevices::CreateMirror(const tVECTOR<CKDevice*>& members, const tVECTOR<int64_t>& offsets,
                                  const tVECTOR<int64_t>& sizes)
{
    return CreateArray({ArrayKind::Mirror, 0, &members, nullptr, &offsets, &sizes});
}

CKDevice* CKDevices::CreateRaid5(uint8_t layout, uint32_t stripeSize, const tVECTOR<CKDevice*>& members,
                                 const tVECTOR<int64_t>& offsets, const tVECTOR<int64_t>& sizes)
{
    // The layout is passed on as the kind, so a value outside the range could otherwise select a
    // mirror or a span.
    if (layout < ArrayKind::Raid5First || layout > ArrayKind::Raid5Last)
        layout = ArrayKind::Raid5First;
    return CreateArray({layout, stripeSize, &members, nullptr, &offsets, &sizes});
}

CKDevice* CKDevices::CreateStripeFromPartitions(uint32_t stripeSize, const tVECTOR<CKPartition*>& members,
                                                const tVECTOR<int64_t>& sizes)
{
    // Partitions have no offsets: each member counts from its own first sector.
    return CreateArray({ArrayKind::Stripe, stripeSize, nullptr, &members, nullptr, &sizes});
}

CKDevice* CKDevices::CreateSpanFromPartitions(const tVECTOR<CKPartition*>& members, const tVECTOR<int64_t>& sizes)
{
    return CreateArray({ArrayKind::Span, 0, nullptr, &members, nullptr, &sizes});
}

CKDevice* CKDevices::CreateMirrorFromPartitions(const tVECTOR<CKPartition*>& members, const tVECTOR<int64_t>& sizes)
{
    return CreateArray({ArrayKind::Mirror, 0, nullptr, &members, nullptr, &sizes});
}

CKDevice* CKDevices::CreateRaid5FromPartitions(uint8_t layout, uint32_t stripeSize,
                                               const tVECTOR<CKPartition*>& members, const tVECTOR<int64_t>& sizes)
{
    if (layout < ArrayKind::Raid5First || layout > ArrayKind::Raid5Last)
        layout = ArrayKind::Raid5First;
    return CreateArray({layout, stripeSize, nullptr, &members, nullptr, &sizes});
}
