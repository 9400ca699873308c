// The view's actions on scratch copies of tool-made disks, judged by sfdisk:
// a right-clicked partition deleted from its menu, a delete after a letter
// change, Initialize Disk; after each every item, box and selection names a
// live node. A device scan and a restore with the view shown end under a
// watchdog; a finding shows on its own disk's bar and goes with its scan.
#include "kernel/api/Drive.h"
#include "kernel/base/FileSystemCodes.h"
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeNotify.h"
#include "nodes/NodeSuperScan.h"
#include "nodes/PartitionActions.h"
#include "tests/support/CaseWatchdog.h"
#include "tests/ui_partitions/win32/ViewTestEnv.h"
#include "ui/partitions/win32/PartitionTasks.h"

#include <cstring>
#include <thread>

using namespace viewtest;

namespace {

constexpr int kYesButton = 8003;

class ActionsTest : public ViewTest {
protected:
    void TearDown() override
    {
        partview::SetPartitionDialogs(partview::sPartitionDialogs());
        ViewTest::TearDown();
    }
    // Every item of the tree, every box of the bars and the selection name
    // nodes that live.
    void ExpectAllLive()
    {
        ASSERT_TRUE(PumpUntil([] { return KernelIdle(); }, 30000));
        PumpFor(100);
        CKernelTry hold;
        ASSERT_TRUE(hold.Held());
        HWND tree = m_view.GetTree().GetTreeWindow();
        std::vector<HTREEITEM> stack;
        for (HTREEITEM i = TreeView_GetRoot(tree); i; i = TreeView_GetNextSibling(tree, i))
            stack.push_back(i);
        int items = 0;
        while (!stack.empty()) {
            HTREEITEM item = stack.back();
            stack.pop_back();
            ++items;
            const auto* row = m_view.GetTree().RowOf(item);
            ASSERT_NE(row, nullptr);
            EXPECT_NE(row->ref.Live(), nullptr) << kvtest::Utf8(std::u16string(row->texts[0].begin(), row->texts[0].end()).c_str());
            for (HTREEITEM c = TreeView_GetChild(tree, item); c; c = TreeView_GetNextSibling(tree, c))
                stack.push_back(c);
        }
        EXPECT_GT(items, 5);
        std::function<void(const CPartitionLayout&)> box = [&](const CPartitionLayout& b) {
            EXPECT_NE(b.GetNodeRef().Live(), nullptr);
            for (const auto& n : b.GetNested())
                box(*n);
        };
        for (int i = 0; i < m_view.GetBarList().GetBarCount(); ++i) {
            CDeviceLayout* bar = m_view.GetBarList().GetBarAt(i);
            EXPECT_NE(bar->GetDeviceRef().Live(), nullptr);
            for (const auto& b : bar->GetBoxes())
                box(*b);
            if (bar->GetGhost()) {
                EXPECT_NE(bar->GetGhost()->GetNodeRef().Live(), nullptr);
            }
        }
        if (!m_view.GetSelection().Empty()) {
            EXPECT_NE(m_view.GetSelection().Live(), nullptr);
        }
        // The option set's target is the selection or none.
        if (m_view.GetOptions() && m_view.GetOptions()->GetTarget()) {
            EXPECT_EQ(m_view.GetOptions()->GetTarget(), m_view.GetSelection().Live());
        }
    }
    // Right-clicks the item and picks the command from its menu; a delete
    // question is answered Yes.
    void RunFromMenu(CNode* node, UINT command, bool answerYes)
    {
        SeenBox seen;
        std::thread helper;
        if (answerYes)
            helper = AnswerBox(L"Delete Volume", seen, [](HWND box) { Click(box, kYesButton); });
        std::u16string name;
        {
            CKernelTry hold;
            name = node->GetDisplayName();
        }
        m_frame.choose = command;
        RightClickInTree(node);
        if (helper.joinable())
            helper.join();
        // A volume without a label is named as the tree names it.
        if (answerYes) {
            EXPECT_EQ(seen.text,
                      L"All data on this volume [" + std::wstring(name.begin(), name.end()) + L"] will be lost.\nContinue?");
        }
    }
    // Right-clicks the item, picks the command and answers its question
    // with the button; returns the question's text.
    std::wstring AnswerFromMenu(CNode* node, UINT command, const wchar_t* caption, int button)
    {
        SeenBox seen;
        std::thread helper = AnswerBox(caption, seen, [button](HWND box) { Click(box, button); });
        m_frame.choose = command;
        RightClickInTree(node);
        helper.join();
        return seen.text;
    }
    // The table's entries without the device names (sfdisk numbers them anew).
    std::string Dump(const std::string& image)
    {
        return Tool("sfdisk -d " + Image(image) + " | grep start= | sed 's/^[^:]*://'");
    }
};

std::string WithoutLine(const std::string& dump, const std::string& start)
{
    std::string out;
    size_t at = 0;
    while (at < dump.size()) {
        size_t end = dump.find('\n', at);
        std::string line = dump.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
        if (line.find("start=" + std::string(12 - start.size(), ' ') + start + ",") == std::string::npos)
            out += line;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return out;
}

} // namespace

TEST_F(ActionsTest, DeleteFromTheMenuOfAnUnselectedPartitionDeletesThatOne)
{
    const std::string before = Dump("mbr.img");
    SelectInTree(PartitionAt(Disk(0), 2048)); // another partition is selected
    RunFromMenu(PartitionAt(Disk(0), 100352), ID_PARTITION_DELETE, true);
    const std::string after = Dump("mbr.img");
    EXPECT_EQ(after, WithoutLine(before, "100352"));
    EXPECT_NE(before, after);
    ExpectAllLive();
    // The tree and the bar show the free space where it was.
    CKernelTry hold;
    ASSERT_NE(PartitionAt(Disk(0), 100352), nullptr);
    EXPECT_TRUE(PartitionAt(Disk(0), 100352)->IsUnallocated());
    CPartitionLayout* box = BoxOf(PartitionAt(Disk(0), 100352));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->IsUnallocated());
    EXPECT_GE(box->GetState().totalSectors, 108544 - 100352);
    EXPECT_NE(m_view.GetTree().FindItem(PartitionAt(Disk(0), 100352)), nullptr);
}

