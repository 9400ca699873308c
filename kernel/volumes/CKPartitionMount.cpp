// Which file system a partition holds: its boot sector and the copy, the
// question when two valid copies disagree, and the volume made from the
// chosen one.
#include "kernel/devices/CKPartition.h"

#include "kernel/devices/CKDevice.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/base/CKProgress.h"
#include "kernel/base/Events.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/KernelMessages.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/base/SizeText.h"
#include "kernel/devices/UdfRecognition.h"
#include "kernel/volumes/VolumeFactory.h"

#include <cstring>

namespace {

constexpr uint32_t kIsoBlockBytes = 2048;
constexpr uint32_t kLargestSector = 4096;
constexpr uint32_t kBootSectorBytes = 512;
// The FAT32 boot sector's field naming its backup sector.
constexpr size_t kFat32BackupField = 50;

bool SameValues(const sBootSectorInfo& a, const sBootSectorInfo& b, bool cdfs)
{
    // The label is never compared; for ISO 9660 the descriptor type, root
    // block and root length differ between the Joliet and the primary
    // descriptor by design.
    bool same = a.fileSystem == b.fileSystem && a.serial == b.serial && a.media == b.media &&
                a.sectorsPerTrack == b.sectorsPerTrack && a.heads == b.heads && a.hiddenSectors == b.hiddenSectors &&
                a.totalSectors == b.totalSectors && a.bytesPerSector == b.bytesPerSector &&
                a.reservedSectors == b.reservedSectors && a.sectorsPerFat == b.sectorsPerFat &&
                a.rootEntries == b.rootEntries && a.sectorsPerCluster == b.sectorsPerCluster &&
                a.mirrorCluster == b.mirrorCluster && a.indexSize == b.indexSize;
    if (!cdfs)
        same = same && a.fatCount == b.fatCount && a.firstCluster == b.firstCluster && a.recordSize == b.recordSize;
    return same;
}

// A boot sector of the volume in a partition. A sector that reads as a
// partition table (a nested table, or an empty one such as a boot loader's
// sector with a blank table area) holds no volume: it must not turn the
// partition into an extended container.
void ParseVolumeBootSector(const uint8_t* sector, uint32_t bytes, sBootSectorInfo& info)
{
    ParseBootSector(sector, bytes, info);
    if (info.fileSystem == FsCode::Extended)
        ParseBootSector(nullptr, 0, info);
}

} // namespace

int64_t CKPartition::GetBootCopyOffset(uint8_t fileSystem, const uint8_t* primarySector,
                                       const sBootSectorInfo& primary) const
{
    // The boot sector says where its copy is; the table's code is used only
    // when the primary names no FAT or NTFS volume (a GPT's basic data entry
    // holds FAT and NTFS volumes alike). Offsets count in the volume's own
    // sectors, which need not be the device's.
    const bool known = primary.fileSystem == FsCode::Fat12 || primary.fileSystem == FsCode::Fat16 ||
                       primary.fileSystem == FsCode::Fat32 || primary.fileSystem == FsCode::Ntfs;
    const uint8_t code = known ? primary.fileSystem : fileSystem;
    const uint32_t device = GetBytesPerSector();
    const uint64_t unit = known ? primary.bytesPerSector : device;
    if (device == 0 || unit == 0 || m_size <= 0)
        return -1;
    const uint64_t size = static_cast<uint64_t>(m_size);
    const uint64_t bytes = size > static_cast<uint64_t>(INT64_MAX) / device ? static_cast<uint64_t>(INT64_MAX)
                                                                           : size * device;
    const uint64_t units = bytes / unit;
    if (code == FsCode::Fat32) {
        if (!known)
            return 6 * static_cast<int64_t>(unit);
        // FAT32 names its backup sector; 0, or a sector outside the
        // reserved area, names none.
        const uint16_t backup = primarySector ? le::Load16(primarySector + kFat32BackupField) : 0;
        if (backup == 0 || backup >= primary.reservedSectors || backup >= units)
            return -1;
        return static_cast<int64_t>(backup * unit);
    }
    if (code != FsCode::Ntfs || units == 0)
        return -1;
    // NTFS keeps its copy in the last sector of the volume: the sector its
    // boot sector counts to (the parsed count is one more than the field).
    // Windows makes the volume one sector short of the partition, so that
    // is the partition's last sector unless the volume is smaller.
    if (known) {
        // The count comes from a 64-bit field: it may be anything, even negative.
        const int64_t total = primary.totalSectors;
        if (total > 1 && static_cast<uint64_t>(total) <= units)
            return static_cast<int64_t>((static_cast<uint64_t>(total) - 1) * unit);
    }
    return static_cast<int64_t>((units - 1) * unit);
}

