// The $MFT's own extension records on scattered.img, where ntfs-3g put the
// piece of its runs past record 0 in record 15. With every record from 24
// on marked taken (in the bitmap only), the first new file makes the $MFT
// grow and spread its runs again: as the tools left the volume, the growth
// goes on; with record 15 or the list damaged so that another file's
// record, a base record or a record the piece itself describes stands for
// the $MFT's extension, the growth is refused and no record changes. A new
// mount, the drive scan and lookups end cleanly on each, and on damage at
// random.
#include "NtfsTestSupport.h"

#include "kernel/base/CKDateTime.h"
#include "kernel/base/ErrorCodes.h"
#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/CKEntryNTFS.h"
#include "kernel/fs/ntfs/NtfsAttributeListWalk.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/fs/ntfs/NtfsRuns.h"
#include "kernel/volumes/CKEntry.h"
#include "tests/support/CaseWatchdog.h"
#include "tests/support/FuzzEnv.h"
#include "tests/support/ImageFiles.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace ntfstest;

namespace {

std::string Le64(uint64_t v)
{
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}

uint16_t Create(CKDriveNTFS* d, const std::string& path, bool folder = false)
{
    CKDateTime t;
    t.FromFileTime(133000000000000000ull);
    const std::u16string w = u"C:\\" + std::u16string(path.begin(), path.end());
    return d->CreateFile(CKString(w.c_str()), 0, folder ? 0x10 : 0x20, t, t, t);
}

// Where the pieces of scattered.img lie in the image file.
struct sLayout {
    uint32_t recordSize = 0;
    uint32_t clusterSize = 0;
    std::vector<uint64_t> records;  // byte offset of each record
    uint64_t listAt = 0;            // the $MFT's list: its bytes in the image
    size_t listSize = 0;
    uint64_t pieceReference = 0;    // of the list entry naming record 15
    int64_t pieceVcn = 0;           // the first VCN record 15 holds
    uint64_t bitmapFrom = 0, bitmapTo = 0; // $MFT bitmap bytes of records 24 on
};

uint64_t RecordAt(const sLayout& l, int64_t r) { return l.records[static_cast<size_t>(r)]; }

void ReadLayout(const std::string& image, sLayout& l)
{
    MountedNtfs m(image);
    CKDriveNTFS* d = m.Drive();
    ASSERT_NE(d, nullptr);
    l.recordSize = d->GetRecordSize();
    l.clusterSize = d->GetClusterSize();
    const uint32_t spr = l.recordSize / 512;
    for (int64_t r = 0; r < d->GetRecordCount(); ++r) {
        const int64_t sector = d->GetMftHandle()->StreamToVolumeSector(r * spr);
        ASSERT_GE(sector, 0) << r;
        l.records.push_back(static_cast<uint64_t>(sector) * 512);
    }
    // The list, outside record 0, and its entry for the piece in record 15.
    std::vector<uint8_t> r0(l.recordSize);
    uint16_t mask = 0, flags = 0;
    ASSERT_EQ(d->ReadFileRecord(0, r0.data(), true, &mask, &flags), 0);
    const uint32_t at = ntfs::FindAttributeOffset(r0.data(), l.recordSize, ntfs::kAttributeList);
    ASSERT_NE(at, 0u);
    ASSERT_NE(r0[at + ntfs::kAttrNonResident], 0) << "the $MFT's list lies in record 0";
    std::vector<sDataRun> runs;
    const uint32_t pairs = le::Load16(r0.data() + at + ntfs::kAttrPairsOffset);
    ASSERT_TRUE(ntfs::DecodeRunList(r0.data() + at + pairs, le::Load32(r0.data() + at + 4) - pairs,
                                    d->GetClusterCount() - 1, runs));
    ASSERT_FALSE(runs.empty());
    l.listAt = static_cast<uint64_t>(runs[0].start) * d->GetClusterSize();
    l.listSize = static_cast<size_t>(le::Load64(r0.data() + at + ntfs::kAttrDataSize));
    const std::string list = ReadPiece(image, l.listAt, l.listSize);
    ASSERT_EQ(list.size(), l.listSize);
    const uint8_t* value = reinterpret_cast<const uint8_t*>(list.data());
    ntfs::AttributeListWalk walk(value, list.size());
    while (walk.Next())
        if (walk.Type() == ntfs::kData && walk.Record() == 15) {
            l.pieceReference = l.listAt + static_cast<uint64_t>(walk.Entry() - value) + ntfs::kListReference;
            l.pieceVcn = walk.FirstVcn();
        }
    ASSERT_NE(l.pieceReference, 0u) << "ntfs-3g put no piece of the $MFT in record 15";
    const CKHandleNTFS* bitmap = d->GetMftBitmapHandle();
    const int64_t sector = bitmap->StreamToVolumeSector(0);
    ASSERT_GE(sector, 0);
    const int64_t bytes = (d->GetRecordCount() + 7) / 8;
    ASSERT_EQ(bitmap->StreamToVolumeSector((bytes - 1) / 512), sector + (bytes - 1) / 512)
        << "the bitmap's bytes lie in one run";
    l.bitmapFrom = static_cast<uint64_t>(sector) * 512 + 3;
    l.bitmapTo = static_cast<uint64_t>(sector) * 512 + static_cast<uint64_t>(bytes);
}

// A record the piece in record 15 describes itself.
int64_t InsidePiece(const sLayout& l) { return l.pieceVcn * l.clusterSize / l.recordSize + 1; }

// Bytes written over the image: (offset, bytes).
using Patches = std::vector<std::pair<uint64_t, std::string>>;

struct sCase {
    const char* what;
    bool refused;
    Patches (*patch)(const sLayout&, const std::string& image);
};

// Byte offset of a record's base reference.
uint64_t BaseOf(const sLayout& l, int64_t r) { return RecordAt(l, r) + ntfs::kRecBaseReference; }

uint64_t Reference(int64_t record, uint16_t sequence)
{
    return static_cast<uint64_t>(record) | static_cast<uint64_t>(sequence) << 48;
}

// Record 15's bytes as record r (its number in the header) naming base.
std::string PieceAs(const sLayout& l, const std::string& image, int64_t r, uint16_t sequence, uint64_t base)
{
    std::string piece = image.substr(RecordAt(l, 15), l.recordSize);
    std::memcpy(&piece[ntfs::kRecBaseReference], Le64(base).data(), 8);
    std::memcpy(&piece[ntfs::kRecSequence], Le64(sequence).data(), 2);
    std::memcpy(&piece[ntfs::kRecNumber], Le64(static_cast<uint64_t>(r)).data(), 4);
    return piece;
}

uint16_t SequenceOf(const sLayout& l, const std::string& image, int64_t r)
{
    return le::Load16(reinterpret_cast<const uint8_t*>(image.data()) + RecordAt(l, r) + ntfs::kRecSequence);
}

const sCase kCases[] = {
    {"as ntfs-3g left it", false, [](const sLayout&, const std::string&) { return Patches(); }},
    {"record 15 names the root as its base", true,
     [](const sLayout& l, const std::string&) { return Patches{{BaseOf(l, 15), Le64(Reference(5, 5))}}; }},
    {"record 15 is a base record, as the system files' are", true,
     [](const sLayout& l, const std::string&) { return Patches{{BaseOf(l, 15), Le64(0)}}; }},
    {"record 15 names record 0 with another sequence number", true,
     [](const sLayout& l, const std::string&) { return Patches{{BaseOf(l, 15), Le64(Reference(0, 2))}}; }},
    {"the list names $Volume's record for the piece", true,
     [](const sLayout& l, const std::string&) { return Patches{{l.pieceReference, Le64(Reference(3, 3))}}; }},
    {"the piece in a base record of a user file, which the list names", true,
     [](const sLayout& l, const std::string& image) {
         const uint16_t sequence = SequenceOf(l, image, 30);
         return Patches{{RecordAt(l, 30), PieceAs(l, image, 30, sequence, 0)},
                        {l.pieceReference, Le64(Reference(30, sequence))}};
     }},
    {"the piece in a record it describes itself, which the list names", true,
     [](const sLayout& l, const std::string& image) {
         const int64_t r = InsidePiece(l);
         return Patches{{RecordAt(l, r), PieceAs(l, image, r, 15, Reference(0, SequenceOf(l, image, 0)))},
                        {l.pieceReference, Le64(Reference(r, 15))}};
     }},
    {"records 15 and 16 name each other as base", true,
     [](const sLayout& l, const std::string&) {
         return Patches{{BaseOf(l, 15), Le64(Reference(16, 16))}, {BaseOf(l, 16), Le64(Reference(15, 15))}};
     }},
};

} // namespace

