// The file search over a FAT volume made by mkfs.fat and filled by mcopy
// (some of it removed again by mdel and mdeltree), and over an NTFS volume
// made by mkntfs and filled through ntfs-3g, opened through the kernel's
// interfaces: its hits must be what find(1) picks from the same tree (or
// the read-only mount) with the stored mask, size and date limits.
#include "kernel/api/CIFile.h"
#include "kernel/api/CIRoot.h"
#include "kernel/api/KernelInterfaces.h"
#include "kernel/base/CKProgress.h"
#include "kernel/base/EventsSink.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "kernel/volumes/CKSearch.h"
#include "kernel/volumes/CKEntry.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Utf8Text.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace {

std::set<std::string> Lines(const std::string& text)
{
    std::set<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            lines.insert(line);
    return lines;
}

CKDateTime Date(uint16_t y, uint8_t mo, uint8_t d, uint8_t h = 0, uint8_t mi = 0, uint8_t s = 0)
{
    CKDateTime t;
    t.Set(y, mo, d, h, mi, s);
    return t;
}

class SearchTest : public ::testing::Test {
protected:
    explicit SearchTest(const char* fixture = "kernel_search") : m_fixture(fixture) {}

    std::string Fixture(const std::string& name = std::string()) const { return kvtest::FixtureFile(m_fixture, name); }

    // What find prints for the expression below a folder of the fixture,
    // paths relative to it.
    std::set<std::string> Find(const std::string& folder, const std::string& expression) const
    {
        std::string out;
        const int status = kvtest::RunTool("cd " + kvtest::ShellQuote(Fixture(folder)) +
                                               " && TZ=UTC LC_ALL=C find . -mindepth 1 " + expression +
                                               " -printf '%P\\n'",
                                           &out);
        EXPECT_EQ(status, 0) << out;
        return Lines(out);
    }

    void SetUp() override
    {
        Platform().Reset();
        ASSERT_TRUE(DeviceMap::LoadText("disk 0 search.img\n", kvtest::NativePathU16(Fixture()).c_str()))
            << DeviceMap::LastError();
        m_root = std::make_unique<CIRoot>();
        ASSERT_NE(m_root->Open(&m_events, 0, 0, 0), nullptr);
        std::unique_ptr<Drives> drives(m_root->GetDrives());
        ASSERT_NE(drives, nullptr);
        ASSERT_EQ(drives->GetCount(), 1u);
        m_drive.reset(drives->GetDrive(0));
        ASSERT_NE(m_drive, nullptr);
        std::unique_ptr<Folder> root(m_drive->GetRootFolder());
        ASSERT_NE(root, nullptr);
        m_rootPath = kvtest::Utf8(root->GetPath());
        // Deleted entries are listed once the volume was scanned for them.
        ASSERT_EQ(m_drive->Scan(2), 0);
    }
    void TearDown() override
    {
        GetKernelProgress().SetClock(nullptr);
        ForgetHits();
        m_drive.reset();
        m_root.reset();
        Platform().Reset();
        DeviceMap::Unload();
    }

    // The sink keeps every facade it was handed; they go with the test.
    void ForgetHits()
    {
        for (size_t i = m_filesSeen; i < m_events.FoundFiles().size(); ++i)
            delete m_events.FoundFiles()[i];
        for (size_t i = m_foldersSeen; i < m_events.FoundFolders().size(); ++i)
            delete m_events.FoundFolders()[i];
        m_filesSeen = m_events.FoundFiles().size();
        m_foldersSeen = m_events.FoundFolders().size();
        m_events.ClearCalls();
    }

    // The path below the volume's root, with "/" between the names.
    std::string Relative(const CKString& path) const
    {
        std::string p = kvtest::Utf8(path);
        EXPECT_EQ(p.rfind(m_rootPath, 0), 0u) << p;
        p.erase(0, m_rootPath.size());
        for (char& c : p)
            if (c == '\\')
                c = '/';
        return p;
    }

