// The tree over the fixture's machine, compared with what the independent
// tools (sfdisk, sgdisk, fatlabel, fsck.fat, mdir) say of the images.
#include "tests/nodes/NodeTestEnv.h"

#include <regex>

using namespace nodetest;

namespace {
// One partition line of sfdisk's dump. Start and size count sectors, and type keeps sfdisk's own
// text because it serves as the key into kFileSystemOfType.
struct sEntry {
    int number;
    int64_t start, size;
    std::string type;
    bool bootable;
};

// Returns the partitions in the order of the dump. Lines that don't match the pattern, such as
// headers, are skipped, so a caller has to check the number of entries before it trusts a
// comparison over them.
std::vector<sEntry> SfdiskEntries()
{
    std::vector<sEntry> out;
    std::istringstream in(ReadText("mbr-sfdisk.txt"));
    std::string line;
    // Groups 1 to 4 are the partition number, start, size and type. Group 5 is optional and takes
    // part in the match when ", bootable" follows the type, which is why its matched flag alone
    // gives the bootable state.
    const std::regex re(R"(mbr\.img(\d+) : start= *(\d+), size= *(\d+), type=(\w+)(, bootable)?)");
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, re))
            out.push_back({std::stoi(m[1]), std::stoll(m[2]), std::stoll(m[3]), m[4], m[5].matched});
    return out;
}

// Read with at(), so a type sfdisk reports that has no entry here throws and fails the test
// instead of comparing with an empty name.
const std::map<std::string, std::string> kFileSystemOfType = {
    {"6", "FAT16"}, {"c", "FAT32"}, {"5", "Extended"}, {"1", "FAT12"}};

// Partition children that are not free space.
std::vector<CNode*> Used(CNode* n)
{
    // Tree order is kept, and an extended container counts as used. With the free areas gone, a
    // position in the result can stand for a partition number: index 0 is sfdisk's entry 1.
    std::vector<CNode*> out;
    for (int32_t i = 0; i < n->GetChildCount(); ++i)
        if (Col(n->GetChild(i), nodecolumn::kFileSystem) != "Unallocated")
            out.push_back(n->GetChild(i));
    return out;
}

// Sorts the areas below a node into free and used pairs of first and last sector, both ends
// inclusive. An extended container goes into neither list: the recursion puts its children there
// instead, since the container's own range would overlap the free areas inside it.
void FreeAreas(CNode* n, std::vector<std::pair<int64_t, int64_t>>& free, std::vector<std::pair<int64_t, int64_t>>& used)
{
    for (int32_t i = 0; i < n->GetChildCount(); ++i) {
        // Children of another node type have no sector range to parse, so the failed cast skips
        // them.
        auto* p = dynamic_cast<CNodePartition*>(n->GetChild(i));
        if (!p)
            continue;
        const int64_t first = std::stoll(Col(p, nodecolumn::kFirstSector));
        const int64_t last = std::stoll(Col(p, nodecolumn::kLastSector));
        if (Col(p, nodecolumn::kFileSystem) == "Unallocated")
            free.emplace_back(first, last);
        else if (Col(p, nodecolumn::kFileSystem) == "Extended")
            FreeAreas(p, free, used);
        else
            used.emplace_back(first, last);
    }
}

// Stops descending at a drive: the drive goes into the set and its own children are not searched.
// Other nodes, such as disks, containers and partitions, are passed through to whatever lies below
// them.
void CollectTreeDrives(CNode* n, std::set<CNode*>& out)
{
    for (int32_t i = 0; i < n->GetChildCount(); ++i) {
        CNode* c = n->GetChild(i);
        if (c->GetType() & nodetype::kDriveLike)
            out.insert(c);
        else
            CollectTreeDrives(c, out);
    }
}

// A set, so that a comparison with CollectTreeDrives depends on which nodes are listed and not on
// their order.
std::set<CNode*> DriveListNodes(CNodeRoot& root)
{
    std::set<CNode*> out;
    for (int32_t i = 0; i < root.GetDriveList()->GetChildCount(); ++i)
        out.insert(root.GetDriveList()->GetChild(i));
    return out;
}

// The digits of a text ("41,281,024 bytes" -> "41281024").
std::string Digits(const std::string& s)
{
    // Everything that is no digit falls away, so two numbers in one text would run together.
    // Callers have to cut the text down to a single number first.
    std::string out;
    for (char c : s)
        if (c >= '0' && c <= '9')
            out += c;
    return out;
}
} // namespace

