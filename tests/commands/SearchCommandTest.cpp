// The search command: its masks, history and report, what its worker hands
// the kernel's search, and the nodes it records for the hits over volumes
// made by mkfs.fat/mcopy and mkntfs/ntfs-3g (judged against find and
// ntfsinfo's view of the same trees).
#include "kernel/api/CIRoot.h"
#include "kernel/api/File.h"
#include "kernel/api/Folder.h"
#include "kernel/api/Search.h"
#include "kernel/os/CKPlatform.h"
#include "kernel/os/devicemap/DeviceMap.h"
#include "app/ExternalLib.h"
#include "app/ShownVolumeNames.h"
#include "app/TextConvert.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeFile.h"
#include "nodes/NodeFolder.h"
#include "nodes/NodeLists.h"
#include "nodes/NodeRoot.h"
#include "nodes/ScanDriveOptions.h"
#include "nodes/SearchContext.h"
#include "tests/commands/CommandsTestEnv.h"
#include "tests/support/FakeEvents.h"
#include "tests/commands/ScannedDrive.h"
#include "tests/support/TestEnv.h"
#include "ui/commands/SearchCommand.h"
#include "ui/commands/SearchDialogData.h"
#include "ui/commands/FolderTargets.h"
#include "nodes/NodeKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

using commandtest::SettingsTest;
using commandtest::U8;

namespace {

// Fills a format that has exactly one %s. With %30s the value is set flush right, so "Any size"
// gets 22 blanks in front. The buffer cuts the result at 511 characters, which is why the
// 3000-character name in the report test is checked without this helper.
std::string Pad(const char* format, const std::string& value)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, format, value.c_str());
    return buf;
}

// The same for a format with two %s, filled in the order of the arguments. The range lines pad the
// first value alone, as their second is a plain %s.
std::string Pad2(const char* format, const std::string& a, const std::string& b)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, format, a.c_str(), b.c_str());
    return buf;
}

// A kernel search that writes down what it is handed.
class RecordingSearch : public Search {
public:
    // The log belongs to the test and is held by reference, so it must be declared before the
    // options whose run writes to it.
    explicit RecordingSearch(std::vector<std::string>& calls) : m_calls(calls) {}
    void Clear() override { m_calls.push_back("Clear"); }
    void AddMask(const CKString& mask) override { m_calls.push_back("AddMask " + U8(mask.c_str())); }
    void SetAttributeMask(uint32_t mask) override { m_calls.push_back("Attributes " + std::to_string(mask)); }
    void SetMinSize(int64_t bytes) override { m_calls.push_back("MinSize " + std::to_string(bytes)); }
    void SetMaxSize(int64_t bytes) override { m_calls.push_back("MaxSize " + std::to_string(bytes)); }
    void SetCreatedFrom(const CKDateTime& t) override { Date("CreatedFrom", t); }
    void SetCreatedTo(const CKDateTime& t) override { Date("CreatedTo", t); }
    void SetModifiedFrom(const CKDateTime& t) override { Date("ModifiedFrom", t); }
    void SetModifiedTo(const CKDateTime& t) override { Date("ModifiedTo", t); }
    void SetAccessedFrom(const CKDateTime& t) override { Date("AccessedFrom", t); }
    void SetAccessedTo(const CKDateTime& t) override { Date("AccessedTo", t); }
    void SetCaseSensitive(uint32_t f) override { m_calls.push_back("Case " + std::to_string(f)); }
    void SetExistingOnly(uint32_t f) override { m_calls.push_back("Existing " + std::to_string(f)); }
    void SetDeletedOnly(uint32_t f) override { m_calls.push_back("Deleted " + std::to_string(f)); }
    // Nothing is searched and no hit is reported, so a run over such searches ends with 0 items
    // found.
    uint32_t Run(uint32_t recursive) override
    {
        m_calls.push_back("Run " + std::to_string(recursive));
        return 1;
    }

private:
    // The six date setters share this, so an entry reads like "ModifiedFrom 06/15/2021 00:00:00".
    void Date(const char* what, const CKDateTime& t) { m_calls.push_back(std::string(what) + " " + U8(t.ToText().c_str())); }
    std::vector<std::string>& m_calls;
};

// Makes a target by hand, without any node. A recursion of -1 leaves the choice to the options'
// own flag, while 0 or 1 overrides it for this target.
std::unique_ptr<SearchContext> Context(const std::u16string& name, Search* search, int32_t recursion = -1)
{
    auto context = std::make_unique<SearchContext>();
    context->name = name;
    context->search = search;
    context->value = recursion;
    return context;
}

