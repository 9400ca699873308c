// The FAT volume: geometry, sector mapping, boot sectors and FAT access.
#include "kernel/fs/fat/CKDriveFAT.h"

#include "kernel/devices/CKPartition.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/devices/BootSectorLayout.h"
#include "kernel/fs/fat/CKEntryFAT.h"

#include <cstring>

namespace {

constexpr uint64_t kFirstFat = 0xFFFFFFFFFFFFFFFFull;
constexpr uint64_t kSecondFat = 0xFFFFFFFFFFFFFFFEull;
constexpr uint32_t kFsInfoSector = 1;
// Where the boot sector names the information sector.
constexpr size_t kFsInfoSectorAt =
    offsetof(bootsec::sBootSector, extension) + offsetof(bootsec::sFat32Extension, fsInfoSector);

// The highest cluster number each FAT width can name: the entries above
// are reserved, bad and end-of-chain values.
uint32_t MaxClusterNumber(uint8_t code)
{
    return code == FsCode::Fat12 ? 0xFEF : (code == FsCode::Fat16 ? 0xFFEF : 0x0FFFFFEF);
}

} // namespace

CKDriveFAT::CKDriveFAT(CKPartition* partition, const sBootSectorInfo* values, uint8_t fileSystem)
    : CKDrive(nullptr, partition, values, fileSystem)
{
    // The driver counts 512-byte units whatever the volume's sectors are
    // (see UnitsPerSector); the volume layer reads them out of the
    // device's sectors.
    SetSectorUnit(fat::kSectorBytes);
    if (values == nullptr || partition == nullptr || !partition->IsReady()) {
        // No medium: a floppy's values, so that the volume can be shown.
        std::memset(&m_info, 0, sizeof(m_info));
        m_info.fileSystem = fileSystem;
        m_info.bytesPerSector = 512;
        m_info.fatCount = 2;
        m_info.sectorsPerFat = 9;
        m_info.rootEntries = 224;
        m_info.sectorsPerCluster = 1;
        m_info.reservedSectors = 1;
        m_mountMode = 1;
        UpdateGeometry();
        AddRootEntry();
        return;
    }
    // The first table, unless it contradicts the folders the second one
    // still chains (a zeroed first FAT mounts, but hides the files); then
    // the copy, and when that fails the first table after all. The user's
    // choice of table later mounts either one as it is.
    if (Mount(1) && !FirstTableContradictsTree())
        return;
    if (!Mount(2))
        Mount(1);
}

CKDriveFAT::~CKDriveFAT()
{
    // Whatever the FAT cache still holds goes to the disk.
    FlushFat();
}

CKDrive* CreateFatVolume(CKPartition* partition, const sBootSectorInfo* values, uint8_t fileSystem)
{
    return new CKDriveFAT(partition, values, fileSystem);
}

// ---- geometry and sector mapping ----------------------------------------------

bool SameGeometry(const sFatGeometry& a, const sFatGeometry& b)
{
    return a.code == b.code && a.reservedSectors == b.reservedSectors && a.fatCount == b.fatCount &&
           a.sectorsPerFat == b.sectorsPerFat && a.rootEntries == b.rootEntries && a.rootSectors == b.rootSectors &&
           a.rootStart == b.rootStart && a.sectorsPerCluster == b.sectorsPerCluster &&
           a.rootCluster == b.rootCluster && a.dataStart == b.dataStart && a.lastCluster == b.lastCluster;
}

uint32_t CKDriveFAT::UnitsPerSector() const
{
    const uint32_t bps = m_info.bytesPerSector;
    return bps == 1024 || bps == 2048 || bps == 4096 ? bps / fat::kSectorBytes : 1;
}

