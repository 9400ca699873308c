// Hostile bytes for the writer's parsers: $I30 nodes (root values and
// INDX blocks) walked and searched, and record images edited, each case a
// valid input damaged in a few places. Nothing may crash, hang or touch
// memory outside the buffer (ASan, UBSan); edits that succeed keep bytes
// in use inside the record. KV_FUZZ_CASES and KV_FUZZ_SEED by hand.
#include "NtfsTestSupport.h"

#include "kernel/base/LittleEndian.h"
#include "kernel/fs/ntfs/NtfsIndexKeys.h"
#include "kernel/fs/ntfs/NtfsLayout.h"
#include "kernel/fs/ntfs/NtfsRecordCheck.h"
#include "kernel/fs/ntfs/write/NtfsRecordEdit.h"
#include "tests/support/CaseWatchdog.h"
#include "tests/support/FuzzEnv.h"
#include "tests/support/ImageFiles.h"
#include "kernel/base/CKDateTime.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace ntfstest;

namespace {

// Damages valid NTFS structures at random and checks that the code parsing and editing them keeps
// to its bounds. Two tests work on buffers in memory, one on an index node and one on file
// records. The other three damage a copy of an image, mount it, try a change and, if that returns
// an error, compare raw pieces of the image with what they held before the mount. One seeded
// generator per test supplies the random draws, so adding, removing or reordering a draw changes
// the cases after it.
std::vector<uint8_t> Key(const std::u16string& name)
{
    std::vector<uint8_t> k(66 + 2 * name.size());
    k[64] = static_cast<uint8_t>(name.size());
    for (size_t i = 0; i < name.size(); ++i)
        le::Store16(k.data() + 66 + 2 * i, name[i]);
    return k;
}

// An index header at 0 and entries for names, the last with a subnode.
std::vector<uint8_t> Node(uint32_t count)
{
    // Room for the index header, which is filled in at the end because two of its fields need the
    // final size.
    std::vector<uint8_t> n(16);
    for (uint32_t i = 0; i < count; ++i) {
        // A key keeps the name's length in units at byte 64 and its UTF-16 units from byte 66 on,
        // so "namea" takes 66 + 10 = 76 bytes.
        const std::vector<uint8_t> k = Key(u"name" + std::u16string(1, static_cast<char16_t>(u'a' + i)));
        // Entries with an even index point to a subnode and the others pass -1 for none, so a walk
        // meets both entry layouts.
        const std::vector<uint8_t> e = ntfs::MakeIndexEntry(100 + i, k.data(), static_cast<uint32_t>(k.size()),
                                                            i % 2 == 0 ? static_cast<int64_t>(i) : -1);
        n.insert(n.end(), e.begin(), e.end());
    }
    std::vector<uint8_t> last = ntfs::MakeIndexEntry(0, nullptr, 0, 7);
    // The store replaces the whole flags field, so the subnode bit has to be written again
    // together with the last bit.
    le::Store16(last.data() + ntfs::kIeFlags, ntfs::kIeLast | ntfs::kIeSubnode);
    n.insert(n.end(), last.begin(), last.end());
    // Offsets count from the header itself. In-use and allocated sizes both equal the buffer, so
    // the valid node has no slack after its last entry.
    le::Store32(n.data() + ntfs::kIdxFirstEntry, 16);
    le::Store32(n.data() + ntfs::kIdxBytesInUse, static_cast<uint32_t>(n.size()));
    le::Store32(n.data() + ntfs::kIdxAllocated, static_cast<uint32_t>(n.size()));
    return n;
}

// The buffer must not be empty, because the position is drawn modulo its size. Between one and
// four hits are made; they can fall on the same byte or write the value already there, so now and
// then a case comes out undamaged.
void Damage(std::vector<uint8_t>& b, std::mt19937& rng)
{
    const int hits = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < hits; ++i) {
        const size_t at = rng() % b.size();
        // A random byte, a single flipped bit (a draw of 3 toggles 0x08), or an extreme value,
        // which sends lengths and offsets to their limits.
        switch (rng() % 3) {
        case 0: b[at] = static_cast<uint8_t>(rng()); break;
        case 1: b[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
        default: b[at] = (rng() % 2) != 0 ? 0 : 0xFF; break;
        }
    }
}

} // namespace

