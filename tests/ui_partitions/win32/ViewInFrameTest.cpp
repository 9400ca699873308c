// The view in the program's own frame over a scratch copy of the demo disk
// of tools/run: the frame's client, its tree and bar as sfdisk reads the
// disk, the frame following the view's selection, and L: deleted from the
// tool bar, which sfdisk and the bar show afterwards.
#include "app/CommandIds.h"
#include "app/TextConvert.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "nodes/NodeDevice.h"
#include "nodes/NodeLists.h"
#include "nodes/NodePartition.h"
#include "nodes/NodeRoot.h"
#include "nodes/NodeUI.h"
#include "tests/app_shell/MainFrameTestEnv.h"
#include "ui/controls/WideString.h"
#include "ui/partitions/SectorEditors.h"
#include "ui/partitions/win32/BootSectorDlg.h"
#include "ui/partitions/win32/DeviceLayout.h"
#include "ui/partitions/win32/DvcManagerWindow.h"
#include "ui/partitions/win32/PartitionLayout.h"
#include "ui/partitions/win32/PartTableDlg.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <thread>

namespace {

// Drives the real frame window over a throwaway disk image and compares two sides: the program's
// nodes, tree and bar, and what sfdisk reads from the same image. The fixture copies the image and
// loads its map before a test calls OpenFrame. From then on changes arrive through messages, so
// the tests poll with PumpUntil and mostly look at nodes under a short CKernelTry. Commands are
// sent from the test's own thread; a second thread, started beforehand, answers the boxes they
// open and is joined before its results are read.
constexpr int kYesButton = 8003;
constexpr int kOkButton = 8001;
// Column positions of the tree's table.
constexpr size_t kSegment = 4, kOffset = 5, kTotal = 6;

// Both values are in sectors, as sfdisk writes them, so they compare directly with firstSector and
// totalSectors of a box.
struct Record {
    int64_t start;
    int64_t size;
};

// Searches the whole dump rather than line by line, so header lines without a start field simply
// do not match. "start=        2048, size=       16384" gives {2048, 16384}. The dump's order is
// kept, and a dump without partitions gives an empty vector.
std::vector<Record> SfdiskRecords(const std::string& dump)
{
    std::vector<Record> out;
    std::regex line(R"(start=\s*(\d+),\s*size=\s*(\d+))");
    for (std::sregex_iterator i(dump.begin(), dump.end(), line), end; i != end; ++i)
        out.push_back({std::stoll((*i)[1]), std::stoll((*i)[2])});
    return out;
}

// Records what a node sets of the frame's command states.
class RecordedUI : public CUpdateUIBase {
public:
    // Holds just the commands the node has set, the last setting winning; a command it leaves
    // alone has no entry and is not compared.
    std::map<uint32_t, bool> enabled;
    void UIEnable(uint32_t command, bool on) override { enabled[command] = on; }
    void UISetCheck(uint32_t, int32_t) override {}
    void UISetText(uint32_t, const std::u16string&) override {}
    void UISetDefault(uint32_t, bool) override {}
    void UIUpdateToolBar(bool) override {}
};

class ViewInFrameTest : public FrameTest {
protected:
    // The copy goes into the test's own directory, and the map is loaded with that directory, so
    // the deletion and the table edit change the copy and leave the fixture as it was. A failed
    // ASSERT here keeps the test body from running.
    void SetUp() override
    {
        FrameTest::SetUp();
        const std::string demo = kvtest::FixtureFile("ui_partitions", "demo");
        ASSERT_EQ(kvtest::RunTool("cp " + kvtest::ShellQuote(demo + "/demo-disk.img") + " " +
                                  kvtest::ShellQuote(m_dir) + "/"),
                  0);
        // The map in force is dropped first, so that the disks come from the demo map loaded next.
        DeviceMap::Unload();
        ASSERT_TRUE(DeviceMap::LoadText(kvtest::ReadFileBytes(demo + "/demo.map"), kvtest::NativePathU16(m_dir).c_str()))
            << DeviceMap::LastError();
    }
    // Runs the tool anew at each call, so the text is the state of the image at that moment,
    // independent of the program's nodes.
    std::string Sfdisk()
    {
        std::string out;
        kvtest::RunTool("sfdisk -d " + kvtest::ShellQuote(m_dir + "/demo-disk.img"), &out);
        return out;
    }
    // Null at any link that is not there yet, or when the device list is empty, which lets
    // ViewFilled poll it while the frame is still filling.
    CNode* Disk0()
    {
        CApplicationData* data = m_frame->GetData();
        CNodeRoot* root = data ? data->GetRootNode() : nullptr;
        CNodeDevices* devices = root ? root->GetDeviceList() : nullptr;
        return devices && devices->GetChildCount() > 0 ? devices->GetChild(0) : nullptr;
    }
    // Looks at direct children and passes over those that are not partitions. Free areas are
    // CNodePartition nodes too, so after a deletion the same sector finds the gap. A null parent
    // gives null.
    static CNodePartition* PartitionAt(CNode* parent, int64_t first)
    {
        for (int32_t i = 0; parent && i < parent->GetChildCount(); ++i) {
            auto* p = dynamic_cast<CNodePartition*>(parent->GetChild(i));
            sNodeGeometry g;
            if (p) {
                p->GetGeometry(g);
                if (g.firstSector == first)
                    return p;
            }
        }
        return nullptr;
    }
    // Tries for the kernel instead of waiting: when it is busy the answer is false and PumpUntil
    // asks again. Held() is tested first, so no node is touched without the hold. The tree must
    // have an item for the present disk node, not just for some earlier one.
    bool ViewFilled()
    {
        CKernelTry hold;
        CDvcManagerWindow& view = m_frame->GetDeviceView();
        return hold.Held() && Disk0() && view.GetTree().FindItem(Disk0()) && view.GetBarList().GetBarCount() == 1;
    }
};

} // namespace

