// The folder trees of tool-made volumes against fls, mdir and ntfsls; the
// file filter over them; the drive's forwarding to its root folder and the
// path lookups.
#include "tests/nodes/FileNodeTestEnv.h"

#include "app/Wildcard.h"
#include "nodes/SearchContext.h"

#include <cctype>
#include <regex>
#include <thread>

using namespace filetest;

namespace {
// Without the file system's own entries ("$..." at the top).
std::set<sEntry> UserEntries(const std::set<sEntry>& all)
{
    std::set<sEntry> out;
    for (const sEntry& e : all)
        if (e.path.empty() || e.path[0] != '$')
            out.insert(e);
    return out;
}

std::set<sEntry> Only(const std::set<sEntry>& all, bool (*keep)(const sEntry&))
{
    std::set<sEntry> out;
    for (const sEntry& e : all)
        if (keep(e))
            out.insert(e);
    return out;
}

std::string Base(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The live entries of `mdir -/ -b -a` ("::/docs/" folders end with "/").
std::set<sEntry> MdirEntries(const std::string& listing)
{
    std::set<sEntry> out;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("::/", 0) != 0)
            continue;
        std::string path = line.substr(3);
        const bool folder = !path.empty() && path.back() == '/';
        if (folder)
            path.pop_back();
        out.insert({folder ? 'd' : 'r', false, path});
    }
    return out;
}

// The live entries of `ntfsls -R -a -F`: "/dir/:" headers, then names
// ("sub/" for folders; "./" and "../" left out).
std::set<sEntry> NtfslsEntries(const std::string& listing)
{
    std::set<sEntry> out;
    std::istringstream in(listing);
    std::string line, dir;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        if (line[0] == '/' && line.back() == ':') {
            dir = line.substr(1, line.size() - 2);
            continue;
        }
        if (line == "./" || line == "../")
            continue;
        const bool folder = line.back() == '/';
        const std::string name = folder ? line.substr(0, line.size() - 1) : line;
        out.insert({folder ? 'd' : 'r', false, dir + name});
    }
    return out;
}

size_t Files(const std::set<sEntry>& entries)
{
    size_t n = 0;
    for (const sEntry& e : entries)
        n += e.type == 'r';
    return n;
}

// Waits for a worker the node started and closes its handle.
void Join(platform::ThreadHandle thread)
{
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(platform::WaitThread(thread, 120000));
    platform::CloseThread(thread);
}
} // namespace

TEST_F(FileNodeTest, TreesAreWhatFlsListsAndTheLiveOnesWhatMdirAndNtfslsList)
{
    struct sVolume {
        const char* drive;
        const char* name;
        bool ntfs;
    };
    for (const sVolume& v : {sVolume{"F:", "fat16", false}, sVolume{"N:", "ntfs", true}}) {
        SCOPED_TRACE(v.drive);
        if (v.ntfs && !NtfsReady())
            GTEST_SKIP() << "NTFS fixture: " << Text("NTFS.SKIPPED");
        CNodeFolder* top = Scanned(v.drive);
        ASSERT_NE(top, nullptr);
        const std::set<sEntry> ours = UserEntries(TreeEntries(top, false));
        const std::set<sEntry> fls = FlsEntries(Text(std::string(v.name) + ".fls"));
        EXPECT_EQ(ours, fls);
        for (const sEntry& e : ours)
            if (!fls.count(e))
                ADD_FAILURE() << "not listed by fls: " << Show(e);
        for (const sEntry& e : fls)
            if (!ours.count(e))
                ADD_FAILURE() << "missing: " << Show(e);
        // The counts summed on the way up.
        EXPECT_EQ(top->GetFileCount(true), Files(ours));
        const std::set<sEntry> live = Only(ours, [](const sEntry& e) { return !e.deleted; });
        const std::set<sEntry> tool = v.ntfs ? UserEntries(NtfslsEntries(Text("ntfs.ls"))) : MdirEntries(Text("fat16.ls"));
        EXPECT_EQ(live, tool);
        // Every file node's size is the size the file was written with.
        const auto sizes = Pairs(Text(std::string(v.name) + ".size"));
        for (const sEntry& e : live)
            if (e.type == 'r') {
                auto* file = dynamic_cast<CNodeFile*>(At(top, e.path));
                ASSERT_NE(file, nullptr) << e.path;
                EXPECT_EQ(std::to_string(file->GetSize()), sizes.at(e.path)) << e.path;
            }
    }
}

