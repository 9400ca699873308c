// Command states, menus, pages and property rows of the node kinds.
#include "tests/nodes/NodeTestEnv.h"

using namespace nodetest;

namespace {
// Index counts allocated children only. The file system test comes first in the &&, so k does not
// advance on a free region: for children free, A, free, B, index 1 skips the first, counts A as 0
// and returns B. With too few used children the result is null, and the callers here dereference
// it at once, so the indexes must fit the fixture's disk layout.
CNode* UsedChild(CNode* n, int index)
{
    int k = 0;
    for (int32_t i = 0; i < n->GetChildCount(); ++i)
        if (Col(n->GetChild(i), nodecolumn::kFileSystem) != "Unallocated" && k++ == index)
            return n->GetChild(i);
    return nullptr;
}
// Returns the first unallocated region in child order, or null when the disk has none.
CNode* FreeChild(CNode* n)
{
    for (int32_t i = 0; i < n->GetChildCount(); ++i)
        if (Col(n->GetChild(i), nodecolumn::kFileSystem) == "Unallocated")
            return n->GetChild(i);
    return nullptr;
}
// Flattens one level of a property group into comparable strings, "name=value" plus "#flags" when
// flags is not zero. A row Status / Device is Ready / 1 becomes "Status=Device is Ready#1", and
// the same row with flags 0 would end after the text. Children of the rows are not visited.
std::vector<std::string> Rows(const CPropertyItem& group)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < group.GetChildCount(); ++i) {
        const CPropertyItem* r = group.GetChild(i);
        out.push_back(U8(r->name) + "=" + U8(r->value) + (r->flags ? "#" + std::to_string(r->flags) : ""));
    }
    return out;
}
// For groups where the tests fix which rows exist and in what order, but not their values.
std::vector<std::string> Names(const CPropertyItem& group)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < group.GetChildCount(); ++i)
        out.push_back(U8(group.GetChild(i)->name));
    return out;
}
} // namespace

// Adds shortcuts to the nodes these tests share. Each call walks the tree again instead of keeping
// a pointer, so the result matches the tree as it stands at that moment. The positions are tied to
// disks 0 and 4 of the fixture's map; reordering partitions there changes what every shortcut
// returns.
class NodeStateTest : public NodeTreeTest {
protected:
    // The third allocated child of disk 0 is the extended partition; Logical() then counts inside
    // it, not on the disk.
    CNode* Container() { return UsedChild(Disk(0), 2); }
    CNode* Logical() { return UsedChild(Container(), 0); }
    // Goes from partition to its first child, which has to be the drive node: static_cast does not
    // check the type.
    CNodeDrive* ReadyDrive() { return static_cast<CNodeDrive*>(UsedChild(Disk(0), 1)->GetChild(0)); }
    CNodeDrive* NotReadyDrive() { return static_cast<CNodeDrive*>(Disk(4)->GetChild(0)->GetChild(0)); }
};