TEST_F(ViewInFrameTest, TheFrameShowsTheViewOfTheDemoDiskAndDeletesFromItsToolBar)
{
    OpenFrame();
    CDvcManagerWindow& view = m_frame->GetDeviceView();
    EXPECT_EQ(m_frame->GetActiveView(), view.m_hWnd);
    EXPECT_EQ(kvtest::WindowText(view), L"Korvelis");
    EXPECT_TRUE(view.IsWindowVisible());
    ASSERT_TRUE(PumpUntil([&] { return ViewFilled(); })) << LogText();

    // The tree's rows and the bar's boxes stand for sfdisk's records.
    const std::vector<Record> records = SfdiskRecords(Sfdisk());
    // The deletion test below relies on both: records[0] is the partition that must remain, and
    // the other one is deleted.
    ASSERT_EQ(records.size(), 2u);
    CDeviceLayout* bar = view.GetBarList().GetBarAt(0);
    ASSERT_NE(bar, nullptr);
    {
        // The hold ends with this block, before the test goes back to pumping messages.
        CKernelTry hold;
        ASSERT_TRUE(hold.Held());
        for (const Record& r : records) {
            SCOPED_TRACE(r.start);
            CNodePartition* p = PartitionAt(Disk0(), r.start);
            ASSERT_NE(p, nullptr);
            const auto* row = view.GetTree().RowOf(view.GetTree().FindItem(p));
            ASSERT_NE(row, nullptr);
            // The row splits the start into two columns, so the sum is what can be compared:
            // whatever the split, the volume at 51200 must add up to 51200.
            EXPECT_EQ(std::stoll(row->texts[kSegment]) + std::stoll(row->texts[kOffset]), r.start);
            EXPECT_EQ(row->texts[kTotal], std::to_wstring(r.size));
            CPartitionLayout* box = bar->FindBox(p);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->GetState().firstSector, r.start);
            EXPECT_EQ(box->GetState().totalSectors, r.size);
            EXPECT_FALSE(box->IsUnallocated());
            EXPECT_GT(box->GetRect().Width(), 0);
        }
    }

    // L: selected in the tree: the frame takes it as its selection, shows
    // its status text and lets it set the node commands.
    CNodePartition* second = nullptr;
    {
        CKernelTry hold;
        ASSERT_TRUE(hold.Held());
        second = PartitionAt(Disk0(), 51200);
    }
    ASSERT_NE(second, nullptr);
    HTREEITEM item = view.GetTree().FindItem(second);
    ASSERT_NE(item, nullptr);
    // Selecting in the inner tree window raises the control's own notification, so the selection
    // takes the same path as a user's and reaches the view and frame through their handlers.
    TreeView_SelectItem(view.GetTree().GetTreeWindow(), item);
    ASSERT_TRUE(PumpUntil([&] { return view.GetSelection().Is(second); }, 10000));
    ASSERT_TRUE(PumpUntil([&] { return view.IsButtonEnabled(ID_PARTITION_DELETE); }, 10000));
    {
        CKernelTry hold;
        ASSERT_TRUE(hold.Held());
        EXPECT_EQ(m_frame->GetData()->GetFirstSelected(), second);
        EXPECT_EQ(m_frame->GetStatusBar().GetPaneText(0), ToWide(second->GetStatusText()));
        // The node itself is asked which commands it sets, and the frame must show the same
        // states; no list of commands has to be kept here. An empty answer would make the loop
        // below check nothing, hence the ASSERT.
        RecordedUI expected;
        second->UpdateUI(expected);
        ASSERT_FALSE(expected.enabled.empty());
        for (const auto& [command, on] : expected.enabled)
            EXPECT_EQ(m_frame->UIIsEnabled(command), on) << command;
    }

    // The tool bar's Delete, answered Yes: sfdisk lacks that record only,
    // the bar shows free space where it was.
    // The frame is the run's visualiser: its "Completed" notice ends it.
    SeenBox seen, done;
    // The command below runs on this thread, so another one has to answer its boxes and must be
    // started first. Joining the first AnswerBox before starting the second keeps the order:
    // confirmation, then notice. Both results are read after the join.
    std::thread helper = std::thread([&] {
        AnswerBox(L"Delete Volume", seen, [](HWND box) { Click(box, kYesButton); }).join();
        AnswerBox(L"Completed", done, [](HWND box) { Click(box, kOkButton); }).join();
    });
    // Shaped like a button's click notification: the command with BN_CLICKED, and the tool bar as
    // the sending window.
    view.SendMessage(WM_COMMAND, MAKEWPARAM(ID_PARTITION_DELETE, BN_CLICKED),
                     reinterpret_cast<LPARAM>(view.GetToolBar().m_hWnd));
    helper.join();
    EXPECT_EQ(seen.text, L"All data on this volume [DEMO-FAT32 (L:)] will be lost.\nContinue?");
    EXPECT_EQ(done.text, L"Partition has been deleted successfully");
    const std::vector<Record> after = SfdiskRecords(Sfdisk());
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].start, records[0].start);
    EXPECT_EQ(after[0].size, records[0].size);
    // The old node pointer is of no use after the deletion, so the gap is looked up by its first
    // sector, 51200. ViewFilled takes a second CKernelTry while this one is held, so holds have to
    // nest on one thread.
    ASSERT_TRUE(PumpUntil([&] {
        CKernelTry hold;
        if (!hold.Held() || !ViewFilled())
            return false;
        CNodePartition* gap = PartitionAt(Disk0(), 51200);
        CPartitionLayout* box = gap ? view.GetBarList().GetBarAt(0)->FindBox(gap) : nullptr;
        return box && box->IsUnallocated() && box->GetNodeRef().Live() == gap;
    })) << LogText();
    // Neither the view nor the frame names the deleted node.
    {
        CKernelTry hold;
        ASSERT_TRUE(hold.Held());
        // A selection that is not empty but has no live node would still refer to the deleted one.
        EXPECT_TRUE(view.GetSelection().Empty() || view.GetSelection().Live());
        CNode* first = m_frame->GetData()->GetFirstSelected();
        EXPECT_TRUE(!first || first == view.GetSelection().Live());
    }
}

