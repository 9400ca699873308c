// The nodes against other threads holding the kernel lock: populate
// workers, the S.M.A.R.T. reader and texts asked meanwhile.
#include "tests/nodes/NodeTestEnv.h"
#include "nodes/NodeDisposal.h"
#include "nodes/SearchContext.h"
#include "tests/nodes/ScriptedDrive.h"

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

using namespace nodetest;

namespace {
// Waits until every node worker has ended (at most ten seconds).
bool WorkersEnded()
{
    for (int i = 0; i < 1000; ++i) {
        if (livenodes::RunningWorkers() == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

CNode* Container(CNodeDevice* disk)
{
    for (int32_t i = 0; i < disk->GetChildCount(); ++i)
        if (Col(disk->GetChild(i), nodecolumn::kFileSystem) == "Extended")
            return disk->GetChild(i);
    return nullptr;
}
} // namespace

TEST_F(NodeTreeTest, PopulateAsyncOfANodeDeletedWhileItWaitedEndsWithoutTouchingIt)
{
    CNode* container = Container(Disk(0));
    ASSERT_NE(container, nullptr);
    {
        std::lock_guard<std::recursive_mutex> hold(KernelLock());
        container->PopulateAsync(true);
        EXPECT_EQ(livenodes::RunningWorkers(), 1);
        // A refresh deletes the subtree while the worker waits.
        Disk(0)->Depopulate();
    }
    ASSERT_TRUE(WorkersEnded());
    EXPECT_EQ(Disk(0)->GetChildCount(), 0);
}

TEST_F(NodeTreeTest, PopulateAsyncOfALiveNodePopulatesAndExpandsIt)
{
    CNode* container = Container(Disk(0));
    ASSERT_NE(container, nullptr);
    container->PopulateAsync(false); // populated already: no worker
    EXPECT_EQ(livenodes::RunningWorkers(), 0);
    {
        std::lock_guard<std::recursive_mutex> hold(KernelLock());
        container->PopulateAsync(true);
        EXPECT_FALSE(container->IsPopulated());
    }
    ASSERT_TRUE(WorkersEnded());
    EXPECT_TRUE(container->IsPopulated());
    EXPECT_EQ(container->GetChildCount(), 5);
    EXPECT_TRUE(static_cast<FakeTree::Item*>(container->GetTreeItem())->expanded);
}

TEST_F(NodeTreeTest, TextsNotCachedAreEmptyWhileAnotherThreadHoldsTheLock)
{
    CNodeDevice* disk = Disk(1);
    disk->ResetCache();
    std::string during, cachedDuring;
    const std::string cached = Col(Disk(0), nodecolumn::kTotalSectors);
    {
        std::lock_guard<std::recursive_mutex> hold(KernelLock());
        std::thread ui([&] {
            during = Col(disk, nodecolumn::kTotalSectors);
            cachedDuring = Col(Disk(0), nodecolumn::kTotalSectors);
        });
        ui.join();
    }
    EXPECT_EQ(during, "");
    EXPECT_EQ(cachedDuring, cached);
    EXPECT_EQ(Col(disk, nodecolumn::kTotalSectors), "65536") << "the empty answer was not cached";
}

TEST_F(NodeTreeTest, ALateSmartReaderNeverTouchesTheCallersTree)
{
    const uint32_t wait = CNodeDevice::smartWaitMs;
    CNodeDevice::smartWaitMs = 50;
    std::unique_ptr<CPropertyItem> rows;
    CNodeDevice* disk = Disk(0);
    {
        std::lock_guard<std::recursive_mutex> hold(KernelLock());
        std::thread ui([&] { rows = disk->BuildProperties(); });
        ui.join();
        EXPECT_EQ(livenodes::RunningWorkers(), 1) << "the reader still waits for the lock";
    }
    ASSERT_TRUE(WorkersEnded());
    CNodeDevice::smartWaitMs = wait;
    ASSERT_NE(rows, nullptr);
    const CPropertyItem* smart = rows->Find(u"S.M.A.R.T. Information");
    ASSERT_NE(smart, nullptr);
    ASSERT_EQ(smart->GetChildCount(), 1u);
    EXPECT_EQ(U8(smart->GetChild(0)->value), "Unable to retrieve S.M.A.R.T. information for this device");
    EXPECT_EQ(smart->GetChild(0)->flags, 2);
    EXPECT_EQ(U8(rows->GetChild(0)->GetChild(0)->value), "") << "texts are not waited for";

    // The same while the device node is deleted before the reader gets the lock.
    CNodeDevice::smartWaitMs = 50;
    {
        std::lock_guard<std::recursive_mutex> hold(KernelLock());
        std::thread ui([&] { rows = disk->BuildProperties(); });
        ui.join();
        root.reset();
    }
    ASSERT_TRUE(WorkersEnded());
    CNodeDevice::smartWaitMs = wait;
}

// A node taken out of the tree is freed with its subtree by the disposal
// thread, never while another thread holds the kernel lock (a view reading
// a node under the lock finds it whole or gone); Drain frees what is still
// handed over at once, on the calling thread, even one that holds the lock.
TEST_F(NodeTreeTest, TakenOutNodesAreFreedOnlyUnderTheKernelLockAndDrainFreesTheRest)
{
    const auto takeOut = [](CNode* node, std::vector<uint64_t>& serials) {
        std::vector<CNode*> below{node};
        node->CollectDescendants(below);
        for (CNode* n : below)
            serials.push_back(n->GetSerial());
        node->GetParent()->RemoveChild(node, true, false);
        nodedisposal::Dispose(node);
    };
    const auto live = [](const std::vector<uint64_t>& serials) {
        size_t n = 0;
        for (uint64_t serial : serials)
            n += livenodes::Find(serial) != nullptr;
        return n;
    };
    CNode* container = Container(Disk(0));
    ASSERT_NE(container, nullptr);
    CNode* disk = container->GetParent();
    const int32_t before = disk->GetChildCount();
    std::vector<uint64_t> serials;
    {
        std::lock_guard<std::recursive_mutex> hold(KernelLock());
        takeOut(container, serials);
        EXPECT_EQ(disk->GetChildCount(), before - 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(live(serials), serials.size()) << "freed while this thread held the lock";
    }
    ASSERT_GE(serials.size(), 6u) << "the container and its logical drives";
    for (int i = 0; i < 1000 && live(serials) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(live(serials), 0u);

    // Handed over while this thread holds the lock: Drain frees it here.
    CNode* second = Disk(1)->GetChildCount() > 0 ? Disk(1)->GetChild(0) : nullptr;
    ASSERT_NE(second, nullptr);
    std::vector<uint64_t> secondSerials;
    std::lock_guard<std::recursive_mutex> hold(KernelLock());
    takeOut(second, secondSerials);
    nodedisposal::Drain();
    EXPECT_EQ(live(secondSerials), 0u);
    EXPECT_EQ(nodedisposal::Pending(), 0u);
}

TEST(NodeDriveBootSectors, AFailedReadIsNoMatchAndIsNotKeptAMismatchIs)
{
    auto* drive = new ScriptedDrive;
    CNodeDrive node(drive, nullptr);
    // The copy's read fails: no match, and the next call reads again.
    drive->reads = {{0, 0x11, -1, 0, {}}, {23, 0x11, -1, 0, {}}};
    EXPECT_FALSE(node.CompareBootSectors());
    EXPECT_EQ(node.GetIcon(), 2) << "equal sectors now: the failed read was not kept";
    EXPECT_EQ(drive->readCount, 4);
    EXPECT_TRUE(node.CompareBootSectors());
    EXPECT_EQ(drive->readCount, 4) << "a match is kept";
    // A difference in the common fields is not kept; one in the FAT32
    // fields (the root cluster) is, until ResetCache.
    node.ResetCache();
    drive->reads = {{0, 0x11, -1, 0, {}}, {0, 0x11, 13, 0x01, {}}};
    EXPECT_FALSE(node.CompareBootSectors());
    EXPECT_TRUE(node.CompareBootSectors());
    node.ResetCache();
    drive->reads = {{0, 0x11, -1, 0, {}}, {0, 0x11, 44, 0x05, {}}};
    EXPECT_FALSE(node.CompareBootSectors());
    EXPECT_EQ(node.GetIcon(), 46);
    auto rows = node.BuildProperties();
    EXPECT_NE(rows->GetChild(0)->Find(u"Boot Sector"), nullptr);
    node.ResetCache();
    EXPECT_EQ(node.GetIcon(), 2);
}

TEST(NodeDrivePopulate, GuardsAndAMissingRootFolder)
{
    auto* drive = new ScriptedDrive;
    CNodeDrive node(drive, nullptr);
    // Never scanned nor read: a quiet no-op.
    EXPECT_NO_THROW(node.Populate(false));
    EXPECT_FALSE(node.IsPopulated());
    // Scanned, but the kernel gives no root folder: an error, left depopulated.
    node.scanned = true;
    try {
        node.Populate(false);
        ADD_FAILURE() << "no exception";
    } catch (const generic_exception& e) {
        EXPECT_EQ(U8(e.Message()), "Unable to populate drive.");
        EXPECT_EQ(e.Kind(), kExError);
    }
    EXPECT_FALSE(node.IsPopulated());
    EXPECT_FALSE(node.scanned) << "a failed populate depopulates";
    EXPECT_EQ(node.GetStyle(), NormalTreeStyle());
    // Not ready: kind 6.
    drive->ready = false;
    node.SetRead(true);
    try {
        node.Populate(false);
        ADD_FAILURE() << "no exception";
    } catch (const generic_exception& e) {
        EXPECT_EQ(U8(e.Message()), "Drive is not ready to be populated.");
        EXPECT_EQ(e.Kind(), kExTrace);
    }
    EXPECT_EQ(U8(node.GetEmptyViewText()),
              "Selected drive is not scanned.\nUse 'Scan' command to scan selected drive for deleted Files and Folders");
    EXPECT_TRUE(node.IsPathOnDrive(u"x:\\folder"));
    EXPECT_FALSE(node.IsPathOnDrive(u"y:\\folder"));
    EXPECT_FALSE(node.IsPathOnDrive(nullptr));

    CNodeDrive empty(nullptr, nullptr);
    EXPECT_EQ(empty.GetType(), nodetype::kUnknown);
    sNodeGeometry g;
    EXPECT_THROW(empty.GetGeometry(g), generic_exception);
    EXPECT_EQ(empty.GetDriveType(), 255);
    EXPECT_EQ(empty.GetDriveId(), -1);
    // A letter or label change without a kernel drive says which of the two failed.
    const struct {
        std::function<void()> change;
        const char* text;
    } refused[] = {
        {[&] { empty.AssignLetter(10); }, "Unable to change drive letter."},
        {[&] { empty.SetVolumeLabel(u"NEWLABEL"); }, "Unable to change drive label."},
    };
    for (const auto& r : refused) {
        try {
            r.change();
            ADD_FAILURE() << "no exception: " << r.text;
        } catch (const generic_exception& e) {
            EXPECT_EQ(U8(e.Message()), r.text);
            EXPECT_EQ(e.Kind(), kExError);
        }
    }
}

TEST_F(NodeTreeTest, ScanResultsAnswerCautiouslyWhileTheLockIsBusy)
{
    EXPECT_FALSE(root->HasScanResults());
    bool busy = false;
    {
        std::lock_guard<std::recursive_mutex> hold(KernelLock());
        std::thread ui([&] { busy = root->HasScanResults(); });
        ui.join();
    }
    EXPECT_TRUE(busy);
    auto* drive = static_cast<CNodeDrive*>(Disk(3)->GetChild(0)->GetChild(0));
    drive->scanned = true;
    EXPECT_TRUE(root->HasScanResults());
    EXPECT_THROW(delete root->GetSearchContext(), generic_exception);
}

TEST_F(NodeTreeTest, SwitchingTheActiveTableNeverWaitsForTheLock)
{
    auto* drive = static_cast<CNodeDrive*>(Disk(3)->GetChild(0)->GetChild(0));
    drive->SetRead(true);
    bool switched = true;
    {
        std::lock_guard<std::recursive_mutex> hold(KernelLock());
        std::thread ui([&] { switched = drive->SetActiveTable(2); });
        ui.join();
    }
    EXPECT_FALSE(switched);
    EXPECT_TRUE(drive->IsRead()) << "nothing changed while the lock was busy";
    drive->SetActiveTable(1);
    EXPECT_FALSE(drive->IsRead()) << "a switch depopulates the drive";
}