TEST_F(NodeStateTest, EachSelectionEnablesExactlyItsCommands)
{
    using S = std::set<uint32_t>;
    struct sCase {
        const char* name;
        // Held as a function so that the selection runs inside the loop, against that case's own
        // recorder. The lambdas capture locals by reference and are called before the test
        // function returns.
        std::function<void(CUpdateUIBase&)> select;
        S enabled, checked, defaults;
    };
    // The sets differ by single commands on purpose. noClone is partition without 4045, which the
    // partition menus show as "Clone Partition"; the table-less device further down repeats this
    // set without 4144, "Partition Table...".
    const S device{4093, 4083, 4025, 4044, 4028, 4078, 4010, 4144};
    const S partition{4083, 4045, 4046, 4010, 4078, 4144};
    const S noClone{4083, 4046, 4010, 4078, 4144};
    const S drive{4025, 4024, 4010, 4028, 4045, 4048, 4049, 4089, 4046, 4078, 4144};
    // A selection of several nodes goes through CNodes, not through a node. Two devices leave just
    // 4144 enabled, although each alone enables the whole device set.
    CNodes two;
    two.Add(Disk(0));
    two.Add(Disk(1));
    CNodes none;
    const std::vector<sCase> cases = {
        {"root", [&](CUpdateUIBase& ui) { root->UpdateUI(ui); }, {4078, 4089, 4080, 4079, 4144}, {}, {}},
        {"ready device", [&](CUpdateUIBase& ui) { Disk(0)->UpdateUI(ui); }, device, {}, {}},
        {"not-ready device", [&](CUpdateUIBase& ui) { Disk(4)->UpdateUI(ui); }, {4078}, {}, {}},
        {"all-zero device", [&](CUpdateUIBase& ui) { Disk(2)->UpdateUI(ui); }, device, {}, {}},
        {"table-less device", [&](CUpdateUIBase& ui) { Disk(3)->UpdateUI(ui); },
         {4093, 4083, 4025, 4044, 4028, 4078, 4010}, {}, {}},
        {"primary", [&](CUpdateUIBase& ui) { UsedChild(Disk(0), 0)->UpdateUI(ui); }, partition, {}, {}},
        {"container", [&](CUpdateUIBase& ui) { Container()->UpdateUI(ui); }, noClone, {}, {}},
        {"logical", [&](CUpdateUIBase& ui) { Logical()->UpdateUI(ui); }, partition, {}, {}},
        {"free", [&](CUpdateUIBase& ui) { FreeChild(Disk(0))->UpdateUI(ui); }, noClone, {}, {}},
        {"ready drive", [&](CUpdateUIBase& ui) { ReadyDrive()->UpdateUI(ui); }, drive, {4048}, {4025}},
        {"not-ready drive", [&](CUpdateUIBase& ui) { NotReadyDrive()->UpdateUI(ui); }, {4078, 4144}, {}, {}},
        {"two devices", [&](CUpdateUIBase& ui) { two.UpdateUI(ui); }, {4144}, {}, {}},
        {"empty list", [&](CUpdateUIBase& ui) { none.UpdateUI(ui); }, {4025, 4144}, {}, {}},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh recorder for each case, so the sets hold what this selection reported and
        // nothing from the one before.
        RecordingUI ui;
        c.select(ui);
        // Whole sets are compared, so a command enabled by mistake fails the case just as a
        // missing one does.
        EXPECT_EQ(ui.Enabled(), c.enabled);
        EXPECT_EQ(ui.Checked(), c.checked);
        EXPECT_EQ(ui.Defaults(), c.defaults);
        EXPECT_GT(ui.toolBarUpdates, 0);
    }
    RecordingUI ui;
    ReadyDrive()->UpdateUI(ui);
    // Captions set through UpdateUI differ from those in the context menu, where the same two
    // commands read "1" and "2".
    EXPECT_EQ(ui.texts[4048], "FAT 1");
    EXPECT_EQ(ui.texts[4049], "FAT 2");
}

TEST_F(NodeStateTest, NoCommandStateLeaksIntoTheNextSelection)
{
    // One recorder serves the whole test. A node that merely left a command unmentioned would keep
    // the previous selection's state here, so each UpdateUI has to switch off what does not apply
    // to it.
    RecordingUI ui;
    // A scanned, populated drive turns 4088 on; a device after it must not keep it.
    CNodeDrive* drive = ReadyDrive();
    // Set by hand in place of a real scan. Populate does nothing on a drive neither scanned nor
    // read, and 4088 and 4027 would then stay off.
    drive->scanned = true;
    drive->Populate(false);
    // Stops the test here if populating failed, since the checks below would then say nothing
    // about leaking.
    ASSERT_TRUE(drive->IsPopulated());
    drive->UpdateUI(ui);
    EXPECT_TRUE(ui.enabled[4088]);
    EXPECT_TRUE(ui.enabled[4027]);
    Disk(0)->UpdateUI(ui);
    EXPECT_FALSE(ui.enabled[4088]);
    EXPECT_FALSE(ui.enabled[4027]);
    // A ready drive puts a check mark on 4048; selecting a device has to remove it as well.
    EXPECT_EQ(ui.Checked(), std::set<uint32_t>());
    // A device without table turns 4144 off; a container after it must not keep it.
    Disk(3)->UpdateUI(ui);
    EXPECT_FALSE(ui.enabled[4144]);
    Container()->UpdateUI(ui);
    EXPECT_TRUE(ui.enabled[4144]);
    EXPECT_FALSE(ui.enabled[4088]);
}