TEST_F(ActionsTest, AfterALetterChangeDeleteTakesTheSelection)
{
    // The drive-letter dialog leaves the volume as the option set's target.
    partview::sPartitionDialogs dialogs;
    dialogs.driveLetter = [](CDeviceManagerOptions* options) {
        CKernelTry hold;
        auto* partition = dynamic_cast<CNodePartition*>(options->GetTarget());
        if (!partition || !partition->GetDriveNode())
            return -1;
        options->SetDefaults();
        options->values.action = partaction::kDriveAttributes;
        options->values.letter = 'N' - 'A';
        options->values.label = u"RENAMED";
        options->SetTarget(partition->GetDriveNode());
        return 1;
    };
    partview::SetPartitionDialogs(dialogs);
    const std::string before = Dump("mbr.img");
    SelectInTree(PartitionAt(Disk(0), 2048));
    DeviceMap::ClearCalls();
    m_view.SendMessage(WM_COMMAND, ID_PARTITION_ATTRIBUTES, 0);
    ExpectAllLive();
    bool label = false, letter = false;
    for (const sDeviceMapCall& call : DeviceMap::Calls()) {
        label = label || (call.function == "SetVolumeLabelW" && call.text == "RENAMED" && call.error == 0);
        letter = letter || (call.function == "SetVolumeMountPointW" && call.text.rfind("N:", 0) == 0 && call.error == 0);
    }
    EXPECT_TRUE(label);
    EXPECT_TRUE(letter);

    // The user picks the FAT32 and deletes it: that one goes, nothing else.
    SelectInTree(PartitionAt(Disk(0), 18432));
    SeenBox seen;
    std::thread helper = AnswerBox(L"Delete Volume", seen, [](HWND box) { Click(box, kYesButton); });
    m_view.SendMessage(WM_COMMAND, ID_PARTITION_DELETE, 0);
    helper.join();
    // The question names the volume by the label mkfs.fat gave it (and its letter).
    EXPECT_EQ(seen.text.rfind(L"All data on this volume [ACTIVE32 (", 0), 0u)
        << std::string(seen.text.begin(), seen.text.end());
    EXPECT_NE(seen.text.find(L":)] will be lost.\nContinue?"), std::wstring::npos);
    EXPECT_EQ(Dump("mbr.img"), WithoutLine(before, "18432"));
    ExpectAllLive();
}

