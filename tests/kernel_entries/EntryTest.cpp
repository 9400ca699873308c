// Entries over a hand-made volume: packed names, paths, expansion into the
// drive's table, child access, release, totals and the walks' guards.
#include "tests/kernel_entries/TestVolume.h"

#include "kernel/base/CKProgress.h"
#include "tests/support/FakeEvents.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace entrytest;

namespace {

uint16_t Header(const CKEntry& e)
{
    uint16_t h = 0;
    std::memcpy(&h, e.GetPackedName(), 2);
    return h;
}

// root: folders "b dir", "A", deleted "gone"; files "z.txt", "a.txt", deleted "old.bin".
void BuildSample(TestVolume& v)
{
    const uint32_t b = v.AddFolder(0, u"b dir");
    v.AddFile(0, u"z.txt", "zz");
    const uint32_t a = v.AddFolder(0, u"A");
    v.AddFile(0, u"a.txt", std::string(5000, 'a'));
    v.AddFolder(0, u"gone", true);
    v.AddFile(0, u"old.bin", "old", true);
    v.AddFile(a, u"inner.txt", "inner");
    v.AddFile(b, u"archive.tar.gz", std::string(4097, 'x'));
    v.Start();
}

} // namespace

TEST(Entry, NamesArePackedInOneByteWheneverTheyCan)
{
    TestVolume v;
    TestEntry e(&v, nullptr, kNoNode);
    EXPECT_FALSE(e.HasName());
    EXPECT_EQ(e.GetPackedName(), nullptr);
    e.SetName(u"abcdefghi\u00FF");
    EXPECT_EQ(Header(e), 0x800A);
    EXPECT_EQ(e.GetPackedName()[2 + 9], 0xFF);
    EXPECT_EQ(U16(e.GetName()), u"abcdefghi\u00FF");
    e.SetName(u"a\u0416");
    EXPECT_EQ(Header(e), 2);
    EXPECT_EQ(U16(e.GetName()), u"a\u0416");
    e.SetName(u"");
    EXPECT_FALSE(e.HasName());
    e.SetShortName(u"ABC~1.TXT");
    EXPECT_EQ(U16(e.GetShortName()), u"ABC~1.TXT");
    EXPECT_EQ(e.startLocation, UINT64_MAX);
}

TEST(Entry, PathsExtensionsAndNameOrder)
{
    TestVolume v;
    BuildSample(v);
    const std::u16string drive = U16(v.GetName());
    EXPECT_EQ(U16(v.Root()->GetPath()), drive + u"\\");
    CKEntry* inner = v.Find(u"A\\inner.txt");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(U16(inner->GetPath()), drive + u"\\A\\inner.txt");
    EXPECT_EQ(U16(inner->GetParentPath()), drive + u"\\A\\");
    EXPECT_EQ(inner->GetParentId(), inner->GetParent()->GetId());
    EXPECT_EQ(v.Root()->GetParentId(), 0u);
    EXPECT_EQ(U16(v.Find(u"b dir\\archive.tar.gz")->GetExtension()), u"GZ");
    EXPECT_EQ(U16(v.Find(u"A")->GetExtension()), u"");

    // Without a drive the path starts with "?:\".
    TestEntry top(nullptr, nullptr, kNoNode);
    top.SetName(u"F");
    TestEntry child(nullptr, &top, kNoNode);
    child.SetName(u"a.txt");
    EXPECT_EQ(U16(child.GetPath()), u"?:\\F\\a.txt");

    TestEntry x(&v, nullptr, kNoNode), y(&v, nullptr, kNoNode), none(&v, nullptr, kNoNode);
    x.SetName(u"abc");
    y.SetName(u"ABCD");
    EXPECT_EQ(x.CompareName(y), -1);
    EXPECT_EQ(y.CompareName(x), 1);
    y.SetName(u"ABC");
    EXPECT_EQ(x.CompareName(y), 0);
    EXPECT_EQ(none.CompareName(x), -1);
    EXPECT_EQ(none.CompareName(none), 0);
}

