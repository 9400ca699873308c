// The ISO 9660 volume's saved state: a saved table loads back as it was,
// and a state that does not fit the volume (roots or extents outside it,
// broken links, a short or damaged file) is refused and changes nothing.
// The mutation campaign damages saved states at random (KV_FUZZ_CASES,
// KV_FUZZ_SEED).
#include "OpticalTestSupport.h"

#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/iso/CKEntryCDFS.h"
#include "tests/support/FuzzEnv.h"

#include <random>

using namespace optest;

namespace {

// A saved state has 139 bytes before its 32-bit entry count. The boot sector values start at
// offset 1, so the tests below find the first root at 1 + 112 and the second at 1 + 120.
constexpr size_t kBaseRecord = 1 + 136 + 1 + 1;

// The disc is declared before the volume because members are built in that order and destroyed in
// reverse: the volume takes the disc's address and must not outlive it.
struct Mounted {
    explicit Mounted(const std::string& image) : disc(Bytes(Fixture(image)), 2048, kKindCdrom), volume(&disc, FsCode::Cdfs)
    {
    }
    CKDrive* Drive() { return volume.Drive(); }
    MemoryDisc disc;
    WholeVolume volume;
};

} // namespace

TEST(IsoState, SavedTableLoadsBack)
{
    Mounted a("xo.iso");
    // The tree is walked before the save, so the state is taken after every folder has been asked
    // for its children.
    const auto tree = Tree(a.Drive());
    ASSERT_GT(tree.size(), 100u);
    const std::string saved = SaveStateBytes(a.Drive(), "iso");
    const std::string dump = TableDump(a.Drive());

    Mounted b("xo.iso");
    // Mode 2 is mounted first. TableDump prints the mount mode and the roots, so equal dumps below
    // also show that the load brought those back and not just the entries.
    ASSERT_TRUE(b.Drive()->Mount(2));
    EXPECT_TRUE(LoadStateBytes(b.Drive(), "iso", saved));
    EXPECT_EQ(TableDump(b.Drive()), dump);
    EXPECT_EQ(Differences(Tree(b.Drive()), tree, true), "");
    // The dump compares only numbers and names; reading the file through both entries shows that
    // the loaded extent leads to the same data.
    EXPECT_EQ(ReadAll(Tree(b.Drive()).at("large.bin").entry), ReadAll(tree.at("large.bin").entry));
}

