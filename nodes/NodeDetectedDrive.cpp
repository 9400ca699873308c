/*
 * Presents a partition found by a scan, or one placed by hand, as a drive node. The constructor
 * reads the volume, the match flag, the attribute bits and the quality from the scanner under the
 * kernel lock, and the text, icon, sort and filter methods then work from these members. Texts and
 * sorting merely try for the lock and answer with an empty text or a tie when it is busy, while
 * construction, ReadPlaceAgain and the filter wait for it. m_virtual decides who owns the scanner:
 * a virtual node deletes it, a found one borrows it.
 */
#include "nodes/NodeDetectedDrive.h"

#include "nodes/DriveNames.h"
#include "app/CommandIds.h"
#include "app/KernelHold.h"
#include "kernel/api/Drive.h"
#include "kernel/api/Scanner.h"
#include "kernel/base/FileSystemCodes.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeKernel.h"
#include "nodes/NodeSuperScan.h"

using nodetext::Num;
using nodetext::Of;

namespace {
const sNodeCommand kFoundCommands[] = {
    {ID_SCAN, 1}, {ID_OPEN_FOLDER, 1}, {ID_CREATE_VIRTUAL_COPY, 1}, {ID_MODIFY_BOOT_RECORDS, 1}, {ID_EXCLUDE, 1},
    {ID_RESTORE_PARTITION, 1}, {ID_HEX_EDITOR, 1}, {ID_CREATE_IMAGE, 1}, {ID_SEARCH, 1}, {ID_ACTIVE_TABLE_1, 1},
    {ID_ACTIVE_TABLE_2, 1}, {ID_PROPERTIES, 1},
};
const sNodeCommand kVirtualCommands[] = {
    {ID_SCAN, 1}, {ID_OPEN_FOLDER, 1}, {ID_SEARCH, 1}, {ID_PROPERTIES, 1}, {ID_CREATE_VIRTUAL_COPY, 1},
    {ID_MODIFY_BOOT_RECORDS, 1}, {ID_EXCLUDE, 1}, {ID_HEX_EDITOR, 1}, {ID_ACTIVE_TABLE_1, 1},
    {ID_ACTIVE_TABLE_2, 1},
};

// The detected-partition column set: id and header.
const struct {
    int32_t id;
    const char16_t* header;
} kDetectedRows[10] = {{1, u"Name"},         {27, u"Status"},      {22, u"Drive type"}, {38, u"Volume Name"},
                       {31, u"File System"}, {12, u"Total Size"},  {32, u"Free Space"}, {34, u"Used Space"},
                       {49, u"First Sectors"}, {36, u"Serial Number"}};

struct sAttributeName {
    uint32_t bit;
    const char16_t* text;
};
const sAttributeName kNtfsAttributes[] = {{0x1, u"PBS; "},      {0x4, u"MFT; "},       {0x8, u"MFT Mirr; "},
                                          {0x10, u"Vol; "},     {0x80, u"BootRef; "},  {0x20, u"Root; "},
                                          {0x2, u"CBS; "},      {0x100, u"CMFT; "},    {0x200, u"CMFT Mirr; "},
                                          {0x800, u"CVol; "},   {0x400, u"CLog; "},    {0x40, u"Bitmap; "},
                                          {0x8000, u"QFormat; "}};
// The same bits as above, read for FAT: 0x4 means the FAT here and the MFT there. The five bits
// add up to 0x127, the default fatMask of sPartitionFilter.
const sAttributeName kFatAttributes[] = {
    {0x1, u"Boot; "}, {0x4, u"FAT; "}, {0x20, u"Root; "}, {0x2, u"CBoot; "}, {0x100, u"CFAT; "}};
} // namespace

CNodeDetectedDrive::CNodeDetectedDrive(Scanner* scanner, CNodeDevice* device, int32_t index, bool isVirtual,
                                       CNode* parent)
    : CNodeDrive(nullptr, parent), m_virtual(isVirtual), m_scanner(scanner), m_deviceNode(device), m_index(index)
{
    // Without a scanner or with a negative index the members keep their defaults, so the quality
    // stays 0 and reads as "Unknown".
    if (m_scanner && m_index >= 0) {
        CKernelHold kernel;
        const uint32_t i = static_cast<uint32_t>(m_index);
        m_drive = m_scanner->GetFoundPartition(i);
        m_matchesExisting = m_scanner->MatchesExistingDrive(i);
        m_attributes = m_scanner->GetFoundPartitionFlags(i, m_quality);
    }
    m_type = nodetype::kDetected;
    // Made outside the scan's own node: it borrows the scan's scanner.
    if (!m_virtual && m_scanner && !dynamic_cast<CNodeSuperScan*>(parent))
        CNodeSuperScan::AddBorrower(m_scanner, GetSerial());
    SetFolderColumns();
    // The counts must match the tables' lengths: a virtual node's ten commands leave out the
    // restore and the raw image.
    if (m_virtual)
        SetCommands(kVirtualCommands, 10);
    else
        SetCommands(kFoundCommands, 12);
}

void CNodeDetectedDrive::ReadPlaceAgain()
{
    {
        CKernelHold kernel;
        if (!m_virtual && m_scanner && m_index >= 0)
            m_matchesExisting = m_scanner->MatchesExistingDrive(static_cast<uint32_t>(m_index));
    }
    // The cached texts depend on the place just read, so they are dropped after it.
    ResetCache();
}

CNodeDetectedDrive::~CNodeDetectedDrive()
{
    // A found node reports itself gone even if it was made under a CNodeSuperScan and never added
    // as a borrower, so RemoveBorrower must accept a serial it does not know.
    if (m_virtual)
        delete m_scanner;
    else if (m_scanner)
        CNodeSuperScan::RemoveBorrower(m_scanner, GetSerial());
    m_scanner = nullptr;
}