TEST(Entry, ChildrenAreOneSortedRunFoldersFirst)
{
    TestVolume v;
    BuildSample(v);
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scoped(&events);
    CKEntry* root = v.Root();
    EXPECT_FALSE(root->IsExpanded());
    EXPECT_EQ(root->GetChildCount(true, true), 3u);
    EXPECT_EQ(events.Lines("BeginFolderRead"), std::vector<std::string>{"BeginFolderRead(\"" + Utf8(v.GetName()) + "\\\")"});
    EXPECT_EQ(root->GetChildCount(true, false), 2u);
    EXPECT_EQ(root->GetChildCount(false, true), 3u);
    EXPECT_EQ(root->GetChildCount(false, false), 2u);
    EXPECT_EQ(v.expandCalls, 1u);
    // Table order: root, then the run: folders A, b dir, gone; files a.txt, old.bin, z.txt.
    const char16_t* order[] = {u"A", u"b dir", u"gone", u"a.txt", u"old.bin", u"z.txt"};
    for (uint32_t i = 0; i < 6; ++i) {
        CKEntry* e = *v.GetEntryTable().GetAt(i + 1);
        EXPECT_EQ(U16(e->GetName()), order[i]);
        EXPECT_EQ(e->GetOwnIndex(), static_cast<int32_t>(i + 1));
        EXPECT_EQ(e->GetParent(), root);
    }
    EXPECT_EQ(U16(root->GetChild(true, 2)->GetName()), u"gone");
    EXPECT_EQ(U16(root->GetChild(false, 0)->GetName()), u"a.txt");
    EXPECT_EQ(root->GetChild(false, 3), nullptr);
    EXPECT_EQ(U16(root->FindChild(u"B DIR", false)->GetName()), u"b dir");
    EXPECT_EQ(root->FindChild(u"gone", false), nullptr);
    EXPECT_NE(root->FindChild(u"gone", true), nullptr);
    EXPECT_EQ(root->GetChildIndex(u"Z.TXT", false, false), 2);
    EXPECT_EQ(root->GetChildIndex(u"gone", true, false), -1);
    EXPECT_EQ(root->GetChildIndex(u"gone", true, true), 2);
    EXPECT_EQ(root->GetChildIndex(u"a.txt", true, true), -1);

    // An empty folder is expanded once and stays expanded and empty.
    CKEntry* gone = root->GetChild(true, 2);
    EXPECT_EQ(gone->GetChildCount(false, true), 0u);
    EXPECT_TRUE(gone->IsExpanded());
    EXPECT_EQ(gone->GetFirstChild(), nullptr);
    const uint32_t calls = v.expandCalls;
    EXPECT_EQ(gone->GetChildCount(true, true), 0u);
    EXPECT_EQ(v.expandCalls, calls);
    // A file has no children.
    EXPECT_EQ(root->GetChild(false, 0)->GetChild(true, 0), nullptr);
}

TEST(Entry, TotalsAndAllocatedSizes)
{
    TestVolume v;
    BuildSample(v);
    CKEntry* root = v.Root();
    // Entries below the root: 6 + inner.txt + archive.tar.gz.
    EXPECT_EQ(root->GetTotalItemCount(), 8u);
    const uint64_t all = 2 + 5000 + 3 + 5 + 4097;
    EXPECT_EQ(root->GetTotalSize(true), all);
    EXPECT_EQ(root->GetTotalSize(false), all - 3);
    // Clusters of 4096 bytes; deleted files and empty files allocate nothing.
    EXPECT_EQ(v.Find(u"a.txt")->GetAllocatedSize(0), 8192u);
    EXPECT_EQ(v.Find(u"a.txt")->GetAllocatedSize(1), 0u);
    EXPECT_EQ(root->GetAllocatedSize(0), 4096u + 8192u + 4096u + 8192u);
    EXPECT_EQ(v.Find(u"z.txt")->GetSameLocationPath().GetLength(), 0u);
}

TEST(Entry, ReleaseThenExpandGivesTheSameListing)
{
    TestVolume v;
    BuildSample(v);
    const uint32_t extra = v.AddFolder(v.nodes[0].children[0], u"deeper");
    v.AddFile(extra, u"leaf", "leaf");
    CKEntry* root = v.Root();
    const std::vector<std::string> first = Listing(root);
    ASSERT_EQ(first.size(), 11u);
    const uint32_t tableSize = v.GetEntryCount();
    ASSERT_EQ(tableSize, 11u);

    // Releasing a folder in the middle moves the later runs down.
    CKEntry* bdir = v.Find(u"b dir");
    CKEntry* afolder = v.Find(u"A");
    const int32_t aIndex = afolder->GetOwnIndex();
    bdir->ReleaseChildren();
    EXPECT_FALSE(bdir->IsExpanded());
    EXPECT_EQ(v.GetEntryCount(), tableSize - 3);
    for (uint32_t i = 0; i < v.GetEntryCount(); ++i)
        EXPECT_EQ((*v.GetEntryTable().GetAt(i))->GetOwnIndex(), static_cast<int32_t>(i));
    EXPECT_EQ(afolder->GetOwnIndex(), aIndex);
    EXPECT_EQ(U16(v.Find(u"A\\inner.txt")->GetName()), u"inner.txt");
    EXPECT_EQ(Listing(root), first);

    root->ReleaseChildren();
    EXPECT_EQ(v.GetEntryCount(), 1u);
    EXPECT_EQ(Listing(root), first);
}