// Builds the exact log a search must hold before its Run entry, for the masks, minimum size and
// deleted-only flag that the worker test sets. The order counts, as the whole lists are compared.
std::vector<std::string> Criteria(bool withDates, const std::string& from, const std::string& to,
                                  const char* kind)
{
    // Limits that were not set are still handed over, as values that shut nothing out: the largest
    // signed 64-bit number, 2^63 - 1, for the size and all 32 bits for the attributes.
    std::vector<std::string> calls{"Clear",        "AddMask *.txt", "AddMask a?.bin", "Existing 0",
                                   "Deleted 1",    "Case 0",        "MinSize 10",     "MaxSize 9223372036854775807",
                                   "Attributes 4294967295"};
    // Dates are different: without a range no date setter is called at all, so no entry stands in
    // for them.
    if (withDates) {
        calls.push_back(std::string(kind) + "From " + from);
        calls.push_back(std::string(kind) + "To " + to);
    }
    return calls;
}

class SearchOptionsTest : public SettingsTest {};

} // namespace

TEST_F(SearchOptionsTest, MasksAreSplitTrimmedAndRecordedOnce)
{
    struct sCase {
        const char16_t* text;
        std::vector<std::string> masks;
        std::string join;
    };
    // Empty pieces between semicolons are dropped, so the first text gives two masks out of four
    // pieces. Empty or blank text turns into "*.*", but ";;" is not blank: it gets no default and
    // leaves the mask list empty.
    const sCase cases[] = {
        {u"  *.txt ;; a?.bin  ; ", {"*.txt", "a?.bin"}, "*.txt; a?.bin;"},
        {u"", {"*.*"}, "*.*;"},
        {u" \t ", {"*.*"}, "*.*;"},
        {u";report", {"report"}, "report;"},
        {u"one", {"one"}, "one;"},
        {u";;", {}, ""},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(U8(c.text));
        CSearchOptions options(&monitor);
        // The constructor loads the saved history, so it is emptied to make the size check below
        // count just this call's entry.
        options.maskHistory.clear();
        options.maskText = c.text;
        options.PrepareMasks();
        std::vector<std::string> masks;
        for (const auto& m : options.maskList)
            masks.push_back(U8(m));
        EXPECT_EQ(masks, c.masks);
        EXPECT_EQ(U8(options.JoinMasks()), c.join);
        ASSERT_EQ(options.maskHistory.size(), 1u);
        // The history keeps the whole trimmed text, not the single masks: ";;" is recorded as it
        // stands although it gives no mask, and blank text is recorded as "*.*".
        EXPECT_EQ(U8(options.maskHistory[0]), U8(std::u16string(TrimBlanks(c.text))).empty()
                                                  ? std::string("*.*")
                                                  : U8(std::u16string(TrimBlanks(c.text))));
    }
    // The same text again adds nothing; one differing in case adds an entry.
    CSearchOptions options(&monitor);
    options.maskHistory.clear();
    for (const char16_t* text : {u"*.TXT", u" *.TXT ", u"*.txt"}) {
        options.maskText = text;
        options.PrepareMasks();
    }
    // The second text trims to the first and is dropped. New entries go to the end, so in memory
    // the newest stands last.
    ASSERT_EQ(options.maskHistory.size(), 2u);
    EXPECT_EQ(U8(options.maskHistory[0]), "*.TXT");
    EXPECT_EQ(U8(options.maskHistory[1]), "*.txt");
}

TEST_F(SearchOptionsTest, HistoryIsReadFromTheOldestKeyAndSavedNewestFirst)
{
    CSection section(&GetSettings(), u"search");
    // Keys 5 down to 0: index 5 is the oldest, index 0 the newest.
    for (int i = 0; i <= 5; ++i)
        section.WriteString(u"search_" + U16FromAscii(std::to_string(i)), U16FromAscii("mask" + std::to_string(i)));
    {
        // The constructor reads the keys from the highest index down, which puts the oldest entry
        // first in memory, the reverse of the numbering in the settings.
        CSearchOptions options(&monitor);
        std::vector<std::string> read;
        for (const auto& m : options.maskHistory)
            read.push_back(U8(m));
        EXPECT_EQ(read, (std::vector<std::string>{"mask5", "mask4", "mask3", "mask2", "mask1", "mask0"}));
        // Seven entries are saved as their five newest, under 0 to 4.
        options.maskHistory.push_back(u"mask-new");
        // Saving counts from the end of the list: "mask-new" goes to key 0, mask0 to key 1 and so
        // on to mask3 under key 4. mask4 finds no room and is lost.
        options.Save();
    }
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"search_0", "mask-new"}, {"search_1", "mask0"}, {"search_2", "mask1"}, {"search_3", "mask2"},
             {"search_4", "mask3"}, {"search_5", "mask5"}}) // index 5 is never written: it keeps its value
        EXPECT_EQ(U8(section.GetString(U16FromAscii(key), u"")), value) << key;

    // Only the keys 0 and 1: two entries, index 1 first, written back as they were.
    std::remove(U8(SettingsPath()).c_str());
    // With the settings file deleted, the keys from the first part are gone; otherwise search_2 to
    // search_5 would be read back as well and the list would hold more than two entries.
    section.WriteString(u"search_0", u"newest");
    section.WriteString(u"search_1", u"older");
    CSearchOptions two(&monitor);
    ASSERT_EQ(two.maskHistory.size(), 2u);
    EXPECT_EQ(U8(two.maskHistory[0]), "older");
    two.Save();
    EXPECT_EQ(U8(section.GetString(u"search_0", u"")), "newest");
    EXPECT_EQ(U8(section.GetString(u"search_1", u"")), "older");
    // The "-" is the fallback for a missing key, so getting it back shows that Save wrote no third
    // entry, not even an empty one.
    EXPECT_EQ(U8(section.GetString(u"search_2", u"-")), "-");
}

