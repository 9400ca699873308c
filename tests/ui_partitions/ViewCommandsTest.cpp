// What the view offers for each kind of selection: the context menu, top to
// bottom, and the tool bar buttons, which follow the menu.
#include "ui/partitions/ViewCommands.h"

#include "app/Resource.h"

#include <gtest/gtest.h>

using namespace partview;

namespace {

// The medium changes what a partition offers: on the last two kinds the menu loses boot records,
// format and delete, as the cases below show.
constexpr uint8_t kHard = 2, kRemovable = 3, kCd = 4, kVirtualMedia = 11;

// The menu as ids, a disabled item as its negative id, a separator as 0.
std::vector<int32_t> Ids(const std::vector<sMenuRow>& rows)
{
    std::vector<int32_t> ids;
    // A separator has command 0 and stays 0 when negated, so its enabled flag has no influence on
    // the result.
    for (const sMenuRow& r : rows)
        ids.push_back(r.enabled ? static_cast<int32_t>(r.command) : -static_cast<int32_t>(r.command));
    return ids;
}

// The facts not set here keep the defaults of sSelectionFacts, so a case names only what sets it
// apart.
sSelectionFacts Device(uint8_t media, bool ready = true, bool initialised = true)
{
    sSelectionFacts f;
    f.kind = SelectionKind::Device;
    f.mediaType = media;
    f.deviceReady = ready;
    f.deviceInitialized = initialised;
    return f;
}

// Builds on Device, so the disk is ready and initialised. Two used primaries leave room in an MBR
// table, which keeps the limit of four out of cases that are not about it.
sSelectionFacts Partition(uint8_t media = kHard)
{
    sSelectionFacts f = Device(media);
    f.kind = SelectionKind::Partition;
    f.usedPrimaries = 2;
    return f;
}

struct Case {
    const char* name;
    sSelectionFacts facts;
    std::vector<int32_t> menu;
    // Four places in fixed order. The test builds the same text from the button flags, so a
    // mismatch shows at once which button is wrong.
    const char* buttons; // C create, D delete, F format, A attributes; '-' off
};

TEST(ViewCommands, MenusAndButtonsOfEverySelection)
{
    // Short names keep each expected menu on one line. A minus sign before one of them stands for
    // an item that is shown but disabled.
    const int32_t P = ID_PARTVIEW_PROPERTIES, T = ID_PARTITION_TABLE, A = ID_PARTITION_ATTRIBUTES, B = ID_MODIFY_BOOT_RECORDS,
                  F = ID_PARTITION_FORMAT, D = ID_PARTITION_DELETE, C = ID_PARTITION_CREATE, S = ID_SCAN_DELETED_PARTITIONS,
                  ON = ID_PARTITION_MARK_ACTIVE, OFF = ID_PARTITION_MARK_INACTIVE, I = ID_DISK_INITIALIZE,
                  R = ID_RESTORE_PARTITION;

    std::vector<Case> cases;
    cases.push_back({"hard disk", Device(kHard), {T, 0, P}, "----"});
    cases.push_back({"ready removable disk", Device(kRemovable), {A, T, 0, P}, "---A"});
    // Only the ready flag differs from the case before, and the ids are the same. What changes is
    // the text of the first item, which TextsOfTheMenus checks.
    cases.push_back({"removable disk without medium", Device(kRemovable, false), {A, T, 0, P}, "---A"});
    cases.push_back({"uninitialised disk", Device(kHard, true, false), {T, S, I, 0, P}, "----"});
    {
        sSelectionFacts f = Partition();
        f.active = true;
        cases.push_back({"active primary", f, {OFF, 0, A, B, F, 0, D, 0, P}, "-DFA"});
    }
    cases.push_back({"primary", Partition(), {ON, 0, A, B, F, 0, D, 0, P}, "-DFA"});
    {
        // A GPT entry has no active flag to set or clear.
        sSelectionFacts f = Partition();
        f.gpt = true;
        cases.push_back({"GPT partition", f, {A, B, F, 0, D, 0, P}, "-DFA"});
        // The gpt flag wins over active: neither of the two marking commands may appear.
        f.active = true;
        cases.push_back({"GPT partition read as active", f, {A, B, F, 0, D, 0, P}, "-DFA"});
    }
    {
        sSelectionFacts f = Partition();
        // An unrecognized type loses the marking command and the attributes, but can still be
        // formatted or deleted.
        f.unrecognized = true;
        cases.push_back({"type 0x83", f, {B, F, 0, D, 0, P}, "-DF-"});
    }
    {
        sSelectionFacts f = Partition();
        f.extended = true;
        cases.push_back({"container", f, {T, 0, P}, "----"});
    }
    {
        sSelectionFacts f = Partition();
        f.logical = true;
        cases.push_back({"logical", f, {A, B, F, 0, D, 0, P}, "-DFA"});
    }
    {
        sSelectionFacts f = Partition();
        f.unallocated = true;
        // The edge of the MBR limit: with three of four entries used one more partition can be
        // created. With four, the item stays in the menu but is disabled, and its button goes off.
        f.usedPrimaries = 3;
        cases.push_back({"free space, three primaries", f, {C, S, 0, P}, "C---"});
        f.usedPrimaries = 4;
        cases.push_back({"free space, four primaries (MBR)", f, {-C, S, 0, P}, "----"});
        f.gpt = true;
        // Nine is well beyond four and shows that the limit does not apply to GPT.
        f.usedPrimaries = 9;
        cases.push_back({"free space on GPT", f, {C, S, 0, P}, "C---"});
    }
    {
        sSelectionFacts f = Partition();
        f.unallocated = true;
        f.logical = true;
        // All four entries are used, yet creating stays possible, since a logical drive takes no
        // entry of the primary table.
        f.usedPrimaries = 4;
        cases.push_back({"free space in a container", f, {C, S, 0, P}, "C---"});
        // When the whole container is free, delete is offered on its free space, and the delete
        // button comes on with it.
        f.containerAllFree = true;
        cases.push_back({"free space of an empty container", f, {C, 0, D, S, 0, P}, "CD--"});
    }
    {
        sSelectionFacts f = Partition(kCd);
        cases.push_back({"CD volume", f, {ON, 0, A, 0, P}, "---A"});
        f = Partition(kVirtualMedia);
        cases.push_back({"partition of a virtual device", f, {ON, 0, A, 0, P}, "---A"});
    }
    {
        sSelectionFacts f = Partition();
        // Without a table neither creating nor formatting is offered. Free space can still be
        // scanned for deleted partitions; a record has only its properties.
        f.deviceInitialized = false;
        f.unallocated = true;
        cases.push_back({"space of a disk without a table", f, {S, 0, P}, "----"});
        f.unallocated = false;
        cases.push_back({"record of a disk without a table", f, {P}, "----"});
    }
    {
        // A disk of a sector size the kernel does not read: nothing but
        // its properties, initialised or not.
        sSelectionFacts f = Device(kHard, true, false);
        // This fact overrides the others: the same uninitialised disk offered the table, the scan
        // and initialising further up.
        f.sectorsTaken = false;
        cases.push_back({"device of an unread sector size", f, {P}, "----"});
        f.deviceInitialized = true;
        cases.push_back({"device of an unread sector size with rows", f, {P}, "----"});
        f = Partition();
        f.sectorsTaken = false;
        cases.push_back({"record of a disk of an unread sector size", f, {P}, "----"});
    }
    {
        sSelectionFacts f = Partition();
        f.kind = SelectionKind::FoundPartition;
        cases.push_back({"found partition", f, {B, R, 0, P}, "----"});
        // Restoring is disabled, not removed, when the partition is not restorable. The four
        // buttons stay off for found partitions either way.
        f.restorable = false;
        cases.push_back({"found partition the table holds", f, {B, -R, 0, P}, "----"});
        f.restorable = true;
        f.kind = SelectionKind::VirtualPartition;
        cases.push_back({"virtual partition", f, {P}, "----"});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Ids(BuildViewMenu(c.facts)), c.menu);
        // A separator only between items: never first, never two in a row.
        const std::vector<sMenuRow> rows = BuildViewMenu(c.facts);
        // The loop catches a separator at the top or after another one even if an expected menu
        // were written down wrongly.
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].command == 0) {
                EXPECT_TRUE(i > 0 && rows[i - 1].command != 0) << "row " << i;
            }
        }
        const sViewButtons b = ViewButtons(c.facts);
        // The first operand is made a std::string because two plain character pointers cannot be
        // added.
        const std::string got = std::string(b.create ? "C" : "-") + (b.remove ? "D" : "-") + (b.format ? "F" : "-") +
                                (b.attributes ? "A" : "-");
        EXPECT_EQ(got, c.buttons);
        // These two buttons are on for every case above, even where the menu holds nothing but the
        // properties.
        EXPECT_TRUE(b.hexEditor);
        EXPECT_TRUE(b.properties);
    }
}

