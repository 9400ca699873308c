// The ISO 9660 volume's saved state: the base record and the entry table,
// checked as a whole before the volume takes it.
#include "kernel/fs/iso/CKDriveCDFS.h"

#include "kernel/fs/iso/CKEntryCDFS.h"
#include "kernel/fs/iso/IsoLayout.h"
#include "kernel/volumes/CKEntry.h"
#include "kernel/volumes/CKFile.h"

#include <utility>
#include <vector>

bool CKDriveCDFS::SaveState(CKFile& file) { return CKDrive::SaveState(file) && CKEntry::SaveTable(this, file); }

bool CKDriveCDFS::ExtentsInside() const
{
    const int64_t total = m_info.totalSectors;
    if (m_info.firstCluster < 0 || m_info.firstCluster >= total || m_info.mirrorCluster < 0 ||
        m_info.mirrorCluster >= total || m_entries.GetCount() == 0)
        return false;
    for (uint32_t i = 0; i < m_entries.GetCount(); ++i) {
        const CKEntryCDFS* e = static_cast<const CKEntryCDFS*>(*m_entries.GetAt(i));
        if (i == 0 && (!e->IsFolder() || e->GetParent() != nullptr))
            return false;
        const uint64_t blocks = e->GetExtentBlocks();
        if (blocks == 0)
            continue;
        if (e->startLocation >= static_cast<uint64_t>(total) || blocks > static_cast<uint64_t>(total) - e->startLocation)
            return false;
        // A file reads no more than its extent holds.
        if (!e->IsFolder() && e->size > blocks * iso::kBlockBytes)
            return false;
    }
    return true;
}

bool CKDriveCDFS::LoadState(CKFile& file)
{
    // The table as it is stays aside until the saved one has passed every
    // check: a state that fails leaves the volume as it was.
    std::vector<CKEntry*> kept;
    kept.reserve(m_entries.GetCount());
    for (uint32_t i = 0; i < m_entries.GetCount(); ++i)
        kept.push_back(*m_entries.GetAt(i));
    m_entries.RemoveAll();
    ListedFolders keptListed = std::move(m_listedFolders);
    m_listedFolders = ListedFolders();
    const sBootSectorInfo info = m_info;
    const uint8_t mountMode = m_mountMode, scanMode = m_scanMode;
    const int32_t modified = m_modified;

    const bool sound =
        CKDrive::LoadState(file) && CKEntry::LoadTable(this, file, CKEntryCDFS::Make) && ExtentsInside();
    if (!sound) {
        DeleteAllEntries();
        m_info = info;
        m_mountMode = mountMode;
        m_scanMode = scanMode;
        m_modified = modified;
    }
    // The entries that go release their places in their own list.
    std::swap(m_listedFolders, keptListed);
    if (sound) {
        for (CKEntry* e : kept)
            delete e;
        std::swap(m_listedFolders, keptListed);
    } else {
        for (CKEntry* e : kept)
            AddEntry(e);
    }
    return sound;
}