TEST_F(SearchOptionsTest, SpoiltSettingsReadAsTheDefaults)
{
    CSection section(&GetSettings(), u"search");
    // A flag counts just when it reads 0 or 1. "x", "2", "-1" and "0x1" all fall back to the
    // defaults, which are off for the first three and on for recursive.
    section.WriteString(u"delonly", u"x");
    section.WriteString(u"matchcase", u"2");
    section.WriteString(u"existonly", u"-1");
    section.WriteString(u"recursive", u"0x1");
    // Masks of 5000 and 260 characters are both too long and are dropped, without taking the good
    // entry between them along.
    section.WriteString(u"search_0", std::u16string(5000, u'a'));
    section.WriteString(u"search_1", u"kept");
    section.WriteString(u"search_2", std::u16string(260, u'b'));
    CSearchOptions options(&monitor);
    EXPECT_FALSE(options.deletedOnly);
    EXPECT_FALSE(options.caseSensitive);
    EXPECT_FALSE(options.existingOnly);
    EXPECT_TRUE(options.recursive);
    ASSERT_EQ(options.maskHistory.size(), 1u);
    EXPECT_EQ(U8(options.maskHistory[0]), "kept");
    // The flags are written as 0 or 1 and read back.
    options.deletedOnly = true;
    // Both flags are set against their defaults, so reading them back proves that they were stored
    // and not just defaulted again.
    options.recursive = false;
    options.Save();
    CSearchOptions again(&monitor);
    EXPECT_TRUE(again.deletedOnly);
    EXPECT_FALSE(again.recursive);
}

TEST_F(SearchOptionsTest, Report)
{
    CSearchOptions options(&monitor);
    // The report needs just the name of a target, so these contexts do without a search.
    options.AddSearchContext(Context(u"C:", nullptr));
    options.AddSearchContext(Context(u"docs", nullptr));
    options.maskText = u"*.txt;*.doc";
    options.PrepareMasks();
    // Both reports share this first part except for the recursive line. The target names keep the
    // separator after the last one: "C:; docs; " is 10 characters and gets 20 blanks in front.
    const auto head = [](const std::string& recursive) {
        return Pad("Search in:                          %30s\n", "C:; docs; ") + "\n" + "General Search Criteria:\n" +
               Pad("  Looking for:                        %30s\n", "*.txt; *.doc;") +
               Pad("  Recursive search in subdirectories: %30s\n", recursive) +
               Pad("  Case sensitive search:              %30s\n", "No") +
               Pad("  Search among deleted only:          %30s\n", "No") +
               Pad("  Search among existing only:         %30s\n", "No") + "\n" + "File Date Criteria:\n";
    };
    std::u16string text;
    options.dateType = 1;
    options.Describe(text);
    // With neither date set the range is reported by words for both ends, and open sizes and
    // attributes have one line each.
    EXPECT_EQ(U8(text), head("Yes") + Pad("  Date Type:                          %30s\n", "Created") +
                            Pad2("  Date Range:        %30s - %s\n", "Infinite small", "Infinite large") +
                            Pad("File Size Criteria:                    %30s\n", "Any size") +
                            Pad("File Attributes Criteria:              %30s\n", "Any file attribute"));

    options.recursive = false;
    options.dateType = 7;
    options.dateFrom.Set(2021, 6, 15, 0, 0, 0);
    options.minSize = 1024;
    // 0x21 is 0x01 plus 0x20, the read-only and archive bits, so the report lists those two names
    // and no others.
    options.attributeMask = 0x21;
    std::u16string low;
    // The expected size text comes from the same formatter the program uses, so the test doesn't
    // depend on how 1024 bytes are written.
    GetExternalLib().FormatByteSize(1024, low, true);
    options.Describe(text);
    // Setting one end of a range leaves the other infinite. A size line with a limit isn't padded
    // to thirty characters, unlike "Any size".
    EXPECT_EQ(U8(text), head("No") + Pad("  Date Type:                          %30s\n", "Modified") +
                            Pad2("  Date Range:        %30s - %s\n", "06/15/2021 00:00:00", "Infinite large") +
                            "File Size Criteria:                    " + U8(low) + " - Infinite\n" +
                            "File Attributes Criteria:              \n   Read Only; Archive; ");

    // Names past any fixed room are reported whole.
    options.AddSearchContext(Context(std::u16string(3000, u'n'), nullptr));
    options.Describe(text);
    // Just the name and its separator are looked for, which proves that the text was not cut at
    // some buffer size.
    EXPECT_NE(U8(text).find(std::string(3000, 'n') + "; "), std::string::npos);
}