bool CKPartition::ReadBootSectorAt(int64_t lba, uint8_t* buffer, uint32_t bytesPerSector)
{
    std::memset(buffer, 0, bytesPerSector);
    if (ReadSectors(lba, 1, buffer) == 0)
        return true;
    // Whatever a failed transfer left behind is no boot sector.
    std::memset(buffer, 0, bytesPerSector);
    return false;
}

bool CKPartition::ReadBootRecords(uint8_t& fileSystem, sBootSectorInfo& primary, sBootSectorInfo& copy,
                                  int64_t& primaryRoot, int64_t& copyRoot)
{
    ParseBootSector(nullptr, 0, primary);
    ParseBootSector(nullptr, 0, copy);
    primaryRoot = 0;
    copyRoot = 0;
    const uint32_t bps = GetBytesPerSector();
    if (bps < 512 || bps > kLargestSector)
        return false;
    uint8_t sector[kLargestSector];

    if (fileSystem == FsCode::Cdfs) {
        if (IsUdfVolume(m_device, static_cast<uint64_t>(GetFirstSector()))) {
            fileSystem = FsCode::Udf;
            return true;
        }
        // ISO 9660 descriptors 16-21, in 2048-byte blocks: the Joliet
        // (supplementary) one is the primary record, the primary one the
        // copy, each the lowest that carries it.
        if (bps > kIsoBlockBytes)
            return false;
        const uint32_t perBlock = kIsoBlockBytes / bps;
        bool haveSupplementary = false;
        bool havePrimary = false;
        for (int64_t block = 21; block >= 16; --block) {
            bool read = true;
            std::memset(sector, 0, kIsoBlockBytes);
            for (uint32_t s = 0; s < perBlock && read; ++s)
                read = ReadBootSectorAt(block * perBlock + s, sector + s * bps, bps);
            if (!read)
                continue;
            sBootSectorInfo info;
            ParseIsoDescriptor(sector, kIsoBlockBytes, info);
            if (info.fileSystem != FsCode::Cdfs)
                continue;
            if (info.fatCount == 2) {
                primary = info;
                haveSupplementary = true;
            } else if (info.fatCount == 1) {
                copy = info;
                havePrimary = true;
            }
        }
        if (!haveSupplementary && !havePrimary)
            return false;
        if (!haveSupplementary)
            primary = copy;
        if (!havePrimary)
            copy = primary;
        primaryRoot = primary.firstCluster;
        copyRoot = copy.firstCluster;
        return true;
    }

    if (ReadBootSectorAt(0, sector, bps))
        ParseVolumeBootSector(sector, bps, primary);
    // FAT12 and FAT16 keep no copy: the primary is compared with itself.
    const int64_t copyAt = GetBootCopyOffset(fileSystem, sector, primary);
    const uint32_t within = copyAt > 0 ? static_cast<uint32_t>(copyAt % bps) : 0;
    if (copyAt <= 0)
        copy = primary;
    else if (within + kBootSectorBytes <= bps && ReadBootSectorAt(copyAt / bps, sector, bps))
        ParseVolumeBootSector(sector + within, bps - within, copy);
    if (fileSystem != FsCode::Udf && primary.fileSystem == FsCode::Unknown && copy.fileSystem == FsCode::Unknown &&
        IsUdfVolume(m_device, static_cast<uint64_t>(GetFirstSector())))
        fileSystem = FsCode::Udf;
    return true;
}

