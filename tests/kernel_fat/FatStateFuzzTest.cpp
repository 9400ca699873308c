// Damaged and crafted saved states of FAT volumes: states our own code saves
// from the fixture volumes (made by mkfs.fat and mtools), mutated with fixed
// seeds, loaded into a mounted volume and walked by every read path (the
// tree by child access, paths, totals, the same-location path, searches by
// path, reading data and extents, collapsing). Each load is refused or gives
// a table those paths walk without a crash, a hang or a sanitizer report; a
// refused base record changes nothing, a refused table leaves the root
// alone; nothing is ever written to the disk. A watchdog as the kernel's
// events sink cancels any walk after far more folder reads than a sound
// walk makes, and counts as a failure.
//
// KV_FUZZ_CASES sets the number of mutated states per volume and
// KV_FUZZ_SEED moves the seeds (tests/support/FuzzEnv.h); CI runs the
// defaults.
#include "FatTestSupport.h"

#include "kernel/volumes/CKFile.h"
#include "kernel/base/CKProgress.h"
#include "kernel/base/FileSystemCodes.h"
#include "kernel/base/LittleEndian.h"
#include "tests/support/FakeEvents.h"
#include "tests/support/FuzzEnv.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace fattest;

// Layout of a saved FAT state: the base record (code, 136 bytes of values,
// mount mode, scan mode), the FAT cache record, the entry count, then per
// entry the head (40), two counted names, the tail (24: flags, own index,
// child count, folder count, parent, first child) and the FAT place (5).
constexpr size_t kValues = 1;
constexpr size_t kTableStart = 1 + 136 + 2 + 1029;
constexpr size_t kHead = 40, kTail = 24, kPlace = 5;

struct sRecord {
    size_t start = 0;     // head
    size_t longName = 0;  // its length field
    size_t shortName = 0; // its length field
    size_t tail = 0;
    size_t end = 0;
};

std::vector<sRecord> Records(const std::string& b)
{
    std::vector<sRecord> out;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(b.data());
    const uint32_t n = le::Load32(p + kTableStart);
    size_t at = kTableStart + 4;
    for (uint32_t i = 0; i < n; ++i) {
        sRecord r;
        r.start = at;
        r.longName = at + kHead;
        r.shortName = r.longName + 2 + 2 * le::Load16(p + r.longName);
        r.tail = r.shortName + 2 + 2 * le::Load16(p + r.shortName);
        r.end = r.tail + kTail + kPlace;
        out.push_back(r);
        at = r.end;
    }
    EXPECT_EQ(at, b.size());
    return out;
}

uint32_t g_folderReads = 0;
constexpr uint32_t kMaxFolderReads = 20000;

class Watchdog : public kvtest::FakeEvents {
public:
    // A clock that moves on at every look, so that each check for a cancel
    // request reaches the sink.
    Watchdog() { GetKernelProgress().SetClock([]() -> uint32_t { static uint32_t t = 1000; return t += 2; }); }
    ~Watchdog() override { GetKernelProgress().SetClock(nullptr); }
    // Nothing recorded: a campaign makes many calls.
    void BeginFolderRead(const CKString&) override { ++g_folderReads; }
    void EndFolderRead() override {}
    void Message(uint8_t, const CKString&) override {}
    void ShowStatus(const CKString&) override {}
    uint8_t Error(uint8_t, const CKString&, uint8_t) override { return 0; }
    bool IsCancelled() override { return g_folderReads > kMaxFolderReads; }
};

// Everything the volume keeps of its entries, to see that a refused load
// changed nothing.
std::string TableDump(CKDrive* d)
{
    std::string out;
    for (uint32_t i = 0; i < d->GetEntryCount(); ++i) {
        CKEntry* e = d->GetEntry(i);
        out += kvtest::Utf8(e->GetName()) + "|" + std::to_string(e->size) + "|" + std::to_string(e->startLocation) +
               "|" + std::to_string(e->flags) + "|" + std::to_string(e->GetChildRunCount()) + "|" +
               std::to_string(e->GetParent() ? e->GetParent()->GetOwnIndex() : -1) + "\n";
    }
    const sBootSectorInfo& info = d->GetBootSectorInfo();
    out.append(reinterpret_cast<const char*>(&info), sizeof(info));
    return out;
}