TEST_F(SearchOptionsTest, WorkerHandsEachSearchTheCriteriaInOrder)
{
    struct sCase {
        const char* name;
        int32_t dateType;
        bool openRange;
        const char* kind;
    };
    // The date type picks the setters: 0 accessed, 1 created, 2 modified. Dates are left out in
    // two ways, by an open range with a known type and by a set range with an unknown one.
    const sCase cases[] = {
        {"open range: none handed over", 1, true, ""},
        {"accessed", 0, false, "Accessed"},
        {"created", 1, false, "Created"},
        {"modified", 2, false, "Modified"},
        {"unknown type: none", 9, false, ""},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The visualiser belongs to the fixture and collects lines across the cases, so without
        // this the progress list would include earlier runs.
        visualiser.Clear();
        std::vector<std::string> first, third;
        CSearchOptions options(&monitor);
        options.AddSearchContext(Context(u"one", new RecordingSearch(first)));
        options.AddSearchContext(Context(u"none", nullptr)); // gets no step
        options.AddSearchContext(Context(u"three", new RecordingSearch(third), 0));
        options.maskText = u"*.txt; a?.bin";
        options.deletedOnly = true;
        options.minSize = 10;
        options.dateType = c.dateType;
        if (!c.openRange) {
            // Both ends are the same midnight, so the From and To entries carry equal texts.
            options.dateFrom.Set(2021, 6, 15, 0, 0, 0);
            options.dateTo.Set(2021, 6, 15, 0, 0, 0);
        }
        EXPECT_EQ(CSearchOptions::SearchThreadProc(&options), 0u);
        // An empty kind stands for a case without dates, so its first character decides whether
        // the date entries are expected.
        std::vector<std::string> expected =
            Criteria(*c.kind != 0, "06/15/2021 00:00:00", "06/15/2021 00:00:00", c.kind);
        expected.push_back("Run 1");
        // The first target has recursion -1 and so follows the options, which search
        // subdirectories by default; hence "Run 1".
        EXPECT_EQ(first, expected);
        expected.back() = "Run 0"; // its own recursion setting
        EXPECT_EQ(third, expected);
        // The counter bar is opened and stepped: one step per searched target.
        const auto lines = visualiser.Lines();
        std::vector<std::string> progress;
        for (const auto& l : lines)
            if (l.rfind("Begin", 0) == 0 || l.rfind("Progress", 0) == 0)
                progress.push_back(l);
        // The range counts the three targets that were added, the one without a search included,
        // but just the two that are searched make a step. The bar therefore stops at 2 of 3.
        EXPECT_EQ(progress, (std::vector<std::string>{"Begin 0-3", "Progress 1", "Progress 2"}));
        EXPECT_TRUE(visualiser.Has("Finish 'Search has been completed. [Total 0 items found].\nReview search results "
                                   "and repeat Search with other options if necessary.' 'msg_search'"));
    }
}

TEST_F(SearchOptionsTest, WorkerWithoutTargetsOrStoppedEndsWithErrors)
{
    {
        CSearchOptions options(&monitor);
        EXPECT_EQ(CSearchOptions::SearchThreadProc(&options), 2u);
        bool warned = false;
        // The line has to start as a message of kind 3, but the text may stand anywhere in it.
        for (const auto& l : visualiser.Lines())
            warned |= l.rfind("Message 3 ", 0) == 0 && l.find("No search context elements!") != std::string::npos;
        EXPECT_TRUE(warned);
        EXPECT_TRUE(visualiser.Has("Finish 'Execution has been completed with errors' ''"));
    }
    // The first run left the same finish line in the log. Without clearing it, the last check
    // would pass whatever the second run did.
    visualiser.Clear();
    std::vector<std::string> calls;
    CSearchOptions options(&monitor);
    options.AddSearchContext(Context(u"one", new RecordingSearch(calls)));
    // The abort flag set before the run: StartThread clears it, the direct
    // call keeps it.
    options.SetAborted(true);
    EXPECT_EQ(CSearchOptions::SearchThreadProc(&options), 2u);
    // Not even Clear was called: the abort flag is looked at before a target's search is touched.
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(visualiser.Has("Finish 'Execution has been completed with errors' ''"));
}

// ---- over tool-made volumes ---------------------------------------------

