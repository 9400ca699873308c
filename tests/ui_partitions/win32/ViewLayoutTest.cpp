// The view over tool-made disks: the tree's rows against sfdisk -d and
// sgdisk -i, one bar per device that is no floppy, the bars' boxes where the
// width rule puts them for sfdisk's sizes, their colours read back from a
// memory DC, and the state texts of a disk without medium and an all-zero one.
#include "tests/support/DrawnText.h"
#include "tests/ui_partitions/win32/ViewTestEnv.h"
#include "ui/controls/WideString.h"
#include "ui/partitions/BarWidths.h"
#include "ui/partitions/win32/BarPainting.h"

#include <regex>
#include <sstream>

using namespace viewtest;

namespace {

struct Record {
    int64_t start = 0;
    int64_t size = 0;
    std::string type;
};

// "mbr.img1 : start=        2048, size=       16384, type=6" lines.
std::vector<Record> SfdiskRecords(const std::string& dump)
{
    std::vector<Record> out;
    std::regex line(R"(start=\s*(\d+),\s*size=\s*(\d+),\s*type=(\w+))");
    for (std::sregex_iterator i(dump.begin(), dump.end(), line), end; i != end; ++i)
        out.push_back({std::stoll((*i)[1]), std::stoll((*i)[2]), (*i)[3]});
    return out;
}

// sfdisk -F: "120832 129024    8193   4M" rows.
std::vector<Record> FreeRecords(const std::string& dump)
{
    std::vector<Record> out;
    std::regex line(R"(^\s*(\d+)\s+(\d+)\s+(\d+)\s+\S+\s*$)");
    std::istringstream in(dump);
    std::string text;
    std::smatch m;
    while (std::getline(in, text))
        if (std::regex_match(text, m, line))
            out.push_back({std::stoll(m[1]), std::stoll(m[3]), "free"});
    return out;
}

int64_t SgdiskValue(const std::string& dump, const std::string& key)
{
    std::smatch m;
    std::regex line(key + R"(:\s*(\d+))");
    return std::regex_search(dump, m, line) ? std::stoll(m[1]) : -1;
}

std::wstring Cell(CDvcManagerWindow& view, CNode* node, int column)
{
    const auto* row = view.GetTree().RowOf(view.GetTree().FindItem(node));
    return row ? row->texts[static_cast<size_t>(column)] : L"<no item>";
}

// Column positions of the tree's table.
constexpr int kSegment = 4, kOffset = 5, kTotal = 6;

CRect RectIn(HWND wnd, HWND parent)
{
    RECT r;
    ::GetWindowRect(wnd, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return CRect(r);
}

} // namespace

TEST_F(ViewTest, TreeRowsEqualTheToolsTables)
{
    const std::vector<Record> mbr = SfdiskRecords(kvtest::ReadFileBytes(Fixture("mbr-sfdisk.txt")));
    ASSERT_EQ(mbr.size(), 6u);
    CKernelTry hold;
    ASSERT_TRUE(hold.Held());
    CNodeDevice* disk = Disk(0);
    ASSERT_NE(disk, nullptr);
    for (const Record& r : mbr) {
        SCOPED_TRACE(r.start);
        CNodePartition* p = PartitionAt(disk, r.start);
        ASSERT_NE(p, nullptr);
        // Segment plus offset is the absolute start; logicals count from their table.
        const int64_t segment = std::stoll(Cell(m_view, p, kSegment));
        const int64_t offset = std::stoll(Cell(m_view, p, kOffset));
        EXPECT_EQ(segment + offset, r.start);
        EXPECT_EQ(Cell(m_view, p, kTotal), std::to_wstring(r.size));
        // Volume nodes have no item of their own.
        if (p->GetDriveNode()) {
            EXPECT_EQ(m_view.GetTree().FindItem(p->GetDriveNode()), nullptr);
        }
    }
    // The logicals lie under the container's item.
    HTREEITEM container = m_view.GetTree().FindItem(PartitionAt(disk, 108544));
    HTREEITEM logical = m_view.GetTree().FindItem(PartitionAt(disk, 110592));
    EXPECT_EQ(TreeView_GetParent(m_view.GetTree().GetTreeWindow(), logical), container);

    CNodeDevice* gpt = Disk(1);
    for (int n = 1; n <= 2; ++n) {
        const std::string info = kvtest::ReadFileBytes(Fixture("gpt-" + std::to_string(n) + ".txt"));
        const int64_t first = SgdiskValue(info, "First sector");
        const int64_t last = SgdiskValue(info, "Last sector");
        CNodePartition* p = PartitionAt(gpt, first);
        ASSERT_NE(p, nullptr) << n;
        EXPECT_EQ(Cell(m_view, p, kTotal), std::to_wstring(last - first + 1));
    }
    // Every device has an item, the floppy too.
    CNodeDevices* devices = m_data->GetRootNode()->GetDeviceList();
    for (int32_t i = 0; i < devices->GetChildCount(); ++i) {
        EXPECT_NE(m_view.GetTree().FindItem(devices->GetChild(i)), nullptr) << i;
    }
}

TEST_F(ViewTest, ABarPerDeviceThatIsNoFloppyWithStateTexts)
{
    CKernelTry hold;
    CNodeDevices* devices = m_data->GetRootNode()->GetDeviceList();
    int expected = 0;
    for (int32_t i = 0; i < devices->GetChildCount(); ++i) {
        auto* d = static_cast<CNodeDevice*>(devices->GetChild(i));
        if (d->GetMediaType() == 1) {
            EXPECT_EQ(BarOf(d), nullptr);
            continue;
        }
        ASSERT_NE(BarOf(d), nullptr) << i;
        EXPECT_EQ(BarOf(d)->GetIndex(), expected);
        ++expected;
    }
    EXPECT_EQ(m_view.GetBarList().GetBarCount(), expected);
    EXPECT_EQ(BarOf(Disk(3))->GetStateText(), L"D E V I C E    I S    N O T    R E A D Y");
    EXPECT_EQ(BarOf(Disk(2))->GetStateText(), L"D E V I C E    I S    N O T    I N I T I A L I Z E D");
    EXPECT_TRUE(BarOf(Disk(3))->GetBoxes().empty());
    EXPECT_TRUE(BarOf(Disk(2))->GetBoxes().empty());
    EXPECT_EQ(BarOf(Disk(3))->GetDetailsLabel().GetText().substr(BarOf(Disk(3))->GetDetailsLabel().GetText().find(L'\n') + 1),
              L"[Not Ready]");
    EXPECT_EQ(BarOf(Disk(0))->GetStateText(), L"");
    EXPECT_EQ(BarOf(Disk(0))->GetNameLabel().GetText(), L"Device: " + ToWide(Disk(0)->GetName()));

    // The state texts are drawn in grey in the bar.
    for (int n : {2, 3}) {
        CDeviceLayout* bar = BarOf(Disk(n));
        CRect c = bar->GetClientRect();
        CMemoryDC dc(c.Width(), c.Height());
        bar->DrawDeviceBar(dc);
        // Inside the bar's sunken edge, over the bar's colour, in the state
        // texts' font.
        CRect inner = bar->GetBarRect();
        inner.DeflateRect(2, 2);
        const COLORREF back = dc.Pixel(inner.left, inner.top);
        EXPECT_TRUE(kvtest::ShowsText(dc, inner, partview::StateTextPainter().GetFont(), bar->GetStateText(),
                                      RGB(128, 128, 128), {back}))
            << n;
    }
}

TEST_F(ViewTest, BoxesStandWhereTheWidthRulePutsThemAndShowTheirKinds)
{
    // The main table's records: sfdisk's partitions of the main table and
    // the free space outside the container.
    std::vector<Record> records;
    for (const Record& r : SfdiskRecords(kvtest::ReadFileBytes(Fixture("mbr-sfdisk.txt"))))
        if (r.start < 108544 + 1)
            records.push_back(r);
    for (const Record& r : FreeRecords(kvtest::ReadFileBytes(Fixture("mbr-free.txt"))))
        if (r.start >= 108544 + 65536)
            records.push_back(r);
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.start < b.start; });
    // Before the first partition the free space from the first track's end
    // on (sfdisk -F leaves out what lies below its first usable sector).
    records.insert(records.begin(), Record{63, records.front().start - 63, "free"});
    ASSERT_EQ(records.size(), 6u);

    CDeviceLayout* bar = BarOf(Disk(0));
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetBoxes().size(), records.size());
    const CRect inner = bar->GetBarRect();
    std::vector<double> sizes;
    for (const Record& r : records)
        sizes.push_back(partview::ToMiB(r.size * 512));
    const std::vector<int32_t> widths =
        partview::BlendedWidths(inner.Width(), 128.0, sizes, partview::kBarLinearShare);
    int left = inner.left + 1;
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        const CRect box = bar->GetBoxes()[i]->GetRect();
        EXPECT_EQ(box.left, left);
        EXPECT_EQ(box.Width(), widths[i]);
        EXPECT_EQ(box.top, inner.top + 1);
        EXPECT_EQ(box.bottom, inner.bottom - 1);
        left = box.right;
    }
    EXPECT_EQ(left, inner.right - 1); // the last box ends a pixel inside the bar

    CRect c = bar->GetClientRect();
    CMemoryDC dc(c.Width(), c.Height());
    bar->DrawDeviceBar(dc);
    auto boxAt = [&](size_t i) { return bar->GetBoxes()[i + 1]->GetRect(); };
    // The active FAT32: the green mark at the left of its blue strip, the label field.
    const CRect active = boxAt(1);
    EXPECT_EQ(dc.Pixel(active.left + 5, active.top + 5), RGB(0, 250, 0));
    EXPECT_EQ(dc.Pixel(active.left + 12, active.top + 5), RGB(0, 0, 180));
    EXPECT_EQ(dc.Pixel(active.right - 4, active.bottom - 4), RGB(255, 250, 220));
    // The FAT16 has no mark.
    EXPECT_EQ(dc.Pixel(boxAt(0).left + 5, boxAt(0).top + 5), RGB(0, 0, 180));
    // Type 0x83: stripes, yellow and black.
    const CRect unknown = boxAt(2);
    bool yellow = false, black = false;
    for (int x = unknown.left + 3; x < unknown.right - 3; ++x) {
        yellow |= dc.Pixel(x, unknown.top + 5) == RGB(255, 255, 0);
        black |= dc.Pixel(x, unknown.top + 5) == RGB(0, 0, 0);
    }
    EXPECT_TRUE(yellow && black);
    // The container: a green frame around its nested boxes, which sit 2 inside.
    const CRect container = boxAt(3);
    EXPECT_EQ(dc.Pixel(container.left + 1, container.top + container.Height() / 2), RGB(0, 210, 0));
    const CPartitionLayout& containerBox = *bar->GetBoxes()[4];
    // Free space before, between and after the two logicals (each gap from
    // its table's first track on), the logicals in between.
    ASSERT_EQ(containerBox.GetNested().size(), 5u);
    const CRect nested = containerBox.GetNested().front()->GetRect();
    EXPECT_EQ(nested.left - containerBox.GetRect().left, 2);
    EXPECT_EQ(nested.top - containerBox.GetRect().top, 2);
    // A logical's strip is the brighter blue; free space inside is black.
    const CRect logical = containerBox.GetNested()[1]->GetRect();
    EXPECT_EQ(dc.Pixel(logical.left + 4, logical.top + 5), RGB(0, 0, 250));
    EXPECT_TRUE(containerBox.GetNested()[2]->IsUnallocated());
    EXPECT_EQ(containerBox.GetNested()[3]->GetState().firstSector, 129024);
    // Free space after the container: the black strip.
    const CRect free = boxAt(4);
    EXPECT_EQ(dc.Pixel(free.left + 6, free.top + 5), RGB(0, 0, 0));
    // The active box names itself so.
    EXPECT_EQ(bar->GetBoxes()[2]->GetNameText(), L"ACTIVE32 (M:) [Active]");
    EXPECT_EQ(bar->GetBoxes()[2]->GetDetailsText().substr(0, 7), L"40.0 MB");
    EXPECT_EQ(containerBox.GetNameText(), L""); // hidden under its boxes
}

