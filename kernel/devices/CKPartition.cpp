/*
 * Serves one record of a device's layout: sector access, names, letters and the volumes mounted on
 * it. A position is kept as segment plus start, and both are added to a partition-relative sector
 * before the device is called. An extended container keeps no list of its own; it asks the device
 * for the logical records on each call and counts or picks their volumes. Records made by a scan
 * also enter a list shared by the whole file, which the destructor takes them out of and
 * ReleaseLostLetters walks.
 */
#include "kernel/devices/CKPartition.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/devices/CKDevice.h"
#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKDrives.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/PartitionCodes.h"

#include <algorithm>
#include <vector>

namespace {

// The found partitions alive, for ReleaseLostLetters; used under the
// kernel lock, as every partition is.
std::vector<CKPartition*>& FoundPartitions()
{
    static std::vector<CKPartition*> found;
    return found;
}


// " ( :)" / "( :)" with the letter in the blank.
CKString LetterText(uint8_t letter, bool leadingBlank)
{
    CKString text(leadingBlank ? u" (A:)" : u"(A:)");
    // The placeholder A is at index 2 behind blank and bracket, or at 1 without the blank, so
    // letter 2 gives " (C:)". The letter must be below 26, which GetDisplayName checks first.
    text.SetAt(leadingBlank ? 2 : 1, static_cast<char16_t>(u'A' + letter));
    return text;
}

} // namespace

CKPartition::CKPartition(CKDevice* device, uint32_t active, int64_t segment, int64_t start, int64_t size,
                         uint8_t fileSystem, uint8_t partitionType, CKDrive* foundDrive)
    : m_device(device),
      m_active(active),
      m_segment(segment),
      m_start(start),
      m_size(size),
      m_fileSystem(fileSystem),
      m_tableFileSystem(fileSystem),
      m_partitionType(partitionType),
      m_detected(foundDrive ? 1 : 0)
{
    // The volume passes into this record's ownership and the destructor deletes it. Returning here
    // keeps DetectVolume from mounting another one over it.
    if (foundDrive) {
        FoundPartitions().push_back(this);
        m_drive = foundDrive;
        return;
    }
    DetectVolume();
}

CKPartition::CKPartition(CKDevice* device, int64_t segment, int64_t start, int64_t size, uint8_t fileSystem)
    : m_device(device),
      m_active(0),
      m_segment(segment),
      m_start(start),
      m_size(size),
      m_fileSystem(fileSystem),
      m_tableFileSystem(fileSystem),
      m_partitionType(0),
      m_detected(1)
{
    FoundPartitions().push_back(this);
}

CKPartition::~CKPartition()
{
    // The constructors set m_detected exactly when they list the record, so the flag tells whether
    // there is an entry to remove. Left in, it would be a dangling pointer for ReleaseLostLetters.
    if (m_detected) {
        auto& found = FoundPartitions();
        found.erase(std::remove(found.begin(), found.end(), this), found.end());
    }
    if (m_drive) {
        // The drive list has to drop the volume before the delete, or it would go on pointing at
        // freed memory.
        if (CKDrives* drives = GetKernelDrives())
            drives->Remove(m_drive);
        delete m_drive;
        m_drive = nullptr;
    }
}

uint8_t CKPartition::GetBackupLetter() { return 0; }

void CKPartition::ReleaseLostLetters(const CKDevice* device)
{
    for (CKPartition* found : FoundPartitions()) {
        CKDrive* drive = found->m_device == device ? found->m_drive : nullptr;
        const uint8_t letter = drive ? drive->GetLetterIndex() : kNoLetter;
        if (letter >= 26)
            continue;
        bool held = false;
        for (uint32_t i = 0; !held; ++i) {
            const CKPartition* p = device->GetPartition(i, PartFilter::All);
            if (!p)
                break;
            // Only a record from the device's table can confirm the letter. If found records
            // counted, a found partition could confirm its own.
            held = !p->IsDetected() && p->GetFirstSector() == found->GetFirstSector() && p->GetLetter() == letter;
        }
        if (!held)
            drive->ReleaseLetter();
    }
}

// Comparing count with m_size - lba avoids the sum lba + count, which could overflow. In a
// partition of 100 sectors, lba 98 with count 2 passes and count 3 is refused.
uint16_t CKPartition::ReadSectors(int64_t lba, uint8_t count, void* buffer)
{
    // Never outside the partition: a stray range would read the neighbour's
    // sectors as this volume's.
    if (lba < 0 || lba > m_size || count > m_size - lba)
        return kSectorNotFound;
    return m_device->ReadSectors(m_segment + m_start + lba, count, buffer);
}