TEST_F(NodeTreeTest, OneDeviceNodePerMapEntryInKernelOrder)
{
    EXPECT_EQ(Col(root.get(), nodecolumn::kName), "My Computer");
    ASSERT_EQ(root->GetChildCount(), 1);
    // Five disks, numbered 0 to 4, and the one floppy and one CD drive counted by their icons
    // below make the 7.
    EXPECT_EQ(Devices()->GetChildCount(), 7);
    for (int n = 0; n <= 4; ++n)
        EXPECT_NE(Disk(n), nullptr) << n;
    EXPECT_EQ(Col(Disk(4), nodecolumn::kReady), "Not Ready");
    EXPECT_EQ(Col(Disk(4), nodecolumn::kTotalSize), "") << "sizes of a device without medium stay empty";
    EXPECT_EQ(Col(Disk(0), nodecolumn::kReady), "Ready");
    // At 512 bytes a sector, 262144 sectors are 128 MiB.
    EXPECT_EQ(Col(Disk(0), nodecolumn::kTotalSectors), "262144");
    EXPECT_EQ(Disk(0)->GetIcon(), 16);
    int floppies = 0, cds = 0;
    for (int32_t i = 0; i < Devices()->GetChildCount(); ++i) {
        CNode* d = Devices()->GetChild(i);
        // The comparison yields 0 or 1, so the sum counts the matching nodes.
        floppies += d->GetIcon() == 1;
        cds += d->GetIcon() == 3;
    }
    EXPECT_EQ(floppies, 1);
    EXPECT_EQ(cds, 1);
    EXPECT_EQ(U8(Devices()->GetDescription()),
              "List of all data storage devices available on this machine. Number of Data Storage Devices "
              "detected: 7");
}

TEST_F(NodeTreeTest, MbrPartitionsFollowSfdisk)
{
    // The independent reading of the image. Its size is asserted first, because the loop below
    // would otherwise pass without comparing anything.
    const std::vector<sEntry> entries = SfdiskEntries();
    ASSERT_EQ(entries.size(), 5u);
    CNodeDevice* disk = Disk(0);
    const std::vector<CNode*> primaries = Used(disk);
    ASSERT_EQ(primaries.size(), 3u);
    // The container takes the third primary slot and is therefore sfdisk's entry 3. The logical
    // partitions are its children, not the disk's.
    CNode* container = primaries[2];
    ASSERT_EQ(Col(container, nodecolumn::kFileSystem), "Extended");
    EXPECT_TRUE(static_cast<CNodePartition*>(container)->IsExtended());
    const std::vector<CNode*> logicals = Used(container);
    ASSERT_EQ(logicals.size(), 2u);
    for (const sEntry& e : entries) {
        SCOPED_TRACE("sfdisk entry " + std::to_string(e.number));
        // Numbers 1 to 4 belong to the slots of the partition table, and logical partitions count
        // from 5. Entry 2 is primaries[1] and entry 5 is logicals[0].
        CNode* n = e.number <= 4 ? primaries[static_cast<size_t>(e.number - 1)]
                                 : logicals[static_cast<size_t>(e.number - 5)];
        EXPECT_EQ(Col(n, nodecolumn::kFirstSector), std::to_string(e.start));
        EXPECT_EQ(Col(n, nodecolumn::kTotalSectors), std::to_string(e.size));
        // The last sector is inclusive, hence the minus 1: a start of 2048 with 100 sectors ends
        // at 2147.
        EXPECT_EQ(Col(n, nodecolumn::kLastSector), std::to_string(e.start + e.size - 1));
        EXPECT_EQ(Col(n, nodecolumn::kFileSystem), kFileSystemOfType.at(e.type));
        EXPECT_EQ(Col(n, nodecolumn::kActive), e.bootable ? "Yes" : "No");
        // The type column tells where the entry stands. The container itself sits in a primary
        // slot and reads "Primary", while the logical partitions inside it read "Extended".
        EXPECT_EQ(Col(n, nodecolumn::kType), e.number <= 4 ? "Primary" : "Extended");
        // The container is left out of the state check. For the others the text is compared
        // exactly, including the trailing space of "Ready ".
        if (e.number != 3) {
            EXPECT_EQ(Col(n, nodecolumn::kReady), e.bootable ? "Ready (Active)" : "Ready ");
        }
    }
    EXPECT_EQ(U8(primaries[0]->GetStatusText()),
              "Partition: Primary FAT16  Active: No  Size: " + Col(primaries[0], nodecolumn::kTotalSize));
}

