/*
 * Maps each array sector to a member and a sector on it, and computes the sector from the other
 * members when its own cannot be read. SetUp fixes the geometry once; after that ReadSectors
 * splits a request into single sectors and ReadOne handles each by itself. A failed sector does
 * not stop the rest, and the last error is returned.
 */
#include "kernel/devices/CKDeviceRaid5.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/base/PowerOfTwo.h"

#include <memory>
#include <new>

CKDeviceRaid5::CKDeviceRaid5(uint8_t layout, const sDeviceInformation& info, uint32_t unit,
                             const tVECTOR<CKDevice*>& devices, const tVECTOR<int64_t>& offsets,
                             bool detectFileSystems)
    : CKDeviceArray(info, &devices, &offsets, nullptr)
{
    // Must run before the finishing step: until then m_usable is false and every read fails.
    SetUp(layout, unit);
    FinishFromDevices(detectFileSystems);
}

CKDeviceRaid5::CKDeviceRaid5(uint8_t layout, uint8_t fileSystem, const sDeviceInformation& info, uint32_t unit,
                             const tVECTOR<CKPartition*>& partitions)
    : CKDeviceArray(info, nullptr, nullptr, &partitions)
{
    SetUp(layout, unit);
    FinishFromPartitions(fileSystem);
}

void CKDeviceRaid5::SetUp(uint8_t layout, uint32_t unit)
{
    m_layout = layout >= 5 && layout <= 8 ? layout : 5;
    m_members = static_cast<int32_t>(GetMemberCount());
    uint32_t missing = 0;
    for (int32_t i = 0; i < m_members; ++i) {
        if (IsMemberPresent(static_cast<uint32_t>(i)))
            continue;
        // Only the first gap is remembered, but counting goes on so that a second one makes the
        // array unusable.
        if (missing++ == 0)
            m_missing = i;
    }
    m_shift = static_cast<int32_t>(GetHighestSetBit(unit));
    m_mask = (static_cast<uint32_t>(1) << m_shift) - 1;
    // A unit that is not a power of two would be read as a smaller one:
    // wrong data without an error.
    m_usable = unit != 0 && (unit & (unit - 1)) == 0 && m_members >= 3 && missing <= 1;
}

uint16_t CKDeviceRaid5::ReadSectors(int64_t lba, uint8_t count, void* buffer)
{
    if (const uint16_t range = CheckRange(lba, count))
        return range;
    if (!m_usable)
        return kGeneralFailure;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint16_t result = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (const uint16_t error = ReadOne(lba + i, out + static_cast<size_t>(i) * m_bytesPerSector))
            result = error;
    return result;
}

uint16_t CKDeviceRaid5::ReadOne(int64_t lba, uint8_t* sector)
{
    const int64_t n = m_members;
    // Parity visits every member once in n rows of n - 1 data units, then the pattern repeats.
    const int64_t rowsPerCycle = n * (n - 1);
    const int64_t stripe = lba >> m_shift;
    const int64_t cycle = stripe / rowsPerCycle;
    const int64_t k = stripe % rowsPerCycle;
    const int64_t row = k / (n - 1);
    // With layout 5, 3 members and a unit of 128, lba 1000 is stripe 7: cycle 1, k 1, row 0, so
    // parity is on member 2, data on member 1, at sector 3 * 128 + 104 = 488.
    const int64_t memberLba = ((n * cycle + row) << m_shift) + (lba & m_mask);
    const int64_t parity = m_layout == 5 || m_layout == 6 ? n - 1 - row : row;
    const int64_t j = k % (n - 1);
    const int64_t data = m_layout == 5 || m_layout == 7 ? (j + parity + 1) % n : (j >= parity ? j + 1 : j);

    int64_t missing = m_missing;
    if (missing < 0) {
        if (ReadMember(static_cast<uint32_t>(data), memberLba, 1, sector) == 0)
            return 0;
        // A failed read makes this member count as missing for this sector only; m_missing is
        // unchanged.
        missing = data;
    }
    // When the missing member holds this row's parity or other data, no rebuild is needed.
    if (data != missing)
        return ReadMember(static_cast<uint32_t>(data), memberLba, 1, sector);

    // Rebuild: parity XOR every other present member.
    if (const uint16_t error = ReadMember(static_cast<uint32_t>(parity), memberLba, 1, sector))
        return error;
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[m_bytesPerSector]);
    if (!scratch)
        return kGeneralFailure;
    for (int64_t m = 0; m < n; ++m) {
        if (m == parity || m == missing)
            continue;
        // XOR needs every remaining member, so one failed read ends the rebuild.
        if (const uint16_t error = ReadMember(static_cast<uint32_t>(m), memberLba, 1, scratch.get()))
            return error;
        for (uint32_t b = 0; b < m_bytesPerSector; ++b)
            sector[b] ^= scratch[b];
    }
    return 0;
}