TEST_F(ActionsTest, InitializeDiskMakesTheAllZeroDiskUsable)
{
    EXPECT_FALSE(BarOf(Disk(2))->IsDeviceInitialized());
    SelectInTree(Disk(2));
    const std::string before = Tool("sha1sum < " + Image("zero.img"));
    // Asked first, as a delete is; No writes nothing.
    std::u16string name;
    {
        CKernelTry hold;
        name = Disk(2)->GetDisplayName();
    }
    const std::wstring question = AnswerFromMenu(Disk(2), ID_DISK_INITIALIZE, L"Initialize Disk", ID_MB_NO);
    EXPECT_NE(question.find(L"A new partition table will be written to the disk [" +
                            std::wstring(name.begin(), name.end()) + L"]"),
              std::wstring::npos)
        << std::string(question.begin(), question.end());
    ExpectAllLive();
    EXPECT_FALSE(BarOf(Disk(2))->IsDeviceInitialized());
    EXPECT_EQ(Tool("sha1sum < " + Image("zero.img")), before);
    AnswerFromMenu(Disk(2), ID_DISK_INITIALIZE, L"Initialize Disk", kYesButton);
    ExpectAllLive();
    EXPECT_TRUE(BarOf(Disk(2))->IsDeviceInitialized());
    EXPECT_EQ(BarOf(Disk(2))->GetStateText(), L"");
    EXPECT_FALSE(BarOf(Disk(2))->GetBoxes().empty());
    // An MBR: the 0xAA55 mark.
    EXPECT_EQ(Tool("xxd -s 510 -l 2 -p " + Image("zero.img")), "55aa\n");
}

TEST_F(ActionsTest, ScanAndRestoreWithTheViewShownEndAndFindingsFollowTheirScan)
{
    kvtest::CaseWatchdog watchdog("view scan and restore", std::chrono::seconds(600));
    watchdog.Start(1);
    // Disk 0's box is current.
    const CPoint first = BarOf(Disk(0))->GetBoxes()[1]->GetRect().CenterPoint();
    BarOf(Disk(0))->SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(first.x, first.y));
    PumpUntil([&] { return m_view.GetBarList().GetCurrentIndex() == BarOf(Disk(0))->GetIndex(); }, 10000);

    CNodeSuperScan* scan = nullptr;
    {
        CNodeDevice* lost = Disk(4);
        bool done = false;
        std::thread worker([&] {
            sScanDeviceOptions o;
            o.endSector = 64 * 2048;
            scan = lost->Scan(&o);
            done = true;
        });
        EXPECT_TRUE(PumpUntil([&] { return done; }));
        worker.join();
    }
    ASSERT_TRUE(PumpUntil([&] { return KernelIdle() && m_view.GetSelection().Live() &&
                                       m_view.GetSelection().Live()->GetType() == nodetype::kDetected; },
                          30000));
    // The first finding is selected under its disk, its overlay on its disk's bar.
    auto* finding = static_cast<CNodeDetectedDrive*>(m_view.GetSelection().node);
    EXPECT_EQ(finding->GetParent(), Disk(4));
    EXPECT_NE(BarOf(Disk(4))->GetGhost(), nullptr);
    EXPECT_EQ(BarOf(Disk(0))->GetGhost(), nullptr);
    EXPECT_FALSE(BarOf(Disk(4))->GetGhost()->IsDenied());
    ExpectAllLive();

    // The scan goes: its findings and their overlay go first.
    const uint64_t serial = finding->GetSerial();
    EXPECT_TRUE(Disk(4)->RemoveScan(scan));
    PumpFor(200);
    EXPECT_EQ(livenodes::Find(serial), nullptr);
    EXPECT_EQ(BarOf(Disk(4))->GetGhost(), nullptr);
    EXPECT_EQ(m_view.GetTree().FindItem(finding), nullptr);
    ExpectAllLive();

    // Scanned again and restored from a worker while the view is shown.
    {
        sScanDeviceOptions o;
        o.endSector = 64 * 2048;
        scan = Disk(4)->Scan(&o);
    }
    ASSERT_TRUE(PumpUntil([&] { return KernelIdle() && m_view.GetSelection().Live() &&
                                       m_view.GetSelection().Live()->GetType() == nodetype::kDetected; },
                          30000));
    auto* again = static_cast<CNodeDetectedDrive*>(m_view.GetSelection().node);
    sPartitionActionResult result;
    bool done = false;
    std::thread worker([&] {
        sRestorePartOptions options;
        result = RunRestorePartition(again, options);
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done; }));
    worker.join();
    ExpectAllLive();
    // Nobody here answers which boot sector to write: the restore ends
    // cancelled and the disk is as it was.
    EXPECT_EQ(result.result, 2);
    EXPECT_EQ(Tool("sfdisk -d " + Image("lost.img") + " | grep -c start="), "0\n");

    // What a written entry leads to, from a worker: the finding goes, the
    // device is read again, and the views are told after the lock is left.
    CNodeDevice* lost = Disk(4);
    done = false;
    std::thread restorer([&] {
        {
            std::lock_guard<std::recursive_mutex> command(CommandLock());
            std::lock_guard<std::recursive_mutex> kernel(KernelLock());
            again->GetParent()->RemoveChild(again, true, true);
            lost->Populate(true);
        }
        nodenotify::Send(nodenotify::kPartitionRestored, 0x4000, lost, nullptr);
        nodenotify::Send(nodenotify::kNodeOpen, 2, lost, nullptr);
        nodenotify::Send(nodenotify::kNodeSelected, 2, lost, nullptr);
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done; }));
    restorer.join();
    ExpectAllLive();
    EXPECT_EQ(BarOf(lost)->GetGhost(), nullptr);
    EXPECT_TRUE(lost->RemoveScan(scan));
    ExpectAllLive();
}

