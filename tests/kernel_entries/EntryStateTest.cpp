// Saving and loading the entry table of a volume, and refusing damaged or
// crafted saved states.
#include "tests/kernel_entries/TestVolume.h"

#include "kernel/volumes/CKFile.h"
#include "kernel/base/LittleEndian.h"
#include "tests/kernel_os/OsTestSupport.h"

#include <functional>
#include <gtest/gtest.h>

using namespace entrytest;

namespace {

CKEntry* MakeEntry(CKDrive* drive) { return new TestEntry(static_cast<TestVolume*>(drive), nullptr, kNoNode); }

// Every entry of the table with everything a saved state keeps.
std::vector<std::string> Dump(TestVolume& v)
{
    std::vector<std::string> lines;
    for (uint32_t i = 0; i < v.GetEntryCount(); ++i) {
        CKEntry* e = *v.GetEntryTable().GetAt(i);
        lines.push_back(Utf8(e->GetPath()) + "|" + Utf8(e->GetShortName()) + "|" + std::to_string(e->flags) + "|" +
                        std::to_string(e->size) + "|" + std::to_string(e->startLocation) + "|" +
                        Utf8(e->created.ToText()) + Utf8(e->accessed.ToText()) + Utf8(e->modified.ToText()) + "|" +
                        std::to_string(e->GetOwnIndex()) + "|" + std::to_string(e->IsExpanded()) + "|" +
                        std::to_string(e->GetChildRunCount()) + "|" + std::to_string(e->GetFolderRunCount()) + "|" +
                        std::to_string(e->GetParent() ? e->GetParent()->GetOwnIndex() : -1) + "|" +
                        std::to_string(static_cast<TestEntry*>(e)->node));
    }
    return lines;
}

void Build(TestVolume& v)
{
    const uint32_t docs = v.AddFolder(0, u"Docs");
    v.AddFolder(0, u"Empty");
    const uint32_t deep = v.AddFolder(docs, u"D\u0416eep");
    v.AddFile(deep, u"x.bin", "xyz");
    v.AddFile(docs, u"r\u00E9sum\u00E9.txt", "cv", true);
    v.AddFile(0, u"top.txt", "top");
    v.AddFolder(0, u"Later");
    v.Start();
    // Expand some of it: Docs and its subfolder, Empty (expanded and empty);
    // Later stays unexpanded.
    v.Find(u"Docs\\D\u0416eep\\x.bin")->SetShortName(u"X.BIN");
    v.Find(u"Empty")->GetChildCount(true, true);
}

std::string Save(TestVolume& v, const ostest::Scratch& s, const std::string& name)
{
    CKFile f;
    EXPECT_EQ(f.Create(s.Path(name)), 0);
    EXPECT_TRUE(CKEntry::SaveTable(&v, f));
    EXPECT_EQ(f.Close(), 0);
    return kvtest::ReadFileBytes(s.Linux(name));
}

bool Load(TestVolume& w, const ostest::Scratch& s, const std::string& name)
{
    CKFile f;
    EXPECT_EQ(f.Open(s.Path(name), true), 0);
    return CKEntry::LoadTable(&w, f, MakeEntry);
}

// Offsets of each record's link fields (flags, own index, child count,
// folder count, parent, first child) in a saved table of TestEntry records;
// starts receives where each record begins.
std::vector<size_t> TailOffsets(const std::string& bytes, std::vector<size_t>& starts)
{
    std::vector<size_t> tails;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint32_t n = le::Load32(b);
    size_t at = 4;
    for (uint32_t i = 0; i < n; ++i) {
        starts.push_back(at);
        at += 40;
        at += 2 + 2 * le::Load16(b + at);
        at += 2 + 2 * le::Load16(b + at);
        tails.push_back(at);
        at += 24 + 4;
    }
    EXPECT_EQ(at, bytes.size());
    return tails;
}

void Put32(std::string& bytes, size_t at, int32_t value) { le::Store32(&bytes[at], static_cast<uint32_t>(value)); }

} // namespace

TEST(EntryState, SavedAndReloadedTableIsTheSameTree)
{
    ostest::Scratch s("entry-state");
    TestVolume v;
    Build(v);
    const std::vector<std::string> before = Dump(v);
    ASSERT_EQ(before.size(), 8u);
    Save(v, s, "state.bin");

    TestVolume w;
    ASSERT_TRUE(Load(w, s, "state.bin"));
    // The other volume has its own name; compare the trees below the names.
    std::vector<std::string> after = Dump(w), expected = before;
    for (std::string& line : expected)
        line = line.substr(Utf8(v.GetName()).size());
    for (std::string& line : after)
        line = line.substr(Utf8(w.GetName()).size());
    EXPECT_EQ(after, expected);
    // The reloaded table works like the original: expanding what was not
    // expanded, saving again gives the same bytes as saving the original.
    w.nodes = v.nodes;
    EXPECT_EQ(w.Find(u"Later")->GetChildCount(true, true), 0u);
    EXPECT_EQ(w.Find(u"Empty")->GetChildCount(true, true), 0u);
    v.Find(u"Later")->GetChildCount(true, true);
    EXPECT_EQ(Save(w, s, "again.bin"), Save(v, s, "state2.bin"));
}