TEST(Entry, CyclicFoldersDoNotLoop)
{
    TestVolume v;
    const uint32_t a = v.AddFolder(0, u"a");
    const uint32_t b = v.AddFolder(a, u"b");
    v.AddFile(b, u"f.txt", "data");
    // b lists a folder whose data is a's (a loop back up), and one whose data is the root's.
    v.AddLink(b, a, u"back to a");
    v.AddLink(b, 0, u"back to root");
    v.Start();

    CKEntry* root = v.Root();
    EXPECT_EQ(root->GetTotalItemCount(), 5u); // a, b, f.txt, and the two loops (not entered)
    EXPECT_EQ(root->GetTotalSize(true), 4u);
    CKEntry* back = v.Find(u"a\\b\\back to a");
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->RepeatsAncestor());
    EXPECT_TRUE(v.Find(u"a\\b\\back to root")->RepeatsAncestor());
    EXPECT_FALSE(v.Find(u"a\\b")->RepeatsAncestor());
    // Opened by hand it shows nothing: its children are those a lists.
    EXPECT_EQ(back->GetChildCount(true, true), 0u);
}

TEST(Entry, DeepChainsStopAtTheDepthLimit)
{
    TestVolume v;
    uint32_t parent = 0;
    for (uint32_t i = 0; i < kMaxFolderDepth + 50; ++i)
        parent = v.AddFolder(parent, u"d");
    v.Start();
    // Folders down to the limit are walked; the one below the last is listed
    // but not entered.
    EXPECT_EQ(v.Root()->GetTotalItemCount(), kMaxFolderDepth + 1);
}

TEST(Entry, FoldersNamedTwiceOverAreListedOnce)
{
    // A chain 40 deep whose every folder its parent names twice, once live
    // and once all deleted: no cycle, but 2^40 folders when each entry is
    // followed.
    TestVolume v;
    for (bool deleted : {false, true}) {
        uint32_t parent = v.AddFolder(0, deleted ? u"gone" : u"here", deleted);
        for (int level = 0; level < 40; ++level) {
            const uint32_t child = v.AddFolder(parent, u"d", deleted);
            v.nodes[parent].children.push_back(child);
            parent = child;
        }
        v.AddFile(parent, u"f.txt", "bottom", deleted);
    }
    v.expandLimit = 1000;
    v.Start();
    CKEntry* root = v.Root();
    // here and gone; in each tree 40 levels of two folders, f.txt at the bottom.
    EXPECT_EQ(root->GetTotalItemCount(), 2u + 2 * (2 * 40 + 1));
    EXPECT_EQ(v.expandCalls, 1u + 2 * 41); // the root, here and gone, and one folder of each level
    EXPECT_EQ(root->GetTotalSize(true), 12u);
    EXPECT_EQ(root->GetTotalSize(false), 6u);
    for (const char16_t* top : {u"here", u"gone"}) {
        CKEntry* first = v.Root()->FindChild(CKString(top), true)->GetChild(true, 0);
        CKEntry* second = v.Root()->FindChild(CKString(top), true)->GetChild(true, 1);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(first->startLocation, second->startLocation);
        EXPECT_EQ(first->GetChildCount(true, true), 2u);
        EXPECT_EQ(second->GetChildCount(true, true) + second->GetChildCount(false, true), 0u);
        EXPECT_FALSE(second->IsExpanded());
    }
}

