// Damaged and crafted FAT volumes: the fixture images, each case corrupted
// in a few places as a failing disk or a hostile image would be (boot-sector
// fields, FAT entries that loop, cross, end early or point out of range,
// folder slots with random bytes, broken long names, start clusters at the
// root, an ancestor, the FAT or beyond the volume, sizes of 4 GiB - 1,
// zeroed sectors, a whole FAT copy zeroed, a disk whose end cannot be
// read), then every read path: mount, the recursive listing and a
// one-child-at-a-time walk, every file and folder read through its handle,
// the drive scan with its lost-folder search, GetSameLocationPath and a
// recovery of the root into a scratch folder. Nothing may crash, hang, read
// out of bounds, write to the disk, place a run outside the data area or a
// recovered name outside the target.
//
// A watchdog, as the kernel's events sink, cancels any walk that reads more
// folders or polls more often than the volume allows, and fails the case.
// KV_FUZZ_CASES and KV_FUZZ_SEED run more or other cases by hand,
// KV_FAT_FUZZ_ONLY=N only the Nth, KV_FAT_FUZZ_TIMES=1 prints each case.
#include "FatMutation.h"

#include "kernel/base/CKProgress.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/fat/CKEntryFAT.h"
#include "kernel/fs/fat/CKFatTable.h"
#include "kernel/fs/fat/CKHandleFAT.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/FuzzEnv.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sstream>