const sBootSectorInfo& CKPartition::ChooseBootRecord(const sBootSectorInfo& primary, const sBootSectorInfo& copy)
{
    CKProgress& progress = GetKernelProgress();
    const CKString sizeText = GetSizeText(GetSizeInBytes());
    if (!SameValues(primary, copy, m_fileSystem == FsCode::Cdfs)) {
        if (primary.fileSystem == FsCode::Unknown && copy.fileSystem == FsCode::Unknown) {
            CKString text(GetKernelMessage(KernelMsg::BothBootInvalid));
            text.FormatStr(m_device->GetSystemName());
            text.FormatStr(sizeText);
            text.FormatDec(GetFirstSector());
            progress.Message(MessageClass::ChoiceMade, text);
            m_fileSystem = FsCode::Unknown;
            return primary;
        }
        CKString text(GetKernelMessage(KernelMsg::BootCopiesDiffer));
        text.FormatStr(m_device->GetSystemName());
        text.FormatStr(sizeText);
        text.FormatDec(GetFirstSector());
        text.FormatStr(GetFileSystemName(m_fileSystem));
        text.FormatStr(GetFileSystemName(primary.fileSystem));
        text.FormatStr(GetFileSystemName(copy.fileSystem));
        const sBootSectorInfo* chosen;
        if (primary.fileSystem == FsCode::Unknown || copy.fileSystem == FsCode::Unknown) {
            progress.Message(MessageClass::ChoiceMade, text);
            chosen = copy.fileSystem != FsCode::Unknown ? &copy : &primary;
        } else {
            const uint8_t answer =
                progress.Ask(ConfirmKind::SafeDefault, text + GetKernelMessage(KernelMsg::AskBootSector),
                             ConfirmAnswer::Yes | ConfirmAnswer::No);
            const bool usePrimary = answer == ConfirmAnswer::Yes;
            const uint32_t used = usePrimary ? KernelMsg::PrimaryBootUsed : KernelMsg::CopyBootUsed;
            progress.Message(MessageClass::ChoiceMade, text + GetKernelMessage(used));
            chosen = usePrimary ? &primary : &copy;
        }
        m_fileSystem = chosen->fileSystem;
        return *chosen;
    }
    // Both unreadable or unknown: the file system cannot be established and
    // the record keeps the table's code (it gets no volume). A GPT entry's
    // type names no file system (basic data holds FAT and NTFS alike): its
    // code gives way to the boot sector's without a word.
    const bool gptEntry = m_device->GetGptHeaderPosition() >= 0 && m_segment == 0;
    if (primary.fileSystem != m_fileSystem && primary.fileSystem != FsCode::Unknown) {
        if (!gptEntry) {
            CKString text(GetKernelMessage(KernelMsg::TableDiffers));
            text.FormatStr(GetFileSystemName(primary.fileSystem));
            text.FormatStr(GetFileSystemName(m_fileSystem));
            text.FormatStr(m_device->GetSystemName());
            text.FormatStr(sizeText);
            text.FormatDec(GetFirstSector());
            progress.Message(MessageClass::ChoiceMade, text);
        }
        m_fileSystem = primary.fileSystem;
    }
    return primary;
}

void CKPartition::DetectVolume()
{
    // A device without medium still gets an (empty) volume for its record.
    if (GetFirstSector() == 0 && m_size == 0) {
        const uint8_t code = m_fileSystem == FsCode::Cdfs ? FsCode::Cdfs : FsCode::Fat12;
        if (CKDrive* drive = CreateVolume(sVolumeSource{this, code, nullptr, 0, 0}))
            AdoptVolume(drive);
        return;
    }
    if (m_device->GetKind() == kKindBackup || m_device->GetArrayMode() == 2)
        return;
    if (m_fileSystem == FsCode::Unallocated || m_fileSystem == FsCode::Extended || m_fileSystem == FsCode::Dynamic)
        return;
    if (!IsVolumeFileSystem(m_fileSystem) && m_partitionType == 0)
        return;

    uint8_t code = m_fileSystem;
    sBootSectorInfo primary;
    sBootSectorInfo copy;
    int64_t primaryRoot = 0;
    int64_t copyRoot = 0;
    if (!ReadBootRecords(code, primary, copy, primaryRoot, copyRoot))
        return;
    if (code == FsCode::Udf) {
        m_fileSystem = FsCode::Udf;
        CKDrive* drive = CreateVolume(sVolumeSource{this, FsCode::Udf, nullptr, 0, 0});
        if (drive && drive->GetFileSystem() != FsCode::Udf) {
            delete drive;
            drive = nullptr;
        }
        if (drive)
            AdoptVolume(drive);
        return;
    }

    const sBootSectorInfo& chosen = ChooseBootRecord(primary, copy);
    if (chosen.fileSystem == FsCode::Unknown)
        return;
    switch (m_fileSystem) {
    case FsCode::Fat12:
    case FsCode::Fat16:
    case FsCode::Fat32:
    case FsCode::Ntfs:
    case FsCode::Cdfs:
        break;
    default:
        return;
    }
    const bool cdfs = m_fileSystem == FsCode::Cdfs;
    CKDrive* drive =
        CreateVolume(sVolumeSource{this, m_fileSystem, &chosen, cdfs ? primaryRoot : 0, cdfs ? copyRoot : 0});
    if (!drive)
        return;
    if (drive->GetFileSystem() == FsCode::Unknown) {
        delete drive;
        return;
    }
    AdoptVolume(drive);
}