std::u16string CNodeDetectedDrive::QualityText(uint8_t quality)
{
    static const char16_t* const kNames[] = {u"Very Bad", u"Bad",  u"Poor",      u"Not Bad",
                                             u"Acceptable", u"Good", u"Very Good", u"Excellent"};
    // Ranks run from 1 to 8, so rank 6 reads kNames[5], "Good"; 0 or anything above 8 gives
    // "Unknown".
    return quality >= 1 && quality <= 8 ? kNames[quality - 1] : u"Unknown";
}

std::u16string CNodeDetectedDrive::GetColumnText(int32_t id)
{
    if (id != nodecolumn::kName && id != nodecolumn::kStatus && id != nodecolumn::kOffsetInSectors &&
        id != nodecolumn::kTotalSectors)
        return CNodeDrive::GetColumnText(id);
    // The quality was copied at construction, so this column needs no lock and has a text even
    // while a worker holds the kernel.
    if (id == nodecolumn::kStatus)
        return QualityText(m_quality);
    // The user-interface thread never waits for the kernel lock.
    CKernelTry hold;
    if (!hold.Held() || !m_drive)
        return std::u16string();
    if (id == nodecolumn::kOffsetInSectors)
        return Num(m_drive->GetFirstSector());
    if (id == nodecolumn::kTotalSectors)
        return Num(static_cast<int64_t>(m_drive->GetTotalSectors()));
    return drivename::FoundName(*m_drive) + (m_virtual ? u" [virtual]" : u" [" + QualityText(m_quality) + u"]");
}

std::u16string CNodeDetectedDrive::GetDetails()
{
    std::u16string text;
    int32_t entries = 0;
    for (const auto& row : kDetectedRows) {
        const std::u16string value = GetColumnText(row.id);
        if (value.empty())
            continue;
        // Counts the columns that have a text, so an empty one does not shift the line breaks:
        // with all ten filled the lines hold four, five and one.
        ++entries;
        if (entries == 5 || entries == 10)
            text += u"\n    ";
        text += std::u16string(row.header) + u": " + value + u"; ";
    }
    text += u"\n    Attributes found: ";
    bool ntfs = false;
    {
        CKernelTry hold;
        ntfs = hold.Held() && m_drive && m_drive->GetFileSystem() == FsCode::Ntfs;
    }
    if (ntfs) {
        for (const auto& a : kNtfsAttributes)
            if (m_attributes & a.bit)
                text += a.text;
    } else {
        for (const auto& a : kFatAttributes)
            if (m_attributes & a.bit)
                text += a.text;
    }
    text += u"\n ";
    if (text.size() > 2047)
        text.resize(2047);
    return text;
}

int32_t CNodeDetectedDrive::GetIcon()
{
    if (m_virtual)
        return nodeimage::kVirtualDetected;
    if (m_matchesExisting)
        return nodeimage::kDetectedExisting;
    // The rank images must lie directly below kFoundFiles in descending order: rank 1 is one below
    // it, rank 8 eight below. An unknown quality shows kFoundFiles itself.
    return nodeimage::kFoundFiles - (m_quality <= 8 ? m_quality : 0);
}

int32_t CNodeDetectedDrive::Compare(CNode* other, int32_t column)
{
    auto* o = dynamic_cast<CNodeDetectedDrive*>(other);
    if (!o || other->GetType() != nodetype::kDetected)
        return 1;
    if (column == nodecolumn::kStatus)
        return nodetext::CompareNum(m_quality, o->m_quality);
    if (column == nodecolumn::kOffsetInSectors || column == nodecolumn::kTotalSectors) {
        CKernelTry hold;
        // A tie when the lock is busy or a volume is missing, so sorting never blocks the window.
        if (!hold.Held() || !m_drive || !o->m_drive)
            return 0;
        if (column == nodecolumn::kOffsetInSectors)
            return nodetext::CompareNum(m_drive->GetFirstSector(), o->m_drive->GetFirstSector());
        return nodetext::CompareNum(m_drive->GetTotalSectors(), o->m_drive->GetTotalSectors());
    }
    return CNodeDrive::Compare(other, column);
}

bool CNodeDetectedDrive::MatchesPartitionFilter(const sPartitionFilter& filter)
{
    if (!m_drive)
        return false;
    CKernelHold kernel;
    const uint8_t fs = m_drive->GetFileSystem();
    if ((fs & filter.fileSystemMask) == 0)
        return false;
    if (filter.minimumMiB != filter.maximumMiB && filter.maximumMiB != 0) {
        // Whole MiB, rounded down, with both bounds included: with limits 100 and 200, a volume of
        // 200.9 MiB counts as 200 and passes, one of 201 fails.
        const int64_t size = static_cast<int64_t>(m_drive->GetTotalSize() / 0x100000);
        if (size < filter.minimumMiB || size > filter.maximumMiB)
            return false;
    }
    // Rank 1 tests bit 0x80 and rank 8 tests bit 1. A quality outside 1 to 8 has no bit and skips
    // this test instead of failing it.
    if (m_quality >= 1 && m_quality <= 8 && !(filter.qualityMask & (0x100u >> m_quality)))
        return false;
    // Both masks must be 0 to switch the structure test off. If ntfsMask alone is 0, no NTFS
    // finding passes, since the test below then yields 0.
    if (filter.ntfsMask == 0 && filter.fatMask == 0)
        return true;
    return (m_attributes & (fs == FsCode::Ntfs ? filter.ntfsMask : filter.fatMask)) != 0;
}