TEST(IsoState, StatesThatDoNotFitAreRefusedAndChangeNothing)
{
    Mounted a("xo.iso");
    Tree(a.Drive());
    // Sectors run from 0 to total - 1, so total itself is the smallest start that lies outside the
    // volume.
    const uint64_t total = static_cast<uint64_t>(a.Drive()->GetBootSectorInfo().totalSectors);
    const std::string good = SaveStateBytes(a.Drive(), "iso-good");
    CKEntryCDFS* large = nullptr;
    for (uint32_t i = 0; i < a.Drive()->GetEntryCount(); ++i) {
        CKEntry* e = *a.Drive()->GetEntryTable().GetAt(i);
        if (kvtest::Utf8(e->GetName()) == "large.bin")
            large = static_cast<CKEntryCDFS*>(e);
    }
    ASSERT_NE(large, nullptr);

    // States saved from a volume changed in memory the way a damaged file would say.
    auto savedWith = [&](const std::function<void()>& change, const std::function<void()>& undo) {
        // The initialisers of cases run in order on the same volume, so undo must put the entry
        // back before the next state is saved; otherwise a state would carry more than one kind of
        // damage.
        change();
        const std::string s = SaveStateBytes(a.Drive(), "iso-bad");
        undo();
        return s;
    };
    const uint64_t start = large->startLocation;
    const uint32_t blocks = large->GetExtentBlocks();
    std::string root = good;
    le::Store64(reinterpret_cast<uint8_t*>(&root[1 + 112]), total); // first root past the end
    std::string mirror = good;
    le::Store64(reinterpret_cast<uint8_t*>(&mirror[1 + 120]), total + 5);
    std::string count = good;
    le::Store32(reinterpret_cast<uint8_t*>(&count[kBaseRecord]), 0x7FFFFFFF);
    // Each limit is passed by as little as possible where that can be done: 147 blocks, enough for
    // 300000 bytes, hold 301056, so the size tried is 301057.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"extent starts past the end", savedWith([&] { large->startLocation = total; }, [&] { large->startLocation = start; })},
        {"extent runs past the end",
         savedWith([&] { large->SetExtentBlocks(static_cast<uint32_t>(total)); }, [&] { large->SetExtentBlocks(blocks); })},
        {"size beyond its extent", savedWith([&] { large->size = blocks * 2048ull + 1; }, [&] { large->size = 300000; })},
        {"root past the end", root},
        {"second root past the end", mirror},
        {"count beyond the file", count},
        {"short", good.substr(0, good.size() - 3)},
        {"base record only", good.substr(0, kBaseRecord)},
        {"empty", std::string()},
    };
    Mounted b("xo.iso");
    CKEntry* top = b.Drive()->GetEntry(0);
    // The root's children are counted before the dump is taken, so that a refused load which
    // emptied or replaced the table would show as a difference.
    top->GetChildCount(true, true);
    const std::string before = TableDump(b.Drive());
    for (const auto& c : cases) {
        EXPECT_FALSE(LoadStateBytes(b.Drive(), "iso-case", c.bytes)) << c.what;
        EXPECT_EQ(TableDump(b.Drive()), before) << c.what;
    }
    // The volume still works as it was.
    EXPECT_GT(Tree(b.Drive()).size(), 100u);
    // The undamaged state is still taken by the same drive, so the refusals above came from the
    // damage.
    EXPECT_TRUE(LoadStateBytes(b.Drive(), "iso-case", good));
}

TEST(IsoState, DamagedStatesNeverHurt)
{
    Mounted a("jr.iso");
    Tree(a.Drive());
    const std::string good = SaveStateBytes(a.Drive(), "iso-fuzz");
    Mounted b("jr.iso");
    b.Drive()->GetEntry(0)->GetChildCount(true, true);
    const std::string before = TableDump(b.Drive());
    std::mt19937 rng(kvtest::FuzzSeed(3101));
    const uint32_t cases = kvtest::FuzzCases(60);
    uint32_t loaded = 0;
    for (uint32_t i = 0; i < cases; ++i) {
        std::string s = good;
        // One to four edits are made, each of which sets a byte, flips one bit or cuts the state
        // short.
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < edits; ++k) {
            const size_t at = rng() % s.size();
            switch (rng() % 3) {
            case 0: s[at] = static_cast<char>(rng()); break;
            case 1: s[at] = static_cast<char>(s[at] ^ (1 << (rng() % 8))); break;
            default: s.resize(at); break;
            }
            // A cut at byte 0 leaves nothing, and the next round would compute rng() % 0.
            if (s.empty())
                break;
        }
        const bool ok = LoadStateBytes(b.Drive(), "iso-fuzz-case", s);
        if (ok) {
            ++loaded;
            Tree(b.Drive()); // every walk of what was taken ends
            // An accepted state may have changed the table. Loading a good one, mounting mode 1
            // and counting the root's children puts b back to where it stood when before was
            // taken, which the next refused case is compared with.
            ASSERT_TRUE(LoadStateBytes(b.Drive(), "iso-fuzz-case", SaveStateBytes(a.Drive(), "iso-fuzz")));
            b.Drive()->Mount(1);
            b.Drive()->GetEntry(0)->GetChildCount(true, true);
        } else {
            ASSERT_EQ(TableDump(b.Drive()), before) << "case " << i;
        }
    }
    EXPECT_EQ(b.disc.writes, 0u);
    (void)loaded;
}
