// The node list: sub-lists, check states, totals, selection rows.
#include "nodes/NodePositions.h"
#include "nodes/NodeRoot.h"
#include "tests/nodes/NodeFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

using namespace nodetest;

namespace {
// A plain node whose type and check state a test sets.
class MarkNode : public CNode {
public:
    // The flag behind deleted is written by the destructor, so it has to outlive the node. Tests
    // that don't watch for deletion leave it null.
    MarkNode(int32_t type, int32_t check, bool* deleted = nullptr) : CNode(nullptr), m_check(check), m_deleted(deleted)
    {
        m_type = type;
    }
    // Reports the deletion through a flag outside the node, so a test can ask about it without
    // touching freed memory.
    ~MarkNode() override
    {
        if (m_deleted)
            *m_deleted = true;
    }
    int32_t GetCheckState() override { return m_check; }
    // Stores the state and ignores the second argument: nothing is passed on to parents or
    // children, so a test sees just what the list itself sets.
    void SetCheckState(int32_t state, bool) override { m_check = state; }

private:
    // The states the tests use are -1 for a node without check mark, 0 for unchecked, 1 for
    // checked and 2 for mixed.
    int32_t m_check;
    bool* m_deleted;
};
} // namespace

TEST(NodesList, SubListsAndCheckStates)
{
    // These nodes live on the stack, so the list may never be told to delete them. That is why
    // Remove is called with false below.
    MarkNode device(nodetype::kDevice, -1), a(nodetype::kFile, 0), b(nodetype::kFile, 1);
    CNodes list;
    EXPECT_EQ(list.GetCheckState(), 0);
    list.AddUnique(&device);
    list.AddUnique(&device);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_TRUE(list.IsChecked(&device)) << "a node without check mark counts as checked";
    list.AddUnique(&a);
    list.AddUnique(&b);
    // The device without check mark and b count as checked, a does not.
    EXPECT_EQ(list.GetCheckedCount(), 2);
    // Of the nodes with a mark, a is 0 and b is 1. Differing states give the mixed state 2.
    EXPECT_EQ(list.GetCheckState(), 2);
    list.SetCheckState(1, false);
    EXPECT_EQ(list.GetCheckState(), 1);
    EXPECT_EQ(a.GetCheckState(), 1);
    // The filtered list holds the same three nodes as the list, so appending it gives 3 + 3 = 6
    // entries, each node twice.
    list.Append(&list.GetFiltered());
    EXPECT_EQ(list.GetCount(), 6) << "Append keeps duplicates";
    // Takes out the first of the two entries of a, while the sub-lists drop the node altogether.
    // So a is neither checked nor filtered afterwards, although the list keeps its second entry.
    list.Remove(&a, false);
    EXPECT_FALSE(list.IsChecked(&a));
    EXPECT_EQ(list.GetFiltered().Contains(&a), false);
    EXPECT_EQ(U8(list.GetSummaryText()), std::to_string(list.GetCount()) + " items selected");
}

TEST(NodesList, RemoveDeletesOnlyWhatItHoldsAndRemoveAllDeletesLastFirst)
{
    // A node the list doesn't hold has to survive even a removal that asks for deletion, as it
    // still belongs to the caller. The test then deletes it itself.
    bool outsideDeleted = false;
    auto* outside = new MarkNode(nodetype::kFile, 0, &outsideDeleted);
    CNodes list;
    list.Remove(outside, true);
    EXPECT_FALSE(outsideDeleted);
    delete outside;
    bool d1 = false, d2 = false;
    // Allocated on the heap because RemoveAll(true) deletes the nodes. The flags outlive them and
    // tell whether that happened.
    list.Add(new MarkNode(nodetype::kFile, 0, &d1));
    list.Add(new MarkNode(nodetype::kFile, 0, &d2));
    list.RemoveAll(true);
    EXPECT_TRUE(d1 && d2);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_TRUE(!list.GetFilter().IsActive());
}