TEST(ViewCommands, TextsOfTheMenus)
{
    sSelectionFacts f = Partition();
    f.logical = true;
    const std::vector<sMenuRow> logical = BuildViewMenu(f);
    // Counted from the end: the properties come last, a separator before them, and the delete item
    // before that.
    EXPECT_EQ(logical[logical.size() - 3].text, u"Delete Logical Drive");
    EXPECT_EQ(BuildViewMenu(Device(kRemovable, false)).front().text, u"Change Drive Letter...");
    EXPECT_EQ(BuildViewMenu(Device(kRemovable, true)).front().text, u"Change Drive Attributes...");
    // The same facts are used again, now as free space outside a container; setting logical once
    // more below switches the wording from partition to logical drive.
    f.logical = false;
    f.unallocated = true;
    EXPECT_EQ(BuildViewMenu(f).front().text, u"New Partition...");
    f.logical = true;
    EXPECT_EQ(BuildViewMenu(f).front().text, u"New Logical Drive...");
    EXPECT_EQ(BuildViewMenu(f).back().text, u"Properties");
}

TEST(ViewCommands, NoSelectionOffersNothing)
{
    // Default facts stand for no selection: the menu is empty, without even the properties, and
    // the two buttons that are otherwise on go off too.
    EXPECT_TRUE(BuildViewMenu(sSelectionFacts()).empty());
    const sViewButtons b = ViewButtons(sSelectionFacts());
    EXPECT_FALSE(b.create || b.remove || b.format || b.attributes || b.hexEditor || b.properties);
}

} // namespace
