/*
 * Keeps an array's member lists and gives subclasses the steps for reading through them. The
 * constructor fills either the device list with its offsets or the partition list, and
 * m_fromPartitions then decides which list later lookups use. ReadMember turns a member-relative
 * sector into one on the member itself but does not compare it with the array's size; that is the
 * separate job of CheckRange.
 */
#include "kernel/devices/CKDeviceArray.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/base/FileSystemCodes.h"

#include <new>

namespace {


} // namespace

CKDeviceArray::CKDeviceArray(const sDeviceInformation& info, const tVECTOR<CKDevice*>* devices,
                             const tVECTOR<int64_t>* offsets, const tVECTOR<CKPartition*>* partitions)
    : CKDevice(info)
{
    // Out of memory leaves fewer members; the missing ones read as errors.
    if (devices) {
        for (uint32_t i = 0; i < devices->GetCount(); ++i) {
            m_memberDevices.Add(*devices->GetAt(i));
            const int64_t offset = offsets && i < offsets->GetCount() ? *offsets->GetAt(i) : 0;
            m_memberOffsets.Add(offset > 0 ? offset : 0);
        }
    } else if (partitions) {
        m_fromPartitions = true;
        for (uint32_t i = 0; i < partitions->GetCount(); ++i) {
            m_memberPartitions.Add(*partitions->GetAt(i));
            // Partitions are read from their own start, so the zero only keeps the two lists in
            // step.
            m_memberOffsets.Add(0);
        }
    }
}

CKDeviceArray::~CKDeviceArray() = default;

void CKDeviceArray::FinishFromDevices(bool detectFileSystems)
{
    m_arrayMode = detectFileSystems ? 1 : 2;
    ReadPartitionTable(0, 0);
}

void CKDeviceArray::FinishFromPartitions(uint8_t fileSystem)
{
    m_arrayMode = 1;
    CKPartition* volume =
        new (std::nothrow) CKPartition(this, 0, 0, 0, m_totalSectors, fileSystem, 0, nullptr);
    // The list takes over the record only when Add succeeds; otherwise it has to be freed here.
    if (volume && !m_partitions.Add(volume))
        delete volume;
}

void CKDeviceArray::ReadLayoutWithFileSystems()
{
    // Walks backwards so that a removal does not shift entries still to be visited.
    for (uint32_t i = m_partitions.GetCount(); i-- > 0;)
        if ((*m_partitions.GetAt(i))->GetFileSystem() > FsCode::Extended)
            delete m_partitions.RemoveAt(i);
    const uint8_t mode = m_arrayMode;
    m_arrayMode = 1;
    ReadPartitionTable(0, 0);
    m_arrayMode = mode;
}

uint32_t CKDeviceArray::GetMemberCount() const
{
    return m_fromPartitions ? m_memberPartitions.GetCount() : m_memberDevices.GetCount();
}

bool CKDeviceArray::IsMemberPresent(uint32_t i) const
{
    if (i >= GetMemberCount())
        return false;
    return m_fromPartitions ? *m_memberPartitions.GetAt(i) != nullptr : *m_memberDevices.GetAt(i) != nullptr;
}

int64_t CKDeviceArray::MemberLength(uint32_t i) const
{
    if (!IsMemberPresent(i))
        return 0;
    if (m_fromPartitions)
        return (*m_memberPartitions.GetAt(i))->GetSize();
    // A 1000-sector device with offset 63 gives 937; with offset 1200 the difference is negative
    // and becomes 0.
    const int64_t length = (*m_memberDevices.GetAt(i))->GetTotalSectors() - *m_memberOffsets.GetAt(i);
    return length > 0 ? length : 0;
}

bool CKDeviceArray::HasMemberPartition(const CKPartition* partition) const
{
    if (!partition)
        return false;
    for (uint32_t i = 0; i < m_memberPartitions.GetCount(); ++i)
        if (*m_memberPartitions.GetAt(i) == partition)
            return true;
    return false;
}

uint16_t CKDeviceArray::CheckRange(int64_t lba, uint8_t count) const
{
    // Subtracting avoids overflow in lba + count. With 100 sectors, lba 98 passes with count 2 and
    // fails with count 3.
    if (lba < 0 || lba > m_totalSectors || count > m_totalSectors - lba)
        return kSectorNotFound;
    return 0;
}

uint16_t CKDeviceArray::ReadMember(uint32_t i, int64_t lba, uint8_t count, void* buffer)
{
    if (!IsMemberPresent(i))
        return kGeneralFailure;
    if (m_fromPartitions)
        return (*m_memberPartitions.GetAt(i))->ReadSectors(lba, count, buffer);
    const int64_t offset = *m_memberOffsets.GetAt(i);
    // The constructor stores no negative offset, so this subtraction cannot overflow, and it keeps
    // lba + offset below from doing so.
    if (lba > INT64_MAX - offset)
        return kSectorNotFound;
    return (*m_memberDevices.GetAt(i))->ReadSectors(lba + offset, count, buffer);
}

uint16_t CKDeviceArray::WriteSectors(int64_t, uint8_t, const void*) { return kGeneralFailure; }