    // Runs a search made by set from the drive; the hits (files and
    // folders, paths relative to the root) and Run's answer.
    std::set<std::string> Hits(const std::function<void(Search&)>& set, bool recursive = true, uint32_t* result = nullptr)
    {
        ForgetHits();
        std::unique_ptr<Search> search(m_drive->CreateSearch());
        EXPECT_NE(search, nullptr);
        if (!search)
            return {};
        set(*search);
        const uint32_t answer = search->Run(recursive ? 1 : 0);
        if (result)
            *result = answer;
        std::set<std::string> hits;
        const std::vector<File*> files = m_events.FoundFiles();
        const std::vector<Folder*> folders = m_events.FoundFolders();
        for (size_t i = m_filesSeen; i < files.size(); ++i)
            EXPECT_TRUE(hits.insert(Relative(files[i]->GetPath())).second) << "twice";
        for (size_t i = m_foldersSeen; i < folders.size(); ++i)
            EXPECT_TRUE(hits.insert(Relative(folders[i]->GetPath())).second) << "twice";
        return hits;
    }

    std::string m_fixture;
    kvtest::FakeEvents m_events;
    std::unique_ptr<CIRoot> m_root;
    std::unique_ptr<Drive> m_drive;
    std::string m_rootPath;
    size_t m_filesSeen = 0;
    size_t m_foldersSeen = 0;
};

} // namespace

TEST(SearchMasks, MaskTextsAreStoredNormalised)
{
    const struct {
        const char16_t* text;
        const char16_t* folder;
        const char16_t* name;
    } cases[] = {
        {u"abc", u"", u"*abc*"},          {u"abc*", u"", u"abc*"},   {u"*.txt", u"", u"*.txt*"},
        {u"*abc*", u"", u"*abc*"},        {u"*", u"", u"*"},         {u"", u"", u"*"},
        {u"C:\\Data\\*", u"C:\\Data\\", u"*"}, {u"C:\\Data\\", u"C:\\Data\\", u"*"}, {u"*ab*b", u"", u"*ab*b*"},
    };
    for (const auto& c : cases) {
        CKSearch search(nullptr);
        search.AddMask(CKString(c.text));
        ASSERT_EQ(search.NameMasks().size(), 1u);
        EXPECT_EQ(kvtest::Utf8(search.FolderMasks()[0]), kvtest::Utf8(c.folder)) << kvtest::Utf8(c.text);
        EXPECT_EQ(kvtest::Utf8(search.NameMasks()[0]), kvtest::Utf8(c.name)) << kvtest::Utf8(c.text);
    }
}

TEST(SearchMasks, NamesFoundAndNotFoundWithoutTheCaseFlag)
{
    const struct {
        const char16_t* mask;
        std::vector<const char16_t*> found;
        std::vector<const char16_t*> missed;
    } cases[] = {
        {u"report", {u"Old report.doc", u"REPORT1"}, {u"repo.rt"}},
        {u"rep*", {u"report.doc"}, {u"old report.doc"}},
        {u"*.doc", {u"a.doc.bak"}, {u"a.do"}},
        {u"a?c", {u"xabcx", u"ABC"}, {u"ac"}},
        {u"a*c", {u"abc", u"ac"}, {u"ca"}},
        {u"*ab*b", {u"abb"}, {u"ab"}},
        // Masks made of stars and question marks only, however many.
        {u"**", {u"x", u"anything at all"}, {}},
        {u"?*?", {u"ab"}, {u"a"}},
    };
    for (const auto& c : cases) {
        CKSearch search(nullptr);
        search.AddMask(CKString(c.mask));
        CKString mask(search.NameMasks()[0]);
        mask.MakeUpper();
        for (const char16_t* name : c.found) {
            CKString n(name);
            n.MakeUpper();
            EXPECT_TRUE(MatchNameMask(n, mask)) << kvtest::Utf8(c.mask) << " / " << kvtest::Utf8(name);
        }
        for (const char16_t* name : c.missed) {
            CKString n(name);
            n.MakeUpper();
            EXPECT_FALSE(MatchNameMask(n, mask)) << kvtest::Utf8(c.mask) << " / " << kvtest::Utf8(name);
        }
    }
    // Hundreds of stars end as quickly as one.
    std::u16string stars(300, u'*');
    CKSearch search(nullptr);
    search.AddMask(CKString(stars.c_str()));
    EXPECT_TRUE(MatchNameMask(CKString(u"NAME"), search.NameMasks()[0]));
}