TEST_F(NodeTreeTest, FreeSpaceNodesOverlapNoPartitionAndHoldEverySfdiskGap)
{
    std::vector<std::pair<int64_t, int64_t>> free, used;
    FreeAreas(Disk(0), free, used);
    ASSERT_FALSE(free.empty());
    // Two ranges with inclusive ends are apart when one ends before the other starts. Sharing a
    // single sector already fails.
    for (auto& f : free)
        for (auto& u : used)
            EXPECT_TRUE(f.second < u.first || f.first > u.second)
                << "free " << f.first << "-" << f.second << " overlaps " << u.first << "-" << u.second;
    // sfdisk -F: "start end sectors size" lines after the header.
    std::istringstream in(ReadText("mbr-free.txt"));
    std::string line;
    // Takes lines that begin with three numbers followed by more text, so the header, which begins
    // with words, is passed over. Groups 1 and 2 are the area's first and last sector.
    const std::regex re(R"(^\s*(\d+)\s+(\d+)\s+(\d+)\s)");
    std::smatch m;
    int areas = 0;
    while (std::getline(in, line)) {
        if (!std::regex_search(line, m, re))
            continue;
        ++areas;
        const int64_t start = std::stoll(m[1]);
        int64_t end = std::stoll(m[2]);
        // sfdisk counts a gap before a logical partition up to that
        // partition's first sector; the table sector before it is no free space.
        for (auto& u : used)
            if (u.first > start && u.first <= end)
                end = u.first - 64;
        // One free node has to hold the area from start to end. An area covered by two
        // neighbouring nodes together does not pass.
        bool inside = false;
        for (auto& f : free)
            inside = inside || (f.first <= start && end <= f.second);
        EXPECT_TRUE(inside) << "sfdisk free area " << start << "-" << end;
    }
    // Guards the loop above: had the pattern matched no line, nothing would have been compared and
    // the test would still pass.
    EXPECT_EQ(areas, 3);
}

TEST_F(NodeTreeTest, GptPartitionsFollowSgdisk)
{
    const std::vector<CNode*> used = Used(Disk(1));
    ASSERT_EQ(used.size(), 2u);
    for (int n = 1; n <= 2; ++n) {
        const std::string info = ReadText("gpt-" + std::to_string(n) + ".txt");
        // The matches hold iterators into info, so info has to stay a named string that outlives
        // them.
        std::smatch first, last;
        ASSERT_TRUE(std::regex_search(info, first, std::regex(R"(First sector: (\d+))")));
        ASSERT_TRUE(std::regex_search(info, last, std::regex(R"(Last sector: (\d+))")));
        // sgdisk numbers partitions from 1 and the nodes are indexed from 0. This relies on the
        // tree showing the partitions in the order of their numbers.
        CNode* p = used[static_cast<size_t>(n - 1)];
        EXPECT_EQ(Col(p, nodecolumn::kFirstSector), first[1].str());
        EXPECT_EQ(Col(p, nodecolumn::kLastSector), last[1].str());
        // Both ends are inclusive, so the count is last minus first plus 1: sectors 2048 to 4095
        // are 2048 sectors.
        EXPECT_EQ(std::stoll(Col(p, nodecolumn::kTotalSectors)), std::stoll(last[1]) - std::stoll(first[1]) + 1);
    }
}

TEST_F(NodeTreeTest, ZeroTableLessNoMediaFloppyAndCd)
{
    // A disk without partitions still has one child, a single free-space node, so its space is
    // shown in the tree.
    CNodeDevice* zero = Disk(2);
    ASSERT_EQ(zero->GetChildCount(), 1);
    EXPECT_EQ(Col(zero->GetChild(0), nodecolumn::kFileSystem), "Unallocated");
    EXPECT_EQ(Col(zero->GetChild(0), nodecolumn::kReady), "Unallocated");
    EXPECT_EQ(zero->GetChild(0)->GetIcon(), 27);

    CNodeDevice* whole = Disk(3);
    ASSERT_EQ(whole->GetChildCount(), 1);
    // A file system that fills the disk without a table appears as one partition node from sector
    // 0. The cast is unchecked and relies on the disk's child being a partition node.
    auto* volume = static_cast<CNodePartition*>(whole->GetChild(0));
    EXPECT_TRUE(volume->IsWholeDiskVolume());
    EXPECT_EQ(Col(volume, nodecolumn::kFirstSector), "0");
    EXPECT_FALSE(whole->HasPartitionTable());

    EXPECT_FALSE(Disk(4)->IsReady());
    // The sector count of a device without medium reads "0", although its total size is an empty
    // text.
    EXPECT_EQ(Col(Disk(4), nodecolumn::kTotalSectors), "0");
}

