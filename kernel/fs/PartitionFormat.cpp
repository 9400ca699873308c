// CKDevice::FormatPartition: a member of a devices/ class defined here
// because it runs the file-system drivers' formatters.
#include "kernel/base/FileSystemCodes.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/base/PartitionCodes.h"
#include "kernel/fs/fat/FatFormat.h"
#include "kernel/fs/ntfs/format/NtfsFormat.h"
#include "kernel/os/VolumeHelpers.h"
#include "kernel/volumes/CKDrive.h"

uint8_t CKDevice::FormatPartition(int64_t start, uint8_t fileSystem, uint8_t sectorsPerCluster, const CKString& label,
                                  bool quick)
{
    if (GetTotalSectors() <= 0)
        return PartResult::NotReady;
    if (GetBytesPerSector() != 512)
        return PartResult::NotSupported;
    CKPartition* partition = nullptr;
    for (uint32_t i = 0; CKPartition* p = GetPartition(i, PartFilter::All); ++i)
        if (p->GetFirstSector() == start && p->GetFileSystem() != FsCode::Unallocated &&
            p->GetFileSystem() != FsCode::Extended)
            partition = p;
    if (partition == nullptr)
        return PartResult::NotFound;
    const bool fat = fileSystem == FsCode::Fat12 || fileSystem == FsCode::Fat16 || fileSystem == FsCode::Fat32;
    if (!fat && fileSystem != FsCode::Ntfs)
        return PartResult::BadArgument;

    // The system must let go of the old volume, or it would write its cache
    // over the new one; and our own volume must have no file open for
    // writing, which the re-read below would free under it.
    CKDrive* volume = partition->GetVolume();
    if (volume != nullptr && volume->IsWriting())
        return PartResult::NoRoom;
    // Without a volume of ours the system may still hold one under the letter.
    const uint8_t letter = volume == nullptr ? partition->GetLetter() : 255;
    if (volume != nullptr ? !volume->Lock() : letter < 26 && !LockVolume(letter, false))
        return PartResult::NoRoom;

    const uint64_t size = static_cast<uint64_t>(partition->GetSize());
    const uint64_t hidden = static_cast<uint64_t>(partition->GetStart());
    uint8_t result = fat ? FormatFat(this, static_cast<uint64_t>(start), size, hidden, fileSystem, sectorsPerCluster,
                                     label, quick)
                         : FormatNtfsVolume(this, static_cast<uint64_t>(start), size, hidden, sectorsPerCluster,
                                            label, quick);
    if (volume != nullptr) {
        volume->Dismount();
        volume->Unlock();
    } else if (letter < 26) {
        DismountVolume(letter, false);
        UnlockVolume(letter, false);
    }

    const uint16_t refresh = ::RefreshPartitionTable(GetId());
    if (result == PartResult::Done && refresh != 0)
        result = PartResult::RefreshFailed;
    const bool gpt = GetGptHeaderPosition() >= 0;
    // Whatever happened, the record is read again with what is on disk now.
    partition->MarkForReplacement();
    ReadPartitionTable(0, 0);
    // The type follows a finished format only; a GPT entry keeps its
    // basic-data type, which serves both file systems.
    if (result == PartResult::Done && !gpt)
        result = SetPartitionType(start, fileSystem, 0);
    return result;
}