TEST(NtfsWriteFuzz, IndexNodesWalkWithinTheirBytes)
{
    const uint32_t cases = kvtest::FuzzCases(20000);
    std::mt19937 rng(kvtest::FuzzSeed(18));
    kvtest::CaseWatchdog deadline("index nodes", std::chrono::seconds(20));
    const std::vector<uint8_t> valid = Node(9);
    ntfs::NtfsUpCase upcase;
    std::vector<ntfs::sIndexEntryRef> entries;
    // The undamaged node has to pass first: if it were refused, the damaged ones could be refused
    // too and the loop would check nothing. Nine names and the end entry make ten.
    ASSERT_TRUE(ntfs::WalkIndexNode(valid.data(), 16, static_cast<uint32_t>(valid.size()), entries));
    ASSERT_EQ(entries.size(), 10u);
    for (uint32_t c = 1; c <= cases; ++c) {
        deadline.Start(c);
        std::vector<uint8_t> n = valid;
        Damage(n, rng);
        // The in-use size may itself be damaged, so it is cut to the buffer before it is used as
        // the walk's end. The start is taken as it stands and may point into the header; a start
        // beyond the end is skipped.
        const uint32_t end = std::min<uint32_t>(le::Load32(n.data() + 4), static_cast<uint32_t>(n.size()));
        const uint32_t begin = le::Load32(n.data());
        if (begin > end)
            continue;
        if (ntfs::WalkIndexNode(n.data(), begin, end, entries)) {
            // A walk that succeeds promises its callers a list that is not empty, closes with the
            // end entry and has no entry reaching past the end.
            ASSERT_FALSE(entries.empty());
            ASSERT_TRUE(entries.back().last);
            for (const auto& e : entries)
                ASSERT_LE(e.offset + e.length, end);
            bool equal = false;
            // "namee" is the fifth name of the undamaged node. Even when damage has changed or
            // disordered the keys, the search must land on an entry, at worst the last one.
            const size_t i = ntfs::FindInNode(entries, upcase, u"namee", 5, equal);
            ASSERT_LT(i, entries.size());
        }
    }
}

TEST(NtfsWriteFuzz, RecordEditsStayInsideTheRecord)
{
    NTFS_REQUIRE_FIXTURE();
    const uint32_t cases = kvtest::FuzzCases(5000);
    std::mt19937 rng(kvtest::FuzzSeed(1818));
    kvtest::CaseWatchdog deadline("record edits", std::chrono::seconds(20));
    MountedNtfs m(Image(4096));
    CKDriveNTFS* d = m.Drive();
    ASSERT_NE(d, nullptr);
    const uint32_t size = d->GetRecordSize();
    std::vector<std::vector<uint8_t>> records;
    for (int64_t r : {RecordOf(4096, "big.bin"), RecordOf(4096, "small.txt"), static_cast<int64_t>(0),
                      static_cast<int64_t>(5)}) {
        std::vector<uint8_t> b(size);
        uint16_t flags = 0, mask = 0;
        ASSERT_EQ(d->ReadFileRecord(r, b.data(), true, &mask, &flags), 0);
        records.push_back(b);
    }
    const std::vector<uint8_t> pairs = {0x11, 0x05, 0x20, 0x21, 0x10, 0x00, 0x02};
    for (uint32_t c = 1; c <= cases; ++c) {
        deadline.Start(c);
        std::vector<uint8_t> r = records[c % records.size()];
        Damage(r, rng);
        const uint32_t before = le::Load32(r.data() + ntfs::kRecBytesInUse);
        // Both offsets are found before any edit. Attributes lie in ascending type order and the
        // file name sorts ahead of the data, so changing the data first does not shift the name;
        // in the reverse order the data offset could be out of date.
        const uint32_t data = ntfs::FindAttributeOffset(r.data(), size, ntfs::kData);
        const uint32_t name = ntfs::FindAttributeOffset(r.data(), size, ntfs::kFileName);
        if (data != 0)
            ntfs::SetNonResidentRuns(r.data(), size, data, pairs, 4, 20480, 20000, 100);
        // Asks for 0 to 699 bytes, so the value shrinks in some cases and grows in others. Results
        // of the three edits are ignored, since a refusal is as acceptable as a success.
        if (name != 0)
            ntfs::ResizeResidentValue(r.data(), size, name, rng() % 700);
        std::vector<uint8_t> a(32);
        // The type runs from 0x40 to 0xB0 in steps of 0x10, so the new attribute has to be placed
        // at different points of the type order. Its length field matches the 32 bytes of the
        // buffer.
        le::Store32(a.data(), 0x40 + 0x10 * (rng() % 8));
        le::Store32(a.data() + 4, 32);
        ntfs::InsertAttribute(r.data(), size, a);
        // A record whose in-use size was already damaged to exceed the record is exempt. In the
        // others the edits must not push it over.
        if (before <= size) {
            ASSERT_LE(le::Load32(r.data() + ntfs::kRecBytesInUse), size);
        }
    }
}

