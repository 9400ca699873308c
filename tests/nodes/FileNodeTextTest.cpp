// The texts, images, menus, command states and order of file and folder
// nodes over kernel entries a test scripts.
#include "app/ShownVolumeNames.h"
#include "nodes/NodeFile.h"
#include "nodes/NodeFolder.h"
#include "nodes/NodeNotify.h"
#include "tests/nodes/NodeFakes.h"
#include "tests/nodes/ScriptedEntry.h"

#include <gtest/gtest.h>

using namespace nodetest;

namespace {
// The test keeps no pointer to the ScriptedFile it allocates here, so releasing it is left to the
// node.
std::unique_ptr<CNodeFile> FileOf(const sScriptedEntry& e) { return std::make_unique<CNodeFile>(new ScriptedFile(e), nullptr); }
} // namespace

TEST(FileNodeText, StatesGiveTypeImageAndStatus)
{
    // One row scripts an entry's deleted flag, state, attributes and name, and gives the three
    // things the node has to derive from them.
    struct sCase {
        bool deleted;
        uint8_t state;
        uint32_t attributes;
        const char* name;
        const char* type;
        int32_t image;
        const char* status;
    };
    // State is a set of bits, and each set bit adds its own text with a leading space. 4 alone
    // gives the date text; 0x0C is 8 and 4 and gives the size text first, then the date text. 4
    // alone still counts as deleted (image 13), while 0x10, 0x0C and 0x23 turn the entry into a
    // destroyed one (image 14). Image 26 goes by the last extension in either case: "disk.DIM" has
    // it, "disk.dim.txt" does not.
    const sCase cases[] = {
        {false, 0, 0x20, "a.txt", "Healthy File", 12, " Healthy"},
        {true, 0, 0x800020, "a.txt", "File Deleted", 13, " Recoverable"},
        {true, 4, 0x800020, "a.txt", "File Deleted", 13, " File entry has an invalid date or time attributes"},
        {true, 0x10, 0x800020, "a.txt", "File Destroyed", 14, " First cluster is invalid"},
        {true, 0x0C, 0x800020, "a.txt", "File Destroyed", 14,
         " File has invalid size File entry has an invalid date or time attributes"},
        {true, 0x23, 0x800020, "a.txt", "File Destroyed", 14,
         " Files first cluster is occupied by other files entry Invalid DOS file name Invalid file attribute"},
        {false, 0, 0x200000, "$MFT", "Healthy File", 20, " Healthy"},
        {false, 0, 0x20, "disk.DIM", "Healthy File", 26, " Healthy"},
        {false, 0, 0x20, "disk.dim.txt", "Healthy File", 12, " Healthy"},
    };
    for (const sCase& c : cases) {
        sScriptedEntry e;
        e.deleted = c.deleted;
        e.state = c.state;
        e.attributes = c.attributes;
        // Widens the name one char at a time, which is right for ASCII names such as those in the
        // table.
        e.name = std::u16string(c.name, c.name + std::char_traits<char>::length(c.name));
        auto f = FileOf(e);
        // Several rows share the name a.txt, so the state is added to tell them apart; it prints
        // in decimal, 0x23 as 35.
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.state));
        EXPECT_EQ(U8(f->GetTypeName()), c.type);
        EXPECT_EQ(f->GetIcon(), c.image);
        EXPECT_EQ(U8(f->GetColumnText(nodecolumn::kStatus)), c.status);
    }
    // Without a kernel file: nothing to show or match.
    CNodeFile none(nullptr, nullptr);
    EXPECT_EQ(U8(none.GetTypeName()), "");
    // A default filter sets no restriction, yet a node without a file must still not pass it.
    EXPECT_FALSE(none.MatchesFilter(CFileFilter()));
    EXPECT_EQ(U8(none.GetPath()), "");
}

