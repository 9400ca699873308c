// Damaged NTFS volumes: the fixture images, each case corrupted in a few
// places as a failing disk or a hostile image would be (MFT records and
// their attribute headers and run lists, attribute lists, INDX blocks,
// LZNT1 units), then every read path of the volume: mount, every listed
// stream through OpenAttribute and through cfcb, every record loaded in
// both strictness modes, index blocks in every check mode, bitmap counts
// and boot sectors. Nothing may crash, hang or read out of bounds (ASan,
// UBSan); a watchdog aborts a case that runs too long.
// KV_FUZZ_CASES and KV_FUZZ_SEED run more or other cases by hand.
#include "NtfsTestSupport.h"

#include "kernel/volumes/CKEntry.h"
#include "kernel/volumes/CKFile.h"
#include "kernel/base/LittleEndian.h"
#include "tests/support/ImageFiles.h"
#include "kernel/fs/ntfs/Lznt1.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsRuns.h"
#include "kernel/fs/ntfs/cfcb.h"
#include "tests/support/CaseWatchdog.h"
#include "tests/support/FuzzEnv.h"

#include <chrono>
#include <fstream>
#include <random>

using namespace ntfstest;

namespace {

// A byte range of the image file that a case may damage, as an offset from the start of the file.
// The kind names the structure found there and ends up in the case's trace and watchdog text.
struct sRegion {
    uint64_t offset;
    uint32_t length;
    const char* kind;
};

// Everything the cases of one cluster size share, filled once by Prepare: the path of a scratch
// copy, its bytes, the places worth damaging and the streams to read back.
struct sBase {
    int clusterSize = 0;
    std::string copy;
    std::vector<sRegion> regions;
    std::vector<sRefStream> streams;
    std::vector<std::vector<uint8_t>> units; // raw compressed units
    std::string image;                       // the copy as it is between cases
};

// Turns the clusters of a stream into damage regions, run by run. Starts and counts are in
// clusters, so with 4096-byte clusters a run at 100 of 32 clusters gives offset 409600 and a
// length cut from 131072 to 65536.
void AddRuns(sBase& b, const CKHandleNTFS& h, const char* kind, uint32_t maxRegions)
{
    uint32_t added = 0;
    for (const sDataRun& r : h.Runs()) {
        // Runs with flags set are passed over, as their start need not be a place on the disk, and
        // they do not count towards maxRegions.
        if (r.flags != 0 || added >= maxRegions)
            continue;
        b.regions.push_back({static_cast<uint64_t>(r.start) * static_cast<uint64_t>(b.clusterSize),
                             static_cast<uint32_t>(std::min<int64_t>(r.count * b.clusterSize, 65536)), kind});
        ++added;
    }
}

// Mounts an undamaged scratch copy and lets the driver itself find the regions in the first 200
// records. When the mount fails the lists stay empty, which the callers' assertions on regions and
// units catch.
sBase Prepare(int clusterSize)
{
    sBase b;
    b.clusterSize = clusterSize;
    b.copy = ScratchCopy(Image(clusterSize));
    b.streams = RefStreams(clusterSize);
    b.image = Bytes(b.copy);
    MountedNtfs m(b.copy);
    CKDriveNTFS* d = m.Drive();
    if (d == nullptr)
        return b;
    const int64_t records = std::min<int64_t>(d->GetRecordCount(), 200);
    for (int64_t r = 0; r < records; ++r) {
        // A record is 1024 bytes, two sectors of 512, so record 5 starts at sector 10 of the MFT
        // stream. The handle maps that to a sector of the volume, and a negative result means
        // there is no place to damage.
        const int64_t sector = d->GetMftHandle()->StreamToVolumeSector(r * 2);
        if (sector < 0)
            continue;
        std::vector<uint8_t> raw(1024);
        if (d->ReadMftRecord(r, raw.data()) != 0 || std::memcmp(raw.data(), "FILE", 4) != 0)
            continue;
        b.regions.push_back({static_cast<uint64_t>(sector) * 512, 1024, "record"});
        // The attribute headers and run lists get most of the damage.
        uint32_t off = le::Load16(raw.data() + 20);
        // Each attribute starts with its type and its length, and type 0xFFFFFFFF ends the list.
        // The bound of 24 bytes keeps the reads of a header inside the 1024-byte buffer.
        while (off + 24 < 1024 && le::Load32(raw.data() + off) != 0xFFFFFFFF) {
            const uint32_t len = le::Load32(raw.data() + off + 4);
            // A length of 0 would keep the walk on the same attribute for ever, and one under 24
            // cannot hold a header, so either ends the walk.
            if (len < 24 || off + len > 1024)
                break;
            // This range lies inside the record's own region added above, so attribute bytes can
            // be drawn through both. A nonzero byte at offset 8 marks a non-resident attribute,
            // which holds a run list in place of its data.
            b.regions.push_back({static_cast<uint64_t>(sector) * 512 + off,
                                 std::min<uint32_t>(len, 1024 - off),
                                 raw[off + 8] != 0 ? "run list" : "attribute"});
            off += len;
        }
        // Loaded without strictness. A record that fails to load still keeps the regions added for
        // it so far.
        cfcb f(d);
        if (f.Load(r, false) != 0)
            continue;
        if (const sFAttribute* a = f.IndexAllocation())
            AddRuns(b, *a->handle, "index block", 4);
        // Extension records hold attributes that did not fit the base record, so damage there
        // reaches the code that joins the two.
        if (f.HasAttributeList())
            for (int64_t ext : f.RecordTable())
                if (ext > 0 && d->GetMftHandle()->StreamToVolumeSector(ext * 2) >= 0)
                    b.regions.push_back({static_cast<uint64_t>(d->GetMftHandle()->StreamToVolumeSector(ext * 2)) * 512,
                                         1024, "extension record"});
        const sFAttribute* data = f.DefaultData();
        if (data != nullptr && data->handle && data->handle->IsCompressed()) {
            AddRuns(b, *data->handle, "LZNT1 unit", 8);
            // Raw units for the in-memory campaign: 16 clusters from each
            // run start.
            const std::string& img = b.image;
            for (const sDataRun& run : data->handle->Runs())
                if (run.flags == 0 && b.units.size() < 32) {
                    // The unit is 16 clusters whatever the length of the run: 65536 bytes at a
                    // cluster size of 4096, 8192 at 512. After a shorter run it therefore takes in
                    // whatever follows on the disk. A unit that would pass the end of the image is
                    // left out.
                    const uint64_t at = static_cast<uint64_t>(run.start) * static_cast<uint64_t>(clusterSize);
                    const uint32_t unit = 16u * static_cast<uint32_t>(clusterSize);
                    if (at + unit <= img.size())
                        b.units.emplace_back(img.begin() + static_cast<std::ptrdiff_t>(at),
                                             img.begin() + static_cast<std::ptrdiff_t>(at + unit));
                }
        }
    }
    return b;
}

void ReadSome(CKHandleNTFS& h)
{
    std::vector<char> buffer(1 << 20);
    const uint64_t size = std::min<uint64_t>(h.GetLength(), 4u << 20);
    for (uint64_t at = 0; at < size; at += buffer.size())
        h.Read(at, static_cast<uint32_t>(std::min<uint64_t>(buffer.size(), size - at)), buffer.data());
    // Far past the end and at the last byte.
    h.Read(h.GetLength(), 16, buffer.data());
    // An empty stream has no last byte, and length - 1 would not be a position in it. Otherwise
    // 4096 bytes are asked for where a single one is left.
    if (h.GetLength() > 0)
        h.Read(h.GetLength() - 1, 4096, buffer.data());
}

// The listing as a browser opens it, bounded; every entry's path and
// first bytes.
void WalkListing(CKEntry* folder, uint32_t depth, uint32_t& budget)
{
    bool stop = false;
    folder->ExpandChildren(&stop, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    for (bool folders : {true, false})
        for (uint32_t i = 0; budget > 0; ++i, --budget) {
            CKEntry* e = folder->GetChild(folders, i);
            if (e == nullptr)
                break;
            e->GetPath();
            std::unique_ptr<CKHandle> h(e->OpenHandle(0));
            char buffer[512];
            if (h)
                h->Read(0, sizeof(buffer), buffer);
            // Damaged index entries can make a folder its own descendant. The walk goes down only
            // from depths 0 to 11 and not into a folder that repeats an ancestor.
            if (e->IsFolder() && depth < 12 && !e->RepeatsAncestor())
                WalkListing(e, depth + 1, budget);
        }
}

// Every read path of a mounted volume.
void ReadEverything(const sBase& b, CKDriveNTFS* d)
{
    // Return values are ignored throughout, as a damaged volume may refuse any of these calls. The
    // listing is walked before the scan, and the state is saved after it, so that the saved table
    // is the scan's.
    uint32_t budget = 5000;
    WalkListing(d->GetEntry(0), 0, budget);
    d->Scan(2);
    for (uint32_t i = 0; i < d->GetEntryCount(); ++i)
        d->GetEntry(i)->GetPath();
    const std::string state = kvtest::ScratchDir("ntfs-fuzz-state") + "/state.bin";
    {
        // The block destroys the writing CKFile before the next one opens the same path for
        // reading.
        CKFile f;
        if (f.Create(kvtest::ProgramPath(state)) == 0)
            d->SaveState(f);
    }
    {
        CKFile f;
        if (f.Open(kvtest::ProgramPath(state), true) == 0)
            d->LoadState(f);
    }
    d->Mount(1);

    uint8_t sector[4096];
    d->ReadBootSector(true, sector);
    d->ReadBootSector(false, sector);
    d->GetFreeSpace();
    d->IsClusterFree(0);
    d->IsClusterFree(static_cast<uint64_t>(d->GetClusterCount()) - 1);
    if (CKHandleNTFS* bitmap = d->GetBitmapHandle()) {
        int64_t s = 0, n = 0;
        bitmap->FindLargestFreeRun(s, n, 0, d->GetClusterCount() - 1);
        bitmap->FindFirstFreeCluster(0, d->GetClusterCount() - 1);
    }
    // The stream list describes the undamaged fixture, so a record or stream may be gone by now
    // and OpenAttribute may return false. An empty name is passed as null, for the unnamed data
    // stream.
    for (const sRefStream& s : b.streams) {
        std::u16string name(s.name.begin(), s.name.end());
        for (bool strict : {true, false}) {
            CKHandleNTFS h(d, 0);
            if (d->OpenAttribute(s.record, ntfs::kData, name.empty() ? nullptr : name.c_str(),
                                 static_cast<uint32_t>(name.size()), h, strict))
                ReadSome(h);
        }
    }
    const int64_t records = std::min<int64_t>(d->GetRecordCount(), 120);
    std::vector<uint8_t> block(65536);
    for (int64_t r = 0; r < records; ++r) {
        for (bool strict : {true, false}) {
            cfcb f(d);
            if (f.Load(r, strict) != 0)
                continue;
            for (const auto& a : f.Attributes()) {
                char buffer[4096];
                a->Seek(0);
                a->Read(sizeof(buffer), buffer);
                // Starts 10 bytes before the end and asks for 4096, so the read has to stop at the
                // end of the data. With fewer than 10 bytes the subtraction goes below zero, which
                // tries a position outside the attribute too.
                a->Seek(a->GetDataSize() - 10);
                a->Read(sizeof(buffer), buffer);
            }
            // The factor is the number of clusters in an index block: 4096-byte blocks on 512-byte
            // clusters are 8 apart (0, 8, 16, 24), on 4096-byte clusters 1 apart. The minimum
            // keeps the step at 1 when a cluster is larger than a block.
            if (f.IndexAllocation() != nullptr)
                for (int64_t vcn = 0; vcn < 4; ++vcn)
                    for (uint8_t mode = 0; mode < 3; ++mode)
                        d->ReadIndexBlock(f, vcn * (d->GetIndexBlockSize() / std::min<uint32_t>(d->GetClusterSize(), d->GetIndexBlockSize())), block.data(), mode);
        }
    }
}

// Damage that lasts as long as the object: the constructor reads the bytes at the offset and
// overwrites them, the destructor writes back what was read. The file must stay at its path
// meanwhile.
class Patch {
public:
    Patch(const std::string& path, uint64_t offset, const std::string& bytes) : m_path(path), m_offset(offset)
    {
        // Opening for both input and output keeps the rest of the file, where output alone would
        // truncate it.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        m_old.resize(bytes.size());
        f.seekg(static_cast<std::streamoff>(offset));
        f.read(&m_old[0], static_cast<std::streamsize>(m_old.size()));
        // A file stream needs a seek between reading and writing, and the read has also moved the
        // position past the bytes to replace.
        f.seekp(static_cast<std::streamoff>(offset));
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~Patch()
    {
        std::fstream f(m_path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(m_offset));
        f.write(m_old.data(), static_cast<std::streamsize>(m_old.size()));
    }

private:
    std::string m_path;
    uint64_t m_offset;
    std::string m_old;
};

// Returns a damaged copy of the same length, so it can replace the old bytes in place. The input
// must not be empty, because the position is drawn modulo its size.
std::string Mutation(std::mt19937& rng, const std::string& old)
{
    std::string s = old;
    const size_t at = rng() % s.size();
    switch (rng() % 6) {
    case 0: s[at] = static_cast<char>(rng()); break;
    case 1: s[at] = static_cast<char>(s[at] ^ (1 << (rng() % 8))); break;
    case 2: s[at] = 0; break;
    case 3: s[at] = static_cast<char>(0xFF); break;
    // Draws 4 and 5 both land here, so a third of the mutations write an extreme value,
    // little-endian and 1, 2, 4 or 8 bytes wide. 0x7FFFFFFF at width 4 gives FF FF FF 7F; at
    // position 6 of 8 only the first two bytes fit.
    default: {
        static const uint64_t extremes[] = {0, 1, 0x7F, 0x80, 0xFFFF, 0x7FFFFFFF, 0x80000000ull, 0xFFFFFFFFull,
                                            0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, ~0ull};
        const uint64_t v = extremes[rng() % (sizeof(extremes) / sizeof(extremes[0]))];
        const size_t width = size_t(1) << (rng() % 4);
        for (size_t i = 0; i < width && at + i < s.size(); ++i)
            s[at + i] = static_cast<char>(v >> (8 * i));
        break;
    }
    }
    return s;
}

} // namespace

TEST(NtfsFuzz, DamagedVolumesEndCleanly)
{
    NTFS_REQUIRE_FIXTURE();
    const uint32_t cases = kvtest::FuzzCases(40);
    // One generator serves both cluster sizes, so the seed and the number of cases together fix
    // every case.
    std::mt19937 rng(kvtest::FuzzSeed(1600));
    kvtest::CaseWatchdog dog("damaged volumes", std::chrono::seconds(120));
    for (int c : {512, 4096}) {
        const sBase b = Prepare(c);
        // Catches a preparation that found next to nothing to damage, which would let the cases
        // pass without testing much.
        ASSERT_GT(b.regions.size(), 50u) << c;
        for (uint32_t i = 0; i < cases; ++i) {
            const sRegion& region = b.regions[rng() % b.regions.size()];
            const std::string what = "c" + std::to_string(c) + " case " + std::to_string(i) + " " + region.kind;
            SCOPED_TRACE(what);
            const std::string& image = b.image;
            std::vector<std::unique_ptr<Patch>> patches;
            // One to four patches, all in the same region.
            const uint32_t count = 1 + rng() % 4;
            for (uint32_t k = 0; k < count; ++k) {
                const uint32_t len = std::min<uint32_t>(region.length, 8);
                // Keeps the whole window inside the region: for a 1024-byte record and 8 bytes,
                // the start is 0 to 1016 from its beginning.
                const uint64_t at = region.offset + rng() % (region.length - len + 1);
                if (at + len > image.size())
                    continue;
                patches.emplace_back(new Patch(b.copy, at, Mutation(rng, image.substr(at, len))));
            }
            dog.Start(what);
            // Declared after the patches and so destroyed before them: the volume is unmounted by
            // the time the old bytes are written back. A null drive means that the mount refused
            // the volume, which is a valid end of a case.
            MountedNtfs m(b.copy);
            if (CKDriveNTFS* d = m.Drive())
                ReadEverything(b, d);
        }
    }
}

// LZNT1 units and run lists as ntfs-3g wrote them, damaged in memory.
TEST(NtfsFuzz, UnitsAndRunListsInMemory)
{
    NTFS_REQUIRE_FIXTURE();
    const sBase b = Prepare(4096);
    ASSERT_FALSE(b.units.empty());
    // The rounds stay in memory and are cheap, so there are 50 for each case asked for: 40 gives
    // 2000. The watchdog is started once, and its 300 seconds cover them all.
    const uint32_t cases = kvtest::FuzzCases(40) * 50;
    std::mt19937 rng(kvtest::FuzzSeed(1601));
    kvtest::CaseWatchdog dog("in-memory campaign", std::chrono::seconds(300));
    dog.Start("all cases");
    std::vector<uint8_t> out(65536);
    for (uint32_t i = 0; i < cases; ++i) {
        std::vector<uint8_t> unit = b.units[rng() % b.units.size()];
        // Changes 1 to 8 bytes. The position is drawn below a limit that is itself random and at
        // most 8192, which favours the start of the unit, where damage affects the most of what is
        // decoded after it.
        for (uint32_t k = 0, n = 1 + rng() % 8; k < n; ++k)
            unit[rng() % std::min<size_t>(unit.size(), 1 + rng() % 8192)] = static_cast<uint8_t>(rng());
        // Every size, also one cut inside a chunk.
        const uint32_t size = (i % 3 == 0) ? static_cast<uint32_t>(rng() % unit.size()) : static_cast<uint32_t>(unit.size());
        // A copy of exactly the size passed on, so that a read past a shortened unit leaves the
        // allocation and ASan sees it; inside the full unit it would go unnoticed.
        std::vector<uint8_t> src(unit.begin(), unit.begin() + size);
        out.assign(size, 0);
        ntfs::DecompressLznt1(out.data(), src.data(), size);
        std::vector<uint8_t> pairs(1 + rng() % 40);
        for (uint8_t& p : pairs)
            p = static_cast<uint8_t>(rng());
        std::vector<sDataRun> runs;
        // The result is ignored, since random bytes are seldom a valid list. The runs handed back
        // must hold the rules below either way.
        ntfs::DecodeRunList(pairs.data(), static_cast<uint32_t>(pairs.size()), 1 << 20, runs);
        // No run is empty, and one without flags stays within the volume limit given to the
        // decoder: start 1048570 with count 7 ends at 1048577 and just passes, count 8 fails.
        for (const sDataRun& r : runs)
            ASSERT_TRUE(r.count > 0 && (r.flags != 0 || (r.start >= 0 && r.start + r.count <= (1 << 20) + 1)));
        // Room for the longest encoding: a header byte, up to 8 bytes of length and 8 of offset
        // for each run, and the zero byte that ends the list. Three runs get 52 bytes.
        std::vector<uint8_t> encoded(runs.size() * 17 + 1);
        if (!runs.empty()) {
            const uint32_t n = ntfs::EncodeDataRuns(runs.data(), static_cast<uint32_t>(runs.size()), encoded.data(),
                                                    static_cast<uint32_t>(encoded.size()));
            std::vector<sDataRun> back;
            // Whatever was decoded must survive encoding and decoding with the same number of
            // runs.
            ASSERT_TRUE(ntfs::DecodeRunList(encoded.data(), n, 1 << 20, back));
            ASSERT_EQ(back.size(), runs.size());
        }
    }
}

// Saved states of scanned volumes, damaged: a load either refuses (the
// volume keeps a root) or gives a table whose every path ends.
TEST(NtfsFuzz, DamagedStatesEndCleanly)
{
    NTFS_REQUIRE_FIXTURE();
    // One mounted volume serves all the rounds, so each load meets the table that the previous one
    // left behind.
    MountedNtfs m(Image(4096));
    CKDriveNTFS* d = m.Drive();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->Scan(2), 0);
    const std::string path = kvtest::ScratchDir("ntfs-state-fuzz") + "/state.bin";
    {
        CKFile f;
        ASSERT_EQ(f.Create(kvtest::ProgramPath(path)), 0);
        ASSERT_TRUE(d->SaveState(f));
    }
    const std::string saved = Bytes(path);
    const uint32_t cases = kvtest::FuzzCases(40) * 5;
    std::mt19937 rng(kvtest::FuzzSeed(1602));
    kvtest::CaseWatchdog dog("state campaign", std::chrono::seconds(300));
    dog.Start("all cases");
    for (uint32_t i = 0; i < cases; ++i) {
        std::string s = saved;
        // Rounds 9, 19, 29 and so on cut the state short, possibly to nothing; the others keep its
        // length and damage up to four places.
        if (i % 10 == 9) {
            s.resize(rng() % s.size());
        } else {
            for (uint32_t k = 0, n = 1 + rng() % 4; k < n; ++k) {
                const size_t at = rng() % s.size();
                // Fewer than 8 bytes are taken near the end: at position 97 of 100 it is 3.
                // Position is always below the size, so Mutation gets at least one byte.
                const std::string old = s.substr(at, std::min<size_t>(8, s.size() - at));
                s.replace(at, old.size(), Mutation(rng, old));
            }
        }
        std::remove(path.c_str());
        // The temporary stream is closed at the end of this statement, so the bytes are written
        // out before CKFile opens the path.
        std::ofstream(path, std::ios::binary).write(s.data(), static_cast<std::streamsize>(s.size()));
        CKFile f;
        ASSERT_EQ(f.Open(kvtest::ProgramPath(path), true), 0);
        const bool loaded = d->LoadState(f);
        f.Close();
        // Holds for a refused state as well as a loaded one: entry 0 has to exist, since the
        // listing starts from it.
        ASSERT_GE(d->GetEntryCount(), 1u) << i;
        if (!loaded)
            continue;
        // A state that was accepted may still hold damaged values, so every entry is asked for its
        // path and streams; a loop among parents would show up here as a watchdog abort.
        for (uint32_t k = 0; k < d->GetEntryCount(); ++k) {
            d->GetEntry(k)->GetPath();
            d->GetEntry(k)->GetStreamCount();
        }
    }
}
