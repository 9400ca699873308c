/*
 * Drops a partition's drive letter, first in the system and then in the kernel's record, so a
 * refusal leaves that record unchanged.
 */
#include "kernel/volumes/PartitionLetters.h"

#include "kernel/volumes/CKDrive.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/base/PartitionCodes.h"
#include "kernel/os/VolumeHelpers.h"

uint8_t RemovePartitionLetter(CKPartition* partition)
{
    const uint8_t letter = partition->GetLetter();
    // Letters count from 0 for A:, so 26 and above means there is nothing to remove.
    if (letter >= 26)
        return PartResult::Done;
    if (RemoveDriveLetter(letter) != 0)
        return PartResult::LetterFailed;
    ClearPartitionLetter(partition);
    return PartResult::Done;
}

void ClearPartitionLetter(CKPartition* partition)
{
    partition->SetLetter(kNoLetter);
    if (CKDrive* drive = partition->GetVolume())
        drive->SetLetterIndex(kNoLetter);
}
