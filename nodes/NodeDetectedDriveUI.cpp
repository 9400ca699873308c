// What the windows show of a found partition: its property rows, its
// information page, its menu and its command states.
#include "app/CommandIds.h"
#include "app/KernelHold.h"
#include "kernel/api/Drive.h"
#include "kernel/base/FileSystemCodes.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeKernel.h"

namespace {
struct sAttributeRow {
    uint32_t bit;
    const char16_t* name;
};
const sAttributeRow kNtfsRows[] = {
    {0x1, u"Primary Boot Sector"}, {0x4, u"MFT"},          {0x8, u"MFT Mirror"},   {0x10, u"$Volume"},
    {0x80, u"Boot Referense"},     {0x20, u"Root folder"}, {0x2, u"Copy Boot Sector"}, {0x100, u"Copy MFT"},
    {0x200, u"Copy MFT Mirror"},   {0x800, u"Copy $Volume"}, {0x400, u"Copy $LogFile"}, {0x40, u"Bitmap"},
    {0x8000, u"Quick Format"}};
const sAttributeRow kFatRows[] = {{0x1, u"Primary Boot Sector"},
                                  {0x2, u"Copy Boot Sector"},
                                  {0x4, u"FAT"},
                                  {0x100, u"Copy FAT"},
                                  {0x20, u"Root Folder"}};

struct sBoxRow {
    int32_t control;
    const char16_t* caption;
    uint32_t ntfsBit;
    uint32_t fatBit; // 0: hidden for FAT
};
const sBoxRow kBoxes[] = {{1188, u"Primary Boot Sector", 0x1, 0x1},
                          {1189, u"Primary [$MFT]", 0x4, 0x4},
                          {1190, u"Primary [$MFT Mirror]", 0x8, 0},
                          {1191, u"Primary [$Volume]", 0x10, 0},
                          {1192, u"Boot Record [$Boot]", 0x80, 0},
                          {1193, u"Root Folder [.]", 0x20, 0x20},
                          {1194, u"Copy of Boot Sector", 0x2, 0x2},
                          {1195, u"Copy of [$MFT]", 0x100, 0x100},
                          {1072, u"Copy of [$MFT Mirror]", 0x200, 0},
                          {1074, u"Copy of [$Volume]", 0x800, 0},
                          {1073, u"Copy of [$LogFile]", 0x400, 0},
                          {1196, u"Bitmap [$Bitmap]", 0x40, 0}};
} // namespace

bool CNodeDetectedDrive::IsNtfs()
{
    CKernelTry hold;
    return hold.Held() && m_drive && m_drive->GetFileSystem() == FsCode::Ntfs;
}

std::unique_ptr<CPropertyItem> CNodeDetectedDrive::BuildProperties()
{
    std::unique_ptr<CPropertyItem> root = CNodeDrive::BuildProperties();
    CPropertyItem* group = root->Add(u"Partition attributes", u"", u"", 4);
    if (IsNtfs()) {
        for (const auto& row : kNtfsRows)
            group->Add(row.name, (m_attributes & row.bit) ? u"Yes" : u"No", u"", 0);
    } else {
        for (const auto& row : kFatRows)
            group->Add(row.name, (m_attributes & row.bit) ? u"Yes" : u"No", u"", 0);
    }
    return root;
}

// The "Tools" page is not offered: only the information page.
void CNodeDetectedDrive::AddPropertyPages(INodePropertySheet& sheet) { sheet.AddPage(10676, u"General", this); }

void CNodeDetectedDrive::GetPageTexts(uint32_t dialogId, std::vector<std::pair<int32_t, std::u16string>>& controls)
{
    if (dialogId != 10676)
        return;
    controls.emplace_back(1067, GetColumnText(nodecolumn::kType));
    controls.emplace_back(1066, GetColumnText(nodecolumn::kName));
    AddVolumePageTexts(controls);
}

std::vector<sAttributeBox> CNodeDetectedDrive::GetAttributeBoxes()
{
    const bool ntfs = IsNtfs();
    std::vector<sAttributeBox> boxes;
    for (const auto& b : kBoxes) {
        const uint32_t bit = ntfs ? b.ntfsBit : b.fatBit;
        boxes.push_back({b.control, b.caption, bit != 0 && (m_attributes & bit) != 0, bit != 0});
    }
    return boxes;
}

bool CNodeDetectedDrive::HeldByTable()
{
    if (m_matchesExisting)
        return true;
    return m_drive && m_deviceNode && m_deviceNode->TableHolds(m_drive->GetFirstSector(), m_drive->GetFileSystem());
}

bool CNodeDetectedDrive::IsRestorable() { return !m_virtual && m_deviceNode && m_drive && !HeldByTable(); }

bool CNodeDetectedDrive::OffersRestore()
{
    if (m_virtual)
        return false;
    // The user interface thread never waits for the kernel lock: while a
    // worker holds it, what the scan said (the restore itself checks the
    // table again).
    CKernelTry hold;
    return hold.Held() ? IsRestorable() : !m_matchesExisting;
}

// The common states: the drive's ready test does not apply to a finding.
// Restore only where there is something to restore; the "Active Table"
// items named after the finding's file system's tables as a drive's are.
void CNodeDetectedDrive::UpdateUI(CUpdateUIBase& ui)
{
    ResetCommandStates(ui);
    ApplyOwnCommands(ui);
    if (!m_virtual && !OffersRestore())
        ui.UIEnable(ID_RESTORE_PARTITION, false);
    {
        CKernelTry hold;
        if (hold.Held())
            ApplyActiveTableStates(ui, IsReady());
    }
    ui.UIUpdateToolBar(true);
}

void CNodeDetectedDrive::BuildContextMenu(INodeMenu& menu)
{
    // Inserted at the top: last item first.
    menu.InsertItemFirst(ID_PROPERTIES, u"Properties");
    menu.InsertSeparatorFirst();
    menu.InsertItemFirst(ID_EXCLUDE, u"Exclude");
    menu.InsertItemFirst(ID_MODIFY_BOOT_RECORDS, u"Modify");
    if (!m_virtual)
        menu.InsertItemFirst(ID_CREATE_VIRTUAL_COPY, u"Create Virtual Copy");
    INodeMenu& table = menu.InsertSubMenuFirst(u"Active Table");
    table.InsertItemFirst(ID_ACTIVE_TABLE_2, u"2");
    table.InsertItemFirst(ID_ACTIVE_TABLE_1, u"1");
    menu.InsertSeparatorFirst();
    menu.InsertItemFirst(ID_HEX_EDITOR, u"Open in Hex Editor");
    menu.InsertItemFirst(ID_CREATE_IMAGE, u"Create Raw Disk Image");
    menu.InsertItemFirst(ID_SEARCH, u"Search...");
    menu.InsertSeparatorFirst();
    if (OffersRestore())
        menu.InsertItemFirst(ID_RESTORE_PARTITION, u"Restore Partition");
    menu.InsertItemFirst(ID_SCAN, u"Scan");
}