namespace {

using namespace fattest;

// ---- the read paths -------------------------------------------------------------

struct sCaseState {
    CKDriveFAT* d = nullptr;
    uint64_t firstData = 0; // sectors of the data area
    uint64_t endData = 0;
    uint64_t hugeFiles = 0; // files larger than the volume
    bool cut = false;       // reads past the image's end fail (with 38, as the end of a file does)
    std::string failure;
};

// Each run of a handle lies in the data area (or, for FAT12/16's root,
// in the root area).
void CheckRuns(sCaseState& c, CKEntry* e, CKHandle* h)
{
    const sFatRuns& runs = static_cast<CKHandleFAT*>(h)->Runs();
    const sFatGeometry& g = c.d->Geometry();
    for (size_t i = 0; i < runs.firstSector.size(); ++i) {
        const uint64_t first = runs.firstSector[i], end = first + runs.sectorCount[i];
        const bool fixedRoot = e->GetOwnIndex() == 0 && g.code != FsCode::Fat32;
        const bool ok = fixedRoot ? first == g.rootStart && end == g.dataStart
                                  : first >= c.firstData && end <= c.endData && end > first;
        if (!ok)
            c.failure += " run " + std::to_string(first) + "+" + std::to_string(runs.sectorCount[i]) + " of " +
                         kvtest::Utf8(e->GetPath());
    }
}

// Reads an entry's data through its handle in chunks (at most the first
// 8 MiB and the last chunk of a file larger than that).
void ReadEntry(sCaseState& c, CKEntry* e)
{
    std::unique_ptr<CKHandle> h(e->OpenHandle(0));
    if (!h) {
        c.failure += " no handle for " + kvtest::Utf8(e->GetPath());
        return;
    }
    CheckRuns(c, e, h.get());
    std::vector<uint8_t> buffer(65536);
    const uint64_t length = h->GetLength();
    if (!e->IsFolder() && length > c.d->GetTotalSectors() * 512)
        ++c.hugeFiles;
    for (uint64_t at = 0; at < length;) {
        const uint32_t n = static_cast<uint32_t>(length - at < buffer.size() ? length - at : buffer.size());
        const uint16_t error = h->Read(at, n, buffer.data());
        if (error == 38 && !c.cut)
            c.failure += " read within the length refused: " + kvtest::Utf8(e->GetPath());
        at += n;
        if (at >= (8u << 20) && length - at > buffer.size())
            at = length - buffer.size();
    }
    // Reads past the end are refused.
    uint8_t one = 0;
    if (h->Read(length, 1, &one) != 38)
        c.failure += " read past the end of " + kvtest::Utf8(e->GetPath());
    tVECTOR<uint64_t> firsts, counts;
    e->GetExtents(0, firsts, counts);
}

// Every entry of the table read through its handle.
void ReadAllEntries(sCaseState& c)
{
    tVECTOR<CKEntry*>& table = c.d->GetEntryTable();
    for (uint32_t i = 0; i < table.GetCount(); ++i) {
        CKEntry* e = *table.GetAt(i);
        e->GetPath();
        if (!static_cast<CKEntryFAT*>(e)->IsLostItemsFolder())
            ReadEntry(c, e);
    }
}

void Walks(sCaseState& c, FuzzWatchdog& dog)
{
    CKEntry* root = c.d->GetEntry(0);
    bool stop = false;
    uint32_t entries = 0;
    uint64_t total = 0, existing = 0, allocated = 0;
    bool hasExisting = false, hasDeleted = false;
    root->ExpandChildren(&stop, true, &entries, &total, &existing, &allocated, &hasExisting, &hasDeleted);
    if (stop && !dog.tripped)
        c.failure += " recursive listing stopped";
    uint32_t count = 0;
    const uint64_t budget = c.d->GetEntryBudget();
    const uint32_t cap = budget < UINT32_MAX ? static_cast<uint32_t>(budget) : UINT32_MAX - 1;
    CountByChildAccess(root, cap, count);
    if (count > cap)
        c.failure += " child walk passed the entry budget";
}

struct sOutcome {
    bool mounted = false;
    uint64_t entries = 0;
    std::string failure;
};

sOutcome RunCase(const sBase& b, const std::string& image, uint64_t diskBytes, const std::string& target)
{
    sOutcome out;
    MountedFat m(image, b.code, "readonly", diskBytes);
    CKDriveFAT* d = m.Drive();
    if (d == nullptr)
        return out;
    out.mounted = true;
    sCaseState c;
    c.d = d;
    c.cut = diskBytes != 0;
    const sFatGeometry& g = d->Geometry();
    c.firstData = g.dataStart;
    c.endData = g.dataStart + (g.lastCluster >= 2 ? static_cast<uint64_t>(g.lastCluster - 1) * g.sectorsPerCluster : 0);
    // Listing reads each folder once at most; a walk that needs more (or
    // polls without end) is cancelled and fails.
    const uint64_t budget = d->GetEntryBudget();
    FuzzWatchdog dog(budget + 16, 4 * budget + 100000);
    kvtest::ScopedKernelEvents scoped(&dog);

    Walks(c, dog);
    ReadAllEntries(c);

    // The drive scan lists deleted entries and searches free clusters.
    const uint8_t scan = d->Scan(2);
    if (scan > 3 || ((scan & 1) != 0 && !dog.tripped))
        c.failure += " scan result " + std::to_string(scan);
    Walks(c, dog);
    ReadAllEntries(c);
    out.entries = d->GetEntryCount();

    // The same location of the first entries (each call walks the whole
    // tree and the whole table).
    tVECTOR<CKEntry*>& table = d->GetEntryTable();
    for (uint32_t i = 0; i < table.GetCount() && i < 64; ++i)
        (*table.GetAt(i))->GetSameLocationPath();

    // The recovery of everything; files larger than the volume could copy
    // gigabytes of zeros, so the copy gets a bound of its own there.
    CKEntry* root = d->GetEntry(0);
    const uint64_t total = root->GetTotalSize(true);
    const uint64_t limit = 64ull << 20;
    // The copy lists each folder's subtree before it copies it: polls grow
    // with entries times depth.
    uint64_t depth = 0;
    for (uint32_t i = 0; i < table.GetCount(); ++i) {
        uint64_t k = 0;
        for (const CKEntry* up = *table.GetAt(i); up != nullptr && k <= kMaxFolderDepth; up = up->GetParent())
            ++k;
        depth = k > depth ? k : depth;
    }
    dog.SetPollBudget((total < limit ? total : limit) / 0xFE00 + (depth + 2) * table.GetCount() + 1000);
    const uint8_t recovered = root->Recover(-1, KernelFilePath(target), false, false);
    if ((recovered & RecoverResult::Stopped) && total < limit)
        c.failure += " recovery stopped";
    if (dog.tripped && total < limit)
        c.failure += " watchdog (reads " + std::to_string(dog.reads) + ", polls " + std::to_string(dog.polls) + ")";

    // Reading never writes.
    for (const sDeviceMapCall& call : DeviceMap::Calls())
        if (call.function == "WriteFile")
            c.failure += " a write at " + std::to_string(call.offset);
    out.failure = c.failure;
    return out;
}

// The folder the recovery writes to is the only thing in its parent; it is
// removed for the next case.
std::string CheckRecoveryPlace(const std::string& parent, uint32_t& recovered)
{
    namespace fs = std::filesystem;
    std::string strays;
    std::error_code error;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(kvtest::NativePath(parent)), error))
        if (e.path().filename() == "out")
            ++recovered;
        else
            strays += " " + e.path().filename().string();
    // Recovered files keep their attributes: read-only ones are made
    // writable, so that Windows lets them go.
    const fs::path out(kvtest::NativePath(parent + "/out"));
    for (fs::recursive_directory_iterator it(out, error), end; !error && it != end; it.increment(error))
        fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, error);
    fs::remove_all(out, error);
    // Paths longer than Windows' old limit: from the Linux side.
    if (fs::exists(out, error))
        kvtest::RunTool("rm -rf " + Quote(parent + "/out"));
    if (fs::exists(out, error))
        strays += " (out cannot be removed)";
    return strays.empty() ? std::string() : " recovered outside the target:" + strays;
}

