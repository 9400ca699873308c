/*
 * Builds a device from its information record, moves sectors to and from it, and answers questions
 * about its partition list. Construction settles identity and geometry before the partition table
 * is read, because transfers depend on both. ReadSectors and WriteSectors share one transfer
 * routine, and a write is then passed on to the mounted volumes it overlaps. The counting and
 * lookup methods walk m_partitions in list order and change nothing.
 */
#include "kernel/devices/CKDevice.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/base/DeviceKindName.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/os/SectorTransfer.h"
#include "kernel/os/VirtualDeviceIds.h"

#include <cstring>

namespace {


// Whether value's side of one filter bit pair is selected: a pair with
// neither (or both) bits set takes both sides.
bool PairMatches(uint8_t filter, uint8_t first, uint8_t second, bool isFirst)
{
    // With only the first bit set, a record on the first side passes and one on the second fails;
    // with both bits clear the pair places no condition.
    const bool wantFirst = (filter & first) != 0;
    const bool wantSecond = (filter & second) != 0;
    if (wantFirst == wantSecond)
        return true;
    return isFirst ? wantFirst : wantSecond;
}

bool Matches(const CKPartition& p, uint8_t filter)
{
    using namespace PartFilter;
    // All four pairs must agree, so a filter of 0 takes every record. Segment 0 counts as primary.
    // A free gap is not a dynamic record, so NotDynamic alone still lets it through.
    return PairMatches(filter, Primary, Logical, p.GetSegment() == 0) &&
           PairMatches(filter, Used, Free, p.GetFileSystem() != FsCode::Unallocated) &&
           PairMatches(filter, NotDynamic, Dynamic, p.GetFileSystem() != FsCode::Dynamic) &&
           PairMatches(filter, FromTable, Found, !p.IsDetected());
}

bool KeepsOwnLayout(uint8_t kind)
{
    return kind == kKindDynamicRaid || kind == kKindImage || kind == kKindBackup || kind == kKindHardwareRaid ||
           kind == kKindDynamicDisk;
}

} // namespace

CKDevice::CKDevice() = default;

CKDevice::CKDevice(const sDeviceInformation& info)
    : m_id(info.deviceId),
      m_kind(info.kind),
      m_lbaMode(info.lbaMode),
      m_totalSectors(info.totalSectors),
      m_systemName(info.system_name),
      m_biosName(info.bios_name),
      m_biosVersion(info.bios_version),
      m_biosSerial(info.bios_serial),
      m_platformName(info.platform_name)
{
    m_holdsVirtualId = IsVirtualDeviceId(m_id);
    // CopyGeometry looks at m_kind for its sector-size default, so the kind has to be set before
    // this call.
    CopyGeometry(info.heads, info.sectorsPerTrack, info.bytesPerSector);
    // The length is capped at the size of m_identify, so the copy cannot run past the member.
    m_identifyLength = info.identifyLength <= sizeof(m_identify) ? info.identifyLength : sizeof(m_identify);
    std::memcpy(m_identify, info.identify, m_identifyLength);
    // A virtual call inside a constructor reaches CKDevice's own version, never an override, so
    // kinds that lay themselves out are left to their derived constructors.
    if (!KeepsOwnLayout(m_kind))
        ReadPartitionTable(0, 0);
}

CKDevice::~CKDevice()
{
    // The partitions go first; the id is given back only when none of them is left that could
    // still refer to this device.
    DeletePartitions();
    if (m_holdsVirtualId)
        ReleaseVirtualDeviceId(m_id);
}

void CKDevice::AdoptVirtualId(uint8_t id)
{
    // The id held so far is released before it is overwritten, or it would stay taken. Adopting an
    // ordinary id leaves the flag false, and the destructor then releases nothing.
    if (m_holdsVirtualId)
        ReleaseVirtualDeviceId(m_id);
    m_id = id;
    m_holdsVirtualId = IsVirtualDeviceId(id);
}

void CKDevice::CopyGeometry(uint32_t heads, uint32_t sectorsPerTrack, uint32_t bytesPerSector)
{
    // What images and block devices report when nothing says otherwise;
    // never 0, so no CHS or cylinder arithmetic divides by zero.
    m_heads = heads != 0 ? heads : 255;
    m_sectorsPerTrack = sectorsPerTrack != 0 ? sectorsPerTrack : 63;
    m_bytesPerSector = bytesPerSector != 0 ? bytesPerSector : (m_kind == kKindCdrom ? 2048 : 512);
}

void CKDevice::DeletePartitions()
{
    // Each pointer leaves the list before its object is destroyed, so the list never holds a
    // deleted partition.
    while (m_partitions.GetCount() > 0)
        delete m_partitions.RemoveLast();
}