namespace {

// A stretch of the image file, with position and size both in bytes.
struct sPiece {
    uint64_t at;
    size_t size;
};

} // namespace

// A folder with many names whose $INDEX_ROOT (in its record) or one of its
// INDX blocks is damaged on disk, then names created, deleted and looked
// up in it through the path interface: no crash or hang, and a refused
// change leaves the folder's record and blocks as they were.
TEST(NtfsWriteFuzz, DamagedFolderIndexOnDisk)
{
    NTFS_REQUIRE_FIXTURE();
    const uint32_t cases = kvtest::FuzzCases(24);
    std::mt19937 rng(kvtest::FuzzSeed(1819));
    kvtest::CaseWatchdog deadline("damaged index on disk", std::chrono::seconds(30));
    const std::string pristine = ScratchCopy(Image(4096));
    const std::string copy = pristine + ".case";
    const std::string q = kvtest::ShellQuote(pristine), qc = kvtest::ShellQuote(copy);
    ASSERT_EQ(kvtest::RunTool("cp --sparse=always " + kvtest::ShellQuote(Image(4096)) + " " + q), 0);
    std::vector<sPiece> pieces; // the folder's record, then its blocks
    {
        MountedNtfs m(pristine);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        uint64_t ref = 0;
        ASSERT_EQ(d->LookupName(5, u"many", 4, ref, nullptr), 0);
        // The low 48 bits of a file reference are the record number and the upper 16 a sequence
        // number: 0x0002000000000040 is record 64.
        const int64_t many = static_cast<int64_t>(ref & 0xFFFFFFFFFFFFull);
        // The record's place in $MFT is turned into a volume sector. With 1024-byte records,
        // record 64 starts at stream sector 128. Multiplying the result by 512 gives the image
        // offset, as the partition covers the whole image.
        const int64_t sector = d->GetMftHandle()->StreamToVolumeSector(many * d->GetRecordSize() / 512);
        ASSERT_GE(sector, 0);
        pieces.push_back({static_cast<uint64_t>(sector) * 512, d->GetRecordSize()});
        CKHandleNTFS h(d, 0);
        ASSERT_TRUE(d->OpenAttribute(many, ntfs::kIndexAllocation, u"$I30", 4, h, true));
        const uint32_t block = d->GetIndexBlockSize();
        for (int64_t at = 0; at < h.GetDataSize(); at += block) {
            // Only the first sector of each block is looked up, so a piece is right only if its
            // block lies in one stretch on disk.
            const int64_t s = h.StreamToVolumeSector(at / 512);
            ASSERT_GE(s, 0);
            pieces.push_back({static_cast<uint64_t>(s) * 512, block});
        }
        // At least two blocks besides the record are wanted. This also keeps the divisor
        // pieces.size() - 1 in the choice below from being zero.
        ASSERT_GE(pieces.size(), 3u) << "the folder should have index blocks";
    }
    CKDateTime t;
    t.FromFileTime(133000000000000000ull);
    uint32_t refused = 0, done = 0;
    for (uint32_t c = 1; c <= cases; ++c) {
        deadline.Start(c);
        ASSERT_EQ(kvtest::RunTool("cp --sparse=always " + q + " " + qc), 0);
        // The record's attributes start after its header; blocks are hit anywhere.
        const sPiece& p = pieces[c % 3 == 0 ? 0 : 1 + rng() % (pieces.size() - 1)];
        std::string bytes = ReadPiece(copy, p.at, p.size);
        ASSERT_EQ(bytes.size(), p.size);
        // Hits go where the index lives: the root attribute, a block's entries.
        std::vector<uint8_t> b(bytes.begin(), bytes.end());
        uint32_t lo = 0, hi = static_cast<uint32_t>(b.size());
        // p refers to an element of pieces, so comparing addresses tells the record from a block.
        if (&p == &pieces[0]) {
            lo = ntfs::FindAttributeOffset(b.data(), hi, ntfs::kIndexRoot);
            if (lo != 0)
                hi = std::min<uint32_t>(hi, lo + le::Load32(b.data() + lo + 4));
        } else {
            // The index header of a block starts at 0x18 and its in-use size, at 0x1C, counts from
            // there: 0x800 in use ends at 0x818. lo stays 0, so the block's own header can be hit
            // too.
            hi = std::min<uint32_t>(hi, 0x18 + le::Load32(b.data() + 0x1C));
        }
        // When the record has no index root, or its length field leaves an empty range, the hits
        // may fall anywhere in the piece.
        if (lo >= hi)
            lo = 0, hi = static_cast<uint32_t>(b.size());
        std::vector<uint8_t> part(b.begin() + lo, b.begin() + hi);
        Damage(part, rng);
        std::copy(part.begin(), part.end(), b.begin() + lo);
        WritePiece(copy, p.at, std::string(b.begin(), b.end()));
        // Taken after the damage and for each piece, not just the damaged one, so a stray write
        // into a neighbouring block is noticed as well.
        std::vector<std::string> before;
        for (const sPiece& x : pieces)
            before.push_back(ReadPiece(copy, x.at, x.size));
        uint16_t e = 0;
        {
            // The volume must be unmounted at the end of this block before the image is read back,
            // so that writes still held by the mount are seen.
            MountedNtfs m(copy);
            CKDriveNTFS* d = m.Drive();
            ASSERT_NE(d, nullptr);
            d->BeginWrite();
            const std::string n = std::to_string(1 + rng() % 300);
            // Pads the number to three digits to match the fixture's names: 7 becomes "file number
            // 007 with a long name.txt".
            const std::string existing = "file number " + std::string(3 - std::min<size_t>(3, n.size()), '0') + n +
                                         " with a long name.txt";
            const std::u16string wexisting(existing.begin(), existing.end());
            // The answer is dropped because damage may hide the name; what matters is that the
            // search through the damaged index comes back.
            d->FileExists(CKString((u"C:\\many\\" + wexisting).c_str()), false);
            // The same remainder chose the damaged piece. Multiples of 3 create a file over a
            // damaged record, remainder 1 creates one over a damaged block, and remainder 2
            // deletes one over a damaged block.
            switch (c % 3) {
            case 0:
            case 1: {
                const std::string made = "made " + std::to_string(rng()) + ".bin";
                const std::u16string w(made.begin(), made.end());
                e = d->CreateFile(CKString((u"C:\\many\\" + w).c_str()), rng() % 9000, 0x20, t, t, t);
                break;
            }
            default:
                e = d->DeleteFile(CKString((u"C:\\many\\" + wexisting).c_str()), false);
                break;
            }
            d->EndWrite();
        }
        ++(e != 0 ? refused : done);
        // A change that succeeds may rewrite these pieces, so they are compared only after an
        // error.
        if (e != 0) {
            for (size_t i = 0; i < pieces.size(); ++i)
                ASSERT_TRUE(ReadPiece(copy, pieces[i].at, pieces[i].size) == before[i])
                    << "case " << c << ": error " << e << " after a write into piece " << i;
        }
    }
    kvtest::RunTool("rm -f " + qc);
    // Both outcomes occur: damage the operations met, and damage they did not.
    EXPECT_GT(refused, 0u);
    // Each case adds to just one counter, so at least two cases are needed for both checks to
    // hold.
    EXPECT_GT(done, 0u);
    std::printf("damaged index cases: %u refused, %u done\n", refused, done);
}