void ReadSome(CKEntry* e)
{
    std::unique_ptr<CKHandle> h(e->OpenHandle(0));
    if (!h)
        return;
    std::vector<uint8_t> buffer(8192);
    const uint64_t length = h->GetLength();
    h->Read(0, static_cast<uint32_t>(buffer.size()), buffer.data());
    if (length > buffer.size())
        h->Read(length - buffer.size(), static_cast<uint32_t>(buffer.size()), buffer.data());
    h->Read(length, 1, buffer.data()); // past the end
    tVECTOR<uint64_t> first, counts;
    e->GetExtents(0, first, counts);
}

// Every read path over the loaded table; bounded by visits.
void Walk(CKDriveFAT* d, std::mt19937& rng)
{
    const uint32_t n = d->GetEntryCount();
    // The table as loaded, before any listing: every entry's path and data.
    for (uint32_t i = 0; i < n && i < 400; ++i) {
        CKEntry* e = d->GetEntry(i);
        e->GetPath();
        e->GetParentPath();
        e->GetExtension();
        e->GetParentId();
        e->GetAllocatedSize(0);
        if (!e->IsFolder() || rng() % 4 == 0)
            ReadSome(e);
    }
    CKEntry* root = d->GetEntry(0);
    if (!root)
        return;
    // A browser's walk, one GetChild at a time.
    uint32_t visits = 0;
    std::vector<std::pair<CKEntry*, uint32_t>> stack{{root, 0}};
    while (!stack.empty() && visits < 3000) {
        auto [folder, depth] = stack.back();
        stack.pop_back();
        for (bool folders : {true, false})
            for (uint32_t i = 0; visits < 3000; ++i) {
                CKEntry* c = folder->GetChild(folders, i);
                if (!c)
                    break;
                ++visits;
                c->GetPath();
                c->GetShortName();
                if (!folders && rng() % 8 == 0)
                    ReadSome(c);
                if (folders && depth < 64 && !c->RepeatsAncestor())
                    stack.push_back({c, depth + 1});
            }
        folder->GetChildCount(true, false);
        folder->GetChildIndex(CKString(u"Dir1"), true, true);
    }
    root->GetTotalItemCount();
    root->GetTotalSize(true);
    root->GetAllocatedSize(0);
    FindEntryOnDrive(d, CKString(u"Dir1\\Sub2\\Deep3\\deep.bin"), true);
    FindEntryOnDrive(d, CKString(u"Many\\file number 07 with a long name.txt"), false);
    const uint32_t now = d->GetEntryCount();
    if (now > 0) {
        CKEntry* e = d->GetEntry(rng() % now);
        e->GetSameLocationPath();
        // Collapsing a folder (the tree view does) and listing again.
        CKEntry* f = e->GetParent() ? e->GetParent() : e;
        f->ReleaseChildren();
        f->GetChildCount(false, true);
        for (uint32_t i = 0; i < d->GetEntryCount(); i += 1 + d->GetEntryCount() / 50)
            d->GetEntry(i)->GetPath();
    }
}

// ---- mutations ---------------------------------------------------------------

int32_t ExtremeIndex(std::mt19937& rng, uint32_t n, uint32_t self)
{
    const int64_t v[] = {-3, -2, -1, 0, 1, n - 1, n, n + 1, self, self - 1, self + 1, INT32_MAX, INT32_MIN,
                         static_cast<int64_t>(rng() % (n + 2))};
    return static_cast<int32_t>(v[rng() % (sizeof(v) / sizeof(v[0]))]);
}