TEST(Entry, ASharedPlaceIsListedByOneFolderAtATime)
{
    TestVolume v;
    const uint32_t live = v.AddFolder(0, u"b live");
    v.AddFile(live, u"now.txt", "now");
    // A deleted folder whose place a live one took shows its own remains.
    const uint32_t gone = v.AddFolder(0, u"c gone", true);
    v.AddFile(gone, u"old.txt", "old");
    v.nodes[gone].location = v.nodes[live].location;
    // A second live entry naming the same place.
    v.AddLink(0, live, u"d link");
    // A damaged entry naming it whose listing comes out empty holds no
    // place: it does not hide the folder's children.
    const uint32_t damaged = v.AddLink(0, live, u"a damaged");
    v.nodes[damaged].children.clear();
    v.Start();
    CKEntry* root = v.Root();
    EXPECT_EQ(root->GetTotalItemCount(), 4u + 2);
    EXPECT_EQ(v.Find(u"b live")->GetChildCount(false, true), 1u);
    EXPECT_EQ(v.Find(u"c gone")->GetChildCount(false, true), 1u);
    EXPECT_EQ(v.Find(u"d link")->GetChildCount(false, true), 0u);
    // Released, the place goes to the next folder that is opened.
    v.Find(u"b live")->ReleaseChildren();
    EXPECT_EQ(v.Find(u"d link")->GetChildCount(false, true), 1u);
    EXPECT_EQ(v.Find(u"b live")->GetChildCount(false, true), 0u);
    EXPECT_EQ(Utf8(v.Find(u"d link")->GetChild(false, 0)->GetName()), "now.txt");
}

TEST(Entry, ListingStopsAtTheVolumesEntryBudget)
{
    // A volume of one sector: the budget is its floor of 1,024 entries.
    TestVolume v;
    v.SetTotalSectors(1);
    ASSERT_EQ(v.GetEntryBudget(), CKDrive::kMinEntryBudget);
    for (int f = 0; f < 40; ++f) {
        const uint32_t folder = v.AddFolder(0, u"f" + std::u16string(1, u'A' + f / 10) + std::u16string(1, u'0' + f % 10));
        for (int i = 0; i < 40; ++i)
            v.AddFile(folder, u"x" + std::u16string(1, u'A' + i / 10) + std::u16string(1, u'0' + i % 10), "x");
    }
    v.Start();
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scoped(&events);
    // The root and 40 folders, then each folder's 40 files while the table
    // holds fewer than 1,024 entries: 25 folders are listed.
    EXPECT_EQ(v.Root()->GetTotalItemCount(), 40u + 25 * 40);
    ASSERT_EQ(events.Lines("Message").size(), 1u);
    EXPECT_NE(events.Lines("Message")[0].find("stopped at 1041 entries"), std::string::npos)
        << events.Lines("Message")[0];
    CKEntry* unlisted = v.Root()->GetChild(true, 25);
    EXPECT_EQ(unlisted->GetChildCount(false, true), 0u);
    EXPECT_FALSE(unlisted->IsExpanded());
    // Room made, it is listed; the notice is not given again.
    v.Root()->GetChild(true, 0)->ReleaseChildren();
    EXPECT_EQ(unlisted->GetChildCount(false, true), 40u);
    EXPECT_EQ(v.Root()->GetChild(true, 26)->GetChildCount(false, true), 0u);
    EXPECT_EQ(events.Lines("Message").size(), 1u);
}

TEST(Entry, CancelRequestStopsARecursiveExpansion)
{
    TestVolume v;
    BuildSample(v);
    kvtest::FakeEvents events;
    kvtest::ScopedKernelEvents scoped(&events);
    events.defaultCancelled = true;
    GetKernelProgress().SetClock([]() -> uint32_t { static uint32_t t = 1000; return t += 2; });
    bool stop = false;
    uint32_t count = 0;
    EXPECT_TRUE(v.Root()->ExpandChildren(&stop, true, &count, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(stop);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(v.Root()->IsExpanded());
    GetKernelProgress().SetClock(nullptr);
}

TEST(Entry, SameLocationPathFindsAnotherLiveEntry)
{
    TestVolume v;
    const uint32_t a = v.AddFolder(0, u"a");
    const uint32_t old = v.AddFile(a, u"old.txt", "x", true);
    const uint32_t now = v.AddFile(v.AddFolder(0, u"b"), u"now.txt", "x");
    const uint32_t other = v.AddFile(0, u"other.txt", "y", true);
    v.nodes[old].location = v.nodes[now].location = 500;
    v.nodes[other].location = 500;
    v.Start();
    // The whole volume is listed first, so the match is found wherever it is.
    EXPECT_EQ(U16(v.Find(u"a\\old.txt")->GetSameLocationPath()), U16(v.GetName()) + u"\\b\\now.txt");
    // Deleted entries at the same place do not count.
    EXPECT_EQ(v.Find(u"b\\now.txt")->GetSameLocationPath().GetLength(), 0u);
}