TEST_F(SearchTest, NameMasksFindWhatFindFinds)
{
    // Existing entries only: find looks at the tree without what was removed.
    for (const char* mask : {"report", "rep*", "*.doc", "a?c", "a*c", "*ab*b", "*", "TXT", "sub*"}) {
        std::unique_ptr<CKSearch> stored(new CKSearch(nullptr));
        stored->AddMask(CKString(mask));
        const std::string nameMask = kvtest::Utf8(stored->NameMasks()[0]);
        const std::set<std::string> hits = Hits([&](Search& s) {
            s.AddMask(CKString(mask));
            s.SetExistingOnly(1);
        });
        EXPECT_EQ(hits, Find("live", "-iname " + kvtest::ShellQuote(nameMask))) << mask;
        EXPECT_FALSE(hits.empty()) << mask;
    }
}

TEST_F(SearchTest, AFolderMaskLimitsHitsToThatFolderAtAnyDepth)
{
    const std::set<std::string> hits = Hits([&](Search& s) {
        s.AddMask(CKString((m_rootPath + "Data\\*.txt").c_str()));
        s.SetExistingOnly(1);
    });
    EXPECT_EQ(hits, Find("live", "-ipath './Data/*' -iname '*.txt*'"));
    EXPECT_EQ(hits, (std::set<std::string>{"Data/notes.txt", "Data/Sub/deep.txt", "Data/Sub/Deeper/x.TXT"}));

    // Two masks: a hit of either.
    const std::set<std::string> both = Hits([&](Search& s) {
        s.AddMask(CKString((m_rootPath + "Other\\").c_str()));
        s.AddMask(CKString(u"xabc"));
        s.SetExistingOnly(1);
    });
    EXPECT_EQ(both, (std::set<std::string>{"Other/y.txt", "Data/xabcx"}));

    // With the case flag the folder and the name must match exactly.
    const std::set<std::string> exact = Hits([&](Search& s) {
        s.AddMask(CKString((m_rootPath + "data\\*.txt").c_str()));
        s.AddMask(CKString(u"*.TXT"));
        s.SetCaseSensitive(1);
    });
    EXPECT_EQ(exact, (std::set<std::string>{"Data/Sub/Deeper/x.TXT"}));
}

TEST_F(SearchTest, SizeLimitsFollowFindsAndAMinimumExcludesFolders)
{
    const std::set<std::string> range = Hits([](Search& s) {
        s.SetMinSize(1000);
        s.SetMaxSize(5000);
        s.SetExistingOnly(1);
    });
    EXPECT_EQ(range, Find("live", "-type f -size +999c -size -5001c"));

    // A maximum alone keeps every folder.
    const std::set<std::string> small = Hits([](Search& s) {
        s.SetMaxSize(1000);
        s.SetExistingOnly(1);
    });
    EXPECT_EQ(small, Find("live", "\\( -type d -o -size -1001c \\)"));

    const std::set<std::string> nonEmpty = Hits([](Search& s) {
        s.SetMinSize(1);
        s.SetExistingOnly(1);
    });
    EXPECT_EQ(nonEmpty, Find("live", "-type f -size +0c"));
}