// A file whose runs spread over extension records, its base record's
// $ATTRIBUTE_LIST damaged on disk, then written, resized and deleted: no
// crash or hang, and a refused change leaves the base record as it was.
TEST(NtfsWriteFuzz, DamagedAttributeListOnDisk)
{
    NTFS_REQUIRE_FIXTURE();
    const uint32_t cases = kvtest::FuzzCases(16);
    std::mt19937 rng(kvtest::FuzzSeed(1820));
    kvtest::CaseWatchdog deadline("damaged attribute list", std::chrono::seconds(30));
    const std::string pristine = ScratchCopy(Image(4096));
    const std::string copy = pristine + ".case";
    const std::string q = kvtest::ShellQuote(pristine), qc = kvtest::ShellQuote(copy);
    ASSERT_EQ(kvtest::RunTool("cp --sparse=always " + kvtest::ShellQuote(Image(4096)) + " " + q), 0);
    CKDateTime t;
    t.FromFileTime(133000000000000000ull);
    const CKString names[2] = {CKString(u"C:\\spread a.bin"), CKString(u"C:\\spread b.bin")};
    // Opens, writes and closes on each call, so no handle carries state from one write to the
    // next. The first error is returned, and the handle is closed even if the write fails.
    auto writeAt = [](CKDriveNTFS* d, const CKString& path, uint64_t at, const std::string& bytes) {
        KDriveFileHandle h = nullptr;
        uint16_t e = d->OpenFile(path, h);
        if (e != 0)
            return e;
        d->SetFilePointer(h, at);
        e = d->WriteFile(h, static_cast<uint32_t>(bytes.size()), bytes.data());
        d->CloseFile(h);
        return e;
    };
    sPiece base{0, 0};
    uint64_t length = 0;
    {
        MountedNtfs m(pristine);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        d->BeginWrite();
        for (const CKString& n : names)
            ASSERT_EQ(d->CreateFile(n, 0, 0x20, t, t, t), 0);
        const std::string piece(4096, 'p');
        // The two files grow by one cluster in turn, so they compete for neighbouring clusters and
        // their runs stay short. Write 5 goes to the second file at 2 * 4096. The loop below
        // relies on this, as it requires the first file to have an attribute list.
        for (int i = 0; i < 600; ++i)
            ASSERT_EQ(writeAt(d, names[i % 2], static_cast<uint64_t>(i / 2) * 4096, piece), 0);
        length = 300 * 4096;
        d->EndWrite();
        uint64_t ref = 0;
        ASSERT_EQ(d->LookupName(5, u"spread a.bin", 12, ref, nullptr), 0);
        const int64_t record = static_cast<int64_t>(ref & 0xFFFFFFFFFFFFull);
        const int64_t sector = d->GetMftHandle()->StreamToVolumeSector(record * d->GetRecordSize() / 512);
        ASSERT_GE(sector, 0);
        base = {static_cast<uint64_t>(sector) * 512, d->GetRecordSize()};
    }
    uint32_t refused = 0, done = 0;
    for (uint32_t c = 1; c <= cases; ++c) {
        deadline.Start(c);
        ASSERT_EQ(kvtest::RunTool("cp --sparse=always " + q + " " + qc), 0);
        std::string bytes = ReadPiece(copy, base.at, base.size);
        ASSERT_EQ(bytes.size(), base.size);
        std::vector<uint8_t> b(bytes.begin(), bytes.end());
        uint32_t lo = ntfs::FindAttributeOffset(b.data(), static_cast<uint32_t>(b.size()), ntfs::kAttributeList);
        ASSERT_NE(lo, 0u);
        // Limits the damage to the list attribute, its header and what follows it, and leaves the
        // rest of the base record intact. The end is cut to the record.
        const uint32_t hi = std::min<uint32_t>(static_cast<uint32_t>(b.size()), lo + le::Load32(b.data() + lo + 4));
        std::vector<uint8_t> part(b.begin() + lo, b.begin() + hi);
        Damage(part, rng);
        std::copy(part.begin(), part.end(), b.begin() + lo);
        const std::string damaged(b.begin(), b.end());
        WritePiece(copy, base.at, damaged);
        uint16_t e = 0;
        {
            MountedNtfs m(copy);
            CKDriveNTFS* d = m.Drive();
            ASSERT_NE(d, nullptr);
            d->BeginWrite();
            // Four kinds of change: append a cluster at the old end, overwrite six bytes at offset
            // 28677 within the file, shrink from 1228800 to 409600 bytes, and delete.
            switch (c % 4) {
            case 0: e = writeAt(d, names[0], length, std::string(4096, 'g')); break;
            case 1: e = writeAt(d, names[0], 4096 * 7 + 5, "middle"); break;
            case 2: {
                KDriveFileHandle h = nullptr;
                e = d->OpenFile(names[0], h);
                if (e == 0) {
                    e = d->SetFileSize(h, length / 3);
                    d->CloseFile(h);
                }
                break;
            }
            default: e = d->DeleteFile(names[0], false); break;
            }
            d->EndWrite();
        }
        ++(e != 0 ? refused : done);
        if (e != 0) {
            ASSERT_TRUE(ReadPiece(copy, base.at, base.size) == damaged) << "case " << c << ": error " << e;
        }
    }
    kvtest::RunTool("rm -f " + qc);
    // The counts are only printed; unlike the folder test, this one does not demand that both
    // outcomes occur.
    std::printf("damaged attribute list cases: %u refused, %u done\n", refused, done);
}

