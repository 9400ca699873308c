// The FAT volume's saved state: the base record, the FAT cache fields and
// the entry table.
#include "kernel/fs/fat/CKDriveFAT.h"

#include "kernel/volumes/CKEntry.h"
#include "kernel/volumes/CKFile.h"
#include "kernel/fs/fat/CKEntryFAT.h"

#include <cstring>

namespace {

// Cached FAT sector (4), its buffer (1024), write-mode depth (1).
constexpr uint32_t kCacheRecordBytes = 4 + 1024 + 1;

} // namespace

bool CKDriveFAT::SaveState(CKFile& file)
{
    m_info.recordSize = m_table.GetFreeCount();
    m_info.indexSize = m_table.GetHint();
    // The cache is never restored (the disk may have changed since), so
    // its fields are written empty.
    uint8_t cache[kCacheRecordBytes] = {};
    return CKDrive::SaveState(file) && file.Write(cache, sizeof(cache)) == 0 && CKEntry::SaveTable(this, file);
}

bool CKDriveFAT::LoadState(CKFile& file)
{
    FlushFat();
    if (!CKDrive::LoadState(file))
        return false;
    // A FAT sector kept in a state file is stale: a later flush would write
    // it over whatever the disk holds now. Nothing of it is used, and the
    // volume is not in write mode.
    uint8_t cache[kCacheRecordBytes];
    const bool cacheRead = file.Read(cache, sizeof(cache)) == 0;
    UpdateGeometry();
    m_table.SetFreeCount(m_info.recordSize);
    m_table.SetHint(m_info.indexSize);
    // The free count kept with the state shows until the volume is written;
    // writing counts again from the disk (FAT32 stores the count).
    m_freeCountStale = true;
    if (!cacheRead || !CKEntry::LoadTable(this, file, CKEntryFAT::Make)) {
        DeleteAllEntries();
        AddRootEntry();
        return false;
    }
    return true;
}