uint8_t CKDevice::GetRaidType() { return 0; }

uint32_t CKDevice::GetStripeSize() { return 0; }

uint16_t CKDevice::ReadSectors(int64_t lba, uint8_t count, void* buffer)
{
    // Checked before the cast to unsigned, which would turn -1 into an enormous sector number.
    if (lba < 0)
        return kSectorNotFound;
    return TransferSectors(0, m_id, static_cast<uint64_t>(lba), count, buffer, count * m_bytesPerSector,
                           m_bytesPerSector, m_lbaMode, m_heads, m_sectorsPerTrack, 0);
}

uint16_t CKDevice::WriteSectors(int64_t lba, uint8_t count, const void* buffer)
{
    // Returns without notifying the volumes, since no transfer was attempted.
    if (lba < 0)
        return kSectorNotFound;
    // The transfer only reads from the buffer in the write direction.
    const uint16_t error = TransferSectors(1, m_id, static_cast<uint64_t>(lba), count, const_cast<void*>(buffer),
                                           count * m_bytesPerSector, m_bytesPerSector, m_lbaMode, m_heads,
                                           m_sectorsPerTrack, 0);
    // A failed transfer may still have changed some of the sectors, so the volumes hear of it too,
    // but without data they could take over.
    NotifySectorsWritten(lba, count, error == 0 ? buffer : nullptr);
    return error;
}

void CKDevice::NotifySectorsWritten(int64_t lba, uint64_t count, const void* data)
{
    if (lba < 0 || count == 0)
        return;
    const uint64_t first = static_cast<uint64_t>(lba);
    // The end is held at the largest 64-bit value, since a wrapped sum would look like a range
    // ending before it starts.
    const uint64_t end = count > UINT64_MAX - first ? UINT64_MAX : first + count;
    const uint32_t bps = m_bytesPerSector != 0 ? m_bytesPerSector : 512;
    for (uint32_t i = 0; i < m_partitions.GetCount(); ++i) {
        CKPartition* p = *m_partitions.GetAt(i);
        CKDrive* drive = p ? p->GetVolume() : nullptr;
        if (!drive || p->GetFirstSector() < 0 || p->GetSize() <= 0)
            continue;
        const uint64_t start = static_cast<uint64_t>(p->GetFirstSector());
        const uint64_t stop = start + static_cast<uint64_t>(p->GetSize());
        // Clips the write to the partition. Writing 8 sectors at 100 to a partition starting at
        // 104 gives from 104 and to 108: the volume is told of 4 sectors from its sector 0, and
        // with 512-byte sectors the data pointer moves on 2048 bytes.
        const uint64_t from = first > start ? first : start;
        const uint64_t to = end < stop ? end : stop;
        if (from >= to)
            continue;
        const uint8_t* bytes =
            data ? static_cast<const uint8_t*>(data) + static_cast<size_t>((from - first) * bps) : nullptr;
        drive->DeviceSectorsWritten(from - start, to - from, bytes);
    }
}

CKString CKDevice::GetDisplayName() const { return DisplayNameOf(m_kind, m_id, m_systemName); }

CKString CKDevice::DisplayNameOf(uint8_t kind, uint8_t id, const CKString& systemName)
{
    if ((kind >= kKindDynamicRaid && kind <= kKindHardwareRaid) || kind == kKindDynamicDisk || kind == kKindVirtual)
        return systemName;
    return KindAndNumber(kind, id);
}

CKString CKDevice::KindAndNumber(uint8_t kind, uint8_t id)
{
    CKString name(GetDeviceKindName(kind));
    name += u" %d";
    // Ids 26 to 127 count down from 127; the other two ranges replace this value. Id 2 gives 2, id
    // 126 gives 1 and id 129 gives 1.
    int64_t number = 127 - static_cast<int64_t>(id);
    if (id <= 25)
        number = id;
    else if (id >= 128)
        number = id - 128;
    name.FormatDec(number);
    return name;
}

CKString CKDevice::GetBiosInfo(uint8_t selector) const
{
    switch (selector) {
    case 1:
        return m_biosName;
    case 2:
        return m_biosVersion;
    case 3:
        return m_biosSerial;
    case 4: {
        if (!m_signatureValid)
            return CKString();
        CKString text(u"%x-%x");
        // The high half fills the first placeholder and the low half the second, so 0x12345678
        // reads 1234-5678.
        text.FormatHex(m_diskSignature >> 16, 4);
        text.FormatHex(m_diskSignature & 0xFFFF, 4);
        return text;
    }
    default:
        return m_biosName + u" " + m_biosVersion + u" " + m_biosSerial;
    }
}