TEST_F(FileNodeTest, FiltersKeepWhatFlsKeeps)
{
    CNodeFolder* top = Scanned("F:");
    ASSERT_NE(top, nullptr);
    const std::set<sEntry> all = UserEntries(TreeEntries(top, false));
    auto folderOf = [](const std::set<sEntry>& files) {
        // The files with every folder above them.
        std::set<sEntry> out = files;
        for (const sEntry& e : files)
            for (size_t s = e.path.find('/'); s != std::string::npos; s = e.path.find('/', s + 1))
                out.insert({'d', false, e.path.substr(0, s)});
        return out;
    };

    // Deleted only: fls -r -d -p.
    CFileFilter deleted;
    deleted.deletedOnly = true;
    EXPECT_EQ(top->ApplyFilter(deleted), 3);
    EXPECT_EQ(deleted.foundCount, 3);
    const std::set<sEntry> flsDeleted = FlsEntries(Text("fat16.del"));
    EXPECT_EQ(UserEntries(TreeEntries(top, true)), folderOf(flsDeleted));
    EXPECT_EQ(U8(top->GetDisplayName()), "FILES16 (F:) [deleted; 3]");
    EXPECT_EQ(U8(FolderAt(top, "photos")->GetDisplayName()), "photos [deleted; 2]");
    EXPECT_EQ(top->GetFileCount(true), 3u);

    // A mask: fls -r -p | grep -i, on the names.
    CFileFilter mask;
    mask.mask = u"IMG";
    const int64_t found = top->ApplyFilter(mask);
    std::set<sEntry> grep;
    for (const sEntry& e : all)
        if (e.type == 'r' && Lower(Base(e.path)).find("img") != std::string::npos)
            grep.insert(e);
    EXPECT_EQ(found, static_cast<int64_t>(grep.size()));
    EXPECT_EQ(UserEntries(TreeEntries(top, true)), folderOf(grep));
    EXPECT_EQ(U8(top->GetDisplayName()), "FILES16 (F:) ['IMG'; " + std::to_string(grep.size()) + "]");

    // A star that has to take more than its first find: in "img00N.jpg" the
    // first '0' is followed by another '0', not by ".jpg" (grep -i '0[0-9]\.jpg').
    CFileFilter starred;
    starred.mask = u"*0#.JPG";
    std::set<sEntry> grepStarred;
    for (const sEntry& e : all)
        if (e.type == 'r' && std::regex_search(Lower(Base(e.path)), std::regex("0[0-9]\\.jpg")))
            grepStarred.insert(e);
    ASSERT_FALSE(grepStarred.empty());
    EXPECT_EQ(top->ApplyFilter(starred), static_cast<int64_t>(grepStarred.size()));
    EXPECT_EQ(UserEntries(TreeEntries(top, true)), folderOf(grepStarred));

    // Masks with their syntax, and the two flags together.
    struct sCase {
        const char16_t* mask;
        bool deletedOnly, existingOnly;
    };
    for (const sCase& c : {sCase{u"*.bin", false, false}, sCase{u"img00#", false, false}, sCase{u"?op", false, true},
                           sCase{u"", true, true}, sCase{u"nothing matches", false, false}}) {
        CFileFilter f;
        f.mask = c.mask;
        f.deletedOnly = c.deletedOnly;
        f.existingOnly = c.existingOnly;
        std::set<sEntry> expect;
        for (const sEntry& e : all) {
            const std::string base = Base(e.path);
            if (e.type == 'r' && !(c.deletedOnly && !e.deleted) && !(c.existingOnly && e.deleted) &&
                (f.mask.empty() || MatchWildcard(std::u16string(base.begin(), base.end()), f.mask)))
                expect.insert(e);
        }
        EXPECT_EQ(top->ApplyFilter(f), static_cast<int64_t>(expect.size())) << U8(c.mask);
        EXPECT_EQ(Only(UserEntries(TreeEntries(top, true)), [](const sEntry& e) { return e.type == 'r'; }), expect)
            << U8(c.mask);
    }

    // The default filter again: the whole tree, the Name without decoration.
    CFileFilter none;
    EXPECT_EQ(top->ApplyFilter(none), static_cast<int64_t>(Files(all)));
    EXPECT_EQ(UserEntries(TreeEntries(top, true)), all);
    EXPECT_EQ(U8(top->GetDisplayName()), "FILES16 (F:)");

    // Not recursive: only the top's own files are tested.
    CFileFilter flat;
    flat.recursive = false;
    flat.mask = u"top";
    EXPECT_EQ(top->ApplyFilter(flat), 1);
    EXPECT_EQ(Files(TreeEntries(top, true)), 1u);
}