TEST_F(NodeStateTest, ContextMenusReadAsListed)
{
    // Expected lines read "text:command", a submenu "title>[item|item]" and a separator "-". The
    // menu lists commands whatever their state: the drive's has Recover and Save Scan Result,
    // though UpdateUI does not enable them for the same unpopulated drive.
    const std::map<std::string, std::pair<CNode*, std::vector<std::string>>> menus = {
        {"root",
         {root.get(),
          {"Open>[Session...:4079|Scan Result...:4089]", "-", "Save Session As...:4080",
           "Save Hardware Info As...:4032", "-", "Properties:4078", "Old:1"}}},
        {"disk",
         {Disk(0),
          {"Scan>[Deleted Partitions:4083|Low Level:4093]", "-", "Create Raw Disk Image:4028",
           "Open in Hex Editor:4010", "Partition Table...:4144", "-", "Add Virtual Partition...:4044", "-",
           "Properties:4078", "Old:1"}}},
        {"primary",
         {UsedChild(Disk(0), 0),
          {"Scan for Deleted Partitions:4083", "-", "Open in Hex Editor:4010", "Clone Partition:4045", "-",
           "Properties:4078", "Old:1"}}},
        {"container",
         {Container(),
          {"Scan for Deleted Partitions:4083", "-", "Open in Hex Editor:4010", "Partition Table...:4144", "-",
           "Properties:4078", "Old:1"}}},
        {"logical",
         {Logical(),
          {"Scan for Deleted Partitions:4083", "-", "Open in Hex Editor:4010", "Clone Partition:4045",
           "Partition Table...:4144", "-", "Properties:4078", "Old:1"}}},
        {"drive",
         {ReadyDrive(),
          {"Scan:4025", "Recover:4027", "-", "Search...:4008", "Create Raw Disk Image:4028", "Open in Hex Editor:4010",
           "-", "Active Table>[1:4048|2:4049]", "Modify Boot Records:4046", "Create Virtual Copy:4045", "-",
           "Save Scan Result:4088", "Load Scan Result:4089", "-", "Properties:4078", "Old:1"}}},
    };
    for (const auto& [name, m] : menus) {
        SCOPED_TRACE(name);
        FakeMenu menu;
        // An item already in the menu. Every expected list ends with "Old:1", so a builder must
        // put its items before existing ones and must not clear the menu.
        menu.InsertItemFirst(1, u"Old");
        m.first->BuildContextMenu(menu);
        EXPECT_EQ(menu.Lines(), m.second);
    }
    // A CD/DVD drive offers no partition scan and no virtual drive.
    for (int32_t i = 0; i < Devices()->GetChildCount(); ++i) {
        CNode* d = Devices()->GetChild(i);
        if (d->GetIcon() != 3)
            continue;
        FakeMenu menu;
        d->BuildContextMenu(menu);
        // Compared with a disk's menu, "Deleted Partitions" and "Add Virtual Partition..." are
        // gone. No "Old:1" at the end either, because this menu started empty.
        EXPECT_EQ(menu.Lines(), (std::vector<std::string>{"Scan>[Low Level:4093]", "-", "Create Raw Disk Image:4028",
                                                          "Open in Hex Editor:4010", "Partition Table...:4144", "-",
                                                          "Properties:4078"}));
        FakeMenu partMenu;
        d->GetChild(0)->BuildContextMenu(partMenu);
        // On a disk's partition the first line is "Scan for Deleted Partitions"; here the hex
        // editor leads, so neither that item nor its separator may come before it.
        EXPECT_EQ(partMenu.Lines().front(), "Open in Hex Editor:4010");
    }
}

TEST_F(NodeStateTest, PagesAndTheirTexts)
{
    struct sCase {
        CNode* node;
        std::vector<uint32_t> dialogs;
    };
    const std::vector<sCase> cases = {{root.get(), {10661}},       {Devices(), {10664}},
                                      {root->GetDriveList(), {10664}}, {Disk(0), {10657, 10658}},
                                      {Logical(), {10660}},          {ReadyDrive(), {10648}}};
    for (const sCase& c : cases) {
        FakeSheet sheet;
        c.node->AddPropertyPages(sheet);
        std::vector<uint32_t> dialogs;
        for (auto& p : sheet.pages) {
            dialogs.push_back(p.dialogId);
            // The device's volume list is its own page; the rest are "General".
            EXPECT_EQ(p.title, p.dialogId == 10658 ? "Volumes" : "General") << p.dialogId;
            // Each page must carry the node it was added for, as the texts are asked of a node by
            // dialog id.
            EXPECT_EQ(p.node, c.node);
        }
        EXPECT_EQ(dialogs, c.dialogs) << Col(c.node, nodecolumn::kName);
    }
    std::vector<std::pair<int32_t, std::u16string>> texts;
    ReadyDrive()->GetPageTexts(10648, texts);
    // Fatal on a wrong count, so that back() is not called on an empty list.
    ASSERT_EQ(texts.size(), 9u);
    EXPECT_EQ(U8(texts.back().second), "Drive D:");
    // Emptied before each reuse, so that front(), size() and the index below speak of the next
    // page alone.
    texts.clear();
    UsedChild(Disk(0), 1)->GetPageTexts(10660, texts);
    // The partition's text also names the volume on it, with label and letter.
    EXPECT_EQ(U8(texts.front().second), "Primary FAT32 [ACTIVE32(D:)]");
    texts.clear();
    Devices()->GetPageTexts(10664, texts);
    EXPECT_EQ(texts.size(), 3u);
    EXPECT_EQ(U8(texts[1].second), "Data Storages");
    const auto volumes = Disk(0)->GetVolumeRows();
    EXPECT_EQ(volumes.size(), 4u);
}