TEST(NodesList, SelectionRowsAndCommands)
{
    MarkNode f1(nodetype::kFile, 1), f2(nodetype::kFolder, 0);
    CNodes list;
    // Each update gets a fresh recorder, so the commands enabled for the empty list don't mix with
    // those enabled for the filled one.
    RecordingUI empty;
    list.UpdateUI(empty);
    EXPECT_EQ(empty.Enabled(), (std::set<uint32_t>{4025, 4144}));
    list.Add(&f1);
    list.Add(&f2);
    RecordingUI files;
    list.UpdateUI(files);
    // Once the list holds nodes, command 4025 gives way to 4027, while 4144 stays enabled in both
    // cases.
    EXPECT_EQ(files.Enabled(), (std::set<uint32_t>{4027, 4144}));
    auto rows = list.BuildProperties();
    ASSERT_EQ(rows->GetChildCount(), 1u);
    const CPropertyItem* group = rows->GetChild(0);
    EXPECT_EQ(group->flags, 4);
    // The count takes in both nodes, whether checked or not.
    EXPECT_EQ(U8(group->GetChild(0)->name) + "=" + U8(group->GetChild(0)->value), "Count=2");
    EXPECT_EQ(U8(group->GetChild(1)->name), "Filtered") << "no checked list was made yet";
    FakeMenu menu;
    list.BuildContextMenu(menu);
    EXPECT_TRUE(menu.entries.empty());
    CFileFilter filter;
    CNodes none;
    // Filtering an empty list is allowed and reports 0.
    EXPECT_EQ(none.ApplyFilter(filter), 0);
}

TEST(NodesList, CheckTotalsMerge)
{
    struct sCase {
        int32_t a, b, merged;
    };
    // A state of -1 takes on the other side's state, equal states stay as they are, and differing
    // ones become 2. A state that is already mixed stays mixed, as in 2 + 0.
    for (const sCase& c : std::vector<sCase>{{-1, 1, 1}, {0, 1, 2}, {1, 0, 2}, {1, 1, 1}, {2, 0, 2}, {0, 0, 0}}) {
        // The fields are state, count and size. Count and size are added whatever the states are:
        // 1 + 2 = 3 and 10 + 20 = 30.
        sCheckTotals t{c.a, 1, 10};
        t.Add(sCheckTotals{c.b, 2, 20});
        EXPECT_EQ(t.state, c.merged) << c.a << "+" << c.b;
        EXPECT_EQ(t.count, 3);
        EXPECT_EQ(t.size, 30);
    }
}

TEST(NodesList, TypeNamesImagesAndBaseCompare)
{
    EXPECT_EQ(NodeTypeName(0x10000), u"");
    EXPECT_EQ(NodeTypeImage(0x10000), 24);
    EXPECT_EQ(NodeTypeImage(12345), 18);
    EXPECT_EQ(NodeTypeName(0x20000), u"Scan Results");
    MarkNode folder(nodetype::kFolder, 0), file(nodetype::kFile, 0);
    // The two orders have to give opposite signs, or a sort built on Compare would have no
    // consistent order. A null partner compares as smaller, so the node returns 1.
    EXPECT_EQ(folder.Compare(&file, nodecolumn::kName), 1);
    EXPECT_EQ(file.Compare(&folder, nodecolumn::kName), -1);
    EXPECT_EQ(file.Compare(nullptr, nodecolumn::kName), 1);
    EXPECT_EQ(U8(file.GetDetails()), "");
    FakeSheet sheet;
    file.AddPropertyPages(sheet);
    ASSERT_EQ(sheet.pages.size(), 1u);
    EXPECT_EQ(sheet.pages[0].dialogId, 10664u);
}

#include "nodes/NodeDevice.h"
#include "nodes/NodeLists.h"
#include "tests/nodes/ScriptedDevice.h"

TEST(NodeDeviceList, RecordsTheKernelCannotHandOutAreSkippedAndDynamicDisksLeftOut)
{
    bool dynamicDeleted = false;
    // A disk whose two records come back null, a dynamic disk, then a disk.
    auto* devices = new ScriptedDevices({new ScriptedDevice(2, 2), new ScriptedDevice(12, 0, &dynamicDeleted),
                                         new ScriptedDevice(2, 0), nullptr});
    CNodeDevices list(devices, nullptr);
    EXPECT_NO_THROW(list.Populate(false));
    EXPECT_TRUE(list.IsPopulated());
    // Of the four entries the dynamic disk and the null one make no node, which leaves two.
    ASSERT_EQ(list.GetChildCount(), 2) << "the null record ended no populate";
    // A device that gets no node has no other owner left, so the list has to delete it.
    EXPECT_TRUE(dynamicDeleted);
    auto* first = static_cast<CNodeDevice*>(list.GetChild(0));
    // Records that come back null are skipped and still leave the device populated, with no
    // children.
    EXPECT_TRUE(first->IsPopulated());
    EXPECT_EQ(first->GetChildCount(), 0);
    int32_t columns = 0;
    first->GetColumns(columns);
    // The first device announced two records and keeps its column set even though both were null.
    EXPECT_EQ(columns, 12);
    auto* second = static_cast<CNodeDevice*>(list.GetChild(1));
    // Writes into the same variable, so the 0 below replaces the 12 of the first device.
    second->GetColumns(columns);
    EXPECT_EQ(columns, 0) << "a device without records keeps no column set";
}