TEST_F(FileNodeTest, TheFilterWorkerCountsItsOwnRunAndReportsAStop)
{
    CNodeFolder* top = Scanned("F:");
    ASSERT_NE(top, nullptr);
    CFileFilter deleted;
    deleted.deletedOnly = true;
    deleted.foundCount = 40; // what an earlier run left in the caller's record
    Join(top->StartFilter(deleted));
    ASSERT_FALSE(recorder.finishes.empty());
    EXPECT_EQ(recorder.finishes.back(), "Filtering has been completed. Found 3 items.");
    EXPECT_TRUE(recorder.Logged("Filtering 'FILES16 (F:)'..."));

    // A stopped run changes nothing and says so; the Name keeps the last
    // complete run.
    recorder.finishes.clear();
    recorder.stop = true;
    CFileFilter mask;
    mask.mask = u"*.jpg";
    Join(top->StartFilter(mask));
    recorder.stop = false;
    EXPECT_TRUE(recorder.Logged("File Filtering terminated by user"));
    for (const std::string& f : recorder.finishes)
        EXPECT_EQ(f.find("Filtering has been completed"), std::string::npos) << f;
    EXPECT_EQ(U8(top->GetDisplayName()), "FILES16 (F:) [deleted; 3]");
    EXPECT_EQ(Files(TreeEntries(top, true)), 3u);

    // The list's own worker: the same rules.
    recorder.finishes.clear();
    Join(top->CNode::GetChildren().StartFilterThread(mask));
    ASSERT_FALSE(recorder.finishes.empty());
    EXPECT_EQ(recorder.finishes.back(), "Filtering has been completed. Found 6 items.");

    // A folder deleted while its worker waits for the lock: the worker
    // reads nothing of it and reports the failure instead of a result.
    CNodeFolder* sub = nullptr;
    for (CNode* n : top->CNode::GetChildren().Nodes())
        if ((sub = dynamic_cast<CNodeFolder*>(n)) != nullptr)
            break;
    ASSERT_NE(sub, nullptr);
    recorder.finishes.clear();
    platform::ThreadHandle worker = nullptr;
    {
        std::lock_guard<std::recursive_mutex> kernel(KernelLock());
        worker = sub->StartFilter(mask);
        top->Depopulate();
    }
    Join(worker);
    EXPECT_TRUE(recorder.Logged("Invalid folder to apply file filter"));
    for (const std::string& f : recorder.finishes)
        EXPECT_EQ(f.find("Filtering has been completed"), std::string::npos) << f;
}

// A tree filled again after the drive was read (the explorer opened, or
// opened again, later) shows what the read showed: the folders, never a
// file; with a filter applied, the folders that hold what it kept.
TEST_F(FileNodeTest, ATreeFilledAfterTheReadHoldsTheSameFoldersOnly)
{
    CNodeFolder* top = Scanned("F:");
    ASSERT_NE(top, nullptr);
    CNodeDrive* drive = Drive("F:");
    const auto* item = static_cast<const nodetest::FakeTree::Item*>(drive->GetTreeItem());
    ASSERT_NE(item, nullptr);
    const std::string read = ItemsBelow(item);
    EXPECT_EQ(read, "Long Name Folder\ndocs\n  sub\n    deep\nempty\nphotos\n  old\n") << read;
    item = FillTreeAgain(drive);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(ItemsBelow(item), read);

    CFileFilter deleted;
    deleted.deletedOnly = true;
    ASSERT_EQ(top->ApplyFilter(deleted), 3);
    const std::string filtered = ItemsBelow(item);
    EXPECT_EQ(filtered.find("img00"), std::string::npos) << filtered;
    item = FillTreeAgain(drive);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(ItemsBelow(item), filtered);
}

