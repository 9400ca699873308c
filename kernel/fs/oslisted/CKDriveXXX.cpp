#include "kernel/fs/oslisted/CKDriveXXX.h"

#include "kernel/volumes/CKEntry.h"
#include "kernel/volumes/CKFile.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/os/OsFiles.h"
#include "kernel/os/VolumeHelpers.h"
#include "kernel/fs/oslisted/CKEntryXXX.h"

#include <cstring>
#include <new>

namespace {

CKString RootOf(uint8_t letter)
{
    const char16_t root[4] = {static_cast<char16_t>(u'A' + letter), u':', u'\\', 0};
    return CKString(root);
}

// The index of the system's volume record of a letter; -1 when none.
int32_t RecordOfLetter(uint8_t letter)
{
    CKPlatform& p = Platform();
    for (uint32_t i = 0; i < p.GetDriveInformationCount(); ++i) {
        const sDriveInformation* r = p.GetDriveInformation(i);
        if (r->valid && r->letter == letter)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// At most 32 characters, blanks trimmed.
void PutLabel(sBootSectorInfo& values, const CKString& text)
{
    CKString label(text);
    label.Trim();
    if (label.GetLength() > 32)
        label.SetLength(32);
    std::memset(values.label, 0, sizeof(values.label));
    std::memcpy(values.label, label.c_str(), label.GetLength() * sizeof(char16_t));
}

} // namespace

// What the system tells of the volume, gathered before the base is built
// (the base matches the volume among the system's records by its serial).
struct CKDriveXXX::sFacts {
    sBootSectorInfo values;
    uint8_t fileSystem = FsCode::Unknown;
    const sDriveInformation* record = nullptr;
};

CKDriveXXX::sFacts CKDriveXXX::ReadFacts(uint8_t letter)
{
    sFacts facts;
    std::memset(&facts.values, 0, sizeof(facts.values));
    if (letter >= 26)
        return facts;
    const int32_t record = RecordOfLetter(letter);
    if (record >= 0)
        facts.record = Platform().GetDriveInformation(static_cast<uint32_t>(record));
    sVolumeFacts os;
    if (!QueryVolumeInformation(RootOf(letter), os))
        return facts;
    facts.fileSystem = os.fileSystem;
    facts.values.fileSystem = os.fileSystem;
    facts.values.serial = os.serialNumber;
    PutLabel(facts.values, os.label);
    facts.values.totalSectors = os.totalSectors;
    facts.values.bytesPerSector = os.bytesPerSector;
    facts.values.sectorsPerCluster = os.sectorsPerCluster;
    return facts;
}

CKDriveXXX::CKDriveXXX(uint8_t letter) : CKDriveXXX(letter, ReadFacts(letter)) {}

CKDriveXXX::CKDriveXXX(uint8_t letter, const sFacts& facts)
    : CKDrive(facts.record, nullptr, &facts.values, FsCode::Unknown)
{
    // The base judged the sector size as a boot sector's would be; here the
    // system's own word on the file system and its sizes stands.
    std::memcpy(&m_info, &facts.values, sizeof(m_info));
    m_fileSystem = facts.fileSystem;
    // The letter is what this volume is; the system's record of it gives
    // the volume's system name (two volumes may share a serial).
    m_letter = letter < 26 ? letter : kNoLetter;
    m_volumeNumber = -1;
    m_osVolume = m_letter < 26 ? RecordOfLetter(m_letter) : -1;
    m_systemName = m_osVolume >= 0 ? Platform().GetVolumeName(static_cast<uint32_t>(m_osVolume), true) : CKString();

    m_mountMode = 1;
    DeleteAllEntries();
    AddRootEntry();
    m_modified = 0;
}

void CKDriveXXX::AddRootEntry()
{
    CKEntryXXX* root = new (std::nothrow) CKEntryXXX(this, nullptr);
    if (!root)
        return;
    root->flags = EntryFlag::Folder;
    root->startLocation = 0;
    AddEntry(root);
}

bool CKDriveXXX::SetLabel(const CKString& label)
{
    if (m_letter > 25 && m_osVolume < 0)
        return false;
    BeginWrite();
    const bool done = m_letter < 26 ? SetOsVolumeLabel(m_letter, false, label)
                                    : SetOsVolumeLabel(static_cast<uint32_t>(m_osVolume), true, label);
    EndWrite();
    if (done)
        PutLabel(m_info, label);
    return done;
}

uint64_t CKDriveXXX::GetFreeSpace() { return m_letter < 26 ? GetVolumeFreeBytes(RootOf(m_letter)) : 0; }

uint64_t CKDriveXXX::ClusterToSector(uint64_t cluster) { return cluster; }

bool CKDriveXXX::Mount(uint8_t) { return true; }

uint8_t CKDriveXXX::Scan(uint8_t) { return 0; }

uint32_t CKDriveXXX::Reserved(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }

bool CKDriveXXX::ExpandFolder(int32_t index)
{
    if (index < -1 || GetEntryCount() == 0)
        return false;
    CKEntry* folder = GetEntry(index < 0 ? 0 : static_cast<uint32_t>(index));
    if (!folder || !folder->IsFolder())
        return false;
    sOsFindRecord item;
    OsHandle search = OsFindFirstFile(folder->GetPath(), item);
    if (!search)
        return false;
    bool added = true;
    do {
        // The listing's own entries for the folder and its parent; every
        // other name is an item of the folder, those beginning with "."
        // included.
        if (item.name.IsEqual(u".") || item.name.IsEqual(u".."))
            continue;
        CKEntryXXX* entry = new (std::nothrow) CKEntryXXX(this, folder);
        if (!entry) {
            added = false;
            break;
        }
        entry->SetName(item.name);
        entry->SetShortName(item.shortName);
        entry->flags = item.attributes & EntryFlag::Attributes;
        entry->size = item.size;
        entry->created = item.created;
        entry->accessed = item.accessed;
        entry->modified = item.modified;
        if (AddEntry(entry) < 0)
            added = false;
    } while (added && OsFindNextFile(search, item));
    OsFindClose(search);
    return added;
}

bool CKDriveXXX::SaveState(CKFile& file) { return CKDrive::SaveState(file) && CKEntry::SaveTable(this, file); }

bool CKDriveXXX::LoadState(CKFile& file)
{
    // The base record as CKDrive writes it. Its values are the system's
    // facts, not a boot sector's, so they are checked as such: the same
    // file system as now, a terminated label, modes in range.
    sStateRecord record;
    if (!ReadStateRecord(file, record))
        return false;
    bool terminated = false;
    for (char16_t unit : record.values.label)
        terminated = terminated || unit == 0;
    if (record.fileSystem != m_fileSystem || !terminated || record.mountMode < 1 || record.mountMode > 2 ||
        record.scanMode > 2)
        return false;
    m_info = record.values;
    m_mountMode = record.mountMode;
    m_scanMode = record.scanMode;
    DeleteAllEntries();
    m_modified = 0;
    if (!CKEntry::LoadTable(this, file, CKEntryXXX::Make)) {
        DeleteAllEntries();
        AddRootEntry();
        return false;
    }
    return true;
}