TEST(NtfsMftExtension, GrowthTakesOnlyTheMftsOwnExtensionRecords)
{
    NTFS_REQUIRE_FIXTURE();
    kvtest::CaseWatchdog deadline("mft extension", std::chrono::seconds(120));
    const std::string pristine = ScratchCopy(Fixture("scattered.img"));
    const std::string copy = pristine + ".case";
    sLayout l;
    ASSERT_NO_FATAL_FAILURE(ReadLayout(pristine, l));
    ASSERT_GT(l.bitmapTo, l.bitmapFrom);
    ASSERT_GT(l.pieceVcn, 0);
    // Every record from 24 on taken: the next file needs the $MFT to grow.
    WritePiece(pristine, l.bitmapFrom, std::string(static_cast<size_t>(l.bitmapTo - l.bitmapFrom), '\xff'));
    const std::string image = Bytes(pristine);
    ASSERT_LT(InsidePiece(l), static_cast<int64_t>(l.records.size()));
    const int64_t watched[] = {0, 1, 2, 3, 5, 6, 9, 11, 12, 15, 16, 17, 23, 24, 30, InsidePiece(l)};
    int k = 0;
    for (const sCase& c : kCases) {
        SCOPED_TRACE(c.what);
        deadline.Start(++k);
        ASSERT_EQ(kvtest::RunTool("cp --sparse=always " + kvtest::ShellQuote(pristine) + " " + kvtest::ShellQuote(copy)),
                  0);
        for (const auto& p : c.patch(l, image))
            WritePiece(copy, p.first, p.second);
        std::vector<std::string> before;
        for (int64_t r : watched)
            before.push_back(ReadPiece(copy, RecordAt(l, r), l.recordSize));
        const std::string listBefore = ReadPiece(copy, l.listAt, l.listSize);
        int made = 0;
        uint16_t e = 0;
        int64_t records = 0;
        {
            MountedNtfs m(copy);
            CKDriveNTFS* d = m.Drive();
            ASSERT_NE(d, nullptr);
            records = d->GetRecordCount();
            d->BeginWrite();
            // Into a folder of our own: the root ntfs-3g filled is not
            // what is tested here.
            e = Create(d, "made", true);
            for (; e == 0 && made < 100 && (e = Create(d, "made\\" + std::to_string(made))) == 0; ++made) {
            }
            d->EndWrite();
            if (!c.refused) {
                EXPECT_EQ(made, 100) << "error " << e;
                EXPECT_GT(d->GetRecordCount(), records);
            } else {
                EXPECT_EQ(made, 0);
                // 1393 where the check before the first change finds the
                // volume damaged: two records in use hold the same piece.
                EXPECT_TRUE(e == kInvalidData || e == kGeneralFailure || e == kDiskCorrupt) << e;
            }
        }
        if (c.refused) {
            for (size_t i = 0; i < before.size(); ++i) {
                EXPECT_TRUE(ReadPiece(copy, RecordAt(l, watched[i]), l.recordSize) == before[i])
                    << "record " << watched[i] << " changed";
            }
            EXPECT_TRUE(ReadPiece(copy, l.listAt, l.listSize) == listBefore) << "the list changed";
        }
        // A new mount reads what it can of the $MFT, and scans.
        MountedNtfs m(copy);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        const CKHandleNTFS* mft = d->GetMftHandle();
        ASSERT_NE(mft, nullptr);
        const bool whole = mft->GetTotalClusters() * d->GetClusterSize() == mft->GetAllocatedSize();
        if (!c.refused) {
            EXPECT_TRUE(whole);
            EXPECT_TRUE(d->FileExists(CKString(u"C:\\made\\99"), false));
        }
        // The scan lists the $MFT once, by record 0: its extension records
        // are no files, though the one in 16 holds its name.
        d->Scan(2);
        uint32_t found = 0, mfts = 0;
        for (uint32_t i = 0; i < d->GetEntryCount(); ++i) {
            CKEntry* entry = d->GetEntry(i);
            found += entry->GetPath().GetLength() != 0 ? 1 : 0;
            mfts += entry->GetName().IsEqual(u"$MFT") ? 1 : 0;
            const int64_t record = static_cast<CKEntryNTFS*>(entry)->GetRecord();
            EXPECT_TRUE(record != 15 && record != 16) << "record " << record << " listed";
        }
        if (whole) {
            EXPECT_GT(found, 6000u);
            EXPECT_EQ(mfts, 1u);
        }
    }
    kvtest::RunTool("rm -f " + kvtest::ShellQuote(copy));
}