// A partition action re-reads the device: the scan's finding comes back
// under its disk, and as a new partition now overlaps it, its overlay says
// "Denied".
TEST_F(ActionsTest, AFindingStaysThroughAReReadAndIsDeniedUnderANewPartition)
{
    kvtest::CaseWatchdog watchdog("finding through a re-read", std::chrono::seconds(600));
    watchdog.Start(1);
    CNodeDevice* lost = Disk(4);
    CNodeSuperScan* scan = nullptr;
    {
        bool done = false;
        std::thread worker([&] {
            sScanDeviceOptions o;
            o.endSector = 64 * 2048;
            scan = lost->Scan(&o);
            done = true;
        });
        EXPECT_TRUE(PumpUntil([&] { return done; }));
        worker.join();
    }
    ASSERT_NE(scan, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return KernelIdle() && m_view.GetSelection().Live() &&
                                       m_view.GetSelection().Live()->GetType() == nodetype::kDetected; },
                          30000));
    const auto findingAt = [&](int64_t first) -> CNodeDetectedDrive* {
        for (int32_t i = 0; i < lost->GetChildCount(); ++i)
            if (auto* f = dynamic_cast<CNodeDetectedDrive*>(lost->GetChild(i));
                f && f->GetDrive() && f->GetDrive()->GetFirstSector() == first)
                return f;
        return nullptr;
    };
    {
        CKernelTry hold;
        ASSERT_TRUE(hold.Held());
        ASSERT_NE(findingAt(2048), nullptr);
    }
    SelectInTree(findingAt(2048));
    ASSERT_NE(BarOf(lost)->GetGhost(), nullptr);
    EXPECT_FALSE(BarOf(lost)->GetGhost()->IsDenied());

    // A FAT16 entry inside the lost FAT32's sectors, as the create action
    // writes it from its worker; the views hear of the re-read.
    sPartitionActionResult result;
    bool done = false;
    std::thread creator([&] {
        {
            std::lock_guard<std::recursive_mutex> command(CommandLock());
            std::lock_guard<std::recursive_mutex> kernel(KernelLock());
            sPartitionActionOptions o;
            o.action = partaction::kCreate;
            o.firstSector = 4096;
            o.sectorCount = 8192;
            o.fileSystem = FsCode::Fat16;
            result = RunPartitionAction(FreeUnder(lost), o);
        }
        nodenotify::Send(nodenotify::kPartitionRestored, 0x4000, lost, nullptr);
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done; }));
    creator.join();
    ASSERT_EQ(result.result, 0) << kvtest::Utf8(result.error.c_str());
    EXPECT_EQ(Tool("sfdisk -d " + Image("lost.img") + " | grep -c start="), "1\n");
    ExpectAllLive();
    CNodeDetectedDrive* again = nullptr;
    {
        CKernelTry hold;
        ASSERT_TRUE(hold.Held());
        again = findingAt(2048);
    }
    ASSERT_NE(again, nullptr) << "the finding went with the re-read";
    EXPECT_NE(m_view.GetTree().FindItem(again), nullptr);
    SelectInTree(again);
    ASSERT_NE(BarOf(lost)->GetGhost(), nullptr);
    EXPECT_TRUE(BarOf(lost)->GetGhost()->IsDenied());
    ExpectAllLive();
}