namespace {

std::string SearchFixture(const std::string& name) { return kvtest::FixtureFile("commands_search", name); }

std::string Lower(std::string s)
{
    // tolower needs a value in the range of unsigned char; a plain char may be negative for bytes
    // above 127, which would be undefined behaviour.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The kernel's hits as the processing dialog receives them: each is looked
// up in the option set (and recorded), its path and node written down.
class HitListener : public kvtest::FakeEvents {
public:
    struct sHit {
        std::string path;
        uint64_t id;
        bool folder;
        CNode* node;
    };
    void OnFileFound(File* file, const CKString&, const CKString&) override
    {
        // The listener takes the hit over and deletes it when the call ends, so the record keeps
        // copies of the path and the id. The node belongs to the tree and is just pointed to.
        std::unique_ptr<File> owned(file);
        hits.push_back({U8(file->GetPath().c_str()), file->GetId(), false, options ? options->FindResultFileNode(file, true) : nullptr});
        // The second lookup must find the entry that is already recorded and add nothing, which
        // the counts in the tests then show.
        if (options && fileTwice)
            options->FindResultFileNode(file, true);
    }
    void OnFolderFound(Folder* folder, const CKString&, const CKString&) override
    {
        std::unique_ptr<Folder> owned(folder);
        hits.push_back({U8(folder->GetPath().c_str()), folder->GetId(), true,
                        options ? options->FindResultFolderNode(folder, true) : nullptr});
    }
    // Not owned. A test points this at the options it is about to run, and hits are looked up in
    // those options; while it is null they are noted without a node.
    CSearchOptions* options = nullptr;
    // Each file hit is recorded a second time, as a file the kernel reports
    // twice would be.
    bool fileTwice = false;
    // Hits pile up over several runs, so a test that runs twice has to clear them in between.
    std::vector<sHit> hits;
};

class SearchVolumes : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // An empty or missing DONE file means that the images were not made, and the test stops
        // here instead of failing later on missing volumes.
        ASSERT_FALSE(kvtest::ReadFileBytes(SearchFixture("DONE")).empty()) << "fixture images missing";
        Platform().Reset();
        // The map is plain text, and the fixture folder is passed along as the base for the image
        // files it names. It has to be loaded before the kernel opens, as the kernel finds its
        // disks through it.
        ASSERT_TRUE(DeviceMap::LoadText(kvtest::ReadFileBytes(SearchFixture("search.map")),
                                        kvtest::NativePathU16(SearchFixture("")).c_str()))
            << DeviceMap::LastError();
        kernel = std::make_unique<CIRoot>();
        ASSERT_NE(kernel->Open(&monitor, 0, 0, 0), nullptr);
        monitor.AddListener(&listener);
        root = std::make_unique<CNodeRoot>(u"(LOCAL)", kernel.get());
        root->Populate(true);
    }
    // Undoes SetUp in reverse. The listener leaves the monitor first, then the root goes before
    // the kernel it was given as a bare pointer, and the device map is unloaded once nobody uses
    // its disks.
    void TearDown() override
    {
        monitor.RemoveListener(&listener);
        root.reset();
        kernel.reset();
        Platform().Reset();
        DeviceMap::Unload();
        SettingsTest::TearDown();
    }
    // The drive, scanned for deleted entries and populated.
    CNodeDrive* Scanned(const std::u16string& name)
    {
        // The result is null when the drive is missing or lists nothing, so callers check it
        // before use.
        return commandtest::ScannedDrive(root.get(), name);
    }
    // The path of a node below the drive's root, "/"-separated, as find
    // prints it.
    static std::string NodePath(CNode* node)
    {
        std::string path;
        // Walks up from the node to the drive's root folder, which is left out. Each name is put
        // in front, so "rep.txt" becomes "docs/rep.txt" one step later. Names are taken as they
        // are, and a backslash inside one stays.
        for (CNode* n = node; n && !(dynamic_cast<CNodeFolder*>(n) && static_cast<CNodeFolder*>(n)->IsRoot());
             n = n->GetParent()) {
            const sEntryInfo* info = nullptr;
            if (auto* f = dynamic_cast<CNodeFile*>(n))
                info = &f->GetInfo();
            else if (auto* d = dynamic_cast<CNodeFolder*>(n))
                info = &d->GetInfo();
            // A node that is neither file nor folder ends the walk with "?", which matches no path
            // of find and so fails the comparison.
            if (!info)
                return "?";
            path = U8(info->name) + (path.empty() ? "" : "/" + path);
        }
        return path;
    }
    static uint64_t EntryId(CNode* node)
    {
        if (auto* f = dynamic_cast<CNodeFile*>(node))
            return f->GetId();
        if (auto* d = dynamic_cast<CNodeFolder*>(node))
            return d->GetInfo().id;
        // An impossible id for other nodes and for null, so that a wrong node doesn't pass as a
        // match.
        return ~0ull;
    }
    // A search of the drive for the mask with what `set` changes, each hit
    // looked up and recorded.
    std::unique_ptr<CSearchOptions> SearchDrive(CNodeDrive* drive, const std::u16string& mask,
                                                const std::function<void(CSearchOptions&)>& set = {})
    {
        // Old hits go first, then the listener is pointed at the new options before the run, since
        // hits arrive during the thread procedure. The caller owns the options and must keep them
        // while it looks at the result.
        listener.hits.clear();
        auto options = std::make_unique<CSearchOptions>(&monitor);
        listener.options = options.get();
        options->AddTarget(drive);
        options->maskText = mask;
        // The changes are applied last, so they can override the mask or the defaults. An empty
        // function is skipped, as calling it would throw.
        if (set)
            set(*options);
        EXPECT_EQ(CSearchOptions::SearchThreadProc(options.get()), 0u);
        return options;
    }
    static std::set<std::string> Recorded(CSearchOptions& options, size_t target)
    {
        std::set<std::string> out;
        // The target's index is its place in the order of adding. A set hides two nodes with equal
        // paths, so the tests compare the found count separately.
        for (CNode* n : options.GetSearchContexts()[target]->found.Nodes())
            out.insert(NodePath(n));
        return out;
    }