TEST_F(SearchTest, ModifiedRangeOfWholeDaysTakesInItsLastDay)
{
    // 2022-03-03 00:00:00 as the end takes in notes.txt, written at 03:03:04 that day.
    const std::set<std::string> hits = Hits([](Search& s) {
        s.SetModifiedFrom(Date(2021, 1, 1));
        s.SetModifiedTo(Date(2022, 3, 3));
        s.SetExistingOnly(1);
    });
    EXPECT_EQ(hits, Find("live", "-newermt '2020-12-31 23:59:59' ! -newermt '2022-03-03 23:59:59'"));
    EXPECT_EQ(hits.count("Data/notes.txt"), 1u);

    // A range with a time of day is taken as it is.
    const std::set<std::string> timed = Hits([](Search& s) {
        s.SetModifiedFrom(Date(2021, 1, 1));
        s.SetModifiedTo(Date(2022, 3, 3, 3, 3, 2));
        s.SetExistingOnly(1);
    });
    EXPECT_EQ(timed.count("Data/notes.txt"), 0u);
    EXPECT_EQ(timed, Find("live", "-newermt '2020-12-31 23:59:59' ! -newermt '2022-03-03 03:03:02'"));
}

TEST_F(SearchTest, DeletedAndExistingOnly)
{
    // What mdel and mdeltree removed, and what the removed folder held.
    std::set<std::string> removed = Lines(kvtest::ReadFileBytes(Fixture("deleted.txt")));
    for (const std::string& inside : Find("tree/Gone folder", ""))
        removed.insert("Gone folder/" + inside);
    EXPECT_EQ(Hits([](Search& s) { s.SetDeletedOnly(1); }), removed);

    // Existing only neither reports a removed folder nor goes into it.
    const std::set<std::string> live = Hits([](Search& s) { s.SetExistingOnly(1); });
    EXPECT_EQ(live, Find("live", ""));

    // Neither flag: both.
    std::set<std::string> all = live;
    all.insert(removed.begin(), removed.end());
    EXPECT_EQ(Hits([](Search&) {}), all);
}

TEST_F(SearchTest, AttributesAndTheNonRecursiveWalk)
{
    const std::set<std::string> folders = Hits([](Search& s) {
        s.SetAttributeMask(0x10);
        s.SetExistingOnly(1);
    });
    EXPECT_EQ(folders, Find("live", "-type d"));

    const std::set<std::string> top = Hits([](Search& s) { s.SetExistingOnly(1); }, false);
    EXPECT_EQ(top, Find("live", "-maxdepth 1"));
}

// "1 item", "2 items": the count as the end title gives it.
namespace {
std::string FoundItemsText(size_t n) { return std::to_string(n) + (n == 1 ? " item" : " items"); }
} // namespace

TEST_F(SearchTest, ProgressTitlesAndAStop)
{
    uint32_t result = 9;
    const std::set<std::string> hits = Hits([](Search& s) { s.AddMask(CKString(u"*.doc")); }, true, &result);
    EXPECT_EQ(result, 1u);
    const std::vector<std::string> titles = m_events.Lines("SetTaskTitle");
    ASSERT_GE(titles.size(), 2u);
    EXPECT_EQ(titles.front(), "SetTaskTitle(\"Search started on " + m_rootPath + "\")");
    EXPECT_EQ(titles.back(), "SetTaskTitle(\"Search completed [found " + FoundItemsText(hits.size()) + "]\")");

    // A stop asked at the first progress report after a second ends the
    // walk there (time moves on by a second with every call into the sink).
    kvtest::FakeClock::Set(1000);
    GetKernelProgress().SetClock(&kvtest::FakeClock::Now);
    m_events.onCall = [](const kvtest::FakeEvents::Call&) { kvtest::FakeClock::Advance(1); };
    m_events.defaultCancelled = true;
    const std::set<std::string> stopped = Hits([](Search& s) { s.AddMask(CKString(u"*.doc")); }, true, &result);
    EXPECT_EQ(result, 0u);
    EXPECT_LT(stopped.size(), hits.size());
    ASSERT_FALSE(m_events.Lines("SetTaskTitle").empty());
    EXPECT_EQ(m_events.Lines("SetTaskTitle").back(),
              "SetTaskTitle(\"Search stopped [found " + FoundItemsText(stopped.size()) + "]\")");
}