void Mutate(std::mt19937& rng, std::string& b)
{
    std::vector<sRecord> recs = Records(b);
    const uint32_t n = static_cast<uint32_t>(recs.size());
    auto put32 = [&](size_t at, int64_t v) {
        if (at + 4 <= b.size())
            le::Store32(&b[at], static_cast<uint32_t>(v));
    };
    auto put64 = [&](size_t at, uint64_t v) {
        if (at + 8 <= b.size())
            le::Store64(&b[at], v);
    };
    const uint32_t steps = 1 + rng() % 3;
    for (uint32_t s = 0; s < steps && n > 0; ++s) {
        const uint32_t r = rng() % n;
        const sRecord& rec = recs[r];
        switch (rng() % 10) {
        case 0: // random bytes in the table
            for (uint32_t k = 1 + rng() % 8; k > 0; --k)
                b[kTableStart + rng() % (b.size() - kTableStart)] ^= static_cast<char>(1 + rng() % 255);
            break;
        case 1: // a link out of place
            put32(rec.tail + 4 + 4 * (rng() % 5), ExtremeIndex(rng, n, r));
            break;
        case 2: { // loops: the parent is a descendant, a run starts at its owner, two runs swapped
            const uint32_t other = rng() % n;
            switch (rng() % 3) {
            case 0: put32(rec.tail + 16, other); break;
            case 1: put32(rec.tail + 20, r); break;
            default: {
                std::string a = b.substr(rec.tail + 8, 4), c = b.substr(recs[other].tail + 8, 4);
                std::string fa = b.substr(rec.tail + 20, 4), fc = b.substr(recs[other].tail + 20, 4);
                b.replace(rec.tail + 8, 4, c), b.replace(recs[other].tail + 8, 4, a);
                b.replace(rec.tail + 20, 4, fc), b.replace(recs[other].tail + 20, 4, fa);
            }
            }
            break;
        }
        case 3: { // name lengths
            const size_t at = rng() % 2 ? rec.longName : rec.shortName;
            const uint16_t old = le::Load16(reinterpret_cast<const uint8_t*>(&b[at]));
            const uint16_t v[] = {0, 1, 0xFFFF, 0x8000, static_cast<uint16_t>(old + 1), static_cast<uint16_t>(old - 1)};
            le::Store16(&b[at], v[rng() % 6]);
            break;
        }
        case 4: { // the entry count
            const int64_t v[] = {0, 1, n - 1, n + 1, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF};
            put32(kTableStart, v[rng() % 7]);
            break;
        }
        case 5: // truncated
            b.resize(rng() % b.size());
            return;
        case 6: { // extreme sizes and places
            const uint64_t v[] = {0, 1, 2, 0xFFFFFFF7, 0xFFFFFFFF, 0x100000002ull, UINT64_MAX, 1ull << 63,
                                  rng() % 100000, static_cast<uint64_t>(rng()) << 20};
            put64(rec.start + (rng() % 2 ? 0 : 32), v[rng() % 10]);
            break;
        }
        case 7: // flags: folder, deleted, the driver's state byte
            put32(rec.tail, le::Load32(reinterpret_cast<const uint8_t*>(&b[rec.tail])) ^
                                ((rng() % 2 ? 0x10u : 0x800000u) | (rng() % 4 == 0 ? 0xFF000000u : 0)));
            break;
        case 8: { // the directory sector and slot of the entry
            const int64_t v[] = {0, 1, 0xFFFFFFFF, static_cast<int64_t>(rng() % 200000)};
            put32(rec.tail + kTail, v[rng() % 4]);
            b[rec.tail + kTail + 4] = static_cast<char>(rng());
            break;
        }
        default: { // a base record value (the checks must hold the rest)
            static const size_t fields[] = {0,
                                            kValues + 88,
                                            kValues + 96,
                                            kValues + 98,
                                            kValues + 100,
                                            kValues + 104,
                                            kValues + 108,
                                            kValues + 110,
                                            kValues + 112,
                                            kValues + 128,
                                            kValues + 132,
                                            137,
                                            138};
            const size_t at = fields[rng() % (sizeof(fields) / sizeof(fields[0]))];
            const uint32_t bits = rng() % 3;
            if (bits == 0)
                b[at] = static_cast<char>(rng() % 4 == 0 ? rng() : (b[at] ^ (1 << (rng() % 8))));
            else if (bits == 1)
                put32(at, rng() % 2 ? 0xFFFFFFFF : rng() % 70000);
            else
                put64(at, rng() % 2 ? (1ull << 63) : rng() % 300000);
            break;
        }
        }
    }
}

// ---- the seed states ---------------------------------------------------------

struct sSeedVolume {
    const char* image;
    uint8_t code;
};

const sSeedVolume kVolumes[] = {
    {"fat12.img", FsCode::Fat12},
    {"fat16.img", FsCode::Fat16},
    {"fat32.img", FsCode::Fat32},
    {"dag.img", FsCode::Fat12},
};