TEST_F(NodeTreeTest, DrivesShowWhatTheFatToolsSay)
{
    std::set<CNode*> drives;
    CollectTreeDrives(Devices(), drives);
    // Looked up by label because the records of the FAT tools know nothing of tree positions. The
    // labels have to be distinct: a repeated one would replace the earlier drive.
    std::map<std::string, CNode*> byLabel;
    for (CNode* d : drives)
        byLabel[Col(d, nodecolumn::kVolumeName)] = d;
    for (const char* name : {"p1", "p2", "l5", "l6", "whole", "floppy"}) {
        SCOPED_TRACE(name);
        auto rec = Record(name);
        // Has to come before the lookup below, as operator[] would insert a null node for a
        // missing label.
        ASSERT_TRUE(byLabel.count(rec["label"])) << rec["label"];
        CNode* d = byLabel[rec["label"]];
        // The kernel writes the serial as "%x-%x" of its two halves.
        std::string serial = Col(d, nodecolumn::kSerialNumber);
        const size_t dash = serial.find('-');
        ASSERT_NE(dash, std::string::npos) << serial;
        // The halves carry no leading zeros, so they can't simply be joined as text. "12AB-34"
        // stands for 0x12AB0034: the first half is shifted up by 16 bits and the second fills the
        // low bits.
        const uint32_t value = static_cast<uint32_t>(std::stoul(serial.substr(0, dash), nullptr, 16) << 16 |
                                                     std::stoul(serial.substr(dash + 1), nullptr, 16));
        EXPECT_EQ(value, std::stoul(rec["serial"], nullptr, 16));
        EXPECT_EQ(Col(d, nodecolumn::kBytesPerCluster), rec["cluster"]);
        const std::string freeText = Col(d, nodecolumn::kFreeSpaceExact);
        // Cutting at the parenthesis drops the rounded size in front of it, whose digits would
        // otherwise be added to the exact byte count.
        EXPECT_EQ(Digits(freeText.substr(freeText.find('('))), rec["free"]);
        EXPECT_EQ(Col(d, nodecolumn::kReady), "Ready");
    }
    EXPECT_EQ(U8(byLabel["ACTIVE32"]->GetStatusText()), "Local Disk D:[ACTIVE32],  FAT32,  State: Ready");
}

TEST_F(NodeTreeTest, DriveListHoldsExactlyTheTreesDrivesAlsoAfterForcedPopulate)
{
    std::set<CNode*> drives;
    CollectTreeDrives(Devices(), drives);
    EXPECT_EQ(drives.size(), 8u);
    EXPECT_EQ(DriveListNodes(*root), drives);

    // A forced populate replaces the disk's children, so the pointers collected before it may be
    // stale. The set is emptied and collected anew before the next comparison.
    Disk(0)->Populate(true);
    drives.clear();
    CollectTreeDrives(Devices(), drives);
    EXPECT_EQ(DriveListNodes(*root), drives);
    for (CNode* d : DriveListNodes(*root))
        EXPECT_FALSE(Col(d, nodecolumn::kName).empty()); // a deleted node here is a use after free under ASan

    // Without its children the disk gives up four of the eight drives: those of its two plain
    // primaries and its two logical partitions. The drive list has to lose them as well.
    Disk(0)->Depopulate();
    drives.clear();
    CollectTreeDrives(Devices(), drives);
    EXPECT_EQ(DriveListNodes(*root), drives);
    EXPECT_EQ(drives.size(), 4u);
    EXPECT_FALSE(root->HasScanResults());
}