void CKDriveFAT::UpdateGeometry()
{
    // Everything below counts 512-byte units: a volume of 4096-byte sectors
    // has 8 of them in each of its sectors.
    const uint32_t f = UnitsPerSector();
    sFatGeometry g;
    g.code = m_fileSystem == FsCode::Fat12 || m_fileSystem == FsCode::Fat16 ? m_fileSystem : FsCode::Fat32;
    g.reservedSectors = static_cast<uint32_t>(m_info.reservedSectors) * f;
    g.fatCount = m_info.fatCount;
    g.sectorsPerFat = m_info.sectorsPerFat <= 0xFFFFFFFFu / f ? m_info.sectorsPerFat * f : 0xFFFFFFFFu;
    g.rootEntries = g.code == FsCode::Fat32 ? 0 : m_info.rootEntries;
    // Whole sectors: a root folder of 100 entries takes 7 sectors of 512
    // bytes, and one of 4096 bytes (8 units).
    const uint32_t sectorBytes = fat::kSectorBytes * f;
    g.rootSectors = (g.rootEntries * fat::kSlotBytes + sectorBytes - 1) / sectorBytes * f;
    g.rootStart = g.reservedSectors + static_cast<uint64_t>(g.fatCount) * g.sectorsPerFat;
    g.sectorsPerCluster = (m_info.sectorsPerCluster != 0 ? m_info.sectorsPerCluster : 1) * f;
    g.rootCluster = g.code == FsCode::Fat32 && m_info.firstCluster > 0 && m_info.firstCluster <= 0xFFFFFFFF
                        ? static_cast<uint32_t>(m_info.firstCluster)
                        : 0;
    g.dataStart = g.rootStart + g.rootSectors;
    m_geometry = g;
    uint64_t last = GetLastCluster();
    // Clusters beyond the partition cannot be read: a boot sector that
    // promises more than the partition holds does not make them the
    // volume's (nor something to list, search or allocate).
    const int64_t partitionSectors = GetPartitionSectorCount();
    if (partitionSectors > 0) {
        const uint64_t sectors = static_cast<uint64_t>(partitionSectors) * (GetDeviceSectorBytes() / fat::kSectorBytes);
        const uint64_t held = sectors > g.dataStart ? (sectors - g.dataStart) / g.sectorsPerCluster + 1 : 1;
        if (last > held)
            last = held;
    }
    const uint32_t max = MaxClusterNumber(g.code);
    m_geometry.lastCluster = static_cast<uint32_t>(last > max ? max : last);
    const uint8_t copy = m_mountMode >= 1 ? static_cast<uint8_t>(m_mountMode - 1) : 0;
    m_table.Setup(this, g.code, g.reservedSectors, g.sectorsPerFat, g.fatCount, copy, m_geometry.lastCluster);
    // The table may hold fewer clusters than the size promises.
    m_geometry.lastCluster = m_table.GetLastCluster();
}

uint64_t CKDriveFAT::GetTotalSectors()
{
    const uint64_t total = CKDrive::GetTotalSectors() * UnitsPerSector();
    const uint64_t s = m_geometry.dataStart;
    if (total <= s)
        return total;
    const uint64_t c = m_geometry.sectorsPerCluster;
    return s + (total - s) / c * c;
}

uint64_t CKDriveFAT::GetFreeSpace()
{
    return static_cast<uint64_t>(m_table.GetFreeCount()) * m_geometry.sectorsPerCluster * fat::kSectorBytes;
}

bool CKDriveFAT::IsClusterFree(uint64_t cluster)
{
    return cluster <= 0xFFFFFFFF && GetFatEntry(static_cast<uint32_t>(cluster)) == 0;
}

uint64_t CKDriveFAT::ClusterToSector(uint64_t cluster)
{
    const sFatGeometry& g = m_geometry;
    if (cluster == 0)
        return 0;
    if (cluster == kFirstFat)
        return g.reservedSectors;
    if (cluster == kSecondFat && g.fatCount == 2)
        return g.reservedSectors + static_cast<uint64_t>(g.sectorsPerFat);
    if (cluster == 1) {
        if (g.code != FsCode::Fat32)
            return g.rootStart;
        cluster = g.rootCluster;
        if (cluster < 2)
            return g.dataStart;
    }
    if (cluster < 2)
        return g.dataStart;
    return g.dataStart + (cluster - 2) * g.sectorsPerCluster;
}