    HitListener listener;
    std::unique_ptr<CIRoot> kernel;
    std::unique_ptr<CNodeRoot> root;
};

// find's live paths whose last name holds the text (any case), below a prefix.
std::set<std::string> FindLive(const std::string& part, const std::string& below = "")
{
    // Does over find's listing what the search does over the volume. The text has to be given in
    // lower case, because just the name from the line is lowered.
    std::set<std::string> out;
    std::istringstream in(kvtest::ReadFileBytes(SearchFixture("tree.live")));
    std::string line;
    while (std::getline(in, line)) {
        // The name is what follows the last slash, or the whole line for an entry at the top.
        const std::string name = line.substr(line.rfind('/') == std::string::npos ? 0 : line.rfind('/') + 1);
        // The text may stand anywhere in the name. The prefix must match from the line's start,
        // and an empty prefix fits each line.
        if (Lower(name).find(part) != std::string::npos && line.rfind(below, 0) == 0)
            out.insert(line);
    }
    return out;
}

} // namespace

TEST_F(SearchVolumes, HitsAreRecordedAsTheirOwnNodes)
{
    CNodeDrive* drive = Scanned(u"S:");
    ASSERT_NE(drive, nullptr);
    CSearchOptions options(&monitor);
    listener.options = &options;
    options.AddTarget(drive);
    // A null target is passed over without an entry, so one context remains.
    options.AddTarget(nullptr);
    ASSERT_EQ(options.GetSearchContexts().size(), 1u);
    options.maskText = u"*.txt";
    options.existingOnly = true;
    EXPECT_EQ(CSearchOptions::SearchThreadProc(&options), 0u);

    // Every hit has a node of the same kernel entry and name, none is an
    // orphan, and the recorded nodes are what find lists.
    // Two of them share one joined path: docs' rep.txt and the root's
    // "docs\rep.txt".
    std::set<uint64_t> hitIds;
    std::set<CNode*> hitNodes;
    size_t sharedPath = 0;
    for (const auto& h : listener.hits) {
        SCOPED_TRACE(h.path);
        ASSERT_NE(h.node, nullptr);
        EXPECT_EQ(EntryId(h.node), h.id);
        hitIds.insert(h.id);
        hitNodes.insert(h.node);
        // Adds one for each hit with this path. The kernel joins names with "\", so the file in
        // docs and the root file with "\" in its name look the same here.
        sharedPath += h.path == "S:\\docs\\rep.txt";
    }
    EXPECT_EQ(sharedPath, 2u);
    // As many different ids, and then nodes, as hits: the two files with one path were not taken
    // for each other. A lookup by path alone would give both the same node.
    EXPECT_EQ(hitIds.size(), listener.hits.size());
    EXPECT_EQ(hitNodes.size(), listener.hits.size());
    EXPECT_EQ(Recorded(options, 0), FindLive(".txt"));
    EXPECT_EQ(options.GetFoundCount(), FindLive(".txt").size());
    EXPECT_TRUE(visualiser.Has("Finish 'Search has been completed. [Total " + std::to_string(FindLive(".txt").size()) +
                               " items found].\nReview search results and repeat Search with other options if "
                               "necessary.' 'msg_search'"));

    // The root file whose long name holds "\" is its own node at the top,
    // not docs' rep.txt.
    CNode* crafted = nullptr;
    CNode* real = nullptr;
    for (CNode* n : options.GetSearchContexts()[0]->found.Nodes()) {
        // NodePath joins with "/", which keeps the two apart: a backslash can just come from the
        // name itself.
        if (NodePath(n) == "docs\\rep.txt")
            crafted = n;
        if (NodePath(n) == "docs/rep.txt")
            real = n;
    }
    ASSERT_NE(crafted, nullptr);
    ASSERT_NE(real, nullptr);
    EXPECT_NE(crafted, real);
    EXPECT_EQ(crafted->GetParent(), drive->GetRootFolder());

    // Deleted only: the mdel'd names, nothing live.
    listener.hits.clear();
    // The same options run again with the flags swapped. The run has to drop what the first one
    // recorded, or the live files would still be in the set below.
    options.existingOnly = false;
    options.deletedOnly = true;
    EXPECT_EQ(CSearchOptions::SearchThreadProc(&options), 0u);
    std::set<std::string> deleted;
    for (CNode* n : options.GetSearchContexts()[0]->found.Nodes()) {
        auto* file = dynamic_cast<CNodeFile*>(n);
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->IsDeleted()) << NodePath(n);
        deleted.insert(Lower(NodePath(n)));
    }
    // mdel'd on FAT: the short name without its first letter.
    EXPECT_EQ(deleted, (std::set<std::string>{"data/_hree.txt", "docs/sub/_.txt"}));
}