TEST_F(NodeTreeTest, HardDisksExpandedCdCollapsedAndItemsMirrorTheTree)
{
    for (int n = 0; n <= 4; ++n) {
        // Nodes keep their tree item as an opaque handle. Here it comes from the fake tree, which
        // makes the cast to its Item valid.
        auto* item = static_cast<FakeTree::Item*>(Disk(n)->GetTreeItem());
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->expanded) << n;
    }
    // The CD device has no disk number to ask for, so it is found by its icon.
    CNode* cdNode = nullptr;
    for (int32_t i = 0; i < Devices()->GetChildCount(); ++i)
        if (Devices()->GetChild(i)->GetIcon() == 3)
            cdNode = Devices()->GetChild(i);
    ASSERT_NE(cdNode, nullptr);
    auto* cd = static_cast<FakeTree::Item*>(cdNode->GetTreeItem());
    ASSERT_NE(cd, nullptr);
    EXPECT_FALSE(cd->expanded);
    auto* logical = Used(Used(Disk(0))[2])[0];
    auto* item = static_cast<FakeTree::Item*>(logical->GetTreeItem());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text, Col(logical, nodecolumn::kName));
    // The link back from item to node, through which a selection in the tree reaches the node it
    // stands for.
    EXPECT_EQ(static_cast<const sTreeItemData*>(item->data)->node, logical);
}

TEST_F(NodeTreeTest, ADeepNodesInsertInsertsItsAncestors)
{
    // A tree that holds only the root: inserting a logical drive's node
    // brings its device, container and partition with it.
    FakeTree other;
    CNode* logical = Used(Used(Disk(0))[2])[0];
    CNode* drive = logical->GetChild(0);
    // Clears the items from the drive up to the root. A node that kept its item from the fixture's
    // tree would pass for already inserted, and the new tree would miss that level.
    for (CNode* n = drive; n; n = n->GetParent())
        n->SetTreeItem(nullptr, nullptr);
    other.AddTop(root.get());
    // The drive's parent has no item either at this point, so inserting the child has to create
    // the missing ancestors first, from the top down.
    TreeItem item = drive->GetParent()->InsertChildItem(drive, false);
    ASSERT_NE(item, nullptr);
    int depth = 0;
    // Counts the steps up to the item without a parent. Six nodes from root to drive make five
    // steps.
    for (auto* i = static_cast<FakeTree::Item*>(item); i->parent; i = i->parent)
        ++depth;
    EXPECT_EQ(depth, 5); // root > devices > disk > container > logical > drive
    EXPECT_EQ(static_cast<FakeTree::Item*>(item)->text, Col(drive, nodecolumn::kName));
}

TEST_F(NodeTreeTest, ForcedPopulateOfADeviceWithItsLogicalSelectedLeavesTheDeviceSelected)
{
    CNodeDevice* disk = Disk(0);
    CNode* logical = Used(Used(disk)[2])[1];
    tree.SelectItem(logical->GetTreeItem());
    // Drops the record of the selection made just above, so the count at the end covers what the
    // populate causes and nothing else.
    tree.selections.clear();
    // Set after the logical partition was selected, so it sees only later selections. An ASSERT in
    // here leaves the lambda, not the test, though the test still fails.
    tree.onSelect = [&](FakeTree::Item* i) {
        // Whatever the frame asks of the newly selected node must be alive.
        ASSERT_NE(i, nullptr);
        ASSERT_FALSE(i->deleted);
        auto* data = static_cast<const sTreeItemData*>(i->data);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->node, disk) << "selection walked through " << i->text;
    };
    disk->Populate(true);
    EXPECT_EQ(tree.selected, disk->GetTreeItem());
    // The selection has to jump to the device once. Moving it from item to item while the children
    // are removed would record more than one selection.
    EXPECT_EQ(tree.selections.size(), 1u);
}

TEST_F(NodeTreeTest, RemovingTheSelectedItemSelectsItsPreviousSiblingOrParent)
{
    CNode* container = Used(Disk(0))[2];
    // Takes the container's children as they stand, free areas included, so the item before the
    // second child is the first child and no node lies between them.
    CNode* second = container->GetChild(1);
    CNode* first = container->GetChild(0);
    tree.SelectItem(second->GetTreeItem());
    second->RemoveTreeItem();
    EXPECT_EQ(tree.selected, first->GetTreeItem());
    // With no sibling before it, the removed item hands the selection to its parent, the
    // container.
    first->RemoveTreeItem();
    EXPECT_EQ(tree.selected, container->GetTreeItem());
}
