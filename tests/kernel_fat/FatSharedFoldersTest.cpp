// A crafted volume whose folders name one another's clusters twice over,
// 40 deep, without a cycle (dag.img of fixtures.sh): each walk over the tree
// finishes and lists each shared folder once. A watchdog cancels any walk
// after far more folder reads than the volume has folders, so that a walk
// that doubles at every level fails here instead of running for ever.
#include "FatTestSupport.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/FileSystemCodes.h"
#include "tests/support/FakeEvents.h"

#include <gtest/gtest.h>

namespace {

using namespace fattest;

constexpr uint32_t kMaxFolderReads = 2000; // the volume has 160 folders

class Watchdog : public kvtest::FakeEvents {
public:
    // A clock that moves on at every look, so that each check for a cancel
    // request reaches the sink.
    Watchdog() { GetKernelProgress().SetClock([]() -> uint32_t { static uint32_t t = 1000; return t += 2; }); }
    ~Watchdog() override { GetKernelProgress().SetClock(nullptr); }
    void BeginFolderRead(const CKString& path) override
    {
        ++reads;
        FakeEvents::BeginFolderRead(path);
    }
    bool IsCancelled() override { return reads > kMaxFolderReads || FakeEvents::IsCancelled(); }

    uint32_t reads = 0;
};

// dag.img, copied and mounted, with a watchdog as the kernel's events sink.
struct WatchedDag {
    MountedFat mounted{ScratchCopy("dag.img"), FsCode::Fat12};
    Watchdog events;
    kvtest::ScopedKernelEvents scoped{&events};
};

// "L01\L02\...\Lk" (or with another letter, as a path below the root).
std::u16string Chain(char16_t letter, int levels, const std::u16string& prefix = u"")
{
    std::u16string path;
    for (int k = 1; k <= levels; ++k) {
        if (k > 1)
            path += u'\\';
        path += prefix + letter + static_cast<char16_t>(u'0' + k / 10) + static_cast<char16_t>(u'0' + k % 10);
    }
    return path;
}

TEST(FatSharedFolders, EveryWalkListsAFolderNamedTwiceOnce)
{
    WatchedDag dag;
    CKDriveFAT* d = dag.mounted.Drive();
    ASSERT_NE(d, nullptr);
    const Watchdog& events = dag.events;
    CKEntry* root = d->GetEntry(0);

    // The root holds L01 and M01, each L the next L and M, L40 F.TXT.
    EXPECT_EQ(root->GetTotalItemCount(), 2u * 40 + 1);
    EXPECT_EQ(events.reads, 41u) << "the root and L01 to L40";
    EXPECT_EQ(root->GetTotalSize(true), 15u);
    uint32_t count = 0;
    CountByChildAccess(root, 1000, count);
    EXPECT_EQ(count, 2u * 40 + 1);

    // Each M is listed without children: they are those of the L beside
    // it, whose path it leads to.
    CKEntry* l02 = FindEntryOnDrive(d, CKString(Chain(u'L', 2).c_str()), false);
    CKEntry* m02 = FindEntryOnDrive(d, CKString((Chain(u'L', 1) + u"\\M02").c_str()), false);
    ASSERT_NE(l02, nullptr);
    ASSERT_NE(m02, nullptr);
    EXPECT_EQ(m02->startLocation, l02->startLocation);
    EXPECT_EQ(m02->GetChildCount(true, true) + m02->GetChildCount(false, true), 0u);
    EXPECT_EQ(l02->GetChildCount(true, true), 2u);
    const std::string same = kvtest::Utf8(m02->GetSameLocationPath());
    EXPECT_EQ(same.substr(same.find('\\')), "\\L01\\L02");

    // Recovering L20 copies the one chain below it down to F.TXT.
    const std::string target = kvtest::ScratchDir("shared-folders") + "/L20";
    CKEntry* l20 = FindEntryOnDrive(d, CKString(Chain(u'L', 20).c_str()), false);
    ASSERT_NE(l20, nullptr);
    EXPECT_EQ(l20->Recover(-1, KernelFilePath(target), false, false), 0);
    std::string below;
    for (int k = 21; k <= 40; ++k)
        below += "/L" + std::to_string(k);
    std::string files;
    EXPECT_EQ(kvtest::RunTool("cd " + Quote(target) + " && find . -type f", &files), 0) << files;
    EXPECT_EQ(files, "." + below + "/F.TXT\n");
    EXPECT_EQ(Bytes(target + below + "/F.TXT"), "at the bottom\r\n");
    EXPECT_LE(events.reads, 41u);
}

TEST(FatSharedFolders, DriveScanListsTheDeletedTreeOnceToo)
{
    WatchedDag dag;
    CKDriveFAT* d = dag.mounted.Drive();
    ASSERT_NE(d, nullptr);
    const Watchdog& events = dag.events;
    // Whole-tree listings around the search for lost folders: none is lost,
    // every cluster with folder slots is one the tree names.
    EXPECT_EQ(d->Scan(2), 0);
    EXPECT_EQ(events.reads, 81u) << "the root, L01 to L40 and the deleted D01 to D40";
    CKEntry* root = d->GetEntry(0);
    EXPECT_EQ(root->GetChildCount(true, true), 4u) << "L01, M01, _D01, _E01";
    EXPECT_EQ(root->GetTotalItemCount(), 4u + 2 * (2 * 39 + 1));

    // The deleted tree: each _E shows nothing, each _D its two folders.
    CKEntry* d02 = FindEntryOnDrive(d, CKString(Chain(u'D', 2, u"_").c_str()), true);
    CKEntry* e02 = FindEntryOnDrive(d, CKString((Chain(u'D', 1, u"_") + u"\\_E02").c_str()), true);
    ASSERT_NE(d02, nullptr);
    ASSERT_NE(e02, nullptr);
    EXPECT_TRUE(e02->IsDeleted());
    EXPECT_EQ(e02->startLocation, d02->startLocation);
    EXPECT_EQ(d02->GetChildCount(true, true), 2u);
    EXPECT_EQ(e02->GetChildCount(true, true) + e02->GetChildCount(false, true), 0u);
    // Its file is read back at the bottom.
    CKEntry* file = FindEntryOnDrive(d, CKString((Chain(u'D', 40, u"_") + u"\\_.TXT").c_str()), true);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAll(file), "at the bottom\r\n");
    EXPECT_EQ(events.reads, 81u);
}

} // namespace