uint64_t CKDriveFAT::SectorToCluster(uint64_t sector)
{
    const sFatGeometry& g = m_geometry;
    if (sector < g.reservedSectors)
        return 0;
    if (sector < g.reservedSectors + static_cast<uint64_t>(g.sectorsPerFat))
        return kFirstFat;
    if (g.fatCount == 2 && sector < g.reservedSectors + 2ull * g.sectorsPerFat)
        return kSecondFat;
    if (g.code != FsCode::Fat32 && sector < g.dataStart)
        return 1;
    if (sector < g.dataStart)
        return 0;
    return (sector - g.dataStart) / g.sectorsPerCluster + 2;
}

// ---- sectors --------------------------------------------------------------------

uint16_t CKDriveFAT::TransferVolume(uint64_t sector, uint32_t count, uint8_t* buffer, const uint8_t* data)
{
    uint16_t result = 0;
    if (data != nullptr)
        ++m_ownWrites;
    for (size_t done = 0; count > 0; done += static_cast<size_t>(255) * fat::kSectorBytes) {
        const uint8_t n = static_cast<uint8_t>(count > 255 ? 255 : count);
        const uint16_t error = data != nullptr ? WriteSectors(sector, n, data + done) : ReadSectors(sector, n, buffer + done);
        if (error != 0)
            result = error;
        sector += n;
        count -= n;
    }
    if (data != nullptr)
        --m_ownWrites;
    return result;
}

void CKDriveFAT::OnSectorsWritten(uint64_t sector, uint64_t count, const uint8_t* data)
{
    if (m_ownWrites != 0)
        return;
    // The boot sector, the reserved area, the FAT or a folder may have
    // changed: the next write checks again.
    m_layoutChecked = false;
    m_layoutRefusalTold = false;
    m_chainsChecked = false;
    if (!m_table.SectorsWritten(sector, count, data))
        return;
    // Allocation trusts the free count: in write mode it is counted again
    // at once, otherwise when write mode begins.
    m_freeCountStale = true;
    if (m_writeDepth != 0)
        CountFreeClusters();
}

uint16_t CKDriveFAT::ReadVolume(uint64_t sector, uint32_t count, uint8_t* buffer)
{
    return TransferVolume(sector, count, buffer, nullptr);
}

uint16_t CKDriveFAT::WriteVolume(uint64_t sector, uint32_t count, const uint8_t* data)
{
    return TransferVolume(sector, count, nullptr, data);
}

uint16_t CKDriveFAT::ReadVolumeSectors(uint64_t sector, uint32_t count, uint8_t* buffer)
{
    return ReadVolume(sector, count, buffer);
}

uint16_t CKDriveFAT::WriteVolumeSectors(uint64_t sector, uint32_t count, const uint8_t* data)
{
    return WriteVolume(sector, count, data);
}

uint16_t CKDriveFAT::ReadBootSector(bool primary, uint8_t* buffer)
{
    // FAT12/16, and FAT32 without a backup sector, have no copy: the
    // primary answers for it.
    const int64_t copy = primary ? -1 : GetBootCopySector();
    return ReadSectors(copy > 0 ? static_cast<uint64_t>(copy) : 0, 1, buffer);
}

