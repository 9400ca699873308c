/*
 * Takes a drive letter away from a partition, in the system first and then in the partition and
 * its volume.
 */
#include "kernel/PartitionLetters.h"

#include "kernel/CKDrive.h"
#include "kernel/CKPartition.h"
#include "kernel/PartitionResult.h"
#include "kernel/VolumeHelpers.h"

uint8_t RemovePartitionLetter(CKPartition* partition)
{
    const uint8_t letter = partition->GetLetter();
    if (letter >= 26)
        return PartResult::Done;
    // A failed removal returns before the kernel's records change, so they keep the letter.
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