uint32_t CKDevice::GetIdentifyData(uint8_t* buffer, uint16_t& length) const
{
    // The length is output only, so the caller's buffer must have room for all stored bytes, up to
    // 512. It is left untouched when there are none.
    if (m_identifyLength == 0) {
        length = 0;
        return 0;
    }
    std::memcpy(buffer, m_identify, m_identifyLength);
    length = m_identifyLength;
    return 1;
}

int64_t CKDevice::GetCylinders() const
{
    if (m_heads == 0 || m_sectorsPerTrack == 0 || m_totalSectors <= 0)
        return 0;
    // Division drops an incomplete last cylinder: 40000 sectors with 255 heads and 63 sectors per
    // track give 2.
    return m_totalSectors / m_heads / m_sectorsPerTrack;
}

void CKDevice::LbaToChs(int64_t lba, uint8_t& head, uint16_t& sectorCylinder) const
{
    const uint64_t spt = m_sectorsPerTrack != 0 ? m_sectorsPerTrack : 63;
    const uint64_t heads = m_heads != 0 ? m_heads : 255;
    const uint64_t l = lba > 0 ? static_cast<uint64_t>(lba) : 0;
    // CHS sectors count from 1, heads and cylinders from 0. With 255/63, LBA 2048 is sector 33 of
    // track 32, hence head 32, cylinder 0.
    uint64_t sector = l % spt + 1;
    const uint64_t track = l / spt;
    uint64_t h = track % heads;
    uint64_t cylinder = track / heads;
    // The packed word has only ten bits for the cylinder, so larger values are pinned to the last
    // address.
    if (cylinder > 1023) {
        h = heads - 1;
        sector = spt;
        cylinder = 1023;
    }
    head = static_cast<uint8_t>(h);
    // Shifting right by 2 brings cylinder bits 8-9 to bits 6-7. Cylinder 300 with sector 1 packs
    // to 0x2C41.
    sectorCylinder = static_cast<uint16_t>((sector & 0x3F) + ((cylinder >> 2) & 0xC0) + ((cylinder & 0xFF) << 8));
}

uint32_t CKDevice::GetPartitionCount(uint8_t filter) const
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < m_partitions.GetCount(); ++i)
        if (Matches(**m_partitions.GetAt(i), filter))
            ++count;
    return count;
}

CKPartition* CKDevice::GetPartition(uint32_t index, uint8_t filter) const
{
    for (uint32_t i = 0; i < m_partitions.GetCount(); ++i) {
        CKPartition* p = *m_partitions.GetAt(i);
        // The index drops only on a match, because && stops early otherwise; it therefore counts
        // matching records, not list positions.
        if (Matches(*p, filter) && index-- == 0)
            return p;
    }
    return nullptr;
}

uint32_t CKDevice::GetDriveCount() const
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < m_partitions.GetCount(); ++i)
        if ((*m_partitions.GetAt(i))->GetVolume())
            ++count;
    return count;
}

CKDrive* CKDevice::GetDrive(uint32_t index) const
{
    for (uint32_t i = 0; i < m_partitions.GetCount(); ++i) {
        CKDrive* drive = (*m_partitions.GetAt(i))->GetVolume();
        // As in GetPartition, records without a volume do not use up the index.
        if (drive && index-- == 0)
            return drive;
    }
    return nullptr;
}

bool CKDevice::HasMbr() const
{
    const uint32_t n = m_partitions.GetCount();
    if (n == 0)
        return false;
    if (n > 1)
        return true;
    // Judged from the layout alone: a single record starting at sector 0 is taken as a volume
    // filling the device, while one starting later leaves room for a table before it.
    return (*m_partitions.GetAt(0))->GetFirstSector() != 0;
}

bool CKDevice::IsInitialized() const
{
    if (m_partitions.GetCount() == 0)
        return false;
    // Only a fixed disk with a table needs a valid signature; for other devices one record is
    // enough.
    if (m_kind == kKindFixedDisk && HasMbr())
        return m_signatureValid != 0;
    return true;
}

uint64_t CKDevice::GetUnallocatedSize() const
{
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < m_partitions.GetCount(); ++i) {
        const CKPartition* p = *m_partitions.GetAt(i);
        // Sizes of zero or less are skipped, since a negative one would become a huge unsigned
        // amount in the sum.
        if (p->GetFileSystem() == FsCode::Unallocated && p->GetSize() > 0)
            bytes += static_cast<uint64_t>(p->GetSize()) * m_bytesPerSector;
    }
    return bytes;
}