TEST_F(ViewInFrameTest, TheFramesEditorsOpenForTheSelectedDiskAndVolume)
{
    InstallPartTableDialog();
    InstallBootSectorDialog();
    OpenFrame();
    CDvcManagerWindow& view = m_frame->GetDeviceView();
    ASSERT_TRUE(PumpUntil([&] { return ViewFilled(); })) << LogText();
    CNode* disk = Disk0();
    ASSERT_NE(disk, nullptr);
    HTREEITEM item = view.GetTree().FindItem(disk);
    ASSERT_NE(item, nullptr);
    TreeView_SelectItem(view.GetTree().GetTreeWindow(), item);
    ASSERT_TRUE(PumpUntil([&] { return view.GetSelection().Is(disk); }, 10000));

    // 4144 on the disk: entry 1 made active and saved.
    std::wstring caption;
    SeenBox confirm, done;
    // Works the dialog while the command below keeps the test's thread busy. If the dialog does
    // not appear, the caption stays empty and the comparison after the join fails.
    std::thread user([&] {
        HWND dlg = kvtest::WaitForCaption(L"Partition Table, ");
        if (!dlg)
            return;
        caption = kvtest::WindowText(dlg);
        ::SendMessageW(::GetDlgItem(dlg, 1217), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"80"));
        // The answer to the confirmation is set up before OK goes out. OK is posted, not sent: a
        // sent message would hold this thread until the save ended, and nobody would be left to
        // answer "Completed".
        std::thread yes = AnswerBox(L"Save Partition Table", confirm, [](HWND box) { Click(box, kYesButton); });
        ::PostMessageW(dlg, WM_COMMAND, IDOK, 0);
        yes.join();
        AnswerBox(L"Completed", done, [](HWND box) { Click(box, kOkButton); }).join();
    });
    // No node is passed along, so the command works on the disk selected above.
    m_frame->SendMessage(WM_COMMAND, MAKEWPARAM(ID_PARTITION_TABLE, 0), 0);
    user.join();
    EXPECT_EQ(caption, L"Partition Table, sector 0");
    EXPECT_NE(done.text.find(L"Partition Table has been modified."), std::wstring::npos) << done.text;
    // The blanks are sfdisk's padding to a field of 12 characters; the start must be unchanged by
    // the edit.
    EXPECT_NE(Sfdisk().find("start=        2048, size="), std::string::npos);
    EXPECT_NE(Sfdisk().find("bootable"), std::string::npos) << Sfdisk();
    ASSERT_TRUE(PumpUntil([&] { return ViewFilled(); })) << LogText();
    // The view's box of the first partition names it active.
    std::wstring firstBox;
    // firstBox lives outside the lambda so that the last name seen can be printed when the wait
    // fails.
    ASSERT_TRUE(PumpUntil([&] {
        CKernelTry hold;
        CDeviceLayout* bar = hold.Held() && view.GetBarList().GetBarCount() == 1 ? view.GetBarList().GetBarAt(0) : nullptr;
        for (size_t i = 0; bar && i < bar->GetBoxes().size(); ++i)
            if (bar->GetBoxes()[i]->GetState().firstSector == 2048)
                firstBox = bar->GetBoxes()[i]->GetNameText();
        // " [Active]" has 9 characters. Asking for more than 9 keeps the subtraction from wrapping
        // and demands a name before the suffix: "ACTIVE32 (M:) [Active]" has 22, so the comparison
        // starts at 13.
        return firstBox.size() > 9 && firstBox.substr(firstBox.size() - 9) == L" [Active]";
    }, 20000)) << Utf8FromU16(ToU16(firstBox));

    // 4046 on the FAT32 volume: its caption names the family and offset.
    // The tree shows the new table: the first partition's row is active.
    CNodePartition* second = nullptr;
    // The volume is looked up again by its sector, since saving the table may have replaced the
    // nodes.
    ASSERT_TRUE(PumpUntil([&] {
        CKernelTry hold;
        second = hold.Held() ? PartitionAt(Disk0(), 51200) : nullptr;
        return second != nullptr;
    }, 20000));
    std::wstring bootCaption;
    std::thread look([&] {
        HWND dlg = kvtest::WaitForCaption(L"Edit Boot Sector Template");
        if (!dlg)
            return;
        bootCaption = kvtest::WindowText(dlg);
        ::PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    // Here the node travels in lParam, so the volume is edited although the tree selection was
    // last set to the disk.
    m_frame->SendMessage(WM_COMMAND, MAKEWPARAM(ID_MODIFY_BOOT_RECORDS, 0), reinterpret_cast<LPARAM>(second));
    look.join();
    EXPECT_EQ(bootCaption, L"Edit Boot Sector Template [FAT32], Offset 51200");
    // Takes out the two dialogs installed at the start, so that later tests do not find them.
    SetPartTableDialog(nullptr);
    SetBootSectorDialog(nullptr);
}