TEST(EntryState, ReloadedTableStillListsASharedPlaceOnce)
{
    ostest::Scratch s("entry-state-shared");
    TestVolume v;
    v.AddFile(v.AddFolder(0, u"a"), u"in a.txt", "a");
    v.AddLink(0, 1, u"b");
    v.Start();
    EXPECT_EQ(v.Root()->GetTotalItemCount(), 3u);
    Save(v, s, "state.bin");
    TestVolume w;
    ASSERT_TRUE(Load(w, s, "state.bin"));
    w.nodes = v.nodes;
    // a was saved listed: b, naming a's place, still shows nothing.
    EXPECT_EQ(w.Find(u"a")->GetChildCount(false, true), 1u);
    EXPECT_EQ(w.Find(u"b")->GetChildCount(false, true), 0u);
}

TEST(EntryState, DamagedOrCraftedStatesAreRefused)
{
    ostest::Scratch s("entry-state-bad");
    TestVolume v;
    Build(v);
    const std::string good = Save(v, s, "good.bin");
    std::vector<size_t> start;
    const std::vector<size_t> tail = TailOffsets(good, start);
    ASSERT_EQ(tail.size(), 8u);
    // Record 0 is the root, 1-4 its children (Docs, Empty, Later, top.txt),
    // 5-6 those of Docs, 7 that of D-eep.
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    } cases[] = {
        {"parent index past the table", [&](std::string& b) { Put32(b, tail[2] + 16, 99); }},
        {"parent index below -1", [&](std::string& b) { Put32(b, tail[2] + 16, -7); }},
        {"first child past the table", [&](std::string& b) { Put32(b, tail[0] + 20, 50); }},
        {"children run longer than the table", [&](std::string& b) { Put32(b, tail[0] + 8, 1000); }},
        {"more folders than children", [&](std::string& b) { Put32(b, tail[0] + 12, 9); }},
        {"own index out of place", [&](std::string& b) { Put32(b, tail[1] + 4, 5); }},
        {"entry its own parent", [&](std::string& b) { Put32(b, tail[3] + 16, 3); }},
        {"run that claims another folder's children",
         [&](std::string& b) { Put32(b, tail[4] + 20, 1), Put32(b, tail[4] + 8, 2); }},
        {"entry naming a folder not listed as its parent",
         [&](std::string& b) { Put32(b, tail[0] + 8, 3), Put32(b, tail[4] + 16, 3); }},
        {"entry after the end of its parent's run", [&](std::string& b) { Put32(b, tail[0] + 8, 3); }},
        {"folder counted among the files", [&](std::string& b) { Put32(b, tail[0] + 12, 2); }},
        {"file with children",
         [&](std::string& b) { Put32(b, tail[5], static_cast<int32_t>(le::Load32(&b[tail[5]]) & ~0x10u)); }},
        {"entry count beyond the file", [&](std::string& b) { Put32(b, 0, 0x7FFFFFFF); }},
        {"no entries", [&](std::string& b) { b = std::string(4, '\0'); }},
        {"name longer than the file", [&](std::string& b) { le::Store16(&b[start[7] + 40], 0xFFFF); }},
        {"truncated", [&](std::string& b) { b.resize(b.size() - 10); }},
    };
    {
        // The same bytes undamaged load (the cases below fail for their damage).
        TestVolume w;
        w.Start();
        EXPECT_TRUE(Load(w, s, "good.bin"));
    }
    for (const Case& c : cases) {
        std::string bytes = good;
        c.damage(bytes);
        {
            CKFile f;
            ASSERT_EQ(f.Create(s.Path("bad.bin")), 0);
            ASSERT_EQ(f.Write(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
            f.Close();
        }
        TestVolume w;
        w.Start();
        EXPECT_FALSE(Load(w, s, "bad.bin")) << c.what;
        EXPECT_EQ(w.GetEntryCount(), 0u) << c.what;
        EXPECT_EQ(ostest::Tool("rm " + ostest::Quote(s.Linux("bad.bin"))), "");
    }
}
