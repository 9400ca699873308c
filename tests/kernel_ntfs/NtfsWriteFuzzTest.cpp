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
#include "kernel/fs/ntfs/NtfsRecordEdit.h"
#include "tests/support/CaseDeadline.h"
#include "tests/support/FuzzEnv.h"

#include <random>
#include <string>
#include <vector>

using namespace ntfstest;

namespace {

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
    std::vector<uint8_t> n(16);
    for (uint32_t i = 0; i < count; ++i) {
        const std::vector<uint8_t> k = Key(u"name" + std::u16string(1, static_cast<char16_t>(u'a' + i)));
        const std::vector<uint8_t> e = ntfs::MakeIndexEntry(100 + i, k.data(), static_cast<uint32_t>(k.size()),
                                                            i % 2 == 0 ? static_cast<int64_t>(i) : -1);
        n.insert(n.end(), e.begin(), e.end());
    }
    std::vector<uint8_t> last = ntfs::MakeIndexEntry(0, nullptr, 0, 7);
    le::Store16(last.data() + ntfs::kIeFlags, ntfs::kIeLast | ntfs::kIeSubnode);
    n.insert(n.end(), last.begin(), last.end());
    le::Store32(n.data() + ntfs::kIdxFirstEntry, 16);
    le::Store32(n.data() + ntfs::kIdxBytesInUse, static_cast<uint32_t>(n.size()));
    le::Store32(n.data() + ntfs::kIdxAllocated, static_cast<uint32_t>(n.size()));
    return n;
}

void Damage(std::vector<uint8_t>& b, std::mt19937& rng)
{
    const int hits = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < hits; ++i) {
        const size_t at = rng() % b.size();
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
    kvtest::CaseDeadline deadline("index nodes", 20);
    const std::vector<uint8_t> valid = Node(9);
    ntfs::NtfsUpCase upcase;
    std::vector<ntfs::sIndexEntryRef> entries;
    ASSERT_TRUE(ntfs::WalkIndexNode(valid.data(), 16, static_cast<uint32_t>(valid.size()), entries));
    ASSERT_EQ(entries.size(), 10u);
    for (uint32_t c = 1; c <= cases; ++c) {
        deadline.Start(c);
        std::vector<uint8_t> n = valid;
        Damage(n, rng);
        const uint32_t end = std::min<uint32_t>(le::Load32(n.data() + 4), static_cast<uint32_t>(n.size()));
        const uint32_t begin = le::Load32(n.data());
        if (begin > end)
            continue;
        if (ntfs::WalkIndexNode(n.data(), begin, end, entries)) {
            ASSERT_FALSE(entries.empty());
            ASSERT_TRUE(entries.back().last);
            for (const auto& e : entries)
                ASSERT_LE(e.offset + e.length, end);
            bool equal = false;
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
    kvtest::CaseDeadline deadline("record edits", 20);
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
        const uint32_t data = ntfs::FindAttributeOffset(r.data(), size, ntfs::kData);
        const uint32_t name = ntfs::FindAttributeOffset(r.data(), size, ntfs::kFileName);
        if (data != 0)
            ntfs::SetNonResidentRuns(r.data(), size, data, pairs, 4, 20480, 20000, 100);
        if (name != 0)
            ntfs::ResizeResidentValue(r.data(), size, name, rng() % 700);
        std::vector<uint8_t> a(32);
        le::Store32(a.data(), 0x40 + 0x10 * (rng() % 8));
        le::Store32(a.data() + 4, 32);
        ntfs::InsertAttribute(r.data(), size, a);
        if (before <= size) {
            ASSERT_LE(le::Load32(r.data() + ntfs::kRecBytesInUse), size);
        }
    }
}