TEST_F(FileNodeTest, TheDriveStandsForItsRootFolder)
{
    CNodeDrive* drive = Drive("F:");
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(U8(drive->GetEmptyViewText()),
              "Selected drive is not scanned.\nUse 'Scan' command to scan selected drive for deleted Files and Folders");
    EXPECT_FALSE(drive->HasChildren());
    EXPECT_EQ(drive->FindNode(u"top.txt"), nullptr);
    sCheckTotals untouched{7, 1, 2};
    drive->GetCheckTotals(untouched);
    EXPECT_EQ(untouched.count, 1) << "no root folder: the record stays";

    CNodeFolder* top = Scanned("F:");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetDriveNode(), drive);
    EXPECT_TRUE(top->IsRoot());
    EXPECT_EQ(&drive->GetChildren(), &top->GetChildren());
    EXPECT_TRUE(drive->HasChildren());
    EXPECT_EQ(U8(drive->GetEmptyViewText()), "");
    EXPECT_EQ(U8(drive->GetColumnText(nodecolumn::kLocation)), U8(top->GetParentPath()));
    // The root folder has no tree item of its own: the drive's stands for it,
    // and its subfolders hang below it.
    EXPECT_EQ(top->GetTreeItem(), drive->GetTreeItem());
    auto* item = static_cast<nodetest::FakeTree::Item*>(drive->GetTreeItem());
    ASSERT_NE(item, nullptr);
    std::set<std::string> below;
    for (auto* c : item->children)
        below.insert(c->text);
    EXPECT_EQ(below, (std::set<std::string>{"Long Name Folder", "docs", "empty", "photos"}));

    // Lookups by path: files by FindNode, folders by FindFolder.
    EXPECT_EQ(drive->FindNode(u"docs\\sub\\deep\\a.bin"), At(top, "docs/sub/deep/a.bin"));
    EXPECT_EQ(drive->FindNode(u"DOCS\\REPORT.TXT"), At(top, "docs/report.txt"));
    EXPECT_EQ(drive->FindNode(u"docs\\sub"), nullptr) << "a folder is no file";
    EXPECT_EQ(drive->FindNode(u"docs\\none.txt"), nullptr);
    EXPECT_EQ(drive->FindFolder(u""), top);
    EXPECT_EQ(drive->FindFolder(u"docs\\sub\\deep"), At(top, "docs/sub/deep"));
    EXPECT_EQ(drive->FindFolder(u"docs\\report.txt"), nullptr);
    EXPECT_EQ(root->GetDriveList()->FindNode(u"f:\\photos\\img001.jpg"), At(top, "photos/img001.jpg"));
    EXPECT_EQ(root->GetDriveList()->FindFolder(u"F:\\photos\\old"), At(top, "photos/old"));
    EXPECT_EQ(root->GetDriveList()->FindNode(u"Q:\\photos\\img001.jpg"), nullptr);

    // Filter forwarding and the empty-view text of a filter that found nothing.
    CFileFilter nothing;
    nothing.mask = u"no such name";
    EXPECT_EQ(drive->ApplyFilter(nothing), 0);
    EXPECT_EQ(drive->GetFilter(), nothing);
    EXPECT_EQ(U8(drive->GetEmptyViewText()), "Selected drive is filtered with 0 files found.");
    EXPECT_EQ(U8(top->GetDisplayName()), "FILES16 (F:) ['no such name'; 0]");

    // The search context of a folder: its short path, its drive.
    std::unique_ptr<SearchContext> context(FolderAt(top, "docs")->GetSearchContext());
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->GetNode(), drive);
    EXPECT_EQ(context->GetFolderNode(), FolderAt(top, "docs"));
    EXPECT_EQ(U8(context->path), "F:\\docs");

    // Depopulate drops the tree and the items.
    drive->Depopulate();
    EXPECT_EQ(drive->GetRootFolder(), nullptr);
    EXPECT_TRUE(item->children.empty());
    // The context no longer answers with the folder it was made for.
    EXPECT_EQ(context->GetFolderNode(), nullptr);
    EXPECT_EQ(context->GetNode(), drive);
}