TEST(FileNodeText, ColumnsStatusLineAndOrder)
{
    sScriptedEntry e;
    e.name = u"report.txt";
    // 2 GiB is 2147483648, one more than a signed 32-bit integer holds. Narrowed to that type it
    // would turn negative and sort below the 1024 bytes compared further down.
    e.size = 2ull << 30;
    e.created.Set(2020, 3, 4, 5, 6, 7);
    e.modified.FromUnixTime(0); // no modification date
    auto big = FileOf(e);
    EXPECT_EQ(U8(big->GetColumnText(nodecolumn::kModified)), "");
    // The empty date leaves its label in place: one space after the colon and the two that
    // separate the parts make the three before "Size:".
    EXPECT_NE(U8(big->GetStatusText()).find("File: 'report.txt'  Date Modified:   Size: "), std::string::npos)
        << U8(big->GetStatusText());
    // The Type column says just "File", whereas GetTypeName also tells the condition, as in
    // "Healthy File".
    EXPECT_EQ(U8(big->GetColumnText(nodecolumn::kType)), "File");
    // This test sets no parentPath or id for the entry, so "C:\docs\" here and the 7 below are the
    // scripted entry's defaults.
    EXPECT_EQ(U8(big->GetColumnText(nodecolumn::kLocation)), "C:\\docs\\");
    EXPECT_EQ(U8(big->GetColumnText(nodecolumn::kShortPath)), "C:\\...\\report.txt");
    EXPECT_EQ(U8(big->GetColumnText(nodecolumn::kFullPath)), "C:\\docs\\report.txt");
    sScriptedEntry top = e;
    top.parentPath = u"C:\\";
    // A file directly in the drive's root has no folder in between, so no "..." appears.
    EXPECT_EQ(U8(FileOf(top)->GetColumnText(nodecolumn::kShortPath)), "C:\\report.txt");
    sScriptedEntry plain = e;
    plain.parentPath = u"nowhere";
    // The folder and the name are joined without adding a separator, so parentPath has to bring
    // its own trailing backslash.
    EXPECT_EQ(U8(FileOf(plain)->GetColumnText(nodecolumn::kShortPath)), "nowherereport.txt")
        << "no backslash: the path as it is";
    EXPECT_EQ(U8(big->GetColumnText(nodecolumn::kId)), "7");

    sScriptedEntry small = e;
    small.size = 1024;
    auto one = FileOf(small);
    EXPECT_EQ(big->Compare(one.get(), nodecolumn::kTotalSize), 1);
    // Each pair is asked both ways round because a sort needs opposite signs for swapped operands.
    EXPECT_EQ(one->Compare(big.get(), nodecolumn::kTotalSize), -1);
    // A missing partner sorts first, so the comparison returns 1 instead of reading through the
    // null pointer.
    EXPECT_EQ(big->Compare(nullptr, nodecolumn::kName), 1);
    sScriptedEntry fe;
    fe.name = u"folder";
    CNodeFolder folder(new ScriptedFolder(fe), nullptr);
    EXPECT_EQ(big->Compare(&folder, nodecolumn::kName), 1);
    EXPECT_EQ(folder.Compare(big.get(), nodecolumn::kName), -1);
    // The default entry is called a.txt, so it is no image; the upper-case "JPEG" below has to
    // match regardless of case.
    EXPECT_TRUE(FileOf(sScriptedEntry{})->IsPreviewImage() == false);
    sScriptedEntry jpg;
    jpg.name = u"photo.JPEG";
    EXPECT_TRUE(FileOf(jpg)->IsPreviewImage());
}

