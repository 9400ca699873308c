/*
 * Answers partition queries by forwarding them to the one CKPartition whose pointer was fixed at
 * construction. Plain facts pass straight through or are reduced to a yes/no test, while kernel
 * drives, devices and logical partitions leave as newly allocated facades that the caller deletes.
 * Sector transfers and imaging go through shared helpers, which get the kernel partition or facts
 * taken from it. Nothing is cached here, so the record must still exist at every call.
 */
#include "kernel/api/CIPartition.h"

#include "kernel/api/CIDevice.h"
#include "kernel/api/CIDrive.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/devices/CKPartition.h"
#include "kernel/api/FacadeAnswers.h"
#include "kernel/api/ImageRequest.h"
#include "kernel/base/UnitTransfer.h"

#include <new>

namespace {

// Null in gives null out, and the nothrow allocation answers null when memory runs out. A null
// Drive therefore has two possible causes; for GetDrive, HasDrive tells them apart.
Drive* NewDrive(CKDrive* drive) { return drive ? new (std::nothrow) CIDrive(drive) : nullptr; }

} // namespace

CKPartition* CIPartition::KernelObjectOf(Part* part)
{
    // The checked cast is what turns a foreign Part into null; a static_cast would read
    // m_partition from an object that has none.
    CIPartition* facade = dynamic_cast<CIPartition*>(part);
    return facade ? facade->m_partition : nullptr;
}

CKString CIPartition::GetDisplayName() { return m_partition->GetDisplayName(); }

bool CIPartition::IsReady() { return m_partition->IsReady(); }

// Segment 0 alone counts as primary; a record with segment 63, for example, answers false.
bool CIPartition::IsPrimary() { return m_partition->GetSegment() == 0; }

bool CIPartition::IsActive() { return m_partition->GetActive() != 0; }

bool CIPartition::HasDrive() { return m_partition->GetVolume() != nullptr; }

uint8_t CIPartition::GetFileSystem() { return m_partition->GetFileSystem(); }

uint8_t CIPartition::GetPartitionType() { return m_partition->GetPartitionType(); }

int64_t CIPartition::GetSegment() { return m_partition->GetSegment(); }

// The offset comes from the record's GetStart, a different kernel value from the one
// GetFirstSector forwards, so the two calls must not be swapped.
int64_t CIPartition::GetOffset() { return m_partition->GetStart(); }

int64_t CIPartition::GetFirstSector() { return m_partition->GetFirstSector(); }

int64_t CIPartition::GetTotalSectors() { return m_partition->GetSize(); }

uint32_t CIPartition::GetBytesPerSector() { return m_partition->GetBytesPerSector(); }

uint64_t CIPartition::GetTotalSize() { return m_partition->GetSizeInBytes(); }

uint32_t CIPartition::GetLogicalCount(uint32_t) { return m_partition->GetLogicalCount(); }

// The second argument is ignored. Two calls with the same index give two facades over the same
// record, and each must be deleted.
Part* CIPartition::GetLogical(uint32_t index, uint32_t)
{
    CKPartition* logical = m_partition->GetLogical(index);
    return logical ? new (std::nothrow) CIPartition(logical) : nullptr;
}

Drive* CIPartition::GetDrive() { return NewDrive(m_partition->GetVolume()); }

Drive* CIPartition::GetDynamicDrive() { return NewDrive(m_partition->FindDynamicDrive()); }

uint32_t CIPartition::GetDriveCount() { return m_partition->GetDriveCount(); }

Drive* CIPartition::GetDriveAt(uint32_t index) { return NewDrive(m_partition->GetDrive(index)); }

uint16_t CIPartition::ReadSector(int64_t sector, tVECTOR<uint8_t>& buffer)
{
    // The flag picks the direction: true reads here, false writes in WriteSector. Mixing them up
    // would overwrite the sector instead of reading it.
    return TransferSector(m_partition, true, sector, buffer);
}

uint16_t CIPartition::WriteSector(int64_t sector, tVECTOR<uint8_t>& buffer)
{
    return TransferSector(m_partition, false, sector, buffer);
}

uint64_t CIPartition::FindData(int64_t first, int64_t count, tVECTOR<uint8_t>& pattern)
{
    uint16_t length = 0;
    const uint8_t* bytes = nullptr;
    // A pattern that PatternOf refuses never reaches the kernel search and answers 0, the same
    // value as a search without a hit.
    return PatternOf(pattern, length, bytes) ? m_partition->FindData(first, count, length, bytes) : 0;
}

uint8_t CIPartition::CreateImage(const CKString& path, int64_t chunkSize, uint8_t compression, int64_t first,
                                 int64_t count, const CKString& description, uint32_t reserved, uint8_t lockVolumes,
                                 uint32_t finish, bool raw)
{
    // The fields are filled by position, so their order must follow the declaration of
    // sImageRange. The partition's own first sector and size travel in here, apart from the
    // caller's first and count.
    const sImageRange range{m_partition->GetDevice(),     m_partition->GetDisplayName(),
                            u"PARTITION",                  m_partition->GetPartitionType(),
                            m_partition->GetFirstSector(), m_partition->GetSize()};
    return CreateImageOfRange(range, path, chunkSize, compression, first, count, description, reserved, lockVolumes,
                              finish, raw);
}

Device* CIPartition::GetDevice()
{
    CKDevice* device = m_partition->GetDevice();
    return device ? new (std::nothrow) CIDevice(device) : nullptr;
}