// The file of listed.img whose attribute list lies outside its record: the
// list attribute in its base record, or the list's bytes in their cluster,
// damaged on disk, then the file written, resized and deleted: no crash or
// hang, and a refused change leaves its base record and list as they were.
TEST(NtfsWriteFuzz, DamagedOutsideListOnDisk)
{
    NTFS_REQUIRE_FIXTURE();
    const uint32_t cases = kvtest::FuzzCases(16);
    std::mt19937 rng(kvtest::FuzzSeed(1821));
    kvtest::CaseWatchdog deadline("damaged outside list", std::chrono::seconds(30));
    // The fixture's image is used directly here: this test only looks things up in it, and both
    // damage and changes go to the copy.
    const std::string pristine = Fixture("listed.img");
    const std::string copy = ScratchCopy(pristine) + ".case";
    const std::string q = kvtest::ShellQuote(pristine), qc = kvtest::ShellQuote(copy);
    sPiece base{0, 0}, list{0, 0};
    uint64_t length = 0;
    {
        MountedNtfs m(pristine);
        CKDriveNTFS* d = m.Drive();
        ASSERT_NE(d, nullptr);
        const sOutsideList outside = OutsideList(d, u"target.bin");
        ASSERT_GE(outside.record, 0);
        base = {RecordAt(d, outside.record), d->GetRecordSize()};
        list = {outside.at, outside.size};
        uint64_t size = 0;
        KDriveFileHandle h = nullptr;
        ASSERT_EQ(d->OpenFile(CKString(u"C:\\target.bin"), h), 0);
        d->GetFileSize(h, size);
        d->CloseFile(h);
        // The length is noted from the intact image, so the offsets used below do not depend on
        // what a damaged file reports.
        length = size;
    }
    uint32_t refused = 0, done = 0;
    for (uint32_t c = 1; c <= cases; ++c) {
        deadline.Start(c);
        ASSERT_EQ(kvtest::RunTool("cp --sparse=always " + q + " " + qc), 0);
        std::string bytes = ReadPiece(copy, base.at, base.size);
        ASSERT_EQ(bytes.size(), base.size);
        std::vector<uint8_t> b(bytes.begin(), bytes.end());
        // Even cases damage the list attribute in the base record and odd ones the list's own
        // bytes. As the change is picked by c % 4, a damaged attribute meets appending and
        // shrinking, while damaged list bytes meet overwriting and deleting.
        if (c % 2 == 0) {
            const uint32_t lo = ntfs::FindAttributeOffset(b.data(), static_cast<uint32_t>(b.size()), ntfs::kAttributeList);
            ASSERT_NE(lo, 0u);
            const uint32_t hi = std::min<uint32_t>(static_cast<uint32_t>(b.size()), lo + le::Load32(b.data() + lo + 4));
            std::vector<uint8_t> part(b.begin() + lo, b.begin() + hi);
            Damage(part, rng);
            std::copy(part.begin(), part.end(), b.begin() + lo);
            WritePiece(copy, base.at, std::string(b.begin(), b.end()));
        } else {
            const std::string value = ReadPiece(copy, list.at, list.size);
            std::vector<uint8_t> v(value.begin(), value.end());
            Damage(v, rng);
            WritePiece(copy, list.at, std::string(v.begin(), v.end()));
        }
        // Both places are saved whichever was damaged, since a refused change must leave neither
        // half rewritten.
        const std::string recordBefore = ReadPiece(copy, base.at, base.size);
        const std::string listBefore = ReadPiece(copy, list.at, list.size);
        uint16_t e = 0;
        {
            MountedNtfs m(copy);
            CKDriveNTFS* d = m.Drive();
            ASSERT_NE(d, nullptr);
            d->BeginWrite();
            switch (c % 4) {
            case 0: e = WriteAt(d, u"target.bin", length, std::string(700, 'g')); break;
            case 1: e = WriteAt(d, u"target.bin", 512 * 7 + 5, "middle"); break;
            case 2: e = Resize(d, u"target.bin", length / 3); break;
            default: e = d->DeleteFile(CKString(u"C:\\target.bin"), false); break;
            }
            d->EndWrite();
        }
        ++(e != 0 ? refused : done);
        if (e != 0) {
            ASSERT_TRUE(ReadPiece(copy, base.at, base.size) == recordBefore) << "case " << c << ": error " << e;
            ASSERT_TRUE(ReadPiece(copy, list.at, list.size) == listBefore) << "case " << c << ": error " << e;
        }
    }
    kvtest::RunTool("rm -f " + qc);
    std::printf("damaged outside list cases: %u refused, %u done\n", refused, done);
}