// The kernel names a volume without a letter by its number ("11:"), the key
// of its paths. Every text that shows a file's or folder's path names the
// volume as the trees do; letters and numbers nobody named stay as they are
// or go.
TEST(FileNodeText, PathsOnAVolumeWithoutALetterShowItsName)
{
    // The remembered names are shared by the whole process. Clearing them first keeps names from
    // earlier tests out, which the "15:" row depends on, and clearing them at the end keeps "11:"
    // from reaching later ones.
    shownvolume::ForgetAll();
    shownvolume::Remember(u"11:", u"RECOVFAT32 #0");
    struct sCase {
        const char16_t* parentPath;
        const char* location;
        const char* shortPath;
        const char* fullPath;
    };
    // In the first row "11:" becomes "RECOVFAT32 #0" and the rest of the path stays; the short
    // path folds both docs and old into a single "...". Only the start of the path counts as the
    // volume, so the "11:" in the last row is left alone.
    const sCase cases[] = {
        {u"11:\\docs\\old\\", "RECOVFAT32 #0\\docs\\old\\", "RECOVFAT32 #0\\...\\a.txt",
         "RECOVFAT32 #0\\docs\\old\\a.txt"},
        {u"11:\\", "RECOVFAT32 #0\\", "RECOVFAT32 #0\\a.txt", "RECOVFAT32 #0\\a.txt"},
        {u"C:\\docs\\", "C:\\docs\\", "C:\\...\\a.txt", "C:\\docs\\a.txt"},
        // A volume whose name was never shown: its number goes.
        {u"15:\\docs\\", "\\docs\\", "\\...\\a.txt", "\\docs\\a.txt"},
        // A folder named like a number is no volume.
        {u"C:\\11:\\", "C:\\11:\\", "C:\\...\\a.txt", "C:\\11:\\a.txt"},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(U8(c.parentPath));
        sScriptedEntry e;
        e.parentPath = c.parentPath;
        auto file = FileOf(e);
        EXPECT_EQ(U8(file->GetColumnText(nodecolumn::kLocation)), c.location);
        EXPECT_EQ(U8(file->GetColumnText(nodecolumn::kShortPath)), c.shortPath);
        EXPECT_EQ(U8(file->GetColumnText(nodecolumn::kFullPath)), c.fullPath);
        // The property list's row and the General page's "Location:".
        auto rows = file->BuildProperties();
        // The next line reads through this pointer, so a missing row has to end the test here.
        ASSERT_NE(rows->GetChild(0)->Find(u"Full Path"), nullptr);
        // Despite its caption the row holds the folder, without the file name, hence the
        // comparison with location and not with fullPath.
        EXPECT_EQ(U8(rows->GetChild(0)->Find(u"Full Path")->value), c.location);
        std::vector<std::pair<int32_t, std::u16string>> page;
        file->GetPageTexts(10637, page);
        // Stays empty if the page has no text for the control. No expected location is empty, so
        // that case fails the comparison below.
        std::string shown;
        for (const auto& [control, text] : page)
            if (control == 1069)
                shown = U8(text);
        EXPECT_EQ(shown, c.location);

        sScriptedEntry f = e;
        f.name = u"sub";
        CNodeFolder folder(new ScriptedFolder(f), nullptr);
        EXPECT_EQ(U8(folder.GetColumnText(nodecolumn::kLocation)), c.location);
        // What the commands name a folder target by.
        EXPECT_EQ(U8(folder.GetColumnText(nodecolumn::kSecondName)), c.location);
        // The location already ends with a backslash, so the name follows directly, and a folder's
        // own full path has none at its end.
        EXPECT_EQ(U8(folder.GetColumnText(nodecolumn::kFullPath)), std::string(c.location) + "sub");
    }
    // The kernel's path stays what the node holds for lookups.
    sScriptedEntry e;
    e.parentPath = u"11:\\docs\\";
    auto file = FileOf(e);
    // The name for "11:" is still remembered at this point, so the number coming back shows that
    // GetPath does no translation.
    EXPECT_EQ(U8(file->GetPath()), "11:\\docs\\a.txt");
    shownvolume::ForgetAll();
}

TEST(FileNodeText, MenuCommandsAndOpen)
{
    std::vector<uintptr_t> sent;
    // The sender is process-wide and holds a reference to the local vector, so it has to be reset
    // before this test returns.
    nodenotify::SetSender([&](uint32_t message, uint32_t group, void* w, void*) {
        if (message == 0x0111 && group == 128)
            sent.push_back(reinterpret_cast<uintptr_t>(w));
    });
    sScriptedEntry image;
    image.name = u"backup.Dim";
    image.size = 100;
    auto dim = FileOf(image);
    FakeMenu menu;
    dim->BuildContextMenu(menu);
    EXPECT_EQ(menu.Lines(), (std::vector<std::string>{"Recover:4027", "Open Disk Image:4029", "-",
                                                      "File Preview:4039", "Open in Hex Editor:4010", "-",
                                                      "Properties:4078"}));
    // The mixed-case ".Dim" is recognised as a disk image, which makes 4029 the default; an
    // ordinary file gets 4039.
    EXPECT_EQ(menu.defaultItem, 4029u);
    dim->Populate(false);
    sScriptedEntry text;
    text.size = 5;
    auto txt = FileOf(text);
    FakeMenu plain;
    txt->BuildContextMenu(plain);
    EXPECT_EQ(plain.defaultItem, 4039u);
    txt->Populate(true);
    // Populate on a file sends its default command instead of filling anything. Two calls gave two
    // entries in call order, so building the menus sent nothing.
    EXPECT_EQ(sent, (std::vector<uintptr_t>{4029, 4039}));
    nodenotify::SetSender(nullptr);

    // Hex editor: off for an empty file, resident data, no drive.
    struct sCase {
        uint64_t size;
        uint32_t attributes;
    };
    for (const sCase& c : {sCase{0, 0x20}, sCase{10, 0x400020}}) {
        sScriptedEntry e;
        e.size = c.size;
        e.attributes = c.attributes;
        // A fresh recorder for each row keeps the states of the previous one out.
        RecordingUI ui;
        FileOf(e)->UpdateUI(ui);
        // A command that UpdateUI never mentioned also reads as false here, because the map
        // creates a missing entry with that value.
        EXPECT_FALSE(ui.enabled[4010]) << c.size;
        EXPECT_TRUE(ui.enabled[4027]);
    }
    // The scripted file gives no drive: no hex editor either.
    RecordingUI ui;
    // This file has 5 bytes, so being empty cannot be the reason that the command is off.
    txt->UpdateUI(ui);
    EXPECT_FALSE(ui.enabled[4010]);
}