uint16_t CKPartition::WriteSectors(int64_t lba, uint8_t count, const void* buffer)
{
    // A write past the end would land in the next partition.
    if (lba < 0 || lba > m_size || count > m_size - lba)
        return kSectorNotFound;
    return m_device->WriteSectors(m_segment + m_start + lba, count, buffer);
}

// Only m_letter appears in the name, not the mounted drive's letter that GetLetter falls back to.
// With m_letter 2, a record in segment 0 reads "Primary ", the file system's name and " (C:)",
// while one of unknown file system is just "(C:)".
CKString CKPartition::GetDisplayName() const
{
    if (m_fileSystem == FsCode::Unallocated || m_fileSystem == FsCode::Extended)
        return CKString(GetFileSystemName(m_fileSystem));
    if (m_fileSystem == FsCode::Dynamic)
        return CKString(u"Dynamic ") + m_name;
    const bool ownLetter = m_letter < 26;
    if (m_fileSystem == FsCode::Unknown && ownLetter)
        return LetterText(m_letter, false);
    CKString name(m_segment == 0 ? u"Primary " : u"Logical ");
    name += GetFileSystemName(m_fileSystem);
    if (ownLetter)
        name += LetterText(m_letter, true);
    return name;
}

uint8_t CKPartition::GetLetter() const
{
    if (m_letter < 26)
        return m_letter;
    if (m_drive)
        return m_drive->GetLetterIndex();
    return 255;
}

bool CKPartition::IsReady() const { return m_device->GetTotalSectors() > 0; }

uint32_t CKPartition::GetBytesPerSector() const { return m_device->GetBytesPerSector(); }

uint64_t CKPartition::GetSizeInBytes() const
{
    // A negative size would become a huge unsigned number, so it counts as 0 bytes.
    return m_size > 0 ? static_cast<uint64_t>(m_size) * GetBytesPerSector() : 0;
}

uint32_t CKPartition::GetLogicalCount() const
{
    return m_fileSystem == FsCode::Extended ? m_device->GetPartitionCount(PartFilter::Logical) : 0;
}

CKPartition* CKPartition::GetLogical(uint32_t index) const
{
    return m_fileSystem == FsCode::Extended ? m_device->GetPartition(index, PartFilter::Logical) : nullptr;
}

uint32_t CKPartition::GetDriveCount() const
{
    if (m_fileSystem != FsCode::Extended)
        return m_drive ? 1 : 0;
    uint32_t count = 0;
    for (uint32_t i = 0; i < GetLogicalCount(); ++i)
        if (GetLogical(i)->GetVolume())
            ++count;
    return count;
}

CKDrive* CKPartition::GetDrive(uint32_t index) const
{
    if (m_fileSystem != FsCode::Extended)
        return index == 0 ? m_drive : nullptr;
    for (uint32_t i = 0; i < GetLogicalCount(); ++i) {
        CKDrive* drive = GetLogical(i)->GetVolume();
        // The index goes down only for logicals that have a volume, since a null drive ends the
        // test early. With volumes on logicals 0 and 2, index 1 drops to 0 at the first and
        // returns the drive of logical 2.
        if (drive && index-- == 0)
            return drive;
    }
    return nullptr;
}

uint64_t CKPartition::FindData(int64_t first, int64_t count, uint16_t patternLength, const uint8_t* pattern)
{
    if (!CKDevice::FitSearchRange(first, count, m_size))
        return 0;
    return m_device->FindData(GetDisplayName(), GetFirstSector(), first, count, patternLength, pattern);
}

void CKPartition::ShrinkLeadingGap(int64_t newStart)
{
    if (m_device->GetPartitionCount(PartFilter::All) != 1 || m_device->GetPartition(0, PartFilter::All) != this)
        return;
    if (m_fileSystem != FsCode::Unallocated || m_segment != 0 ||
        m_start != static_cast<int64_t>(m_device->GetSectorsPerTrack()))
        return;
    // The size must be changed while m_start still holds the old value. The end stays where it
    // was: start 63 and size 1000 moved to start 1 give size 1062, and both end at 1063.
    m_size += m_start - newStart;
    m_start = newStart;
}

void CKPartition::AdoptVolume(CKDrive* drive)
{
    // The record owns the drive from here on. A volume already held is not deleted, so call this
    // only while m_drive is null.
    m_drive = drive;
    if (CKDrives* drives = GetKernelDrives())
        drives->Add(drive);
}