TEST_F(SearchVolumes, TwoTargetsOnOneDriveRecordAHitOnce)
{
    CNodeDrive* drive = Scanned(u"S:");
    ASSERT_NE(drive, nullptr);
    CNodeFolder* docs = nullptr;
    // The qualified call takes CNode's own child list, whatever a derived class may offer under
    // the same name.
    for (CNode* c : drive->GetRootFolder()->CNode::GetChildren().Nodes())
        if (c->GetName() == u"docs")
            docs = dynamic_cast<CNodeFolder*>(c);
    ASSERT_NE(docs, nullptr);
    CSearchOptions options(&monitor);
    listener.options = &options;
    options.AddTarget(drive);
    // docs lies inside the drive that is already a target, so each of its files is hit in both
    // runs.
    options.AddTarget(docs);
    ASSERT_EQ(options.GetSearchContexts().size(), 2u);
    EXPECT_EQ(options.GetSearchContexts()[1]->GetFolderNode(), docs);
    // A mask without wildcards finds names that contain it, so this gives the same files as
    // "*.txt" did.
    options.maskText = u".txt";
    options.existingOnly = true;
    // Every file reported twice: recorded once both while its own target
    // runs and while the second target's run lands it in the first.
    listener.fileTwice = true;
    EXPECT_EQ(CSearchOptions::SearchThreadProc(&options), 0u);
    listener.fileTwice = false;
    // The first target holds the full list and the second stays empty: a hit goes to the first
    // target that covers it, and later reports of the same file add nothing.
    EXPECT_EQ(Recorded(options, 0), FindLive(".txt"));
    EXPECT_TRUE(options.GetSearchContexts()[1]->found.Nodes().empty() ||
                options.GetSearchContexts()[1]->found.GetCount() == 0);
    EXPECT_EQ(options.GetFoundCount(), FindLive(".txt").size());
    // The second target's own hits were all there: docs' part of find.
    size_t inDocs = 0;
    for (const auto& h : listener.hits)
        inDocs += h.path.find("\\docs\\") != std::string::npos;
    // Each file in docs is reported once for the drive and once for docs, hence the factor of two.
    // More is allowed, since the root file named "docs\rep.txt" also contains the text that is
    // counted.
    EXPECT_GE(inDocs, FindLive(".txt", "docs/").size() * 2);

    // Without its drive node a target records nothing: its hits are orphans.
    listener.hits.clear();
    CSearchOptions lone(&monitor);
    listener.options = &lone;
    auto context = std::make_unique<SearchContext>();
    context->name = u"S:";
    // This context gets a real search of the kernel's drive but no drive node, so the file is
    // found and reported while there is no tree to look its node up in.
    context->search = drive->GetDrive()->CreateSearch();
    lone.AddSearchContext(std::move(context));
    lone.maskText = u"readme";
    EXPECT_EQ(CSearchOptions::SearchThreadProc(&lone), 0u);
    ASSERT_EQ(listener.hits.size(), 1u);
    EXPECT_EQ(listener.hits[0].node, nullptr);
    EXPECT_EQ(lone.GetFoundCount(), 0u);
}

TEST_F(SearchVolumes, DefaultDatesFindAFileDatedBefore1970)
{
    // The file holds the reason when the NTFS image could not be made. Its text is then shown as
    // the failure message.
    ASSERT_TRUE(kvtest::ReadFileBytes(SearchFixture("NTFS.SKIPPED")).empty())
        << kvtest::ReadFileBytes(SearchFixture("NTFS.SKIPPED"));
    // ntfsinfo shows the times touch gave.
    EXPECT_NE(kvtest::ReadFileBytes(SearchFixture("old.info")).find("Mar  1 10:00:00 1965"), std::string::npos);
    CNodeDrive* drive = Scanned(u"O:");
    ASSERT_NE(drive, nullptr);
    // With the default open range, none of the three date types may drop the file of 1965, so the
    // lower end must not begin at 1970.
    for (int32_t type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        auto options = SearchDrive(drive, u"*.txt", [&](CSearchOptions& o) { o.dateType = type; });
        EXPECT_EQ(Recorded(*options, 0), (std::set<std::string>{"keep/new.txt", "keep/old.txt"}));
    }
    // A range from 1970 leaves the old file out.
    auto options = SearchDrive(drive, u"*.txt", [](CSearchOptions& o) {
        o.dateType = 2;
        o.dateFrom.Set(1970, 1, 2, 0, 0, 0);
    });
    EXPECT_EQ(Recorded(*options, 0), (std::set<std::string>{"keep/new.txt"}));
}