TEST_F(NodeStateTest, PropertyRowsFollowTheTables)
{
    auto device = Disk(0)->BuildProperties();
    ASSERT_NE(device, nullptr);
    // The order matters beyond this check: the lines below pick the groups by index.
    EXPECT_EQ(Names(*device), (std::vector<std::string>{"General", "Disk Geometry", "S.M.A.R.T. Information"}));
    EXPECT_EQ(Names(*device->GetChild(0)),
              (std::vector<std::string>{"Name", "Platform Name", "Type", "BIOS Name", "Product Revision",
                                        "Serial Number", "Total Size", "Unallocated Space", "Status"}));
    // The number after "#" is the row's flags. In these tests 1 goes with good states such as
    // Ready, Healthy or Connected, and 2 with bad or unsupported ones.
    EXPECT_EQ(Rows(*device->GetChild(0)).back(), "Status=Device is Ready#1");
    EXPECT_EQ(Rows(*device->GetChild(1)).front(), "Total Sectors=262144");
    EXPECT_EQ(Rows(*device->GetChild(2)),
              (std::vector<std::string>{"SMART Support=S.M.A.R.T. is not supported for this device#2"}));
    // The property tree is a temporary that lives to the end of the statement; Rows has copied the
    // texts into strings by then.
    EXPECT_EQ(Rows(*Disk(4)->BuildProperties()->GetChild(0)).back(), "Status=Device is NOT Ready#2");

    auto free = FreeChild(Disk(0))->BuildProperties();
    // Free space is neither good nor bad: flags is 0, so no "#" follows.
    EXPECT_EQ(Rows(*free->GetChild(0)).back(), "Status=Unallocated");
    auto logical = Logical()->BuildProperties();
    // Total Size is taken from the exact size column instead of a literal, which makes the row and
    // the column agree with each other.
    EXPECT_EQ(Rows(*logical->GetChild(0)),
              (std::vector<std::string>{"Name=Logical FAT12", "Partition Type=Extended", "Active Partition=No",
                                        "File System=FAT12",
                                        "Total Size=" + Col(Logical(), nodecolumn::kTotalSizeExact),
                                        "Status=Healthy#1"}));
    EXPECT_EQ(Names(*logical->GetChild(1)),
              (std::vector<std::string>{"Total Sectors", "Bytes per Sector", "First Physical Sector", "Segment",
                                        "Offset"}));

    auto drive = ReadyDrive()->BuildProperties();
    EXPECT_EQ(Names(*drive),
              (std::vector<std::string>{"General", "Logical Drive Capacity", "Logical Drive Geometry"}));
    EXPECT_EQ(Rows(*drive->GetChild(0)),
              (std::vector<std::string>{"Volume Name=ACTIVE32", "Drive letter=D:", "Drive Type=Local Disk",
                                        "File System=FAT32",
                                        "Serial Number=" + Col(ReadyDrive(), nodecolumn::kSerialNumber), "Primary=Yes",
                                        "Active Table=Primary", "Status=Drive is Healthy#1"}));
    // Icon 2 fits the rows above. When the boot sectors differ, NodeDriveBootSectors expects icon
    // 46 and an extra "Boot Sector" row, and neither shows here.
    EXPECT_EQ(ReadyDrive()->GetIcon(), 2);
    auto notReady = NotReadyDrive()->BuildProperties();
    EXPECT_EQ(Rows(*notReady->GetChild(0)).back(), "Status=Drive is NOT Healthy or initialized#2");
    // A drive that is not ready keeps its capacity rows, with empty values, so the group has the
    // same shape in both states.
    EXPECT_EQ(Rows(*notReady->GetChild(1)), (std::vector<std::string>{"Total Size=", "Used Space=", "Free Space="}));
    EXPECT_EQ(Col(NotReadyDrive(), nodecolumn::kScanState), "Not Scannable");

    auto rootRows = root->BuildProperties();
    EXPECT_EQ(Names(*rootRows), (std::vector<std::string>{"General", "Network", "Version"}));
    EXPECT_EQ(Rows(*rootRows->GetChild(2)), (std::vector<std::string>{"Version=1.4.005",
                                                                      "Update availability=No recent requests for new "
                                                                      "version updates"}));
    // The "Internet" row says what the system reports, never a service the
    // program does not have.
    const struct {
        CNodeRoot::InternetSource source;
        const char* row;
    } internet[] = {
        {[](std::u16string& text) {
             // The trailing space is deliberate: the expected row ends at the full stop, so the
             // text has to be trimmed.
             text = u"Local system uses a local area network to connect to the Internet. ";
             return true;
         },
         "Internet=Local system uses a local area network to connect to the Internet.#1"},
        {[](std::u16string& text) {
             // Connected but without a description: the row falls back to "Connected".
             text.clear();
             return true;
         },
         "Internet=Connected#1"},
        {[](std::u16string& text) {
             // With false returned the text is ignored, and the row reads "No network" with flags
             // 2.
             text = u"Local system is in offline mode. ";
             return false;
         },
         "Internet=No network#2"},
    };
    // The source is static, shared by all root nodes, so it is saved here and put back after the
    // loop. The loop uses EXPECT, not ASSERT, because a fatal failure would return early and leave
    // the fake source to later tests.
    const CNodeRoot::InternetSource systemSource = CNodeRoot::internetSource;
    for (const auto& c : internet) {
        CNodeRoot::internetSource = c.source;
        // Rebuilt for each source, as the row is made when the properties are built. The Internet
        // row is the last one of the Network group.
        EXPECT_EQ(Rows(*root->BuildProperties()->GetChild(1)).back(), c.row);
    }
    CNodeRoot::internetSource = systemSource;
    auto list = Devices()->BuildProperties();
    // This count and the drive count below come from the fixture's map and change with it.
    EXPECT_EQ(Rows(*list->GetChild(0)), (std::vector<std::string>{"# Physical Devices=7"}));
    auto drives = root->GetDriveList()->BuildProperties();
    EXPECT_EQ(Rows(*drives->GetChild(0)), (std::vector<std::string>{"# Logical Drives=8"}));
}