// Record 0, records 15 and 16 and the bytes of the $MFT's list damaged on
// disk a few bytes at a time (every record from 24 on marked taken, as
// above), then the volume mounted, written to (a folder and files in it:
// the $MFT grows) and, mounted again, listed and scanned: nothing may
// crash, hang or read outside its buffers, and no record of a system file
// but the $MFT's, the root's and $Volume's is written.
TEST(NtfsMftExtension, DamagedMftPiecesEndCleanly)
{
    NTFS_REQUIRE_FIXTURE();
    const uint32_t cases = kvtest::FuzzCases(16);
    std::mt19937 rng(kvtest::FuzzSeed(2086));
    kvtest::CaseWatchdog deadline("damaged $MFT pieces", std::chrono::seconds(60));
    const std::string pristine = ScratchCopy(Fixture("scattered.img"));
    const std::string copy = pristine + ".case";
    sLayout l;
    ASSERT_NO_FATAL_FAILURE(ReadLayout(pristine, l));
    WritePiece(pristine, l.bitmapFrom, std::string(static_cast<size_t>(l.bitmapTo - l.bitmapFrom), '\xff'));
    const std::pair<uint64_t, size_t> regions[] = {{RecordAt(l, 0), l.recordSize},
                                                   {RecordAt(l, 15), l.recordSize},
                                                   {RecordAt(l, 16), l.recordSize},
                                                   {l.listAt, l.listSize}};
    uint32_t refused = 0, done = 0;
    for (uint32_t c = 1; c <= cases; ++c) {
        deadline.Start(c);
        ASSERT_EQ(kvtest::RunTool("cp --sparse=always " + kvtest::ShellQuote(pristine) + " " + kvtest::ShellQuote(copy)),
                  0);
        const auto& region = regions[rng() % (sizeof(regions) / sizeof(regions[0]))];
        const std::string bytes = ReadPiece(copy, region.first, region.second);
        std::vector<uint8_t> b(bytes.begin(), bytes.end());
        for (uint32_t hits = 1 + rng() % 4; hits > 0; --hits) {
            const size_t at = rng() % b.size();
            switch (rng() % 3) {
            case 0: b[at] = static_cast<uint8_t>(rng()); break;
            case 1: b[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
            default: b[at] = (rng() % 2) != 0 ? 0 : 0xFF; break;
            }
        }
        WritePiece(copy, region.first, std::string(b.begin(), b.end()));
        const int64_t system[] = {1, 2, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14};
        std::vector<std::string> before;
        for (int64_t r : system)
            before.push_back(ReadPiece(copy, RecordAt(l, r), l.recordSize));
        {
            MountedNtfs m(copy);
            CKDriveNTFS* d = m.Drive();
            if (d != nullptr) {
                d->BeginWrite();
                uint16_t e = Create(d, "made", true);
                for (int i = 0; e == 0 && i < 40; ++i)
                    e = Create(d, "made\\" + std::to_string(i));
                d->EndWrite();
                ++(e != 0 ? refused : done);
            }
        }
        for (size_t i = 0; i < before.size(); ++i) {
            ASSERT_TRUE(ReadPiece(copy, RecordAt(l, system[i]), l.recordSize) == before[i])
                << "case " << c << ": record " << system[i] << " written";
        }
        MountedNtfs m(copy);
        if (CKDriveNTFS* d = m.Drive()) {
            d->FileExists(CKString(u"C:\\made\\39"), false);
            d->Scan(2);
            for (uint32_t i = 0; i < d->GetEntryCount(); i += 97)
                d->GetEntry(i)->GetPath();
        }
    }
    kvtest::RunTool("rm -f " + kvtest::ShellQuote(copy));
    std::printf("damaged $MFT pieces: %u refused, %u done\n", refused, done);
}