TEST(NodesList, TheFirstNodeAddedIsFilteredOnce)
{
    MarkNode a(nodetype::kFile, 0), b(nodetype::kFile, 0);
    CNodes list;
    list.Add(&a);
    list.Add(&b);
    // Entering the first node both when the filtered list is made and again as the added node
    // would give 3 here.
    ASSERT_EQ(list.GetFiltered().GetCount(), 2);
    EXPECT_EQ(list.GetFiltered().GetAt(0), &a);
    EXPECT_EQ(list.GetFiltered().GetAt(1), &b);
}

TEST(NodePositions, AgreesWithAMapThroughInsertsAndErasures)
{
    // Keys are never dereferenced: addresses spaced as heap blocks are, and
    // as tightly as pointers can be, so both hash well and collide.
    for (const uintptr_t spacing : {uintptr_t{16}, uintptr_t{8}, uintptr_t{4096}}) {
        SCOPED_TRACE(spacing);
        CNodePositions table;
        std::unordered_map<const CNode*, size_t> model;
        // The fixed seed repeats the same sequence on each run, so a failing step can be
        // reproduced.
        std::mt19937 random(7);
        // Adding 1 keeps the first key off address 0, since the table refuses null. With a spacing
        // of 8 the keys are 8, 16, 24 and so on.
        auto key = [spacing](size_t i) { return reinterpret_cast<const CNode*>((i + 1) * spacing); };
        for (size_t step = 0; step < 60000; ++step) {
            // With 60000 steps over 5000 keys, a key is drawn about twelve times on average, so
            // keys are erased and inserted again many times.
            const size_t i = random() % 5000;
            // Out of ten steps, about five insert, three erase and two look up. Inserts outweigh
            // erasures, so the table fills up while entries keep leaving it.
            const size_t op = random() % 10;
            if (op < 5) {
                // Both sides refuse a key they already hold and leave its value alone, so one
                // comparison covers the result of new and repeated keys alike.
                EXPECT_EQ(table.Insert(key(i), step), model.emplace(key(i), step).second);
            } else if (op < 8) {
                EXPECT_EQ(table.Erase(key(i)), model.erase(key(i)) == 1);
            } else {
                // Points at the stored position, or is null for a key the table doesn't hold. It
                // is read before the next change to the table.
                const size_t* at = table.Find(key(i));
                auto it = model.find(key(i));
                ASSERT_EQ(at != nullptr, it != model.end());
                if (at) {
                    EXPECT_EQ(*at, it->second) << "a key added twice keeps its first position";
                }
            }
            ASSERT_EQ(table.Size(), model.size());
        }
        // Every key the model holds is found where it stands, the rest not.
        for (size_t i = 0; i < 5000; ++i) {
            // Goes over the whole range of keys, present and absent. An entry lost or wrongly kept
            // after some erasure shows here even if no random lookup hit it.
            auto it = model.find(key(i));
            const size_t* at = table.Find(key(i));
            ASSERT_EQ(at != nullptr, it != model.end()) << i;
            if (at) {
                EXPECT_EQ(*at, it->second);
            }
        }
        table.Clear();
        EXPECT_EQ(table.Size(), 0u);
        EXPECT_FALSE(table.Contains(key(0)));
        // Refused rather than stored, and a lookup of null then answers that it isn't there.
        EXPECT_FALSE(table.Insert(nullptr, 0)) << "null is no key";
        EXPECT_FALSE(table.Contains(nullptr));
    }
}

