// The drive's flat entry table: the drive owns every entry in it.
#include "kernel/volumes/CKDrive.h"

#include "kernel/volumes/CKEntry.h"

// Keeps the volume's entry table: adding hands an entry over to the drive, and removal deletes it.
// Looking up an entry in an empty table scans first; the scan's result is ignored, so a table
// still empty afterwards gives null.
CKEntry* CKDrive::GetEntry(uint32_t i)
{
    if (m_entries.GetCount() == 0)
        Scan(2);
    return i < m_entries.GetCount() ? *m_entries.GetAt(i) : nullptr;
}

bool CKDrive::IsScanned(uint8_t& scanMode) const
{
    scanMode = m_scanMode;
    // The root alone does not count as scanned; scanMode is set either way.
    return m_entries.GetCount() > 1;
}

int32_t CKDrive::AddEntry(CKEntry* entry)
{
    if (!entry)
        return -1;
    // The limit keeps the returned index within int32_t.
    if (m_entries.GetCount() >= static_cast<uint32_t>(INT32_MAX) || !m_entries.Add(entry)) {
        delete entry;
        return -1;
    }
    return static_cast<int32_t>(m_entries.GetCount() - 1);
}

void CKDrive::DeleteEntryAt(uint32_t i)
{
    if (i < m_entries.GetCount())
        delete m_entries.RemoveAt(i);
}

void CKDrive::DeleteAllEntries()
{
    while (m_entries.GetCount() > 0)
        delete m_entries.RemoveLast();
    // The listed-folder marks refer to entries that are now gone.
    m_listedFolders.Reset();
}

uint64_t CKDrive::GetEntryBudget()
{
    const uint64_t sectors = GetTotalSectors();
    const uint64_t sectorBytes = GetBytesPerSector();
    if (sectors == 0 || sectorBytes == 0)
        return UINT64_MAX;
    // 2880 sectors of 512 bytes give 46080 slots, so a budget of 138240; a byte count past 64 bits
    // is capped before dividing.
    const uint64_t slots = sectors <= UINT64_MAX / sectorBytes ? sectors * sectorBytes / 32 : UINT64_MAX / 32;
    const uint64_t budget = slots <= UINT64_MAX / 3 ? 3 * slots : UINT64_MAX;
    return budget > kMinEntryBudget ? budget : kMinEntryBudget;
}