std::string SaveState(CKDriveFAT* d, const std::string& path)
{
    RemoveFile(KernelFilePath(path));
    CKFile file;
    EXPECT_EQ(file.Create(KernelFilePath(path)), 0);
    EXPECT_TRUE(d->SaveState(file));
    file.Close();
    return Bytes(path);
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    RemoveFile(KernelFilePath(path));
    CKFile file;
    ASSERT_EQ(file.Create(KernelFilePath(path)), 0);
    ASSERT_EQ(bytes.empty() ? 0 : file.Write(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    file.Close();
}

// Loads bytes into the volume and checks what the result promises.
bool LoadAndCheck(CKDriveFAT* d, const std::string& path, const std::string& bytes, const std::string& what)
{
    WriteBytes(path, bytes);
    const std::string before = TableDump(d);
    CKFile file;
    EXPECT_EQ(file.Open(KernelFilePath(path), true), 0);
    const bool loaded = d->LoadState(file);
    file.Close();
    if (!loaded) {
        const std::string after = TableDump(d);
        // Refused: the base record changes nothing; a refused table leaves
        // the root entry only.
        if (after != before) {
            EXPECT_EQ(d->GetEntryCount(), 1u) << what;
            EXPECT_TRUE(d->GetEntry(0) && d->GetEntry(0)->GetParent() == nullptr) << what;
        }
    } else {
        EXPECT_GE(d->GetEntryCount(), 1u) << what;
    }
    return loaded;
}

} // namespace

TEST(FatStateFuzz, MutatedStatesAreRefusedOrWalkedSafely)
{
    Watchdog events;
    kvtest::ScopedKernelEvents scoped(&events);
    const int cases = static_cast<int>(kvtest::FuzzCases(300));
    int loaded = 0, refused = 0;
    for (size_t v = 0; v < sizeof(kVolumes) / sizeof(kVolumes[0]); ++v) {
        const std::string image = ScratchCopy(kVolumes[v].image);
        const std::string original = Bytes(image);
        const std::string dir = kvtest::ScratchDir("state-fuzz");
        const std::string path = dir + "/state.bin";
        {
            MountedFat m(image, kVolumes[v].code);
            CKDriveFAT* d = m.Drive();
            ASSERT_NE(d, nullptr);
            // The seed states: just mounted (the root listed), listed
            // through, deleted entries too (the dag volume partly), and
            // scanned for lost folders.
            std::vector<std::string> seeds{SaveState(d, path)};
            if (v == 3)
                FindEntryOnDrive(d, CKString(u"L01\\L02\\L03\\M04"), true)->GetTotalItemCount();
            else
                Tree(d, true);
            seeds.push_back(SaveState(d, path));
            // Scanned: the lost-items folder and what it found, listed.
            g_folderReads = 0;
            EXPECT_EQ(d->Scan(2), 0);
            d->GetEntry(0)->GetTotalItemCount();
            seeds.push_back(SaveState(d, path));
            for (const std::string& s : seeds)
                ASSERT_GT(s.size(), kTableStart + 4);

            std::mt19937 rng(kvtest::FuzzSeed(0x57A7Eu + static_cast<uint32_t>(v)));
            for (int i = 0; i < cases; ++i) {
                std::string bytes = seeds[rng() % seeds.size()];
                Mutate(rng, bytes);
                const std::string what = std::string(kVolumes[v].image) + " case " + std::to_string(i);
                g_folderReads = 0;
                (LoadAndCheck(d, path, bytes, what) ? loaded : refused)++;
                Walk(d, rng);
                ASSERT_LE(g_folderReads, kMaxFolderReads) << what;
                if (::testing::Test::HasFailure())
                    return;
            }
            // Every length of the just-mounted state, cut short.
            const std::string& small = seeds[0];
            for (size_t length = 0; length < small.size(); ++length) {
                const std::string what = std::string(kVolumes[v].image) + " cut at " + std::to_string(length);
                EXPECT_FALSE(LoadAndCheck(d, path, small.substr(0, length), what)) << what;
                if (length % 97 == 0)
                    Walk(d, rng);
                if (::testing::Test::HasFailure())
                    return;
            }
            // The undamaged states still load.
            for (const std::string& s : seeds)
                EXPECT_TRUE(LoadAndCheck(d, path, s, "undamaged"));
        }
        EXPECT_TRUE(Bytes(image) == original) << kVolumes[v].image << ": a load or a read wrote to the disk";
    }
    // Both outcomes were reached often enough for the walks to mean something.
    EXPECT_GT(loaded, cases / 10);
    EXPECT_GT(refused, cases / 10);
    std::printf("loaded %d, refused %d\n", loaded, refused);
}
