/*
 * Turns an array position into a member and a sector on it by plain division, so the unit need not
 * be a power of two. ReadSectors issues one member read per unit touched; a failed piece does not
 * stop the later ones, and the last error is returned.
 */
#include "kernel/devices/CKDeviceStripe.h"

#include "kernel/base/ErrorCodes.h"

CKDeviceStripe::CKDeviceStripe(const sDeviceInformation& info, uint32_t unit, const tVECTOR<CKDevice*>& devices,
                               const tVECTOR<int64_t>& offsets, bool detectFileSystems)
    : CKDeviceArray(info, &devices, &offsets, nullptr), m_unit(unit)
{
    FinishFromDevices(detectFileSystems);
}

CKDeviceStripe::CKDeviceStripe(uint8_t fileSystem, const sDeviceInformation& info, uint32_t unit,
                               const tVECTOR<CKPartition*>& partitions)
    : CKDeviceArray(info, nullptr, nullptr, &partitions), m_unit(unit)
{
    FinishFromPartitions(fileSystem);
}

uint16_t CKDeviceStripe::ReadSectors(int64_t lba, uint8_t count, void* buffer)
{
    if (const uint16_t range = CheckRange(lba, count))
        return range;
    const uint32_t members = GetMemberCount();
    // A unit of 0 never makes an array; this only keeps the division safe.
    if (members == 0 || m_unit == 0)
        return kGeneralFailure;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint16_t result = 0;
    uint32_t remaining = count;
    while (remaining > 0) {
        const int64_t stripe = lba / m_unit;
        const int64_t within = lba % m_unit;
        const uint32_t member = static_cast<uint32_t>(stripe % members);
        // With 3 members and a unit of 128, lba 1000 is stripe 7, offset 104: member 1, sector 2 *
        // 128 + 104 = 360.
        const int64_t memberLba = stripe / members * m_unit + within;
        const int64_t left = m_unit - within;
        // A read stops at the unit's end: 50 sectors from there become 24 on member 1, then 26 on
        // member 2 from sector 256.
        const uint32_t n = left < remaining ? static_cast<uint32_t>(left) : remaining;
        if (const uint16_t error = ReadMember(member, memberLba, static_cast<uint8_t>(n), out))
            result = error;
        lba += n;
        out += static_cast<size_t>(n) * m_bytesPerSector;
        remaining -= n;
    }
    return result;
}