TEST_F(ViewTest, TenRowsScrollTheLastIntoView)
{
    CLayoutListCtrl list;
    ASSERT_NE(list.Create(m_parent, CRect(0, 0, 300, 200), 56, false), nullptr);
    for (int i = 0; i < 10; ++i) {
        auto bar = std::make_unique<CDeviceLayout>(nullptr, i, true, false);
        bar->Create(m_parent);
        list.AddBar(std::move(bar));
    }
    ASSERT_EQ(list.GetClientRect().Height(), 200);
    list.EnsureVisible(9);
    EXPECT_EQ(list.GetScrollOffset().y, 360);
    EXPECT_EQ(RectIn(*list.GetBarAt(9), list).bottom, 200);
    list.EnsureVisible(0);
    EXPECT_EQ(list.GetScrollOffset().y, 0);
    EXPECT_EQ(RectIn(*list.GetBarAt(0), list).top, 0);
    // The wheel scrolls by rows, children along.
    list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    EXPECT_GT(list.GetScrollOffset().y, 0);
    EXPECT_EQ(RectIn(*list.GetBarAt(0), list).top, -list.GetScrollOffset().y);
    list.DestroyWindow();
}

// The overlay of a partition placed over the disk: "Recoverable" exactly when
// one free area holds it (the restore's own test), red when denied.
TEST_F(ViewTest, AnOverlayIsRecoverableOnlyInsideOneFreeArea)
{
    struct Case {
        const char* name;
        int64_t first, count;
        bool denied;
    };
    const Case cases[] = {
        {"in the free space after the container", 176128, 8192, false},
        {"over the FAT16", 2048, 16384, true},
        {"over the 0x83 partition", 100352, 8192, true},
        {"free space into the container's end", 170000, 8192, true},
        {"past the disk's end", 258048, 8192, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNode* placed = nullptr;
        {
            CKernelTry hold;
            ASSERT_TRUE(hold.Held());
            try {
                placed = Disk(0)->CreateVirtualPartition(4, c.first, c.count);
            } catch (const generic_exception&) {
                placed = nullptr;
            }
        }
        if (!placed) {
            // The kernel takes no range past the disk at all.
            EXPECT_TRUE(c.denied);
            continue;
        }
        m_view.GetTree().SendMessage(WM_APP_DEVICE_REFRESH, reinterpret_cast<WPARAM>(Disk(0)), 0);
        SelectInTree(placed);
        CGhostPartitionLayout* ghost = BarOf(Disk(0))->GetGhost();
        ASSERT_NE(ghost, nullptr);
        EXPECT_EQ(ghost->IsDenied(), c.denied);
        const CRect ghostRect = ghost->GetRect();
        if (ghostRect.Width() > 4) {
            CRect bar = BarOf(Disk(0))->GetClientRect();
            CMemoryDC dc(bar.Width(), bar.Height());
            BarOf(Disk(0))->DrawDeviceBar(dc);
            EXPECT_EQ(dc.Pixel((ghostRect.left + ghostRect.right) / 2, ghostRect.bottom - 3),
                      c.denied ? RGB(255, 0, 0) : RGB(0, 100, 0));
        }
        // The overlay lies over the sectors it stands for.
        EXPECT_GE(ghostRect.left, BarOf(Disk(0))->GetBarRect().left);
        EXPECT_LE(ghostRect.right, BarOf(Disk(0))->GetBarRect().right);
        SelectInTree(Disk(0));
        EXPECT_EQ(BarOf(Disk(0))->GetGhost(), nullptr);
    }
}

namespace {

// The view's machine and a volume lying on a disk no probe opens: a device
// of its own whose name ("Virtual V:") is longer than a disk's number.
class LongNameViewTest : public ViewTest {
protected:
    void SetUp() override
    {
        extraMap = "volume V file=floppy.img number=9\n";
        ViewTest::SetUp();
    }
};

} // namespace

TEST_F(LongNameViewTest, EveryBarNamesItsDeviceWholeAndTheBarsStartTogether)
{
    CLayoutListCtrl& list = m_view.GetBarList();
    ASSERT_GT(list.GetBarCount(), 1);
    int left = -1;
    bool longer = false;
    for (int i = 0; i < list.GetBarCount(); ++i) {
        CDeviceLayout* bar = list.GetBarAt(i);
        ASSERT_NE(bar, nullptr);
        WCL::CLabelCtrl& name = bar->GetNameLabel();
        SCOPED_TRACE(std::string(name.GetText().begin(), name.GetText().end()));
        // The label holds its text whole.
        EXPECT_GE(name.GetClientRect().Width(), name.GetTextWidth());
        longer = longer || name.GetTextWidth() > CDeviceLayout::kLabelColumn - 24;
        // The bars all start where the widest name leaves room.
        if (left < 0)
            left = bar->GetBarRect().left;
        EXPECT_EQ(bar->GetBarRect().left, left);
    }
    EXPECT_TRUE(longer) << "no name needed more than the narrow column";
}
