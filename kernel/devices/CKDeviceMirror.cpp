/*
 * Serves reads from members that hold the same sectors, so a sector is lost only when no member
 * can read it. ReadSectors checks the range, then leaves the choice of member to ReadAnyMember.
 */
#include "kernel/devices/CKDeviceMirror.h"

#include "kernel/base/ErrorCodes.h"

CKDeviceMirror::CKDeviceMirror(const sDeviceInformation& info, const tVECTOR<CKDevice*>& devices,
                               const tVECTOR<int64_t>& offsets, bool detectFileSystems)
    : CKDeviceArray(info, &devices, &offsets, nullptr)
{
    FinishFromDevices(detectFileSystems);
}

CKDeviceMirror::CKDeviceMirror(uint8_t fileSystem, const sDeviceInformation& info,
                               const tVECTOR<CKPartition*>& partitions)
    : CKDeviceArray(info, nullptr, nullptr, &partitions)
{
    FinishFromPartitions(fileSystem);
}

uint16_t CKDeviceMirror::ReadAnyMember(int64_t lba, uint8_t count, void* buffer)
{
    // Stays the result when there are no members to try.
    uint16_t error = kGeneralFailure;
    for (uint32_t i = 0; i < GetMemberCount(); ++i) {
        error = ReadMember(i, lba, count, buffer);
        if (error == 0)
            return 0;
    }
    return error;
}

uint16_t CKDeviceMirror::ReadSectors(int64_t lba, uint8_t count, void* buffer)
{
    if (const uint16_t range = CheckRange(lba, count))
        return range;
    const uint16_t whole = ReadAnyMember(lba, count, buffer);
    if (whole == 0 || count <= 1)
        return whole;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint16_t result = 0;
    // Members with different bad sectors still give full data: if sector 2 fails on one and 5 on
    // the other, each single read finds a copy.
    for (uint32_t i = 0; i < count; ++i)
        if (const uint16_t error = ReadAnyMember(lba + i, 1, out + static_cast<size_t>(i) * m_bytesPerSector))
            result = error;
    return result;
}
