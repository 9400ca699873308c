/*
 * Finds the member holding a sector by subtracting member lengths from the array position until
 * the rest fits. The lengths are settled at construction, and ReadSectors relies on them to cut a
 * request wherever it crosses into the next member.
 */
#include "kernel/devices/CKDeviceSpan.h"

#include "kernel/base/ErrorCodes.h"

CKDeviceSpan::CKDeviceSpan(const sDeviceInformation& info, const tVECTOR<CKDevice*>& devices,
                           const tVECTOR<int64_t>& offsets, const tVECTOR<int64_t>& lengths, bool detectFileSystems)
    : CKDeviceArray(info, &devices, &offsets, nullptr)
{
    // Has to precede the finishing step, since with no lengths stored every sector lies past the
    // last member and reads fail.
    TakeLengths(lengths);
    FinishFromDevices(detectFileSystems);
}

CKDeviceSpan::CKDeviceSpan(uint8_t fileSystem, const sDeviceInformation& info, const tVECTOR<CKPartition*>& partitions,
                           const tVECTOR<int64_t>& lengths)
    : CKDeviceArray(info, nullptr, nullptr, &partitions)
{
    TakeLengths(lengths);
    FinishFromPartitions(fileSystem);
}

void CKDeviceSpan::TakeLengths(const tVECTOR<int64_t>& lengths)
{
    for (uint32_t i = 0; i < GetMemberCount(); ++i) {
        const int64_t given = i < lengths.GetCount() ? *lengths.GetAt(i) : 0;
        m_lengths.Add(given > 0 ? given : MemberLength(i));
    }
}

uint16_t CKDeviceSpan::ReadSectors(int64_t lba, uint8_t count, void* buffer)
{
    if (const uint16_t range = CheckRange(lba, count))
        return range;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint16_t result = 0;
    uint32_t remaining = count;
    while (remaining > 0) {
        int64_t within = lba;
        uint32_t member = 0;
        // The comparison includes equality, so with lengths 100 and 50, sector 100 is sector 0 of
        // the second member.
        while (member < m_lengths.GetCount() && within >= *m_lengths.GetAt(member)) {
            within -= *m_lengths.GetAt(member);
            ++member;
        }
        if (member >= m_lengths.GetCount())
            return kGeneralFailure;
        const int64_t left = *m_lengths.GetAt(member) - within;
        // With those lengths, 10 sectors from 95 become 5 at sector 95 of the first member and 5
        // at sector 0 of the second.
        const uint32_t n = left < remaining ? static_cast<uint32_t>(left) : remaining;
        if (const uint16_t error = ReadMember(member, within, static_cast<uint8_t>(n), out))
            result = error;
        lba += n;
        out += static_cast<size_t>(n) * m_bytesPerSector;
        remaining -= n;
    }
    return result;
}