TEST_F(SearchTest, AFileAsStartFindsNothing)
{
    std::unique_ptr<Folder> root(m_drive->GetRootFolder());
    ASSERT_NE(root, nullptr);
    std::unique_ptr<File> file(root->GetFile(0));
    ASSERT_NE(file, nullptr);
    CKSearch search(dynamic_cast<CIFile*>(file.get())->GetEntry());
    m_events.ClearCalls();
    EXPECT_EQ(search.Run(true), 0u);
    EXPECT_TRUE(m_events.Calls().empty());
}

// The same search over an NTFS volume made by mkntfs and filled through
// the ntfs-3g mount; find looks at the volume through a read-only mount.
namespace {

class NtfsSearchTest : public SearchTest {
protected:
    NtfsSearchTest() : SearchTest("kernel_search_ntfs") {}

    static std::string Mount() { return kvtest::FixtureFile("kernel_search_ntfs", "mnt"); }

    static void TearDownTestSuite()
    {
        const std::string mnt = kvtest::ShellQuote(Mount());
        kvtest::RunTool("mountpoint -q " + mnt + " && umount " + mnt);
    }

    // The hits without the volume's own metafiles ($MFT, $Extend and what
    // it holds), which the mount does not show.
    std::set<std::string> Hits(const std::function<void(Search&)>& set)
    {
        std::set<std::string> hits = SearchTest::Hits(set);
        for (auto it = hits.begin(); it != hits.end();)
            it = it->rfind("$", 0) == 0 ? hits.erase(it) : std::next(it);
        return hits;
    }

    void SetUp() override
    {
        if (!kvtest::ReadFileBytes(Fixture("SKIPPED")).empty())
            GTEST_SKIP() << "fixture skipped: " << kvtest::ReadFileBytes(Fixture("SKIPPED"));
        ASSERT_FALSE(kvtest::ReadFileBytes(Fixture("DONE")).empty()) << "fixture missing";
        const std::string mnt = kvtest::ShellQuote(Mount());
        if (kvtest::RunTool("mountpoint -q " + mnt + " || ntfs-3g -o ro " + kvtest::ShellQuote(Fixture("search.img")) +
                            " " + mnt) != 0)
            GTEST_SKIP() << "no ntfs-3g mount here";
        SearchTest::SetUp();
    }
};

} // namespace

TEST_F(NtfsSearchTest, MasksSizesAndAttributesFindWhatFindFinds)
{
    for (const char* mask : {"report", "rep*", "*.doc", "a?c", "a*c", "*ab*b", "*", "TXT", "sub*"}) {
        CKSearch stored(nullptr);
        stored.AddMask(CKString(mask));
        const std::string nameMask = kvtest::Utf8(stored.NameMasks()[0]);
        const std::set<std::string> hits = Hits([&](Search& s) {
            s.AddMask(CKString(mask));
            s.SetExistingOnly(1);
        });
        EXPECT_EQ(hits, Find("mnt", "-iname " + kvtest::ShellQuote(nameMask))) << mask;
        EXPECT_FALSE(hits.empty()) << mask;
    }
    EXPECT_EQ(Hits([&](Search& s) {
                  s.AddMask(CKString((m_rootPath + "Data\\*.txt").c_str()));
                  s.SetExistingOnly(1);
              }),
              Find("mnt", "-ipath './Data/*' -iname '*.txt*'"));

    const struct {
        int64_t min, max;
        const char* find;
    } sizes[] = {
        {1000, 5000, "-type f -size +999c -size -5001c"},
        {0, 1000, "\\( -type d -o -size -1001c \\)"},
        {1, INT64_MAX, "-type f -size +0c"},
        {65536, 123456, "-type f -size +65535c -size -123457c"},
    };
    for (const auto& c : sizes)
        EXPECT_EQ(Hits([&](Search& s) {
                      if (c.min)
                          s.SetMinSize(c.min);
                      if (c.max != INT64_MAX)
                          s.SetMaxSize(c.max);
                      s.SetExistingOnly(1);
                  }),
                  Find("mnt", c.find))
            << c.find;

    // Read-only, hidden and system as set through ntfs-3g; Data/ca hidden in
    // its record only (the folder index does not say so); folders.
    const struct {
        uint32_t mask;
        std::set<std::string> expected;
    } attributes[] = {{0x01, {"Data/report.doc"}},
                      {0x02, {"Data/ab", "Data/ca"}},
                      {0x04, {"Other/y.txt"}},
                      {0x06, {"Data/ab", "Data/ca", "Other/y.txt"}}};
    for (const auto& c : attributes)
        EXPECT_EQ(Hits([&](Search& s) {
                      s.SetAttributeMask(c.mask);
                      s.SetExistingOnly(1);
                  }),
                  c.expected)
            << c.mask;
    EXPECT_EQ(Hits([](Search& s) {
                  s.SetAttributeMask(0x10);
                  s.SetExistingOnly(1);
              }),
              Find("mnt", "-type d"));
}

