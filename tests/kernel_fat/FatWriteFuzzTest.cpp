// Writes on damaged FAT volumes: the fixture images, damaged with fixed
// seeds as the read campaign damages them (FatMutation.h), then a fixed
// write script through the path interface. The writes keep to what the
// first FAT calls free (and to deleted or unused folder slots), every
// name that our listing or mtools' listed before the script is listed
// after it, and every file mtools read whole keeps its bytes; a volume
// refused as damaged is not changed at all; nothing crashes or hangs (a
// watchdog as the kernel's events sink). KV_FUZZ_CASES and KV_FUZZ_SEED run more or other cases by hand
// (tests/support/FuzzEnv.h).
#include "FatMutation.h"

#include "kernel/base/ErrorCodes.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "tests/support/FuzzEnv.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>

namespace {

using namespace fattest;

// The FAT entry of cluster in the first copy of an image's bytes.
uint32_t RawFatEntry(const sBase& b, const std::string& bytes, uint32_t cluster)
{
    const uint64_t at = FatOffset(b, 0, cluster);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
    switch (b.g.code) {
    case FsCode::Fat12: return (cluster & 1) ? le::Load16(p) >> 4 : le::Load16(p) & 0xFFF;
    case FsCode::Fat16: return le::Load16(p);
    default: return le::Load32(p) & fat::kEntryMask;
    }
}

// Where a write on the damaged volume changed something the first FAT did
// not call free: its FAT entries, its clusters, or folder slots that were
// neither deleted nor past the end of their folder. (The other FAT copies
// are mirrors of the first.) Empty when everything changed was free.
std::string ChangesOutsideFreeSpace(const sBase& b, const std::string& before, const std::string& after)
{
    const sFatGeometry& g = b.g;
    std::vector<bool> free(g.lastCluster + 1, false);
    for (uint32_t c = 2; c <= g.lastCluster; ++c)
        free[c] = RawFatEntry(b, before, c) == 0;
    std::string out;
    const uint64_t fatStart = g.reservedSectors * 512ull;
    const uint64_t fatBytes = g.sectorsPerFat * 512ull;
    uint64_t lastReported = UINT64_MAX;
    for (uint64_t at = 0; at < before.size() && at < after.size(); ++at) {
        if (before[at] == after[at])
            continue;
        const uint64_t sector = at / 512;
        bool ok = false;
        if (at >= fatStart && at < fatStart + g.fatCount * fatBytes) {
            // A byte of a FAT entry of a free cluster (FAT12 entries share
            // bytes: either one).
            // The other copies are written sector by sector from the
            // first: they may become equal to it.
            const uint64_t within = (at - fatStart) % fatBytes;
            const uint32_t width = fat::FatEntryBits(g.code);
            const uint64_t first = within * 8 / width, last = (within * 8 + 7) / width;
            for (uint64_t c = first; c <= last && !ok; ++c)
                ok = c >= 2 && c <= g.lastCluster && free[c];
            ok = ok || (at >= fatStart + fatBytes && after[at] == after[fatStart + within]);
        } else if (sector >= g.dataStart && (sector - g.dataStart) / g.sectorsPerCluster + 2 <= g.lastCluster &&
                   free[(sector - g.dataStart) / g.sectorsPerCluster + 2]) {
            ok = true;
        } else if (sector >= g.rootStart) {
            // A deleted folder slot, or one at or after an end-of-folder
            // slot in its sector or the sector before.
            ok = static_cast<uint8_t>(before[at / 32 * 32]) == fat::kSlotDeleted;
            for (uint64_t slot = (sector > 0 ? sector - 1 : 0) * 512; slot <= at / 32 * 32 && !ok; slot += 32)
                ok = before[slot] == 0;
        }
        if (!ok && sector != lastReported) {
            out += " sector " + std::to_string(sector);
            lastReported = sector;
        }
    }
    if (after.size() != before.size())
        out += " size";
    return out;
}

TEST(FatWriteFuzz, WritesOnDamagedVolumesKeepToFreeSpace)
{
    const uint32_t cases = kvtest::FuzzCases(150) / 5;
    const uint32_t seed = kvtest::FuzzSeed(0xFA7F023u);
    std::vector<sBase> bases;
    bases.push_back(LoadBase("fat12.img", FsCode::Fat12));
    bases.push_back(LoadBase("dag.img", FsCode::Fat12));
    bases.push_back(LoadBase("root100.img", FsCode::Fat12));
    const std::string image = kvtest::ScratchDir("fat-fuzz-write") + "/write.img";
    const CKDateTime when;
    std::mt19937 rng(seed);
    // Cases with a file written, and cases, of each base.
    std::vector<uint32_t> written(bases.size(), 0), tried(bases.size(), 0);
    for (uint32_t i = 0; i < cases; ++i) {
        const sBase& b = bases[i % bases.size()];
        ++tried[i % bases.size()];
        Corruptor c(b, rng);
        c.Damage(3, false);
        const std::string before = Patched(b.bytes, c.patches);
        ASSERT_TRUE(WriteImage(image, before));
        {
            MountedFat m(image, b.code);
            CKDriveFAT* d = m.Drive();
            if (d == nullptr)
                continue;
            FuzzWatchdog dog(d->GetEntryBudget() + 16, 4 * d->GetEntryBudget() + 100000);
            kvtest::ScopedKernelEvents scoped(&dog);
            d->BeginWrite();
            const std::string data(9000, 'w');
            bool wrote = false;
            for (const char16_t* path : {u"X:\\NEW FILE.BIN", u"X:\\Dir1\\Sub2\\a new one.txt", u"X:\\L01\\L02\\N.TXT"}) {
                if (d->CreateFile(CKString(path), 0, 0x20, when, when, when) != 0)
                    continue;
                KDriveFileHandle h = nullptr;
                if (d->OpenFile(CKString(path), h) != 0)
                    continue;
                wrote = d->WriteFile(h, static_cast<uint32_t>(data.size()), data.data()) == 0 || wrote;
                d->CloseFile(h);
            }
            written[i % bases.size()] += wrote ? 1 : 0;
            d->CreateFile(CKString(u"X:\\New Folder"), 0, 0x10, when, when, when);
            d->EndWrite();
        }
        const std::string outside = ChangesOutsideFreeSpace(b, before, Bytes(image));
        ASSERT_TRUE(outside.empty()) << "case " << i << " (seed " << seed << ") " << b.name << ":" << c.what
                                     << " -> changed:" << outside;
    }
    for (size_t k = 0; k < bases.size(); ++k)
        std::printf("%s: %u of %u cases written\n", bases[k].name.c_str(), written[k], tried[k]);
    // Most damage leaves room to write. (The folders of dag.img share
    // clusters, and the root of root100.img ends inside a sector: both are
    // refused as they are.)
    EXPECT_GT(written[0], tried[0] / 2);
}

// Every path our listing shows (live entries), read under a watchdog; false
// when the watchdog cut the walk short.
bool OurNames(const std::string& image, uint8_t code, std::set<std::string>& names)
{
    names.clear();
    MountedFat m(image, code);
    CKDriveFAT* d = m.Drive();
    if (d == nullptr)
        return false;
    FuzzWatchdog dog(d->GetEntryBudget() + 16, 4 * d->GetEntryBudget() + 100000);
    kvtest::ScopedKernelEvents scoped(&dog);
    for (const auto& [path, listed] : Tree(d, false))
        names.insert(path);
    return !dog.tripped;
}

// Every path mdir lists; false when it fails or takes too long.
bool MtoolsNames(const std::string& image, std::set<std::string>& names)
{
    names.clear();
    std::string out;
    // mdir itself may crash on a damaged volume: that is said on no output.
    if (kvtest::RunTool("(MTOOLS_SKIP_CHECK=1 timeout 20 mdir -/ -a -i " + Quote(image) + " ::; exit $?) 2>/dev/null",
                        &out) != 0)
        return false;
    for (const auto& [path, listed] : MdirListing(out))
        names.insert(path);
    return true;
}

std::string Missing(const std::set<std::string>& before, const std::set<std::string>& after)
{
    std::string out;
    for (const std::string& name : before)
        if (after.count(name) == 0)
            out += " \"" + name + "\"";
    return out;
}

struct sScriptRun {
    uint32_t accepted = 0; // calls that answered 0
    bool damaged = false;  // refused as a damaged volume
};

// The fixture's file the script deletes (its clusters go to the files the
// script writes next), and files whose chains damage bends it into or
// frees a cluster of.
const char* const kDeleted = "Fragmented.bin";
const char* const kVictims[] = {"Dir1/big.bin", "C.BIN", "A.BIN", "Dir1/Sub2/Deep3/deep.bin", "readme.txt", "Many"};

// The write script: a fixture's file deleted, new files, a folder with a
// file, files added to the fixture's folders, a delete, a shrink and the
// label.
sScriptRun WriteScript(CKDriveFAT* d)
{
    const CKDateTime when = When();
    sScriptRun run;
    auto count = [&](uint16_t error) {
        run.accepted += error == 0 ? 1 : 0;
        run.damaged = run.damaged || error == kDiskCorrupt;
    };
    d->BeginWrite();
    count(d->DeleteFile(CKString(u"X:\\Fragmented.bin"), false));
    count(WriteNew(d, CKString(u"X:\\NEW FILE.BIN"), std::string(9000, 'n'), when));
    count(d->CreateFile(CKString(u"X:\\New Folder"), 0, 0x10, when, when, when));
    count(WriteNew(d, CKString(u"X:\\New Folder\\inner file.txt"), std::string(3000, 'i'), when));
    count(WriteNew(d, CKString(u"X:\\Dir1\\added by the script.txt"), std::string(20000, 'a'), when));
    count(WriteNew(d, CKString(u"X:\\Many\\another entry with a long name.txt"), "m", when));
    count(d->DeleteFile(CKString(u"X:\\New Folder\\inner file.txt"), false));
    KDriveFileHandle h = nullptr;
    if (d->OpenFile(CKString(u"X:\\NEW FILE.BIN"), h) == 0) {
        count(d->SetFileSize(h, 100));
        d->CloseFile(h);
    }
    count(d->SetLabel(CKString(u"SCRIPTED")) ? 0 : 1);
    d->EndWrite();
    return run;
}

// Damaged volumes, the damage of the read campaign and, by the case
// number, a cross-link from the file the script deletes into another file
// or folder, or a cluster of a live chain made free (both FATs or the
// first only): a script refused as a damaged volume writes nothing; one
// accepted keeps every name our listing and mdir showed, and every file
// mtools read whole keeps its bytes, but the one deleted.
TEST(FatWriteFuzz, WritesOnDamagedVolumesKeepEveryName)
{
    const uint32_t cases = kvtest::FuzzCases(150) / 12;
    const uint32_t seed = kvtest::FuzzSeed(0xFA7F024u);
    std::vector<sBase> bases;
    bases.push_back(LoadBase("fat12.img", FsCode::Fat12));
    bases.push_back(LoadBase("fat16.img", FsCode::Fat16));
    bases.push_back(LoadBase("fat32.img", FsCode::Fat32));
    // The chains the case-numbered damage bends and frees, as mshowfat
    // reads them on the clean fixtures.
    std::vector<std::vector<uint32_t>> deletedChain;
    std::vector<std::vector<std::vector<uint32_t>>> victimChains;
    for (const sBase& b : bases) {
        deletedChain.push_back(ChainOf(Fixture(b.name), kDeleted));
        victimChains.emplace_back();
        for (const char* victim : kVictims)
            victimChains.back().push_back(ChainOf(Fixture(b.name), victim));
    }
    const std::string image = kvtest::ScratchDir("fat-fuzz-names") + "/names.img";
    std::mt19937 rng(seed);
    uint32_t written = 0, refused = 0, compared = 0, mtoolsCompared = 0, filesCompared = 0, chainCases = 0,
             chainRefused = 0;
    for (uint32_t i = 0; i < cases; ++i) {
        const size_t base = i % bases.size();
        const sBase& b = bases[base];
        Corruptor c(b, rng);
        c.Damage(3, true);
        if (i % 8 == 5)
            c.ZeroTable(i / 8 % 2, false);
        const bool chainDamage = i % 4 == 1 || i % 4 == 3;
        if (chainDamage) {
            std::mt19937 own(seed + i);
            const std::vector<uint32_t>& victim = victimChains[base][own() % victimChains[base].size()];
            if (i % 4 == 1)
                c.ChainEntry(deletedChain[base], &victim, own);
            else
                c.ChainEntry(victim, nullptr, own);
        }
        const std::string before = Patched(b.bytes, c.patches);
        ASSERT_TRUE(WriteImage(image, before));

        std::set<std::string> ours, theirs;
        const bool oursListed = OurNames(image, b.code, ours);
        const bool theirsListed = MtoolsNames(image, theirs);
        const std::map<std::string, std::string> files = MtoolsFiles(image);
        sScriptRun run;
        {
            MountedFat m(image, b.code);
            CKDriveFAT* d = m.Drive();
            if (d == nullptr)
                continue;
            FuzzWatchdog dog(d->GetEntryBudget() + 16, 4 * d->GetEntryBudget() + 100000);
            kvtest::ScopedKernelEvents scoped(&dog);
            run = WriteScript(d);
        }
        chainCases += chainDamage ? 1 : 0;
        if (run.damaged) {
            ++refused;
            chainRefused += chainDamage ? 1 : 0;
            EXPECT_EQ(run.accepted, 0u) << "case " << i << " " << b.name << ":" << c.what;
            ASSERT_TRUE(Bytes(image) == before) << "case " << i << " (seed " << seed << ") " << b.name << ":"
                                                << c.what << " -> refused, yet changed";
            continue;
        }
        if (run.accepted == 0)
            continue;
        ++written;
        std::set<std::string> oursAfter, theirsAfter;
        ours.erase(kDeleted);
        if (oursListed && OurNames(image, b.code, oursAfter)) {
            ++compared;
            ASSERT_EQ(Missing(ours, oursAfter), "")
                << "case " << i << " (seed " << seed << ") " << b.name << ":" << c.what << " -> our listing lost";
        }
        if (theirsListed) {
            ++mtoolsCompared;
            MtoolsNames(image, theirsAfter);
            theirs.erase(kDeleted);
            ASSERT_EQ(Missing(theirs, theirsAfter), "")
                << "case " << i << " (seed " << seed << ") " << b.name << ":" << c.what << " -> mdir lost";
        }
        filesCompared += static_cast<uint32_t>(files.size());
        // The deleted file may be gone or, where its entry was damaged,
        // still there: only the others are judged.
        std::map<std::string, std::string> filesAfter = MtoolsFiles(image);
        filesAfter.erase(kDeleted);
        ASSERT_EQ(ChangedFiles(files, filesAfter, kDeleted), "") << "case " << i << " (seed " << seed << ") " << b.name << ":" << c.what
                               << " -> bytes changed";
    }
    std::printf("%u cases: %u written, %u refused (%u of %u with a damaged chain); listings compared: ours %u, mdir "
                "%u; %u files compared\n",
                cases, written, refused, chainRefused, chainCases, compared, mtoolsCompared, filesCompared);
    // Most damage of the read campaign leaves the volume writable, and both
    // listings readable.
    EXPECT_GT(written, (cases - chainCases) / 2);
    EXPECT_GT(mtoolsCompared, written / 2);
    EXPECT_GT(filesCompared, written);
}

} // namespace