TEST_F(SearchVolumes, OneDayPickedAtAnyHourFindsTheWholeDay)
{
    CNodeDrive* drive = Scanned(u"S:");
    ASSERT_NE(drive, nullptr);
    // Both pickers on 15 June 2021 at 10:00 (the moment the dialog opened):
    // rep.txt, modified at 23:00 that day, is found; b.txt (00:30 the next
    // day) and plan.TXT (the day before) are not.
    CKDateTime picked;
    picked.Set(2021, 6, 15, 10, 0, 0);
    auto options = SearchDrive(drive, u"*", [&](CSearchOptions& o) {
        o.dateType = 2;
        // The helper has to drop the picked hour and span the whole day. Taken as they are, the
        // pickers would give a range from 10:00 to 10:00, and the file changed at 23:00 would be
        // missed.
        searchdialog::DateRange(searchdialog::eDateChoice::kSpecify, 0, picked, picked, o.dateFrom, o.dateTo);
    });
    EXPECT_EQ(Recorded(*options, 0), (std::set<std::string>{"docs/rep.txt"}));
}

// The folders' paths below the volume's name as the search's texts give
// it (a letter, a name, a found volume's number): shortened below the
// first level.
TEST(FolderTargets, DisplayPathsByDepth)
{
    struct sCase {
        const char16_t* volume;
        int depth;
        const char16_t* text;
    };
    // Depth 0 is the volume itself and has no folder name, depth 1 shows the full path, and from
    // depth 2 on "..." stands for whatever lies between. Depth 7 therefore reads the same as depth
    // 2.
    const sCase cases[] = {{u"C:", 0, u"C:\\"},
                           {u"C:", 1, u"C:\\docs\\"},
                           {u"C:", 2, u"C:\\...\\docs\\"},
                           {u"C:", 7, u"C:\\...\\docs\\"},
                           {u"NEWVOL 0 (Q)", 0, u"NEWVOL 0 (Q)\\"},
                           {u"NEWVOL 0 (Q)", 1, u"NEWVOL 0 (Q)\\docs\\"},
                           {u"DATA on Image DATA", 2, u"DATA on Image DATA\\...\\docs\\"}};
    for (const sCase& c : cases)
        EXPECT_EQ(U8(foldertargets::DisplayPath(c.volume, c.depth ? u"docs" : u"", c.depth)), U8(c.text))
            << U8(c.volume) << " " << c.depth;
}

TEST_F(SearchVolumes, TheFoldersDialogListsScannedDrivesAndFindsATargetByItsNodes)
{
    {
        // The lock is held for this one look at the tree and let go at the end of the block,
        // before the drive is scanned; it is taken again for the rest of the test.
        std::lock_guard<std::recursive_mutex> lock(KernelLock());
        EXPECT_TRUE(foldertargets::SearchableDrives(root.get()).empty()); // nothing scanned yet
    }
    CNodeDrive* drive = Scanned(u"S:");
    ASSERT_NE(drive, nullptr);
    std::lock_guard<std::recursive_mutex> lock(KernelLock());
    EXPECT_EQ(foldertargets::SearchableDrives(root.get()), (std::vector<CNodeDrive*>{drive}));
    CNodeFolder* top = drive->GetRootFolder();
    CNodeFolder* docs = top->FindFolderByPath(u"docs");
    CNodeFolder* sub = top->FindFolderByPath(u"docs\\sub");
    ASSERT_TRUE(docs && sub);
    std::vector<std::string> names;
    for (CNodeFolder* f : foldertargets::SubFolders(docs))
        names.push_back(U8(f->GetName()));
    EXPECT_EQ(names, (std::vector<std::string>{"sub"})); // the files are left out
    EXPECT_TRUE(foldertargets::HasSubFolders(docs));
    // data holds files but no folder, so having children is not enough.
    EXPECT_FALSE(foldertargets::HasSubFolders(top->FindFolderByPath(u"data")));

    // The caller owns the context it gets from a node, hence the unique_ptr.
    std::unique_ptr<SearchContext> whole(drive->GetSearchContext());
    std::unique_ptr<SearchContext> folder(sub->GetSearchContext());
    EXPECT_EQ(foldertargets::TargetChain(*whole), (std::vector<CNodeFolder*>{top}));
    // The chain runs from the drive's root folder down to the target, the way a tree has to be
    // opened to reach it; for the whole drive it is the root folder alone.
    EXPECT_EQ(foldertargets::TargetChain(*folder), (std::vector<CNodeFolder*>{top, docs, sub}));
    // Read again, the tree has new nodes: the old target names none of them.
    drive->Populate(true);
    EXPECT_TRUE(foldertargets::TargetChain(*folder).empty());
    EXPECT_EQ(foldertargets::TargetChain(*whole), (std::vector<CNodeFolder*>{drive->GetRootFolder()}));
    // A context without any node gives an empty chain as well.
    SearchContext empty;
    EXPECT_TRUE(foldertargets::TargetChain(empty).empty());
}