// Data/ca's record holds later times than the folder index's copy: the
// search goes by the record, as the mount does.
TEST_F(NtfsSearchTest, ModifiedAndAccessedRanges)
{
    const struct {
        bool accessed;
        CKDateTime from, to;
        const char* find;
    } cases[] = {
        // Whole days take in their last day.
        {false, Date(2021, 1, 1), Date(2022, 3, 3), "-newermt '2020-12-31 23:59:59' ! -newermt '2022-03-03 23:59:59'"},
        {false, Date(2021, 1, 1), Date(2022, 3, 3, 3, 3, 2),
         "-newermt '2020-12-31 23:59:59' ! -newermt '2022-03-03 03:03:02'"},
        {true, Date(2023, 1, 1), Date(2023, 6, 30), "-newerat '2022-12-31 23:59:59' ! -newerat '2023-06-30 23:59:59'"},
        {true, Date(2022, 1, 1, 0, 0, 1), Date(2023, 5, 1, 18, 0, 0),
         "-newerat '2022-01-01 00:00:00' ! -newerat '2023-05-01 18:00:00'"},
        {true, Date(2024, 1, 1), Date(2030, 1, 1), "-newerat '2023-12-31 23:59:59'"},
        {false, Date(2025, 5, 5), Date(2025, 5, 5), "-newermt '2025-05-04 23:59:59' ! -newermt '2025-05-05 23:59:59'"},
    };
    for (const auto& c : cases) {
        const std::set<std::string> hits = Hits([&](Search& s) {
            if (c.accessed) {
                s.SetAccessedFrom(c.from);
                s.SetAccessedTo(c.to);
            } else {
                s.SetModifiedFrom(c.from);
                s.SetModifiedTo(c.to);
            }
            s.SetExistingOnly(1);
        });
        EXPECT_EQ(hits, Find("mnt", c.find)) << c.find;
        EXPECT_FALSE(hits.empty()) << c.find;
    }
}

TEST_F(NtfsSearchTest, DeletedOnlyGivesTheDeletedListing)
{
    const std::set<std::string> removed = Lines(kvtest::ReadFileBytes(Fixture("deleted.txt")));
    const std::set<std::string> deleted = Hits([](Search& s) { s.SetDeletedOnly(1); });
    EXPECT_EQ(deleted, removed);

    // fls lists the same removed entries (its orphans aside).
    std::string out;
    ASSERT_EQ(kvtest::RunTool("fls -r -d -p " + kvtest::ShellQuote(Fixture("search.img")) +
                                  " | grep -v '\\$OrphanFiles' | cut -f2-",
                              &out),
              0);
    EXPECT_EQ(deleted, Lines(out));

    // Existing only neither reports a removed entry nor goes into a removed
    // folder; neither flag gives both.
    const std::set<std::string> live = Hits([](Search& s) { s.SetExistingOnly(1); });
    EXPECT_EQ(live, Find("mnt", ""));
    std::set<std::string> all = live;
    all.insert(removed.begin(), removed.end());
    EXPECT_EQ(Hits([](Search&) {}), all);
}