TEST_F(NodeStateTest, NumericColumnsSortByValue)
{
    CNode* p1 = UsedChild(Disk(0), 0);
    CNode* p2 = UsedChild(Disk(0), 1);
    EXPECT_EQ(p1->Compare(p2, nodecolumn::kFirstSector), -1);
    EXPECT_EQ(p2->Compare(p1, nodecolumn::kTotalSectors), 1);
    // A missing node sorts before an existing one.
    EXPECT_EQ(p1->Compare(nullptr, nodecolumn::kFirstSector), 1);
    // 16384 and 81920 sectors: as texts "1..." sorts before "8...", as numbers too;
    // the all-zero disk's 32768 against disk 0's 262144 shows the difference.
    EXPECT_EQ(Disk(2)->Compare(Disk(0), nodecolumn::kTotalSectors), -1);
    // The counter-check: as text "32768" comes after "262144" because '3' follows '2', so a text
    // comparison could not have given the -1 above.
    EXPECT_GT(nodetext::CompareNoCase(u"32768", u"262144"), 0);
    CNodeDrive* d = ReadyDrive();
    CNodeDrive* c = static_cast<CNodeDrive*>(UsedChild(Disk(0), 0)->GetChild(0));
    EXPECT_EQ(c->Compare(d, nodecolumn::kTotalSize), -1);
    // The drive lies on disk 0 and is smaller than it, yet the answer is 1: between different
    // kinds of node the sizes do not decide.
    EXPECT_EQ(d->Compare(Disk(0), nodecolumn::kTotalSize), 1) << "a drive against a device sorts after it";
}

TEST_F(NodeStateTest, DriveItemsDrawGreyWhenNotReadyAndBoldWhenPopulated)
{
    // Reads the style from the data stored in the tree item, not from the node, so a node that
    // changed its style without updating the tree would fail.
    auto style = [](CNode* n) {
        return static_cast<const sTreeItemData*>(static_cast<FakeTree::Item*>(n->GetTreeItem())->data)->style;
    };
    EXPECT_EQ(style(NotReadyDrive()), GreyTreeStyle());
    CNodeDrive* drive = ReadyDrive();
    EXPECT_EQ(style(drive), NormalTreeStyle());
    // Marks the drive as read, which is enough for Populate to go ahead without a scan.
    drive->SetRead(true);
    drive->Populate(false);
    EXPECT_EQ(style(drive), BoldTreeStyle());
    EXPECT_TRUE(static_cast<FakeTree::Item*>(drive->GetTreeItem())->expanded);
    // Also clears the read mark, so Populate would again do nothing until the drive is read or
    // scanned anew.
    drive->Depopulate();
    EXPECT_EQ(style(drive), NormalTreeStyle());
    EXPECT_FALSE(drive->IsRead());
    EXPECT_FALSE(drive->IsPopulated());
}