uint16_t CKDriveFAT::WriteBootSector(bool primary, const uint8_t* sector, bool toDisk)
{
    // FAT12/16, and FAT32 without a backup sector, have no copy: every
    // request is the primary's.
    const int64_t copy = GetBootCopySector();
    const bool isPrimary = primary || copy <= 0;
    uint16_t result = 0;
    if (toDisk) {
        DropBootSectorOverride(isPrimary);
        // Our own write: it changes no folder or chain, so what the check
        // before a write found of them stays true. The layout it gives is
        // judged again.
        ++m_ownWrites;
        result = WriteSectors(isPrimary ? 0 : static_cast<uint64_t>(copy), 1, sector);
        --m_ownWrites;
    } else {
        SetBootSectorOverride(isPrimary, sector);
    }
    m_layoutChecked = false;
    m_layoutRefusalTold = false;
    if (isPrimary && result == 0) {
        // The volume as the new sector describes it.
        sBootSectorInfo info;
        ParseBootSector(sector, fat::kSectorBytes, info);
        if (info.fileSystem == FsCode::Fat12 || info.fileSystem == FsCode::Fat16 ||
            info.fileSystem == FsCode::Fat32) {
            m_info = info;
            m_fileSystem = info.fileSystem;
        }
        // The chains as the check found them hold for the same layout.
        const sFatGeometry before = m_geometry;
        const uint8_t mode = m_mountMode;
        const bool chainsChecked = m_chainsChecked;
        const fat::LayoutFault chainsFault = m_chainsFault;
        if (!Mount(mode) && mode != 1)
            Mount(1);
        if (m_mountMode == mode && SameGeometry(before, m_geometry)) {
            m_chainsChecked = chainsChecked;
            m_chainsFault = chainsFault;
        }
    }
    return result;
}

// ---- FAT --------------------------------------------------------------------------

uint32_t CKDriveFAT::GetFatEntry(uint32_t cluster)
{
    return m_table.Get(cluster);
}

bool CKDriveFAT::SetFatEntry(uint32_t cluster, uint32_t value)
{
    return m_table.Set(cluster, value);
}

uint16_t CKDriveFAT::FlushFat()
{
    if (!m_table.IsDirty() && !m_table.HasChanges())
        return 0;
    const uint16_t error = m_table.Flush();
    if (error != 0)
        return error;
    m_table.ClearChanges();
    if (m_geometry.code != FsCode::Fat32)
        return 0;
    // The information sector gets the free count and where the next search
    // starts. Only that sector is written, read from the disk itself: a boot
    // sector held in memory must not reach the disk this way.
    uint8_t boot[fat::kSectorBytes];
    uint8_t sector[fat::kSectorBytes];
    const uint64_t fsInfo = static_cast<uint64_t>(kFsInfoSector) * UnitsPerSector();
    if (ReadSectorsDirect(0, 1, boot) != 0 || le::Load16(boot + kFsInfoSectorAt) != kFsInfoSector ||
        ReadSectorsDirect(fsInfo, 1, sector) != 0)
        return 0;
    fat::sFatFsInfo info;
    std::memcpy(&info, sector, sizeof(info));
    if (!fat::IsValidFsInfo(info))
        return 0;
    const uint32_t hint = m_table.GetHint();
    le::Store32(info.freeCount, m_table.GetFreeCount());
    le::Store32(info.nextFree, IsCluster(hint + 1) ? hint + 1 : 0xFFFFFFFF);
    std::memcpy(sector, &info, sizeof(info));
    return WriteVolume(fsInfo, 1, sector);
}

void CKDriveFAT::CountFreeClusters()
{
    uint32_t lastUsed = 0;
    m_table.CountFree(lastUsed);
    m_freeCountStale = false;
    m_lastUsedCluster = lastUsed;
    m_info.recordSize = m_table.GetFreeCount();
}

uint32_t CKDriveFAT::FindFreeCluster(uint32_t after)
{
    return m_table.FindFree(after);
}

uint32_t CKDriveFAT::Reserved(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }

uint64_t CKDriveFAT::GetMaximumSize(bool remount)
{
    if (remount)
        Mount(m_mountMode);
    switch (m_fileSystem) {
    case FsCode::Fat12: return 0x3FFE00;
    case FsCode::Fat16: return 0x7FFFFE00;
    default: return 0x1FFFFFFFE00ull;
    }
}
