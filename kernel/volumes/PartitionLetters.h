#pragma once
// Drive letters of partitions while their tables change: the system's
// mount point and the kernel's own record of it.
#include <cstdint>

class CKPartition;

// Removes the partition's letter (when it has one) through the system and,
// when that worked, in the kernel. 0, or 14 when the system refused.
uint8_t RemovePartitionLetter(CKPartition* partition);
// Forgets the letter in the kernel: on the partition and on its volume.
void ClearPartitionLetter(CKPartition* partition);
