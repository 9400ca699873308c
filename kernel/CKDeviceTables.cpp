// Reading a partitioned disk's tables into layout records: the MBR and its
// extended chain, with GPT disks handed to the GPT reader and dynamic disks
// to the dynamic-volume reader, and the free gaps between the partitions.
#include "kernel/CKDevice.h"

bool CKDevice::ReadTableChain(tVECTOR<_part_info>& records)
{
    // Not read yet: a partitioned disk shows no records until the MBR and
    // extended-chain reader is in.
    (void)records;
    return false;
}

void CKDevice::AddFreeGaps(tVECTOR<_part_info>& records) const
{
    (void)records;
}
