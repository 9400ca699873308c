// A disk scan's "General" and "Filter Detected Partitions" pages in a real
// property sheet under wine: the general page's file-system boxes follow
// the scan's mask; the filter page shows the node's filter, refuses an
// invalid one on Apply (the node keeps its filter), gives a valid one to
// the node, and "Set Defaults" and "Advanced..." change what Apply gives.
#include "nodes/NodeSuperScan.h"
#include "tests/support/WindowDriver.h"
#include "ui/controls/NodeWindows.h"
#include "ui/controls/ScanFilterPage.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

namespace {

bool Checked(HWND page, int id) { return ::IsDlgButtonChecked(page, id) == BST_CHECKED; }
bool Enabled(HWND page, int id) { return ::IsWindowEnabled(::GetDlgItem(page, id)) != FALSE; }
void Click(HWND page, int id) { ::SendMessageW(::GetDlgItem(page, id), BM_CLICK, 0, 0); }

int StructureMasksSet(sPartitionFilter& filter)
{
    filter.ntfsMask = 1;
    filter.fatMask = 2;
    return 1;
}

class ScanPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_parent = ::CreateWindowExW(0, L"STATIC", L"pages", WS_POPUP, 0, 0, 300, 300, nullptr, nullptr,
                                     ::GetModuleHandleW(nullptr), nullptr);
        m_scan = std::make_unique<CNodeSuperScan>(nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        if (m_sheet)
            ::DestroyWindow(m_sheet);
        m_pages.reset();
        m_scan.reset();
        ::DestroyWindow(m_parent);
        SetAdvancedFilterEditor(nullptr);
    }
    // The node's sheet, modeless; the page at index.
    HWND Open(int index)
    {
        m_pages = std::make_unique<CNodePropertySheet>();
        m_scan->AddPropertyPages(*m_pages);
        EXPECT_EQ(m_pages->GetPageCount(), 2u);
        m_sheet = reinterpret_cast<HWND>(m_pages->Create(m_parent, u"Properties", true));
        EXPECT_NE(m_sheet, nullptr);
        PropSheet_SetCurSel(m_sheet, nullptr, index);
        return PropSheet_IndexToHwnd(m_sheet, index);
    }
    bool Apply() { return ::SendMessageW(m_sheet, PSM_APPLY, 0, 0) != FALSE; }

    HWND m_parent = nullptr;
    HWND m_sheet = nullptr;
    std::unique_ptr<CNodeSuperScan> m_scan;
    std::unique_ptr<CNodePropertySheet> m_pages;
};

} // namespace

TEST_F(ScanPagesTest, TheGeneralPageShowsTheScannedFileSystems)
{
    m_scan->fileSystemMask = 4 | 16; // FAT16 and NTFS
    HWND page = Open(0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(kvtest::WindowText(::GetDlgItem(page, 1067)), L"Disk Scan Results");
    const std::pair<int, bool> boxes[] = {{1092, false}, {1091, true}, {1090, false}, {1089, true}};
    for (const auto& [id, on] : boxes) {
        EXPECT_EQ(Checked(page, id), on) << id;
        EXPECT_FALSE(Enabled(page, id)) << id;
    }
}

TEST_F(ScanPagesTest, TheFilterPageGivesTheNodeOnlyAValidFilter)
{
    HWND page = Open(1);
    ASSERT_NE(page, nullptr);
    // The default filter: any file system, every quality, any size.
    EXPECT_TRUE(Checked(page, 1075));
    for (int id : {1092, 1091, 1090, 1089})
        EXPECT_FALSE(Enabled(page, id)) << id;
    for (int id : {1093, 1154, 1160, 1159, 1158, 1157, 1156, 1155})
        EXPECT_TRUE(Checked(page, id)) << id;
    EXPECT_TRUE(Checked(page, 1077));
    EXPECT_FALSE(Enabled(page, 1143));
    EXPECT_FALSE(Enabled(page, 5000));

    // FAT only, not "[1] Very Bad", 10 to 5 MB: crossed bounds are refused.
    Click(page, 1076);
    EXPECT_TRUE(Enabled(page, 1089));
    Click(page, 1089);
    Click(page, 1155);
    Click(page, 1078);
    EXPECT_TRUE(Enabled(page, 1143));
    ::SetDlgItemTextW(page, 1143, L"10");
    ::SetDlgItemTextW(page, 1144, L"5");
    EXPECT_TRUE(Enabled(page, 5000));
    EXPECT_FALSE(Apply());
    EXPECT_TRUE(m_scan->GetPartitionFilter() == sPartitionFilter());

    // 10 to 100 MB: the node takes it, the structure masks as they were.
    ::SetDlgItemTextW(page, 1144, L"100");
    EXPECT_TRUE(Apply());
    sPartitionFilter want;
    want.fileSystemMask = 2 | 4 | 8;
    want.qualityMask = 0x7F;
    want.minimumMiB = 10;
    want.maximumMiB = 100;
    EXPECT_TRUE(m_scan->GetPartitionFilter() == want);

    // No quality at all: refused, the node keeps the last filter.
    for (int id : {1093, 1154, 1160, 1159, 1158, 1157, 1156})
        Click(page, id);
    EXPECT_FALSE(Apply());
    EXPECT_TRUE(m_scan->GetPartitionFilter() == want);

    // "Advanced..." without a dialog installed changes nothing; with one,
    // its structure masks go with the defaults "Set Defaults" puts back.
    Click(page, 1153);
    SetAdvancedFilterEditor(&StructureMasksSet);
    Click(page, 5000);
    EXPECT_TRUE(Checked(page, 1075));
    EXPECT_TRUE(Checked(page, 1093));
    Click(page, 1153);
    EXPECT_TRUE(Apply());
    sPartitionFilter advanced;
    advanced.ntfsMask = 1;
    advanced.fatMask = 2;
    EXPECT_TRUE(m_scan->GetPartitionFilter() == advanced);
}