TEST(FatFuzz, CorruptedVolumesAreReadSafely)
{
    const uint32_t cases = kvtest::FuzzCases(150);
    const uint32_t seed = kvtest::FuzzSeed(0xFA7F022u);
    // One case of the sequence alone (its number + 1), to look at it.
    const uint32_t only = kvtest::FuzzNumber("KV_FAT_FUZZ_ONLY", 0);
    // Each case's time and corruption.
    const bool times = kvtest::FuzzNumber("KV_FAT_FUZZ_TIMES", 0) != 0;
    std::vector<sBase> bases;
    bases.push_back(LoadBase("fat12.img", FsCode::Fat12));
    bases.push_back(LoadBase("dag.img", FsCode::Fat12));
    bases.push_back(LoadBase("root100.img", FsCode::Fat12));
    bases.push_back(LoadBase("fat16.img", FsCode::Fat16));
    bases.push_back(LoadBase("fat32.img", FsCode::Fat32));
    for (const sBase& b : bases)
        ASSERT_FALSE(b.shortSlots.empty()) << b.name;
    const std::string parent = kvtest::ScratchDir("fat-fuzz");
    const std::string target = parent + "/out";
    const std::string truncated = kvtest::ScratchDir("fat-fuzz-cut") + "/truncated.img";

    std::mt19937 rng(seed);
    uint32_t mounted = 0, recovered = 0;
    std::vector<double> perImage(bases.size());
    const auto started = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < cases; ++i) {
        const sBase& b = bases[i % bases.size()];
        Corruptor c(b, rng);
        c.Damage(4, true);
        if (i % 8 == 5)
            c.ZeroTable(i / 8 % 2, i / 16 % 4 == 3);
        // Now and then the disk's end cannot be read: in the FAT, in the
        // root, or anywhere in the data (rarer on the larger images: each of
        // their free clusters that cannot be read costs the scan a read).
        const bool cut = c.Pick(b.bytes.size() > (8u << 20) ? 40 : 12) == 0;
        uint64_t keep = 0;
        if (cut) {
            const sFatGeometry& g = b.g;
            switch (c.Pick(3)) {
            case 0: keep = (g.reservedSectors + c.Pick(g.sectorsPerFat * g.fatCount)) * 512ull; break;
            case 1: keep = g.rootStart * 512 + c.Pick(g.rootSectors * 512 + 4096); break;
            default: keep = g.dataStart * 512 + c.Pick(static_cast<uint32_t>(b.bytes.size() - g.dataStart * 512)); break;
            }
            keep = keep / 512 * 512;
            c.what += " cut@" + std::to_string(keep);
        }
        if (only != 0 && i + 1 != only)
            continue;
        std::string image = b.scratch;
        if (cut) {
            std::string data = b.bytes.substr(0, keep);
            for (const sPatch& p : c.patches)
                if (p.offset + p.bytes.size() <= keep)
                    data.replace(p.offset, p.bytes.size(), p.bytes);
            FILE* f = std::fopen(kvtest::NativePath(truncated).c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(data.data(), 1, data.size(), f);
            std::fclose(f);
            image = truncated;
        } else {
            Apply(image, c.patches, nullptr);
        }
        const auto t0 = std::chrono::steady_clock::now();
        const sOutcome o = RunCase(b, image, cut ? b.bytes.size() : 0, target);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!cut)
            Apply(image, c.patches, &b.bytes);
        mounted += o.mounted ? 1 : 0;
        const std::string place = CheckRecoveryPlace(parent, recovered);
        ASSERT_TRUE(o.failure.empty() && place.empty())
            << "case " << i << " (seed " << seed << ") " << b.name << ":" << c.what << " ->" << o.failure << place;
        EXPECT_LT(seconds, 20.0) << "case " << i << " " << b.name << ":" << c.what;
        perImage[i % bases.size()] += seconds;
        if (times)
            std::printf("%u %s %.2f s:%s\n", i, b.name.c_str(), seconds, c.what.c_str());
    }
    const double all = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%u cases, %u mounted, %u recovered, %.1f s (", cases, mounted, recovered, all);
    for (size_t k = 0; k < bases.size(); ++k)
        std::printf("%s%s %.1f s", k ? ", " : "", bases[k].name.c_str(), perImage[k]);
    std::printf(")\n");
    // Most corruptions leave the volume mountable, so the deep paths ran.
    if (only == 0) {
        EXPECT_GT(mounted, cases / 2);
        EXPECT_GT(recovered, mounted / 2);
    }
}

} // namespace