TEST(FileNodeText, FolderTextsAndRootTitle)
{
    sScriptedEntry e;
    e.name = u"old";
    e.deleted = true;
    e.state = 0x40;
    e.attributes = 0x800010;
    CNodeFolder ghost(new ScriptedFolder(e), nullptr);
    EXPECT_EQ(U8(ghost.GetTypeName()), "Folder Destroyed");
    EXPECT_EQ(ghost.GetIcon(), 10);
    EXPECT_EQ(ghost.GetSelectedIcon(), 11);
    EXPECT_EQ(U8(ghost.GetColumnText(nodecolumn::kStatus)), " Ghost folder detected");
    // As with files, the column leaves out the condition that GetTypeName reports.
    EXPECT_EQ(U8(ghost.GetColumnText(nodecolumn::kType)), "Folder");
    FakeMenu menu;
    ghost.BuildContextMenu(menu);
    EXPECT_EQ(menu.Lines(), (std::vector<std::string>{"Recover:4027", "Search...:4008", "-", "Properties:4078"}));
    EXPECT_FALSE(ghost.HasChildren()) << "no subfolders";
    auto rows = ghost.BuildProperties();
    ASSERT_EQ(rows->GetChildCount(), 3u);
    // Find gives null for a missing row, so the pointer is turned into a word that can be
    // compared.
    EXPECT_EQ(U8(rows->GetChild(0)->Find(u"Deleted Date") ? u"yes" : u"no"), "yes");
    EXPECT_EQ(rows->GetChild(0)->Find(u"Recovery Status")->flags, CPropertyItem::kBad);
    sScriptedEntry f = e;
    // The copy is still deleted with state 0x40; only the attributes differ. Image 28 instead of
    // 10 shows that they take precedence over the state.
    f.attributes = 0x100010;
    EXPECT_EQ(CNodeFolder(new ScriptedFolder(f), nullptr).GetIcon(), 28);
    // A folder the driver made for lost items has no times (year 0): its
    // dates are empty, not the first of January 1970; a folder's own dates
    // show.
    CNodeFolder made(new ScriptedFolder(f), nullptr);
    for (int32_t id : {nodecolumn::kCreated, nodecolumn::kModified, nodecolumn::kAccessed})
        EXPECT_EQ(U8(made.GetColumnText(id)), "") << id;
    // Again the empty date leaves three spaces between its label and the next part.
    EXPECT_NE(U8(made.GetStatusText()).find("Date Modified:   Contains"), std::string::npos)
        << U8(made.GetStatusText());
    sScriptedEntry dated = e;
    // Dates show the day first and drop the seconds: 2021, 6, 7, 8, 9, 10 becomes "07/06/2021
    // 08:09".
    dated.created.Set(2021, 6, 7, 8, 9, 10);
    dated.modified.Set(2022, 1, 2, 3, 4, 5);
    dated.accessed.FromUnixTime(0);
    CNodeFolder kept(new ScriptedFolder(dated), nullptr);
    EXPECT_EQ(U8(kept.GetColumnText(nodecolumn::kCreated)), "07/06/2021 08:09");
    EXPECT_EQ(U8(kept.GetColumnText(nodecolumn::kModified)), "02/01/2022 03:04");
    EXPECT_EQ(U8(kept.GetColumnText(nodecolumn::kAccessed)), "") << "the program's empty date";
    // A root folder's Name: its drive's title, here none (no drive).
    CNodeFolder root(new ScriptedFolder(sScriptedEntry{}, true), nullptr);
    EXPECT_TRUE(root.IsRoot());
    EXPECT_EQ(U8(root.GetDisplayName()), "");
}