TEST(NodesList, MembershipOrderAndRemovalFollowAPlainList)
{
    // Random runs of adds, unique adds and removals over lists small and
    // large, with and without repeated nodes, against a plain vector: the
    // list keeps every node's place, removes the first occurrence (its
    // filtered list every one) and answers membership like the vector.
    struct sRun {
        const char* name;
        size_t pool;  // distinct nodes to draw from
        int addShare; // out of 10: plain adds (repeats possible)
        // Out of 10 as well. What the two shares leave goes to removals: 4 and 2 in the first run
        // leave 4 of 10.
        int uniqueShare;
        size_t steps;
        size_t clearEvery; // RemoveAll after this many steps (0: never)
    };
    const sRun runs[] = {
        {"small list, repeats", 12, 4, 2, 3000, 0},
        {"large list, no repeats", 3000, 0, 7, 20000, 0},
        {"large list, repeats", 400, 4, 3, 20000, 0},
        {"grows and empties", 200, 3, 3, 20000, 5000},
    };
    for (const sRun& run : runs) {
        SCOPED_TRACE(run.name);
        // The pool owns the nodes, so the list is never asked to delete any. A node removed from
        // the list stays valid and can be drawn again.
        std::vector<std::unique_ptr<MarkNode>> pool;
        for (size_t i = 0; i < run.pool; ++i)
            pool.push_back(std::make_unique<MarkNode>(nodetype::kFile, 0));
        std::mt19937 random(41);
        CNodes list;
        std::vector<CNode*> model;
        // Kept apart from the model because the two differ once a repeated node is removed: the
        // model loses one entry, the filtered list all of that node.
        std::vector<CNode*> filteredModel;
        auto holds = [](const std::vector<CNode*>& v, CNode* n) { return std::find(v.begin(), v.end(), n) != v.end(); };
        for (size_t step = 0; step < run.steps; ++step) {
            CNode* node = pool[random() % pool.size()].get();
            const int op = static_cast<int>(random() % 10);
            if (op < run.addShare) {
                list.Add(node);
                model.push_back(node);
                filteredModel.push_back(node);
            } else if (op < run.addShare + run.uniqueShare) {
                // Has to be asked before the model takes the node. A node added twice and removed
                // once is still in the model but no longer in the filtered one, and adding it
                // uniquely then changes neither.
                if (!holds(filteredModel, node) && !holds(model, node))
                    filteredModel.push_back(node);
                if (!holds(model, node))
                    model.push_back(node);
                list.AddUnique(node);
            } else {
                list.Remove(node, false);
                // Erases one entry at most, and nothing if the node isn't in the list, which the
                // list has to accept too.
                auto first = std::find(model.begin(), model.end(), node);
                if (first != model.end())
                    model.erase(first);
                // Moves the entries to keep forward and cuts off the rest, so each occurrence goes
                // and the order of the others stays.
                filteredModel.erase(std::remove(filteredModel.begin(), filteredModel.end(), node),
                                    filteredModel.end());
            }
            ASSERT_EQ(list.GetCount(), static_cast<int32_t>(model.size())) << step;
            CNode* probe = pool[random() % pool.size()].get();
            ASSERT_EQ(list.Contains(probe), holds(model, probe)) << step;
            if (!model.empty() && step % 7 == 0) {
                // A removal shifts the entries behind it, so reading a random place checks that
                // the positions moved along. The modulo needs a model that isn't empty.
                const size_t at = random() % model.size();
                ASSERT_EQ(list.GetAt(static_cast<int32_t>(at)), model[at]) << step;
            }
            // Comparing the whole list costs time in proportion to its length, so it is done now
            // and then, beside the cheap checks of each step.
            if (step % 997 == 0) {
                ASSERT_EQ(list.Nodes(), model) << step;
            }
            // A clearEvery of 0 ends the condition before the modulo, which would divide by zero.
            // With 5000 the list is emptied after steps 4999, 9999 and so on.
            if (run.clearEvery && step % run.clearEvery == run.clearEvery - 1) {
                list.RemoveAll(false);
                model.clear();
                filteredModel.clear();
            }
        }
        EXPECT_EQ(list.Nodes(), model);
        // The filtered list is compared here at the end, including its order.
        EXPECT_EQ(list.GetFiltered().Nodes(), filteredModel);
    }
}
